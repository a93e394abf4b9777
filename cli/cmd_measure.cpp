#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "Channels.h"
#include "CliCommon.h"
#include "ImagePointer.h"
#include "Measurements.h"
#include "qvROI.h"
#include "qvStream.h"

namespace {

struct tNumberedPoint {
  int line = 0;
  TPoint point;
};

std::string Trim(const std::string &text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
    ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
    --end;
  return text.substr(begin, end - begin);
}

bool ParseInt32(const std::string &text, std::int32_t &value) {
  const char *first = text.data();
  const char *last = first + text.size();
  if (first != last && *first == '+')
    ++first;
  const auto result = std::from_chars(first, last, value);
  return first != last && result.ec == std::errc() && result.ptr == last;
}

/// "x,y" with blanks allowed around each number.
bool ParsePoint(const std::string &text, TPoint &point) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
    return false;
  return ParseInt32(Trim(text.substr(0, comma)), point.X) && ParseInt32(Trim(text.substr(comma + 1)), point.Y);
}

std::string ReadWholeFile(const std::string &fileName) {
  tFileStream stream(fileName);
  std::string text(static_cast<std::size_t>(stream.Size()), '\0');
  if (!text.empty())
    stream.ReadBuffer(text.data(), text.size());
  return text;
}

std::vector<tNumberedPoint> ReadPoints(const std::string &fileName) {
  const std::string text = ReadWholeFile(fileName);
  std::vector<tNumberedPoint> points;
  std::size_t start = 0;
  for (int line = 1; start <= text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string content = text.substr(start, end - start);
    if (!content.empty() && content.back() == '\r')
      content.pop_back();
    start = end + 1;
    content = Trim(content);
    if (content.empty() || content[0] == '#')
      continue;
    tNumberedPoint entry{line, {}};
    if (!ParsePoint(content, entry.point))
      throw cli::UsageError(Format("points file line %d: expected x,y, not \"%s\"", line, content.c_str()));
    points.push_back(entry);
  }
  return points;
}

TRect ParseBackground(const std::string &text) {
  TRect rect;
  std::int32_t *fields[4] = {&rect.Left, &rect.Top, &rect.Right, &rect.Bottom};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
    if (comma == std::string::npos || !ParseInt32(Trim(text.substr(start, comma - start)), *fields[i]))
      throw cli::UsageError("--background must be L,T,R,B (four integers), not \"" + text + "\"");
    start = comma + 1;
  }
  if (rect.Left > rect.Right || rect.Top > rect.Bottom)
    throw cli::UsageError("--background needs L <= R and T <= B, not \"" + text + "\"");
  return rect;
}

// Loads the channels as the window would, applies the background area, and
// Shift-clicks each point at full size, where view and image pixels agree;
// then prints what "Copy result to clipbaord" would put on the clipboard.
int RunMeasure(const std::vector<std::string> &args) {
  const cli::ParsedArgs parsed =
      cli::ParseArgs(args, {"--green", "--red", "--blue", "--shape", "--size", "--background", "--points"});
  if (!parsed.positional.empty())
    throw cli::UsageError("unexpected argument \"" + parsed.positional[0] + "\"");
  if (!parsed.Has("--points"))
    throw cli::UsageError("--points FILE is required");

  std::uint8_t shape = 0;
  const std::string shapeText = parsed.Get("--shape", "round");
  if (shapeText == "square")
    shape = 1;
  else if (shapeText != "round")
    throw cli::UsageError("--shape must be round or square, not \"" + shapeText + "\"");
  const auto size = static_cast<std::int32_t>(cli::ParseInteger(parsed.Get("--size", "8"), 1, 499, "--size"));
  TRect background{};
  const bool hasBackground = parsed.Has("--background");
  if (hasBackground)
    background = ParseBackground(parsed.Get("--background"));

  const std::vector<tNumberedPoint> points = ReadPoints(parsed.Get("--points"));

  ChannelModel channels;
  tqvRegionOfInterestGroup group;
  group.AllowPointInsert = true;
  group.SetSelectionColor(0x0000FFFF);
  group.SetDisabledColor(0x00303030);
  MeasurementModel measure(channels, group);
  measure.RoiShape = shape;
  measure.RoiSize = size;
  // Without a picture: the clicks need only the control's size.
  tPictureImageControl image;
  ImagePointer pointer(channels, measure, group, image);
  std::string clipboard;
  measure.Hooks.SetClipboardText = [&clipboard](const std::string &text) { clipboard = text; };

  const char *options[ChannelCount] = {"--green", "--red", "--blue"};
  for (int i = 0; i < ChannelCount; ++i)
    if (parsed.Has(options[i]))
      channels.LoadChannel(parsed.Get(options[i]), channels.Channels[i]);
  image.Width = channels.ImageWidth;
  image.Height = channels.ImageHeight;

  if (hasBackground) {
    if (background.Right < 0 || background.Bottom < 0 || background.Left > channels.ImageWidth - 1 ||
        background.Top > channels.ImageHeight - 1)
      throw cli::UsageError(Format("--background %d,%d,%d,%d lies wholly outside the %d x %d image", background.Left,
                                   background.Top, background.Right, background.Bottom, channels.ImageWidth,
                                   channels.ImageHeight));
    channels.SetBackgroundFromRect(background);
  }

  for (const tNumberedPoint &entry : points) {
    const TPoint p = entry.point;
    // Only the image can be clicked.
    if (channels.LoadCount > 0 && (p.X < 0 || p.Y < 0 || p.X >= channels.ImageWidth || p.Y >= channels.ImageHeight))
      throw cli::UsageError(Format("points file line %d: %d,%d lies outside the %d x %d image", entry.line, p.X, p.Y,
                                   channels.ImageWidth, channels.ImageHeight));
    pointer.Image1MouseDown(mbLeft, ssShift | ssLeft, p.X, p.Y);
    pointer.Image1MouseUp(mbLeft, ssShift, p.X, p.Y);
  }

  measure.CopyResults();
  std::cout << clipboard;
  std::cout.flush();
  return 0;
}

const cli::Registrar reg{"measure",
                         "measure [--green FILE] [--red FILE] [--blue FILE] [--shape round|square] [--size N] "
                         "[--background L,T,R,B] --points FILE",
                         &RunMeasure};

} // namespace
