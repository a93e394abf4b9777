/*
 * Checks measuring from the raw sum over an area up to the exported text. The first tests call
 * HalfWidths, SumArea and MeanLessBackground directly on small planes. The rest use the scene's
 * model, where a record, its ROI in the group and its row in the results table have to stay in
 * step whichever of them changes first. Changes made in the group reach the model only when
 * TakeGroupChanges is called, and ResultsChanged stays set from a change until the next export.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChannelModelProbe.h"
#include "MeasureScene.h"
#include "MeasurementModelProbe.h"
#include "Measurements.h"

// ---- the measured area ----

TEST(MeasuredArea, HalfWidths) {
  // Entry i is the half width of the rows i above and i below the centre, so n + 1 entries
  // describe 2n + 1 rows. The round values equal sqrt(n * n - i * i) rounded to the nearest whole
  // number: for n = 8 and i = 3, sqrt(55) is about 7.4 and gives 7. The square has n in each
  // entry.
  EXPECT_EQ(HalfWidths(1, tRoiShape::Round), (tInt32s{1, 0}));
  EXPECT_EQ(HalfWidths(2, tRoiShape::Round), (tInt32s{2, 2, 0}));
  EXPECT_EQ(HalfWidths(8, tRoiShape::Round), (tInt32s{8, 8, 8, 7, 7, 6, 5, 4, 0}));
  EXPECT_EQ(HalfWidths(2, tRoiShape::Square), (tInt32s{2, 2, 2}));
}

struct AreaCase {
  // Used as the test name, so it must be unique and made of letters, digits and underscores.
  const char *name;
  int n;
  // Cast to tRoiShape in the test: 0 is the round area, 1 the square one.
  std::uint8_t shape;
  int x, y;
  // The count takes in only samples inside the plane. At a corner it is smaller than the full
  // area, 9 instead of 25 for the square with n = 2, and the mean is formed over what is left.
  std::int64_t sum, count;
};

// On a 30 x 30 plane with samples 10 * y + x; sums worked out row by row.
class AreaTable : public testing::TestWithParam<AreaCase> {};

TEST_P(AreaTable, SumAndCount) {
  const AreaCase &c = GetParam();
  tUInt16s samples(30 * 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      samples[static_cast<std::size_t>(y) * 30 + x] = static_cast<std::uint16_t>(10 * y + x);
  const tAreaSum area = SumArea(samples.data(), 30, 30, c.x, c.y, HalfWidths(c.n, static_cast<tRoiShape>(c.shape)));
  EXPECT_EQ(area.Count, c.count);
  EXPECT_EQ(area.Sum, c.sum);
}

// In "outside" the centre column -3 with half width 2 reaches only to column -1, so it just misses
// the plane. In "farOutside" the centre plus or minus 8 still fits in 32 bits, but a row offset of
// -2000000000 * 30 would not, so such rows have to be ruled out before an offset is formed.
INSTANTIATE_TEST_SUITE_P(Cases, AreaTable,
                         testing::Values(
                             // a plus sign: 12 + 21 + 22 + 23 + 32
                             AreaCase{"round1", 1, 0, 2, 2, 110, 5},
                             // rows 1..3 and columns 1..3: 3 * 10 * (1 + 2 + 3) + 3 * (1 + 2 + 3)
                             AreaCase{"square1", 1, 1, 2, 2, 198, 9},
                             // rows of 1, 5, 5, 5, 1 samples: 35 + 225 + 275 + 325 + 75
                             AreaCase{"round2", 2, 0, 5, 5, 935, 17}, AreaCase{"square2", 2, 1, 5, 5, 25 * 55, 25},
                             // symmetric areas on a linear ramp have the centre's value as mean
                             AreaCase{"round8", 8, 0, 15, 15, 213 * 165, 213},
                             AreaCase{"square8", 8, 1, 15, 15, 289 * 165, 289},
                             // clipped at the top-left corner: rows 0..2 of columns 0..2
                             AreaCase{"square2Corner", 2, 1, 0, 0, 99, 9},
                             // rows 0 and 1 hold columns 0..2, row 2 only column 0: 3 + 33 + 20
                             AreaCase{"round2Corner", 2, 0, 0, 0, 56, 7},
                             // bottom-right corner: rows of 9, 9, 9, 8, 8, 7, 6, 5, 1 samples
                             AreaCase{"round8Corner", 8, 0, 29, 29, 17598, 62},
                             // nothing of the area is inside
                             AreaCase{"outside", 2, 0, -3, 10, 0, 0},
                             AreaCase{"farOutside", 8, 1, 2000000000, -2000000000, 0, 0}),
                         [](const testing::TestParamInfo<AreaCase> &test) { return std::string(test.param.name); });

TEST(MeasuredArea, MeanLessBackgroundIsFlooredAtZero) {
  // The first value is the sum and the second the count: 1000 / 10 - 40 = 60. With a background of
  // 150 the result would be -50 and becomes 0. A count of 0 has to give 0 without a division,
  // since an area off the image produces exactly that.
  EXPECT_EQ(MeanLessBackground({1000, 10}, 40), 60.0);
  EXPECT_EQ(MeanLessBackground({1000, 10}, 150), 0.0);
  EXPECT_EQ(MeanLessBackground({0, 0}, 0), 0.0);
}

// ---- the model ----

using Measuring = MeasureScene;

TEST_F(Measuring, AddedRecordIsMeasuredShownAndSelected) {
  Load(ChannelGreen, 30, 30, Ramp(30, 30), "/data/cell1.tif");
  measure.AddMeasurement(15, 15);

  ASSERT_EQ(measure.Measurements().size(), 1u);
  const TROIInfo &record = measure.Measurements()[0];
  // The area around (15, 15) lies wholly inside the plane, so the mean on the ramp is the centre's
  // own sample, 10 * 15 + 15. A slot without an image keeps 0.
  EXPECT_EQ(record.Values[ChannelGreen], 165.0);
  EXPECT_EQ(record.Values[ChannelRed], 0.0);
  ASSERT_NE(record.ROI, nullptr);
  EXPECT_EQ(record.ROI->Points()[0], (TPoint{15, 15}));
  // The ROI's size is twice the half width, which is 8 by default.
  EXPECT_EQ(record.ROI->Size(), 16);
  EXPECT_EQ(record.ROI->Shape(), 0);
  EXPECT_EQ(record.ROI->Color(), 0x00FFFF00u);
  EXPECT_TRUE(record.ROI->Selected());
  EXPECT_EQ(group.Count(), 1);
  EXPECT_EQ(measure.SelectedMeasurement(), 0);
  EXPECT_TRUE(measure.ResultsChanged());
  EXPECT_FALSE(measure.Measurements().empty());
  // Row 0 holds the headings, so record i stands in row i + 1.
  EXPECT_EQ(table.Row, 1);
  EXPECT_EQ(table.Cells, (std::vector<std::vector<std::string>>{{"x", "y", "G"}, {"15", "15", "165.00"}}));
}

TEST_F(Measuring, AddingInsideAnAreaSelectsThatRecord) {
  Load(ChannelGreen, 60, 60, Filled(60, 60, 5));
  measure.AddMeasurement(10, 10);
  measure.AddMeasurement(40, 40);
  ASSERT_EQ(measure.SelectedMeasurement(), 1);

  // On the disc's edge (8^2 + 0^2 = 64), not in the rounded area's rows.
  measure.AddMeasurement(18, 10);
  EXPECT_EQ(measure.Measurements().size(), 2u);
  EXPECT_EQ(measure.SelectedMeasurement(), 0);
  EXPECT_EQ(table.Row, 1);
  EXPECT_TRUE(measure.Measurements()[0].ROI->Selected());

  // Beyond the disc (6^2 + 6^2 = 72 > 64) but inside the square.
  measure.AddMeasurement(16, 16);
  EXPECT_EQ(measure.Measurements().size(), 3u);
  // The new shape also decides hits on records that already exist. (48, 48) is 8 columns and 8
  // rows from (40, 40): inside the square, but outside the disc, as 64 + 64 = 128 > 64.
  measure.SetRoiShape(tRoiShape::Square);
  measure.AddMeasurement(48, 48);
  EXPECT_EQ(measure.Measurements().size(), 3u);
  EXPECT_EQ(measure.SelectedMeasurement(), 1);
}

TEST_F(Measuring, AppendingKeepsPointsThatLieTogether) {
  Load(ChannelGreen, 30, 30, Ramp(30, 30));
  measure.AddMeasurement(10, 10);
  // AddMeasurement would only select the first record here, because both points lie inside its
  // area. AppendMeasurement skips that test, so even an exact duplicate becomes a record of its
  // own and is selected.
  measure.AppendMeasurement(11, 10);
  measure.AppendMeasurement(10, 10);
  ASSERT_EQ(measure.Measurements().size(), 3u);
  EXPECT_EQ(group.Count(), 3);
  EXPECT_EQ(measure.SelectedMeasurement(), 2);
  EXPECT_TRUE(measure.Measurements()[2].ROI->Selected());
  EXPECT_EQ(table.Row, 3);
  EXPECT_EQ(table.Cells, (std::vector<std::vector<std::string>>{
                             {"x", "y", "G"}, {"10", "10", "110.00"}, {"11", "10", "111.00"}, {"10", "10", "110.00"}}));
}

TEST_F(Measuring, BackgroundIsSubtractedAndFlooredPerChannel) {
  Load(ChannelGreen, 20, 20, Filled(20, 20, 100));
  Load(ChannelBlue, 20, 20, Filled(20, 20, 30));
  measure.AddMeasurement(10, 10);
  // The backgrounds are set after the record was measured, so its values are out of date until
  // RefreshMeasurements. Green then gives 100 - 40 = 60, and Blue 30 - 31 = -1, which is raised to
  // 0.
  tChannelModelProbe::SetSubtractedBackground(channels, ChannelGreen, 40);
  tChannelModelProbe::SetSubtractedBackground(channels, ChannelBlue, 31);
  // The display's black level plays no part.
  session.Analysis().MeasureAgain(channels.SetBackgroundLevel(ChannelGreen, 90));
  measure.RefreshMeasurements();
  EXPECT_EQ(table.Cells[1], (std::vector<std::string>{"10", "10", "60.00", "0.00"}));
}

// 40 samples summing to 83 less a background of 1: the mean 1.075 is not a
// double; formed in extended precision it lies just below 1.075 and prints
// 1.07, whereas the same steps in double print 1.08.
TEST_F(Measuring, MeanEndingInFiveFollowsExtendedPrecision) {
  tUInt16s samples(40, 2);
  // Three samples of 3 among 37 of 2 make the sum 40 * 2 + 3 = 83.
  samples[3] = samples[17] = samples[30] = 3;
  Load(ChannelRed, 40, 1, samples);
  tChannelModelProbe::SetSubtractedBackground(channels, ChannelRed, 1);
  measure.SetRoiShape(tRoiShape::Square);
  // SetRoiSize takes the half width. Around column 20 it reaches columns 0 to 40, cut off at 39,
  // so all 40 samples are measured.
  measure.SetRoiSize(20);
  measure.AddMeasurement(20, 0);
  EXPECT_EQ(table.Cell(2, 1), "1.07");
  const double inDoubles = 83.0 / 40.0 - 1.0;
  EXPECT_EQ(measure.FormatValue(inDoubles), "1.08");
}

TEST_F(Measuring, ShapeChangeMeasuresEveryRecordAgain) {
  Load(ChannelGreen, 30, 30, Ramp(30, 30));
  measure.AddMeasurement(29, 29);
  EXPECT_DOUBLE_EQ(measure.Measurements()[0].Values[0], 17598.0 / 62.0);
  // Setting the shape is followed by an explicit refresh before the values are read. The record
  // keeps its place, and only the area around it changes.
  measure.SetRoiShape(tRoiShape::Square);
  measure.RefreshMeasurements();
  // rows 21..29 of columns 21..29: 81 samples around the mean 25 * 10 + 25
  EXPECT_EQ(measure.Measurements()[0].Values[0], 275.0);
}

TEST_F(Measuring, MoveIsClampedAndStopsWhenThePointStays) {
  Load(ChannelGreen, 30, 30, Ramp(30, 30));
  measure.AddMeasurement(28, 5);
  Copy();
  ASSERT_FALSE(measure.ResultsChanged());

  // 31 is past the last column, so record, ROI and table cell all get 29.
  measure.MoveMeasurement(0, 31, 5);
  EXPECT_EQ(measure.Measurements()[0].X, 29);
  EXPECT_EQ(measure.Measurements()[0].ROI->Points()[0], (TPoint{29, 5}));
  EXPECT_TRUE(measure.ResultsChanged());
  EXPECT_EQ(table.Cell(0, 1), "29");

  Copy();
  const int writes = table.CellWrites;
  // 30 is clamped to 29, where the record already is. The comparison therefore has to use the
  // clamped point: comparing the requested one would measure again and mark unchanged results as
  // changed.
  measure.MoveMeasurement(0, 30, 5);
  EXPECT_FALSE(measure.ResultsChanged());
  EXPECT_EQ(table.CellWrites, writes);
}

TEST_F(Measuring, DeleteKeepsTheSelectedRoi) {
  Load(ChannelGreen, 100, 100, Filled(100, 100, 7));
  for (int i = 0; i < 3; ++i)
    measure.AddMeasurement(20 + 30 * i, 50);
  // Kept by pointer, since the record's index drops from 2 to 1 when the first one is deleted. The
  // selection has to follow the ROI and not the number.
  tqvROIPoint *third = measure.Measurements()[2].ROI;
  ASSERT_EQ(measure.SelectedMeasurement(), 2);

  measure.DeleteMeasurement(0);
  EXPECT_EQ(measure.Measurements().size(), 2u);
  EXPECT_EQ(group.Count(), 2);
  EXPECT_EQ(measure.SelectedMeasurement(), 1);
  EXPECT_EQ(measure.Measurements()[1].ROI, third);
  EXPECT_TRUE(third->Selected());
  EXPECT_EQ(table.Cells.size(), 3u);

  // -1 is what SelectedMeasurement gives when nothing is selected, so deleting it must do nothing.
  measure.DeleteMeasurement(-1);
  EXPECT_EQ(measure.Measurements().size(), 2u);

  // Deleting the selected record leaves nothing selected, and no neighbour takes its place. After
  // the last deletion the table keeps its headings and one blank row.
  measure.DeleteMeasurement(1);
  EXPECT_EQ(measure.SelectedMeasurement(), -1);
  EXPECT_EQ(group.SelectedROI(), nullptr);
  measure.DeleteMeasurement(0);
  EXPECT_TRUE(measure.Measurements().empty());
  EXPECT_EQ(group.Count(), 0);
  EXPECT_TRUE(measure.Measurements().empty());
  EXPECT_EQ(table.Cells, (std::vector<std::vector<std::string>>{{"x", "y", "G"}, {"", "", ""}}));
}

TEST_F(Measuring, DraggedRoiRewritesOnlyItsRow) {
  Load(ChannelGreen, 30, 30, Ramp(30, 30));
  Load(ChannelRed, 30, 30, Filled(30, 30, 9));
  measure.AddMeasurement(5, 5);
  measure.AddMeasurement(20, 20);
  Copy();
  const std::vector<std::string> firstRow = table.Cells[1];
  const int writes = table.CellWrites;

  // A drag as the group makes it: press on the point, move beyond the dead zone.
  ASSERT_TRUE(group.MouseDown(nullptr, mbLeft, ssLeft, 20, 20));
  // The group does not tell the model by itself, so its changes are fetched after the press and
  // again after the move.
  measure.TakeGroupChanges();
  group.MouseMove(nullptr, ssLeft, 17, 20);
  measure.TakeGroupChanges();
  EXPECT_EQ(measure.Measurements()[1].X, 17);
  EXPECT_EQ(measure.Measurements()[1].Values[ChannelGreen], 217.0);
  EXPECT_TRUE(measure.ResultsChanged());
  // One row is x, y and the two loaded channels, hence 4 writes. Rebuilding the whole table would
  // write more cells.
  EXPECT_EQ(table.CellWrites - writes, 4);
  EXPECT_EQ(table.Cells[1], firstRow);
  EXPECT_EQ(table.Cells[2], (std::vector<std::string>{"17", "20", "217.00", "9.00"}));

  // Dragged off the image, the point keeps its place and measures what is left.
  group.MouseMove(nullptr, ssLeft, 60, 20);
  group.MouseUp(nullptr, mbLeft, 0, 60, 20);
  measure.TakeGroupChanges();
  // A drag is not clamped to the image, unlike MoveMeasurement. Around column 60 the area starts
  // at 52, beyond the last column 29, so no samples are left and the value is 0.
  EXPECT_EQ(measure.Measurements()[1].X, 60);
  EXPECT_EQ(measure.Measurements()[1].Values[ChannelGreen], 0.0);
  EXPECT_EQ(table.Cell(0, 2), "60");
}

// ---- the table and the selection ----

TEST_F(Measuring, TableColumnsFollowTheLoadedSlots) {
  // With no image loaded there are only the coordinate columns, and one blank row stands in for
  // the missing records.
  EXPECT_EQ(table.Cells, (std::vector<std::vector<std::string>>{{"x", "y"}, {"", ""}}));
  Load(ChannelRed, 10, 10, Filled(10, 10, 1));
  EXPECT_EQ(table.Cells[0], (std::vector<std::string>{"x", "y", "R"}));
  session.CloseImages();
  Load(ChannelGreen, 10, 10, Filled(10, 10, 1));
  Load(ChannelBlue, 10, 10, Filled(10, 10, 1));
  EXPECT_EQ(table.Cells[0], (std::vector<std::string>{"x", "y", "G", "B"}));
}

TEST_F(Measuring, NumbersUseTwoDecimalsAndTheUsersSeparator) {
  Load(ChannelGreen, 10, 10, Filled(10, 10, 1));
  measure.AddMeasurement(5, 5);
  // The probe overwrites the stored values. The image is filled with 1, so a table update that
  // measured again would show 1.00 instead of 1234.50: RefreshResultsTable and UpdateResultRow
  // only format what the record holds.
  tMeasurementModelProbe::SetValues(measure, 0, {1234.5, 0, 0});
  measure.RefreshResultsTable();
  EXPECT_EQ(table.Cell(2, 1), "1234.50");
  tMeasurementModelProbe::SetValues(measure, 0, {0.004, 0, 0});
  measure.UpdateResultRow(0);
  EXPECT_EQ(table.Cell(2, 1), "0.00");
  channels.SetDecimalSeparator(',');
  tMeasurementModelProbe::SetValues(measure, 0, {105.25, 0, 0});
  measure.UpdateResultRow(0);
  EXPECT_EQ(table.Cell(2, 1), "105,25");
}

TEST_F(Measuring, SelectionFollowsInBothDirections) {
  Load(ChannelGreen, 100, 100, Filled(100, 100, 7));
  for (int i = 0; i < 3; ++i)
    measure.AddMeasurement(20 + 30 * i, 50);

  // Selecting a ROI in the group makes its row current.
  measure.Measurements()[0].ROI->Select();
  measure.TakeGroupChanges();
  EXPECT_EQ(measure.SelectedMeasurement(), 0);
  EXPECT_EQ(table.Row, 1);
  EXPECT_FALSE(measure.Measurements()[2].ROI->Selected());

  // Clicking row 3 selects record 2 and its ROI.
  table.Row = 3;
  // SGClick reads the table's current row, so Row has to be set first. Row 3 means record 2
  // because of the heading row.
  measure.SGClick();
  EXPECT_EQ(measure.SelectedMeasurement(), 2);
  EXPECT_EQ(group.SelectedROI(), measure.Measurements()[2].ROI);
  EXPECT_TRUE(measure.Measurements()[2].ROI->Selected());
  EXPECT_FALSE(measure.Measurements()[0].ROI->Selected());

  // Selecting a record selects its ROI alone.
  measure.SelectMeasurement(1);
  EXPECT_EQ(table.Row, 2);
  EXPECT_TRUE(measure.Measurements()[1].ROI->Selected());
  EXPECT_FALSE(measure.Measurements()[0].ROI->Selected());

  // Nothing selected in the group: no record either.
  group.ClearSelection();
  measure.TakeGroupChanges();
  EXPECT_EQ(measure.SelectedMeasurement(), -1);

  measure.SelectMeasurement(1);
  // An index past the end clears the selection, in the group as well, instead of leaving record 1
  // selected.
  measure.SelectMeasurement(7);
  EXPECT_EQ(measure.SelectedMeasurement(), -1);
  EXPECT_FALSE(measure.Measurements()[1].ROI->Selected());
}

TEST_F(Measuring, SelectingABoundaryLeavesNoRecordSelectedAndKeepsTheBoundary) {
  Load(ChannelGreen, 100, 100, Filled(100, 100, 7));
  measure.AddMeasurement(20, 20);
  auto *boundary = new tqvROIPolyline(&group);
  boundary->SetPoints({{50, 50}, {80, 50}, {80, 80}}, 2);
  ASSERT_EQ(measure.SelectedMeasurement(), 0);

  boundary->Select();
  // The group's selected ROI belongs to no record, so the model goes to -1. It must not pass that
  // back to the group as a cleared selection, or picking a boundary would undo itself.
  measure.TakeGroupChanges();
  EXPECT_EQ(measure.SelectedMeasurement(), -1);
  EXPECT_TRUE(boundary->Selected());
  EXPECT_FALSE(measure.Measurements()[0].ROI->Selected());
}

// ---- export ----

TEST_F(Measuring, CopyRefusesWithoutImageOrRecords) {
  struct {
    const char *message;
  } expected[] = {{"No opened image."}, {"Click and create some ROIs before exporting."}};
  // The steps build on each other: the first runs without an image, the second loads one but adds
  // no record, so each reaches a different refusal.
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step);
    if (step == 1)
      Load(ChannelGreen, 10, 10, Filled(10, 10, 1));
    try {
      Copy();
      ADD_FAILURE() << "no error";
    } catch (const EError &e) {
      EXPECT_STREQ(e.what(), expected[step].message);
    }
    // ExportResults throws before anything is appended, so a refused copy leaves the clipboard as
    // it was.
    EXPECT_TRUE(clipboard.empty());
  }
}

TEST_F(Measuring, ClipboardTextOfTwoRecords) {
  Load(ChannelGreen, 100, 100, Filled(100, 100, 1), "C:\\data\\cell1.tif");
  Load(ChannelRed, 100, 100, Filled(100, 100, 1), "C:\\data\\cell1_red.stk");
  measure.AddMeasurement(12, 34);
  measure.AddMeasurement(56, 78);
  // Known values replace the measured ones, in slot order: Green first, then Red. They appear in
  // the text although the test does not refresh the table in between.
  tMeasurementModelProbe::SetValues(measure, 0, {105.25, 7.0, 0});
  tMeasurementModelProbe::SetValues(measure, 1, {0.0, 12.5, 0});
  ASSERT_TRUE(measure.ResultsChanged());

  Copy();
  ASSERT_EQ(clipboard.size(), 1u);
  // The channel headings are file names without folder and extension, where the table shows G and
  // R. Tabs separate the cells and CR LF the lines, with none after the last line.
  EXPECT_EQ(clipboard[0], "x\ty\tcell1\tcell1_red\r\n12\t34\t105.25\t7.00\r\n56\t78\t0.00\t12.50");
  EXPECT_FALSE(measure.ResultsChanged());

  // The export has reset the flag, and a move by one pixel has to set it again.
  measure.MoveMeasurement(1, 57, 78);
  EXPECT_TRUE(measure.ResultsChanged());
}

// The name starts after the last slash, backslash or colon, whichever comes last, on any platform.
// Only then is the last dot looked for, so the dot in "run.2" does not cut anything and "c.d.stk"
// loses just ".stk". A name that is all extension, or a path ending in a separator, gives an empty
// string.
TEST(FileBaseNameTest, Cases) {
  const std::pair<const char *, const char *> cases[] = {
      {"C:\\data\\cell1.tif", "cell1"},
      {"D:\\a.b\\c.d.stk", "c.d"},
      {"noext", "noext"},
      {".tif", ""},
      {"C:cell.tif", "cell"},
      {"/home/lab/data/cell1_red.stk", "cell1_red"},
      {"/home/lab/run.2/noext", "noext"},
      {"relative/dir\\mixed:name.tiff", "name"},
      {"folder/", ""},
  };
  for (const auto &[path, expected] : cases)
    EXPECT_EQ(FileBaseName(path), expected) << path;
}
