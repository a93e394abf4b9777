// fociscope-cli's command line, run as a program: both spellings of an
// option's value, "--", help and version, wrong usage, and which libraries a
// command loads.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunProcess.h"
#include "TestPaths.h"
#include "TiffWriter.h"
#include "qvBasic.h"

using fociscope::test::Outcome;

namespace {

std::string Dir() {
  return fociscope::test::BinaryDir("tests/cli/usage/files");
}

// A built program's path for the shell. Built by appending: GCC 12 warns
// falsely about "'" + std::string.
std::string Program(const std::string &name) {
  std::string quoted = "'";
  quoted += fociscope::test::BinaryPath("cli/" + name);
  quoted += "'";
  return quoted;
}

std::string Cli() {
  return Program("fociscope-cli");
}

Outcome RunCli(const std::string &arguments) {
  return fociscope::test::RunCli(arguments, Dir());
}

// Runs the tool in Dir() with the dynamic loader reporting every library it
// loads (on stderr, beside the tool's own messages).
Outcome RunCliListingLibraries(const std::string &arguments) {
  return fociscope::test::RunShell("cd '" + Dir() + "' && LD_DEBUG=files " + Cli() + " " + arguments, Dir());
}

std::string FirstLine(const std::string &text) {
  return text.substr(0, text.find('\n'));
}

// A 20 x 20 image whose ROI means grow with the ROI's size (x * x + y), saved
// once under a plain name and once under a name that starts with a dash.
class CliUsage : public ::testing::Test {
protected:
  static constexpr int Side = 20;
  std::string image, points;

  void SetUp() override {
    tUInt16s samples(Side * Side);
    for (int y = 0; y < Side; ++y)
      for (int x = 0; x < Side; ++x)
        samples[static_cast<std::size_t>(y * Side + x)] = static_cast<std::uint16_t>(x * x + y);
    image = fociscope::test::WriteTiff16(Dir() + "/square.tif", Side, Side, samples);
    fociscope::test::WriteTiff16(Dir() + "/-dash.tif", Side, Side, samples);
    points = Dir() + "/points.txt";
    std::ofstream(points, std::ios::binary) << "5,5\n12,9\n";
  }
};

TEST_F(CliUsage, JoinedAndSeparateValuesAgree) {
  const Outcome separate = RunCli("measure --green '" + image + "' --size 3 --points '" + points + "'");
  ASSERT_EQ(separate.exitCode, 0) << separate.err;
  // The size was read: size 8 gives other means.
  EXPECT_NE(separate.out, RunCli("measure --green '" + image + "' --points '" + points + "'").out);
  for (const std::string &arguments : {"measure --green='" + image + "' --size=3 --points='" + points + "'",
                                       "measure --size=3 --points '" + points + "' --green='" + image + "'"}) {
    SCOPED_TRACE(arguments);
    const Outcome joined = RunCli(arguments);
    EXPECT_EQ(joined.exitCode, 0) << joined.err;
    EXPECT_EQ(joined.out, separate.out);
  }
}

TEST_F(CliUsage, DoubleDashEndsTheOptions) {
  const Outcome ended = fociscope::test::RunShell("cd '" + Dir() + "' && " + Cli() + " info -- -dash.tif", Dir());
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_EQ(ended.out, "width\theight\tpages\n20\t20\t1\n");

  const Outcome option = fociscope::test::RunShell("cd '" + Dir() + "' && " + Cli() + " info -dash.tif", Dir());
  EXPECT_EQ(option.exitCode, 2);
  EXPECT_EQ(FirstLine(option.err), "fociscope-cli info: unknown option -dash.tif");
}

// Arguments are bytes: a name in UTF-8 and one that is no UTF-8 at all reach
// the file system unchanged.
TEST_F(CliUsage, FileNamesPassByteForByte) {
  for (const std::string name : {"gr\xC3\xBCn.tif", "raw-\xFF.tif"}) {
    const std::string path = Dir() + "/" + name;
    std::filesystem::copy_file(image, path, std::filesystem::copy_options::overwrite_existing);
    const Outcome o = RunCli("info '" + path + "'");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "width\theight\tpages\n20\t20\t1\n");
  }
}

TEST_F(CliUsage, HelpAndVersionGoToStdout) {
  const struct {
    std::string arguments;
    std::string firstLine;
    std::string mentions;
  } cases[] = {
      {"--help", "Usage: fociscope-cli COMMAND [OPTIONS]", "fociscope-cli samples FILE"},
      {"-h", "Usage: fociscope-cli COMMAND [OPTIONS]", "fociscope-cli COMMAND --help"},
      {"--version", "fociscope-cli 0.60", ""},
      {"info --help", "Usage: fociscope-cli info FILE", "FILE "},
      {"mask -h", "Usage: fociscope-cli mask --red FILE [--factor PERCENT]", "--factor <PERCENT>"},
      {"measure --help --points x", "Usage: fociscope-cli measure [--green FILE]", "--points <FILE>"},
      {"fa --help", "Usage: fociscope-cli fa [--green FILE]", "--cells <FILE>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = RunCli(c.arguments);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out.compare(0, c.firstLine.size(), c.firstLine), 0) << o.out;
    EXPECT_NE(o.out.find(c.mentions), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
  }
}

// The usage lists every command, and each command's own help repeats its line.
TEST_F(CliUsage, UsageListsEveryCommand) {
  const Outcome tool = RunCli("--help");
  EXPECT_EQ(tool.exitCode, 0);

  const std::string prefix = "  fociscope-cli ";
  int commands = 0;
  for (std::size_t at = tool.out.find(prefix); at != std::string::npos; at = tool.out.find(prefix, at + 1)) {
    const std::string synopsis = FirstLine(tool.out.substr(at + prefix.size()));
    const std::string name = synopsis.substr(0, synopsis.find(' '));
    if (name.empty() || name[0] < 'a' || name[0] > 'z')
      continue;
    ++commands;
    EXPECT_EQ(FirstLine(RunCli(name + " --help").out), "Usage: fociscope-cli " + synopsis) << name;
  }
  EXPECT_GE(commands, 5); // fa, info, mask, measure, samples at least
}

TEST_F(CliUsage, WrongUsageNamesTheOption) {
  const std::string red = " --red '" + image + "'";
  const struct {
    std::string arguments;
    std::string message; // the first line of stderr
  } cases[] = {
      {"mask --bogus 3" + red, "fociscope-cli mask: unknown option --bogus"},
      {"mask" + red + " --factor", "fociscope-cli mask: option --factor needs a value"},
      {"mask" + red + " --red='" + image + "'", "fociscope-cli mask: option --red given twice"},
      {"mask" + red + " --factor=", "fociscope-cli mask: --factor must be an integer from 10 to 210, not \"\""},
      {"measure --points '" + points + "' --size=0",
       "fociscope-cli measure: --size must be an integer from 1 to 499, not \"0\""},
      {"measure --green '" + image + "' --points '" + points + "' extra",
       "fociscope-cli measure: unexpected argument \"extra\""},
      {"fa" + red + " --cells '" + points + "' --background=+-1,0,3,3",
       "fociscope-cli fa: --background must be L,T,R,B (four integers), not \"+-1,0,3,3\""},
      {"--bogus info", "fociscope-cli: unknown option --bogus"},
      {"bogus", "fociscope-cli: unknown command \"bogus\""},
      {"", "Usage: fociscope-cli COMMAND [OPTIONS]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = RunCli(c.arguments);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(FirstLine(o.err), c.message);
    EXPECT_NE(o.err.find("Usage: fociscope-cli"), std::string::npos);
    EXPECT_EQ(o.out, "");
  }
}

// Every command starts on Qt Core alone: the tool links nothing that draws.
// The loader's trace names each library it maps, so a GUI library would show.
TEST_F(CliUsage, NoCommandLoadsTheGuiLibrary) {
  const struct {
    std::string arguments;
    bool gui;
  } cases[] = {
      {"--help", false},
      {"info square.tif", false},
      {"mask --red square.tif", false},
      {"fa --red square.tif --cells points.txt", false},
      {"measure --green square.tif --points points.txt", false},
      {"measure --green square.tif --rois points.txt", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = RunCliListingLibraries(c.arguments);
    EXPECT_NE(o.err.find("file=libQt6Core.so"), std::string::npos);
    EXPECT_EQ(o.err.find("file=libQt6Gui.so") != std::string::npos, c.gui);
    EXPECT_EQ(o.err.find("file=libQt6DBus.so") != std::string::npos, c.gui);
  }
}

} // namespace
