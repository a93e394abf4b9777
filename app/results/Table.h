#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

/// \brief A result table as a value: named columns and rows of typed cells,
/// built once by a pure function. The clipboard texts, the window's grids and
/// the CSV files are writers of it. No Qt here.

/// A cell: empty where the value does not exist (a mean without adhesions, µm
/// without a calibration), an integer, a real, a text or a boolean.
using tTableCell = std::variant<std::monostate, std::int64_t, double, std::string, bool>;
using tTableRow = std::vector<tTableCell>;

struct tTable {
  std::vector<std::string> Columns;
  std::vector<tTableRow> Rows;

  /// The index of a column by name; -1 when the table has none of that name.
  int ColumnIndex(const std::string &Name) const;
  /// Appends an empty row of Columns.size() cells and returns it.
  tTableRow &AddRow();
};

/// RFC 4180 CSV in UTF-8: comma-separated, a header row, LF line ends (one
/// after the last row too), no byte order mark. Integers as integers, reals
/// with the fewest digits that read back as the same double and '.' as the
/// decimal point whatever the locale, booleans `true`/`false`, empty cells
/// empty; a text with a comma, quote, CR or LF is quoted with its quotes doubled.
std::string CsvText(const tTable &Table);
/// Rows First to End - 1 as CsvText writes them, appended to Out: pieces of
/// a table's text written apart.
void AppendCsvRows(std::string &Out, const tTable &Table, std::size_t First, std::size_t End);

/// One cell as CsvText writes it, without quoting.
std::string CsvCellText(const tTableCell &Cell);

/// One cell as the clipboard texts write it: integers in decimal, reals with
/// two decimals and DecimalSeparator, texts as they are, booleans
/// `true`/`false`, empty cells empty.
std::string ClipboardCellText(const tTableCell &Cell, char DecimalSeparator);

/// The clipboard's writer: a header line and one line per row, tabs between
/// cells, CR LF between lines and none after the last.
std::string ClipboardText(const tTable &Table, char DecimalSeparator);
