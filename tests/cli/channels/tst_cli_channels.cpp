/*
 * Runs the measure command of the command line program on TIFF fixtures and checks how image
 * files, channels and planes end up in the Green, Red and Blue slots. The suite writes the
 * fixtures and a points file once, and the tests build their command lines from the stored paths.
 * Slot filling is checked by comparing the output of two differently worded runs; warnings and
 * refusals are checked by exit code and stderr text.
 */
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "RunProcess.h"
#include "TestPaths.h"
#include "TiffFixtures.h"

// A multi-channel file fills the slots through --image or through each
// slot's own plane options, never through its name.

using fociscope::test::Outcome;

namespace {

std::string Dir() {
  return fociscope::test::BinaryDir("tests/cli/channels/files");
}

Outcome RunCli(const std::string &arguments) {
  return fociscope::test::RunCli(arguments, Dir());
}

class CliChannels : public testing::Test {
protected:
  // Runs once before the first test. A failed write is only stored here; SetUp then stops each
  // test with that message.
  static void SetUpTestSuite() {
    const auto fixtures = fociscope::test::WriteTiffFixtures(Dir() + "/tifffile");
    failure_ = fixtures.Failure;
    // The stored paths already carry single quotes, so tests paste them into a shell command as
    // they are.
    for (const auto &f : fixtures.Files)
      files_[f.Name] = "'" + f.File + "'";
    std::ofstream(Dir() + "/points.txt") << "5,5\n12,9\n20,15\n";
  }
  void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }
  // at() throws on an unknown name, so a misspelt fixture fails the test instead of adding an
  // empty path.
  static std::string File(const std::string &name) { return files_.at(name); }
  static std::string Points() { return " --points '" + Dir() + "/points.txt'"; }

  static inline std::string failure_;
  static inline std::map<std::string, std::string> files_;
};

TEST_F(CliChannels, ImageFillsTheSlotsAsTheSlotOptionsWould) {
  const std::string f = File("ome_3c");
  const Outcome image = RunCli("measure --image " + f + Points());
  const Outcome bySlot =
      RunCli("measure --green " + f + " --red " + f + " --red-channel 2 --blue " + f + " --blue-channel 3" + Points());
  // The control run: all slots read their default channel. If channel choices were ignored, the
  // equality below would still hold, but this output would then match too.
  const Outcome first = RunCli("measure --green " + f + " --red " + f + " --blue " + f + Points());
  ASSERT_EQ(image.exitCode, 0) << image.err;
  EXPECT_EQ(image.out, bySlot.out);
  EXPECT_NE(image.out, first.out);

  // A slot given by name keeps its file; --image fills the others in order,
  // here with the projection over Z.
  const std::string h = File("imagej_tzc");
  // Red keeps the single plane of channel 2. Green and Blue are free, so they take channels 1 and
  // 2, and --image-z projects only those two.
  const Outcome mixed = RunCli("measure --red " + h + " --red-channel 2 --image " + h + " --image-z max" + Points());
  const Outcome same = RunCli("measure --green " + h + " --green-z max --red " + h + " --red-channel 2 --blue " + h +
                              " --blue-channel 2 --blue-z max" + Points());
  ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
  EXPECT_EQ(mixed.out, same.out);
  // Three channels find two free slots: the third is refused as a dropped file would be.
  const Outcome full = RunCli("measure --red " + f + " --image " + f + Points());
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "All channels are in use. Please use menu to load channel.\n");

  const Outcome frame = RunCli("measure --red " + h + " --red-z max --red-t 3" + Points());
  const Outcome plane = RunCli("measure --red " + h + " --red-t 3" + Points());
  ASSERT_EQ(frame.exitCode, 0) << frame.err;
  EXPECT_NE(frame.out, plane.out);
}

TEST_F(CliChannels, CalibrationsThatDisagreeWarn) {
  const Outcome outcome = RunCli("measure --green " + File("calib_cm") + " --red " + File("calib_inch") + Points());
  EXPECT_EQ(outcome.exitCode, 0);
  // The escapes are the UTF-8 bytes of the micro sign. A hex escape runs on through hex digits, so
  // it ends here only because "m" is not one.
  EXPECT_EQ(outcome.err, "The channels' pixel sizes disagree: G has 0.5 x 0.5 \xc2\xb5m, R has 1 x 2 \xc2\xb5m; G's "
                         "holds.\n");
}

TEST_F(CliChannels, WrongChoicesAreUsageErrors) {
  const std::string f = File("ome_3c");
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"--red-z 2 --green " + f, "--red-channel, --red-z and --red-t need --red FILE"},
      {"--image-z 2 --green " + f, "--image-z and --image-t need --image FILE"},
      {"--green " + f + " --pixel-size 0", "--pixel-size must be a positive number of micrometres, not \"0\""},
      {"--green " + f + " --pixel-size 1um", "--pixel-size must be a positive number of micrometres, not \"1um\""},
      {"--green " + f + " --green-channel 0", "--green-channel must be an integer from 1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunCli("measure " + c.arguments + Points());
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  // 4 is a well-formed choice, so it passes the option check and fails only against the file's 3
  // channels: exit 1, not 2.
  const Outcome channel = RunCli("measure --green " + f + " --green-channel 4" + Points());
  EXPECT_EQ(channel.exitCode, 1);
  EXPECT_EQ(channel.err, "Failed to open file.\nThe file has 3 channels; channel 4 was asked for.\n");
}

} // namespace
