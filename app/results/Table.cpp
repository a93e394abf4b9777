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

tTableRow &tTable::AddRow() {
  Rows.emplace_back(Columns.size());
  return Rows.back();
}

namespace {

std::string RealText(double value) {
  // Not a number or infinite: nothing a reader could take back as the same
  // value in every tool, so the cell stays empty.
  if (!std::isfinite(value))
    return {};
  char buffer[64];
  // The shortest form that reads back as the same double, never the locale's.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc())
    return {};
  return std::string(buffer, end);
}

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
  struct {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(double value) const { return RealText(value); }
    std::string operator()(const std::string &value) const { return value; }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
  } visitor;
  return std::visit(visitor, Cell);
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

void AppendCsvRows(std::string &Out, const tTable &Table, std::size_t First, std::size_t End) {
  // Numbers are written in place: they never need quotes.
  char buffer[64];
  for (std::size_t r = First; r < End && r < Table.Rows.size(); ++r) {
    const tTableRow &row = Table.Rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0)
        Out += ',';
      const tTableCell &cell = row[c];
      if (const auto *real = std::get_if<double>(&cell)) {
        if (!std::isfinite(*real))
          continue;
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *real);
        if (error == std::errc())
          Out.append(buffer, end);
      } else if (const auto *integer = std::get_if<std::int64_t>(&cell)) {
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *integer);
        Out.append(buffer, end);
      } else if (const auto *text = std::get_if<std::string>(&cell)) {
        AppendQuoted(Out, *text);
      } else if (const auto *flag = std::get_if<bool>(&cell)) {
        Out += *flag ? "true" : "false";
      }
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
    text += "\r\n";
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0)
        text += '\t';
      text += ClipboardCellText(row[c], DecimalSeparator);
    }
  }
  return text;
}
