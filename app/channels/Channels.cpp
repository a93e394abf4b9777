#include "Channels.h"

#include <cmath>
#include <exception>
#include <utility>

#include "qvStream.h"
#include "qvSystem.h"
#include "qvTiffImage.h"

ChannelModel::ChannelModel() {
  for (int i = 0; i < ChannelCount; ++i)
    InitChannel(i, nullptr, ChannelLetters[i]);
}

void ChannelModel::InitChannel(int Index, tChannelControls *Controls, const std::string &Name) {
  TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  channel.Controls = Controls;
  channel.Index = Index;
  channel.Visible = true;
  channel.BackgroundFraction = DefaultBackgroundFraction;
  channel.MinLevel = 0;
  channel.MaxLevel = 65535;
  channel.BackgroundLevel = 0;
  channel.SubtractedBackground = 0;
  if (channel.Controls)
    WriteComboText(channel, FormatPercentText(DefaultBackgroundFraction));
  ClearChannel(Index);
  channel.Name = Name;
}

void ChannelModel::ClearChannel(int Index) {
  TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  channel.Loaded = false;
  channel.FileName.clear();
  channel.Samples = tUInt16s();
  channel.BackgroundFraction = DefaultBackgroundFraction;
  channel.SubtractedBackground = 0;
  UpdateChannelControls(Index);
}

void ChannelModel::UpdateChannelControls(int Index) {
  const TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  if (!channel.Controls)
    return;
  channel.Controls->SetComboEnabled(channel.Loaded);
  channel.Controls->SetShowChecked(channel.Visible);
  channel.Controls->SetShowEnabled(channel.Loaded);
}

void ChannelModel::SetChannelVisible(int Index, bool Value) {
  TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  if (Value == channel.Visible)
    return;
  channel.Visible = Value;
  if (channel.Controls)
    channel.Controls->SetShowChecked(Value);
  if (channel.Loaded && hooks_.RenderComposite)
    hooks_.RenderComposite();
}

void ChannelModel::BeginLoad() {
  if (hooks_.SetDropsAccepted)
    hooks_.SetDropsAccepted(false);
  BeginViewUpdate();
}

void ChannelModel::EndLoad() {
  // Drops are accepted again even when putting the view on the screen fails;
  // that failure is the one reported.
  try {
    EndViewUpdate();
  } catch (...) {
    try {
      if (hooks_.SetDropsAccepted)
        hooks_.SetDropsAccepted(true);
    } catch (...) {
    }
    throw;
  }
  if (hooks_.SetDropsAccepted)
    hooks_.SetDropsAccepted(true);
}

void ChannelModel::LoadChannel(const std::string &FileName, int Index, const tPlaneChoice &Choice) {
  if (const std::exception_ptr maskFailure = LoadChannelFile(FileName, Index, Choice))
    std::rethrow_exception(maskFailure);
}

int ChannelModel::LoadFileChannels(const std::string &FileName, std::int32_t Z, std::int32_t T) {
  int loaded = 0;
  if (const std::exception_ptr maskFailure = LoadFileChannelsOf(FileName, Z, T, loaded))
    std::rethrow_exception(maskFailure);
  return loaded;
}

std::exception_ptr ChannelModel::LoadFileChannelsOf(const std::string &FileName, std::int32_t Z, std::int32_t T,
                                                    int &loaded) {
  std::vector<int> free;
  for (int i = 0; i < ChannelCount; ++i)
    if (!channels_[static_cast<std::size_t>(i)].Loaded)
      free.push_back(i);
  if (free.empty())
    throw EError("All channels are in use. Please use menu to load channel.");
  const tTiffHeader header = ReadImageFileHeader(FileName);
  // Each page is decoded once for all the channels it holds.
  std::vector<tPlaneChoice> choices;
  for (std::int32_t c = 0; c < header.Channels && choices.size() < free.size(); ++c)
    choices.push_back(tPlaneChoice{c, Z, T});
  std::vector<tTiffPlane> planes = ReadImageFilePlanes(FileName, header, choices);
  std::exception_ptr maskFailure;
  for (std::size_t k = 0; k < planes.size(); ++k) {
    tTiffPlane &plane = planes[k];
    const std::exception_ptr failure = [&] {
      tBracket<ChannelModel, &ChannelModel::BeginLoad, &ChannelModel::EndLoad> bracket(*this);
      std::exception_ptr mask = LoadPage(free[k], plane.Width, plane.Height, std::move(plane.Samples), FileName);
      SetPlaneInfo(free[k], header, choices[k], plane);
      return mask;
    }();
    if (!maskFailure)
      maskFailure = failure;
    ++loaded;
  }
  if (header.Channels > loaded)
    throw EError("All channels are in use. Please use menu to load channel.");
  return maskFailure;
}

void ChannelModel::SetPlaneInfo(int Index, const tTiffHeader &Header, const tPlaneChoice &Choice,
                                const tTiffPlane &Plane) {
  TChannel &channel = channels_[static_cast<std::size_t>(Index)];
  channel.ChannelName =
      Header.ChannelNames.empty() ? "" : Header.ChannelNames[static_cast<std::size_t>(Choice.Channel)];
  channel.PixelSize = Header.PixelSize;
  channel.Mapping = Plane.Mapping;
  channel.Plane = Choice;
  if (loadCount_ == 1 || calibrationSlot_ < 0 || calibrationSlot_ == Index) {
    calibrationSlot_ = Index;
    return;
  }
  const std::optional<tPixelSize> &held = channels_[static_cast<std::size_t>(calibrationSlot_)].PixelSize;
  if (held && channel.PixelSize &&
      (std::abs(held->X - channel.PixelSize->X) > 1e-9 * held->X ||
       std::abs(held->Y - channel.PixelSize->Y) > 1e-9 * held->Y))
    loadWarning_ = "The channels' pixel sizes disagree: " + channels_[static_cast<std::size_t>(calibrationSlot_)].Name +
                   " has " + FormatPixelSize(*held) + ", " + channel.Name + " has " +
                   FormatPixelSize(*channel.PixelSize) + "; " +
                   channels_[static_cast<std::size_t>(calibrationSlot_)].Name + "'s holds.";
}

std::optional<tPixelSize> ChannelModel::PixelSize() const {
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
  return Format("%.6g x %.6g \xc2\xb5m", Size.X, Size.Y);
}

void ChannelModel::LoadSamples(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples,
                               const std::string &FileName) {
  std::exception_ptr maskFailure;
  {
    tBracket<ChannelModel, &ChannelModel::BeginLoad, &ChannelModel::EndLoad> bracket(*this);
    if (Width <= 0 || Height <= 0 ||
        Samples.size() != static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
      throw EError("Failed to open file.");
    maskFailure = LoadPage(Index, Width, Height, std::move(Samples), FileName);
  }
  // As for a file: the detection's failure comes once the load has ended.
  if (maskFailure)
    std::rethrow_exception(maskFailure);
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
  page.PageCount = header.Pages;
  if (Mapping)
    *Mapping = plane.Mapping;
  if (Header)
    *Header = std::move(header);
  return page;
}

std::exception_ptr ChannelModel::LoadChannelFile(const std::string &FileName, int Index, const tPlaneChoice &Choice) {
  // Drops refused and the view bracket open until the load ends, whichever
  // way it ends.
  tBracket<ChannelModel, &ChannelModel::BeginLoad, &ChannelModel::EndLoad> bracket(*this);

  tTiffHeader header;
  tTiffPlane plane;
  tImagePage page = LoadImagePage(FileName, Choice, &header, &plane.Mapping);
  std::exception_ptr maskFailure = LoadPage(Index, page.Width, page.Height, std::move(page.Samples), FileName);
  SetPlaneInfo(Index, header, Choice, plane);
  return maskFailure;
}

std::exception_ptr ChannelModel::LoadPage(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples,
                                          const std::string &FileName) {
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
  UpdateChannelControls(Index);

  ClearHistogram(channel.Histogram);
  AccumulateHistogram(channel.Histogram, channel.Samples);
  HistogramRange(channel.Histogram, channel.MinLevel, channel.MaxLevel);

  channel.BackgroundLevel = LowerPercentileLevel(channel.Histogram, PercentileCount(channel.BackgroundFraction));
  channel.SubtractedBackground = 0;

  // The image is good whatever its particles: a failed detection does not
  // stop the load halfway. The old mask belongs to another image and goes.
  std::exception_ptr maskFailure;
  if (Index == ChannelRed && hooks_.UpdateParticleMask) {
    try {
      hooks_.UpdateParticleMask(channel.Samples, channel.ParticleMask);
    } catch (...) {
      channel.ParticleMask = tUInt16s();
      maskFailure = std::current_exception();
    }
  }
  if (hooks_.SetImageCommandsEnabled)
    hooks_.SetImageCommandsEnabled(true);

  if (loadCount_ == 1) {
    if (hooks_.LayoutView)
      hooks_.LayoutView();
  } else if (hooks_.RenderComposite) {
    hooks_.RenderComposite();
  }
  if (hooks_.RefreshMeasurements)
    hooks_.RefreshMeasurements();

  if (backgroundRect_.Left != backgroundRect_.Right)
    SetBackgroundFromRect(backgroundRect_);
  else
    // The slot's subtraction was just cleared; the label must not keep
    // showing the old value.
    UpdateBackgroundLabel();
  return maskFailure;
}

void ChannelModel::LoadDroppedFiles(const std::vector<std::string> &FileNames) {
  std::exception_ptr maskFailure;
  for (const std::string &name : FileNames) {
    // A shortcut still here is one the drop target could not resolve; its
    // error names it, where the empty name would name nothing. A file of
    // several channels fills as many free slots.
    int loaded = 0;
    const std::exception_ptr failure =
        LoadFileChannelsOf(IsShortcutFileName(name) ? ShortcutTarget(name) : name, 0, 0, loaded);
    if (!maskFailure)
      maskFailure = failure;
  }
  if (maskFailure)
    std::rethrow_exception(maskFailure);
}

int ChannelModel::LoadStartupFiles(const std::vector<std::string> &FileNames) {
  int loaded = 0;
  std::exception_ptr maskFailure;
  try {
    // Each file fills the next free slots, one per channel it has: single
    // channel files go to Green, Red, Blue in order.
    for (std::size_t i = 0; i < FileNames.size() && i < ChannelCount; ++i) {
      const std::exception_ptr failure = LoadFileChannelsOf(FileNames[i], 0, 0, loaded);
      if (!maskFailure)
        maskFailure = failure;
    }
  } catch (const std::exception &) {
    // Start-up loads fail silently; the window opens with what it has.
  }
  if (maskFailure)
    std::rethrow_exception(maskFailure);
  return loaded;
}

void ChannelModel::CloseImages() {
  for (int i = 0; i < ChannelCount; ++i)
    SetBackgroundFraction(i, DefaultBackgroundFraction);

  loadCount_ = 0;
  calibrationSlot_ = -1;
  userPixelSize_.reset();
  if (hooks_.ForgetRois)
    hooks_.ForgetRois();
  imageWidth_ = 0;
  imageHeight_ = 0;

  for (int i = 0; i < ChannelCount; ++i)
    ClearChannel(i);
  if (hooks_.SetImageCommandsEnabled)
    hooks_.SetImageCommandsEnabled(false);
  backgroundRect_ = TRect{};

  if (hooks_.RefreshResultsTable)
    hooks_.RefreshResultsTable();
  if (hooks_.LayoutView)
    hooks_.LayoutView();
  UpdateBackgroundLabel();
}

void ChannelModel::BeginViewUpdate() {
  ++updateDepth_;
}

void ChannelModel::EndViewUpdate() {
  if (updateDepth_ <= 0)
    return;
  --updateDepth_;
  if (updateDepth_ == 0 && refreshPending_)
    RefreshView();
}

void ChannelModel::RefreshView() {
  if (updateDepth_ > 0) {
    refreshPending_ = true;
    return;
  }
  refreshPending_ = false;
  if (loadCount_ != 0 && hooks_.PaintView)
    hooks_.PaintView();
}

std::uint32_t ChannelModel::PercentileCount(double Fraction) const {
  const double pixels = static_cast<double>(static_cast<std::int64_t>(imageWidth_) * imageHeight_);
  const std::int64_t count = RoundHalfEven(pixels * Fraction);
  if (count <= 0)
    return 0;
  return count > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}
