#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Channels.h"
#include "CliCommon.h"
#include "CliInput.h"
#include "ChannelAnalysis.h"
#include "CliResults.h"
#include "CliRois.h"
#include "FocalAdhesionInput.h"
#include "FocalAdhesionReport.h"
#include "LabelCells.h"
#include "Overlay.h"
#include "ChannelComposite.h"
#include "ResultTables.h"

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

// The picture of --out: the composite as the window shows it without the
// mask, the detection's particles, the cells (numbered as the report does,
// enabled ones only) and the analysis's points.
std::string OverlayPng(const ChannelModel &channels, const tFAInput &input, const tUInt16s &labels,
                       const tAnalysisFile &analysis) {
  tOverlayInput overlay;
  overlay.Composite = CompositePicture(channels.Channels(), channels.ImageWidth(), channels.ImageHeight(), false);
  overlay.Labels = labels;
  std::int32_t number = 0;
  for (const tFACellBoundary &boundary : input.CellBoundaries)
    overlay.Cells.push_back({*boundary.Points, boundary.Enabled, boundary.Enabled ? ++number : 0});
  for (std::size_t i = 0; i < analysis.Points.size(); ++i)
    overlay.Points.push_back({analysis.Points[i], i >= analysis.PointsEnabled.size() || analysis.PointsEnabled[i],
                              static_cast<std::int32_t>(i) + 1});
  overlay.SquarePoints = analysis.RoiShape == "square";
  overlay.PointSize = analysis.RoiSize;
  return PngBytes(OverlayPicture(overlay));
}

// The files of --out: cells.csv, adhesions.csv, analysis.json and overlay.png. A field
// without any particle is still a result (every cell with 0 adhesions), so
// the report's own checks stop only a missing Red channel or no outline.
void WriteFocalAdhesionFiles(const std::string &folder, const std::string &field, const ChannelModel &channels,
                             const tFAInput &input, const tAnalysisFile &analysis,
                             const std::vector<tLabelCell> &labelCells) {
  tFAWorkspace workspace;
  const std::optional<tFocalAdhesionReport> report = ReportForFiles(input, &workspace);
  if (!report) {
    BuildFocalAdhesionReport(input); // raises the check that applies
    throw EError("Focal adhesion channel (RED) is missing.");
  }
  const std::optional<tCalibration> &calibration = analysis.Calibration;
  tTable cellsTable = CellsTable(field, input, *report, calibration);
  if (!labelCells.empty())
    AddLabelColumns(cellsTable, labelCells);
  WriteResultFiles(folder, {{"cells.csv", CsvText(cellsTable)},
                            {"adhesions.csv", CsvText(AdhesionsTable(field, input, *report, calibration))},
                            {"analysis.json", AnalysisJson(analysis)},
                            {"overlay.png", OverlayPng(channels, input, workspace.Labels, analysis)}});
}

// Loads the channels as the window would, applies the background area, takes
// every outline of the cells file as an enabled cell and prints what "Copy FA
// analysis results to clipboard" would put on the clipboard. A check that
// stops the command in the window is its message on stderr, exit 1. With
// --out the result files are written instead.
int RunFocalAdhesions(const cli::ParsedArgs &parsed) {
  if (!parsed.positional.empty())
    throw cli::UsageError("unexpected argument \"" + parsed.positional[0] + "\"");
  const bool reopen = parsed.Has("--analysis");
  if (reopen)
    cli::RefuseWithAnalysis(parsed, {"--green", "--red", "--blue", "--image", "--pixel-size", "--factor",
                                     "--background", "--cells", "--rois", "--labels"});
  const int cellSources = parsed.Has("--cells") + parsed.Has("--rois") + parsed.Has("--labels");
  if (!reopen && cellSources == 0)
    throw cli::UsageError("--cells FILE, --rois FILE or --labels FILE is required");
  if (cellSources > 1)
    throw cli::UsageError("only one of --cells, --rois and --labels can be given");
  std::optional<tAnalysisFile> opened;
  if (reopen)
    opened = cli::ReadAnalysisOption(parsed.Get("--analysis"));
  const auto factor = opened ? static_cast<std::uint8_t>(opened->ThresholdFactor)
                             : static_cast<std::uint8_t>(cli::IntegerOption(parsed, "--factor", 50, 10, 210));
  const std::optional<TRect> background = cli::ParseBackgroundOption(parsed);
  const std::vector<tCellLine> cellLines =
      parsed.Has("--cells") ? ReadCells(parsed.Get("--cells")) : std::vector<tCellLine>{};
  std::vector<tPoints> cells;
  std::vector<bool> enabled;

  ChannelModel channels;
  if (opened) {
    RestoreChannelAnalysis(channels, *opened);
    for (const tAnalysisCell &cell : opened->Cells) {
      cells.push_back(cell.Vertices);
      enabled.push_back(cell.Enabled);
    }
  } else {
    cli::LoadChannelOptions(parsed, channels);
  }
  // Without an image the report's own check speaks, not the area's.
  if (background && channels.LoadCount() > 0)
    cli::ApplyBackgroundArea(channels, *background);
  if (channels.LoadCount() > 0)
    CheckCellsOnImage(cellLines, channels);
  for (const tCellLine &cell : cellLines) {
    cells.push_back(cell.points);
    enabled.push_back(true);
  }
  // The ROI file is read for the loaded image's size.
  if (parsed.Has("--rois") && channels.LoadCount() > 0) {
    cells = cli::ReadRoiOption(parsed.Get("--rois"), channels).Cells;
    enabled.assign(cells.size(), true);
  }

  // Cells of a label image: their outlines, and the particles assigned by
  // the label under each one's rounded centroid.
  std::vector<tLabelCell> labelCells;
  std::vector<std::int32_t> cellOfPixel;
  if (parsed.Has("--labels") && channels.LoadCount() > 0) {
    const tLabelImage labels = ReadLabelImageFor(parsed.Get("--labels"), channels.ImageWidth(), channels.ImageHeight());
    labelCells = LabelCells(labels);
    for (const tLabelCell &cell : labelCells)
      cells.push_back(cell.Outline);
    enabled.assign(cells.size(), true);
    cellOfPixel = CellOfPixel(labels, labelCells);
  }

  std::vector<tFACellBoundary> boundaries;
  boundaries.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i)
    boundaries.push_back(tFACellBoundary{&cells[i], enabled[i]});
  tFAInput input = FocalAdhesionInputOf(channels, factor, std::move(boundaries));
  if (!cellOfPixel.empty())
    input.CellOfPixel = &cellOfPixel;

  if (parsed.Has("--out")) {
    // A reopened analysis keeps what fa does not change (its points); the
    // inputs are read again and the time is now.
    tAnalysisFile analysis = opened ? *opened : NewAnalysisFile();
    if (opened) {
      const tAnalysisFile fresh = NewAnalysisFile();
      analysis.Version = fresh.Version;
      analysis.Created = fresh.Created;
      analysis.Inputs.clear();
      analysis.Channels = {};
      analysis.BackgroundArea.reset();
    }
    FillChannelAnalysis(analysis, channels);
    analysis.Calibration = CalibrationOf(channels);
    analysis.ThresholdFactor = factor;
    analysis.Cells.clear();
    for (const tFACellBoundary &boundary : input.CellBoundaries)
      analysis.Cells.push_back({*boundary.Points, boundary.Enabled});
    analysis.Field = cli::FieldName(parsed, opened, DefaultField(channels));
    WriteFocalAdhesionFiles(parsed.Get("--out"), analysis.Field, channels, input, analysis, labelCells);
    return 0;
  }

  // The checks' messages are failures here: EFocalAdhesionCheck is an EError.
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(input);
  std::cout << report.Text;
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{
    {.name = "fa",
     .synopsis = "fa [--green FILE] --red FILE [--blue FILE] [--image FILE] [--pixel-size UM] [--factor PERCENT] "
                 "[--background L,T,R,B] --cells FILE|--rois FILE|--labels FILE [--out DIR] [--field NAME] | "
                 "fa --analysis FILE [--out DIR] [--field NAME]",
     .description = "Prints the focal adhesion report of the cells outlined in the cells file, as \"Copy FA analysis "
                    "results to clipboard\" copies it.",
     .options = cli::WithChannelOptions(
         {cli::FactorOption,
          cli::BackgroundOption,
          {"cells", "FILE", "The cell outlines, one a line: x,y x,y ..."},
          {"rois", "FILE", "A ROI file (.rois.txt, .roi or RoiSet.zip): its cell outlines."},
          {"labels", "FILE",
           "A label image (8, 16 or 32 bits, 0 the background): one cell per label, in ascending order; an adhesion "
           "belongs to the label under its rounded centroid."},
          cli::OutOption,
          cli::FieldOption,
          cli::AnalysisOption}),
     .run = &RunFocalAdhesions}};

} // namespace
