#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Channels.h"
#include "CliCommon.h"
#include "CliInput.h"
#include "CliRois.h"
#include "ImagePointer.h"
#include "Measurements.h"
#include "qvROI.h"

namespace {

struct tNumberedPoint {
  int line = 0;
  TPoint point;
};

/// "x,y" with blanks allowed around each number.
bool ParsePoint(const std::string &text, TPoint &point) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
    return false;
  return cli::ParseInt32(cli::Trim(text.substr(0, comma)), point.X) &&
         cli::ParseInt32(cli::Trim(text.substr(comma + 1)), point.Y);
}

std::vector<tNumberedPoint> ReadPoints(const std::string &fileName) {
  std::vector<tNumberedPoint> points;
  cli::ForEachDataLine(fileName, [&points](int line, const std::string &content) {
    tNumberedPoint entry{line, {}};
    if (!ParsePoint(content, entry.point))
      throw cli::UsageError(Format("points file line %d: expected x,y, not \"%s\"", line, content.c_str()));
    points.push_back(entry);
  });
  return points;
}

// Loads the channels as the window would, applies the background area, and
// Shift-clicks each point at full size, where view and image pixels agree;
// then prints what "Copy result to clipbaord" would put on the clipboard.
int RunMeasure(const std::vector<std::string> &args) {
  const cli::ParsedArgs parsed =
      cli::ParseArgs(args, {"--green", "--red", "--blue", "--shape", "--size", "--background", "--points", "--rois"});
  if (!parsed.positional.empty())
    throw cli::UsageError("unexpected argument \"" + parsed.positional[0] + "\"");
  if (!parsed.Has("--points") && !parsed.Has("--rois"))
    throw cli::UsageError("--points FILE or --rois FILE is required");
  if (parsed.Has("--points") && parsed.Has("--rois"))
    throw cli::UsageError("--points and --rois cannot be given together");

  std::uint8_t shape = 0;
  const std::string shapeText = parsed.Get("--shape", "round");
  if (shapeText == "square")
    shape = 1;
  else if (shapeText != "round")
    throw cli::UsageError("--shape must be round or square, not \"" + shapeText + "\"");
  const auto size = static_cast<std::int32_t>(cli::ParseInteger(parsed.Get("--size", "8"), 1, 499, "--size"));
  const std::optional<TRect> background = cli::ParseBackgroundOption(parsed);

  const std::vector<tNumberedPoint> points =
      parsed.Has("--points") ? ReadPoints(parsed.Get("--points")) : std::vector<tNumberedPoint>{};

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

  cli::LoadChannelOptions(parsed, channels);
  image.Width = channels.ImageWidth;
  image.Height = channels.ImageHeight;
  if (background)
    cli::ApplyBackgroundArea(channels, *background);

  for (const tNumberedPoint &entry : points) {
    const TPoint p = entry.point;
    // Only the image can be clicked.
    if (channels.LoadCount > 0 && (p.X < 0 || p.Y < 0 || p.X >= channels.ImageWidth || p.Y >= channels.ImageHeight))
      throw cli::UsageError(Format("points file line %d: %d,%d lies outside the %d x %d image", entry.line, p.X, p.Y,
                                   channels.ImageWidth, channels.ImageHeight));
    pointer.Image1MouseDown(mbLeft, ssShift | ssLeft, p.X, p.Y);
    pointer.Image1MouseUp(mbLeft, ssShift, p.X, p.Y);
  }
  // A file's points are restored as listed, also where they lie together.
  if (parsed.Has("--rois")) {
    const tRoiSet rois = cli::ReadRoiOption(parsed.Get("--rois"), channels);
    for (const TPoint &p : rois.Points)
      measure.AppendMeasurement(p.X, p.Y);
  }

  measure.CopyResults();
  std::cout << clipboard;
  std::cout.flush();
  return 0;
}

const cli::Registrar reg{"measure",
                         "measure [--green FILE] [--red FILE] [--blue FILE] [--shape round|square] [--size N] "
                         "[--background L,T,R,B] --points FILE|--rois FILE",
                         &RunMeasure};

} // namespace
