#include "ImagePointer.h"

#include <algorithm>

#include <QPainter>

#include "qvMathGeometry.h"

// ---- the picture control ----

void tPictureImageControl::CapturePointer() {
  Captured = true;
  ++CaptureCount;
}

void tPictureImageControl::ReleasePointer() {
  Captured = false;
}

void tPictureImageControl::PaintCanvas(const std::function<void(QPainter &Canvas)> &Painter, const TRect &Area) {
  if (Picture.isNull())
    return;
  {
    QPainter canvas(&Picture);
    Painter(canvas);
  }
  ShowArea(Area);
}

void InvertFrame(QPainter &Canvas, const TRect &R) {
  const int w = R.Right - R.Left;
  const int h = R.Bottom - R.Top;
  if (w <= 0 || h <= 0)
    return;
  Canvas.save();
  Canvas.setRenderHint(QPainter::Antialiasing, false);
  // White minus the pixel: its own inverse, so a second pass erases.
  Canvas.setCompositionMode(QPainter::CompositionMode_Difference);
  const QColor white(255, 255, 255);
  Canvas.fillRect(QRect(R.Left, R.Top, w, 1), white);
  if (h > 1)
    Canvas.fillRect(QRect(R.Left, R.Bottom - 1, w, 1), white);
  if (h > 2) {
    Canvas.fillRect(QRect(R.Left, R.Top + 1, 1, h - 2), white);
    if (w > 1)
      Canvas.fillRect(QRect(R.Right - 1, R.Top + 1, 1, h - 2), white);
  }
  Canvas.restore();
}

// ---- the pointer work ----

ImagePointer::ImagePointer(ChannelModel &Channels, MeasurementModel &Measure, tqvRegionOfInterestGroup &Group,
                           tImageControl &Image1)
    : Channels(Channels), Measure(Measure), Group(Group), Image1(Image1) {
  Group.OnInvalidate = [this](tqvRegionOfInterestGroup &G, const TRect &Rect) { PaintRoiArea(G, Rect); };
  Group.OnQueryAction = [this](int ROIIndex, int PointIndex, tROIActions &Actions, std::uint8_t Kind) {
    QueryRoiActions(ROIIndex, PointIndex, Actions, Kind);
  };
  Channels.Hooks.ClearMeasurements = [this] { ForgetRois(); };
}

ImagePointer::~ImagePointer() {
  Group.OnInvalidate = nullptr;
  Group.OnQueryAction = nullptr;
  Channels.Hooks.ClearMeasurements = nullptr;
}

TPoint ImagePointer::ViewToSample(int X, int Y) const {
  Group.ViewToImage(X, Y);
  return {X, Y};
}

TRect ImagePointer::SampleRectToView(TPoint Start, TPoint End) const {
  // Corners put in order first, so that a band dragged up or to the left
  // shows the same outline as one dragged the other way.
  const TPoint first{Min(Start.X, End.X), Min(Start.Y, End.Y)};
  const TPoint last{Max(Start.X, End.X), Max(Start.Y, End.Y)};
  const tqvViewTransform &view = Group.View();
  if (view.Enlarges()) // around the blocks of the first and the last sample
    return {view.ImageEdgeToViewX(first.X), view.ImageEdgeToViewY(first.Y), view.ImageEdgeToViewX(last.X + 1),
            view.ImageEdgeToViewY(last.Y + 1)};
  if (view.Num == view.Den)
    return {first.X + view.OriginX, first.Y + view.OriginY, last.X + view.OriginX, last.Y + view.OriginY};
  // Reduced: from the view pixel that shows the first sample to one past
  // the view pixel after the last, as at half size.
  auto reduced = [&view](std::int64_t Sample) { return FloorDiv(Sample * view.Num, view.Den); };
  return {static_cast<std::int32_t>(reduced(first.X) + view.OriginX),
          static_cast<std::int32_t>(reduced(first.Y) + view.OriginY),
          static_cast<std::int32_t>(reduced(last.X + 1) + 1 + view.OriginX),
          static_cast<std::int32_t>(reduced(last.Y + 1) + 1 + view.OriginY)};
}

std::string ImagePointer::ReadOut(TPoint P) const {
  if (Channels.LoadCount <= 0 || P.X < 0 || P.X >= Channels.ImageWidth || P.Y < 0 || P.Y >= Channels.ImageHeight)
    return {};
  std::string values;
  const std::size_t at =
      static_cast<std::size_t>(P.Y) * static_cast<std::size_t>(Channels.ImageWidth) + static_cast<std::size_t>(P.X);
  for (const TChannel &channel : Channels.Channels) {
    if (!channel.Loaded)
      continue;
    const unsigned v = channel.Samples[at];
    values += Format(values.empty() ? " %s = %u" : ", %s = %u", channel.Name.c_str(), v);
  }
  return Format("(%d, %d)", P.X, P.Y) + values;
}

void ImagePointer::Image1MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The arrow and Delete keys must reach the window, not a control.
  if (Hooks.ClearFocus)
    Hooks.ClearFocus();
  if (Channels.LoadCount == 0)
    return;
  const TPoint P = ViewToSample(X, Y);

  if (Drawing && Channels.PointerMode == 0) {
    if (Shift & ssDouble) {
      CloseBoundary();
    } else if (DrawnBoundary) {
      DrawnBoundary->SetLastPoint(P);
      AddingPoints = true;
    }
    return;
  }
  if (Drawing && Channels.PointerMode == 1)
    return;

  if (Group.MouseDown(&Image1, Button, Shift, X, Y))
    return;

  if (Button == mbLeft) {
    if (Channels.PointerMode == 1) {
      Drawing = true;
      Image1.CapturePointer();
      BandStart = P;
      BandEnd = P;
      DrawBand();
    } else if (Shift & ssShift) {
      Measure.AddMeasurement(P.X, P.Y);
    } else if (Shift & ssCtrl) {
      StartBoundary(P);
    }
  } else if (Button == mbRight) {
    Measure.DeleteMeasurement(Measure.FindMeasurementAt(P.X, P.Y));
  }
}

void ImagePointer::StartBoundary(TPoint P) {
  Drawing = true;
  Image1.CapturePointer();
  auto *boundary = new tqvROIPolyline(&Group);
  CellBoundaries.push_back(boundary);
  DrawnBoundary = boundary;
  {
    tROIUpdate update(*boundary);
    boundary->SetColor(0x0000FFFF);
    boundary->AddPoint(P.X, P.Y);
    boundary->SetSize(6);
    boundary->SetPenWidth(1);
    boundary->SetEnabled(true);
    boundary->SetShape(1);
    boundary->SetClosed(false);
  }
  AddingPoints = true;
}

void ImagePointer::CloseBoundary() {
  // The pointer is given back whatever happens, or the view would keep it.
  struct tEndDrawing {
    ImagePointer &self;
    ~tEndDrawing() {
      self.Image1.ReleasePointer();
      self.Drawing = false;
    }
  } endDrawing{*this};

  tGroupUpdate update(Group);
  tqvROIPolyline *boundary = DrawnBoundary;
  if (!boundary)
    return;
  boundary->SetClosed(true);
  boundary->Select();
  boundary->RemoveDuplicatePoints();
  if (boundary->PointCount() <= 2) {
    // Nothing must keep pointing at the discarded outline.
    DrawnBoundary = nullptr;
    auto it = std::find(CellBoundaries.rbegin(), CellBoundaries.rend(), boundary);
    if (it != CellBoundaries.rend())
      CellBoundaries.erase(std::next(it).base());
    delete boundary;
  } else if (boundary->PointCount() > 50) {
    tPoints reduced;
    ReducePolygon(boundary->Points(), reduced, 50, 2);
    boundary->SetPoints(reduced, static_cast<int>(reduced.size()) - 1);
  }
}

void ImagePointer::Image1MouseMove(TShiftState Shift, int X, int Y) {
  // Onto the image, wherever the view is scrolled.
  const tqvViewTransform &view = Group.View();
  X = Max(Min(X, view.OriginX + Image1.ControlWidth() - 1), view.OriginX);
  Y = Max(Min(Y, view.OriginY + Image1.ControlHeight() - 1), view.OriginY);
  const TPoint P = ViewToSample(X, Y);

  const std::string readOut = ReadOut(P);
  if (!readOut.empty() && Hooks.SetStatusText)
    Hooks.SetStatusText(readOut);

  if (!Drawing) {
    Group.MouseMove(&Image1, Shift, X, Y);
    return;
  }
  if (Channels.PointerMode == 1) {
    DrawBand();
    BandEnd = P;
    DrawBand();
  } else if (DrawnBoundary) {
    if (AddingPoints)
      DrawnBoundary->AddPoint(P.X, P.Y);
    else
      DrawnBoundary->SetLastPoint(P);
  }
}

void ImagePointer::Image1MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (!Drawing) {
    Group.MouseUp(&Image1, Button, Shift, X, Y);
    return;
  }
  if (Channels.PointerMode == 1) {
    DrawBand();
    Image1.ReleasePointer();
    Drawing = false;
    // Where the last move put the band, not where the button came up.
    const TRect area{Min(BandStart.X, BandEnd.X), Min(BandStart.Y, BandEnd.Y), Max(BandStart.X, BandEnd.X),
                     Max(BandStart.Y, BandEnd.Y)};
    Channels.SetBackgroundFromRect(area);
    Channels.SetPointerMode(0);
    return;
  }
  AddingPoints = false;
  if (DrawnBoundary)
    DrawnBoundary->DuplicateLastPoint();
}

void ImagePointer::DrawBand() {
  const TRect band = SampleRectToView(BandStart, BandEnd);
  Image1.PaintCanvas([&band](QPainter &Canvas) { InvertFrame(Canvas, band); }, band);
}

void ImagePointer::PaintRoiArea(tqvRegionOfInterestGroup &G, const TRect &Rect) {
  // What is repainted and what is shown are one rectangle, wide enough for
  // every ring and handle at the view's scale.
  const TRect shown = G.ViewBoundsOf(Rect);
  Image1.PaintCanvas([&G, &shown](QPainter &Canvas) { G.PaintView(Canvas, shown); }, shown);
}

void ImagePointer::QueryRoiActions(int ROIIndex, int, tROIActions &Actions, std::uint8_t HitKind) {
  if (ROIIndex < 0 || ROIIndex >= Group.Count()) {
    Actions = 0;
    return;
  }
  const tqvRegionOfInterest *roi = Group.Items(ROIIndex);
  if (dynamic_cast<const tqvROIPoint *>(roi)) {
    Actions = raHit | raMove | 8;
    return;
  }
  if (dynamic_cast<const tqvROIPolyline *>(roi)) {
    if (IsPointKind(HitKind))
      Actions = raHit | raMove | 8 | raDeletePoint;
    else if (IsEdgeKind(HitKind))
      Actions = raHit | 8 | raInsertPoint;
    else
      Actions = 0;
    // A closed boundary keeps at least three vertices.
    if (roi->PointCount() <= 3)
      Actions &= static_cast<tROIActions>(~raDeletePoint);
  }
}

void ImagePointer::ForgetRois() {
  if (Drawing && Channels.PointerMode == 0) {
    // The boundary being drawn goes with the others.
    Drawing = false;
    AddingPoints = false;
    Image1.ReleasePointer();
  }
  DrawnBoundary = nullptr;
  Measure.ClearMeasurements();
  CellBoundaries.clear();
  Group.FreeAll();
}

void ImagePointer::ClearRois() {
  ForgetRois();
  if (Measure.Hooks.SetResultCommandsEnabled)
    Measure.Hooks.SetResultCommandsEnabled(false);
  Measure.RefreshResultsTable();
  Channels.RefreshView();
}
