/*
 * Sends press, move and release events to a measuring session and checks what they do to the
 * status text, the measurements, the table, the ROI group and the picture's pixels. Show sets the
 * view's scale and picture, so events are given in view pixels while measurements, outlines and
 * the background area are read back in image pixels. State carries over from event to event: an
 * outline begun with Ctrl+press stays open across releases and moves until a double click or
 * ClearRois ends it. Two parameter tables cover the background band's drag and the actions a ROI
 * allows, and one test checks the band's inversion directly on a QImage.
 */
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "ImagePointer.h"
#include "MeasureScene.h"

namespace {

class Pointer : public MeasureScene {
protected:
  tqvGroupPicture &roiPicture = session.Picture();

  /// An image of width x height shown at full or half size.
  void Show(int width, int height, bool half) {
    // The group's scale and the control's size have to agree: 200 x 100 at half size gives scale
    // 0.5 and a 100 x 50 picture. The colour pattern varies with x and y, so a pixel that was
    // changed and not restored differs from its neighbours and shows up in a comparison.
    group.SetScale(half ? 0.5 : 1);
    image.Width = half ? width / 2 : width;
    image.Height = half ? height / 2 : height;
    image.Picture = QImage(image.Width, image.Height, QImage::Format_RGB32);
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x)
        image.Picture.setPixel(x, y, qRgb(x * 3 % 256, y * 5 % 256, (x + y) % 256));
  }

  void Click(TMouseButton button, TShiftState modifiers, int x, int y) {
    // A press reports its own button among the held ones, a release no longer does, so the button
    // is added to the modifiers for PointerDown only.
    const TShiftState held = button == mbLeft ? ssLeft : button == mbRight ? ssRight : ssMiddle;
    session.PointerDown(button, modifiers | held, x, y);
    session.PointerUp(button, modifiers, x, y);
  }

  // The first press and release arrive as an ordinary click; only the second press carries
  // ssDouble. Code handling the double click has therefore already acted on a plain press at the
  // same place.
  void DoubleClick(TShiftState modifiers, int x, int y) {
    Click(mbLeft, modifiers, x, y);
    session.PointerDown(mbLeft, modifiers | ssLeft | ssDouble, x, y);
    session.PointerUp(mbLeft, modifiers, x, y);
  }

  // References, not copies, so a test reads the value as it stands after the latest event.
  const std::string &status = frontEnd.Status;
  const int &focusCleared = frontEnd.FocusCleared;
  bool SelectBackgroundChecked() const { return session.CommandStates().SelectBackgroundChecked; }
};

TEST_F(Pointer, ReadOutNamesTheLoadedChannels) {
  tUInt16s green = Filled(200, 100, 0), blue = Filled(200, 100, 0);
  // Samples are stored row by row, so (120, 45) in an image 200 wide is index 45 * 200 + 120 =
  // 9120.
  green[45 * 200 + 120] = 1234;
  blue[45 * 200 + 120] = 89;
  Load(ChannelGreen, 200, 100, green);
  Load(ChannelBlue, 200, 100, blue);
  Show(200, 100, false);
  session.PointerMove(0, 120, 45);
  EXPECT_EQ(status, "(120, 45) G = 1234, B = 89");

  // Half size: every view pixel is an even sample; the pointer is clamped
  // to the control.
  Show(200, 100, true);
  session.PointerMove(0, 3, 7);
  EXPECT_EQ(status, "(6, 14) G = 0, B = 0");
  // The control is 100 x 50 here: x = 500 is clamped to 99 and doubled to 198, y = -9 is clamped
  // to 0.
  session.PointerMove(0, 500, -9);
  EXPECT_EQ(status, "(198, 0) G = 0, B = 0");
}

TEST_F(Pointer, ReadOutKeepsTheTextWithoutImage) {
  Show(20, 20, false);
  session.PointerMove(0, 3, 7);
  EXPECT_EQ(status, "hint");
  Load(ChannelRed, 20, 20, Filled(20, 20, 0));
  session.PointerMove(0, 3, 7);
  EXPECT_EQ(status, "(3, 7) R = 0");
}

TEST_F(Pointer, PressWithoutImageDoesNothing) {
  Show(100, 100, false);
  Click(mbLeft, ssShift, 10, 10);
  Click(mbLeft, ssCtrl, 10, 10);
  // The focus is cleared once per click even though there is no image to work on.
  EXPECT_EQ(focusCleared, 2);
  EXPECT_TRUE(measure.Measurements().empty());
  EXPECT_EQ(group.Count(), 0);
  EXPECT_FALSE(pointer.Drawing());
}

TEST_F(Pointer, ShiftClickAddsAndClickOnARoiSelectsIt) {
  Load(ChannelGreen, 200, 200, Filled(200, 200, 4));
  Show(200, 200, true);
  Click(mbLeft, ssShift, 20, 25);
  Click(mbLeft, ssShift | ssCtrl, 60, 25);
  ASSERT_EQ(measure.Measurements().size(), 2u);
  EXPECT_EQ(measure.Measurements()[0].X, 40);
  EXPECT_EQ(measure.Measurements()[0].Y, 50);
  EXPECT_EQ(measure.Measurements()[1].X, 120);
  // Row 0 of the table holds the headings, so measurement 1 is in row 2.
  EXPECT_EQ(table.Row, 2);
  // The new ROI was painted on the picture.
  EXPECT_FALSE(image.shown.empty());

  // A plain press on the first ROI selects it, and its row follows.
  Click(mbLeft, 0, 20, 25);
  EXPECT_EQ(measure.SelectedMeasurement(), 0);
  EXPECT_EQ(table.Row, 1);
  EXPECT_TRUE(measure.Measurements()[0].ROI->Selected());

  // Shift+click on a ROI is the group's: it toggles Enabled, adds nothing.
  Click(mbLeft, ssShift, 61, 25);
  // View (61, 25) is image (122, 50), two pixels from the second point at (120, 50), so the press
  // hits that ROI and not the bare image.
  EXPECT_EQ(measure.Measurements().size(), 2u);
  EXPECT_FALSE(measure.Measurements()[1].ROI->Enabled());
  EXPECT_EQ(measure.SelectedMeasurement(), 1);

  // A plain or Alt press on the bare image adds nothing and clears the selection.
  Click(mbLeft, ssAlt, 90, 90);
  Click(mbLeft, 0, 90, 90);
  EXPECT_EQ(measure.Measurements().size(), 2u);
  EXPECT_EQ(measure.SelectedMeasurement(), -1);
}

TEST_F(Pointer, RightClickDeletesTheMeasurementUnderThePointer) {
  Load(ChannelGreen, 200, 200, Filled(200, 200, 4));
  Show(200, 200, false);
  Click(mbLeft, ssShift, 50, 50);
  Click(mbLeft, ssShift, 150, 150);
  Click(mbRight, 0, 100, 100);
  // (100, 100) is 50 pixels away from both points in x and in y, so nothing is hit.
  EXPECT_EQ(measure.Measurements().size(), 2u);
  // Inside the disc of size 8 around (50, 50), away from its point.
  Click(mbRight, 0, 56, 45);
  // The offset is (6, -5), and 36 + 25 = 61 is below 8 * 8 = 64. The assertion stops the test
  // before index 0 is read from an empty list; the surviving measurement has moved up to that
  // index.
  ASSERT_EQ(measure.Measurements().size(), 1u);
  EXPECT_EQ(measure.Measurements()[0].X, 150);
  EXPECT_EQ(group.Count(), 1);
}

TEST_F(Pointer, TracedOutlineIsClosedAndReduced) {
  Load(ChannelGreen, 200, 200, Filled(200, 200, 4));
  Show(200, 200, false);
  // Ctrl+press, then 199 moves with the button held: 200 distinct vertices
  // round a wobbly 50 x 50 square.
  session.PointerDown(mbLeft, ssCtrl | ssLeft, 20, 20);
  ASSERT_TRUE(pointer.Drawing());
  EXPECT_TRUE(image.Captured);
  // Kept to check later that closing and reducing change this same object instead of replacing it.
  const tqvROIPolyline *boundary = pointer.DrawnBoundary();
  ASSERT_NE(boundary, nullptr);
  int x = 20, y = 20;
  for (int i = 1; i < 200; ++i) {
    // Moves 1 to 50 go right, 51 to 100 down, 101 to 150 left and 151 to 199 up. The last side is
    // one move short, so the trace ends at (20, 21) and does not return to its start.
    const int side = (i - 1) / 50;
    const int wobble = (i % 7 == 0) ? 1 : 0;
    if (side == 0)
      session.PointerMove(ssCtrl | ssLeft, ++x, y + wobble);
    else if (side == 1)
      session.PointerMove(ssCtrl | ssLeft, x + wobble, ++y);
    else if (side == 2)
      session.PointerMove(ssCtrl | ssLeft, --x, y - wobble);
    else
      session.PointerMove(ssCtrl | ssLeft, x - wobble, --y);
  }
  EXPECT_EQ(boundary->PointCount(), 200);
  session.PointerUp(mbLeft, ssCtrl, x, y);
  // The release adds a point although the pointer has not moved since the last one; this is the
  // loose end that later moves drag along.
  EXPECT_EQ(boundary->PointCount(), 201);
  EXPECT_FALSE(pointer.AddingPoints());

  DoubleClick(0, x, y);
  EXPECT_FALSE(pointer.Drawing());
  EXPECT_FALSE(image.Captured);
  ASSERT_EQ(pointer.CellBoundaries().size(), 1u);
  EXPECT_EQ(pointer.CellBoundaries()[0], boundary);
  EXPECT_EQ(pointer.DrawnBoundary(), boundary);
  EXPECT_TRUE(boundary->Closed());
  EXPECT_TRUE(boundary->Selected());
  EXPECT_GT(boundary->PointCount(), 2);
  // The 201 points must shrink to a quarter or less, yet more than two have to remain for a closed
  // outline.
  EXPECT_LE(boundary->PointCount(), 50);
  EXPECT_EQ(boundary->Color(), 0x0000FFFFu);
  EXPECT_EQ(boundary->Size(), 6);
  EXPECT_EQ(boundary->Shape(), 1);
  EXPECT_TRUE(measure.Measurements().empty());
}

TEST_F(Pointer, RubberBandEdgeFollowsThePointerUntilTheNextPress) {
  Load(ChannelGreen, 200, 200, Filled(200, 200, 4));
  Show(200, 200, true);
  session.PointerDown(mbLeft, ssCtrl | ssLeft, 10, 10);
  session.PointerUp(mbLeft, ssCtrl, 10, 10);
  const tqvROIPolyline *boundary = pointer.DrawnBoundary();
  session.PointerMove(0, 40, 12);
  session.PointerMove(0, 50, 10);
  // The second move replaces the end set by the first: (80, 24) is gone and only (100, 20)
  // remains.
  EXPECT_EQ(boundary->Points(), (tPoints{{20, 20}, {100, 20}}));
  Click(mbLeft, 0, 50, 10);
  session.PointerMove(0, 50, 40);
  EXPECT_EQ(boundary->Points(), (tPoints{{20, 20}, {100, 20}, {100, 80}}));
  DoubleClick(0, 50, 40);
  // The double click's two presses fall on the loose end, and the repeated points do not stay in
  // the outline.
  EXPECT_EQ(boundary->Points(), (tPoints{{20, 20}, {100, 20}, {100, 80}}));
  EXPECT_TRUE(boundary->Closed());
}

TEST_F(Pointer, DoubleClickWithoutMovingLeavesNoOutline) {
  Load(ChannelGreen, 200, 200, Filled(200, 200, 4));
  Show(200, 200, false);
  Click(mbLeft, ssCtrl, 30, 30);
  ASSERT_TRUE(pointer.Drawing());
  DoubleClick(0, 30, 30);
  EXPECT_FALSE(pointer.Drawing());
  EXPECT_FALSE(image.Captured);
  EXPECT_TRUE(pointer.CellBoundaries().empty());
  // The outline has no extent, so its ROI leaves the group as well, and no pointer to it may
  // remain.
  EXPECT_EQ(pointer.DrawnBoundary(), nullptr);
  EXPECT_EQ(group.Count(), 0);
}

TEST_F(Pointer, ClearRoisWhileDrawingDropsTheOutline) {
  Load(ChannelGreen, 200, 200, Filled(200, 200, 4));
  Show(200, 200, false);
  Click(mbLeft, ssShift, 150, 150);
  Click(mbLeft, ssCtrl, 30, 30);
  pointer.ClearRois();
  EXPECT_FALSE(pointer.Drawing());
  EXPECT_FALSE(image.Captured);
  EXPECT_EQ(pointer.DrawnBoundary(), nullptr);
  EXPECT_TRUE(pointer.CellBoundaries().empty());
  EXPECT_TRUE(measure.Measurements().empty());
  EXPECT_EQ(group.Count(), 0);
  EXPECT_TRUE(measure.Measurements().empty());
  EXPECT_FALSE(measure.ResultsChanged());
  // An empty list still shows the headings and one blank row.
  EXPECT_EQ(table.Cells, (std::vector<std::vector<std::string>>{{"x", "y", "G"}, {"", "", ""}}));
  // The next moves and presses work on a clean state.
  session.PointerMove(ssLeft, 40, 40);
  Click(mbLeft, ssShift, 40, 40);
  EXPECT_EQ(measure.Measurements().size(), 1u);
}

// press and move are in view pixels, area in image pixels: at half size (5, 5) to (10, 8) selects
// 10, 10, 20, 16. The area is ordered left, top, right, bottom whichever way the drag went. A
// negative edge.X marks a band with no outline to check.
struct BandCase {
  const char *name;
  bool half;
  TPoint press, move;
  TRect area;
  // A pixel of the band's outline and one inside it, in view pixels.
  TPoint edge, inside;
};

class BandTable : public Pointer, public testing::WithParamInterface<BandCase> {};

TEST_P(BandTable, SelectsTheBackgroundArea) {
  const BandCase &c = GetParam();
  tUInt16s samples = Ramp(200, 200);
  Load(ChannelGreen, 200, 200, samples);
  Show(200, 200, c.half);
  const QImage before = image.Picture.copy();
  // The mode must be on before the press, which would otherwise act as a plain click on the image.
  session.SelectBackground();
  ASSERT_TRUE(SelectBackgroundChecked());

  session.PointerDown(mbLeft, ssLeft, c.press.X, c.press.Y);
  EXPECT_TRUE(pointer.Drawing());
  EXPECT_TRUE(image.Captured);
  session.PointerMove(ssLeft, c.move.X, c.move.Y);
  if (c.edge.X >= 0) {
    const QRgb was = before.pixel(c.edge.X, c.edge.Y);
    // Inverting the whole value flips the alpha byte too, so both sides are masked to the colour
    // bits.
    EXPECT_EQ(image.Picture.pixel(c.edge.X, c.edge.Y) & 0xFFFFFF, ~was & 0xFFFFFF);
    EXPECT_EQ(image.Picture.pixel(c.inside.X, c.inside.Y), before.pixel(c.inside.X, c.inside.Y));
  }
  // A press while the band is dragged is ignored.
  session.PointerDown(mbRight, ssLeft | ssRight, 3, 3);
  // The band ends where the last move put it.
  session.PointerUp(mbLeft, 0, 0, 0);

  EXPECT_FALSE(pointer.Drawing());
  EXPECT_FALSE(image.Captured);
  // The mode lasts for one band only; the next press is an ordinary one again.
  EXPECT_EQ(pointer.PointerMode(), 0);
  EXPECT_FALSE(SelectBackgroundChecked());
  EXPECT_EQ(channels.BackgroundRect(), c.area);
  // Ending the drag must also take the inverted outline off the picture.
  EXPECT_EQ(image.Picture, before);
}

// At full size a band reaching x = 20 has its right edge in column 19, while at half size one
// reaching x = 10 has it in column 10.
INSTANTIATE_TEST_SUITE_P(
    Drags, BandTable,
    testing::Values(BandCase{"Down", false, {10, 10}, {20, 15}, {10, 10, 20, 15}, {19, 12}, {15, 12}},
                    BandCase{"Up", false, {20, 15}, {10, 10}, {10, 10, 20, 15}, {10, 14}, {15, 12}},
                    BandCase{"Click", false, {7, 8}, {7, 8}, {7, 8, 7, 8}, {-1, -1}, {0, 0}},
                    BandCase{"HalfSizeDown", true, {5, 5}, {10, 8}, {10, 10, 20, 16}, {10, 7}, {8, 7}},
                    BandCase{"HalfSizeUp", true, {10, 8}, {5, 5}, {10, 10, 20, 16}, {10, 7}, {8, 7}}),
    [](const testing::TestParamInfo<BandCase> &test) { return std::string(test.param.name); });

TEST_F(Pointer, BandIsInvertedOncePerPixel) {
  QImage picture(30, 30, QImage::Format_RGB32);
  picture.fill(qRgb(10, 200, 77));
  const QImage before = picture.copy();
  {
    // The inner scope ends the painter before the picture's pixels are read.
    QPainter canvas(&picture);
    InvertFrame(canvas, {5, 6, 15, 20});
  }
  int inverted = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (picture.pixel(x, y) != before.pixel(x, y)) {
        ++inverted;
        // Each channel becomes 255 minus itself: 10, 200, 77 turn into 245, 55, 178.
        EXPECT_EQ(picture.pixel(x, y) & 0xFFFFFF, qRgb(245, 55, 178) & 0xFFFFFF);
      }
  // The frame is 10 wide and 14 high: two full rows of 10, and two columns of 12 without the
  // corners. A corner inverted twice would look untouched and lower the count.
  EXPECT_EQ(inverted, 2 * 10 + 2 * 12);
  {
    QPainter canvas(&picture);
    InvertFrame(canvas, {5, 6, 15, 20});
  }
  // Inverting the same frame again restores the picture, which is how a band can be erased without
  // a saved copy.
  EXPECT_EQ(picture, before);
}

struct ActionCase {
  const char *name;
  int roi; // 0 a point, 1 a four-vertex boundary, 2 a three-vertex one
  std::uint8_t kind;
  tROIActions actions;
};

class ActionTable : public Pointer, public testing::WithParamInterface<ActionCase> {};

TEST_P(ActionTable, Answer) {
  const ActionCase &c = GetParam();
  // ROIs join the group in order of creation, which gives the indices 0, 1 and 2 that
  // ActionCase::roi refers to.
  new tqvROIPoint(&group);
  (new tqvROIPolyline(&group))->SetPoints({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 3);
  (new tqvROIPolyline(&group))->SetPoints({{0, 0}, {10, 0}, {10, 10}}, 2);
  // The group asks the session's rules, as a press would.
  tROIActions actions = 0x3F;
  // actions starts with all six low bits set, so an expected 0 shows that the query really clears
  // them.
  group.QueryActions(mbLeft, ssLeft, actions, c.kind, 0, c.roi);
  EXPECT_EQ(actions, c.actions);
}

// Indices -1 and 3 lie outside the list of three and allow nothing. A vertex of the four-vertex
// boundary answers 27, which is 11 + 16; with three vertices the 16 is withheld, while an edge
// answers 41 for both.
INSTANTIATE_TEST_SUITE_P(Rules, ActionTable,
                         testing::Values(ActionCase{"NoRoi", -1, 1, 0}, ActionCase{"BeyondTheList", 3, 1, 0},
                                         ActionCase{"PointAnyKind", 0, 11, 11}, ActionCase{"PointVertex", 0, 1, 11},
                                         ActionCase{"Vertex", 1, 1, 27}, ActionCase{"Corner", 1, 5, 27},
                                         ActionCase{"Edge", 1, 6, 41}, ActionCase{"Side", 1, 10, 41},
                                         ActionCase{"Inside", 1, 11, 0}, ActionCase{"Nothing", 1, 0, 0},
                                         ActionCase{"VertexOfThree", 2, 1, 11}, ActionCase{"EdgeOfThree", 2, 6, 41}),
                         [](const testing::TestParamInfo<ActionCase> &test) { return std::string(test.param.name); });

} // namespace
