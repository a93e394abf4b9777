/*
 * Looks up columns, adds rows and turns a finished table into CSV or clipboard text. The CSV path
 * writes numbers in a form that can be read back exactly and quotes text where needed; the
 * clipboard path rounds reals to two decimals for people and takes the decimal separator from the
 * caller. Columns must be filled before rows are added, as they set the row width.
 */
#include "Table.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "qvBasic.h"

int tTable::ColumnIndex(const std::string &Name) const {
  for (std::size_t index = 0; index < Columns.size(); ++index)
    if (Columns[index] == Name)
      return static_cast<int>(index);
  return -1;
}

// The returned reference holds only until the next AddRow, which may move the rows.
tTableRow &tTable::AddRow() {
  Rows.emplace_back(Columns.size());
  return Rows.back();
}

namespace {

// A cell that is not text, as both writers give it: nothing for an empty
// cell or a real that is not finite (no reader could take it back as the
// same value in every tool), the shortest form that reads back as the same
// double, never the locale's.
void AppendPlainCell(std::string &out, const tTableCell &cell) {
  char buffer[64];
  if (const auto *real = std::get_if<double>(&cell)) {
    if (!std::isfinite(*real))
      return;
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *real);
    if (error == std::errc())
      out.append(buffer, end);
  } else if (const auto *integer = std::get_if<std::int64_t>(&cell)) {
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, *integer).ptr);
  } else if (const auto *flag = std::get_if<bool>(&cell)) {
    out += *flag ? "true" : "false";
  }
}

// Quotes only when a separator, quote or line break requires it: a"b,c becomes "a""b,c", while
// plain text is copied unchanged.
void AppendQuoted(std::string &out, const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

} // namespace

std::string CsvCellText(const tTableCell &Cell) {
  if (const auto *text = std::get_if<std::string>(&Cell))
    return *text;
  std::string out;
  AppendPlainCell(out, Cell);
  return out;
}

std::string CsvText(const tTable &Table) {
  std::string out;
  for (std::size_t c = 0; c < Table.Columns.size(); ++c) {
    if (c > 0)
      out += ',';
    AppendQuoted(out, Table.Columns[c]);
  }
  out += '\n';
  AppendCsvRows(out, Table, 0, Table.Rows.size());
  return out;
}

// Writes no header and ends each row with its own line feed, so rows 0 to 100 and then 100 to 250
// give the same text as 0 to 250. An End beyond the table is cut to its last row.
void AppendCsvRows(std::string &Out, const tTable &Table, std::size_t First, std::size_t End) {
  for (std::size_t r = First; r < End && r < Table.Rows.size(); ++r) {
    const tTableRow &row = Table.Rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0)
        Out += ',';
      // Only a text can hold a character that needs quotes.
      if (const auto *text = std::get_if<std::string>(&row[c]))
        AppendQuoted(Out, *text);
      else
        AppendPlainCell(Out, row[c]);
    }
    Out += '\n';
  }
}

std::string ClipboardCellText(const tTableCell &Cell, char DecimalSeparator) {
  if (const auto *integer = std::get_if<std::int64_t>(&Cell))
    return std::to_string(*integer);
  if (const auto *real = std::get_if<double>(&Cell))
    return FormatFixed2(*real, DecimalSeparator);
  if (const auto *text = std::get_if<std::string>(&Cell))
    return *text;
  if (const auto *flag = std::get_if<bool>(&Cell))
    return *flag ? "true" : "false";
  return {};
}

std::string ClipboardText(const tTable &Table, char DecimalSeparator) {
  std::string text;
  for (std::size_t c = 0; c < Table.Columns.size(); ++c) {
    if (c > 0)
      text += '\t';
    text += Table.Columns[c];
  }
  for (const tTableRow &row : Table.Rows) {
    // The line break goes before each row, so the text does not end with one.
    text += "\r\n";
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0)
        text += '\t';
      text += ClipboardCellText(row[c], DecimalSeparator);
    }
  }
  return text;
}
