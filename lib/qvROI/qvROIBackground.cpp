#include "qvROIDraw.h"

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

// Exact halving, the half-size view's case: each target pixel is the mean of
// a 2 x 2 block, per byte lane, with (s + 1 + (s div 4 and 1)) div 4 rounding
// s / 4 ties to even. Same result as the general path, several times faster.
// Target keeps its memory when it has the size: fresh memory costs more
// than the averaging.
void Prepare(QImage &Target, int Width, int Height) {
  if (Target.width() != Width || Target.height() != Height || Target.format() != QImage::Format_RGB32 ||
      !Target.isDetached())
    Target = QImage(Width, Height, QImage::Format_RGB32);
}

void HalveExactly(const QImage &Source, int Width, int Height, QImage &Target) {
  Prepare(Target, Width, Height);
  constexpr std::uint32_t Lanes = 0x00FF00FFu;
  for (int Y = 0; Y < Height; ++Y) {
    const auto *A = reinterpret_cast<const std::uint32_t *>(Source.constScanLine(2 * Y));
    const auto *B = reinterpret_cast<const std::uint32_t *>(Source.constScanLine(2 * Y + 1));
    auto *Out = reinterpret_cast<std::uint32_t *>(Target.scanLine(Y));
    for (int X = 0; X < Width; ++X) {
      const std::size_t S = 2 * static_cast<std::size_t>(X);
      const std::uint32_t P0 = A[S], P1 = A[S + 1], P2 = B[S], P3 = B[S + 1];
      std::uint32_t Even = (P0 & Lanes) + (P1 & Lanes) + (P2 & Lanes) + (P3 & Lanes);
      std::uint32_t Odd = ((P0 >> 8) & Lanes) + ((P1 >> 8) & Lanes) + ((P2 >> 8) & Lanes) + ((P3 >> 8) & Lanes);
      Even = ((Even + 0x00010001u + ((Even >> 2) & 0x00010001u)) >> 2) & Lanes;
      Odd = ((Odd + 0x00010001u + ((Odd >> 2) & 0x00010001u)) >> 2) & Lanes;
      Out[X] = Even | (Odd << 8) | 0xFF000000u;
    }
  }
}

// Sum / Total rounded to nearest, ties to even, for one Total and many sums:
// a multiplication by the reciprocal, corrected by the remainder, in place
// of a division per channel and pixel.
class tRoundedDivider {
public:
  explicit tRoundedDivider(std::uint64_t Total) : FTotal(Total), FInverse(1.0 / static_cast<double>(Total)) {}
  std::uint64_t Total() const { return FTotal; }
  std::uint32_t operator()(std::uint64_t Sum) const {
    // Sums stay far below 2^53, so the estimate is off by one at most.
    std::uint64_t Q = static_cast<std::uint64_t>(static_cast<double>(Sum) * FInverse);
    if (Q * FTotal > Sum)
      --Q;
    std::uint64_t R = Sum - Q * FTotal;
    if (R >= FTotal) {
      ++Q;
      R -= FTotal;
    }
    if (2 * R > FTotal || (2 * R == FTotal && (Q & 1)))
      ++Q;
    return static_cast<std::uint32_t>(Q);
  }

private:
  std::uint64_t FTotal;
  double FInverse;
};

// Each target pixel the weighted mean of the source pixels its cells cover.
// A row of sums holds at most Den x 255 per channel, which 32 bits carry for
// every scale the view uses; the cell sums take 64.
void AverageCells(const QImage &Src, const AxisWeights &AX, const AxisWeights &AY, QImage &Result) {
  const int Width = static_cast<int>(AX.First.size());
  const int Height = static_cast<int>(AY.First.size());
  Prepare(Result, Width, Height);
  if (Width == 0 || Height == 0)
    return;
  // Only the source columns some cell reads.
  const int X0 = AX.First.front();
  const int X1 = AX.First.back() + (AX.Offsets.back() - AX.Offsets[static_cast<size_t>(Width) - 1]);
  const size_t Columns = static_cast<size_t>(X1 - X0);
  // One plane per channel, so that the row sums vectorise.
  std::vector<std::uint32_t> Planes(Columns * 3);
  std::uint32_t *SumR = Planes.data(), *SumG = SumR + Columns, *SumB = SumG + Columns;
  // Cells wholly on the image share one total; cells at a cut edge have their own.
  const tRoundedDivider Whole(AX.Totals.front() * AY.Totals.front());
  for (int TY = 0; TY < Height; ++TY) {
    std::fill(Planes.begin(), Planes.end(), 0);
    const int Y0 = AY.First[static_cast<size_t>(TY)];
    for (int K = AY.Offsets[static_cast<size_t>(TY)]; K < AY.Offsets[static_cast<size_t>(TY) + 1]; ++K) {
      const std::uint32_t WY = AY.Weights[static_cast<size_t>(K)];
      const int SY = Y0 + (K - AY.Offsets[static_cast<size_t>(TY)]);
      const auto *Line = reinterpret_cast<const QRgb *>(Src.constScanLine(SY)) + X0;
      for (size_t SX = 0; SX < Columns; ++SX) {
        const QRgb P = Line[SX];
        SumR[SX] += WY * ((P >> 16) & 0xFF);
        SumG[SX] += WY * ((P >> 8) & 0xFF);
        SumB[SX] += WY * (P & 0xFF);
      }
    }
    const std::uint64_t TotalY = AY.Totals[static_cast<size_t>(TY)];
    auto *Out = reinterpret_cast<QRgb *>(Result.scanLine(TY));
    for (int TX = 0; TX < Width; ++TX) {
      std::uint64_t R = 0, G = 0, B = 0;
      const int First = AX.First[static_cast<size_t>(TX)] - X0;
      const int K0 = AX.Offsets[static_cast<size_t>(TX)];
      const int K1 = AX.Offsets[static_cast<size_t>(TX) + 1];
      for (int K = K0; K < K1; ++K) {
        const std::uint64_t WX = AX.Weights[static_cast<size_t>(K)];
        const size_t At = static_cast<size_t>(First) + static_cast<size_t>(K - K0);
        R += WX * SumR[At];
        G += WX * SumG[At];
        B += WX * SumB[At];
      }
      const std::uint64_t Total = AX.Totals[static_cast<size_t>(TX)] * TotalY;
      if (Total == Whole.Total()) {
        Out[TX] = qRgb(static_cast<int>(Whole(R)), static_cast<int>(Whole(G)), static_cast<int>(Whole(B)));
      } else {
        const tRoundedDivider Part(Total);
        Out[TX] = qRgb(static_cast<int>(Part(R)), static_cast<int>(Part(G)), static_cast<int>(Part(B)));
      }
    }
  }
}

// Reduction by a whole factor K (at most 257): each target pixel the mean of
// a K x K block. Column sums of K rows keep red and blue in the 16-bit lanes
// of one word and green in another, so that the row pass is plain additions.
void AverageBlocks(const QImage &Src, int K, int Width, int Height, QImage &Result) {
  Prepare(Result, Width, Height);
  const size_t Columns = static_cast<size_t>(Width) * static_cast<size_t>(K);
  std::vector<std::uint32_t> RedBlue(Columns), Green(Columns);
  const std::uint32_t Area = static_cast<std::uint32_t>(K) * static_cast<std::uint32_t>(K);
  const tRoundedDivider Divide(Area);
  // Up to 16 x 16 a table of every block sum's mean is cheaper than dividing.
  std::vector<std::uint8_t> Means;
  if (K <= 16) {
    Means.resize(Area * 255 + 1);
    for (std::uint32_t Sum = 0; Sum < Means.size(); ++Sum)
      Means[Sum] = static_cast<std::uint8_t>(Divide(Sum));
  }
  auto Mean = [&](std::uint32_t Sum) { return Means.empty() ? static_cast<int>(Divide(Sum)) : Means[Sum]; };
  for (int TY = 0; TY < Height; ++TY) {
    std::fill(RedBlue.begin(), RedBlue.end(), 0);
    std::fill(Green.begin(), Green.end(), 0);
    for (int SY = TY * K; SY < (TY + 1) * K; ++SY) {
      const auto *Line = reinterpret_cast<const std::uint32_t *>(Src.constScanLine(SY));
      for (size_t SX = 0; SX < Columns; ++SX) {
        RedBlue[SX] += Line[SX] & 0x00FF00FFu;
        Green[SX] += (Line[SX] >> 8) & 0xFFu;
      }
    }
    auto *Out = reinterpret_cast<QRgb *>(Result.scanLine(TY));
    for (int TX = 0; TX < Width; ++TX) {
      std::uint32_t R = 0, G = 0, B = 0;
      for (size_t SX = static_cast<size_t>(TX) * K; SX < static_cast<size_t>(TX + 1) * K; ++SX) {
        R += RedBlue[SX] >> 16;
        B += RedBlue[SX] & 0xFFFFu;
        G += Green[SX];
      }
      Out[TX] = qRgb(Mean(R), Mean(G), Mean(B));
    }
  }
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
  QImage Result;
  if (SW == 2 * Width && SH == 2 * Height)
    HalveExactly(Src, Width, Height, Result);
  else // target pixel T covers SW / Width source pixels: Num = Width, Den = SW
    AverageCells(Src, MakeAxisWeights(Width, SW, Width, SW), MakeAxisWeights(Height, SH, Height, SH), Result);
  return Result;
}

// ---- the background at the view's scale ----

void tqvViewBackground::SetPicture(const QImage &Picture) {
  FPicture = Picture.isNull() ? QImage() : AsRgb32(Picture);
  // The reduced pictures of the last one are out of date; their memory is
  // used again for the new ones.
  for (tLevel &Level : FLevels)
    Level.Current = false;
}

int tqvViewBackground::KeptScales() const {
  int Kept = 0;
  for (const tLevel &Level : FLevels)
    Kept += Level.Current ? 1 : 0;
  return Kept;
}

const QImage &tqvViewBackground::Level(const tqvViewTransform &View) {
  for (auto It = FLevels.begin(); It != FLevels.end(); ++It)
    if (It->Current && It->Num == View.Num && It->Den == View.Den) {
      std::rotate(FLevels.begin(), It, It + 1);
      return FLevels.front().Picture;
    }
  const int W = FPicture.width();
  const int H = FPicture.height();
  const int CW = View.ContentLength(W);
  const int CH = View.ContentLength(H);
  // An out-of-date picture of the same size lends its memory, else the
  // oldest out-of-date one goes.
  QImage Picture;
  for (auto It = FLevels.begin(); It != FLevels.end(); ++It)
    if (!It->Current && It->Picture.width() == CW && It->Picture.height() == CH) {
      Picture = std::move(It->Picture);
      FLevels.erase(It);
      break;
    }
  if (View.Num == 1 && View.Den == 2 && 2 * CW <= W && 2 * CH <= H)
    HalveExactly(FPicture, CW, CH, Picture);
  else if (View.Num == 1 && View.Den <= 257 && std::int64_t{CW} * View.Den <= W && std::int64_t{CH} * View.Den <= H)
    AverageBlocks(FPicture, View.Den, CW, CH, Picture);
  else
    AverageCells(FPicture, MakeAxisWeights(View.Num, View.Den, CW, W), MakeAxisWeights(View.Num, View.Den, CH, H),
                 Picture);
  // Reduced pictures are kept while they take no more pixels together than
  // the full-size one: going back to a scale seen before then costs a copy.
  // Out-of-date ones go first.
  std::stable_partition(FLevels.begin(), FLevels.end(), [](const tLevel &Level) { return Level.Current; });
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
  FLevels.insert(FLevels.begin(), tLevel{View.Num, View.Den, true, std::move(Picture)});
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
