#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Channels.h"
#include "Measurements.h"
#include "PlainResultsTable.h"
#include "qvROI.h"

/// \brief The session's measuring state without a window: a channel model
/// whose slots are loaded from samples in memory, the ROI group, the
/// measurements with a plain table and a clipboard that records what it is
/// given, wired as the session wires them.
class MeasureScene : public testing::Test {
protected:
  MeasureScene() {
    measure.SetResultsTable(&table);
    channelHooks.RefreshMeasurements = [this] { measure.RefreshMeasurements(); };
    channelHooks.RefreshResultsTable = [this] { measure.RefreshResultsTable(); };
    channels.SetHooks(channelHooks);
    group.OnROIChanged = [this](tqvRegionOfInterest *roi, int point) { measure.RoiChanged(roi, point); };
    group.OnSelectionChanged = [this](tqvRegionOfInterestGroup &g, tqvRegionOfInterest *roi, int point) {
      measure.RoiSelectionChanged(g, roi, point);
    };
    measure.RefreshResultsTable();
  }
  ~MeasureScene() override {
    // The ROIs go first, reporting to nobody.
    group.OnInvalidate = nullptr;
    group.OnQueryAction = nullptr;
    group.OnROIChanged = nullptr;
    group.OnSelectionChanged = nullptr;
    group.FreeAll();
  }

  /// Loads a slot from samples as a file load would; the first load fixes the size.
  void Load(int slot, int width, int height, const tUInt16s &samples, const std::string &fileName = "img.tif") {
    channels.LoadSamples(slot, width, height, samples, fileName);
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

  /// What the channel model reports; a fixture adds its own and sets them again.
  tChannelHooks channelHooks;
  ChannelModel channels;
  tqvRegionOfInterestGroup group;
  MeasurementModel measure{channels, group};
  tPlainResultsTable table;
  /// "Copy result to clipbaord" as the session runs it.
  void Copy() { clipboard.push_back(measure.ExportResults()); }

  std::vector<std::string> clipboard;
};
