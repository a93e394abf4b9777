/*
 * Checks the two text forms of a table: CSV, which keeps numbers exact and independent of the
 * locale, and clipboard text, which rounds reals to two decimals and separates cells with tabs.
 * The tests fill a row by assigning to the reference that AddRow returns, and compare whole
 * strings, so that separators and line ends count too.
 */
#include "Table.h"

#include <charconv>
#include <clocale>
#include <limits>

#include <gtest/gtest.h>

TEST(Table, CsvQuotesTypesAndEmptyCells) {
  tTable table;
  table.Columns = {"field", "n", "x", "ok", "note"};
  table.AddRow() = {std::string("a,b"), std::int64_t{-3}, 0.1, true, std::monostate{}};
  table.AddRow() = {std::string("say \"hi\""), std::int64_t{0}, 1e300, false, std::string("line\nbreak")};
  EXPECT_EQ(CsvText(table), "field,n,x,ok,note\n"
                            "\"a,b\",-3,0.1,true,\n"
                            "\"say \"\"hi\"\"\",0,1e+300,false,\"line\nbreak\"\n");
  EXPECT_EQ(table.ColumnIndex("ok"), 3);
  EXPECT_EQ(table.ColumnIndex("missing"), -1);
}

TEST(Table, RealsReadBackExactlyWhateverTheLocale) {
  // A decimal-comma locale must not reach the files.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the test needs the de_DE.UTF-8 locale";
  // Printed by the locale's rules, 2.5 would become "2,5" and split into two CSV cells.
  for (const double value : {1.0 / 3.0, 2.5, -1e-17, 123456789.125, 0.0}) {
    const std::string text = CsvCellText(value);
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, value) << text;
  }
  // The locale belongs to the whole process, so it is set back for the tests that follow. The loop
  // above uses EXPECT only, since an ASSERT would return before this line.
  std::setlocale(LC_ALL, "C");
  // Not a number is written like a missing value.
  EXPECT_EQ(CsvCellText(std::numeric_limits<double>::quiet_NaN()), "");
}

// The clipboard's cells: two decimals with the user's separator, rounded
// as the results have always been, and nothing for an empty cell.
TEST(Table, ClipboardCellsAndLines) {
  // Only reals get decimals: -12 stays "-12", while 0.004 becomes "0.00".
  const struct {
    tTableCell cell;
    char separator;
    const char *text;
  } cases[] = {
      {std::int64_t{-12}, '.', "-12"}, {1234.5, '.', "1234.50"}, {105.25, ',', "105,25"},     {0.004, '.', "0.00"},
      {std::string("G"), ',', "G"},    {true, '.', "true"},      {std::monostate{}, '.', ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ClipboardCellText(c.cell, c.separator), c.text) << c.text;

  tTable table;
  table.Columns = {"x", "y"};
  EXPECT_EQ(ClipboardText(table, '.'), "x\ty");
  table.AddRow() = {std::int64_t{1}, 2.0};
  table.AddRow() = {std::int64_t{3}, std::monostate{}};
  // Line breaks stand between the lines and not after the last, and an empty last cell still
  // leaves its tab.
  EXPECT_EQ(ClipboardText(table, '.'), "x\ty\r\n1\t2.00\r\n3\t");
}
