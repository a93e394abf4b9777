/*
 * Runs the measure command on small generated TIFFs and compares its table, exit code and stderr
 * with values that can be worked out by hand. The fixture writes the images and a points file
 * before each test, and the tests add their options to those paths in one shell command line.
 * Green is a ramp, so a mean tells where its area lay, while red is flat and shows the background
 * subtraction plainly.
 */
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
  return fociscope::test::BinaryDir("tests/cli/measure/files");
}

std::string Save(const std::string &name, const std::string &text) {
  const std::string path = Dir() + "/" + name;
  // The unnamed stream is destroyed at the end of this statement, which closes the file before its
  // path is handed to the tool.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string WriteTiff(const std::string &name, int width, int height, const tUInt16s &samples) {
  return fociscope::test::WriteTiff16(Dir() + "/" + name, width, height, samples, 8);
}

Outcome RunCli(const std::string &arguments) {
  return fociscope::test::RunCli("measure " + arguments, Dir());
}

// Green: 10 * y + x on 40 x 30; Red: 50 everywhere.
class CliMeasure : public testing::Test {
protected:
  void SetUp() override {
    // Parentheses matter here: flat has 1200 samples of value 50, whereas braces would make a list
    // of two samples.
    tUInt16s ramp(40 * 30), flat(40 * 30, 50);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        ramp[static_cast<std::size_t>(y) * 40 + x] = static_cast<std::uint16_t>(10 * y + x);
    green = WriteTiff("green.tif", 40, 30, ramp);
    // The two dots check the column heading: just the last extension is dropped, leaving
    // cell_red.stk.
    red = WriteTiff("cell_red.stk.tif", 40, 30, flat);
    small = WriteTiff("small.tif", 20, 30, tUInt16s(20 * 30, 1));
    // One file mixes what the reader must accept: a comment, an empty line, blanks around numbers,
    // a CR before the line feed and a last line with no line end.
    points = Save("points.txt", "# cells\n10,10\n\n 12 , 11 \r\n30,20");
  }

  std::string Channels() const { return "--green '" + green + "' --red '" + red + "'"; }

  std::string green, red, small, points;
};

// Round areas of size 8 lie wholly inside: their means are the centres'
// values. (12, 11) is inside the first ROI, so the click adds nothing.
TEST_F(CliMeasure, DefaultRoundRois) {
  const Outcome o = RunCli(Channels() + " --points '" + points + "'");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // The ramp gives 10 * 10 + 10 = 110 and 10 * 20 + 30 = 230. Rows are parted by CR LF and none
  // follows the last one.
  EXPECT_EQ(o.out, "x\ty\tgreen\tcell_red.stk\r\n10\t10\t110.00\t50.00\r\n30\t20\t230.00\t50.00");
  EXPECT_EQ(o.err, "");
}

// The background square 0..3 x 0..3 has the means 16.5 -> 16 (green) and
// 50 (red). The corner ROI covers samples 0..2 x 0..2 (mean 11), below the
// background: 0.00.
TEST_F(CliMeasure, SquareRoisWithBackground) {
  const std::string corner = Save("corner.txt", "0,0\n20,10\n");
  const Outcome o = RunCli(Channels() + " --shape square --size 2 --background 0,0,3,3 --points '" + corner + "'");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // At 20,10 the green mean is 10 * 10 + 20 = 120, less 16 gives 104; an unrounded background of
  // 16.5 would give 103.50. Red is 50 - 50 = 0 at both points.
  EXPECT_EQ(o.out, "x\ty\tgreen\tcell_red.stk\r\n0\t0\t0.00\t0.00\r\n20\t10\t104.00\t0.00");
}

TEST_F(CliMeasure, Errors) {
  const std::string bad = Save("bad.txt", "1,2\n# fine\n3;4\n");
  // The empty line counts too, and x = 40 is one past the last column, 39.
  const std::string outside = Save("outside.txt", "1,2\n\n40,5\n");
  const std::string empty = Save("empty.txt", "# nothing\n");
  const struct {
    std::string arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {Channels() + " --points '" + bad + "'", 2, "points file line 3"},
      {Channels() + " --points '" + outside + "'", 2, "points file line 3: 40,5 lies outside"},
      {Channels() + " --shape oval --points '" + points + "'", 2, "--shape"},
      {Channels() + " --size 500 --points '" + points + "'", 2, "--size"},
      {Channels() + " --background 1,2,3 --points '" + points + "'", 2, "--background"},
      {Channels() + " --background 5,2,3,4 --points '" + points + "'", 2, "--background"},
      {Channels() + " --background 40,0,45,3 --points '" + points + "'", 2, "wholly outside"},
      {Channels(), 2, "--points"},
      {Channels() + " --points '" + Dir() + "/missing.txt'", 1, "Cannot open file"},
      {"--green '" + Dir() + "/missing.tif' --points '" + points + "'", 1, "Cannot open file"},
      {Channels() + " --blue '" + small + "' --points '" + points + "'", 1,
       "Error: Image must have the same dimension."},
      {"--points '" + points + "'", 1, "No opened image."},
      {Channels() + " --points '" + empty + "'", 1, "Click and create some ROIs before exporting."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = RunCli(c.arguments);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
}

} // namespace
