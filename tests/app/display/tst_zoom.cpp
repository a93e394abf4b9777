#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ChannelFixtures.h"

#include "CompositeView.h"
#include "ViewZoom.h"

namespace {

// Gives the fraction as it is stored, so tests compare scales exactly: 600 / 4096 must appear in
// lowest terms as 75/512.
std::string ScaleText(const tqvViewTransform &view) {
  return std::to_string(view.Num) + "/" + std::to_string(view.Den);
}

/// A 4096 x 4096 image in an 800 x 600 view area with 17 pixel scroll bars.
tViewZoom LargeImage() {
  // No zoom is set here, so tests start at 1:1; the first step up is therefore 3/2.
  tViewZoom zoom;
  zoom.SetImageSize(4096, 4096);
  zoom.SetArea(800, 600, 17);
  return zoom;
}

TEST(ViewZoom, StepsRunFromAThirtySecondToThirtyTwoAndStopThere) {
  tViewZoom zoom = LargeImage();
  std::vector<std::string> up, down;
  // Each loop ends when the zoom refuses to go further, so the lists also prove where the steps
  // stop. The return to 1:1 in between is needed because the first loop leaves the scale at 32/1.
  while (zoom.ZoomIn(0, 0))
    up.push_back(ScaleText(zoom.Transform()));
  EXPECT_EQ(up, (std::vector<std::string>{"3/2", "2/1", "3/1", "4/1", "6/1", "8/1", "12/1", "16/1", "24/1", "32/1"}));
  zoom.ZoomTo({1, 1}, 0, 0);
  while (zoom.ZoomOut(0, 0))
    down.push_back(ScaleText(zoom.Transform()));
  EXPECT_EQ(down, (std::vector<std::string>{"2/3", "1/2", "1/3", "1/4", "1/6", "1/8", "1/12", "1/16", "1/24", "1/32"}));
  // From a fitted scale between two steps, to the nearer step on each side.
  zoom.FitToWindow(); // 600 / 4096 = 75/512, between 1/8 and 1/6
  EXPECT_EQ(ScaleText(zoom.Transform()), "75/512");
  zoom.ZoomIn(0, 0);
  EXPECT_EQ(ScaleText(zoom.Transform()), "1/6");
  // Fits again, since the step before left the scale at 1/6 and stepping out from there would not
  // test a fitted scale.
  zoom.FitToWindow();
  zoom.ZoomOut(0, 0);
  EXPECT_EQ(ScaleText(zoom.Transform()), "1/8");
}

// The image point at the middle of the anchor's view pixel, in image pixels;
// at 1:1 and enlarged, on the pixel under the pointer.
double ImagePointAt(const tqvViewTransform &view, int anchor, int origin) {
  // The half moves from the edge of the view pixel to its middle. At 1/2 with origin 0, anchor 10
  // gives 10.5 x 2 = 21.
  const double middle = (anchor + 0.5 - origin) * view.Den / view.Num;
  if (view.Num < view.Den)
    return middle;
  // Enlarged, the middle can fall on the next image pixel, so it is held within the one under the
  // pointer. At 3/2, one pixel from the origin, the middle is 1.5 x 2 / 3 = 1.0, but the pixel is
  // floor(0.67) = 0, and the result becomes 0.999999.
  const int pixel = static_cast<int>(std::floor((anchor - origin) * static_cast<double>(view.Den) / view.Num));
  return std::min(std::max(middle, static_cast<double>(pixel)), pixel + 0.999999);
}

TEST(ViewZoom, ZoomingAboutThePointerKeepsItsPixelUnderIt) {
  // The corner, the middle, an arbitrary point, and the last pixel left visible by two scroll
  // bars: 800 - 17 - 1 = 782 and 600 - 17 - 1 = 582.
  const int anchors[][2] = {{0, 0}, {399, 300}, {123, 457}, {782, 582}};
  for (const auto &anchor : anchors)
    for (const bool in : {true, false}) {
      tViewZoom zoom = LargeImage();
      zoom.ZoomTo(in ? ZoomSteps.front() : ZoomSteps.back(), 0, 0);
      // The limit lies above the 20 changes between the 21 scales, so a walk normally ends at the
      // break, yet it still ends if zooming never reports a stop.
      for (int step = 0; step < 40; ++step) {
        const tqvViewTransform before = zoom.Transform();
        // Scrolled somewhere away from the edges first, where there is room.
        zoom.ScrollTo(zoom.MaxScrollX() / 3, zoom.MaxScrollY() / 2);
        // Taken after scrolling and kept as a copy, because the old scale and origin are compared
        // once the zoom has changed.
        const tqvViewTransform from = zoom.Transform();
        const double x = ImagePointAt(from, anchor[0], from.OriginX);
        const double y = ImagePointAt(from, anchor[1], from.OriginY);
        const int pixelX = from.ViewToImageX(anchor[0]), pixelY = from.ViewToImageY(anchor[1]);
        if (!(in ? zoom.ZoomIn(anchor[0], anchor[1]) : zoom.ZoomOut(anchor[0], anchor[1])))
          break;
        const tqvViewTransform &to = zoom.Transform();
        ASSERT_FALSE(to.SameScale(before));
        const std::string where = ScaleText(from) + " to " + ScaleText(to) + " about " + std::to_string(anchor[0]) +
                                  "," + std::to_string(anchor[1]);
        // Where the scroll range stops it, the point cannot stay.
        const bool freeX = zoom.ScrollX() > 0 && zoom.ScrollX() < zoom.MaxScrollX();
        const bool freeY = zoom.ScrollY() > 0 && zoom.ScrollY() < zoom.MaxScrollY();
        // When reduced, a view pixel spans several image pixels, so the same pixel index cannot be
        // demanded; the wider check below handles that.
        if (to.Num >= to.Den && from.Num >= from.Den) {
          // Both at least 1:1: the very pixel under the pointer.
          if (freeX) {
            EXPECT_EQ(to.ViewToImageX(anchor[0]), pixelX) << where;
          }
          if (freeY) {
            EXPECT_EQ(to.ViewToImageY(anchor[1]), pixelY) << where;
          }
        }
        // At any scale the anchor's view pixel covers the point, or the
        // pixel it lies on when enlarged.
        auto covers = [&](double point, int a, std::int32_t origin) {
          if (to.Num >= to.Den) // the block of the pixel the point lies on
            return std::floor(static_cast<double>(a - origin) * to.Den / to.Num) == std::floor(point);
          // A reduced view pixel covers a half-open stretch of the image. At 1/4, ten pixels from
          // the origin, it runs from 40 up to but not including 44.
          const double left = static_cast<double>(a - origin) * to.Den / to.Num;
          return left <= point && point < left + static_cast<double>(to.Den) / to.Num;
        };
        if (freeX) {
          EXPECT_TRUE(covers(x, anchor[0], to.OriginX)) << where;
        }
        if (freeY) {
          EXPECT_TRUE(covers(y, anchor[1], to.OriginY)) << where;
        }
      }
    }
}

// While fitting is on, each new area or image size works the scale out again from the tighter
// side: 700 / 4096 = 175/1024, then 1000 / 4096 = 125/512. Limits still hold: 20 / 4096 is raised
// to 1/32, and 700 / 2 is lowered to 32. A zoom step ends fitting, after which a new area leaves
// the scale alone.
TEST(ViewZoom, FittingFollowsTheAreaUntilAnotherZoom) {
  tViewZoom zoom = LargeImage();
  EXPECT_TRUE(zoom.FitToWindow());
  EXPECT_TRUE(zoom.Fitting());
  EXPECT_EQ(ScaleText(zoom.Transform()), "75/512");
  EXPECT_EQ(zoom.ContentWidth(), 600);
  EXPECT_EQ(zoom.ContentHeight(), 600);
  EXPECT_FALSE(zoom.HorizontalBar() || zoom.VerticalBar());
  zoom.SetArea(1000, 700, 17);
  EXPECT_EQ(ScaleText(zoom.Transform()), "175/1024");
  EXPECT_EQ(zoom.ContentHeight(), 700);
  // A small image is enlarged to fit, a wide one fits its width.
  zoom.SetImageSize(64, 48);
  EXPECT_EQ(ScaleText(zoom.Transform()), "175/12"); // 700 / 48 below 1000 / 64
  EXPECT_EQ(zoom.ContentHeight(), 700);
  zoom.SetImageSize(4096, 512);
  EXPECT_EQ(ScaleText(zoom.Transform()), "125/512");
  EXPECT_EQ(zoom.ContentWidth(), 1000);
  // Never beyond the steps.
  zoom.SetArea(20, 20, 17);
  EXPECT_EQ(ScaleText(zoom.Transform()), "1/32");
  zoom.SetImageSize(2, 2);
  zoom.SetArea(1000, 700, 17);
  EXPECT_EQ(ScaleText(zoom.Transform()), "32/1");

  zoom.SetImageSize(4096, 4096);
  zoom.ZoomIn(0, 0);
  EXPECT_FALSE(zoom.Fitting());
  const tqvViewTransform zoomed = zoom.Transform();
  zoom.SetArea(500, 400, 17);
  EXPECT_TRUE(zoom.Transform().SameScale(zoomed));
}

// A bar takes 17 from the other direction and can thereby call for the second bar. An image of 950
// x 690 is too wide for 900, the bar leaves 700 - 17 = 683 rows, 690 no longer fits, and the
// vertical bar then leaves 883 columns.
TEST(ViewZoom, ScrollBarsAppearWhereTheImageDoesNotFit) {
  const struct {
    const char *name;
    int width, height;
    bool horizontal, vertical;
    int visibleWidth, visibleHeight;
  } cases[] = {
      {"fits", 900, 700, false, false, 900, 700},
      {"too wide", 950, 600, true, false, 900, 683},
      {"too wide, then too high under the bar", 950, 690, true, true, 883, 683},
      {"too high", 600, 800, false, true, 883, 700},
      {"both", 1000, 1000, true, true, 883, 683},
  };
  for (const auto &c : cases) {
    tViewZoom zoom;
    zoom.SetImageSize(c.width, c.height);
    zoom.SetArea(900, 700, 17);
    EXPECT_EQ(zoom.HorizontalBar(), c.horizontal) << c.name;
    EXPECT_EQ(zoom.VerticalBar(), c.vertical) << c.name;
    EXPECT_EQ(zoom.VisibleWidth(), c.visibleWidth) << c.name;
    EXPECT_EQ(zoom.VisibleHeight(), c.visibleHeight) << c.name;
    EXPECT_EQ(zoom.MaxScrollX(), Max(c.width - c.visibleWidth, 0)) << c.name;
  }
  tViewZoom zoom = LargeImage();
  // Positions outside the range are cut to its ends. Both bars are shown, so 600 - 17 = 583 rows
  // are visible, and the origin is the scroll position negated.
  zoom.ScrollTo(-5, 99999);
  EXPECT_EQ(zoom.ScrollX(), 0);
  EXPECT_EQ(zoom.ScrollY(), 4096 - 583);
  EXPECT_EQ(zoom.Transform().OriginY, -(4096 - 583));
  // Zooming out pulls the scroll position back into the smaller range.
  zoom.ZoomTo({1, 8}, 0, 0);
  EXPECT_EQ(zoom.ScrollY(), 0);
}

TEST(ViewZoom, PercentAndArrowSteps) {
  const struct {
    tZoomStep step;
    const char *percent;
    int samples;
  } cases[] = {{{1, 1}, "100%", 1},   {{2, 3}, "66,7%", 1},  {{1, 2}, "50%", 2}, {{1, 3}, "33,3%", 3},
               {{1, 32}, "3,1%", 32}, {{32, 1}, "3200%", 1}, {{3, 2}, "150%", 1}};
  for (const auto &c : cases) {
    tViewZoom zoom = LargeImage();
    zoom.ZoomTo(c.step, 0, 0);
    EXPECT_EQ(zoom.PercentText(','), c.percent);
    EXPECT_EQ(zoom.SamplesPerViewPixel(), c.samples) << c.percent;
  }
}

// ---- the display's zoom commands ----

class ZoomCommands : public ModelTest {
protected:
  void SetUp() override {
    ModelTest::SetUp();
    session.SetHalfSize(true);
    LoadChannel(files.Ramp("g.tif", 400, 300, 100), ChannelGreen);
    session.SetViewArea(300, 200, 17);
    log.clear();
  }

  CompositeView &view = session.Display();
  const tqvViewTransform &shown = session.Group().View();
  bool HalfChecked() const { return States().ZoomHalfChecked; }
  const std::string &percent = frontEnd.Percent;
};

TEST_F(ZoomCommands, ZoomAndScrollReachTheGroupAndTheScreenButNotTheWindow) {
  const qint64 rendered = view.Composite().cacheKey();
  EXPECT_EQ(ScaleText(shown), "1/2");
  EXPECT_TRUE(HalfChecked());
  session.ZoomIn(150, 100);
  EXPECT_EQ(ScaleText(shown), "2/3");
  EXPECT_FALSE(HalfChecked());
  EXPECT_FALSE(view.HalfSize());
  EXPECT_EQ(percent, "66.7%");
  EXPECT_EQ(Count("paint"), 1);
  session.ZoomIn(150, 100);
  const std::int32_t scrolled = view.Zoom().ScrollX();
  session.ScrollBy(10, 5);
  EXPECT_EQ(shown.OriginX, -(scrolled + 10));
  EXPECT_EQ(shown.OriginY, view.Zoom().Transform().OriginY);
  EXPECT_EQ(Count("paint"), 3);
  session.ZoomOut(150, 100);
  session.ZoomOut(150, 100); // the step 1/2, in the window as it is
  EXPECT_EQ(ScaleText(shown), "1/2");
  EXPECT_FALSE(HalfChecked());
  EXPECT_FALSE(view.HalfSize());
  session.ActualSize(0, 0);
  EXPECT_EQ(percent, "100%");
  session.FitToWindow();
  EXPECT_EQ(ScaleText(shown), "2/3"); // 200 / 300 below 300 / 400
  // No zoom command lays the window out or renders; nothing to zoom repaints nothing.
  EXPECT_EQ(Count("apply layout"), 0);
  EXPECT_EQ(view.Composite().cacheKey(), rendered);
  const int paints = Count("paint");
  session.FitToWindow();
  session.ScrollBy(5, 5);
  EXPECT_EQ(Count("paint"), paints);
  // A resized area refits while fitting.
  session.SetViewArea(200, 200, 17);
  EXPECT_EQ(ScaleText(shown), "1/2");
  EXPECT_EQ(Count("paint"), paints + 1);
}

TEST_F(ZoomCommands, HalfSizeStillLaysTheWindowOutAndAFittedWindowKeepsItsSize) {
  session.SetHalfSize(false);
  EXPECT_EQ(ScaleText(shown), "1/1");
  EXPECT_EQ(Count("apply layout"), 1);
  session.FitToWindow();
  log.clear();
  session.CloseImages();
  EXPECT_EQ(Count("apply layout"), 1); // the empty view
  // Closed while fitting: the next image is laid out at half size, as the first one was.
  LoadChannel(files.Ramp("g.tif", 400, 300, 100), ChannelGreen);
  EXPECT_EQ(Count("apply layout"), 2);
  EXPECT_EQ(ScaleText(shown), "1/2");
  EXPECT_TRUE(HalfChecked());
  EXPECT_TRUE(view.HalfSize());
}

} // namespace
