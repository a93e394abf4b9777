#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Channels.h"
#include "ImagePointer.h"
#include "Measurements.h"
#include "PlainResultsTable.h"
#include "RecordingFrontEnd.h"
#include "Session.h"
#include "qvROI.h"

/// Image1 without a widget: a picture, and the areas shown recorded.
class tRecordingControl : public tPictureImageControl {
public:
  std::vector<TRect> shown;
  void ShowArea(const TRect &Area) override { shown.push_back(Area); }
};

/// \brief A front end that keeps the status bar's text and counts the
/// focus taken from the controls.
class tPointerFrontEnd : public tRecordingFrontEnd {
public:
  std::string Status = "hint";
  int FocusCleared = 0;
  void SetStatusText(const std::string &Text) override { Status = Text; }
  void ClearFocus() override { ++FocusCleared; }
};

/// \brief The session's measuring state without a window: a session whose
/// slots are loaded from samples in memory, with a plain results table, an
/// image control that records what it shows and a front end that records
/// what it is told. The parts are the session's own, read and driven here.
class MeasureScene : public testing::Test {
protected:
  MeasureScene() {
    measure.SetResultsTable(&table);
    measure.RefreshResultsTable();
  }

  /// Loads a slot from samples as a file load would; the first load fixes the size.
  void Load(int slot, int width, int height, const tUInt16s &samples, const std::string &fileName = "img.tif") {
    session.LoadSamples(slot, width, height, samples, fileName);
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

  tRecordingControl image;
  tPointerFrontEnd frontEnd;
  tSession session{frontEnd, image};
  ChannelModel &channels = session.Channels();
  tqvRegionOfInterestGroup &group = session.Group();
  MeasurementModel &measure = session.Measure();
  ImagePointer &pointer = session.Pointer();
  tPlainResultsTable table;
  /// "Copy result to clipbaord" as the session runs it.
  void Copy() { clipboard.push_back(measure.ExportResults()); }

  std::vector<std::string> clipboard;
};
