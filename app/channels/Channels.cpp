#include "Channels.h"

#include <exception>

#include "qvStream.h"
#include "qvSystem.h"
#include "qvTiffImage.h"

namespace {

const char *const ChannelNames[ChannelCount] = {"G", "R", "B"};

} // namespace

ChannelModel::ChannelModel() {
  for (int i = 0; i < ChannelCount; ++i)
    InitChannel(Channels[i], i, nullptr, ChannelNames[i]);
}

void ChannelModel::InitChannel(TChannel &Channel, int Index, tChannelControls *Controls, const std::string &Name) {
  Channel.Controls = Controls;
  Channel.Index = Index;
  Channel.Visible = true;
  Channel.BackgroundFraction = 0.05;
  Channel.MinLevel = 0;
  Channel.MaxLevel = 65535;
  Channel.BackgroundLevel = 0;
  Channel.SubtractedBackground = 0;
  if (Channel.Controls)
    WriteComboText(Channel, "5 %");
  ClearChannel(Channel);
  Channel.Name = Name;
}

void ChannelModel::ClearChannel(TChannel &Channel) {
  Channel.Loaded = false;
  Channel.FileName.clear();
  Channel.Samples = tUInt16s();
  Channel.BackgroundFraction = 0.05;
  Channel.SubtractedBackground = 0;
  UpdateChannelControls(Channel);
}

void ChannelModel::UpdateChannelControls(TChannel &Channel) {
  if (!Channel.Controls)
    return;
  Channel.Controls->SetComboEnabled(Channel.Loaded);
  Channel.Controls->SetShowChecked(Channel.Visible);
  Channel.Controls->SetShowEnabled(Channel.Loaded);
}

void ChannelModel::BeginLoad() {
  if (Hooks.SetDropsAccepted)
    Hooks.SetDropsAccepted(false);
  BeginViewUpdate();
}

void ChannelModel::EndLoad() {
  // Drops are accepted again even when putting the view on the screen fails;
  // that failure is the one reported.
  try {
    EndViewUpdate();
  } catch (...) {
    try {
      if (Hooks.SetDropsAccepted)
        Hooks.SetDropsAccepted(true);
    } catch (...) {
    }
    throw;
  }
  if (Hooks.SetDropsAccepted)
    Hooks.SetDropsAccepted(true);
}

void ChannelModel::LoadChannel(const std::string &FileName, TChannel &Channel) {
  if (const std::exception_ptr maskFailure = LoadChannelFile(FileName, Channel))
    std::rethrow_exception(maskFailure);
}

std::exception_ptr ChannelModel::LoadChannelFile(const std::string &FileName, TChannel &Channel) {
  // Drops refused and the view bracket open until the load ends, whichever
  // way it ends.
  tBracket<ChannelModel, &ChannelModel::BeginLoad, &ChannelModel::EndLoad> bracket(*this);

  tUInt16s samples;
  std::int32_t width = 0, height = 0, pageCount = 0;
  {
    tFileStream stream(FileName);
    // Every plane operation later indexes y * Width + x, so a page must come
    // with exactly Width x Height samples.
    if (!ReadTiffImage(stream, 0, samples, width, height, pageCount) || width <= 0 || height <= 0 ||
        samples.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
      throw EError("Failed to open file.");
  }
  if (LoadCount < 1) {
    ImageWidth = width;
    ImageHeight = height;
  } else if (width != ImageWidth || height != ImageHeight) {
    throw EError("Error: Image must have the same dimension.");
  }
  ++LoadCount;

  Channel.Loaded = true;
  Channel.FileName = FileName;
  Channel.Samples = std::move(samples);
  Channel.Visible = true;
  UpdateChannelControls(Channel);

  ClearHistogram(Channel.Histogram);
  AccumulateHistogram(Channel.Histogram, Channel.Samples);
  HistogramRange(Channel.Histogram, Channel.MinLevel, Channel.MaxLevel);

  Channel.BackgroundLevel = LowerPercentileLevel(Channel.Histogram, PercentileCount(Channel.BackgroundFraction));
  Channel.SubtractedBackground = 0;

  // The image is good whatever its particles: a failed detection does not
  // stop the load halfway. The old mask belongs to another image and goes.
  std::exception_ptr maskFailure;
  if (Channel.Index == ChannelRed && Hooks.UpdateParticleMask) {
    try {
      Hooks.UpdateParticleMask(Channel);
    } catch (...) {
      Channel.ParticleMask = tUInt16s();
      maskFailure = std::current_exception();
    }
  }
  if (Hooks.SetImageCommandsEnabled)
    Hooks.SetImageCommandsEnabled(true);

  if (LoadCount == 1) {
    if (Hooks.LayoutView)
      Hooks.LayoutView();
  } else if (Hooks.RenderComposite) {
    Hooks.RenderComposite();
  }
  if (Hooks.RefreshMeasurements)
    Hooks.RefreshMeasurements();

  if (BackgroundRect.Left != BackgroundRect.Right)
    SetBackgroundFromRect(BackgroundRect);
  else
    // The slot's subtraction was just cleared; the label must not keep
    // showing the old value.
    UpdateBackgroundLabel();
  return maskFailure;
}

void ChannelModel::LoadDroppedFiles(const std::vector<std::string> &FileNames) {
  std::exception_ptr maskFailure;
  for (const std::string &name : FileNames) {
    TChannel *free = nullptr;
    for (TChannel &channel : Channels)
      if (!channel.Loaded) {
        free = &channel;
        break;
      }
    if (!free)
      throw EError("All channels are in use. Please use menu to load channel.");
    // A shortcut still here is one the drop target could not resolve; its
    // error names it, where the empty name would name nothing.
    const std::exception_ptr failure = LoadChannelFile(IsShortcutFileName(name) ? ShortcutTarget(name) : name, *free);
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
    for (std::size_t i = 0; i < FileNames.size() && i < ChannelCount; ++i) {
      const std::exception_ptr failure = LoadChannelFile(FileNames[i], Channels[i]);
      if (!maskFailure)
        maskFailure = failure;
      ++loaded;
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
    SetBackgroundFraction(i, 0.05);

  LoadCount = 0;
  if (Hooks.ClearMeasurements)
    Hooks.ClearMeasurements();
  ImageWidth = 0;
  ImageHeight = 0;

  for (TChannel &channel : Channels)
    ClearChannel(channel);
  if (Hooks.SetImageCommandsEnabled)
    Hooks.SetImageCommandsEnabled(false);
  BackgroundRect = TRect{};

  if (Hooks.RefreshResultsTable)
    Hooks.RefreshResultsTable();
  if (Hooks.LayoutView)
    Hooks.LayoutView();
  UpdateBackgroundLabel();
}

void ChannelModel::BeginViewUpdate() {
  ++UpdateDepth;
}

void ChannelModel::EndViewUpdate() {
  if (UpdateDepth <= 0)
    return;
  --UpdateDepth;
  if (UpdateDepth == 0 && RefreshPending)
    RefreshView();
}

void ChannelModel::RefreshView() {
  if (UpdateDepth > 0) {
    RefreshPending = true;
    return;
  }
  RefreshPending = false;
  if (LoadCount != 0 && Hooks.PaintView)
    Hooks.PaintView();
}

std::uint32_t ChannelModel::PercentileCount(double Fraction) const {
  const double pixels = static_cast<double>(static_cast<std::int64_t>(ImageWidth) * ImageHeight);
  const std::int64_t count = RoundHalfEven(pixels * Fraction);
  if (count <= 0)
    return 0;
  return count > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}
