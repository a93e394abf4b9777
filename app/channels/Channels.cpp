/*
 * Loads image planes into three channel slots and derives each slot's histogram, display range and
 * background level from the samples. A file load has two stages: const readers decode everything
 * into a tFilePlanes, then FillSlot moves each plane into its slot, so a read error leaves the
 * model as it was. The slots share one image size, set by the first load after CloseImages, and
 * one calibration, taken from calibrationSlot_ unless the user has set one.
 */
#include "Channels.h"

#include <cmath>
#include <utility>

#include "qvStream.h"
#include "qvSystem.h"
#include "qvTiffImage.h"

ChannelModel::ChannelModel() {
  for (int i = 0; i < ChannelCount; ++i)
    InitChannel(i, ChannelLetters[i]);
}

void ChannelModel::InitChannel(int Index, const std::string &Name) {
  TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  channel.Index = Index;
  channel.Visible = true;
  channel.BackgroundFraction = DefaultBackgroundFraction;
  channel.MinLevel = 0;
  channel.MaxLevel = 65535;
  channel.BackgroundLevel = 0;
  channel.SubtractedBackground = 0;
  ClearChannel(Index);
  channel.Name = Name;
}

// Name, Visible, the levels and the histogram stay as they were, and so do loadCount_ and the
// common image size: emptying one slot does not lift the size rule for the next load.
void ChannelModel::ClearChannel(int Index) {
  TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  channel.Loaded = false;
  channel.FileName.clear();
  channel.Samples = tUInt16s();
  channel.BackgroundFraction = DefaultBackgroundFraction;
  channel.SubtractedBackground = 0;
}

tChannelControlStates ChannelControlStatesOf(const TChannel &Channel) {
  tChannelControlStates states;
  states.PercentText = FormatPercentText(Channel.BackgroundFraction);
  states.PercentEnabled = Channel.Loaded;
  states.ShowEnabled = Channel.Loaded;
  states.ShowChecked = Channel.Visible;
  return states;
}

tChannelsControlStates ChannelControlStatesOf(const ChannelModel &Channels) {
  tChannelsControlStates states;
  for (std::size_t i = 0; i < states.size(); ++i)
    states[i] = ChannelControlStatesOf(Channels.Channels()[i]);
  return states;
}

tChannelChange ChannelModel::SetChannelVisible(int Index, bool Value) {
  TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  if (Value == channel.Visible)
    return {};
  channel.Visible = Value;
  tChannelChange change;
  // An empty slot keeps the new flag but asks for no render; FillSamples sets the flag back to
  // true when an image arrives.
  change.Render = channel.Loaded;
  return change;
}

void ChannelModel::LoadChannel(const std::string &FileName, int Index, const tPlaneChoice &Choice) {
  tFilePlanes file = ReadChannelPlanes(FileName, Index, Choice);
  FillSlot(file.Planes.front(), file);
}

int ChannelModel::LoadFileChannels(const std::string &FileName, std::int32_t Z, std::int32_t T) {
  tFilePlanes file = ReadFreeSlotPlanes(FileName, Z, T);
  for (tSlotPlane &plane : file.Planes)
    FillSlot(plane, file);
  // Thrown only after the planes that found a slot are in place, so a caller that catches this
  // error still has new images to show.
  if (file.Overflow)
    throw EError("All channels are in use. Please use menu to load channel.");
  return static_cast<int>(file.Planes.size());
}

tFilePlanes ChannelModel::ReadChannelPlanes(const std::string &FileName, int Index, const tPlaneChoice &Choice) const {
  tFilePlanes file;
  file.FileName = FileName;
  tSlotPlane plane;
  plane.Index = Index;
  plane.Choice = Choice;
  tImagePage page = LoadImagePage(FileName, Choice, &file.Header, &plane.Plane.Mapping);
  plane.Plane.Width = page.Width;
  plane.Plane.Height = page.Height;
  plane.Plane.Samples = std::move(page.Samples);
  file.Planes.push_back(std::move(plane));
  return file;
}

tFilePlanes ChannelModel::ReadFreeSlotPlanes(const std::string &FileName, std::int32_t Z, std::int32_t T) const {
  std::vector<int> free;
  for (int i = 0; i < ChannelCount; ++i)
    if (!channels_[static_cast<std::size_t>(i)].Loaded)
      free.push_back(i);
  if (free.empty())
    throw EError("All channels are in use. Please use menu to load channel.");
  tFilePlanes file;
  file.FileName = FileName;
  file.Header = ReadImageFileHeader(FileName);
  // Each page is decoded once for all the channels it holds.
  std::vector<tPlaneChoice> choices;
  // The k-th free slot gets the file's channel k. With slot 0 taken and a file of four channels,
  // free is {1, 2}, channels 0 and 1 are read for slots 1 and 2, and Overflow becomes true because
  // 4 > 2.
  for (std::int32_t c = 0; c < file.Header.Channels && choices.size() < free.size(); ++c)
    choices.push_back(tPlaneChoice{c, Z, T});
  std::vector<tTiffPlane> planes = ReadImageFilePlanes(FileName, file.Header, choices);
  for (std::size_t k = 0; k < planes.size(); ++k)
    file.Planes.push_back(tSlotPlane{free[k], choices[k], std::move(planes[k])});
  file.Overflow = file.Header.Channels > static_cast<std::int32_t>(file.Planes.size());
  return file;
}

void ChannelModel::FillSlot(tSlotPlane &Plane, const tFilePlanes &File) {
  // FillSamples has to run first: it may refuse the image, and it counts the load, which
  // SetPlaneInfo tests. Only the samples are moved out of the plane, so its mapping is still there
  // for the second call.
  FillSamples(Plane.Index, Plane.Plane.Width, Plane.Plane.Height, std::move(Plane.Plane.Samples), File.FileName);
  SetPlaneInfo(Plane.Index, File.Header, Plane.Choice, Plane.Plane);
}

void ChannelModel::FillSlot(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples,
                            const std::string &FileName) {
  if (Width <= 0 || Height <= 0 || Samples.size() != static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
    throw EError("Failed to open file.");
  FillSamples(Index, Width, Height, std::move(Samples), FileName);
}

void ChannelModel::SetPlaneInfo(int Index, const tTiffHeader &Header, const tPlaneChoice &Choice,
                                const tTiffPlane &Plane) {
  TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  channel.ChannelName =
      Header.ChannelNames.empty() ? "" : Header.ChannelNames[static_cast<std::size_t>(Choice.Channel)];
  channel.PixelSize = Header.PixelSize;
  channel.Mapping = Plane.Mapping;
  channel.Plane = Choice;
  // FillSamples has already counted this load, so 1 means the first since closing. The slot is
  // still -1 after loads from memory alone, which do not come through here. Reloading the
  // calibration slot replaces the reference itself, so there is nothing to compare.
  if (loadCount_ == 1 || calibrationSlot_ < 0 || calibrationSlot_ == Index) {
    calibrationSlot_ = Index;
    return;
  }
  const std::optional<tPixelSize> &held = channels_[static_cast<std::size_t>(calibrationSlot_)].PixelSize;
  // The tolerance is relative to the held size: for 0.1625, a difference above about 1.6e-10
  // counts as disagreement. If either channel lacks a calibration, there is no warning.
  if (held && channel.PixelSize &&
      (std::abs(held->X - channel.PixelSize->X) > 1e-9 * held->X ||
       std::abs(held->Y - channel.PixelSize->Y) > 1e-9 * held->Y))
    loadWarning_ = "The channels' pixel sizes disagree: " + channels_[static_cast<std::size_t>(calibrationSlot_)].Name +
                   " has " + FormatPixelSize(*held) + ", " + channel.Name + " has " +
                   FormatPixelSize(*channel.PixelSize) + "; " +
                   channels_[static_cast<std::size_t>(calibrationSlot_)].Name + "'s holds.";
}

std::optional<tPixelSize> ChannelModel::PixelSize() const {
  // The outer optional tells whether the user decided, the inner one what: an engaged outer with
  // an empty inner means no calibration and still overrides the file's.
  if (userPixelSize_)
    return *userPixelSize_;
  if (loadCount_ == 0 || calibrationSlot_ < 0)
    return std::nullopt;
  return channels_[static_cast<std::size_t>(calibrationSlot_)].PixelSize;
}

void ChannelModel::SetPixelSize(std::optional<tPixelSize> Value) {
  if (Value)
    Value->Source = "user";
  userPixelSize_ = Value;
}

void ChannelModel::ResetPixelSize() {
  userPixelSize_.reset();
}

std::string ChannelModel::TakeLoadWarning() {
  return std::exchange(loadWarning_, std::string());
}

std::string FileNoteOf(const ChannelModel &Channels) {
  if (Channels.LoadCount() == 0)
    return {};
  const std::optional<tPixelSize> size = Channels.PixelSize();
  std::string note = size ? "Pixel size " + FormatPixelSize(*size) + " (" + size->Source + ")" : "No pixel size";
  for (const TChannel &channel : Channels.Channels())
    if (channel.Loaded && channel.Mapping)
      note += Format("; %s: %.6g to %.6g", channel.Name.c_str(), channel.Mapping->Lo, channel.Mapping->Hi);
  return note;
}

std::string FormatPixelSize(const tPixelSize &Size) {
  // The two escapes are the UTF-8 bytes of the micro sign; the second ends before the m because m
  // is not a hex digit.
  return Format("%.6g x %.6g \xc2\xb5m", Size.X, Size.Y);
}

void ChannelModel::LoadSamples(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples,
                               const std::string &FileName) {
  FillSlot(Index, Width, Height, std::move(Samples), FileName);
}

tImagePage LoadImagePage(const std::string &FileName, const tPlaneChoice &Choice, tTiffHeader *Header,
                         std::optional<tSampleMapping> *Mapping) {
  tTiffHeader header;
  tTiffPlane plane = ReadImageFilePlane(FileName, Choice, &header);
  // Every plane operation later indexes y * Width + x, so a page must come
  // with exactly Width x Height samples.
  if (plane.Width <= 0 || plane.Height <= 0 ||
      plane.Samples.size() != static_cast<std::size_t>(plane.Width) * static_cast<std::size_t>(plane.Height))
    throw EError("Failed to open file.");
  tImagePage page;
  page.Samples = std::move(plane.Samples);
  page.Width = plane.Width;
  page.Height = plane.Height;
  // PageCount is copied before the header is moved away below. The caller's outputs are written
  // only once the size check has passed, so a refused file leaves them alone.
  page.PageCount = header.Pages;
  if (Mapping)
    *Mapping = plane.Mapping;
  if (Header)
    *Header = std::move(header);
  return page;
}

void ChannelModel::FillSamples(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples,
                               const std::string &FileName) {
  // This check comes before any change to the slot, so a refused image leaves it intact. Loads are
  // counted, not occupied slots: even replacing the only image needs the same size until
  // CloseImages resets the count.
  if (loadCount_ < 1) {
    imageWidth_ = Width;
    imageHeight_ = Height;
  } else if (Width != imageWidth_ || Height != imageHeight_) {
    throw EError("Error: Image must have the same dimension.");
  }
  ++loadCount_;

  TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  channel.Loaded = true;
  channel.FileName = FileName;
  channel.Samples = std::move(Samples);
  channel.Visible = true;

  ClearHistogram(channel.Histogram);
  AccumulateHistogram(channel.Histogram, channel.Samples);
  HistogramRange(channel.Histogram, channel.MinLevel, channel.MaxLevel);

  // Relies on the common size set above and the slot's own fraction: at 0.05, a 1000 x 1000 image
  // gives a count of 50000.
  channel.BackgroundLevel = LowerPercentileLevel(channel.Histogram, PercentileCount(channel.BackgroundFraction));
  channel.SubtractedBackground = 0;
}

tChannelChange ChannelModel::ApplyBackgroundAreaAgain() {
  if (backgroundRect_.Left != backgroundRect_.Right)
    return SetBackgroundFromRect(backgroundRect_);
  // The slot's subtraction was just cleared; the label must not keep
  // showing the old value.
  tChannelChange change;
  change.Label = true;
  return change;
}

void ChannelModel::CloseImages() {
  // The boxes go back to 5 % as the slots empty.
  for (int i = 0; i < ChannelCount; ++i)
    SetBackgroundFraction(i, DefaultBackgroundFraction);

  // With the count at 0 the next load may set a new image size, and with the slot at -1 PixelSize
  // no longer reads the calibration that ClearChannel leaves in a slot.
  loadCount_ = 0;
  calibrationSlot_ = -1;
  userPixelSize_.reset();
  imageWidth_ = 0;
  imageHeight_ = 0;

  for (int i = 0; i < ChannelCount; ++i)
    ClearChannel(i);
  backgroundRect_ = TRect{};
}

std::uint32_t ChannelModel::PercentileCount(double Fraction) const {
  // One factor is widened first so that the product is formed in 64 bits: 65536 x 65536 would not
  // fit in 32. The rounded count is then clamped to the unsigned 32-bit range.
  const double pixels = static_cast<double>(static_cast<std::int64_t>(imageWidth_) * imageHeight_);
  const std::int64_t count = RoundHalfEven(pixels * Fraction);
  if (count <= 0)
    return 0;
  return count > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}
