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
#include "PlainChannelControls.h"

/// The hooks' calls in order, as ModelTest records them.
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

/// \brief A channel model with plain controls and every hook recording its
/// call in `log`; render and layout ask for a view refresh as the display does.
class ModelTest : public testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < ChannelCount; ++i)
      model.InitChannel(i, &controls[i], ChannelLetters[i]);
    hooks.SetDropsAccepted = [this](bool accept) { log.push_back(accept ? "drops on" : "drops off"); };
    // Only the Red slot has a particle mask.
    hooks.UpdateParticleMask = [this](const tUInt16s &, tUInt16s &) { log.push_back("mask R"); };
    hooks.SetImageCommandsEnabled = [this](bool on) { log.push_back(on ? "commands on" : "commands off"); };
    hooks.LayoutView = [this] {
      log.push_back("layout");
      model.RefreshView();
    };
    hooks.RenderComposite = [this] {
      log.push_back("render");
      model.RefreshView();
    };
    hooks.RefreshMeasurements = [this] { log.push_back("measure"); };
    hooks.PaintView = [this] { log.push_back("paint"); };
    hooks.ForgetRois = [this] { log.push_back("clear measurements"); };
    hooks.RefreshResultsTable = [this] { log.push_back("table"); };
    hooks.ShowBackgroundLabel = [this](const std::string &caption, const std::string &hint, bool noSubEnabled) {
      label = caption;
      labelHint = hint;
      noBackgroundSubEnabled = noSubEnabled;
      log.push_back("label");
    };
    hooks.SetSelectBackgroundChecked = [this](bool checked) { selectBackgroundChecked = checked; };
    model.SetHooks(hooks);
  }

  int Count(const std::string &entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }

  /// What the model reports, logged; a test changes one and sets them again.
  tChannelHooks hooks;
  std::unique_ptr<ChannelModel> owner = std::make_unique<ChannelModel>();
  ChannelModel &model = *owner;
  tPlainChannelControls controls[ChannelCount];
  std::vector<std::string> log;
  std::string label, labelHint;
  bool noBackgroundSubEnabled = true;
  bool selectBackgroundChecked = false;
  TiffFiles files;
};
