/*
 * Builds a manifest table by sorting the files under a folder into fields according to their
 * names. RunManifest turns each pattern option into a list of parts, walks the folder once and
 * tries the relative path of each regular file against the patterns. A match yields the field's
 * name, the key of a map whose entries gather that field's paths, so its files may turn up in any
 * order. Columns and rows are then made from the same options in the same order, and the manifest
 * is written last.
 */
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BatchFiles.h"
#include "CliCommon.h"
#include "Table.h"

namespace fs = std::filesystem;

namespace {

/// \brief A file-name pattern: `{field}` any text without '/' (at least one
/// character), `{channel}` one of the channel words, `*` any text without
/// '/', `?` one character other than '/'; the rest matches itself.
struct tPattern {
  enum class tKind { Text, Field, Channel, Star, One };
  struct tPart {
    tKind Kind = tKind::Text;
    std::string Text;
  };
  // Neighbouring literal characters share one part: "{field}_{channel}.tif" becomes Field, Text
  // "_", Channel, Text ".tif".
  std::vector<tPart> Parts;
  std::vector<std::string> Words; // what {channel} stands for
};

// Filled in only once the whole name has matched: a wildcard stores its text after the parts
// behind it have succeeded, so a failed attempt leaves both strings as they were.
struct tMatch {
  std::string Field;
  std::string Channel;
};

// Splits the pattern from left to right and refuses it unless it has {field} exactly once and,
// where channelAllowed is set, {channel} exactly once. Braces around other text, as in "{x}", are
// literal.
tPattern CompilePattern(const std::string &option, const std::string &text, const std::vector<std::string> &words,
                        bool channelAllowed) {
  tPattern pattern;
  // An empty word would match anywhere without using a character, so a slot left out must not
  // become a candidate for {channel}.
  for (const std::string &word : words)
    if (!word.empty())
      pattern.Words.push_back(word);
  int fields = 0, channels = 0;
  for (std::size_t i = 0; i < text.size();) {
    using tKind = tPattern::tKind;
    if (text.compare(i, 7, "{field}") == 0) {
      pattern.Parts.push_back({tKind::Field, {}});
      ++fields;
      i += 7;
    } else if (text.compare(i, 9, "{channel}") == 0) {
      if (!channelAllowed)
        throw cli::UsageError(Format("%s cannot have {channel}: \"%s\"", option.c_str(), text.c_str()));
      pattern.Parts.push_back({tKind::Channel, {}});
      ++channels;
      i += 9;
    } else if (text[i] == '*' || text[i] == '?') {
      pattern.Parts.push_back({text[i] == '*' ? tKind::Star : tKind::One, {}});
      ++i;
    } else {
      if (pattern.Parts.empty() || pattern.Parts.back().Kind != tKind::Text)
        pattern.Parts.push_back({tKind::Text, {}});
      pattern.Parts.back().Text += text[i++];
    }
  }
  if (fields != 1)
    throw cli::UsageError(option + (fields == 0 ? " needs {field}: \"" : " has {field} twice: \"") + text + "\"");
  if (channelAllowed && channels != 1)
    throw cli::UsageError(option + (channels == 0 ? " needs {channel}: \"" : " has {channel} twice: \"") + text + "\"");
  return pattern;
}

// Matches name from its byte `at` against the pattern's parts from `part`,
// trying the shortest text for each wildcard first.
bool MatchFrom(const tPattern &pattern, std::size_t part, const std::string &name, std::size_t at, tMatch &match) {
  using tKind = tPattern::tKind;
  if (part == pattern.Parts.size())
    return at == name.size();
  const tPattern::tPart &p = pattern.Parts[part];
  switch (p.Kind) {
  case tKind::Text:
    // compare throws if at lies past the end of name; it never does, since a part advances it only
    // over characters that are there.
    return name.compare(at, p.Text.size(), p.Text) == 0 &&
           MatchFrom(pattern, part + 1, name, at + p.Text.size(), match);
  case tKind::One:
    return at < name.size() && name[at] != '/' && MatchFrom(pattern, part + 1, name, at + 1, match);
  case tKind::Channel:
    // A word counts only if the rest matches too: with the words red and red2, "a1_red2.tif" fails
    // on red at ".tif" and then succeeds with red2.
    for (const std::string &word : pattern.Words)
      if (name.compare(at, word.size(), word) == 0 && MatchFrom(pattern, part + 1, name, at + word.size(), match)) {
        match.Channel = word;
        return true;
      }
    return false;
  case tKind::Field:
  case tKind::Star:
    // {field} starts with one character, * with none, and each failure adds one more. For
    // "a_1_red.tif" and "{field}_{channel}.tif", "a" fails because no word starts at "1", "a_"
    // fails at the "_", and "a_1" matches, so the field is a_1.
    for (std::size_t end = at + (p.Kind == tKind::Field ? 1 : 0); end <= name.size(); ++end) {
      if (end > at && name[end - 1] == '/')
        return false;
      if (MatchFrom(pattern, part + 1, name, end, match)) {
        if (p.Kind == tKind::Field)
          match.Field = name.substr(at, end - at);
        return true;
      }
    }
    return false;
  }
  return false;
}

bool Matches(const tPattern &pattern, const std::string &name, tMatch &match) {
  return MatchFrom(pattern, 0, name, 0, match);
}

// The paths gathered for one field, as the manifest will list them; an empty string means no file
// was found. Channels is indexed green, red, blue, like words.
struct tFoundField {
  std::array<std::string, 3> Channels;
  std::string Image, Rois, Labels;
};

int RunManifest(const cli::ParsedArgs &parsed) {
  const std::string dir = cli::OneFile(parsed);
  if (!fs::is_directory(dir))
    throw cli::UsageError("\"" + dir + "\" is not a folder");
  if (!parsed.Has("--pattern") && !parsed.Has("--image"))
    throw cli::UsageError("--pattern PATTERN or --image PATTERN is required");
  if (parsed.Has("--pattern") && parsed.Has("--image"))
    throw cli::UsageError("--pattern and --image cannot be given together");
  if (!parsed.Has("--rois") && !parsed.Has("--labels"))
    throw cli::UsageError("--rois PATTERN or --labels PATTERN is required");
  std::vector<std::string> words;
  {
    const std::string text = parsed.Get("--channels", "green,red,blue");
    std::size_t start = 0;
    // Empty words are kept: "green,red," gives green, red and an empty third word, while
    // "green,red" gives only two and is refused below.
    for (;;) {
      const std::size_t comma = text.find(',', start);
      words.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos)
        break;
      start = comma + 1;
    }
    if (words.size() != 3)
      throw cli::UsageError("--channels must be three words GREEN,RED,BLUE, not \"" + text + "\"");
  }
  std::optional<tPattern> channels, image, rois, labels;
  if (parsed.Has("--pattern"))
    channels = CompilePattern("--pattern", parsed.Get("--pattern"), words, true);
  if (parsed.Has("--image"))
    image = CompilePattern("--image", parsed.Get("--image"), words, false);
  if (parsed.Has("--rois"))
    rois = CompilePattern("--rois", parsed.Get("--rois"), words, false);
  if (parsed.Has("--labels"))
    labels = CompilePattern("--labels", parsed.Get("--labels"), words, false);

  const fs::path out = parsed.Has("--out") ? fs::path(parsed.Get("--out")) : fs::path(dir) / "manifest.csv";
  if (fs::exists(out) && !parsed.Has("--force"))
    throw EError(out.string() + " exists; --force replaces it.");
  // Made absolute first because a bare name such as "m.csv" has an empty parent path.
  const fs::path outFolder = fs::absolute(out).parent_path();

  // The map orders the fields by name, so the order of the rows does not depend on how the folder
  // is walked.
  std::map<std::string, tFoundField> found;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file())
      continue;
    // Patterns see the path below DIR, the manifest gets the path from its own folder: for DIR
    // data and --out lists/m.csv, data/a1_red.tif is matched as a1_red.tif and listed as
    // ../data/a1_red.tif. generic_string gives the '/' the matcher looks for.
    const std::string relative = fs::relative(entry.path(), dir).generic_string();
    const std::string listed = fs::relative(fs::absolute(entry.path()), outFolder).generic_string();
    tMatch match;
    if (channels && Matches(*channels, relative, match)) {
      // There is no early exit: a word given for two slots puts the same file into both.
      for (std::size_t s = 0; s < 3; ++s)
        if (words[s] == match.Channel)
          found[match.Field].Channels[s] = listed;
    }
    if (image && Matches(*image, relative, match))
      found[match.Field].Image = listed;
    if (rois && Matches(*rois, relative, match))
      found[match.Field].Rois = listed;
    if (labels && Matches(*labels, relative, match))
      found[match.Field].Labels = listed;
  }

  tTable table;
  table.Columns = {"field"};
  if (channels)
    for (std::size_t s = 0; s < 3; ++s)
      if (!words[s].empty())
        table.Columns.push_back(s == 0 ? "green" : s == 1 ? "red" : "blue");
  if (image)
    table.Columns.push_back("image");
  if (rois)
    table.Columns.push_back("rois");
  if (labels)
    table.Columns.push_back("labels");
  int written = 0;
  for (const auto &[name, field] : found) {
    const bool hasChannel =
        !field.Image.empty() || !field.Channels[0].empty() || !field.Channels[1].empty() || !field.Channels[2].empty();
    if (!hasChannel)
      continue; // a ROI file or label image of no field
    // This warns without skipping: the row is still written, with its ROI and label cells empty.
    if (field.Rois.empty() && field.Labels.empty())
      std::cerr << "fociscope-cli manifest: the field \"" << name << "\" has no ROI file or label image\n";
    tTableRow &row = table.AddRow();
    // k must step through the cells in the order the columns were added, skipping empty words in
    // the same way: with "green,,blue" the columns are field, green, blue, and Channels[2] goes
    // into cell 2.
    std::size_t k = 0;
    row[k++] = name;
    if (channels)
      for (std::size_t s = 0; s < 3; ++s)
        if (!words[s].empty())
          row[k++] = field.Channels[s];
    if (image)
      row[k++] = field.Image;
    if (rois)
      row[k++] = field.Rois;
    if (labels)
      row[k++] = field.Labels;
    ++written;
  }
  // Thrown before the write, so when nothing matches an old manifest stays untouched even with
  // --force.
  if (written == 0)
    throw EError("No file in " + dir + " matches the patterns.");
  WriteFileAtomically(out.string(), CsvText(table));
  std::cout << out.string() << ": " << written << " fields\n";
  return 0;
}

const cli::Registrar reg{
    {.name = "manifest",
     .synopsis = "manifest DIR --pattern PATTERN|--image PATTERN --rois PATTERN|--labels PATTERN "
                 "[--channels GREEN,RED,BLUE] [--out FILE] [--force]",
     .description = "Writes a starting manifest for batch from the files under DIR, grouped into fields by the "
                    "patterns. A pattern is a path below DIR in which {field} stands for the field's name (any text "
                    "without '/'), {channel} for one of the channel words, * for any text without '/' and ? for one "
                    "character; anything else matches itself. Example: --pattern '{field}_{channel}.tif' --rois "
                    "'{field}.rois.txt' finds a1_red.tif, a1_green.tif and a1.rois.txt for the field a1. Paths in "
                    "the manifest are relative to its folder.",
     .options = {{"pattern", "PATTERN", "The single-channel files, with {field} and {channel}."},
                 {"image", "PATTERN", "The multi-channel files, with {field}: one per field."},
                 {"rois", "PATTERN", "The ROI files, with {field}."},
                 {"labels", "PATTERN", "The label images, with {field}."},
                 {"channels", "GREEN,RED,BLUE",
                  "The words {channel} stands for (default green,red,blue); an empty "
                  "word leaves that slot out."},
                 {"out", "FILE", "The manifest to write (default DIR/manifest.csv)."},
                 {"force", "", "Replaces an existing manifest."}},
     .arguments = {{"DIR", "", "The folder of the experiment's files."}},
     .run = &RunManifest}};

} // namespace
