/*
 * Turns a command line into point measurements. Options are checked first; then one tAnalysis is
 * filled, either from a reopened analysis file or from channel images, and the background, the
 * clicked points and the ROI file's points are applied to it in that order. The channel and
 * measurement models are references into that analysis, so each step works on what the earlier
 * ones left. The result goes to stdout as one text, or to files when --out is given.
 */
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Analysis.h"
#include "AnalysisResults.h"
#include "Channels.h"
#include "CliCommon.h"
#include "CliInput.h"
#include "CliResults.h"
#include "CliRois.h"
#include "Measurements.h"

namespace {

// Keeps the file's line number beside the point, because the bounds check in RunMeasure comes
// after parsing and its message names the line.
struct tNumberedPoint {
  int line = 0;
  TPoint point;
};

// One malformed line ends the whole read with a usage error. File order and repeated points are
// kept, and a file without data lines gives an empty list.
std::vector<tNumberedPoint> ReadPoints(const std::string &fileName) {
  std::vector<tNumberedPoint> points;
  cli::ForEachDataLine(fileName, [&points](int line, const std::string &content) {
    const std::optional<TPoint> point = cli::ParsePoint(content);
    if (!point)
      throw cli::UsageError(Format("points file line %d: expected x,y, not \"%s\"", line, content.c_str()));
    points.push_back(tNumberedPoint{line, *point});
  });
  return points;
}

// Loads the channels as the window would, applies the background area, and
// Shift-clicks each point at full size, where view and image pixels agree,
// or restores the points of a ROI file; then prints what "Copy result to
// clipbaord" would put on the clipboard.
int RunMeasure(const cli::ParsedArgs &parsed) {
  if (!parsed.positional.empty())
    throw cli::UsageError("unexpected argument \"" + parsed.positional[0] + "\"");
  // --out and --field are not in the refused list, so a reopened analysis can still be written to
  // files.
  const bool reopen = parsed.Has("--analysis");
  if (reopen)
    cli::RefuseWithAnalysis(parsed, {"--green", "--red", "--blue", "--image", "--pixel-size", "--shape", "--size",
                                     "--background", "--points", "--rois"});
  else if (!parsed.Has("--points") && !parsed.Has("--rois"))
    throw cli::UsageError("--points FILE or --rois FILE is required");
  if (parsed.Has("--points") && parsed.Has("--rois"))
    throw cli::UsageError("--points and --rois cannot be given together");

  tRoiShape shape = tRoiShape::Round;
  const std::string shapeText = parsed.Get("--shape", "round");
  if (shapeText == "square")
    shape = tRoiShape::Square;
  else if (shapeText != "round")
    throw cli::UsageError("--shape must be round or square, not \"" + shapeText + "\"");
  const auto size = static_cast<std::int32_t>(cli::IntegerOption(parsed, "--size", DefaultRoiSize, 1, MaxRoiSize));
  const std::optional<TRect> background = cli::ParseBackgroundOption(parsed);

  // Read before the images are loaded, so a malformed points file fails early. Without --points
  // the list is empty and the click loop below does nothing.
  const std::vector<tNumberedPoint> points =
      parsed.Has("--points") ? ReadPoints(parsed.Get("--points")) : std::vector<tNumberedPoint>{};

  // The analysis the window's session holds, without its pictures.
  tAnalysis analysis;
  ChannelModel &channels = analysis.Channels();
  MeasurementModel &measure = analysis.Measure();
  measure.SetRoiShape(shape);
  measure.SetRoiSize(size);

  // Declared outside the branch because the field name for --out is chosen from it later; it stays
  // empty when no analysis is reopened.
  std::optional<tAnalysisFile> opened;
  if (reopen) {
    opened = cli::ReadAnalysisOption(parsed.Get("--analysis"));
    RestorePoints(analysis, *opened);
  } else {
    cli::LoadChannelOptions(parsed, channels);
  }
  // Needs the channels loaded above, and comes before the clicks so that they meet the background
  // already applied.
  if (background)
    analysis.MeasureAgain(cli::ApplyBackgroundArea(channels, *background));

  for (const tNumberedPoint &entry : points) {
    // Coordinates count from 0: on an image 512 wide, x = 511 passes and x = 512 is refused. With
    // no channel loaded there is no size to check against.
    const TPoint p = entry.point;
    // Only the image can be clicked.
    if (channels.LoadCount() > 0 &&
        (p.X < 0 || p.Y < 0 || p.X >= channels.ImageWidth() || p.Y >= channels.ImageHeight()))
      throw cli::UsageError(Format("points file line %d: %d,%d lies outside the %d x %d image", entry.line, p.X, p.Y,
                                   channels.ImageWidth(), channels.ImageHeight()));
    analysis.ShiftClick(p.X, p.Y);
  }
  // A file's points are restored as listed, also where they lie together.
  if (parsed.Has("--rois")) {
    const std::string file = parsed.Get("--rois");
    const tRoiSet set = analysis.ReadRoiFile(file);
    measure.AppendMeasurements(set.Points);
    cli::NoteRoiFile(set.SizeNote(file, channels.ImageWidth(), channels.ImageHeight()));
    cli::NoteSkippedRois(file, set.SkippedSummary());
  }

  // Returns before the export below, so the results go either to files or to stdout, not both.
  if (parsed.Has("--out")) {
    const std::string field = cli::FieldName(parsed, opened, DefaultField(channels));
    WriteResultFiles(parsed.Get("--out"), PointResultFiles(analysis, field));
    return 0;
  }
  std::cout << measure.ExportResults();
  std::cout.flush();
  return 0;
}

const cli::Registrar reg{
    {.name = "measure",
     .synopsis = "measure [--green FILE] [--red FILE] [--blue FILE] [--image FILE] [--pixel-size UM] "
                 "[--shape round|square] [--size N] "
                 "[--background L,T,R,B] --points FILE|--rois FILE [--out DIR] [--field NAME] | "
                 "measure --analysis FILE [--out DIR] [--field NAME]",
     .description =
         "Measures a point ROI at each point of the points file as Shift-clicks would, or restores each point "
         "of a ROI file, and prints what \"Copy result to clipbaord\" copies.",
     .options = cli::WithChannelOptions(
         {{"shape", "round|square", "The ROIs' shape (default round)."},
          {"size", "N", "The ROIs' size N, 1 to 499 (default 8)."},
          cli::BackgroundOption,
          {"points", "FILE", "One point a line: x,y."},
          {"rois", "FILE", "A ROI file (.rois.txt, .roi or RoiSet.zip): its points, restored in file order."},
          cli::OutOption,
          cli::FieldOption,
          cli::AnalysisOption}),
     .run = &RunMeasure}};

} // namespace
