#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Channels.h"
#include "CliCommon.h"
#include "CliInput.h"
#include "CliRois.h"
#include "FocalAdhesionInput.h"
#include "FocalAdhesionReport.h"

namespace {

struct tCellLine {
  int line = 0;
  tPoints points;
};

/// One outline a line: "x,y x,y x,y ..." separated by blanks; as in a ROI
/// file, an outline needs three distinct vertices.
std::vector<tCellLine> ReadCells(const std::string &fileName) {
  std::vector<tCellLine> cells;
  cli::ForEachDataLine(fileName, [&cells](int line, const std::string &content) {
    tPoints points;
    std::size_t at = 0;
    while (at < content.size()) {
      std::size_t next = content.find_first_of(" \t", at);
      if (next == std::string::npos)
        next = content.size();
      const std::string token = content.substr(at, next - at);
      const std::optional<TPoint> p = cli::ParsePoint(token);
      if (!p)
        throw cli::UsageError(Format("cells file line %d: expected x,y x,y ..., not \"%s\"", line, token.c_str()));
      points.push_back(*p);
      at = content.find_first_not_of(" \t", next);
      if (at == std::string::npos)
        break;
    }
    tPoints distinct = points;
    std::sort(distinct.begin(), distinct.end(), [](TPoint a, TPoint b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
    if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 3)
      throw cli::UsageError(Format("cells file line %d: a cell needs at least three distinct vertices", line));
    cells.push_back({line, std::move(points)});
  });
  return cells;
}

/// Every vertex on the image, as the ROI files demand of theirs.
void CheckCellsOnImage(const std::vector<tCellLine> &cells, const ChannelModel &channels) {
  const std::int32_t width = channels.ImageWidth(), height = channels.ImageHeight();
  for (const tCellLine &cell : cells)
    for (const TPoint &p : cell.points)
      if (p.X < 0 || p.Y < 0 || p.X >= width || p.Y >= height)
        throw cli::UsageError(Format("cells file line %d: vertex %d,%d lies outside the %d x %d image", cell.line, p.X,
                                     p.Y, width, height));
}

// Loads the channels as the window would, applies the background area, takes
// every outline of the cells file as an enabled cell and prints what "Copy FA
// analysis results to clipboard" would put on the clipboard. A check that
// stops the command in the window is its message on stderr, exit 1.
int RunFocalAdhesions(const cli::ParsedArgs &parsed) {
  if (!parsed.positional.empty())
    throw cli::UsageError("unexpected argument \"" + parsed.positional[0] + "\"");
  if (!parsed.Has("--cells") && !parsed.Has("--rois"))
    throw cli::UsageError("--cells FILE or --rois FILE is required");
  if (parsed.Has("--cells") && parsed.Has("--rois"))
    throw cli::UsageError("--cells and --rois cannot be given together");
  const auto factor = static_cast<std::uint8_t>(cli::IntegerOption(parsed, "--factor", 50, 10, 210));
  const std::optional<TRect> background = cli::ParseBackgroundOption(parsed);
  const std::vector<tCellLine> cellLines =
      parsed.Has("--cells") ? ReadCells(parsed.Get("--cells")) : std::vector<tCellLine>{};

  ChannelModel channels;
  cli::LoadChannelOptions(parsed, channels);
  // Without an image the report's own check speaks, not the area's.
  if (background && channels.LoadCount() > 0)
    cli::ApplyBackgroundArea(channels, *background);
  std::vector<tPoints> cells;
  cells.reserve(cellLines.size());
  if (channels.LoadCount() > 0)
    CheckCellsOnImage(cellLines, channels);
  for (const tCellLine &cell : cellLines)
    cells.push_back(cell.points);
  // The ROI file is read for the loaded image's size.
  if (parsed.Has("--rois") && channels.LoadCount() > 0)
    cells = cli::ReadRoiOption(parsed.Get("--rois"), channels).Cells;

  std::vector<tFACellBoundary> boundaries;
  boundaries.reserve(cells.size());
  for (const tPoints &points : cells)
    boundaries.push_back(tFACellBoundary{&points, true});
  const tFAInput input = FocalAdhesionInputOf(channels, factor, std::move(boundaries));

  // The checks' messages are failures here: EFocalAdhesionCheck is an EError.
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(input);
  std::cout << report.Text;
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{
    {.name = "fa",
     .synopsis = "fa [--green FILE] --red FILE [--blue FILE] [--image FILE] [--pixel-size UM] [--factor PERCENT] "
                 "[--background L,T,R,B] "
                 "--cells FILE|--rois FILE",
     .description = "Prints the focal adhesion report of the cells outlined in the cells file, as \"Copy FA analysis "
                    "results to clipboard\" copies it.",
     .options =
         cli::WithChannelOptions({cli::FactorOption,
                                  cli::BackgroundOption,
                                  {"cells", "FILE", "The cell outlines, one a line: x,y x,y ..."},
                                  {"rois", "FILE", "A ROI file (.rois.txt, .roi or RoiSet.zip): its cell outlines."}}),
     .run = &RunFocalAdhesions}};

} // namespace
