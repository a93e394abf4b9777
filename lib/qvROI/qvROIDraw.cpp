#include "qvROIDraw.h"

#include <QPainter>
#include <QPolygon>

#include "qvROIPrivate.h"

using namespace qvroi;

namespace {

QColor ToQColor(TColor C) {
  return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 16) & 0xFF));
}

Qt::PenStyle PenStyleOf(std::uint8_t Style) {
  switch (Style) {
  case 1:
    return Qt::DashLine;
  case 2:
    return Qt::DotLine;
  case 3:
    return Qt::DashDotLine;
  case 4:
    return Qt::DashDotDotLine;
  case psClear:
    return Qt::NoPen;
  default:
    return Qt::SolidLine;
  }
}

Qt::BrushStyle BrushStyleOf(std::uint8_t Style) {
  switch (Style) {
  case bsClear:
    return Qt::NoBrush;
  case 2:
    return Qt::HorPattern;
  case 3:
    return Qt::VerPattern;
  case 4:
    return Qt::FDiagPattern;
  case 5:
    return Qt::BDiagPattern;
  case 6:
    return Qt::CrossPattern;
  case 7:
    return Qt::DiagCrossPattern;
  default:
    return Qt::SolidPattern;
  }
}

void SetPen(QPainter &Canvas, QColor Color, int Width, Qt::PenStyle Style) {
  QPen Pen(Color);
  Pen.setWidth(Max(Width, 1));
  Pen.setStyle(Style);
  Pen.setCapStyle(Qt::SquareCap);
  Pen.setJoinStyle(Qt::MiterJoin);
  Canvas.setPen(Pen);
}

void SetPenStyle(QPainter &Canvas, Qt::PenStyle Style) {
  QPen Pen = Canvas.pen();
  Pen.setStyle(Style);
  Canvas.setPen(Pen);
}

void SetPixel(QPainter &Canvas, int X, int Y, QColor Color) {
  Canvas.fillRect(QRect(X, Y, 1, 1), Color);
}

QPolygon ToPolygon(const tPoints &Points) {
  QPolygon Polygon(static_cast<int>(Points.size()));
  for (int I = 0; I < Polygon.size(); ++I)
    Polygon.setPoint(I, Points[static_cast<size_t>(I)].X, Points[static_cast<size_t>(I)].Y);
  return Polygon;
}

// Draws an ellipse, rectangle or rounded rectangle that covers exactly the
// W x H box at (Left, Top), right and bottom edges excluded: a one-pixel
// outline through the box's outer pixels, the brush inside.
enum class BoxShape { Ellipse, Rectangle, RoundRect };

void DrawBox(QPainter &Canvas, BoxShape Shape, int Left, int Top, int W, int H, int Corner) {
  const QRect Outline(Left, Top, W - 1, H - 1);
  auto draw = [&] {
    switch (Shape) {
    case BoxShape::Ellipse:
      Canvas.drawEllipse(Outline);
      break;
    case BoxShape::Rectangle:
      Canvas.drawRect(Outline);
      break;
    case BoxShape::RoundRect:
      Canvas.drawRoundedRect(Outline, Corner / 2.0, Corner / 2.0, Qt::AbsoluteSize);
      break;
    }
  };
  if (Canvas.pen().style() != Qt::NoPen || Canvas.brush().style() != Qt::SolidPattern) {
    draw();
    return;
  }
  // A fill alone is rasterised a pixel short on some sides; outlining it in
  // the brush colour gives the same pixels as an outlined shape.
  const QPen Saved = Canvas.pen();
  SetPen(Canvas, Canvas.brush().color(), 1, Qt::SolidLine);
  draw();
  Canvas.setPen(Saved);
}

// Shape 0 an ellipse, 2 a rectangle, 1 a rounded rectangle with corners half
// the box wide, in the box (Left, Top, Right, Bottom); any other shape the
// polygon of that number around the box's centre.
void DrawShapeInBox(QPainter &Canvas, int Left, int Top, int Right, int Bottom, std::uint8_t Shape) {
  const int W = Right - Left;
  const int H = Bottom - Top;
  switch (Shape) {
  case 0:
    DrawBox(Canvas, BoxShape::Ellipse, Left, Top, W, H, W / 2);
    break;
  case 1:
    DrawBox(Canvas, BoxShape::RoundRect, Left, Top, W, H, Min(W, H) / 2);
    break;
  case 2:
    DrawBox(Canvas, BoxShape::Rectangle, Left, Top, W, H, W / 2);
    break;
  default: {
    tPoints Outline;
    MarkerPolygon(Outline, Shape, Left + W / 2, Top + H / 2, W + 1, H + 1);
    if (!Outline.empty())
      Canvas.drawPolygon(ToPolygon(Outline));
    break;
  }
  }
}

} // namespace

// ---- ROI drawing ----

namespace {

void SetupCanvas(QPainter &Canvas, const tqvRegionOfInterest &ROI, bool Enabled) {
  Canvas.setRenderHint(QPainter::Antialiasing, false);
  Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const TColor PenColor = Enabled ? ROI.Color() : ROI.GetDisabledColor();
  SetPen(Canvas, ToQColor(PenColor), ROI.PenWidth(), PenStyleOf(ROI.PenStyle()));
  Canvas.setBrush(QBrush(ToQColor(Enabled ? ROI.FillColor() : PenColor), BrushStyleOf(ROI.BrushStyle())));
}

/// The pen and brush of DrawStyledShape.
void SetupShape(QPainter &Canvas, const tqvRegionOfInterest &ROI, bool Filled, bool Handle) {
  const TColor ShapeColor = ROI.Enabled() ? ROI.GetColor() : ROI.GetDisabledColor();
  if (Handle) {
    SetPenStyle(Canvas, Qt::NoPen);
    Canvas.setBrush(QBrush(ToQColor(ShapeColor), Qt::SolidPattern));
  } else {
    SetPen(Canvas, ToQColor(ROI.Enabled() ? ROI.Color() : ROI.GetDisabledColor()), ROI.ViewSize(ROI.PenWidth()),
           PenStyleOf(ROI.PenStyle()));
    Canvas.setBrush(QBrush(ToQColor(ShapeColor), Filled ? BrushStyleOf(ROI.BrushStyle()) : Qt::NoBrush));
  }
}

/// A marker with the width W already in view pixels.
void DrawShapeOfWidth(QPainter &Canvas, int X, int Y, int W, std::uint8_t Shape) {
  if (W < 2) {
    SetPixel(Canvas, X, Y, Canvas.pen().color());
    return;
  }
  const int CX = X + 1;
  const int CY = Y + 1;
  const int H = W / 2;
  if (Shape == 0 || Shape == 1 || Shape == 2) {
    DrawShapeInBox(Canvas, CX - H, CY - H, CX - H + W, CY - H + W, Shape);
    return;
  }
  tPoints Outline;
  MarkerPolygon(Outline, Shape, CX, CY, W + 1, W + 1);
  if (!Outline.empty())
    Canvas.drawPolygon(ToPolygon(Outline));
}

void DrawShape(QPainter &Canvas, const tqvRegionOfInterest &ROI, int X, int Y, int Size, std::uint8_t Shape) {
  DrawShapeOfWidth(Canvas, X, Y, ROI.ScaledSize(Size), Shape);
}

void DrawStyledShape(QPainter &Canvas, const tqvRegionOfInterest &ROI, int X, int Y, int Size, std::uint8_t Shape,
                     bool Filled, bool Handle) {
  if (Size < 2) {
    SetPixel(Canvas, X, Y, ToQColor(ROI.GetColor()));
    return;
  }
  SetupShape(Canvas, ROI, Filled, Handle);
  DrawShapeOfWidth(Canvas, X, Y, Handle ? ROI.ViewSize(Size) : ROI.ScaledSize(Size), Shape);
}

void DrawPoint(QPainter &Canvas, const tqvROIPoint &ROI, bool Selected) {
  int X = ROI.Points()[0].X;
  int Y = ROI.Points()[0].Y;
  const tqvRegionOfInterestGroup *Group = ROI.Group();
  const int Size = ROI.Size();
  const int HandleMargin = ROI.HandleMargin();
  if (Group && Group->View().Enlarges() && Size >= 2) {
    // Enlarged, the marker covers the very image pixels it covers at full
    // size, its edges on the edges of their blocks.
    const tqvViewTransform &View = Group->View();
    const std::int64_t Left = std::int64_t{X} + 1 - Size / 2;
    const std::int64_t Top = std::int64_t{Y} + 1 - Size / 2;
    const int L = View.ImageEdgeToViewX(Left), R = View.ImageEdgeToViewX(Left + Size);
    const int T = View.ImageEdgeToViewY(Top), B = View.ImageEdgeToViewY(Top + Size);
    if (Selected) {
      SetPen(Canvas, ToQColor(ROI.GetSelectionColor()), 1, Qt::SolidLine);
      Canvas.setBrush(Qt::NoBrush);
      DrawShapeInBox(Canvas, L - HandleMargin, T - HandleMargin, R + HandleMargin, B + HandleMargin, ROI.Shape());
    }
    SetupShape(Canvas, ROI, ROI.Filled(), false);
    DrawShapeInBox(Canvas, L, T, R, B, ROI.Shape());
    return;
  }
  ROI.ImageToView(X, Y);
  if (Selected) {
    SetPen(Canvas, ToQColor(ROI.GetSelectionColor()), 1, Qt::SolidLine);
    Canvas.setBrush(Qt::NoBrush);
    const double S = Group ? Group->Scale() : 1.0;
    // About 2 x HandleMargin view pixels wider than the marker at any scale.
    DrawShape(Canvas, ROI, X, Y, Round(2 * HandleMargin / S) + Size, ROI.Shape());
  }
  DrawStyledShape(Canvas, ROI, X, Y, Size, ROI.Shape(), ROI.Filled(), false);
}

void DrawPolyline(QPainter &Canvas, const tqvROIPolyline &ROI, bool Selected) {
  if (ROI.PointCount() == 0)
    return;
  const tPoints P = ROI.ViewPoints();
  QPen Pen = Canvas.pen();
  Pen.setStyle(PenStyleOf(ROI.PenStyle()));
  Pen.setWidth(Max(ROI.ViewSize(ROI.PenWidth()), 1));
  Canvas.setPen(Pen);
  const QPolygon Polygon = ToPolygon(P);
  if (ROI.Filled()) {
    Canvas.drawPolygon(Polygon);
  } else if (ROI.Closed()) {
    Canvas.setBrush(Qt::NoBrush);
    Canvas.drawPolygon(Polygon);
  } else {
    Canvas.drawPolyline(Polygon);
  }
  if (Selected)
    for (const TPoint &Vertex : P)
      DrawStyledShape(Canvas, ROI, Vertex.X, Vertex.Y, ROI.Size() + ROI.HandleMargin(), ROI.Shape(), true, true);
}

} // namespace

void DrawROIVisible(QPainter &Canvas, const tqvRegionOfInterest &ROI) {
  if (ROI.Visible())
    DrawROI(Canvas, ROI, ROI.Enabled(), ROI.Selected());
}

void DrawROI(QPainter &Canvas, const tqvRegionOfInterest &ROI, bool Enabled, bool Selected) {
  // The caller clips: the group's repaint clips to the area it restores.
  SetupCanvas(Canvas, ROI, Enabled);
  if (const auto *Point = dynamic_cast<const tqvROIPoint *>(&ROI))
    DrawPoint(Canvas, *Point, Selected);
  else if (const auto *Polyline = dynamic_cast<const tqvROIPolyline *>(&ROI))
    DrawPolyline(Canvas, *Polyline, Selected);
}

// ---- group drawing ----

void tqvGroupPicture::SetBackground(const QImage *Bitmap, bool ScaleToView) {
  if (!Bitmap)
    return;
  FBackground.SetPicture(*Bitmap);
  FBackgroundAtViewScale = ScaleToView;
  // A picture at the image's scale is the image's size.
  if (ScaleToView)
    FGroup.SetImageSize(Bitmap->width(), Bitmap->height());
  else
    FGroup.SetImageSize(0, 0);
}

tqvViewTransform tqvGroupPicture::BackgroundView() const {
  const tqvViewTransform &View = FGroup.View();
  if (FBackgroundAtViewScale)
    return View;
  return tqvViewTransform{1, 1, View.OriginX, View.OriginY};
}

int tqvGroupPicture::ContentWidth() const {
  return BackgroundView().ContentLength(FBackground.Picture().width());
}

int tqvGroupPicture::ContentHeight() const {
  return BackgroundView().ContentLength(FBackground.Picture().height());
}

void tqvGroupPicture::RenderBackground(QImage &Target, const TRect &ViewRect) {
  FBackground.Render(Target, 0, 0, ViewRect, BackgroundView());
}

QRect tqvGroupPicture::ImageViewRect() const {
  if (FBackground.Picture().isNull())
    return QRect(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30);
  const tqvViewTransform View = BackgroundView();
  return QRect(View.OriginX, View.OriginY, ContentWidth(), ContentHeight());
}

void tqvGroupPicture::RedrawView(QImage &Canvas) {
  if (Canvas.isNull())
    return;
  RenderBackground(Canvas, TRect{0, 0, Canvas.width(), Canvas.height()});
  QPainter Painter(&Canvas);
  // Beside the image the view shows no ROI, as a picture of the image alone would.
  Painter.setClipRect(ImageViewRect());
  DrawAll(Painter);
}

void tqvGroupPicture::DrawAll(QPainter &Canvas) {
  if (!FGroup.Enabled)
    return;
  // ROIs off the canvas are left out: zoomed in, most of them are.
  const QPaintDevice *Device = Canvas.device();
  const TRect Shown = Device ? TRect{0, 0, Device->width(), Device->height()} : TRect{};
  FGroup.UpdateViewMargin();
  for (int I = 0; I < FGroup.Count(); ++I)
    if (!Device || RectsIntersect(FGroup.ViewRectWithMargin(FGroup.Items(I)->Bounds()), Shown))
      DrawROIVisible(Canvas, *FGroup.Items(I));
}

void tqvGroupPicture::Paint(QPainter &Canvas, const TRect &Rect) {
  int L = Min(Rect.Left, Rect.Right), T = Min(Rect.Top, Rect.Bottom);
  int R = Max(Rect.Left, Rect.Right), B = Max(Rect.Top, Rect.Bottom);
  const tqvViewTransform &View = FGroup.View();
  if (View.Enlarges()) {
    // The blocks of the pixels from (L, T) up to (R, B).
    PaintView(Canvas, TRect{View.ImageEdgeToViewX(L), View.ImageEdgeToViewY(T), View.ImageEdgeToViewX(R),
                            View.ImageEdgeToViewY(B)});
    return;
  }
  FGroup.ImageToView(L, T);
  FGroup.ImageToView(R, B);
  PaintView(Canvas, TRect{L, T, R, B});
}

void tqvGroupPicture::PaintView(QPainter &Canvas, const TRect &ViewRect) {
  QRect D(ViewRect.Left, ViewRect.Top, ViewRect.Right - ViewRect.Left, ViewRect.Bottom - ViewRect.Top);
  if (D.isEmpty())
    return;
  Canvas.save();
  // ROIs outside the rectangle keep what is drawn there: a lower ROI must
  // not be drawn again over a higher one.
  Canvas.setClipRect(D);
  if (!FBackground.Picture().isNull()) {
    // Only what lies on the canvas is rendered: a ROI far off the view may
    // ask for a large area.
    if (const QPaintDevice *Device = Canvas.device())
      D &= QRect(0, 0, Device->width(), Device->height());
    if (!D.isEmpty()) {
      QImage Part(D.width(), D.height(), QImage::Format_RGB32);
      FBackground.Render(Part, D.left(), D.top(), TRect{D.left(), D.top(), D.right() + 1, D.bottom() + 1},
                         BackgroundView());
      Canvas.setCompositionMode(QPainter::CompositionMode_Source);
      Canvas.drawImage(D.topLeft(), Part);
      Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
  }
  Canvas.setClipRect(ImageViewRect(), Qt::IntersectClip);
  FGroup.UpdateViewMargin();
  if (FGroup.Enabled)
    for (int I = 0; I < FGroup.Count(); ++I) {
      const tqvRegionOfInterest *ROI = FGroup.Items(I);
      if (ROI->Visible() && RectsIntersect(FGroup.ViewRectWithMargin(ROI->Bounds()), ViewRect))
        DrawROI(Canvas, *ROI, ROI->Enabled(), ROI->Selected());
    }
  Canvas.restore();
}
