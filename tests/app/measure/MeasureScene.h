#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Channels.h"
#include "Measurements.h"
#include "qvROI.h"

/// \brief The window's measuring state without a window: a channel model
/// whose slots are filled in code, the ROI group, the measurements with a
/// plain table and a clipboard that records what it is given.
class MeasureScene : public testing::Test {
protected:
  MeasureScene() {
    measure.SG = &table;
    measure.Hooks.SetClipboardText = [this](const std::string &text) { clipboard.push_back(text); };
    measure.Hooks.SetResultCommandsEnabled = [this](bool on) { resultCommandsEnabled = on; };
    measure.RefreshResultsTable();
  }

  /// Fills a slot as a load would; the first load fixes the size.
  void Load(int slot, int width, int height, const tUInt16s &samples, const std::string &fileName = "img.tif") {
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(width) * height);
    if (channels.LoadCount == 0) {
      channels.ImageWidth = width;
      channels.ImageHeight = height;
    }
    TChannel &channel = channels.Channels[slot];
    channel.Loaded = true;
    channel.Samples = samples;
    channel.FileName = fileName;
    ++channels.LoadCount;
    measure.RefreshMeasurements();
  }

  /// Samples 10 * y + x.
  static tUInt16s Ramp(int width, int height) {
    tUInt16s samples(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        samples[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint16_t>(10 * y + x);
    return samples;
  }

  static tUInt16s Filled(int width, int height, std::uint16_t value) {
    return tUInt16s(static_cast<std::size_t>(width) * height, value);
  }

  ChannelModel channels;
  tqvRegionOfInterestGroup group;
  MeasurementModel measure{channels, group};
  tPlainResultsTable table;
  std::vector<std::string> clipboard;
  bool resultCommandsEnabled = false;
};
