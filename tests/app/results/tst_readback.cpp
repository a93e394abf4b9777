// Each result table read back by pandas and by R's read.csv: what they read
// must be our values, the same doubles, the empty cells missing, booleans
// logical, a field name with a comma and quotes whole.

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FAScene.h"
#include "ResultTables.h"
#include "RunProcess.h"
#include "TestPaths.h"

namespace {

using fociscope::test::Outcome;

// The comma and the quotes force the CSV writer to quote this cell and double the inner quotes, so
// the file holds "well A3, ""left""" and a reader must undo both to give the name back.
const std::string Field = "well A3, \"left\"";

std::string Dir() {
  return fociscope::test::BinaryDir("tests/app/results/readback");
}

// Splits at line feeds and then at tabs, with no unquoting, so a tab or line break inside a value
// would shift the cells. A final line feed adds no row, a last line without one still counts, and
// a blank line in between becomes a row with one empty cell.
std::vector<std::vector<std::string>> ReadTsv(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::vector<std::string> row;
    const std::string line = text.substr(start, end - start);
    std::size_t at = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', at);
      row.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos)
        break;
      at = tab + 1;
    }
    rows.push_back(std::move(row));
    start = end + 1;
  }
  return rows;
}

// The whole token must parse: "1.5x" stops short of the end and fails, as does "NA". Comparing the
// bytes is stricter than ==, which would take -0.0 for 0.0.
bool SameDouble(const std::string &token, double expected) {
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size() &&
         std::memcmp(&value, &expected, sizeof value) == 0;
}

// What a reader must have read for our cell.
::testing::AssertionResult Matches(const std::string &token, const tTableCell &cell) {
  bool ok = false;
  // Integers are compared as doubles, so both "150" and "150.0" match the cell 150. A missing cell
  // must read exactly "NA" and a boolean exactly "true" or "false".
  if (std::holds_alternative<std::monostate>(cell))
    ok = token == "NA";
  else if (const auto *i = std::get_if<std::int64_t>(&cell))
    ok = SameDouble(token, static_cast<double>(*i));
  else if (const auto *d = std::get_if<double>(&cell))
    ok = SameDouble(token, *d);
  else if (const auto *b = std::get_if<bool>(&cell))
    ok = token == (*b ? "true" : "false");
  else
    ok = token == std::get<std::string>(cell);
  if (ok)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "read \"" << token << "\" for " << CsvCellText(cell);
}

// Its ASSERTs return from this helper only, so after one table fails the calling test still goes
// on to the next.
void ExpectReadBack(const std::string &command, const std::string &name, const tTable &table) {
  const std::string dir = Dir();
  const std::string csv = dir + "/" + name + ".csv", tsv = dir + "/" + name + ".tsv";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(csv, std::ios::binary) << CsvText(table);
  // Without this, a command that wrote nothing could pass on the output of an earlier run.
  std::remove(tsv.c_str());
  const Outcome outcome = fociscope::test::RunShell(command + " '" + csv + "' '" + tsv + "'", dir);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const auto rows = ReadTsv(fociscope::test::ReadFileBytes(tsv));
  // One row more than the table has, for the header. This check and the one on each row's length
  // keep the indexing below in bounds.
  ASSERT_EQ(rows.size(), table.Rows.size() + 1);
  EXPECT_EQ(rows[0], table.Columns);
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    ASSERT_EQ(rows[r + 1].size(), table.Columns.size()) << name << " row " << r;
    for (std::size_t c = 0; c < table.Columns.size(); ++c)
      EXPECT_TRUE(Matches(rows[r + 1][c], table.Rows[r][c])) << name << " row " << r << " " << table.Columns[c];
  }
}

// MakeTables fills this by position, so the order here must match its return statement.
struct tTables {
  tTable Points, Cells, Adhesions, PointsUncalibrated;
};

tTables MakeTables() {
  static const fa_scene::tScene scene;
  // A zero-area outline, a disabled one and a cell without adhesions beside
  // the scene's three.
  static const tPoints line{{40, 40}, {45, 40}, {50, 40}};
  // The input holds the addresses of these outlines, so they have to live as long as it is used.
  static const tPoints empty{{0, 38}, {4, 38}, {4, 46}, {0, 46}};
  const tFAInput input = scene.Input({{&scene.CellA, true},
                                      {&scene.CellB, false},
                                      {&scene.CellC, true},
                                      {&line, true},
                                      {&empty, true},
                                      {&scene.CellB, true}});
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(input);
  const tCalibration calibration{0.2, 0.25, "um", "option"};

  tPointsData points;
  points.Channels[0] = {true, 150};
  points.Channels[1] = {true, 0};
  points.Shape = "square";
  points.Size = 3;
  points.Points.push_back({12, 34, true, {105.25, 7, 0}, {255.25, 7, 0}});
  points.Points.push_back({56, 78, false, {0, 12.5, 0}, {149.5, 12.5, 0}});
  // Values that suffer when digits are lost: 0.1 + 0.2 is 0.30000000000000004, a third needs about
  // as many digits, and 1e-17 needs an exponent.
  points.Points.push_back({1, 2, true, {0.1 + 0.2, 1.0 / 3, 0}, {150.3, 1e-17, 0}});
  const tCalibration square{0.1625, 0.1625, "um", "file"};
  return {PointsTable(Field, points, square), CellsTable(Field, input, report, calibration),
          AdhesionsTable(Field, input, report, calibration), PointsTable("plain", points, std::nullopt)};
}

// The start of a shell command; ExpectReadBack appends the CSV and TSV paths. The single quotes
// keep a path with spaces in one piece.
std::string Python() {
  return "/usr/bin/python3 '" + fociscope::test::SourcePath("tests/app/results/echo_table.py") + "'";
}

std::string R() {
  return "Rscript '" + fociscope::test::SourcePath("tests/app/results/echo_table.R") + "'";
}

TEST(TablesReadBack, Pandas) {
  const tTables tables = MakeTables();
  ExpectReadBack(Python(), "points-pandas", tables.Points);
  ExpectReadBack(Python(), "points-plain-pandas", tables.PointsUncalibrated);
  ExpectReadBack(Python(), "cells-pandas", tables.Cells);
  ExpectReadBack(Python(), "adhesions-pandas", tables.Adhesions);
}

// The same tables as for pandas, under names ending in "-r", so that the two tests do not
// overwrite each other's files in the shared folder.
TEST(TablesReadBack, R) {
  const tTables tables = MakeTables();
  ExpectReadBack(R(), "points-r", tables.Points);
  ExpectReadBack(R(), "points-plain-r", tables.PointsUncalibrated);
  ExpectReadBack(R(), "cells-r", tables.Cells);
  ExpectReadBack(R(), "adhesions-r", tables.Adhesions);
}

} // namespace
