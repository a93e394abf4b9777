/*
 * Writes a set of points and cell outlines as line-based text and reads it back for an image of a
 * given size. The reader splits the text into lines, requires the header on the first one, and
 * then handles each line by its first word, adding to the set as it goes. Malformed lines and
 * points off the image end the read with an error naming the file and line, whereas an outline off
 * the image is skipped and noted in the set.
 */
#include "RoiFiles.h"
#include "RoiFilesPrivate.h"

#include <algorithm>
#include <charconv>
#include <string_view>

// Our own ROI file: UTF-8 text, one ROI a line.
//
//   # fociscope rois 1
//   # image 640 x 480
//   point 12,30
//   cell 10,10 40,12 35,50
//
// The version on the first line rises only when a reader of an older
// version could not read the file correctly.

namespace {

constexpr int FormatVersion = 1;
const char *const ChannelLabels[3] = {"green", "red", "blue"};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Splits at blanks, then glues pieces that meet at a comma. For "164 , 204" the comma joins the
// 164 and the 204 joins the comma, giving 164,204. A token is never empty, so back() and front()
// are valid.
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at]))
      ++at;
    std::size_t end = at;
    while (end < text.size() && !IsBlank(text[end]))
      ++end;
    if (end > at) {
      // "164, 204" and "164 ,204" are one pair, as a person means them.
      const std::string_view token = text.substr(at, end - at);
      if (!tokens.empty() && (tokens.back().back() == ',' || token.front() == ','))
        tokens.back() += token;
      else
        tokens.emplace_back(token);
    }
    at = end;
  }
  return tokens;
}

// The offending text in a message: a hand-edited file may hold anything.
std::string Quoted(std::string_view text) {
  constexpr std::size_t limit = 40;
  std::string shown;
  // The cast keeps UTF-8 bytes from counting as control characters where char is signed. Line
  // breaks and tabs become question marks, so the message stays on one line.
  for (char c : text.substr(0, limit))
    shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  if (text.size() > limit)
    shown += "...";
  return "\"" + shown + "\"";
}

// Leaves value untouched on failure; text outside the 32-bit range fails and is not wrapped.
bool ParseInt32(std::string_view text, std::int32_t &value) {
  const std::optional<std::int64_t> parsed = ParseInteger(text, INT32_MIN, INT32_MAX);
  if (parsed)
    value = static_cast<std::int32_t>(*parsed);
  return parsed.has_value();
}

// Holds what error messages and bounds checks need while the parser advances Line. It keeps a
// reference to the file name, so the name must outlive the reader.
class tLineReader {
public:
  tLineReader(const std::string &FileName, std::int32_t Width, std::int32_t Height)
      : fileName_(FileName), width_(Width), height_(Height) {}

  int Line = 0;

  [[noreturn]] void Fail(const std::string &what) const {
    throw ERoiFileError(Format("%s line %d: %s", fileName_.c_str(), Line, what.c_str()));
  }

  TPoint Coordinates(std::string_view token) const {
    const std::size_t comma = token.find(',');
    TPoint p;
    if (comma == std::string_view::npos || !ParseInt32(token.substr(0, comma), p.X) ||
        !ParseInt32(token.substr(comma + 1), p.Y))
      Fail("malformed number in " + Quoted(token) + " (expected X,Y in whole pixels)");
    return p;
  }

  bool OnImage(TPoint p) const { return PointOnImage(p, width_, height_); }
  // The :: reaches the free function, which this member's name would otherwise hide.
  bool VertexOnImage(TPoint p) const { return ::VertexOnImage(p, width_, height_); }

  // The hint about another image size depends on what was read so far, so it appears only when the
  // image line stands before the point.
  TPoint Point(std::string_view token, const tRoiSet &set) const {
    const TPoint p = Coordinates(token);
    if (!OnImage(p)) {
      // A file written for a larger image is the likely cause: say so.
      const std::string written =
          set.RecordedWidth > 0 && !(set.RecordedWidth == width_ && set.RecordedHeight == height_)
              ? Format(" (the file was written for a %d x %d image)", set.RecordedWidth, set.RecordedHeight)
              : std::string();
      Fail(Format("point %d,%d lies outside the %d x %d image%s", p.X, p.Y, width_, height_, written.c_str()));
    }
    return p;
  }

private:
  const std::string &fileName_;
  std::int32_t width_;
  std::int32_t height_;
};

// "# image W x H": the size the writer noted.
void ReadImageSize(const std::vector<std::string> &words, tRoiSet &set) {
  std::int32_t width = 0, height = 0;
  if (words.size() == 5 && words[0] == "#" && words[1] == "image" && words[3] == "x" && ParseInt32(words[2], width) &&
      ParseInt32(words[4], height) && width > 0 && height > 0) {
    set.RecordedWidth = width;
    set.RecordedHeight = height;
  }
}

} // namespace

// The version line must come first because the parser accepts it nowhere else, and the image size
// precedes the ROIs so that it is known when a point is checked.
std::string FormatFociscopeRois(const tRoiSet &Set, const tRoiFileInfo &Info) {
  std::string text = Format("# fociscope rois %d\n", FormatVersion);
  if (Info.ImageWidth > 0 && Info.ImageHeight > 0)
    text += Format("# image %d x %d\n", Info.ImageWidth, Info.ImageHeight);
  for (int c = 0; c < 3; ++c)
    if (!Info.ChannelFileNames[c].empty()) {
      // A name cannot end the comment early: line breaks become blanks.
      std::string name = Info.ChannelFileNames[c];
      std::replace(name.begin(), name.end(), '\n', ' ');
      std::replace(name.begin(), name.end(), '\r', ' ');
      text += Format("# %s %s\n", ChannelLabels[c], name.c_str());
    }
  for (const TPoint &p : Set.Points)
    text += Format("point %d,%d\n", p.X, p.Y);
  for (const tPoints &cell : Set.Cells) {
    text += "cell";
    for (const TPoint &p : cell)
      text += Format(" %d,%d", p.X, p.Y);
    text += '\n';
  }
  return text;
}

tRoiSet ParseFociscopeRois(const std::string &Text, const std::string &FileName, std::int32_t Width,
                           std::int32_t Height) {
  tRoiSet set;
  tLineReader reader(FileName, Width, Height);
  std::string_view rest(Text);
  // Editors on other systems may start UTF-8 text with a byte order mark.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF")
    rest.remove_prefix(3);

  bool more = true;
  while (more) {
    // Lines end in LF, CR LF or, from old editors, CR alone.
    const std::size_t end = rest.find_first_of("\r\n");
    more = end != std::string_view::npos;
    const std::string_view line = TrimBlanks(rest.substr(0, end));
    // Takes CR LF as one break, so such files are not counted with twice their lines in error
    // messages. Without a further break the rest is consumed and the loop ends after this line.
    const std::size_t next = !more ? rest.size() : rest.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
    rest.remove_prefix(next);
    ++reader.Line;

    if (reader.Line == 1) {
      const std::vector<std::string> words = Tokens(line);
      std::int32_t version = 0;
      // An empty text also arrives here, as a first line with no words. Version 0 is refused as
      // not a ROI file, version 2 as too new.
      if (words.size() != 4 || words[0] != "#" || words[1] != "fociscope" || words[2] != "rois" ||
          !ParseInt32(words[3], version) || version < 1)
        reader.Fail("not a ROI file (expected \"# fociscope rois 1\", an ImageJ .roi or a RoiSet.zip)");
      if (version > FormatVersion)
        reader.Fail(Format("version %d is newer than the version this Fociscope reads (%d)", version, FormatVersion));
      continue;
    }
    if (line.empty())
      continue;
    const std::vector<std::string> words = Tokens(line);
    if (line.front() == '#') {
      ReadImageSize(words, set);
      continue;
    }

    if (words[0] == "point") {
      if (words.size() != 2)
        reader.Fail("a point takes one X,Y");
      set.Points.push_back(reader.Point(words[1], set));
    } else if (words[0] == "cell") {
      tPoints cell;
      // Vertices are only parsed here, not checked against the image, since Point would fail the
      // whole file for one of them.
      for (std::size_t i = 1; i < words.size(); ++i)
        cell.push_back(reader.Coordinates(words[i]));
      // Counts distinct vertices, so 1,1 1,1 2,2 is refused. This comes before the image check: a
      // degenerate outline is an error even when it lies off the image.
      if (DistinctVertexCount(cell) < 3)
        reader.Fail("a cell needs at least three distinct vertices");
      // One vertex off the image drops the whole outline; it is not clipped, and reading goes on
      // with the next line.
      if (std::all_of(cell.begin(), cell.end(), [&reader](TPoint p) { return reader.VertexOnImage(p); }))
        set.Cells.push_back(std::move(cell));
      else
        set.Skip(OffImageOutline);
    } else {
      reader.Fail("unknown keyword " + Quoted(words[0]) + " (expected point or cell)");
    }
  }
  return set;
}
