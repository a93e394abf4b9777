// fociscope-cli measure and fa with --out: the files they write, the field
// name, and an analysis opened again giving the same tables byte for byte;
// a changed input is named in a warning.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "FAScene.h"
#include "RunProcess.h"
#include "TestPaths.h"
#include "TiffWriter.h"

namespace {

namespace fs = std::filesystem;
using fociscope::test::Outcome;
using fociscope::test::ReadFileBytes;

// Runs the command-line tool as a program on two small TIFFs and on text files of outlines and
// points, then reads back what it wrote. The fixture rewrites the inputs and removes the output
// folder before each test, because the tests share one directory. Two tests make a round trip: a
// first run saves tables and analysis.json, a second gets only that JSON, and the results are
// compared as bytes. The others change an input after saving, or pass arguments and a JSON that
// must be refused.
std::string Dir() {
  return fociscope::test::BinaryDir("tests/cli/results/files");
}

// analysis.json without its "created" line, which is the time of writing.
std::string WithoutCreated(std::string text) {
  const std::size_t at = text.find("\"created\"");
  // Cuts up to the newline but keeps the newline itself; a text without the key comes back
  // unchanged.
  if (at != std::string::npos)
    text.erase(at, text.find('\n', at) - at);
  return text;
}

// Row 0 is the header, so row 1 starts after the first newline. Asking for a row past the last
// newline wraps around: npos + 1 is 0, and the header's first column is returned. The value is cut
// at the first comma, quoted or not.
std::string FirstColumnOfRow(const std::string &csv, int row) {
  std::size_t at = 0;
  for (int i = 0; i < row; ++i)
    at = csv.find('\n', at) + 1;
  return csv.substr(at, csv.find(',', at) - at);
}

// The paths are kept unquoted because tests also open these files directly; quotes are added where
// a command line is put together.
class CliResults : public ::testing::Test {
protected:
  fa_scene::tScene scene;
  std::string green, red, cells, points, out;
  void SetUp() override {
    const std::string dir = Dir();
    green = fociscope::test::WriteTiff16(dir + "/green.tif", fa_scene::Width, fa_scene::Height, scene.Green, 8);
    // The space in the name makes the quotes in Channels() necessary, and the base name must come
    // out whole as the field name.
    red = fociscope::test::WriteTiff16(dir + "/cell 7_red.tif", fa_scene::Width, fa_scene::Height, scene.Red, 8);
    cells = dir + "/cells.txt";
    // The third outline is a rectangle of 4 x 8 = 32 pixels. The temporary stream closes at the
    // end of the statement, so the file is complete before the tool runs.
    std::ofstream(cells) << "5,5 30,5 30,30 5,30\n25,10 50,10 50,35 25,35\n0,38 4,38 4,46 0,46\n";
    points = dir + "/points.txt";
    std::ofstream(points) << "11,10\n28,16\n";
    out = dir + "/out";
    // Tables left by an earlier test would break the checks that a file does not exist. Removing a
    // folder that is not there is no error.
    fs::remove_all(out);
  }
  // The background is left, top, right, bottom, and analysis.json must list the four numbers in
  // this same order.
  std::string Channels() const { return "--green '" + green + "' --red '" + red + "' --background 0,40,3,47"; }
  Outcome Run(const std::string &arguments) const { return fociscope::test::RunCli(arguments, Dir()); }
};

TEST_F(CliResults, FaWritesItsFilesAndReopensTheSame) {
  // SetUp removed the output folder, so the tool has to create every level of this nested path.
  const Outcome first = Run("fa " + Channels() + " --factor 120 --cells '" + cells + "' --out '" + out + "/a/b'");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "");
  const std::string a = out + "/a/b";
  const std::string cellsCsv = ReadFileBytes(a + "/cells.csv");
  // The field is the Red file's base name; the third cell has no adhesions.
  EXPECT_EQ(FirstColumnOfRow(cellsCsv, 1), "cell 7_red");
  // The leading newline ties the match to the start of a row.
  EXPECT_NE(cellsCsv.find("\ncell 7_red,3,3,true,4,32,"), std::string::npos) << cellsCsv;
  EXPECT_FALSE(fs::exists(a + "/points.csv"));
  const std::string json = ReadFileBytes(a + "/analysis.json");
  EXPECT_NE(json.find("\"threshold_factor\": 120"), std::string::npos);
  EXPECT_NE(json.find("\"background_area\": [\n      0,\n      40,\n      3,\n      47\n    ]"), std::string::npos)
      << json;

  // Channels, factor and outlines can now come only from the JSON. A separate folder keeps the
  // first results for the comparison.
  const Outcome again = Run("fa --analysis '" + a + "/analysis.json' --out '" + out + "/c'");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err, "");
  // Equal files alone would not prove an image was written, so the eight bytes of the PNG
  // signature are checked too.
  EXPECT_EQ(ReadFileBytes(a + "/overlay.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  for (const char *name : {"/cells.csv", "/adhesions.csv", "/overlay.png"})
    EXPECT_EQ(ReadFileBytes(out + "/c" + name), ReadFileBytes(a + name)) << name;
  EXPECT_EQ(WithoutCreated(ReadFileBytes(out + "/c/analysis.json")), WithoutCreated(json));

  // Without --out the report of the reopened analysis is printed as before.
  const Outcome printed = Run("fa --analysis '" + a + "/analysis.json'");
  const Outcome direct = Run("fa " + Channels() + " --factor 120 --cells '" + cells + "'");
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  EXPECT_EQ(printed.out, direct.out);
}

TEST_F(CliResults, MeasureWritesPointsAndReopensTheSame) {
  const Outcome first = Run("measure " + Channels() + " --pixel-size 0.25 --shape square --size 2 --points '" + points +
                            "' --field F1 --out '" + out + "'");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string csv = ReadFileBytes(out + "/points.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "field,point,x_px,y_px,x_um,y_um,shape,size,enabled,green_mean_minus_bg,"
                                           "green_background,green_mean,red_mean_minus_bg,red_background,red_mean");
  // Row 2 is the second point; --field takes the place of the name derived from the Red file.
  EXPECT_EQ(FirstColumnOfRow(csv, 2), "F1");
  // x_um and y_um of 28,16 at 0.25 µm a pixel.
  EXPECT_NE(csv.find("\nF1,2,28,16,7,4,square,2,true,"), std::string::npos) << csv;
  EXPECT_FALSE(fs::exists(out + "/cells.csv"));
  // One --pixel-size value has to set both axes.
  EXPECT_NE(ReadFileBytes(out + "/analysis.json")
                .find("\"calibration\": {\n    \"x\": 0.25,\n    \"y\": 0.25,\n    \"unit\": \"um\",\n    "
                      "\"source\": \"user\"\n  }"),
            std::string::npos)
      << ReadFileBytes(out + "/analysis.json");

  // Writing into a subfolder leaves the analysis being read, and the tables compared with it,
  // untouched.
  const Outcome again = Run("measure --analysis '" + out + "/analysis.json' --out '" + out + "/again'");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFileBytes(out + "/again/points.csv"), csv);
  EXPECT_EQ(WithoutCreated(ReadFileBytes(out + "/again/analysis.json")),
            WithoutCreated(ReadFileBytes(out + "/analysis.json")));
}

TEST_F(CliResults, AChangedInputIsNamed) {
  ASSERT_EQ(Run("fa " + Channels() + " --cells '" + cells + "' --out '" + out + "'").exitCode, 0);
  // A copy with one pixel changed by one level: the image keeps its dimensions, so comparing those
  // would not reveal the change.
  tUInt16s changed = scene.Green;
  changed[0] += 1;
  fociscope::test::WriteTiff16(green, fa_scene::Width, fa_scene::Height, changed, 8);
  const Outcome reopened = Run("fa --analysis '" + out + "/analysis.json' --out '" + out + "/2'");
  EXPECT_EQ(reopened.exitCode, 0) << reopened.err;
  // The whole of stderr is compared, so the unchanged Red and outline files must not be listed.
  // The path is made absolute and normalized to match the form the tool prints.
  EXPECT_EQ(reopened.err, "fociscope-cli: warning: These input files have changed since the analysis was saved:\n" +
                              fs::absolute(green).lexically_normal().string() + "\n");
}

TEST_F(CliResults, UsageAndBrokenAnalyses) {
  std::ofstream(Dir() + "/broken.json") << "{\"program\": \"fociscope\"}";
  // Exit code 2 stands for wrong usage, 1 for a command that was well formed but failed. No test
  // here writes x.json or p.txt; the clash of options has to be reported all the same.
  const struct {
    std::string arguments;
    int exitCode;
    std::string err;
  } cases[] = {
      {"fa --analysis x.json --red '" + red + "'", 2, "--analysis and --red cannot be given together"},
      {"measure --analysis x.json --points p.txt", 2, "--analysis and --points cannot be given together"},
      {"fa --analysis '" + Dir() + "/broken.json'", 1, "Not a Fociscope analysis file.\n\"version\" is missing."},
  };
  for (const auto &c : cases) {
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments << "\n" << outcome.err;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << c.arguments << "\n" << outcome.err;
  }
}

} // namespace
