#pragma once

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TiffWriter.h"
#include "qvBasic.h"

/// \brief Test images written by libtiff, so that loading reads a file from
/// an independent writer, in a folder of the test's own.
class TiffFiles {
public:
  TiffFiles() {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(testing::TempDir()) /
           (std::string("fociscope-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TiffFiles() { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string &name) const { return (dir_ / name).string(); }

  /// A 16-bit grey image, one strip per row.
  std::string Write16(const std::string &name, int width, int height, const tUInt16s &samples) const {
    return fociscope::test::WriteTiff16(Path(name), width, height, samples);
  }

  /// Samples y * width + x + base.
  std::string Ramp(const std::string &name, int width, int height, std::uint16_t base = 100) const {
    tUInt16s samples(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::uint16_t>(base + i);
    return Write16(name, width, height, samples);
  }

  std::string WriteBytes(const std::string &name, const std::vector<std::uint8_t> &bytes) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return path;
  }

private:
  std::filesystem::path dir_;
};

#include <functional>
#include <memory>

#include "Channels.h"
#include "ImagePointer.h"
#include "PlainResultsTable.h"
#include "RecordingFrontEnd.h"
#include "Session.h"

/// What the front end was told, in order, as ModelTest records it.
using Log = std::vector<std::string>;

/// The message of what f throws, or "(no error)".
inline std::string MessageOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "(no error)";
}

/// \brief A front end that writes what it is told into a log: drops, the
/// layout taken, the caption, the picture put on the screen, and the
/// results table shown afresh (which is how a measuring again shows).
class tLoggingFrontEnd : public tRecordingFrontEnd, public tPlainResultsTable {
public:
  explicit tLoggingFrontEnd(Log &Entries) : log_(Entries) {}

  std::string Label, LabelHint;
  bool DropsAccepted = true;
  tViewLayout Applied;
  std::string Percent;

  void SetDropsAccepted(bool Accept) override {
    DropsAccepted = Accept;
    log_.push_back(Accept ? "drops on" : "drops off");
  }
  void ShowBackgroundLabel(const std::string &Caption, const std::string &Hint) override {
    Label = Caption;
    LabelHint = Hint;
    log_.push_back("label");
  }
  void PaintView(tqvGroupPicture &) override { log_.push_back("paint"); }
  void ApplyLayout(const tViewLayout &Layout, const tLayoutMetrics &) override {
    Applied = Layout;
    log_.push_back("apply layout");
  }
  void ShowZoom(const tViewZoom &Zoom) override { Percent = Zoom.PercentText(); }
  void SetTable(const tTable &Table, const std::vector<std::string> &Headers, char NewSeparator) override {
    tPlainResultsTable::SetTable(Table, Headers, NewSeparator);
    log_.push_back("table");
  }

private:
  Log &log_;
};

/// \brief A session driven as the window drives it, with plain controls and a
/// front end that logs what it is told; `model` is the session's channel
/// model, read for its state (and driven directly where a test is about the
/// passive model alone).
class ModelTest : public testing::Test {
protected:
  void SetUp() override {
    session.Measure().SetResultsTable(&frontEnd);
    // As the window opens: its controls show the states before any command.
    frontEnd.ShowChannelControls(ChannelControlStatesOf(model));
  }

  int Count(const std::string &entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
  /// "Load ... channel" for the slot.
  void LoadChannel(const std::string &path, int slot) { session.LoadChannel(slot, path); }
  const tCommandStates &States() const { return frontEnd.States.back(); }

  std::vector<std::string> log;
  tLoggingFrontEnd frontEnd{log};
  tPictureImageControl image1;
  tSession session{frontEnd, image1};
  ChannelModel &model = session.Channels();
  std::array<tPlainChannelControls, ChannelCount> &controls = frontEnd.Controls;
  TiffFiles files;
};
