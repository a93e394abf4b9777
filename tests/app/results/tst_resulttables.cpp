// The pinned meanings of the cells table's edge rows (a disabled outline, a
// zero-area one, a cell without adhesions), the points table's columns per
// loaded channel, and joined tables taking the union of the channels.

#include <string>

#include <gtest/gtest.h>

#include "FAScene.h"
#include "ResultTables.h"

namespace {

// For an unknown column ColumnIndex gives -1. The failure is recorded and column 0 stands in,
// since a reference has to be returned; ASSERT cannot be used in a function that returns a value.
// A row out of range throws from at().
const tTableCell &Cell(const tTable &table, std::size_t row, const std::string &column) {
  const int index = table.ColumnIndex(column);
  EXPECT_GE(index, 0) << column;
  return table.Rows.at(row).at(static_cast<std::size_t>(index < 0 ? 0 : index));
}

// True only for a missing value; a cell holding an empty string does not count.
bool Empty(const tTableCell &cell) {
  return std::holds_alternative<std::monostate>(cell);
}

TEST(CellsTable, EdgeRowsKeepTheirMeanings) {
  const fa_scene::tScene scene;
  const tPoints line{{40, 40}, {45, 40}, {50, 40}};
  const tPoints empty{{0, 38}, {4, 38}, {4, 46}, {0, 46}};
  // Four outlines give four rows, the disabled one included. The "outline" column counts all of
  // them, "cell" only the enabled ones: the second outline has no cell number, so the zero-area
  // line is outline 3 but cell 2.
  const tFAInput input = scene.Input({{&scene.CellA, true}, {&scene.CellB, false}, {&line, true}, {&empty, true}});
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(input);
  const tTable table = CellsTable("f", input, report, tCalibration{0.5, 0.5, "um", "file"});
  ASSERT_EQ(table.Rows.size(), 4u);

  // Cell A: exact area and centroid, the report's numbers beside them.
  EXPECT_EQ(Cell(table, 0, "cell"), tTableCell{std::int64_t{1}});
  EXPECT_EQ(Cell(table, 0, "area_px"), tTableCell{625.0});
  EXPECT_EQ(Cell(table, 0, "centroid_x_px"), tTableCell{17.5});
  EXPECT_EQ(Cell(table, 0, "adhesions"), tTableCell{std::int64_t{report.Cells[0].FACount}});
  // A pixel of 0.5 by 0.5 um covers 0.25 um², so the cell's 625 pixels are 156.25 um², and the
  // count is scaled to 100 um² of that.
  EXPECT_EQ(Cell(table, 0, "adhesions_per_100um2"), tTableCell{100.0 * report.Cells[0].FACount / (625 * 0.25)});
  EXPECT_EQ(Cell(table, 0, "mean_dist_membrane_px"), tTableCell{report.Cells[0].MeanDistToMembrane});
  EXPECT_EQ(Cell(table, 0, "green_mean_adhesion_sum"), tTableCell{report.Cells[0].MeanIntensity[0]});

  // The disabled outline: its geometry, no report number and no report values.
  EXPECT_TRUE(Empty(Cell(table, 1, "cell")));
  EXPECT_EQ(Cell(table, 1, "outline"), tTableCell{std::int64_t{2}});
  EXPECT_EQ(Cell(table, 1, "enabled"), tTableCell{false});
  EXPECT_EQ(Cell(table, 1, "area_px"), tTableCell{625.0});
  EXPECT_TRUE(Empty(Cell(table, 1, "adhesions")));

  // Zero area: the vertex mean as centroid, no density, no fraction.
  EXPECT_EQ(Cell(table, 2, "cell"), tTableCell{std::int64_t{2}});
  EXPECT_EQ(Cell(table, 2, "vertices"), tTableCell{std::int64_t{3}});
  EXPECT_EQ(Cell(table, 2, "area_px"), tTableCell{0.0});
  // The mean of the vertices' x: (40 + 45 + 50) / 3 = 45. The usual centroid formula divides by
  // the area, which is 0 here, as would the density and the fraction below.
  EXPECT_EQ(Cell(table, 2, "centroid_x_px"), tTableCell{45.0});
  EXPECT_TRUE(Empty(Cell(table, 2, "adhesions_per_100um2")));
  EXPECT_TRUE(Empty(Cell(table, 2, "adhesion_area_fraction")));

  // No adhesions: counts and totals 0, means empty.
  EXPECT_EQ(Cell(table, 3, "adhesions"), tTableCell{std::int64_t{0}});
  EXPECT_EQ(Cell(table, 3, "adhesion_area_px"), tTableCell{std::int64_t{0}});
  // The outline covers 4 x 8 = 32 pixels, so the fraction is a real 0. The means below are over no
  // adhesions at all and stay empty, so that nobody takes them for a measured 0.
  EXPECT_EQ(Cell(table, 3, "adhesion_area_fraction"), tTableCell{0.0});
  for (const char *mean :
       {"mean_adhesion_area_px", "green_mean_adhesion_sum", "mean_dist_centroid_px", "mean_dist_membrane_um"})
    EXPECT_TRUE(Empty(Cell(table, 3, mean))) << mean;
  // A channel that is not loaded gets no columns at all, not empty ones.
  EXPECT_EQ(table.ColumnIndex("blue_mean_adhesion_sum"), -1);
}

// One table has only channel 0 (green), the other channels 1 and 2 (red and blue), so they share
// no channel column. The point values fit the backgrounds: 15 - 10 = 5 for green, 11 - 3 = 8 for
// blue.
TEST(JoinTables, TakesTheUnionOfTheChannels) {
  tPointsData greenOnly, redBlue;
  greenOnly.Channels[0] = {true, 10};
  greenOnly.Points.push_back({1, 2, true, {5, 0, 0}, {15, 0, 0}});
  redBlue.Channels[1] = {true, 0};
  redBlue.Channels[2] = {true, 3};
  redBlue.Points.push_back({3, 4, false, {0, 7, 8}, {0, 7, 11}});
  const tTable joined =
      JoinTables({PointsTable("a", greenOnly, std::nullopt), PointsTable("b", redBlue, std::nullopt)});
  // Skips the nine columns that come before the channels'. A column added in front of them changes
  // this number.
  const std::vector<std::string> channels(joined.Columns.begin() + 9, joined.Columns.end());
  EXPECT_EQ(channels, (std::vector<std::string>{"green_mean_minus_bg", "green_background", "green_mean",
                                                "red_mean_minus_bg", "red_background", "red_mean", "blue_mean_minus_bg",
                                                "blue_background", "blue_mean"}));
  ASSERT_EQ(joined.Rows.size(), 2u);
  // Rows keep the order of the joined tables: row 0 is from "a", row 1 from "b". Each has empty
  // cells in the columns that only the other table brought.
  EXPECT_EQ(Cell(joined, 0, "green_mean"), tTableCell{15.0});
  EXPECT_TRUE(Empty(Cell(joined, 0, "red_mean")));
  EXPECT_TRUE(Empty(Cell(joined, 1, "green_mean")));
  EXPECT_EQ(Cell(joined, 1, "blue_background"), tTableCell{std::int64_t{3}});
  EXPECT_EQ(Cell(joined, 1, "field"), tTableCell{std::string("b")});
}

} // namespace
