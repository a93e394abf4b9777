/*
 * Checks that a channel's background level, its percentage and the value subtracted from its
 * samples stay in step. The percentage can be typed, found by the automatic threshold or derived
 * from the mean of a selected area. The first tests call the text functions directly; the others
 * load small generated images through the fixture, act on the session, and read the result from
 * the model, the percentage boxes and the front end. Many clear the fixture's log just before the
 * step under test, so that the counts of "table" and "paint" belong to that step alone.
 */
#include "ChannelFixtures.h"

#include <cmath>

namespace {

/// A width x height image of `fill` with the rectangle [x0, x1] x [y0, y1]
/// (inclusive) holding `a` in its first half of pixels and `b` in the rest.
tUInt16s AreaImage(int width, int height, std::uint16_t fill, int x0, int y0, int x1, int y1, std::uint16_t a,
                   std::uint16_t b) {
  tUInt16s samples(static_cast<std::size_t>(width) * height, fill);
  // Both corners are inclusive, hence the + 1. A 10 x 10 area has 100 pixels: the first 50 in row
  // order get `a`, the other 50 `b`, and its mean lies halfway between them. The rectangle must
  // lie inside the image, as the loops do not clip it.
  const int areaCount = (x1 - x0 + 1) * (y1 - y0 + 1);
  int k = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x, ++k)
      samples[static_cast<std::size_t>(y) * width + x] = k < areaCount / 2 ? a : b;
  return samples;
}

} // namespace

TEST(PercentText, FormatsTheFractionAsTheBoxShowsIt) {
  const struct {
    double fraction;
    const char *text;
  } cases[] = {
      {0.05, "5 %"},       {0.0001, "0.01 %"},    {0.123456, "12.34 %"},   {0, "0 %"}, {0.9, "90 %"}, {0.125, "12.5 %"},
      {0.3745, "37.45 %"}, {0.000123, "0.012 %"}, {37.0 / 300, "12.33 %"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FormatPercentText(c.fraction), c.text) << c.fraction;
}

// The point is accepted under either separator, the comma only when it is the separator. One
// percent sign and blanks around the number are allowed; 100 and negative numbers are out of
// range.
TEST(PercentText, ReadsTypedAndChosenPercentages) {
  const struct {
    const char *text;
    char separator;
    bool accepted;
    double fraction;
  } cases[] = {
      {"12.5", '.', true, 0.125},  {" 12.5 % ", '.', true, 0.125}, {"90 %", '.', true, 0.9},
      {"0", '.', true, 0},         {"0.01 %", '.', true, 0.0001},  {"12,5", ',', true, 0.125},
      {"7.5 %", ',', true, 0.075}, {"12,5", '.', false, 0},        {"100", '.', false, 0},
      {"-3", '.', false, 0},       {"abc", '.', false, 0},         {"", '.', false, 0},
      {" % ", '.', false, 0},      {"12 %%", '.', false, 0},       {"5 px", '.', false, 0},
  };
  for (const auto &c : cases) {
    // Starts at a value no accepted text gives, so a parser that returns true without storing a
    // result is caught.
    double fraction = -1;
    EXPECT_EQ(ParsePercentText(c.text, c.separator, fraction), c.accepted) << '"' << c.text << '"';
    if (c.accepted) {
      EXPECT_EQ(fraction, c.fraction) << '"' << c.text << '"';
    }
  }
  double fraction = -1;
  ASSERT_TRUE(ParsePercentText("-0", '.', fraction));
  // Minus zero equals zero in a comparison, so only the sign bit shows whether it was turned into
  // plain zero.
  EXPECT_FALSE(std::signbit(fraction));
}

TEST_F(ModelTest, ChoosingAPercentageSetsTheLevelAndKeepsTheFocusedText) {
  LoadChannel(files.Ramp("g.tif", 10, 10, 0), ChannelGreen); // levels 0 .. 99
  log.clear();
  controls[ChannelGreen].Focused = true;
  controls[ChannelGreen].Text = "90 %";
  // The count of writes tells an untouched box from one rewritten with the same text, which
  // comparing the text could not.
  const int writes = controls[ChannelGreen].TextWrites;

  session.SetPercentText(ChannelGreen, "90 %");
  EXPECT_EQ(model.Channel(ChannelGreen).BackgroundFraction, 0.9);
  EXPECT_EQ(model.Channel(ChannelGreen).BackgroundLevel, 90); // 90 samples counted from level 1
  EXPECT_EQ(controls[ChannelGreen].TextWrites, writes);
  EXPECT_EQ(Count("table"), 1);
  EXPECT_EQ(Count("paint"), 1);
}

TEST_F(ModelTest, TypedPercentagesOutOfRangeOrNotNumbersChangeNothing) {
  LoadChannel(files.Ramp("g.tif", 10, 10, 0), ChannelGreen);
  const TChannel &g = model.Channel(ChannelGreen);
  controls[ChannelGreen].Focused = true;

  session.SetPercentText(ChannelGreen, "12.5");
  EXPECT_EQ(g.BackgroundFraction, 0.125);
  const std::uint16_t level = g.BackgroundLevel;
  log.clear();
  // "1e9" is a valid number and fails by its range; "abc" and the empty text are no numbers.
  for (const char *text : {"100", "-3", "abc", "", "1e9"})
    session.SetPercentText(ChannelGreen, text);
  EXPECT_EQ(g.BackgroundFraction, 0.125);
  EXPECT_EQ(g.BackgroundLevel, level);
  EXPECT_TRUE(log.empty());

  // Leaving the box shows the fraction in force in the standard form.
  controls[ChannelGreen].Text = "1e9";
  // Focus is taken away first, because a focused box keeps the text being typed.
  controls[ChannelGreen].Focused = false;
  session.LeavePercentBox(ChannelGreen);
  EXPECT_EQ(controls[ChannelGreen].Text, "12.5 %");

  model.SetDecimalSeparator(',');
  session.SetPercentText(ChannelGreen, "2,5 %");
  EXPECT_EQ(g.BackgroundFraction, 0.025);
}

TEST_F(ModelTest, ALoadUsesThePercentageInForce) {
  const TChannel &g = model.Channel(ChannelGreen);
  LoadChannel(files.Ramp("g.tif", 10, 10, 0), ChannelGreen);
  session.SetPercentText(ChannelGreen, "10 %");
  // The fraction outlives the reload, but the level is worked out again from the new image's
  // histogram.
  LoadChannel(files.Ramp("g2.tif", 10, 10, 1000), ChannelGreen);
  EXPECT_EQ(g.BackgroundFraction, 0.1);
  EXPECT_EQ(g.BackgroundLevel, 1010); // 10 samples counted from level 1001
}

TEST_F(ModelTest, AutoBackgroundTakesTheYenLevelOfTheLoadedChannels) {
  // 749 of 2000 pixels low, the rest in two brighter groups.
  tUInt16s green(2000, 1000);
  // This makes 749 pixels of 100, then 751 of 1000 and 500 of 1500. A level between the first two
  // groups has 749 of 2000 pixels below it, a fraction of 0.3745.
  std::fill_n(green.begin(), 749, 100);
  std::fill_n(green.begin() + 1500, 500, 1500);
  LoadChannel(files.Write16("g.tif", 50, 40, green), ChannelGreen);
  LoadChannel(files.Ramp("r.tif", 50, 40, 0), ChannelRed);
  session.SetBackgroundArea(TRect{0, 0, 0, 0}); // one dark pixel: Green subtracts 100
  controls[ChannelRed].Focused = true;
  const std::string redText = controls[ChannelRed].Text;
  const std::string blueText = controls[ChannelBlue].Text;
  log.clear();

  session.AutoBackground();
  const TChannel &g = model.Channel(ChannelGreen);
  EXPECT_EQ(g.BackgroundLevel, YenThreshold(g.Histogram));
  // Divided by width and then by height, since the doubles are compared exactly and another order
  // could round differently.
  EXPECT_EQ(g.BackgroundFraction, 749.0 / 50 / 40);
  EXPECT_EQ(controls[ChannelGreen].Text, "37.45 %");
  // The automatic level replaces the level only; the subtraction set by the area stays.
  EXPECT_EQ(g.SubtractedBackground, 100);

  const TChannel &r = model.Channel(ChannelRed);
  EXPECT_EQ(r.BackgroundLevel, YenThreshold(r.Histogram));
  EXPECT_EQ(r.BackgroundFraction, static_cast<double>(CountBelow(r.Histogram, r.BackgroundLevel)) / 50 / 40);
  EXPECT_EQ(controls[ChannelRed].Text, redText); // focused: the user is typing

  // Blue has no image, so its default fraction and its text stay.
  EXPECT_EQ(model.Channel(ChannelBlue).BackgroundFraction, 0.05);
  EXPECT_EQ(controls[ChannelBlue].Text, blueText);
  EXPECT_EQ(Count("paint"), 1);
}

TEST_F(ModelTest, ASelectedAreaSetsBothBackgroundsFromItsMean) {
  // The 10 x 10 area averages 1234.5 in Green and 1235.5 in Red.
  LoadChannel(files.Write16("g.tif", 20, 20, AreaImage(20, 20, 500, 2, 3, 11, 12, 1234, 1235)), ChannelGreen);
  LoadChannel(files.Write16("r.tif", 20, 20, AreaImage(20, 20, 500, 2, 3, 11, 12, 1235, 1236)), ChannelRed);
  log.clear();

  session.SetBackgroundArea(TRect{2, 3, 11, 12});
  const TChannel &g = model.Channel(ChannelGreen), &r = model.Channel(ChannelRed);
  EXPECT_EQ(g.SubtractedBackground, 1234); // halves to even
  // The area's mean becomes the level as well as the subtracted value, and the fraction is then
  // derived from that level.
  EXPECT_EQ(g.BackgroundLevel, 1234);
  EXPECT_EQ(r.SubtractedBackground, 1236);
  EXPECT_EQ(r.BackgroundLevel, 1236);
  EXPECT_EQ(g.BackgroundFraction, 300.0 / 20 / 20); // the 300 pixels of 500 lie below
  // The extra parentheses keep the macro from splitting the rectangle at its commas.
  EXPECT_EQ(model.BackgroundRect(), (TRect{2, 3, 11, 12}));
  EXPECT_EQ(frontEnd.Label, "BG-Sub: 1234, 1236, 0");
  EXPECT_EQ(frontEnd.LabelHint, "BG to Sub: G=1234; R=1236; B=0");
  EXPECT_TRUE(States().NoBackgroundSubtraction);
  EXPECT_EQ(Count("paint"), 1);

  // A channel loaded later gets the mean of the same area.
  LoadChannel(files.Write16("b.tif", 20, 20, AreaImage(20, 20, 7, 2, 3, 11, 12, 42, 42)), ChannelBlue);
  // The area holds 42 and the rest of the image 7, so 42 proves that the stored rectangle was
  // used.
  EXPECT_EQ(model.Channel(ChannelBlue).SubtractedBackground, 42);
  EXPECT_EQ(frontEnd.Label, "BG-Sub: 1234, 1236, 42");
}

TEST_F(ModelTest, TheAreaIsClampedToTheImage) {
  LoadChannel(files.Write16("g.tif", 20, 20, tUInt16s(400, 300)), ChannelGreen);
  session.SetBackgroundArea(TRect{-5, -2, 100, 7});
  EXPECT_EQ(model.BackgroundRect(), (TRect{0, 0, 19, 7}));
  EXPECT_EQ(model.Channel(ChannelGreen).SubtractedBackground, 300);

  // An area with no pixel of the image has no mean and changes nothing.
  log.clear();
  // Clamped corner by corner, this area would shrink to the pixel at 19, 19 and pass for a valid
  // selection; it has to be ignored instead.
  session.SetBackgroundArea(TRect{30, 30, 40, 40});
  EXPECT_EQ(model.BackgroundRect(), (TRect{0, 0, 19, 7}));
  EXPECT_EQ(model.Channel(ChannelGreen).SubtractedBackground, 300);
  EXPECT_EQ(Count("paint"), 0);
}

TEST_F(ModelTest, AOnePixelAreaIsNotAppliedAgainAtLaterLoads) {
  tUInt16s samples(400, 10);
  // Row 4, column 4 of an image 20 pixels wide.
  samples[4 * 20 + 4] = 77;
  LoadChannel(files.Write16("g.tif", 20, 20, samples), ChannelGreen);
  session.SetBackgroundArea(TRect{4, 4, 4, 4});
  EXPECT_EQ(model.Channel(ChannelGreen).SubtractedBackground, 77);
  EXPECT_EQ(frontEnd.Label, "BG-Sub: 77, 0, 0");

  LoadChannel(files.Write16("b.tif", 20, 20, samples), ChannelBlue);
  // Blue has the same bright pixel, so applying the area again would give 77. Areas of more than
  // one pixel do carry over to later loads.
  EXPECT_EQ(model.Channel(ChannelBlue).SubtractedBackground, 0);
  // Reloading Green clears its subtraction, and the label follows.
  LoadChannel(files.Write16("g2.tif", 20, 20, samples), ChannelGreen);
  EXPECT_EQ(model.Channel(ChannelGreen).SubtractedBackground, 0);
  EXPECT_EQ(frontEnd.Label, "BG-Sub: 0, 0, 0");
  EXPECT_FALSE(States().NoBackgroundSubtraction);
}

TEST_F(ModelTest, AChangedSubtractionAloneRecomputesTheMeasurements) {
  LoadChannel(files.Write16("g.tif", 20, 20, AreaImage(20, 20, 500, 0, 0, 3, 3, 1234, 1234)), ChannelGreen);
  // With the level already at the area's mean, the selection below changes only the subtraction. A
  // recompute that depended on the level alone would be missed.
  model.SetBackgroundLevel(ChannelGreen, 1234);
  log.clear();
  session.SetBackgroundArea(TRect{0, 0, 3, 3}); // the mean equals the level already
  EXPECT_EQ(model.Channel(ChannelGreen).SubtractedBackground, 1234);
  EXPECT_EQ(Count("table"), 1);

  // Selecting the same area again changes nothing that is measured.
  log.clear();
  session.SetBackgroundArea(TRect{0, 0, 3, 3});
  EXPECT_EQ(Count("table"), 0);
}

TEST_F(ModelTest, NoBackgroundSubtractionReturnsToFivePercent) {
  // One dark pixel and 99 at 50: 5 % and 10 % give the same level.
  tUInt16s samples(100, 50);
  samples[0] = 0;
  LoadChannel(files.Write16("g.tif", 10, 10, samples), ChannelGreen);
  // Levels 1 to 49 hold no sample and level 50 holds 99, so a count of 5 samples and one of 10
  // both stop at 49.
  EXPECT_EQ(model.Channel(ChannelGreen).BackgroundLevel, 49);
  controls[ChannelGreen].Text = "10 %";
  session.SetPercentText(ChannelGreen, "10 %");
  // The dark pixel and 49 of the others: a mean of 49, the level in force.
  session.SetBackgroundArea(TRect{0, 0, 9, 4});
  // The area has 50 pixels, and 49 x 50 / 50 is 49. The test needs a subtraction in force before
  // it can remove one.
  ASSERT_EQ(model.Channel(ChannelGreen).SubtractedBackground, 49);
  log.clear();

  session.NoBackgroundSubtraction();
  const TChannel &g = model.Channel(ChannelGreen);
  EXPECT_EQ(g.SubtractedBackground, 0);
  EXPECT_EQ(g.BackgroundFraction, 0.05);
  EXPECT_EQ(controls[ChannelGreen].Text, "5 %"); // also though the level stayed
  EXPECT_EQ(model.BackgroundRect(), TRect{});
  EXPECT_EQ(frontEnd.Label, "BG-Sub: 0, 0, 0");
  EXPECT_FALSE(States().NoBackgroundSubtraction);
  // The level is 49 before and after, so it is the subtraction going from 49 to 0 that calls for
  // new measurements.
  EXPECT_EQ(Count("table"), 1);
  EXPECT_EQ(Count("paint"), 1);
}

// The same call switches the mode on and off, and the checked state has to follow the pointer mode
// both times.
TEST_F(ModelTest, SelectBackgroundTogglesThePointerMode) {
  session.SelectBackground();
  EXPECT_EQ(session.Pointer().PointerMode(), 1);
  EXPECT_TRUE(States().SelectBackgroundChecked);
  session.SelectBackground();
  EXPECT_EQ(session.Pointer().PointerMode(), 0);
  EXPECT_FALSE(States().SelectBackgroundChecked);
}
