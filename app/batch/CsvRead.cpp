/*
 * Splits a CSV text in one pass, with `i` at the next unread byte and `line` counting line ends,
 * those inside quotes included. Each round of the outer loop takes an empty line or a whole
 * record; a malformed field throws, and no records are returned.
 */
#include "CsvRead.h"

std::vector<tCsvRecord> ParseCsv(const std::string &Text) {
  std::vector<tCsvRecord> records;
  std::size_t i = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 1;
  const std::size_t n = Text.size();
  while (i < n) {
    if (Text[i] == '\n' || (Text[i] == '\r' && i + 1 < n && Text[i + 1] == '\n')) {
      i += Text[i] == '\r' ? 2 : 1;
      ++line;
      continue;
    }
    tCsvRecord record;
    record.Line = line;
    for (;;) {
      std::string field;
      if (i < n && Text[i] == '"') {
        // Kept because `line` moves on with line breaks inside the field, while the error should
        // name where the quote opened.
        const int opened = line;
        ++i;
        for (;;) {
          if (i >= n)
            throw ECsvError(opened, "a quoted field is not closed");
          if (Text[i] == '"') {
            if (i + 1 < n && Text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (Text[i] == '\n')
            ++line;
          field += Text[i++];
        }
        if (i < n && Text[i] != ',' && Text[i] != '\n' && !(Text[i] == '\r' && i + 1 < n && Text[i + 1] == '\n'))
          throw ECsvError(line, "text follows a closing quote");
      } else {
        // A carriage return without a line feed behind it is ordinary data.
        while (i < n && Text[i] != ',' && Text[i] != '\n' && !(Text[i] == '\r' && i + 1 < n && Text[i + 1] == '\n')) {
          if (Text[i] == '"')
            throw ECsvError(line, "a quote inside an unquoted field");
          field += Text[i++];
        }
      }
      record.Fields.push_back(std::move(field));
      if (i < n && Text[i] == ',') {
        ++i;
        // Another field follows even at the end of the text: "a," gives "a" and an empty field.
        continue;
      }
      break;
    }
    if (i < n) {
      i += Text[i] == '\r' ? 2 : 1;
      ++line;
    }
    records.push_back(std::move(record));
  }
  return records;
}
