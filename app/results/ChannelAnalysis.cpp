/*
 * Carries files, planes, levels and calibration between the channel model and an analysis record,
 * and makes the focal adhesion report from the Red channel. FillChannelAnalysis and
 * RestoreChannelAnalysis are counterparts and must agree on units and on how a plane is written.
 * Restoring depends on its order: images first, then calibration and background area, and the
 * levels last, since a later step overrides an earlier one. ReportForFiles stands apart from the
 * record: it runs detection and measurement on the input it is given.
 */
#include "ChannelAnalysis.h"

#include <array>

#include <filesystem>
#include <memory>

namespace {

// The file's name without folders and without its last extension, as the
// clipboard heads a channel's column.
std::string BaseName(const std::string &path) {
  // Backslash and colon count as separators too, whatever the platform: "C:\data\a.b.tif" gives
  // "a.b".
  const std::size_t slash = path.find_last_of("\\:/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos)
    name.erase(dot);
  return name;
}

// Falls back to the path as given when it cannot be made absolute. The normalising works on the
// text alone: "/a/../b" becomes "/b" without following links.
std::string AbsolutePath(const std::string &path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

} // namespace

std::string DefaultField(const ChannelModel &Channels) {
  if (Channels.Channel(FARedSlot).Loaded)
    return BaseName(Channels.Channel(FARedSlot).FileName);
  for (int c = 0; c < ChannelCount; ++c)
    if (Channels.Channel(c).Loaded)
      return BaseName(Channels.Channel(c).FileName);
  return {};
}

std::optional<tCalibration> CalibrationOf(const ChannelModel &Channels) {
  const std::optional<tPixelSize> size = Channels.PixelSize();
  if (!size)
    return std::nullopt;
  return tCalibration{size->X, size->Y, "um", size->Source};
}

// Z must be "max" or start with a number, because stol throws on other text; this undoes the
// conversion in FillChannelAnalysis.
tPlaneChoice PlaneOf(const tAnalysisInput &Input) {
  tPlaneChoice choice;
  choice.Channel = Input.Channel;
  choice.Z = Input.Z == "max" ? ZMaximum : static_cast<std::int32_t>(std::stol(Input.Z));
  choice.T = Input.T;
  return choice;
}

// Without a recorded calibration the model keeps the pixel size it has.
void RestoreCalibration(ChannelModel &Channels, const tAnalysisFile &Analysis) {
  if (Analysis.Calibration)
    Channels.SetPixelSize(tPixelSize{Analysis.Calibration->X, Analysis.Calibration->Y, Analysis.Calibration->Source});
}

// Expects a fresh record: inputs are appended, and slots that are not loaded, like a missing
// background area, leave what is already there untouched.
void FillChannelAnalysis(tAnalysisFile &Analysis, const ChannelModel &Channels, tWorkShare *Share) {
  // The files' digests first, each file read once more: in parts through the share.
  std::array<tFileDigest, ChannelCount> digests{};
  // Each part writes only its own element of digests, so the parts need no lock between them.
  ForEachPart(Share, ChannelCount, [&](std::size_t c) {
    const TChannel &channel = Channels.Channel(static_cast<int>(c));
    if (channel.Loaded)
      digests[c] = FileDigest(channel.FileName);
  });
  for (int c = 0; c < ChannelCount; ++c) {
    const TChannel &channel = Channels.Channel(c);
    if (!channel.Loaded)
      continue;
    tAnalysisInput input;
    input.Slot = SlotKey(static_cast<std::size_t>(c));
    input.Path = AbsolutePath(channel.FileName);
    const tFileDigest &digest = digests[static_cast<std::size_t>(c)];
    input.Size = digest.Size;
    input.Sha256 = digest.Sha256;
    input.Channel = channel.Plane.Channel;
    input.Z = channel.Plane.Z == ZMaximum ? "max" : std::to_string(channel.Plane.Z);
    input.T = channel.Plane.T;
    Analysis.Inputs.push_back(input);
    tAnalysisChannelSettings &settings = Analysis.Channels[static_cast<std::size_t>(c)];
    settings.Loaded = true;
    // The model holds a fraction, the record a percentage: 0.05 is stored as 5, and
    // RestoreChannelLevels divides by 100 again.
    settings.Percentage = channel.BackgroundFraction * 100;
    settings.BlackLevel = channel.BackgroundLevel;
  }
  const TRect &area = Channels.BackgroundRect();
  // Equal left and right edges stand for no area; the record's optional then stays unset.
  if (area.Left != area.Right)
    Analysis.BackgroundArea = area;
}

void RestoreChannelAnalysis(ChannelModel &Channels, const tAnalysisFile &Analysis) {
  Channels.CloseImages();
  // Inputs find their slot by name and not by their position in the list.
  for (const tAnalysisInput &input : Analysis.Inputs)
    for (int c = 0; c < ChannelCount; ++c)
      if (input.Slot == SlotKey(static_cast<std::size_t>(c)))
        Channels.LoadChannel(input.Path, c, PlaneOf(input));
  RestoreCalibration(Channels, Analysis);
  if (Analysis.BackgroundArea)
    Channels.SetBackgroundFromRect(*Analysis.BackgroundArea);
  RestoreChannelLevels(Channels, Analysis);
}

tChannelChange RestoreChannelLevels(ChannelModel &Channels, const tAnalysisFile &Analysis) {
  tChannelChange change;
  // The area sets the black levels to its means; a level the user set
  // afterwards is set again, last.
  for (int c = 0; c < ChannelCount; ++c) {
    const tAnalysisChannelSettings &settings = Analysis.Channels[static_cast<std::size_t>(c)];
    // A slot needs both recorded settings and a loaded image; otherwise its levels stay as they
    // are.
    if (!settings.Loaded || !Channels.Channel(c).Loaded)
      continue;
    change |= Channels.SetBackgroundFraction(c, settings.Percentage / 100);
    // Compared only after the fraction is set, so the test sees the level as it stands then, and a
    // level that already matches adds nothing to the reported change.
    if (Channels.Channel(c).BackgroundLevel != settings.BlackLevel)
      change |= Channels.SetBackgroundLevel(c, settings.BlackLevel);
  }
  return change;
}

std::optional<tFocalAdhesionReport> ReportForFiles(const tFAInput &Input, tFAWorkspace *Workspace) {
  const tFAChannel &red = Input.Channels[FARedSlot];
  if (!red.Loaded || red.Samples == nullptr || Input.CellBoundaries.empty())
    return std::nullopt;
  // A workspace of its own only when the caller keeps none: its detector's
  // buffers are worth keeping, not making.
  std::unique_ptr<tFAWorkspace> own;
  // Declared outside this branch so that it outlives the reference taken below.
  if (Workspace == nullptr)
    own = std::make_unique<tFAWorkspace>();
  tFAWorkspace &work = Workspace != nullptr ? *Workspace : *own;
  // The order is fixed: the detector needs its samples before Detect, and the measurement takes
  // the labels and particles from that same run.
  work.Detector.SetSamples(*red.Samples, Input.ImageWidth, Input.ImageHeight);
  work.Detector.Detect(Input.ThresholdFactor, work.Labels, work.Particles, work.Share);
  return MeasureFocalAdhesions(Input, MakeCells(Input), work.Labels, work.Particles, work.Share);
}

// Hashes each input file in full again, so the time it takes grows with the size of the files.
std::string ChangedInputsMessage(const tAnalysisFile &Analysis) {
  const std::string files = ChangedInputsWarning(Analysis);
  if (files.empty())
    return {};
  return "These input files have changed since the analysis was saved:\n" + files;
}
