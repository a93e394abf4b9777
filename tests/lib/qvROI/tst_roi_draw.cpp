#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "RoiTestSupport.h"
#include "qvROI.h"
#include "qvROIDraw.h"

// QImage and QPainter on images need no application object and no display.

namespace {

constexpr TColor Cyan = 0x00FFFF00;
constexpr TColor Yellow = 0x0000FFFF;
constexpr TColor DarkGrey = 0x00303030;

QRgb ToRgb(TColor C) {
  return qRgb(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
}

QImage Blank(int W, int H, QRgb Fill = qRgb(0, 0, 0)) {
  QImage Image(W, H, QImage::Format_RGB32);
  Image.fill(Fill);
  return Image;
}

// A background with a different value at every pixel.
QImage Gradient(int W, int H) {
  QImage Image(W, H, QImage::Format_RGB32);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      Image.setPixel(X, Y, qRgb(X % 256, Y % 256, (X + Y) % 64));
  return Image;
}

// Bounding box (exclusive right and bottom) of the pixels of one colour.
TRect BoxOf(const QImage &Image, TColor Color) {
  const QRgb Wanted = ToRgb(Color);
  TRect Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      if (Image.pixel(X, Y) == Wanted) {
        Box.Left = Min(Box.Left, X);
        Box.Top = Min(Box.Top, Y);
        Box.Right = Max(Box.Right, X + 1);
        Box.Bottom = Max(Box.Bottom, Y + 1);
      }
  return Box.Right < 0 ? TRect{} : Box;
}

int CountOf(const QImage &Image, TColor Color) {
  int N = 0;
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      N += Image.pixel(X, Y) == ToRgb(Color);
  return N;
}

bool Is(const QImage &Image, int X, int Y, TColor Color) {
  return Image.pixel(X, Y) == ToRgb(Color);
}

struct DrawFixture : ::testing::Test {
  RecordingGroup G;

  void SetUp() override {
    G.Group.SetSelectionColor(Yellow);
    G.Group.SetDisabledColor(DarkGrey);
  }
  tqvROIPoint *Point(int X, int Y, int Size, std::uint8_t Shape) {
    auto *R = G.AddPoint(X, Y, Size);
    R->SetColor(Cyan);
    R->SetShape(Shape);
    return R;
  }
  QImage DrawAll(int W, int H) {
    QImage Image = Blank(W, H);
    QPainter Painter(&Image);
    G.Picture.DrawAll(Painter);
    return Image;
  }
};

// ---- the background copy ----

TEST(RoiBackground, HalfScaleDropsTheLastHalfPixelAndScaleOneCopies) {
  tqvRegionOfInterestGroup Group;
  tqvGroupPicture Picture{Group};
  const QImage Composite = Gradient(1000, 801);
  Picture.SetBackground(&Composite, true);
  EXPECT_EQ(WholeBackground(Picture), Composite);
  EXPECT_EQ(Picture.BackgroundPicture().constBits(), Composite.constBits()); // shared, not copied
  Group.SetScale(0.5);
  EXPECT_EQ(WholeBackground(Picture).size(), QSize(500, 400)); // the half pixel of row 800 is left out
  Picture.SetBackground(&Composite, false);
  EXPECT_EQ(WholeBackground(Picture), Composite);
}

TEST(RoiBackground, NothingLeavesItUnchangedAndATinyImageShowsOnePixel) {
  tqvRegionOfInterestGroup Group;
  tqvGroupPicture Picture{Group};
  const QImage First = Gradient(8, 6);
  Picture.SetBackground(&First, true);
  Picture.SetBackground(nullptr, true);
  EXPECT_EQ(WholeBackground(Picture), First);
  // At half size a one-sample-wide image still shows one view pixel: the
  // mean of the samples it covers.
  Group.SetScale(0.5);
  QImage Tiny = Blank(1, 4, qRgb(0, 0, 0));
  Tiny.setPixel(0, 1, qRgb(200, 100, 7));
  Picture.SetBackground(&Tiny, true);
  const QImage Shown = WholeBackground(Picture);
  ASSERT_EQ(Shown.size(), QSize(1, 2));
  EXPECT_EQ(Shown.pixel(0, 0), qRgb(100, 50, 4)); // 3.5 rounds to even
  EXPECT_EQ(Shown.pixel(0, 1), qRgb(0, 0, 0));
}

TEST(RoiBackground, HalfScaleAveragesTheCoveredArea) {
  // 4 x 2 source: each target pixel averages a 2 x 2 block; halves go to even.
  QImage Source(4, 2, QImage::Format_RGB32);
  const int Red[2][4] = {{0, 1, 10, 20}, {0, 1, 30, 41}};
  const int Green[2][4] = {{1, 2, 255, 255}, {1, 2, 255, 254}};
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 4; ++X)
      Source.setPixel(X, Y, qRgb(Red[Y][X], Green[Y][X], 7));
  tqvRegionOfInterestGroup Group;
  tqvGroupPicture Picture{Group};
  Group.SetScale(0.5);
  Picture.SetBackground(&Source, true);
  const QImage B = WholeBackground(Picture);
  ASSERT_EQ(B.size(), QSize(2, 1));
  EXPECT_EQ(B.pixel(0, 0), qRgb(0, 2, 7));    // 0.5 -> 0, 1.5 -> 2
  EXPECT_EQ(B.pixel(1, 0), qRgb(25, 255, 7)); // 25.25, 254.75
  // Three source pixels over two: weights 2/3 and 1/3.
  QImage Row(3, 1, QImage::Format_RGB32);
  Row.setPixel(0, 0, qRgb(0, 0, 0));
  Row.setPixel(1, 0, qRgb(90, 90, 90));
  Row.setPixel(2, 0, qRgb(180, 180, 180));
  const QImage Scaled = AreaAverageScaled(Row, 2, 1);
  EXPECT_EQ(Scaled.pixel(0, 0), qRgb(30, 30, 30));
  EXPECT_EQ(Scaled.pixel(1, 0), qRgb(150, 150, 150));
}

TEST(RoiBackground, ExactHalvingMatchesTheBlockMeanEverywhere) {
  // The half-size view takes a fast path for exact halving; every lane and
  // every remainder of the 2 x 2 sum must round as the general mean does.
  QImage Source(64, 64, QImage::Format_RGB32);
  std::uint32_t State = 12345;
  for (int Y = 0; Y < 64; ++Y)
    for (int X = 0; X < 64; ++X) {
      State = State * 1664525u + 1013904223u;
      Source.setPixel(X, Y, 0xFF000000u | (State >> 8));
    }
  const QImage Half = AreaAverageScaled(Source, 32, 32);
  for (int Y = 0; Y < 32; ++Y)
    for (int X = 0; X < 32; ++X)
      for (int Shift : {0, 8, 16}) {
        int Sum = 0;
        for (int K = 0; K < 4; ++K)
          Sum += (Source.pixel(2 * X + K % 2, 2 * Y + K / 2) >> Shift) & 0xFF;
        int Mean = Sum / 4;
        if (Sum % 4 > 2 || (Sum % 4 == 2 && (Mean & 1)))
          ++Mean;
        ASSERT_EQ(static_cast<int>((Half.pixel(X, Y) >> Shift) & 0xFF), Mean) << X << "," << Y;
      }
}

// ---- point ROIs ----

TEST_F(DrawFixture, EllipseAndRingBoxesAtHalfScale) {
  G.Group.SetScale(0.5);
  auto *R = Point(100, 50, 16, 0);
  QImage Image = DrawAll(120, 80);
  EXPECT_EQ(BoxOf(Image, Cyan), (TRect{47, 22, 55, 30}));
  EXPECT_TRUE(Is(Image, 51, 26, 0)); // outline only
  R->Select();
  Image = DrawAll(120, 80);
  EXPECT_EQ(BoxOf(Image, Yellow), (TRect{46, 21, 56, 31}));
  EXPECT_EQ(BoxOf(Image, Cyan), (TRect{47, 22, 55, 30}));
}

TEST_F(DrawFixture, SquareMarkerBoxAtFullScale) {
  Point(20, 20, 6, 2);
  const QImage Image = DrawAll(40, 40);
  // X' = 21, H = 3: box (18, 18, 24, 24), an outline.
  EXPECT_EQ(BoxOf(Image, Cyan), (TRect{18, 18, 24, 24}));
  EXPECT_EQ(CountOf(Image, Cyan), 20);
}

TEST_F(DrawFixture, RoundedSquareAndShapePolygonsStayNearTheirBox) {
  Point(20, 20, 10, 1);
  Point(60, 20, 10, 3);
  Point(100, 20, 10, 99);
  const QImage Image = DrawAll(120, 40);
  EXPECT_EQ(BoxOf(Image.copy(0, 0, 40, 40), Cyan), (TRect{16, 16, 26, 26}));
  // The diamond's outline takes W + 1 = 11 as its radii, around (61, 21).
  EXPECT_EQ(BoxOf(Image.copy(40, 0, 40, 40), Cyan), (TRect{10, 10, 33, 33}));
  // An unknown shape number draws nothing.
  EXPECT_EQ(BoxOf(Image.copy(80, 0, 40, 40), Cyan), (TRect{}));
}

TEST_F(DrawFixture, SizeOneIsOnePixelAtAnyScale) {
  Point(30, 12, 1, 0);
  QImage Image = DrawAll(40, 40);
  EXPECT_EQ(CountOf(Image, Cyan), 1);
  EXPECT_TRUE(Is(Image, 30, 12, Cyan));
  G.Group.SetScale(0.5);
  Image = DrawAll(40, 40);
  EXPECT_EQ(CountOf(Image, Cyan), 1);
  EXPECT_TRUE(Is(Image, 15, 6, Cyan));
}

TEST_F(DrawFixture, DisabledRoisUseTheDisabledColour) {
  auto *R = Point(20, 20, 6, 2);
  R->SetEnabled(false);
  const QImage Image = DrawAll(40, 40);
  EXPECT_EQ(CountOf(Image, Cyan), 0);
  EXPECT_EQ(BoxOf(Image, DarkGrey), (TRect{18, 18, 24, 24}));
}

// ---- polylines ----

TEST_F(DrawFixture, OpenAndClosedPolylines) {
  auto *Line = G.AddPolyline({{10, 10}, {40, 10}, {40, 40}}, false);
  Line->SetColor(Yellow);
  QImage Image = DrawAll(50, 50);
  EXPECT_TRUE(Is(Image, 25, 10, Yellow));
  EXPECT_TRUE(Is(Image, 40, 25, Yellow));
  EXPECT_FALSE(Is(Image, 25, 25, Yellow)); // no closing edge
  Line->SetClosed(true);
  Image = DrawAll(50, 50);
  EXPECT_TRUE(Is(Image, 25, 25, Yellow));
  EXPECT_TRUE(Is(Image, 35, 20, 0)); // not filled
}

TEST_F(DrawFixture, SelectedPolylineShowsSolidHandles) {
  auto *Line = G.AddPolyline({{40, 40}}, false);
  Line->SetColor(Yellow);
  Line->SetSize(6);
  Line->Select();
  const QImage Image = DrawAll(80, 80);
  // Size 6 + HandleMargin 4: a solid square of 10 around (41, 41).
  EXPECT_EQ(BoxOf(Image, Yellow), (TRect{36, 36, 46, 46}));
  EXPECT_EQ(CountOf(Image, Yellow), 100);
  G.Group.SetScale(0.5);
  const QImage Half = DrawAll(80, 80);
  EXPECT_EQ(BoxOf(Half, Yellow), (TRect{19, 19, 24, 24}));
}

TEST_F(DrawFixture, EnlargedMarkersCoverTheirFullSizePixelsAndKeepAThinRing) {
  auto *R = Point(20, 20, 6, 2);
  R->Select();
  // At 1:1 the square covers pixels 18 ... 23, its ring one pixel outside.
  const struct {
    std::int32_t Num, Den;
    TRect Marker, Ring;
  } Cases[] = {{1, 1, {18, 18, 24, 24}, {17, 17, 25, 25}},
               {4, 1, {72, 72, 96, 96}, {71, 71, 97, 97}},
               {3, 2, {27, 27, 36, 36}, {26, 26, 37, 37}}};
  for (const auto &C : Cases) {
    G.Group.SetView(tqvViewTransform{C.Num, C.Den, 0, 0});
    const QImage Image = DrawAll(120, 120);
    EXPECT_EQ(BoxOf(Image, Cyan), C.Marker) << C.Num << "/" << C.Den;
    EXPECT_EQ(BoxOf(Image, Yellow), C.Ring) << C.Num << "/" << C.Den;
    // One pixel wide outlines, whatever the enlargement.
    EXPECT_TRUE(Is(Image, C.Marker.Left + 1, C.Marker.Top + 3, 0)) << C.Num << "/" << C.Den;
  }
  // Scrolled, the same boxes move with the origin.
  G.Group.SetView(tqvViewTransform{4, 1, -50, -60});
  EXPECT_EQ(BoxOf(DrawAll(120, 120), Cyan), (TRect{22, 12, 46, 36}));
}

TEST_F(DrawFixture, EnlargedOutlinesKeepThinPensAndFullSizeHandles) {
  auto *Line = G.AddPolyline({{2, 2}, {10, 2}, {10, 8}}, false);
  Line->SetColor(Yellow);
  Line->SetSize(6);
  G.Group.SetView(tqvViewTransform{8, 1, 0, 0});
  QImage Image = DrawAll(100, 80);
  // Through the middle of the blocks of (2, 2) and (10, 2): row 20.
  for (int X = 21; X < 84; ++X) {
    ASSERT_TRUE(Is(Image, X, 20, Yellow)) << X;
    ASSERT_FALSE(Is(Image, X, 19, Yellow)) << X;
    ASSERT_FALSE(Is(Image, X, 21, Yellow)) << X;
  }
  delete Line;
  auto *Vertex = G.AddPolyline({{2, 2}}, false);
  Vertex->SetColor(Yellow);
  Vertex->SetSize(6);
  Vertex->Select();
  Image = DrawAll(100, 80);
  // Size 6 + HandleMargin 4: the same solid square of 10 as at full size,
  // around the middle of the vertex's block.
  EXPECT_EQ(BoxOf(Image, Yellow), (TRect{16, 16, 26, 26}));
  EXPECT_EQ(CountOf(Image, Yellow), 100);
}

// Traced along pixel edges, an outline of the last columns and rows has
// corners on x = width and y = height, where no pixel is: it shows in the
// image's last view column and row, and is grabbed there, at every scale.
TEST_F(DrawFixture, CornersOnTheFarEdgesShowInTheLastColumnAndRow) {
  const QImage Composite = Blank(16, 12);
  G.Picture.SetBackground(&Composite, true);
  auto *Outline = G.AddPolyline({{8, 4}, {16, 4}, {16, 12}, {8, 12}}, true);
  Outline->SetColor(Yellow);
  for (const tqvViewTransform View : {tqvViewTransform{1, 1, 0, 0}, {1, 2, 0, 0}, {8, 1, 0, 0}, {3, 2, 5, 3}}) {
    G.Group.SetView(View);
    const QImage Image = DrawAll(160, 120);
    const int LastX = View.OriginX + View.ContentLength(16) - 1, LastY = View.OriginY + View.ContentLength(12) - 1;
    const int MiddleX = View.ImageToViewX(12), MiddleY = View.ImageToViewY(8);
    EXPECT_TRUE(Is(Image, LastX, MiddleY, Yellow)) << View.Num << "/" << View.Den;
    EXPECT_TRUE(Is(Image, MiddleX, LastY, Yellow)) << View.Num << "/" << View.Den;
    // Nothing beside the image.
    EXPECT_EQ(CountOf(Image, Yellow), CountOf(Image.copy(0, 0, LastX + 1, LastY + 1), Yellow));
    int Index = -1;
    EXPECT_NE(Outline->HitTest(15, 8, Index), hkNone) << View.Num << "/" << View.Den;
  }
  // A vertex past the edge (dragged off the image) stays where it lies.
  Outline->SetPoints({{8, 4}, {17, 4}, {17, 12}, {8, 12}}, 3);
  G.Group.SetView(tqvViewTransform{1, 1, 0, 0});
  EXPECT_FALSE(Is(DrawAll(160, 120), 15, 8, Yellow));
}

// ---- repainting ----

TEST_F(DrawFixture, PaintRestoresTheBackgroundAndRedrawsTheRois) {
  for (double Scale : {1.0, 0.5}) {
    G.Group.SetScale(Scale);
    const QImage Composite = Gradient(160, 120);
    G.Picture.SetBackground(&Composite, true);
    G.Group.FreeAll();
    Point(40, 40, 16, 0)->Select();
    Point(100, 60, 8, 2);
    G.AddPolyline({{10, 90}, {150, 100}, {120, 110}}, true)->SetColor(Yellow);
    QImage Reference = WholeBackground(G.Picture);
    {
      QPainter Painter(&Reference);
      G.Picture.DrawAll(Painter);
    }
    QImage Canvas = Blank(Reference.width(), Reference.height(), qRgb(255, 255, 255));
    {
      QPainter Painter(&Canvas);
      G.Picture.Paint(Painter, TRect{160, 120, 0, 0}); // corners in any order
    }
    EXPECT_EQ(Canvas, Reference) << Scale;
  }
}

TEST_F(DrawFixture, PaintAwayFromRoisOnlyRestoresTheBackground) {
  const QImage Composite = Gradient(100, 100);
  G.Picture.SetBackground(&Composite, true);
  Point(20, 20, 8, 0);
  QImage Canvas = Blank(100, 100, qRgb(255, 255, 255));
  {
    QPainter Painter(&Canvas);
    G.Picture.Paint(Painter, TRect{50, 50, 70, 60});
  }
  for (int Y = 0; Y < 100; ++Y)
    for (int X = 0; X < 100; ++X) {
      const bool Inside = X >= 50 && X < 70 && Y >= 50 && Y < 60;
      ASSERT_EQ(Canvas.pixel(X, Y), Inside ? Composite.pixel(X, Y) : qRgb(255, 255, 255)) << X << "," << Y;
    }
}

TEST_F(DrawFixture, ADisabledGroupPaintsTheBackgroundOnly) {
  const QImage Composite = Gradient(60, 60);
  G.Picture.SetBackground(&Composite, true);
  Point(20, 20, 8, 0);
  G.Group.Enabled = false;
  QImage Canvas = Blank(60, 60);
  {
    QPainter Painter(&Canvas);
    G.Picture.Paint(Painter, TRect{0, 0, 60, 60});
  }
  EXPECT_EQ(Canvas, Composite);
  EXPECT_EQ(DrawAll(60, 60), Blank(60, 60));
}

TEST_F(DrawFixture, ARoiIsDrawnOnlyInsideTheRepaintedRectangle) {
  // A repaint of one area must not draw a lower ROI again over a higher one
  // outside that area.
  Point(20, 20, 16, 0);
  QImage Canvas = Blank(60, 60);
  {
    QPainter Painter(&Canvas);
    G.Picture.Paint(Painter, TRect{20, 20, 40, 40}); // meets the marker's lower right quarter
  }
  EXPECT_EQ(BoxOf(Canvas, Cyan), (TRect{20, 20, 29, 29}));
}

TEST_F(DrawFixture, ViewBoundsCoverRingsAndHandlesAtEveryScale) {
  // Everything a selected ROI draws lies within ViewBoundsOf its bounds.
  for (const double Scale : {1.0, 0.5, 0.25, 2.0}) {
    G.Group.FreeAll();
    G.Group.SetScale(Scale);
    for (int Size = 1; Size <= 4; ++Size) {
      tqvROIPoint *P = Point(30 + 20 * Size, 40, 2 * Size, 0);
      P->Select();
      const TRect Expected = G.Group.ViewBoundsOf(P->Bounds());
      QImage Canvas = Blank(400, 200);
      {
        QPainter Painter(&Canvas);
        DrawROIVisible(Painter, *P);
      }
      // Every pixel the marker and its ring changed.
      TRect Union{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      for (int Y = 0; Y < Canvas.height(); ++Y)
        for (int X = 0; X < Canvas.width(); ++X)
          if (Canvas.pixel(X, Y) != qRgb(0, 0, 0))
            Union = {Min(Union.Left, X), Min(Union.Top, Y), Max(Union.Right, X + 1), Max(Union.Bottom, Y + 1)};
      EXPECT_LE(Expected.Left, Union.Left) << Scale << " " << Size;
      EXPECT_LE(Expected.Top, Union.Top) << Scale << " " << Size;
      EXPECT_GE(Expected.Right, Union.Right) << Scale << " " << Size;
      EXPECT_GE(Expected.Bottom, Union.Bottom) << Scale << " " << Size;
    }
  }
}

} // namespace
