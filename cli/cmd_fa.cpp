#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "Channels.h"
#include "CliCommon.h"
#include "FocalAdhesionReport.h"
#include "qvStream.h"

namespace {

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

std::string ReadWholeFile(const std::string &fileName) {
  tFileStream stream(fileName);
  std::string text(static_cast<std::size_t>(stream.Size()), '\0');
  if (!text.empty())
    stream.ReadBuffer(text.data(), text.size());
  return text;
}

/// One outline a line: "x,y x,y x,y ..." separated by blanks.
std::vector<tPoints> ReadCells(const std::string &fileName) {
  const std::string text = ReadWholeFile(fileName);
  std::vector<tPoints> cells;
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
    tPoints points;
    std::size_t at = 0;
    while (at < content.size()) {
      std::size_t next = content.find_first_of(" \t", at);
      if (next == std::string::npos)
        next = content.size();
      const std::string token = content.substr(at, next - at);
      const std::size_t comma = token.find(',');
      TPoint p;
      if (comma == std::string::npos || !ParseInt32(token.substr(0, comma), p.X) ||
          !ParseInt32(token.substr(comma + 1), p.Y))
        throw cli::UsageError(Format("cells file line %d: expected x,y x,y ..., not \"%s\"", line, token.c_str()));
      points.push_back(p);
      at = content.find_first_not_of(" \t", next);
      if (at == std::string::npos)
        break;
    }
    cells.push_back(std::move(points));
  }
  return cells;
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

// Loads the channels as the window would, applies the background area, takes
// every outline of the cells file as an enabled cell and prints what "Copy FA
// analysis results to clipboard" would put on the clipboard. A check that
// stops the command in the window is its message on stderr, exit 1.
int RunFocalAdhesions(const std::vector<std::string> &args) {
  const cli::ParsedArgs parsed =
      cli::ParseArgs(args, {"--green", "--red", "--blue", "--factor", "--background", "--cells"});
  if (!parsed.positional.empty())
    throw cli::UsageError("unexpected argument \"" + parsed.positional[0] + "\"");
  if (!parsed.Has("--cells"))
    throw cli::UsageError("--cells FILE is required");
  const auto factor = static_cast<std::uint8_t>(cli::ParseInteger(parsed.Get("--factor", "50"), 10, 210, "--factor"));
  TRect background{};
  const bool hasBackground = parsed.Has("--background");
  if (hasBackground)
    background = ParseBackground(parsed.Get("--background"));
  const std::vector<tPoints> cells = ReadCells(parsed.Get("--cells"));

  ChannelModel channels;
  const char *options[ChannelCount] = {"--green", "--red", "--blue"};
  for (int i = 0; i < ChannelCount; ++i)
    if (parsed.Has(options[i]))
      channels.LoadChannel(parsed.Get(options[i]), channels.Channels[i]);

  if (hasBackground && channels.LoadCount > 0) {
    if (background.Right < 0 || background.Bottom < 0 || background.Left > channels.ImageWidth - 1 ||
        background.Top > channels.ImageHeight - 1)
      throw cli::UsageError(Format("--background %d,%d,%d,%d lies wholly outside the %d x %d image", background.Left,
                                   background.Top, background.Right, background.Bottom, channels.ImageWidth,
                                   channels.ImageHeight));
    channels.SetBackgroundFromRect(background);
  }

  tFAInput input;
  for (int i = 0; i < ChannelCount; ++i) {
    const TChannel &channel = channels.Channels[i];
    input.Channels[i] = tFAChannel{channel.Loaded, channel.Name, &channel.Samples, channel.SubtractedBackground};
  }
  input.ImageWidth = channels.ImageWidth;
  input.ImageHeight = channels.ImageHeight;
  for (const tPoints &points : cells)
    input.CellBoundaries.push_back(tFACellBoundary{&points, true});
  input.ThresholdFactor = factor;
  input.DecimalSeparator = channels.DecimalSeparator;

  // The checks' messages are failures here: EFocalAdhesionCheck is an EError.
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(input);
  std::cout << report.Text;
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{"fa",
                         "fa [--green FILE] --red FILE [--blue FILE] [--factor PERCENT] [--background L,T,R,B] "
                         "--cells FILE",
                         &RunFocalAdhesions};

} // namespace
