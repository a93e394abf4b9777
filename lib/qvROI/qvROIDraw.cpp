#include "qvROI.h"

#include <QPainter>
#include <QPolygon>

#include "qvROIPrivate.h"

using namespace qvroi;

namespace {

QColor ToQColor(TColor C) {
  return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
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
// W x W box at (Left, Top), right and bottom edges excluded: a one-pixel
// outline through the box's outer pixels, the brush inside.
enum class BoxShape { Ellipse, Rectangle, RoundRect };

void DrawBox(QPainter &Canvas, BoxShape Shape, int Left, int Top, int W, int Corner) {
  const QRect Outline(Left, Top, W - 1, W - 1);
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

// Area-averaged resampling along one axis: target cell T covers the source
// interval [T * SourceLength, (T + 1) * SourceLength) in units of
// 1 / TargetLength source pixels; each source pixel S covers
// [S * TargetLength, (S + 1) * TargetLength).
struct AxisWeights {
  std::vector<int> First;   // first source index of each target cell
  std::vector<int> Offsets; // into Weights, one more entry than cells
  std::vector<std::uint32_t> Weights;
};

AxisWeights MakeAxisWeights(int SourceLength, int TargetLength) {
  AxisWeights A;
  A.First.resize(static_cast<size_t>(TargetLength));
  A.Offsets.resize(static_cast<size_t>(TargetLength) + 1);
  for (int T = 0; T < TargetLength; ++T) {
    const std::int64_t Lo = std::int64_t{T} * SourceLength;
    const std::int64_t Hi = Lo + SourceLength;
    const int S0 = static_cast<int>(Lo / TargetLength);
    A.First[static_cast<size_t>(T)] = S0;
    A.Offsets[static_cast<size_t>(T)] = static_cast<int>(A.Weights.size());
    for (int S = S0; S < SourceLength && std::int64_t{S} * TargetLength < Hi; ++S) {
      const std::int64_t PixelLo = std::int64_t{S} * TargetLength;
      const std::int64_t Overlap = Min(Hi, PixelLo + TargetLength) - Max(Lo, PixelLo);
      A.Weights.push_back(static_cast<std::uint32_t>(Overlap));
    }
  }
  A.Offsets[static_cast<size_t>(TargetLength)] = static_cast<int>(A.Weights.size());
  return A;
}

// Integer quotient rounded to nearest, ties to even.
std::uint32_t DivideRounded(std::uint64_t Sum, std::uint64_t Total) {
  std::uint64_t Q = Sum / Total;
  const std::uint64_t R2 = (Sum % Total) * 2;
  if (R2 > Total || (R2 == Total && (Q & 1)))
    ++Q;
  return static_cast<std::uint32_t>(Q);
}

// Exact halving, the half-size view's case: each target pixel is the mean of
// a 2 x 2 block, per byte lane, with (s + 1 + (s div 4 and 1)) div 4 rounding
// s / 4 ties to even. Same result as the general path, several times faster.
QImage HalveExactly(const QImage &Source, int Width, int Height) {
  QImage Target(Width, Height, QImage::Format_RGB32);
  constexpr std::uint32_t Lanes = 0x00FF00FFu;
  for (int Y = 0; Y < Height; ++Y) {
    const auto *A = reinterpret_cast<const std::uint32_t *>(Source.constScanLine(2 * Y));
    const auto *B = reinterpret_cast<const std::uint32_t *>(Source.constScanLine(2 * Y + 1));
    auto *Out = reinterpret_cast<std::uint32_t *>(Target.scanLine(Y));
    for (int X = 0; X < Width; ++X) {
      const std::uint32_t P0 = A[2 * X], P1 = A[2 * X + 1], P2 = B[2 * X], P3 = B[2 * X + 1];
      std::uint32_t Even = (P0 & Lanes) + (P1 & Lanes) + (P2 & Lanes) + (P3 & Lanes);
      std::uint32_t Odd = ((P0 >> 8) & Lanes) + ((P1 >> 8) & Lanes) + ((P2 >> 8) & Lanes) + ((P3 >> 8) & Lanes);
      Even = ((Even + 0x00010001u + ((Even >> 2) & 0x00010001u)) >> 2) & Lanes;
      Odd = ((Odd + 0x00010001u + ((Odd >> 2) & 0x00010001u)) >> 2) & Lanes;
      Out[X] = Even | (Odd << 8) | 0xFF000000u;
    }
  }
  return Target;
}

} // namespace

QImage AreaAverageScaled(const QImage &Source, int Width, int Height) {
  if (Source.isNull() || Width <= 0 || Height <= 0)
    return {};
  const QImage Src = Source.format() == QImage::Format_RGB32 ? Source : Source.convertToFormat(QImage::Format_RGB32);
  const int SW = Src.width();
  const int SH = Src.height();
  if (SW == 2 * Width && SH == 2 * Height)
    return HalveExactly(Src, Width, Height);
  const AxisWeights AX = MakeAxisWeights(SW, Width);
  const AxisWeights AY = MakeAxisWeights(SH, Height);
  const std::uint64_t Total = std::uint64_t{static_cast<std::uint32_t>(SW)} * static_cast<std::uint32_t>(SH);
  QImage Result(Width, Height, QImage::Format_RGB32);
  std::vector<std::uint64_t> Row(static_cast<size_t>(SW) * 3);
  for (int TY = 0; TY < Height; ++TY) {
    std::fill(Row.begin(), Row.end(), 0);
    const int Y0 = AY.First[static_cast<size_t>(TY)];
    for (int K = AY.Offsets[static_cast<size_t>(TY)]; K < AY.Offsets[static_cast<size_t>(TY) + 1]; ++K) {
      const std::uint64_t WY = AY.Weights[static_cast<size_t>(K)];
      const int SY = Y0 + (K - AY.Offsets[static_cast<size_t>(TY)]);
      const auto *Line = reinterpret_cast<const QRgb *>(Src.constScanLine(SY));
      for (int SX = 0; SX < SW; ++SX) {
        const QRgb P = Line[SX];
        std::uint64_t *Sum = &Row[static_cast<size_t>(SX) * 3];
        Sum[0] += WY * static_cast<std::uint32_t>(qRed(P));
        Sum[1] += WY * static_cast<std::uint32_t>(qGreen(P));
        Sum[2] += WY * static_cast<std::uint32_t>(qBlue(P));
      }
    }
    auto *Out = reinterpret_cast<QRgb *>(Result.scanLine(TY));
    for (int TX = 0; TX < Width; ++TX) {
      std::uint64_t R = 0, G = 0, B = 0;
      const int X0 = AX.First[static_cast<size_t>(TX)];
      for (int K = AX.Offsets[static_cast<size_t>(TX)]; K < AX.Offsets[static_cast<size_t>(TX) + 1]; ++K) {
        const std::uint64_t WX = AX.Weights[static_cast<size_t>(K)];
        const std::uint64_t *Sum = &Row[static_cast<size_t>(X0 + (K - AX.Offsets[static_cast<size_t>(TX)])) * 3];
        R += WX * Sum[0];
        G += WX * Sum[1];
        B += WX * Sum[2];
      }
      Out[TX] = qRgb(static_cast<int>(DivideRounded(R, Total)), static_cast<int>(DivideRounded(G, Total)),
                     static_cast<int>(DivideRounded(B, Total)));
    }
  }
  return Result;
}

// ---- ROI drawing ----

void tqvRegionOfInterest::DrawVisible(QPainter &Canvas) {
  if (FVisible)
    DrawInRect(Canvas, FBounds, FEnabled, FSelected);
}

void tqvRegionOfInterest::DrawInRect(QPainter &Canvas, const TRect &, bool Enabled, bool Selected) {
  // The caller clips: the group's repaint clips to the area it restores.
  SetupCanvas(Canvas, Enabled);
  Draw(Canvas, Enabled, Selected);
}

void tqvRegionOfInterest::SetupCanvas(QPainter &Canvas, bool Enabled) {
  Canvas.setRenderHint(QPainter::Antialiasing, false);
  Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const TColor PenColor = Enabled ? FColor : GetDisabledColor();
  SetPen(Canvas, ToQColor(PenColor), FPenWidth, PenStyleOf(FPenStyle));
  Canvas.setBrush(QBrush(ToQColor(Enabled ? FFillColor : PenColor), BrushStyleOf(FBrushStyle)));
}

void tqvRegionOfInterest::DrawStyledShape(QPainter &Canvas, int X, int Y, int Size, std::uint8_t Shape, bool Filled,
                                          bool Handle) {
  if (Size < 2) {
    SetPixel(Canvas, X, Y, ToQColor(GetColor()));
    return;
  }
  const TColor ShapeColor = FEnabled ? GetColor() : GetDisabledColor();
  if (Handle) {
    SetPenStyle(Canvas, Qt::NoPen);
    Canvas.setBrush(QBrush(ToQColor(ShapeColor), Qt::SolidPattern));
  } else {
    SetPen(Canvas, ToQColor(FEnabled ? FColor : GetDisabledColor()), ScaledSize(FPenWidth), PenStyleOf(FPenStyle));
    Canvas.setBrush(QBrush(ToQColor(ShapeColor), Filled ? BrushStyleOf(FBrushStyle) : Qt::NoBrush));
  }
  DrawShape(Canvas, X, Y, Size, Shape);
}

void tqvRegionOfInterest::DrawShape(QPainter &Canvas, int X, int Y, int Size, std::uint8_t Shape) {
  const int W = ScaledSize(Size);
  if (W < 2) {
    SetPixel(Canvas, X, Y, Canvas.pen().color());
    return;
  }
  const int CX = X + 1;
  const int CY = Y + 1;
  const int H = W / 2;
  switch (Shape) {
  case 0:
    DrawBox(Canvas, BoxShape::Ellipse, CX - H, CY - H, W, H);
    break;
  case 1:
    DrawBox(Canvas, BoxShape::RoundRect, CX - H, CY - H, W, H);
    break;
  case 2:
    DrawBox(Canvas, BoxShape::Rectangle, CX - H, CY - H, W, H);
    break;
  default: {
    tPoints Outline;
    MarkerPolygon(Outline, Shape, CX, CY, W + 1, W + 1);
    if (!Outline.empty())
      Canvas.drawPolygon(ToPolygon(Outline));
    break;
  }
  }
}

void tqvROIPoint::Draw(QPainter &Canvas, bool, bool Selected) {
  int X = FPoints[0].X;
  int Y = FPoints[0].Y;
  ImageToView(X, Y);
  if (Selected) {
    SetPen(Canvas, ToQColor(GetSelectionColor()), 1, Qt::SolidLine);
    Canvas.setBrush(Qt::NoBrush);
    const double S = FGroup ? FGroup->Scale() : 1.0;
    // About 2 x HandleMargin view pixels wider than the marker at any scale.
    DrawShape(Canvas, X, Y, Round(2 * FHandleMargin / S) + FSize, FShape);
  }
  DrawStyledShape(Canvas, X, Y, FSize, FShape, FFilled, false);
}

void tqvROIPolyline::Draw(QPainter &Canvas, bool, bool Selected) {
  if (FPointCount == 0)
    return;
  const tPoints P = ViewPoints();
  QPen Pen = Canvas.pen();
  Pen.setStyle(PenStyleOf(FPenStyle));
  Pen.setWidth(Max(ScaledSize(FPenWidth), 1));
  Canvas.setPen(Pen);
  const QPolygon Polygon = ToPolygon(P);
  if (FFilled) {
    Canvas.drawPolygon(Polygon);
  } else if (FClosed) {
    Canvas.setBrush(Qt::NoBrush);
    Canvas.drawPolygon(Polygon);
  } else {
    Canvas.drawPolyline(Polygon);
  }
  if (Selected)
    for (const TPoint &Vertex : P)
      DrawStyledShape(Canvas, Vertex.X, Vertex.Y, FSize + FHandleMargin, FShape, true, true);
}

// ---- group drawing ----

void tqvRegionOfInterestGroup::SetBackground(const QImage *Bitmap, bool ScaleToView) {
  if (!Bitmap)
    return;
  if (!ScaleToView || FScale == 1) {
    FBackground = *Bitmap;
    return;
  }
  const int W = Round(Bitmap->width() * FScale);
  const int H = Round(Bitmap->height() * FScale);
  if (W <= 0 || H <= 0)
    return;
  // Averaging the covered area shows a smoothed half-size image rather than
  // every second pixel.
  FBackground = AreaAverageScaled(*Bitmap, W, H);
}

void tqvRegionOfInterestGroup::DrawAll(QPainter &Canvas) {
  if (!Enabled)
    return;
  for (int I = 0; I < Count(); ++I)
    FItems[I]->DrawVisible(Canvas);
}

void tqvRegionOfInterestGroup::Paint(QPainter &Canvas, const TRect &Rect) {
  int L = Min(Rect.Left, Rect.Right), T = Min(Rect.Top, Rect.Bottom);
  int R = Max(Rect.Left, Rect.Right), B = Max(Rect.Top, Rect.Bottom);
  ImageToView(L, T);
  ImageToView(R, B);
  PaintView(Canvas, TRect{L, T, R, B});
}

void tqvRegionOfInterestGroup::UpdateViewMargin() {
  for (int I = 0; I < Count(); ++I) {
    const tqvRegionOfInterest *ROI = FItems[I];
    // A selection ring is 2 x HandleMargin view pixels wider than its
    // marker, the marker's centre sits one pixel off its point, and the
    // pen and the scale's rounding add a pixel each.
    FViewMargin = Max(FViewMargin, ROI->HandleMargin() + ROI->ScaledSize(ROI->PenWidth()) + 2);
  }
}

TRect tqvRegionOfInterestGroup::ViewRectWithMargin(const TRect &Rect) const {
  int L = Min(Rect.Left, Rect.Right), T = Min(Rect.Top, Rect.Bottom);
  int R = Max(Rect.Left, Rect.Right), B = Max(Rect.Top, Rect.Bottom);
  ImageToView(L, T);
  ImageToView(R, B);
  return {L - FViewMargin, T - FViewMargin, R + FViewMargin + 1, B + FViewMargin + 1};
}

TRect tqvRegionOfInterestGroup::ViewBoundsOf(const TRect &Rect) {
  UpdateViewMargin();
  return ViewRectWithMargin(Rect);
}

void tqvRegionOfInterestGroup::PaintView(QPainter &Canvas, const TRect &ViewRect) {
  const QRect D(ViewRect.Left, ViewRect.Top, ViewRect.Right - ViewRect.Left, ViewRect.Bottom - ViewRect.Top);
  if (D.isEmpty())
    return;
  Canvas.save();
  // ROIs outside the rectangle keep what is drawn there: a lower ROI must
  // not be drawn again over a higher one.
  Canvas.setClipRect(D);
  if (!FBackground.isNull()) {
    const QRect Shown = D & FBackground.rect();
    if (!Shown.isEmpty()) {
      Canvas.setCompositionMode(QPainter::CompositionMode_Source);
      Canvas.drawImage(Shown.topLeft(), FBackground, Shown);
      Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
  }
  UpdateViewMargin();
  if (Enabled)
    for (int I = 0; I < Count(); ++I) {
      tqvRegionOfInterest *ROI = FItems[I];
      if (ROI->Visible() && RectsIntersect(ViewRectWithMargin(ROI->Bounds()), ViewRect))
        ROI->DrawInRect(Canvas, ViewRect, ROI->Enabled(), ROI->Selected());
    }
  Canvas.restore();
}
