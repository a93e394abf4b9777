#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Channels.h"
#include "CliCommon.h"
#include "CliInput.h"
#include "CliRois.h"
#include "FocalAdhesionReport.h"

namespace {

/// One outline a line: "x,y x,y x,y ..." separated by blanks.
std::vector<tPoints> ReadCells(const std::string &fileName) {
  std::vector<tPoints> cells;
  cli::ForEachDataLine(fileName, [&cells](int line, const std::string &content) {
    tPoints points;
    std::size_t at = 0;
    while (at < content.size()) {
      std::size_t next = content.find_first_of(" \t", at);
      if (next == std::string::npos)
        next = content.size();
      const std::string token = content.substr(at, next - at);
      const std::size_t comma = token.find(',');
      TPoint p;
      if (comma == std::string::npos || !cli::ParseInt32(token.substr(0, comma), p.X) ||
          !cli::ParseInt32(token.substr(comma + 1), p.Y))
        throw cli::UsageError(Format("cells file line %d: expected x,y x,y ..., not \"%s\"", line, token.c_str()));
      points.push_back(p);
      at = content.find_first_not_of(" \t", next);
      if (at == std::string::npos)
        break;
    }
    cells.push_back(std::move(points));
  });
  return cells;
}

// Loads the channels as the window would, applies the background area, takes
// every outline of the cells file as an enabled cell and prints what "Copy FA
// analysis results to clipboard" would put on the clipboard. A check that
// stops the command in the window is its message on stderr, exit 1.
int RunFocalAdhesions(const std::vector<std::string> &args) {
  const cli::ParsedArgs parsed =
      cli::ParseArgs(args, {"--green", "--red", "--blue", "--factor", "--background", "--cells", "--rois"});
  if (!parsed.positional.empty())
    throw cli::UsageError("unexpected argument \"" + parsed.positional[0] + "\"");
  if (!parsed.Has("--cells") && !parsed.Has("--rois"))
    throw cli::UsageError("--cells FILE or --rois FILE is required");
  if (parsed.Has("--cells") && parsed.Has("--rois"))
    throw cli::UsageError("--cells and --rois cannot be given together");
  const auto factor = static_cast<std::uint8_t>(cli::ParseInteger(parsed.Get("--factor", "50"), 10, 210, "--factor"));
  const std::optional<TRect> background = cli::ParseBackgroundOption(parsed);
  std::vector<tPoints> cells = parsed.Has("--cells") ? ReadCells(parsed.Get("--cells")) : std::vector<tPoints>{};

  ChannelModel channels;
  cli::LoadChannelOptions(parsed, channels);
  // Without an image the report's own check speaks, not the area's.
  if (background && channels.LoadCount > 0)
    cli::ApplyBackgroundArea(channels, *background);
  // The ROI file is read for the loaded image's size.
  if (parsed.Has("--rois") && channels.LoadCount > 0)
    cells = cli::ReadRoiOption(parsed.Get("--rois"), channels).Cells;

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
                         "--cells FILE|--rois FILE",
                         &RunFocalAdhesions};

} // namespace
