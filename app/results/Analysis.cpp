/*
 * Writes an analysis as JSON text, reads such text back under strict checks, and hashes input
 * files to see whether they still match their record. AnalysisJson and ParseAnalysisJson mirror
 * each other, so a key changed in one has to change in the other. The parser goes through small
 * readers that check type and range and end in NotAnalysis, which throws an EError naming the
 * trouble. FileDigest supplies the hashes that ChangedInputsWarning compares with the recorded
 * ones.
 */
#include "Analysis.h"

#include <ctime>
#include <fstream>
#include <iterator>

#include <nettle/sha2.h>
#include <nlohmann/json.hpp>

namespace {

using tJson = nlohmann::ordered_json;

// Always throws, so the code after a failed check can rely on the condition without an else. The
// reason becomes the second line of the message.
[[noreturn]] void NotAnalysis(const std::string &why) {
  throw EError("Not a Fociscope analysis file.\n" + why);
}

tJson PointJson(const TPoint &p) {
  return tJson::array({p.X, p.Y});
}

// Gives the index into tAnalysis::Channels, or -1 for an unknown key; callers have to test for
// that before they index with it.
int SlotOf(const std::string &key) {
  for (std::size_t c = 0; c < 3; ++c)
    if (key == SlotKey(c))
      return static_cast<int>(c);
  return -1;
}

// Readers that name the key that is wrong.
const tJson &Member(const tJson &object, const char *key) {
  if (!object.is_object() || !object.contains(key))
    NotAnalysis(std::string("\"") + key + "\" is missing.");
  // This is a reference into the given object, so it is good only as long as the parsed document
  // lives.
  return object.at(key);
}

std::string Text(const tJson &value, const char *key) {
  if (!value.is_string())
    NotAnalysis(std::string("\"") + key + "\" is not a text.");
  return value.get<std::string>();
}

// Accepts whole numbers as well as fractions, so 5 and 5.0 read alike.
double Number(const tJson &value, const char *key) {
  if (!value.is_number())
    NotAnalysis(std::string("\"") + key + "\" is not a number.");
  return value.get<double>();
}

// Both bounds are inclusive. A number written with a fraction, such as 5.0, is refused even though
// its value is whole.
std::int64_t Integer(const tJson &value, const char *key, std::int64_t low, std::int64_t high) {
  if (!value.is_number_integer())
    NotAnalysis(std::string("\"") + key + "\" is not an integer.");
  const auto v = value.get<std::int64_t>();
  if (v < low || v > high)
    NotAnalysis(std::string("\"") + key + "\" is out of range.");
  return v;
}

// The range given to Integer is that of the 32-bit coordinates, so the casts lose nothing.
TPoint PointOf(const tJson &value, const char *key) {
  if (!value.is_array() || value.size() != 2)
    NotAnalysis(std::string("\"") + key + "\" holds a point that is not [x, y].");
  return TPoint{static_cast<std::int32_t>(Integer(value[0], key, INT32_MIN, INT32_MAX)),
                static_cast<std::int32_t>(Integer(value[1], key, INT32_MIN, INT32_MAX))};
}

} // namespace

// Program keeps its default from the struct; inputs, settings and ROIs are left for the caller to
// fill.
tAnalysis NewAnalysis() {
  tAnalysis analysis;
  analysis.Version = FOCISCOPE_VERSION;
  analysis.Created = NowIso8601();
  return analysis;
}

std::string AnalysisJson(const tAnalysis &Analysis) {
  // An ordered_json keeps keys in the order they are inserted, so the order of the assignments
  // below is the order in the text.
  tJson json;
  json["program"] = Analysis.Program;
  json["version"] = Analysis.Version;
  json["created"] = Analysis.Created;
  json["field"] = Analysis.Field;
  tJson inputs = tJson::array();
  for (const tAnalysisInput &input : Analysis.Inputs) {
    tJson entry;
    entry["slot"] = input.Slot;
    entry["path"] = input.Path;
    entry["size"] = input.Size;
    entry["sha256"] = input.Sha256;
    entry["channel"] = input.Channel;
    // Z is text in memory but a number in the file unless it is "max": "3" is written as 3, and
    // the parser turns it back into "3". Any other text must start with a number, or stoll throws.
    if (input.Z == "max")
      entry["z"] = "max";
    else
      entry["z"] = std::stoll(input.Z);
    entry["t"] = input.T;
    inputs.push_back(std::move(entry));
  }
  json["inputs"] = std::move(inputs);
  if (Analysis.Calibration) {
    const tCalibration &c = *Analysis.Calibration;
    json["calibration"] = tJson{{"x", c.X}, {"y", c.Y}, {"unit", c.Unit}, {"source", c.Source}};
  } else {
    // Written as null and not left out, because the parser demands the key and takes null for no
    // calibration.
    json["calibration"] = nullptr;
  }
  tJson settings;
  // Made objects from the start: a default json value is null, and with no channel loaded the
  // parser would refuse that null.
  tJson percentages = tJson::object(), blackLevels = tJson::object();
  for (std::size_t c = 0; c < 3; ++c) {
    // Slots without a channel get no key at all; on reading, a key in "percentages" is what marks
    // a slot as loaded.
    if (!Analysis.Channels[c].Loaded)
      continue;
    percentages[SlotKey(c)] = Analysis.Channels[c].Percentage;
    blackLevels[SlotKey(c)] = Analysis.Channels[c].BlackLevel;
  }
  settings["percentages"] = std::move(percentages);
  settings["black_levels"] = std::move(blackLevels);
  if (Analysis.BackgroundArea) {
    const TRect &r = *Analysis.BackgroundArea;
    // The parser reads the four edges by position, so this order must stay.
    settings["background_area"] = tJson::array({r.Left, r.Top, r.Right, r.Bottom});
  } else {
    settings["background_area"] = nullptr;
  }
  settings["roi_shape"] = Analysis.RoiShape;
  settings["roi_size"] = Analysis.RoiSize;
  settings["threshold_factor"] = Analysis.ThresholdFactor;
  json["settings"] = std::move(settings);
  tJson points = tJson::array();
  for (const TPoint &p : Analysis.Points)
    points.push_back(PointJson(p));
  json["points"] = std::move(points);
  tJson enabled = tJson::array();
  // Writes one flag for each point even if PointsEnabled is shorter, since the parser insists on
  // equal lengths. Missing flags count as enabled: three points with the single flag false give
  // false, true, true.
  for (std::size_t i = 0; i < Analysis.Points.size(); ++i)
    enabled.push_back(i < Analysis.PointsEnabled.size() ? static_cast<bool>(Analysis.PointsEnabled[i]) : true);
  json["points_enabled"] = std::move(enabled);
  tJson cells = tJson::array();
  for (const tAnalysisCell &cell : Analysis.Cells) {
    tJson vertices = tJson::array();
    for (const TPoint &p : cell.Vertices)
      vertices.push_back(PointJson(p));
    cells.push_back(tJson{{"vertices", std::move(vertices)}, {"enabled", cell.Enabled}});
  }
  json["cells"] = std::move(cells);
  return json.dump(2) + "\n";
}

// Fills a fresh record and returns it only after the last check, so a caller gets either a
// complete analysis or an exception. Unknown keys at the top level are ignored.
tAnalysis ParseAnalysisJson(const std::string &Text_) {
  tJson json;
  try {
    json = tJson::parse(Text_);
  } catch (const tJson::parse_error &error) {
    NotAnalysis(error.what());
  }
  if (!json.is_object())
    NotAnalysis("It is not a JSON object.");
  tAnalysis a;
  a.Program = Text(Member(json, "program"), "program");
  if (a.Program != "fociscope")
    NotAnalysis("\"program\" is not \"fociscope\".");
  a.Version = Text(Member(json, "version"), "version");
  a.Created = Text(Member(json, "created"), "created");
  // An optional key: without it the field stays empty, while the keys fetched through Member must
  // be present.
  if (json.contains("field"))
    a.Field = Text(json["field"], "field");
  const tJson &inputs = Member(json, "inputs");
  if (!inputs.is_array())
    NotAnalysis("\"inputs\" is not an array.");
  for (const tJson &entry : inputs) {
    tAnalysisInput input;
    input.Slot = Text(Member(entry, "slot"), "slot");
    if (SlotOf(input.Slot) < 0)
      NotAnalysis("\"slot\" is not green, red or blue.");
    input.Path = Text(Member(entry, "path"), "path");
    // Integer works with signed 64-bit values, hence the upper bound of INT64_MAX for an unsigned
    // size.
    input.Size = static_cast<std::uint64_t>(Integer(Member(entry, "size"), "size", 0, INT64_MAX));
    input.Sha256 = Text(Member(entry, "sha256"), "sha256");
    input.Channel = static_cast<std::int32_t>(Integer(Member(entry, "channel"), "channel", 0, INT32_MAX));
    const tJson &z = Member(entry, "z");
    // The type decides: a text has to be exactly "max", and everything else has to be a plane
    // number from 0 up, kept as decimal text.
    if (z.is_string()) {
      if (z.get<std::string>() != "max")
        NotAnalysis("\"z\" is neither a number nor \"max\".");
      input.Z = "max";
    } else {
      input.Z = std::to_string(Integer(z, "z", 0, INT32_MAX));
    }
    input.T = static_cast<std::int32_t>(Integer(Member(entry, "t"), "t", 0, INT32_MAX));
    a.Inputs.push_back(std::move(input));
  }
  const tJson &calibration = Member(json, "calibration");
  if (!calibration.is_null()) {
    tCalibration c;
    c.X = Number(Member(calibration, "x"), "x");
    c.Y = Number(Member(calibration, "y"), "y");
    c.Unit = Text(Member(calibration, "unit"), "unit");
    c.Source = Text(Member(calibration, "source"), "source");
    // Zero is refused as well as negative sizes; both directions must pass.
    if (!(c.X > 0) || !(c.Y > 0))
      NotAnalysis("The calibration's sizes are not positive.");
    a.Calibration = c;
  }
  const tJson &settings = Member(json, "settings");
  const tJson &percentages = Member(settings, "percentages");
  const tJson &blackLevels = Member(settings, "black_levels");
  // Has to come before the loops: items() also walks an array, handing out its indices as keys.
  if (!percentages.is_object() || !blackLevels.is_object())
    NotAnalysis("\"percentages\" or \"black_levels\" is not an object.");
  for (const auto &[key, value] : percentages.items()) {
    const int c = SlotOf(key);
    if (c < 0)
      NotAnalysis("\"percentages\" names a slot that is not green, red or blue.");
    // Only "percentages" sets Loaded. A black level for a slot without a percentage is stored, but
    // the slot still counts as not loaded.
    a.Channels[static_cast<std::size_t>(c)].Loaded = true;
    const double p = Number(value, "percentages");
    // The value is a percentage with both ends allowed, not a fraction: 5 means 5 %.
    if (!(p >= 0 && p <= 100))
      NotAnalysis("A percentage lies outside 0 ... 100.");
    a.Channels[static_cast<std::size_t>(c)].Percentage = p;
  }
  for (const auto &[key, value] : blackLevels.items()) {
    const int c = SlotOf(key);
    if (c < 0)
      NotAnalysis("\"black_levels\" names a slot that is not green, red or blue.");
    // The bounds are those of the 16-bit level, so the cast cannot cut the value.
    a.Channels[static_cast<std::size_t>(c)].BlackLevel =
        static_cast<std::uint16_t>(Integer(value, "black_levels", 0, 65535));
  }
  const tJson &area = Member(settings, "background_area");
  // Null stands for no background area; the optional then stays unset.
  if (!area.is_null()) {
    if (!area.is_array() || area.size() != 4)
      NotAnalysis("\"background_area\" is not [L, T, R, B].");
    TRect r;
    r.Left = static_cast<std::int32_t>(Integer(area[0], "background_area", INT32_MIN, INT32_MAX));
    r.Top = static_cast<std::int32_t>(Integer(area[1], "background_area", INT32_MIN, INT32_MAX));
    r.Right = static_cast<std::int32_t>(Integer(area[2], "background_area", INT32_MIN, INT32_MAX));
    r.Bottom = static_cast<std::int32_t>(Integer(area[3], "background_area", INT32_MIN, INT32_MAX));
    a.BackgroundArea = r;
  }
  a.RoiShape = Text(Member(settings, "roi_shape"), "roi_shape");
  if (a.RoiShape != "round" && a.RoiShape != "square")
    NotAnalysis("\"roi_shape\" is neither round nor square.");
  // Both ends are allowed: 1 and 499 pass, 0 and 500 are refused.
  a.RoiSize = static_cast<std::int32_t>(Integer(Member(settings, "roi_size"), "roi_size", 1, 499));
  a.ThresholdFactor =
      static_cast<std::int32_t>(Integer(Member(settings, "threshold_factor"), "threshold_factor", 10, 210));
  const tJson &points = Member(json, "points");
  if (!points.is_array())
    NotAnalysis("\"points\" is not an array.");
  for (const tJson &p : points)
    a.Points.push_back(PointOf(p, "points"));
  // Sets the default for files without "points_enabled". It has to follow the loop above, which
  // settles how many flags are needed.
  a.PointsEnabled.assign(a.Points.size(), true);
  if (json.contains("points_enabled")) {
    const tJson &enabled = json["points_enabled"];
    // A shorter or longer list is refused, not padded, so that flags and points stay paired by
    // index.
    if (!enabled.is_array() || enabled.size() != a.Points.size())
      NotAnalysis("\"points_enabled\" does not have one entry per point.");
    for (std::size_t i = 0; i < enabled.size(); ++i) {
      if (!enabled[i].is_boolean())
        NotAnalysis("\"points_enabled\" holds a value that is not true or false.");
      a.PointsEnabled[i] = enabled[i].get<bool>();
    }
  }
  const tJson &cells = Member(json, "cells");
  if (!cells.is_array())
    NotAnalysis("\"cells\" is not an array.");
  for (const tJson &entry : cells) {
    tAnalysisCell cell;
    const tJson &vertices = Member(entry, "vertices");
    if (!vertices.is_array())
      NotAnalysis("\"vertices\" is not an array.");
    for (const tJson &p : vertices)
      cell.Vertices.push_back(PointOf(p, "vertices"));
    const tJson &enabled = Member(entry, "enabled");
    if (!enabled.is_boolean())
      NotAnalysis("\"enabled\" is not true or false.");
    cell.Enabled = enabled.get<bool>();
    a.Cells.push_back(std::move(cell));
  }
  return a;
}

tAnalysis ReadAnalysisFile(const std::string &FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::string text;
  if (in) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A failed open sets failbit without eofbit, which is what this catches. The buffer iterators
  // above leave the stream's state alone. An empty file passes here and is refused by the parser
  // instead.
  if (!in && !in.eof())
    throw EError("Failed to open file.\n" + FileName);
  return ParseAnalysisJson(text);
}

tFileDigest FileDigest(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in)
    throw EError("Failed to open file.\n" + Path);
  sha256_ctx context;
  sha256_init(&context);
  tFileDigest digest;
  // The file goes through in pieces of 65536 bytes, so memory use does not grow with its size.
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets failbit, yet its bytes still count, so gcount
    // is used before the loop tests the stream. A file of 70000 bytes gives 65536, then 4464.
    const auto n = static_cast<std::size_t>(in.gcount());
    sha256_update(&context, n, reinterpret_cast<const std::uint8_t *>(buffer.data()));
    digest.Size += n;
  }
  // Reaching the end leaves eofbit and failbit set, which is normal here; only badbit means that
  // reading itself went wrong.
  if (in.bad())
    throw EError("Failed to open file.\n" + Path);
  std::uint8_t bytes[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, bytes);
  static const char hex[] = "0123456789abcdef";
  // Two digits a byte, high half first: 0xA7 becomes "a7", and the 32 bytes make 64 characters.
  for (const std::uint8_t b : bytes) {
    digest.Sha256 += hex[b >> 4];
    digest.Sha256 += hex[b & 15];
  }
  return digest;
}

std::string ChangedInputsWarning(const tAnalysis &Analysis) {
  std::string warning;
  for (const tAnalysisInput &input : Analysis.Inputs) {
    std::string sha;
    // An unreadable file does not end the check of the others: sha stays empty, which differs from
    // a recorded digest of 64 digits, so the path is listed.
    try {
      sha = FileDigest(input.Path).Sha256;
    } catch (const EError &) {
    }
    if (sha != input.Sha256)
      warning += input.Path + "\n";
  }
  // Drops the line end after the last path; pop_back needs a text that is not empty.
  if (!warning.empty())
    warning.pop_back();
  return warning;
}

std::string NowIso8601() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the caller's own struct, where localtime would use a static one shared between threads.
  localtime_r(&now, &local);
  char buffer[40];
  // The text takes 24 characters, well within the buffer. strftime returns 0 if it does not fit;
  // the text is then empty and the size check below skips the insertion.
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string text(buffer, n);
  // %z gives +0100; ISO 8601's extended form wants +01:00.
  if (text.size() >= 5)
    text.insert(text.size() - 2, ":");
  return text;
}
