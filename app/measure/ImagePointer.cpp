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

namespace {

/// A cell outline as the user draws it: yellow, with round handles of 6.
void SetBoundaryLook(tqvROIPolyline &Boundary) {
  Boundary.SetColor(0x0000FFFF);
  Boundary.SetSize(6);
  Boundary.SetPenWidth(1);
  Boundary.SetEnabled(true);
  Boundary.SetShape(1);
}

} // namespace

ImagePointer::ImagePointer(const ChannelModel &Channels, MeasurementModel &Measure, tqvRegionOfInterestGroup &Group,
                           tImageControl &Image1)
    : channels_(Channels), measure_(Measure), group_(Group), image1_(Image1) {
}

TPoint ImagePointer::ViewToSample(int X, int Y) const {
  group_.ViewToImage(X, Y);
  return {X, Y};
}

TRect ImagePointer::SampleRectToView(TPoint Start, TPoint End) const {
  // Corners put in order first, so that a band dragged up or to the left
  // shows the same outline as one dragged the other way.
  const TPoint first{Min(Start.X, End.X), Min(Start.Y, End.Y)};
  const TPoint last{Max(Start.X, End.X), Max(Start.Y, End.Y)};
  const tqvViewTransform &view = group_.View();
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
  if (channels_.LoadCount() <= 0 || P.X < 0 || P.X >= channels_.ImageWidth() || P.Y < 0 ||
      P.Y >= channels_.ImageHeight())
    return {};
  std::string values;
  const std::size_t at =
      static_cast<std::size_t>(P.Y) * static_cast<std::size_t>(channels_.ImageWidth()) + static_cast<std::size_t>(P.X);
  for (const TChannel &channel : channels_.Channels()) {
    if (!channel.Loaded)
      continue;
    const unsigned v = channel.Samples[at];
    values += Format(values.empty() ? " %s = %u" : ", %s = %u", channel.Name.c_str(), v);
  }
  // Calibrated, the position in micrometres too (the pixel's corner, as ImageJ shows it).
  const std::optional<tPixelSize> size = channels_.PixelSize();
  const std::string microns = size ? Format(" (%.4f, %.4f \xc2\xb5m)", P.X * size->X, P.Y * size->Y) : std::string();
  return Format("(%d, %d)", P.X, P.Y) + microns + values;
}

tPointerOutcome ImagePointer::Image1MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The arrow and Delete keys must reach the window, not a control.
  tPointerOutcome outcome;
  outcome.ClearFocus = true;
  if (channels_.LoadCount() == 0)
    return outcome;
  const TPoint P = ViewToSample(X, Y);

  if (drawing_ && pointerMode_ == PointerModeRois) {
    if (Shift & ssDouble) {
      CloseBoundary();
    } else if (drawnBoundary_) {
      drawnBoundary_->SetLastPoint(P);
      addingPoints_ = true;
    }
    return outcome;
  }
  if (drawing_ && pointerMode_ == PointerModeBackground)
    return outcome;

  bool taken = false;
  {
    // What the measurements do on the group's changes repaints with the press.
    tGroupUpdate update(group_);
    taken = group_.MouseDown(&image1_, Button, Shift, X, Y);
    // A press beside every ROI cleared the selection before a point is added.
    measure_.TakeGroupChanges();
  }
  if (taken)
    return outcome;

  if (Button == mbLeft) {
    if (pointerMode_ == PointerModeBackground) {
      drawing_ = true;
      image1_.CapturePointer();
      bandStart_ = P;
      bandEnd_ = P;
      DrawBand();
    } else if (Shift & ssShift) {
      measure_.AddMeasurement(P.X, P.Y);
    } else if (Shift & ssCtrl) {
      StartBoundary(P);
    }
  } else if (Button == mbRight) {
    measure_.DeleteMeasurement(MeasurementUnderPointer(P));
  }
  return outcome;
}

int ImagePointer::MeasurementUnderPointer(TPoint P) const {
  // Zoomed in or out a marker is hit where it is drawn, as the group grabs
  // it; at full and half size the measurement's own area decides.
  const tqvViewTransform &view = group_.View();
  if (!view.SameScale(tqvViewTransform{1, 1, 0, 0}) && !view.SameScale(tqvViewTransform{1, 2, 0, 0})) {
    const TROIInfos &records = measure_.Measurements();
    for (std::size_t i = 0; i < records.size(); ++i) {
      int point = 0;
      if (records[i].ROI != nullptr && records[i].ROI->HitTest(P.X, P.Y, point) != hkNone)
        return static_cast<int>(i);
    }
  }
  return measure_.FindMeasurementAt(P.X, P.Y);
}

void ImagePointer::StartBoundary(TPoint P) {
  drawing_ = true;
  image1_.CapturePointer();
  auto *boundary = new tqvROIPolyline(&group_);
  cellBoundaries_.push_back(boundary);
  drawnBoundary_ = boundary;
  {
    tROIUpdate update(*boundary);
    SetBoundaryLook(*boundary);
    boundary->AddPoint(P.X, P.Y);
    boundary->SetClosed(false);
  }
  addingPoints_ = true;
}

void ImagePointer::CloseBoundary() {
  // The pointer is given back whatever happens, or the view would keep it.
  struct tEndDrawing {
    ImagePointer &self;
    ~tEndDrawing() {
      self.image1_.ReleasePointer();
      self.drawing_ = false;
    }
  } endDrawing{*this};

  tGroupUpdate update(group_);
  tqvROIPolyline *boundary = drawnBoundary_;
  if (!boundary)
    return;
  boundary->SetClosed(true);
  boundary->Select();
  // Before a discarded outline takes its selection with it.
  measure_.TakeGroupChanges();
  boundary->RemoveDuplicatePoints();
  if (boundary->PointCount() <= 2) {
    // Nothing must keep pointing at the discarded outline.
    drawnBoundary_ = nullptr;
    auto it = std::find(cellBoundaries_.rbegin(), cellBoundaries_.rend(), boundary);
    if (it != cellBoundaries_.rend())
      cellBoundaries_.erase(std::next(it).base());
    delete boundary;
  } else if (boundary->PointCount() > 50) {
    tPoints reduced;
    ReducePolygon(boundary->Points(), reduced, 50, 2);
    boundary->SetPoints(reduced, static_cast<int>(reduced.size()) - 1);
  }
}

tPointerOutcome ImagePointer::Image1MouseMove(TShiftState Shift, int X, int Y) {
  // Onto the image, wherever the view is scrolled.
  const tqvViewTransform &view = group_.View();
  X = Max(Min(X, view.OriginX + image1_.ControlWidth() - 1), view.OriginX);
  Y = Max(Min(Y, view.OriginY + image1_.ControlHeight() - 1), view.OriginY);
  const TPoint P = ViewToSample(X, Y);

  tPointerOutcome outcome;
  outcome.StatusText = ReadOut(P);

  if (!drawing_) {
    group_.MouseMove(&image1_, Shift, X, Y);
    measure_.TakeGroupChanges();
    return outcome;
  }
  if (pointerMode_ == PointerModeBackground) {
    DrawBand();
    bandEnd_ = P;
    DrawBand();
  } else if (drawnBoundary_) {
    if (addingPoints_)
      drawnBoundary_->AddPoint(P.X, P.Y);
    else
      drawnBoundary_->SetLastPoint(P);
  }
  return outcome;
}

tPointerOutcome ImagePointer::Image1MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  tPointerOutcome outcome;
  if (!drawing_) {
    group_.MouseUp(&image1_, Button, Shift, X, Y);
    measure_.TakeGroupChanges();
    return outcome;
  }
  if (pointerMode_ == PointerModeBackground) {
    DrawBand();
    image1_.ReleasePointer();
    drawing_ = false;
    // Where the last move put the band, not where the button came up.
    outcome.BackgroundArea = TRect{Min(bandStart_.X, bandEnd_.X), Min(bandStart_.Y, bandEnd_.Y),
                                   Max(bandStart_.X, bandEnd_.X), Max(bandStart_.Y, bandEnd_.Y)};
    pointerMode_ = PointerModeRois;
    return outcome;
  }
  addingPoints_ = false;
  if (drawnBoundary_)
    drawnBoundary_->DuplicateLastPoint();
  return outcome;
}

void ImagePointer::DrawBand() {
  const TRect band = SampleRectToView(bandStart_, bandEnd_);
  image1_.PaintCanvas([&band](QPainter &Canvas) { InvertFrame(Canvas, band); }, band);
}

void ImagePointer::PaintRoiArea(tqvGroupPicture &Picture, const TRect &Rect) {
  // What is repainted and what is shown are one rectangle, wide enough for
  // every ring and handle at the view's scale.
  const TRect shown = Picture.Group().ViewBoundsOf(Rect);
  image1_.PaintCanvas([&Picture, &shown](QPainter &Canvas) { Picture.PaintView(Canvas, shown); }, shown);
}

std::vector<tROIActionRule> ImagePointer::RoiActionRules() {
  // Points are hit and dragged whole; outlines move and delete vertices,
  // insert them on edges, and a closed outline keeps at least three.
  return {
      {ROIClass<tqvROIPoint>, raHit | raMove | raCarried, raHit | raMove | raCarried, raHit | raMove | raCarried, 0},
      {ROIClass<tqvROIPolyline>, raHit | raMove | raCarried | raDeletePoint, raHit | raCarried | raInsertPoint, 0, 3}};
}

void ImagePointer::ForgetRois() {
  if (drawing_ && pointerMode_ == PointerModeRois) {
    // The boundary being drawn goes with the others.
    drawing_ = false;
    addingPoints_ = false;
    image1_.ReleasePointer();
  }
  drawnBoundary_ = nullptr;
  measure_.ClearMeasurements();
  cellBoundaries_.clear();
  group_.FreeAll();
}

void ImagePointer::ClearRois() {
  ForgetRois();
  measure_.RefreshResultsTable();
}

tqvROIPolyline *ImagePointer::AddCellBoundary(const tPoints &Points) {
  auto *boundary = new tqvROIPolyline(&group_);
  cellBoundaries_.push_back(boundary);
  tROIUpdate update(*boundary);
  SetBoundaryLook(*boundary);
  boundary->SetPoints(Points, static_cast<int>(Points.size()) - 1);
  boundary->SetClosed(true);
  return boundary;
}
