/*
 * Turns the text of a batch manifest into one checked tManifestField per row, or throws
 * EManifestError at the first thing it cannot accept, so a caller gets the whole manifest or
 * nothing. ReadManifest loads the bytes and hands them to ParseManifest, which splits them with
 * ParseCsv, maps the header's names to column indexes and then reads every row through that map.
 * The small parsers return an empty optional for malformed text; ParseManifest turns that into a
 * message with the file and line. An empty string stands for "not given" throughout, and the row
 * checks rely on it.
 */
#include "Manifest.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "CsvRead.h"
#include "qvStream.h"

namespace {

// In the order of tManifestField::Channels, since the loops below use one index for both. The
// names serve as column names and, with "_channel" added, as the names of the channel number
// columns.
const char *const SlotNames[3] = {"green", "red", "blue"};

// An empty path has to stay empty, because the row checks test for a missing file with empty().
// With the folder "data", "a.tif" becomes "data/a.tif" and "/x/a.tif" stays as it is.
std::string Resolve(const std::string &folder, const std::string &path) {
  if (path.empty() || path[0] == '/' || folder.empty())
    return path;
  return folder + "/" + path;
}

std::optional<double> ParseReal(const std::string &text) {
  if (text.empty())
    return std::nullopt;
  // '.' whatever the locale.
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text, so "0.1um" is refused. from_chars also reads "inf" and
  // "nan", hence the test for a finite value.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Reads exactly four integers between commas, in the order left, top, right, bottom; blanks around
// each are allowed.
std::optional<TRect> ParseRect(const std::string &text) {
  TRect rect;
  std::int32_t *fields[4] = {&rect.Left, &rect.Top, &rect.Right, &rect.Bottom};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    // The fourth value runs to the end of the text, so a further comma there means a fifth value.
    // "1,2,3" fails at the third value for want of a comma, "1,2,3,4,5" at the fourth.
    const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
    if (comma == std::string::npos || (i == 3 && text.find(',', start) != std::string::npos))
      return std::nullopt;
    const auto value =
        ParseInteger(TrimBlanks(std::string_view(text).substr(start, comma - start)), INT32_MIN, INT32_MAX);
    if (!value)
      return std::nullopt;
    *fields[i] = static_cast<std::int32_t>(*value);
    start = comma + 1;
  }
  // Equal edges pass: "5,5,5,5" is a valid rectangle.
  if (rect.Left > rect.Right || rect.Top > rect.Bottom)
    return std::nullopt;
  return rect;
}

} // namespace

const std::vector<std::string> &ManifestColumns() {
  // ParseManifest checks header names against this list, so a column it is to read must also stand
  // here. The list is built on the first call and the returned reference stays valid afterwards.
  static const std::vector<std::string> columns{"field",         "green",       "red",          "blue", "image",
                                                "green_channel", "red_channel", "blue_channel", "rois", "labels",
                                                "factor",        "background",  "pixel_size",   "z"};
  return columns;
}

// Works on bytes, so a two-byte UTF-8 letter becomes "__". Different names can meet in one result,
// as "a b" and "a_b" do, which is why ParseManifest checks the results for repeats too.
std::string SafeFieldName(const std::string &Field) {
  std::string safe;
  for (const char c : Field) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    safe += plain ? c : '_';
  }
  // With the added '_' the names "." and ".." cannot stand for a directory itself or its parent,
  // and an empty name still gives "_".
  if (safe.empty() || safe[0] == '.')
    safe.insert(safe.begin(), '_');
  return safe;
}

tManifest ReadManifest(const std::string &FileName) {
  std::string text;
  try {
    tFileStream stream(FileName);
    text.resize(static_cast<std::size_t>(stream.Size()));
    if (!text.empty())
      stream.ReadBuffer(text.data(), text.size());
  } catch (const std::exception &e) {
    throw EManifestError(FileName + ": cannot be read: " + e.what());
  }
  // Parsing stays outside the try block, so that its errors keep their own line and text and are
  // not reported as a file that cannot be read.
  return ParseManifest(text, FileName);
}

tManifest ParseManifest(const std::string &Text, const std::string &FileName) {
  // Builds the exception and leaves the throw to the caller.
  const auto fail = [&FileName](int line, const std::string &what) {
    return EManifestError(FileName + " line " + std::to_string(line) + ": " + what);
  };
  std::vector<tCsvRecord> records;
  try {
    records = ParseCsv(Text);
  } catch (const ECsvError &e) {
    throw fail(e.Line(), e.what());
  }
  if (records.empty())
    throw EManifestError(FileName + ": no header row (field,red,...)");

  const tCsvRecord &header = records.front();
  std::map<std::string, std::size_t> column;
  // Names are trimmed before the lookup, and emplace reports a name already seen. The index stored
  // here is the position of the value in each later record.
  for (std::size_t c = 0; c < header.Fields.size(); ++c) {
    const std::string name = std::string(TrimBlanks(header.Fields[c]));
    bool known = false;
    for (const std::string &k : ManifestColumns())
      known = known || k == name;
    if (!known)
      throw fail(header.Line, "unknown column \"" + name + "\"");
    if (!column.emplace(name, c).second)
      throw fail(header.Line, "the column \"" + name + "\" is given twice");
  }
  if (!column.count("field"))
    throw fail(header.Line, "the column \"field\" is missing");
  // This and the next check look at the header alone; a row can still leave all these columns
  // blank, so each row is tested again below.
  if (!column.count("green") && !column.count("red") && !column.count("blue") && !column.count("image"))
    throw fail(header.Line, "no channel column (green, red, blue or image)");
  if (!column.count("rois") && !column.count("labels"))
    throw fail(header.Line, "no column for the cells and points (rois or labels)");

  // Empty when the manifest is named without a folder; Resolve then leaves relative paths alone.
  const std::string folder = std::filesystem::path(FileName).parent_path().string();
  tManifest manifest;
  manifest.FileName = FileName;
  // Both map a name to the line that used it first, for the message about a repeat.
  std::map<std::string, int> names, safeNames;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const tCsvRecord &record = records[r];
    // Equal counts keep the column indexes from the header within the record when value() uses
    // them.
    if (record.Fields.size() != header.Fields.size())
      throw fail(record.Line, Format("%zu values for %zu columns", record.Fields.size(), header.Fields.size()));
    // A column that is absent and a cell that is blank both give an empty string, so the code
    // below need not tell them apart.
    const auto value = [&](const char *name) {
      const auto it = column.find(name);
      return it == column.end() ? std::string() : std::string(TrimBlanks(record.Fields[it->second]));
    };
    tManifestField field;
    field.Line = record.Line;
    field.Position = static_cast<int>(manifest.Fields.size());
    field.Field = value("field");
    if (field.Field.empty())
      throw fail(record.Line, "the field has no name");
    if (const auto [it, added] = names.emplace(field.Field, record.Line); !added)
      throw fail(record.Line, "the field \"" + field.Field + "\" is also on line " + std::to_string(it->second));
    field.SafeName = SafeFieldName(field.Field);
    if (const auto [it, added] = safeNames.emplace(field.SafeName, record.Line); !added)
      throw fail(record.Line, "the field \"" + field.Field + "\" has the folder name \"" + field.SafeName +
                                  "\" of the field on line " + std::to_string(it->second));
    bool anyChannel = false;
    for (int s = 0; s < 3; ++s) {
      field.Channels[static_cast<std::size_t>(s)] = Resolve(folder, value(SlotNames[s]));
      anyChannel = anyChannel || !field.Channels[static_cast<std::size_t>(s)].empty();
    }
    field.Image = Resolve(folder, value("image"));
    if (anyChannel && !field.Image.empty())
      throw fail(record.Line, "both an image and single channel files");
    // Runs after the image is known, because a channel number has a meaning only with one. A blank
    // cell leaves the slot's 0 in ImageChannels.
    for (int s = 0; s < 3; ++s) {
      const std::string name = std::string(SlotNames[s]) + "_channel";
      const std::string text = value(name.c_str());
      if (text.empty())
        continue;
      const auto channel = ParseInteger(text, 1, 65535);
      if (!channel)
        throw fail(record.Line, Format("%s must be a channel number from 1, not \"%s\"", name.c_str(), text.c_str()));
      if (field.Image.empty())
        throw fail(record.Line, name + " is given without an image");
      field.ImageChannels[static_cast<std::size_t>(s)] = static_cast<int>(*channel);
    }
    if (!anyChannel && field.Image.empty())
      throw fail(record.Line, "no channel file (green, red, blue or image)");
    field.Rois = Resolve(folder, value("rois"));
    field.Labels = Resolve(folder, value("labels"));
    if (field.Rois.empty() && field.Labels.empty())
      throw fail(record.Line, "no cells or points (rois or labels)");
    // A blank cell leaves the optional unset, which differs from any value a row can give; the
    // same holds for the settings that follow.
    if (const std::string text = value("factor"); !text.empty()) {
      const auto factor = ParseInteger(text, 10, 210);
      if (!factor)
        throw fail(record.Line, "factor must be an integer from 10 to 210, not \"" + text + "\"");
      field.Factor = static_cast<int>(*factor);
    }
    if (const std::string text = value("background"); !text.empty()) {
      field.Background = ParseRect(text);
      if (!field.Background)
        throw fail(record.Line, "background must be L,T,R,B with L <= R and T <= B, not \"" + text + "\"");
    }
    if (const std::string text = value("pixel_size"); !text.empty()) {
      field.PixelSize = ParseReal(text);
      if (!field.PixelSize || *field.PixelSize <= 0)
        throw fail(record.Line, "pixel_size must be a positive number of µm, not \"" + text + "\"");
    }
    if (const std::string text = value("z"); !text.empty()) {
      // Numbers start at 1, so the 0 for "max" cannot collide with a plane typed by the user, and
      // "0" itself is refused. The upper bound keeps the value within an int.
      const auto z = text == "max" ? std::optional<std::int64_t>(0) : ParseInteger(text, 1, 1 << 30);
      if (!z)
        throw fail(record.Line, "z must be a plane number from 1 or max, not \"" + text + "\"");
      field.Z = static_cast<int>(*z);
    }
    manifest.Fields.push_back(std::move(field));
  }
  return manifest;
}
