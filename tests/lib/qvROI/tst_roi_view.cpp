#include <cstdint>
#include <random>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "RoiTestSupport.h"
#include "qvROI.h"

// The view transform both ways, and the background the view shows at any
// scale and scroll position, against plain per-pixel definitions.

namespace {

struct Scale {
  std::int32_t Num, Den;
};

// The zoom steps of the window and scales a fitted view takes.
const Scale Scales[] = {{1, 32}, {1, 24}, {1, 16}, {1, 12}, {1, 8},  {1, 6},    {1, 4},      {1, 3},
                        {1, 2},  {2, 3},  {1, 1},  {3, 2},  {2, 1},  {3, 1},    {4, 1},      {6, 1},
                        {8, 1},  {12, 1}, {16, 1}, {24, 1}, {32, 1}, {25, 128}, {333, 1024}, {47, 13}};

tqvViewTransform View(Scale S, std::int32_t OriginX = 0, std::int32_t OriginY = 0) {
  return tqvViewTransform{S.Num, S.Den, OriginX, OriginY};
}

TEST(ViewTransform, ViewPixelsAndImageCornersMapBothWays) {
  for (const Scale S : Scales)
    for (const std::int32_t Origin : {0, -37, -4096}) {
      const tqvViewTransform T = View(S, Origin, 2 * Origin);
      // Every view pixel lies in the block of the image pixel it shows.
      for (std::int32_t V = Origin - 5; V < Origin + 300; ++V) {
        const std::int32_t X = T.ViewToImageX(V);
        ASSERT_LE(T.ImageEdgeToViewX(X), V) << S.Num << "/" << S.Den << " at " << V;
        ASSERT_GT(T.ImageEdgeToViewX(X + 1), V) << S.Num << "/" << S.Den << " at " << V;
        const std::int32_t Y = T.ViewToImageY(V + Origin);
        ASSERT_LE(T.ImageEdgeToViewY(Y), V + Origin);
        ASSERT_GT(T.ImageEdgeToViewY(Y + 1), V + Origin);
      }
      // Corners of image rectangles: enlarged or at 1:1 the first and last
      // view pixels of a pixel's block show that pixel; reduced, a corner
      // pixel is shown by the view pixel its edge falls in.
      for (const std::int32_t X : {0, 1, 2, 7, 100, 1001, 4095}) {
        const std::int32_t First = T.ImageEdgeToViewX(X);
        if (T.Enlarges() || S.Num == S.Den) {
          EXPECT_EQ(T.ViewToImageX(First), X) << S.Num << "/" << S.Den;
          EXPECT_EQ(T.ViewToImageX(T.ImageEdgeToViewX(X + 1) - 1), X) << S.Num << "/" << S.Den;
          // A ROI's point is drawn inside its pixel's block.
          EXPECT_EQ(T.ViewToImageX(T.ImageToViewX(X)), X) << S.Num << "/" << S.Den;
        } else {
          EXPECT_LE(T.ViewToImageX(First - 1), X);
          EXPECT_GE(T.ViewToImageX(First), X);
          const double Exact = static_cast<double>(X) * S.Num / S.Den + Origin;
          EXPECT_LE(std::abs(T.ImageToViewX(X) - Exact), 0.5) << S.Num << "/" << S.Den << " at " << X;
        }
      }
    }
}

TEST(ViewTransform, HalfAndFullSizeAreThePlainFormulas) {
  const tqvViewTransform Half = View({1, 2}), Full = View({1, 1});
  for (std::int32_t V = -9; V < 200; ++V) {
    EXPECT_EQ(Half.ViewToImageX(V), 2 * V);
    EXPECT_EQ(Full.ViewToImageY(V), V);
    EXPECT_EQ(Full.ImageToViewX(V), V);
    EXPECT_EQ(Half.ImageToViewX(V), static_cast<std::int32_t>(RoundHalfEven(V / 2.0)));
  }
}

TEST(ViewTransform, ContentLengthAndScalesFromReals) {
  EXPECT_EQ(View({1, 2}).ContentLength(1001), 500);
  EXPECT_EQ(View({2, 3}).ContentLength(1001), 667);
  EXPECT_EQ(View({3, 2}).ContentLength(1001), 1502); // the last block is whole
  EXPECT_EQ(View({1, 32}).ContentLength(20), 1);     // never nothing of an image
  EXPECT_EQ(View({1, 32}).ContentLength(0), 0);
  EXPECT_EQ(View({32, 1}).ContentLength(4096), 131072);
  for (const Scale S : Scales) {
    const tqvViewTransform T = tqvViewTransform::OfScale(static_cast<double>(S.Num) / S.Den);
    EXPECT_TRUE(T.SameScale(View(S))) << S.Num << "/" << S.Den;
  }
}

// ---- the background ----

QImage Noise(int W, int H, std::uint32_t Seed) {
  QImage Image(W, H, QImage::Format_RGB32);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      Seed = Seed * 1664525u + 1013904223u;
      Image.setPixel(X, Y, 0xFF000000u | (Seed >> 8));
    }
  return Image;
}

// View pixel V covers [V, V + 1) x Den / Num of the image: the mean over the
// part of that area on the image, each sample weighted by the area it
// shares, rounded to nearest with ties to even.
QRgb ExactMean(const QImage &Source, const tqvViewTransform &T, int VX, int VY) {
  const std::int64_t N = T.Num, D = T.Den;
  auto overlap = [&](std::int64_t V, std::int64_t S) {
    // In units of 1 / Num image pixels.
    return Max<std::int64_t>(0, Min((V + 1) * D, (S + 1) * N) - Max(V * D, S * N));
  };
  const std::int64_t CX = VX - T.OriginX, CY = VY - T.OriginY;
  std::int64_t Sum[3] = {0, 0, 0}, Total = 0;
  for (int Y = 0; Y < Source.height(); ++Y) {
    const std::int64_t WY = overlap(CY, Y);
    if (!WY)
      continue;
    for (int X = 0; X < Source.width(); ++X) {
      const std::int64_t W = WY * overlap(CX, X);
      if (!W)
        continue;
      const QRgb P = Source.pixel(X, Y);
      Sum[0] += W * qRed(P);
      Sum[1] += W * qGreen(P);
      Sum[2] += W * qBlue(P);
      Total += W;
    }
  }
  int C[3];
  for (int K = 0; K < 3; ++K) {
    std::int64_t Q = Sum[K] / Total;
    const std::int64_t R2 = 2 * (Sum[K] % Total);
    if (R2 > Total || (R2 == Total && (Q & 1)))
      ++Q;
    C[K] = static_cast<int>(Q);
  }
  return qRgb(C[0], C[1], C[2]);
}

QRgb Expected(const QImage &Source, const tqvViewTransform &T, int VX, int VY, QRgb Fill) {
  const std::int64_t CX = VX - T.OriginX, CY = VY - T.OriginY;
  if (CX < 0 || CY < 0 || CX >= T.ContentLength(Source.width()) || CY >= T.ContentLength(Source.height()))
    return Fill;
  if (T.Num >= T.Den)
    return Source.pixel(T.ViewToImageX(VX), T.ViewToImageY(VY));
  return ExactMean(Source, T, VX, VY);
}

struct RenderCase {
  const char *Name;
  Scale S;
  int W, H;
  std::int32_t OriginX, OriginY;
};

class Render : public testing::TestWithParam<RenderCase> {};

TEST_P(Render, EveryViewPixelIsItsBlockOrItsExactMean) {
  const RenderCase &C = GetParam();
  const QImage Source = Noise(C.W, C.H, 99);
  tqvViewBackground Background;
  Background.Fill = qRgb(1, 2, 3);
  Background.SetPicture(Source);
  const tqvViewTransform T = View(C.S, C.OriginX, C.OriginY);
  // A canvas larger than the image's part of it, so that the fill shows too.
  QImage Canvas(60, 50, QImage::Format_RGB32);
  Canvas.fill(qRgb(255, 255, 255));
  Background.Render(Canvas, 0, 0, TRect{0, 0, 60, 50}, T);
  for (int Y = 0; Y < 50; ++Y)
    for (int X = 0; X < 60; ++X)
      ASSERT_EQ(Canvas.pixel(X, Y), Expected(Source, T, X, Y, Background.Fill)) << C.Name << " at " << X << "," << Y;

  // Any part rendered alone, at an offset, gives the same pixels.
  std::mt19937 Random(5);
  std::uniform_int_distribution<int> Coordinate(-10, 70);
  for (int Step = 0; Step < 20; ++Step) {
    const int L = Coordinate(Random), T0 = Coordinate(Random);
    const TRect Part{L, T0, L + 1 + Coordinate(Random) % 30, T0 + 1 + Coordinate(Random) % 30};
    QImage Piece(40, 40, QImage::Format_RGB32);
    Piece.fill(qRgb(9, 9, 9));
    Background.Render(Piece, L, T0, Part, T);
    for (int Y = T0; Y < Min(Part.Bottom, T0 + 40); ++Y)
      for (int X = L; X < Min(Part.Right, L + 40); ++X)
        ASSERT_EQ(Piece.pixel(X - L, Y - T0), Expected(Source, T, X, Y, Background.Fill)) << C.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scales, Render,
    testing::Values(RenderCase{"Full", {1, 1}, 50, 40, 0, 0}, RenderCase{"FullScrolled", {1, 1}, 90, 70, -20, -13},
                    RenderCase{"OneAndAHalf", {3, 2}, 31, 23, -5, -7}, RenderCase{"Eight", {8, 1}, 13, 9, -17, -3},
                    RenderCase{"ThirtyTwo", {32, 1}, 5, 5, -40, 0}, RenderCase{"OddEnlargement", {47, 13}, 9, 8, 0, -2},
                    RenderCase{"TwoThirdsOddSides", {2, 3}, 61, 45, -3, 0}, RenderCase{"Half", {1, 2}, 101, 81, 0, 0},
                    RenderCase{"HalfScrolled", {1, 2}, 151, 121, -11, -20},
                    RenderCase{"Third", {1, 3}, 130, 100, 0, -4}, RenderCase{"Quarter", {1, 4}, 203, 150, -9, -1},
                    RenderCase{"ThirtySecond", {1, 32}, 200, 70, 0, 0},
                    RenderCase{"Fitted", {25, 128}, 260, 230, 0, 0}),
    [](const testing::TestParamInfo<RenderCase> &test) { return std::string(test.param.Name); });

TEST(RenderCache, ReducedPicturesAreKeptWithinTheFullSizePixels) {
  const QImage Source = Noise(64, 64, 3);
  tqvViewBackground Background;
  Background.SetPicture(Source);
  QImage Canvas(16, 16, QImage::Format_RGB32);
  const TRect All{0, 0, 16, 16};
  Background.Render(Canvas, 0, 0, All, View({4, 1}));
  EXPECT_EQ(Background.KeptScales(), 0); // nothing is kept for enlarged views
  Background.Render(Canvas, 0, 0, All, View({1, 2}));
  Background.Render(Canvas, 0, 0, All, View({1, 4}));
  Background.Render(Canvas, 0, 0, All, View({1, 2}, -3, -3));
  EXPECT_EQ(Background.KeptScales(), 2);
  Background.Render(Canvas, 0, 0, All, View({2, 3})); // 42 x 42, 32 x 32 and 16 x 16 fit 64 x 64
  EXPECT_EQ(Background.KeptScales(), 3);
  Background.Render(Canvas, 0, 0, All, View({3, 4})); // 48 x 48 and 42 x 42 leave no room for 32 x 32
  EXPECT_EQ(Background.KeptScales(), 2);
  // A new picture forgets them all.
  Background.SetPicture(Noise(64, 64, 4));
  EXPECT_EQ(Background.KeptScales(), 0);
  const QImage Before = Canvas.copy();
  Background.Render(Canvas, 0, 0, All, View({2, 3}));
  EXPECT_NE(Canvas, Before);
}

TEST(RenderCache, ATargetOfAnotherFormatGetsTheSamePixels) {
  const QImage Source = Noise(20, 20, 8);
  tqvViewBackground Background;
  Background.SetPicture(Source);
  QImage Words(20, 20, QImage::Format_RGB32), Bytes(20, 20, QImage::Format_RGB888);
  Background.Render(Words, 0, 0, TRect{0, 0, 20, 20}, View({3, 2}));
  Background.Render(Bytes, 0, 0, TRect{0, 0, 20, 20}, View({3, 2}));
  EXPECT_EQ(Bytes.convertToFormat(QImage::Format_RGB32), Words);
}

} // namespace
