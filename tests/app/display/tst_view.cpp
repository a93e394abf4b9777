/*
 * Checks how the display is sized, placed and painted. Two table tests call ComputeViewLayout and
 * KeepOnWorkArea directly; the ViewTest ones issue session commands and look at the view's
 * composite, the layout in frontEnd.Applied and the entries in the shared log. Put loads samples
 * and then clears that log, so a paint count covers what ran since the last Put or clear and keeps
 * adding up until the next.
 */
#include "ChannelFixtures.h"

#include "CompositeView.h"

// Found by the test's printer through the argument's namespace.
std::ostream &operator<<(std::ostream &os, const tViewLayout &l) {
  return os << (l.Empty ? "empty " : "") << "control " << l.ControlWidth << 'x' << l.ControlHeight << " client "
            << l.ClientWidth << 'x' << l.ClientHeight << " scale " << l.Scale;
}

namespace {

// Control size comes before client size; both are int pairs, so swapping them compiles and shows
// up as a failed comparison.
tViewLayout Layout(bool empty, int cw, int ch, int w, int h, double scale) {
  tViewLayout l;
  l.Empty = empty;
  l.ControlWidth = cw;
  l.ControlHeight = ch;
  l.ClientWidth = w;
  l.ClientHeight = h;
  l.Scale = scale;
  return l;
}

} // namespace

TEST(ViewLayout, SizesTheControlAndTheClientArea) {
  tLayoutMetrics desktop; // 1920 x 1080, scroll bars 17
  tLayoutMetrics small;
  small.WorkArea = TRect{0, 0, 1024, 700};
  // The client area is the control plus the margins, capped at the work area. At half size 1001 x
  // 999 gives 500 x 499, so 857 x 605. Full size adds 17 for a scroll bar both ways: 800 + 357 +
  // 17 = 1174, 600 + 106 + 17 = 723. The empty view stays 512 x 256 at either scale.
  const struct {
    const char *name;
    tLayoutInput input;
    const tLayoutMetrics &metrics;
    tViewLayout expected;
  } cases[] = {
      {"nothing loaded", {0, 0, 0, true, 357, 106}, desktop, Layout(true, 512, 256, 869, 362, 0.5)},
      {"half size", {1, 1024, 1024, true, 357, 106}, desktop, Layout(false, 512, 512, 869, 618, 0.5)},
      {"odd sides halve down", {1, 1001, 999, true, 357, 106}, desktop, Layout(false, 500, 499, 857, 605, 0.5)},
      {"full size adds scroll bars", {2, 800, 600, false, 357, 106}, desktop, Layout(false, 800, 600, 1174, 723, 1)},
      {"full size within the work area",
       {1, 2048, 2048, false, 357, 106},
       desktop,
       Layout(false, 2048, 2048, 1920, 1080, 1)},
      {"empty view on a small desktop", {0, 0, 0, false, 600, 500}, small, Layout(true, 512, 256, 1024, 700, 1)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ComputeViewLayout(c.input, c.metrics), c.expected) << c.name;
}

TEST(ViewLayout, KeepsTheWindowOnTheWorkArea) {
  const TRect workArea{64, 0, 1920, 1040}; // a task bar on the left and one at the bottom
  // A frame past the right or bottom edge moves back until it ends there: 600 to 1200 is 600 high,
  // so its top becomes 1040 - 600 = 440. One larger than the work area is aligned with the left or
  // top edge instead, so 300 becomes 64.
  const struct {
    const char *name;
    TRect frame;
    TPoint expected;
  } cases[] = {
      {"inside", {100, 100, 900, 700}, {100, 100}},
      {"ends below the bottom edge", {100, 600, 900, 1200}, {100, 440}},
      {"taller than the work area", {100, 50, 900, 1250}, {100, 0}},
      {"ends past the right edge", {1500, 100, 2300, 700}, {1120, 100}},
      {"wider than the work area", {300, 100, 2300, 700}, {64, 100}},
      {"touches the bottom edge", {100, 440, 900, 1040}, {100, 440}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(KeepOnWorkArea(c.frame, workArea), c.expected) << c.name;
}

/// \brief The session's display, driven through the session's commands.
class ViewTest : public ModelTest {
protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The same margins as in the layout table, so the client sizes expected below follow from the
    // same sums.
    view.SetViewMargins(357, 106);
  }

  /// A slot loaded from samples in memory; what the load reported is forgotten.
  void Put(int index, int width, int height, tUInt16s samples) {
    session.LoadSamples(index, width, height, std::move(samples), "img.tif");
    log.clear();
  }
  void Put(int index, int width, int height, std::uint16_t value) {
    Put(index, width, height, tUInt16s(static_cast<std::size_t>(width) * height, value));
  }
  /// The scale the ROI group maps the view with.
  double Scale() const { return session.Group().View().Scale(); }

  CompositeView &view = session.Display();
};

TEST_F(ViewTest, NothingIsRenderedWhileNothingIsLoaded) {
  EXPECT_FALSE(view.RenderComposite(model, false));
  session.SetShowMask(true);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(view.Composite().isNull());
}

TEST_F(ViewTest, ACommandHandsThePictureOverAndPaintsOnceAtItsEnd) {
  Put(ChannelGreen, 6, 4, 1000);
  // The level stays, but the box's percentage changed: rendered, painted once.
  session.SetPercentText(ChannelGreen, "50 %");
  EXPECT_EQ(Count("paint"), 1);
  EXPECT_EQ(view.Composite().size(), QSize(6, 4));
  EXPECT_EQ(view.Composite().format(), CompositeFormat);
  EXPECT_EQ(session.Picture().BackgroundPicture().size(), QSize(6, 4));
}

TEST_F(ViewTest, APictureTheGroupHoldsIsNeverPaintedOver) {
  tUInt16s ramp(128);
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<std::uint16_t>(i);
  // With 128 distinct levels the background level differs at each percentage below, so each step
  // renders a new picture.
  Put(ChannelGreen, 16, 8, ramp);
  std::vector<const uchar *> buffers;
  QImage before, beforeCopy;
  for (const char *percent : {"1 %", "10 %", "20 %", "30 %"}) {
    // Rendered on the level's change; the group keeps the picture at full size.
    session.SetPercentText(ChannelGreen, percent);
    const QImage shown = view.Composite();
    // constBits does not detach, so this is the address of the shared pixels; bits could copy them
    // first.
    buffers.push_back(shown.constBits());
    if (!before.isNull()) {
      EXPECT_EQ(before, beforeCopy);
      EXPECT_NE(shown, before);
    }
    // before shares its pixels while beforeCopy owns a separate set, so painting into the shared
    // buffer would make them differ. Reassigning before also lets go of the previous step's
    // picture, whose buffer the next rendering is expected to take up again.
    before = shown;
    beforeCopy = shown.copy();
  }
  // Two pictures take turns instead of fresh memory for each rendering.
  EXPECT_EQ(buffers[2], buffers[0]);
  EXPECT_EQ(buffers[3], buffers[1]);
}

TEST_F(ViewTest, ShowingAndHidingAChannel) {
  // An empty slot changes its state and check mark but renders nothing.
  session.SetChannelVisible(ChannelBlue, false);
  EXPECT_FALSE(model.Channel(ChannelBlue).Visible);
  EXPECT_FALSE(controls[ChannelBlue].ShowChecked);
  EXPECT_TRUE(log.empty());

  Put(ChannelGreen, 4, 4, 10);
  tUInt16s red(16);
  for (std::size_t i = 0; i < red.size(); ++i)
    red[i] = static_cast<std::uint16_t>(1000 * i);
  Put(ChannelRed, 4, 4, red);
  const qint64 shown = view.Composite().cacheKey();
  session.SetChannelVisible(ChannelRed, false);
  EXPECT_EQ(Count("paint"), 1);
  EXPECT_NE(view.Composite().cacheKey(), shown);
  // Green alone now fills all three components, so this reads Green's flat 10, which maps to
  // black.
  EXPECT_EQ(qRed(view.Composite().pixel(3, 3)), 0);
  EXPECT_FALSE(controls[ChannelRed].ShowChecked);
  // Asking for the state the channel already has paints nothing, so the count stays at 1.
  session.SetChannelVisible(ChannelRed, false);
  EXPECT_EQ(Count("paint"), 1);
  session.SetChannelVisible(ChannelRed, true);
  EXPECT_EQ(Count("paint"), 2);
  EXPECT_NE(qRed(view.Composite().pixel(3, 3)), 0);
  EXPECT_TRUE(controls[ChannelRed].ShowChecked);
}

TEST_F(ViewTest, HalfSizeSwitchesTheScaleAndTheLayout) {
  session.SetHalfSize(true); // as at start-up: the empty view
  EXPECT_TRUE(States().ZoomHalfChecked);
  EXPECT_EQ(Scale(), 0.5);
  EXPECT_EQ(frontEnd.Applied, Layout(true, 512, 256, 869, 362, 0.5));
  log.clear();
  session.SetHalfSize(true); // only the check mark
  EXPECT_TRUE(log.empty());

  Put(ChannelGreen, 1024, 1024, 300);
  EXPECT_EQ(frontEnd.Applied.ControlWidth, 512);

  session.SetHalfSize(false);
  EXPECT_FALSE(States().ZoomHalfChecked);
  EXPECT_EQ(Scale(), 1);
  // The width 1024 + 357 + 17 = 1398 fits; the height 1024 + 106 + 17 = 1147 is capped at 1080.
  EXPECT_EQ(frontEnd.Applied, Layout(false, 1024, 1024, 1398, 1080, 1));
  EXPECT_EQ(Count("paint"), 1);

  session.AddMeasurement(10, 10);
  log.clear();
  session.SetHalfSize(true);
  EXPECT_EQ(frontEnd.Applied.ControlWidth, 512);
  EXPECT_EQ(Count("paint"), 1); // the picture and the ROIs, once
}

TEST_F(ViewTest, LoadingAndClosingLayTheViewOut) {
  session.SetHalfSize(true);
  log.clear();
  LoadChannel(files.Ramp("g.tif", 9, 6, 100), ChannelGreen);
  // 9 x 6 halves to 4 x 3, as 4.5 goes down to 4, and the margins make that 361 x 109.
  EXPECT_EQ(frontEnd.Applied, Layout(false, 4, 3, 361, 109, 0.5));
  // The view's scale does not reach the composite, which keeps the image's own size.
  EXPECT_EQ(view.Composite().size(), QSize(9, 6));
  EXPECT_EQ(Count("paint"), 1);
  EXPECT_EQ(log.back(), "drops on");

  log.clear();
  session.CloseImages();
  EXPECT_TRUE(frontEnd.Applied.Empty);
  EXPECT_EQ(frontEnd.Applied.ControlWidth, 512);
  EXPECT_TRUE(view.Composite().isNull());
  EXPECT_EQ(Count("paint"), 0);
}
