// fociscope-cli fa on the hand-built scene written by libtiff: the report
// equals the in-process one byte for byte; checks, usage and file errors give
// their messages and exit codes.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "FAScene.h"
#include "FocalAdhesionReport.h"
#include "RunProcess.h"
#include "TestPaths.h"
#include "TiffWriter.h"

using fociscope::test::Outcome;

namespace {

std::string Dir() {
  return fociscope::test::BinaryDir("tests/cli/fa/files");
}

Outcome RunCli(const std::string &arguments) {
  return fociscope::test::RunCli("fa " + arguments, Dir());
}

// The samples must fill the scene's Width x Height. The returned path is quoted for the shell.
std::string WriteTiff(const std::string &name, const tUInt16s &samples) {
  const std::string path =
      fociscope::test::WriteTiff16(Dir() + "/" + name, fa_scene::Width, fa_scene::Height, samples, 8);
  return "'" + path + "'";
}

// Binary mode keeps "\r\n" and "\n" exactly as given. The temporary stream closes at the end of
// its statement, so the file is complete before a command reads it. Empty text still creates a
// file, of zero bytes.
std::string WriteText(const std::string &name, const std::string &text) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return "'" + path + "'";
}

class CliFa : public ::testing::Test {
protected:
  fa_scene::tScene scene;
  std::string green, red, blue, cells;
  void SetUp() override {
    green = WriteTiff("green.tif", scene.Green);
    red = WriteTiff("red.tif", scene.Red);
    blue = WriteTiff("blue.tif", scene.Blue);
    // Three outlines in deliberately uneven text: a comment, a blank line, CRLF and LF endings, a
    // tab, spaces at both ends of a line and no final newline. They must read as the same cells
    // that scene.Input() holds, or the report comparisons fail.
    cells = WriteText("cells.txt", "# cells A, B and C\r\n5,5 30,5 30,30 5,30\r\n\r\n"
                                   "  25,10\t50,10 50,35 25,35  \n55,5 62,5 55,12");
  }
};

TEST_F(CliFa, PrintsTheReportOfTheWindow) {
  const Outcome outcome = RunCli("--green " + green + " --red " + red + " --cells " + cells);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // Green loaded without background subtraction, so its sums are plain.
  tFAInput input = scene.Input();
  input.Channels[0].SubtractedBackground = 0;
  EXPECT_EQ(outcome.out, BuildFocalAdhesionReport(input).Text);
  const std::vector<std::string> lines = fa_scene::Lines(outcome.out);
  ASSERT_EQ(lines.size(), 10u);
  // A literal row pins the numbers themselves. The comparison above would still pass if the
  // program and the in-process builder changed together.
  EXPECT_EQ(lines[6], "1\t1\t11\t10\t6\t2100\t6000\t10.63\t5.50");
}

TEST_F(CliFa, BackgroundAreaAndFactor) {
  // The area x 0..3, y 40..47 holds Green 120, Red 100, Blue 10 only.
  const Outcome outcome = RunCli("--factor 210 --blue " + blue + " --background 0,40,3,47 --red " + red + " --green " +
                                 green + " --cells " + cells);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // The command line names Blue first and Green last, yet the input keeps Green, Red, Blue order:
  // slots follow the option names, not their position.
  tFAInput input = scene.Input();
  input.Channels[0].SubtractedBackground = 120;
  input.Channels[1].SubtractedBackground = 100;
  // The channel holds a pointer into the fixture's scene, which outlives this input.
  input.Channels[2] = tFAChannel{true, "B", &scene.Blue, 10};
  input.ThresholdFactor = 210;
  EXPECT_EQ(outcome.out, BuildFocalAdhesionReport(input).Text);
  // Without background and factor this row had 2100 and 6000 where it now has 1400 and 5400; the
  // field of 0 comes in with the Blue image.
  EXPECT_EQ(fa_scene::Lines(outcome.out)[6], "1\t1\t11\t10\t6\t1400\t5400\t0\t10.63\t5.50");
}

TEST_F(CliFa, ChecksAndErrors) {
  const tUInt16s flat(fa_scene::Width * fa_scene::Height, 100);
  const std::string flatRed = WriteTiff("flat.tif", flat);
  const std::string comments = WriteText("comments.txt", "# nothing drawn\n\n");
  const std::string empty = WriteText("empty.tif", "");
  struct tCase {
    const char *name;
    std::string arguments;
    int exitCode;
    // Left empty where only the presence of some message is checked.
    std::string err; // the start of stderr
  };
  const tCase cases[] = {
      {"no red", "--green " + green + " --cells " + cells, 1, "Focal adhesion channel (RED) is missing.\n"},
      {"no outline", "--red " + red + " --cells " + comments, 1, "Please draw the boundaries of cells.\n"},
      {"no particle", "--red " + flatRed + " --cells " + cells, 1, "Whoa! No particle can be identified. My bad.\n"},
      {"empty file", "--red " + empty + " --cells " + cells, 1, ""},
      {"no cells option", "--red " + red, 2, "fociscope-cli fa: --cells FILE or --rois FILE is required"},
      {"factor", "--red " + red + " --factor 5 --cells " + cells, 2, "fociscope-cli fa: --factor must be"},
      {"malformed cell", "--red " + red + " --cells " + WriteText("bad.txt", "# ok\n1,1 5,1 5,5\n1,1 5;1\n"), 2,
       "fociscope-cli fa: cells file line 3: expected x,y x,y ..., not \"5;1\""},
      {"two vertices", "--red " + red + " --cells " + WriteText("two.txt", "1,1 5,1 5,5\n\n1,1 5,1 1,1\n"), 2,
       "fociscope-cli fa: cells file line 3: a cell needs at least three distinct vertices"},
      {"one vertex", "--red " + red + " --cells " + WriteText("one.txt", "7,7\n"), 2,
       "fociscope-cli fa: cells file line 1: a cell needs at least three distinct vertices"},
      {"vertex at -2^31", "--red " + red + " --cells " + WriteText("far.txt", "1,1 5,1 5,5\n1,1 -2147483648,5 9,9\n"),
       2, "fociscope-cli fa: cells file line 2: vertex -2147483648,5 lies outside the 64 x 48 image"},
      {"vertex at 2^31-1", "--red " + red + " --cells " + WriteText("far2.txt", "1,1 2147483647,1 5,5\n"), 2,
       "fociscope-cli fa: cells file line 1: vertex 2147483647,1 lies outside the 64 x 48 image"},
      {"background outside", "--red " + red + " --background 70,0,80,5 --cells " + cells, 2,
       "fociscope-cli fa: --background 70,0,80,5 lies wholly outside the 64 x 48 image"},
      {"background malformed", "--red " + red + " --background 1,2,3 --cells " + cells, 2,
       "fociscope-cli fa: --background must be"},
  };
  for (const tCase &c : cases) {
    const Outcome outcome = RunCli(c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name << ": " << outcome.err;
    // A failing run must leave stdout empty, so no partial report can be taken for a result.
    EXPECT_EQ(outcome.out, "") << c.name;
    // Exit 1 with a known message is compared whole; otherwise only the start of stderr counts.
    // For an empty err the prefix comparison holds for whatever was printed, which is why the last
    // check asks for some text.
    if (c.exitCode == 1 && !c.err.empty())
      EXPECT_EQ(outcome.err, c.err) << c.name;
    else
      EXPECT_EQ(outcome.err.compare(0, c.err.size(), c.err), 0) << c.name << ": " << outcome.err;
    EXPECT_FALSE(outcome.err.empty()) << c.name;
  }
}

} // namespace
