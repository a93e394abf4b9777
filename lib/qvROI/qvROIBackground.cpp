#include "qvROI.h"

#include <algorithm>
#include <cstring>

#include <QPainter>

namespace {

// Area-averaged resampling along one axis: cell C covers the source interval
// [C * Den, (C + 1) * Den) in units of 1 / Num source pixels, and source
// pixel S covers [S * Num, (S + 1) * Num). Source pixels at or beyond Length
// are left out, so a cell that reaches past the image averages the part on it.
struct AxisWeights {
  std::vector<int> First;   // first source index of each cell
  std::vector<int> Offsets; // into Weights, one more entry than cells
  std::vector<std::uint32_t> Weights;
  std::vector<std::uint64_t> Totals; // sum of each cell's weights
};

AxisWeights MakeAxisWeights(std::int64_t Num, std::int64_t Den, int Cells, int Length) {
  AxisWeights A;
  A.First.resize(static_cast<size_t>(Cells));
  A.Offsets.resize(static_cast<size_t>(Cells) + 1);
  A.Totals.resize(static_cast<size_t>(Cells));
  for (int C = 0; C < Cells; ++C) {
    const std::int64_t Lo = C * Den;
    const std::int64_t Hi = Lo + Den;
    const int S0 = static_cast<int>(Lo / Num);
    A.First[static_cast<size_t>(C)] = S0;
    A.Offsets[static_cast<size_t>(C)] = static_cast<int>(A.Weights.size());
    std::uint64_t Total = 0;
    for (int S = S0; S < Length && S * Num < Hi; ++S) {
      const std::int64_t PixelLo = S * Num;
      const std::int64_t Overlap = Min(Hi, PixelLo + Num) - Max(Lo, PixelLo);
      A.Weights.push_back(static_cast<std::uint32_t>(Overlap));
      Total += static_cast<std::uint64_t>(Overlap);
    }
    A.Totals[static_cast<size_t>(C)] = Total;
  }
  A.Offsets[static_cast<size_t>(Cells)] = static_cast<int>(A.Weights.size());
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

// Each target pixel the weighted mean of the source pixels its cells cover.
// A row of sums holds at most Den x 255 per channel, which 32 bits carry for
// every scale the view uses; the cell sums take 64.
QImage AverageCells(const QImage &Src, const AxisWeights &AX, const AxisWeights &AY) {
  const int Width = static_cast<int>(AX.First.size());
  const int Height = static_cast<int>(AY.First.size());
  QImage Result(Width, Height, QImage::Format_RGB32);
  if (Width == 0 || Height == 0)
    return Result;
  // Only the source columns some cell reads.
  const int X0 = AX.First.front();
  const int X1 = AX.First.back() + (AX.Offsets.back() - AX.Offsets[static_cast<size_t>(Width) - 1]);
  std::vector<std::uint32_t> Row(static_cast<size_t>(X1 - X0) * 3);
  for (int TY = 0; TY < Height; ++TY) {
    std::fill(Row.begin(), Row.end(), 0);
    const int Y0 = AY.First[static_cast<size_t>(TY)];
    for (int K = AY.Offsets[static_cast<size_t>(TY)]; K < AY.Offsets[static_cast<size_t>(TY) + 1]; ++K) {
      const std::uint32_t WY = AY.Weights[static_cast<size_t>(K)];
      const int SY = Y0 + (K - AY.Offsets[static_cast<size_t>(TY)]);
      const auto *Line = reinterpret_cast<const QRgb *>(Src.constScanLine(SY)) + X0;
      std::uint32_t *Sum = Row.data();
      for (int SX = 0; SX < X1 - X0; ++SX, Sum += 3) {
        const QRgb P = Line[SX];
        Sum[0] += WY * ((P >> 16) & 0xFF);
        Sum[1] += WY * ((P >> 8) & 0xFF);
        Sum[2] += WY * (P & 0xFF);
      }
    }
    const std::uint64_t TotalY = AY.Totals[static_cast<size_t>(TY)];
    auto *Out = reinterpret_cast<QRgb *>(Result.scanLine(TY));
    for (int TX = 0; TX < Width; ++TX) {
      std::uint64_t R = 0, G = 0, B = 0;
      const int First = AX.First[static_cast<size_t>(TX)] - X0;
      for (int K = AX.Offsets[static_cast<size_t>(TX)]; K < AX.Offsets[static_cast<size_t>(TX) + 1]; ++K) {
        const std::uint64_t WX = AX.Weights[static_cast<size_t>(K)];
        const std::uint32_t *Sum = &Row[static_cast<size_t>(First + (K - AX.Offsets[static_cast<size_t>(TX)])) * 3];
        R += WX * Sum[0];
        G += WX * Sum[1];
        B += WX * Sum[2];
      }
      const std::uint64_t Total = AX.Totals[static_cast<size_t>(TX)] * TotalY;
      Out[TX] = qRgb(static_cast<int>(DivideRounded(R, Total)), static_cast<int>(DivideRounded(G, Total)),
                     static_cast<int>(DivideRounded(B, Total)));
    }
  }
  return Result;
}

QImage AsRgb32(const QImage &Image) {
  return Image.format() == QImage::Format_RGB32 ? Image : Image.convertToFormat(QImage::Format_RGB32);
}

// Pixels whose 32-bit words the view can copy as they are.
bool HoldsRgbWords(const QImage &Image) {
  switch (Image.format()) {
  case QImage::Format_RGB32:
  case QImage::Format_ARGB32:
  case QImage::Format_ARGB32_Premultiplied:
    return true;
  default:
    return false;
  }
}

} // namespace

QImage AreaAverageScaled(const QImage &Source, int Width, int Height) {
  if (Source.isNull() || Width <= 0 || Height <= 0)
    return {};
  const QImage Src = AsRgb32(Source);
  const int SW = Src.width();
  const int SH = Src.height();
  if (SW == 2 * Width && SH == 2 * Height)
    return HalveExactly(Src, Width, Height);
  // Target pixel T covers SW / Width source pixels: Num = Width, Den = SW.
  return AverageCells(Src, MakeAxisWeights(Width, SW, Width, SW), MakeAxisWeights(Height, SH, Height, SH));
}

// ---- the background at the view's scale ----

void tqvViewBackground::SetPicture(const QImage &Picture) {
  FPicture = Picture.isNull() ? QImage() : AsRgb32(Picture);
  FLevels.clear();
}

const QImage &tqvViewBackground::Level(const tqvViewTransform &View) {
  for (auto It = FLevels.begin(); It != FLevels.end(); ++It)
    if (It->Num == View.Num && It->Den == View.Den) {
      std::rotate(FLevels.begin(), It, It + 1);
      return FLevels.front().Picture;
    }
  const int W = FPicture.width();
  const int H = FPicture.height();
  const int CW = View.ContentLength(W);
  const int CH = View.ContentLength(H);
  QImage Picture;
  if (View.Num == 1 && View.Den == 2 && 2 * CW <= W && 2 * CH <= H)
    Picture = HalveExactly(FPicture, CW, CH);
  else
    Picture =
        AverageCells(FPicture, MakeAxisWeights(View.Num, View.Den, CW, W), MakeAxisWeights(View.Num, View.Den, CH, H));
  // Reduced pictures are kept while they take no more pixels together than
  // the full-size one: going back to a scale seen before then costs a copy.
  const std::int64_t Budget = std::int64_t{W} * H;
  std::int64_t Used = std::int64_t{CW} * CH;
  std::size_t Keep = 0;
  while (Keep < FLevels.size()) {
    const QImage &Kept = FLevels[Keep].Picture;
    if (Used + std::int64_t{Kept.width()} * Kept.height() > Budget)
      break;
    Used += std::int64_t{Kept.width()} * Kept.height();
    ++Keep;
  }
  FLevels.resize(Keep);
  FLevels.insert(FLevels.begin(), tLevel{View.Num, View.Den, std::move(Picture)});
  return FLevels.front().Picture;
}

void tqvViewBackground::Render(QImage &Target, int TargetLeft, int TargetTop, const TRect &ViewRect,
                               const tqvViewTransform &View) {
  const int L = Max(ViewRect.Left, TargetLeft);
  const int T = Max(ViewRect.Top, TargetTop);
  const int R = Min(ViewRect.Right, TargetLeft + Target.width());
  const int B = Min(ViewRect.Bottom, TargetTop + Target.height());
  if (L >= R || T >= B)
    return;
  if (!HoldsRgbWords(Target)) {
    QImage Part(R - L, B - T, QImage::Format_RGB32);
    Render(Part, L, T, TRect{L, T, R, B}, View);
    QPainter Painter(&Target);
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    Painter.drawImage(L - TargetLeft, T - TargetTop, Part);
    return;
  }
  auto row = [&](int V) { return reinterpret_cast<QRgb *>(Target.scanLine(V - TargetTop)) - TargetLeft; };
  const int W = FPicture.width();
  const int H = FPicture.height();
  // The image's part of the rectangle; the rest is off the image.
  const std::int64_t ContentRight = std::int64_t{View.OriginX} + View.ContentLength(W);
  const std::int64_t ContentBottom = std::int64_t{View.OriginY} + View.ContentLength(H);
  const int CL = static_cast<int>(Max<std::int64_t>(L, View.OriginX));
  const int CT = static_cast<int>(Max<std::int64_t>(T, View.OriginY));
  const int CR = static_cast<int>(Min<std::int64_t>(R, ContentRight));
  const int CB = static_cast<int>(Min<std::int64_t>(B, ContentBottom));
  const bool AnyContent = !FPicture.isNull() && CL < CR && CT < CB;
  for (int V = T; V < B; ++V) {
    QRgb *Out = row(V);
    if (!AnyContent || V < CT || V >= CB) {
      std::fill(Out + L, Out + R, Fill);
      continue;
    }
    std::fill(Out + L, Out + CL, Fill);
    std::fill(Out + CR, Out + R, Fill);
  }
  if (!AnyContent)
    return;
  const std::size_t Bytes = static_cast<std::size_t>(CR - CL) * sizeof(QRgb);
  if (View.Num < View.Den) {
    const QImage &Reduced = Level(View);
    for (int V = CT; V < CB; ++V)
      std::memcpy(row(V) + CL,
                  reinterpret_cast<const QRgb *>(Reduced.constScanLine(V - View.OriginY)) + (CL - View.OriginX), Bytes);
    return;
  }
  // Full size and enlarged: every view pixel takes its image pixel as it is.
  std::vector<int> Columns;
  if (View.Num != View.Den) {
    Columns.resize(static_cast<std::size_t>(CR - CL));
    for (int C = CL; C < CR; ++C)
      Columns[static_cast<std::size_t>(C - CL)] = Min(View.ViewToImageX(C), W - 1);
  }
  int LastY = -1;
  const QRgb *Last = nullptr;
  for (int V = CT; V < CB; ++V) {
    QRgb *Out = row(V) + CL;
    const int Y = Min(View.ViewToImageY(V), H - 1);
    if (Y == LastY) {
      std::memcpy(Out, Last, Bytes);
    } else {
      const auto *Line = reinterpret_cast<const QRgb *>(FPicture.constScanLine(Y));
      if (Columns.empty()) {
        std::memcpy(Out, Line + View.ViewToImageX(CL), Bytes);
      } else {
        for (std::size_t I = 0; I < Columns.size(); ++I)
          Out[I] = Line[Columns[I]];
      }
    }
    LastY = Y;
    Last = Out;
  }
}
