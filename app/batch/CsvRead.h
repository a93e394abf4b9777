#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

/// \brief RFC 4180 CSV read back: the records of a text, each with the line
/// on which it starts (from 1). Fields may be quoted ("a, b", "say ""hi""")
/// and quoted fields may hold line breaks; records end in LF or CR LF, and a
/// last record needs no line end. A byte order mark at the start is skipped.
struct tCsvRecord {
  int Line = 0;
  std::vector<std::string> Fields;
};

/// A malformed text (a quote inside an unquoted field, text after a closing
/// quote, an unclosed quote): the message names the line.
class ECsvError : public std::exception {
public:
  ECsvError(int Line, std::string What) : line_(Line), what_(std::move(What)) {}
  int Line() const { return line_; }
  const char *what() const noexcept override { return what_.c_str(); }

private:
  int line_;
  std::string what_;
};

/// Empty lines (no byte at all) are skipped.
std::vector<tCsvRecord> ParseCsv(const std::string &Text);
