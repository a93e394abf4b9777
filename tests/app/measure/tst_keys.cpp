/*
 * Drives FormKeyUp with key releases and checks two things: whether the key was consumed, and
 * where the selected record and its ROI end up. KeyTable runs one release per row on a fresh scene
 * with a record at (50, 50), which covers the combinations of key, modifier, focus and step. The
 * Keys tests cover what needs more setup: no image, no selection, the image edge, and a point
 * already off the image. KeyConversion checks separately how Qt key codes and modifiers are mapped
 * to the values FormKeyUp takes.
 */
#include <string>

#include <gtest/gtest.h>

#include "MeasureKeys.h"
#include "MeasureScene.h"

namespace {

struct KeyCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char *name;
  TKey key;
  TShiftState shift;
  tKeyFocus focus;
  // Samples per view pixel: 2 at half size, 1 at full size and enlarged.
  int step;
  // The expected return value. True does not mean that something moved: the swallowed rows are
  // consumed and still end at (50, 50).
  bool consumed;
  // Where the selected record ends; deleted when x is -1.
  int x, y;
};

// A 100 x 100 image with one selected record at (50, 50).
class KeyTable : public MeasureScene, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, Release) {
  const KeyCase &c = GetParam();
  Load(ChannelGreen, 100, 100, Filled(100, 100, 3));
  measure.AddMeasurement(50, 50);
  ASSERT_EQ(measure.SelectedMeasurement(), 0);

  EXPECT_EQ(FormKeyUp(measure, c.key, c.shift, c.focus, c.step), c.consumed);
  // A deleted record must be handled first, because Measurements()[0] below needs an element.
  if (c.x < 0) {
    EXPECT_TRUE(measure.Measurements().empty());
    return;
  }
  ASSERT_EQ(measure.Measurements().size(), 1u);
  EXPECT_EQ(measure.Measurements()[0].X, c.x);
  EXPECT_EQ(measure.Measurements()[0].Y, c.y);
  EXPECT_EQ(measure.Measurements()[0].ROI->Points()[0], (TPoint{c.x, c.y}));
}

// Without modifiers an arrow moves the record only while nothing has focus, but Delete also works
// from a control, just not from an edit box. Ctrl with an arrow moves whatever has focus, while
// Ctrl with another key is left alone. Shift or Alt consumes the key without acting on it. The
// distance is the step: Right at step 4 goes from 50 to 54.
INSTANTIATE_TEST_SUITE_P(
    Rules, KeyTable,
    testing::Values(KeyCase{"Delete", vkDelete, 0, tKeyFocus::None, 1, true, -1, -1},
                    KeyCase{"DeleteWhileAControlHasFocus", vkDelete, 0, tKeyFocus::Control, 1, true, -1, -1},
                    KeyCase{"DeleteWhileEditingABoxEditsTheBox", vkDelete, 0, tKeyFocus::EditBox, 1, false, 50, 50},
                    KeyCase{"CtrlRightWhileEditingABox", vkRight, ssCtrl, tKeyFocus::EditBox, 1, true, 51, 50},
                    KeyCase{"Left", vkLeft, 0, tKeyFocus::None, 1, true, 49, 50},
                    KeyCase{"Right", vkRight, 0, tKeyFocus::None, 1, true, 51, 50},
                    KeyCase{"Up", vkUp, 0, tKeyFocus::None, 1, true, 50, 49},
                    KeyCase{"Down", vkDown, 0, tKeyFocus::None, 1, true, 50, 51},
                    KeyCase{"LeftAtHalfSize", vkLeft, 0, tKeyFocus::None, 2, true, 48, 50},
                    KeyCase{"LeftWhileAControlHasFocus", vkLeft, 0, tKeyFocus::Control, 1, false, 50, 50},
                    KeyCase{"OtherKey", vkOther, 0, tKeyFocus::None, 1, false, 50, 50},
                    KeyCase{"CtrlLeftWhileAControlHasFocus", vkLeft, ssCtrl, tKeyFocus::Control, 1, true, 49, 50},
                    KeyCase{"CtrlDownAtHalfSize", vkDown, ssCtrl, tKeyFocus::None, 2, true, 50, 52},
                    KeyCase{"RightAtAQuarter", vkRight, 0, tKeyFocus::None, 4, true, 54, 50},
                    KeyCase{"CtrlDelete", vkDelete, ssCtrl, tKeyFocus::None, 1, false, 50, 50},
                    KeyCase{"CtrlOtherKey", vkOther, ssCtrl, tKeyFocus::None, 1, false, 50, 50},
                    KeyCase{"ShiftLeftIsSwallowed", vkLeft, ssShift, tKeyFocus::None, 1, true, 50, 50},
                    KeyCase{"AltDeleteIsSwallowed", vkDelete, ssAlt, tKeyFocus::None, 1, true, 50, 50},
                    KeyCase{"CtrlShiftRightIsSwallowed", vkRight, ssCtrl | ssShift, tKeyFocus::Control, 1, true, 50,
                            50},
                    // held buttons and the double-click mark are no modifiers
                    KeyCase{"LeftWithButtonHeld", vkLeft, ssLeft, tKeyFocus::None, 1, true, 49, 50}),
    [](const testing::TestParamInfo<KeyCase> &test) { return std::string(test.param.name); });

using Keys = MeasureScene;

TEST_F(Keys, NothingWithoutImageOrSelection) {
  EXPECT_FALSE(FormKeyUp(measure, vkLeft, 0, tKeyFocus::None, 1));
  EXPECT_FALSE(FormKeyUp(measure, vkDelete, 0, tKeyFocus::None, 1));

  Load(ChannelGreen, 100, 100, Filled(100, 100, 3));
  measure.AddMeasurement(50, 50);
  measure.SelectMeasurement(-1);
  // A record exists but none is selected, so the keys are left unconsumed and must not fall back
  // to the first record.
  EXPECT_FALSE(FormKeyUp(measure, vkDelete, 0, tKeyFocus::None, 1));
  EXPECT_FALSE(FormKeyUp(measure, vkLeft, ssCtrl, tKeyFocus::None, 1));
  EXPECT_EQ(measure.Measurements().size(), 1u);
  EXPECT_EQ(measure.Measurements()[0].X, 50);
}

TEST_F(Keys, MovesStopAtTheImageEdge) {
  Load(ChannelGreen, 100, 100, Filled(100, 100, 3));
  measure.AddMeasurement(98, 0);
  // 98 + 2 = 100 lies one past the last column, so the move is cut to 99 instead of being refused.
  EXPECT_TRUE(FormKeyUp(measure, vkRight, 0, tKeyFocus::None, 2));
  EXPECT_EQ(measure.Measurements()[0].X, 99);
  EXPECT_TRUE(FormKeyUp(measure, vkUp, 0, tKeyFocus::None, 1));
  EXPECT_EQ(measure.Measurements()[0].Y, 0);

  // Not moving any more, the record is not measured again.
  Copy();
  // Copy has just reset ResultsChanged, so the flag would show a new measurement. The key is still
  // consumed at the edge.
  EXPECT_TRUE(FormKeyUp(measure, vkRight, 0, tKeyFocus::None, 1));
  EXPECT_FALSE(measure.ResultsChanged());
}

TEST_F(Keys, SwallowedKeyPullsADraggedPointBackToTheEdge) {
  Load(ChannelGreen, 100, 100, Filled(100, 100, 3));
  measure.AddMeasurement(90, 50);
  tqvROIPoint *roi = measure.Measurements()[0].ROI;
  // SetPoint followed by RoiChanged takes the point over without clamping, which is how a record
  // can come to lie at 130 in an image 100 wide.
  roi->SetPoint(0, 130, 50);
  measure.RoiChanged(roi, 0);
  ASSERT_EQ(measure.Measurements()[0].X, 130);

  // Shift+Left adds no offset of its own but still passes through the clamping, so 130 becomes 99.
  // The record and its ROI have to be corrected together.
  EXPECT_TRUE(FormKeyUp(measure, vkLeft, ssShift, tKeyFocus::None, 1));
  EXPECT_EQ(measure.Measurements()[0].X, 99);
  EXPECT_EQ(roi->Points()[0], (TPoint{99, 50}));
}

TEST(KeyConversion, FromQt) {
  EXPECT_EQ(KeyFromQt(Qt::Key_Left), vkLeft);
  EXPECT_EQ(KeyFromQt(Qt::Key_Down), vkDown);
  EXPECT_EQ(KeyFromQt(Qt::Key_Delete), vkDelete);
  // '%' has the code of the left arrow elsewhere: it must not move anything.
  EXPECT_EQ(KeyFromQt(Qt::Key_Percent), vkOther);
  EXPECT_EQ(KeyFromQt(Qt::Key_Backspace), vkOther);
  // The keypad flag is dropped, so an arrow that Qt reports with it still counts as plain
  // Ctrl+arrow.
  EXPECT_EQ(ShiftFromQt(Qt::ControlModifier | Qt::KeypadModifier), ssCtrl);
  EXPECT_EQ(ShiftFromQt(Qt::ShiftModifier | Qt::AltModifier), ssShift | ssAlt);
  EXPECT_EQ(ShiftFromQt(Qt::MetaModifier), 0);
}

} // namespace
