// fociscope-cli measure --rois and fa --rois: our ROI text, a single ImageJ
// .roi and a RoiSet.zip give what the same points and outlines give through
// --points and --cells, except that every point of a file is measured.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "FAScene.h"
#include "FocalAdhesionReport.h"
#include "RoiFiles.h"
#include "RunProcess.h"
#include "TestPaths.h"
#include "TiffWriter.h"

using fociscope::test::Outcome;

namespace {

// Writes the same points and outlines in several file formats, runs the command-line tool on each,
// and compares its reports as text. The expected text comes from the tool itself, run with
// --points or --cells, so no measured number is fixed here. The writing helpers return paths
// already quoted for the shell, ready to be joined into the arguments. The later tests check
// messages and exit codes for files that can be used only in part or not at all.
std::string Dir() {
  return fociscope::test::BinaryDir("tests/cli/rois/files");
}

// Lets a path with spaces pass through the shell as one argument; the path must not contain a
// single quote itself.
std::string Quote(const std::string &path) {
  return "'" + path + "'";
}

// Binary mode keeps each newline as the one byte given. The stream closes before the return, so
// the file is complete when a command reads it.
std::string WriteText(const std::string &name, const std::string &text) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return Quote(path);
}

// The same call serves .rois.txt, .roi and .zip, so the name passed in is what selects the format.
std::string WriteRois(const std::string &name, const tRoiSet &set) {
  const std::string path = Dir() + "/" + name;
  SaveRoiFile(path, set, {});
  return Quote(path);
}

// Building the string from a range keeps zero bytes, where a C string would end at the first one.
std::string WriteBytes(const std::string &name, const std::vector<std::uint8_t> &bytes) {
  return WriteText(name, std::string(bytes.begin(), bytes.end()));
}

// Here green and red hold quoted paths, so they go into a command line as they are and cannot be
// used to open the files.
class CliRois : public ::testing::Test {
protected:
  void SetUp() override {
    green =
        Quote(fociscope::test::WriteTiff16(Dir() + "/green.tif", fa_scene::Width, fa_scene::Height, scene.Green, 8));
    red = Quote(fociscope::test::WriteTiff16(Dir() + "/red.tif", fa_scene::Width, fa_scene::Height, scene.Red, 8));
  }

  static Outcome Run(const std::string &arguments) { return fociscope::test::RunCli(arguments, Dir()); }

  fa_scene::tScene scene;
  std::string green, red;
};

TEST_F(CliRois, MeasureRestoresEveryPointInFileOrder) {
  // 12,11 lies in the area of 10,10: a Shift-click there adds nothing, a
  // file's point is measured all the same.
  const Outcome clicked = Run("measure --green " + green + " --points " + WriteText("p.txt", "10,10\n12,11\n40,20\n"));
  ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
  // A report row starts with \r\n and then x and y between tabs, so this pattern finds only a row
  // for the point 12,11.
  EXPECT_EQ(clicked.out.find("\r\n12\t11\t"), std::string::npos);

  std::string expected;
  // Each point is measured in a run of its own, where no neighbour's area can cause it to be
  // dropped.
  for (const char *point : {"10,10", "12,11", "40,20"}) {
    const std::string alone = Run("measure --green " + green + " --points " + WriteText("one.txt", point)).out;
    const std::size_t rowStart = alone.find("\r\n");
    ASSERT_NE(rowStart, std::string::npos) << point;
    // The first report is kept whole with its header; from the others only the text from the first
    // \r\n on is added. Since rows begin with the line break, the pieces join into one header
    // followed by the rows for 10,10, 12,11 and 40,20.
    expected += expected.empty() ? alone : alone.substr(rowStart);
  }

  tRoiSet set;
  set.Points = {{10, 10}, {12, 11}, {40, 20}};
  // The outline is there to be ignored: measure must give the same rows and, as the empty stderr
  // shows, say nothing about it.
  set.Cells = {scene.CellA};
  const Outcome fromText = Run("measure --green " + green + " --rois " + WriteRois("cells.rois.txt", set));
  ASSERT_EQ(fromText.exitCode, 0) << fromText.err;
  EXPECT_EQ(fromText.err, "");
  EXPECT_EQ(fromText.out, expected);

  // A single .roi holds one ROI, so the three points are saved without the outline. The zip below
  // can carry both.
  tRoiSet points;
  points.Points = set.Points;
  EXPECT_EQ(Run("measure --green " + green + " --rois " + WriteRois("points.roi", points)).out, expected);
  EXPECT_EQ(Run("measure --green " + green + " --rois " + WriteRois("RoiSet.zip", set)).out, expected);
}

TEST_F(CliRois, FocalAdhesionsOfTheFilesOutlines) {
  // These three lines must spell the same corners as CellA, CellB and CellC of the scene, or the
  // reports compared below would differ.
  const std::string cells = WriteText("cells.txt", "5,5 30,5 30,30 5,30\n25,10 50,10 50,35 25,35\n55,5 62,5 55,12\n");
  const Outcome expected = Run("fa --red " + red + " --cells " + cells);
  ASSERT_EQ(expected.exitCode, 0) << expected.err;

  tRoiSet set;
  // fa has no use for a point and must pass over it without a note.
  set.Points = {{3, 3}};
  set.Cells = {scene.CellA, scene.CellB, scene.CellC};
  for (const char *name : {"cells.rois.txt", "RoiSet.zip"}) {
    const Outcome outcome = Run("fa --red " + red + " --rois " + WriteRois(name, set));
    EXPECT_EQ(outcome.exitCode, 0) << name << ": " << outcome.err;
    EXPECT_EQ(outcome.out, expected.out) << name;
    EXPECT_EQ(outcome.err, "") << name;
  }

  tRoiSet one;
  one.Cells = {scene.CellA};
  const Outcome single = Run("fa --red " + red + " --rois " + WriteRois("cellA.roi", one));
  EXPECT_EQ(single.out, Run("fa --red " + red + " --cells " + WriteText("a.txt", "5,5 30,5 30,30 5,30")).out);
}

TEST_F(CliRois, FaultsAndNotes) {
  // The image is 64 x 48, so the corner 70,5 puts the outline past the right border while the
  // point 1,1 stays usable.
  const std::string outside = WriteText("outside.rois.txt", "# fociscope rois 1\npoint 1,1\n\ncell 1,1 70,5 9,9\n");
  // Only the type byte of a valid polygon is changed, so the file is skipped for its kind and not
  // for damaged data.
  std::vector<std::uint8_t> polyline = EncodeImageJPolygon(scene.CellA);
  polyline[6] = 5; // ImageJ's segmented line
  const std::string line = WriteBytes("line.roi", polyline);
  // Holds a point and no outline. In the cases that give two sources at once it also stands in for
  // a points or cells file, since the clash must be reported whatever the file contains.
  const std::string good = WriteText("good.rois.txt", "# fociscope rois 1\npoint 1,1\n");
  struct tCase {
    const char *name;
    std::string arguments;
    int exitCode;
    std::string err; // the start of stderr
  };
  // Exit code 1 goes with input that cannot be worked on, 2 with options that are wrong in
  // themselves.
  const tCase cases[] = {
      {"outline outside", "fa --red " + red + " --rois " + outside, 1,
       Dir() + "/outside.rois.txt: 1 ROI was skipped (1 off-image outline): only outlines"},
      {"skipped kinds", "fa --red " + red + " --rois " + line, 1,
       Dir() + "/line.roi: 1 ROI was skipped (1 line): only outlines"},
      {"no image", "measure --rois " + good, 1, "No opened image.\n"},
      {"no red", "fa --green " + green + " --rois " + good, 1, "Focal adhesion channel (RED) is missing.\n"},
      {"missing", "measure --green " + green + " --rois " + Quote(Dir() + "/missing.roi"), 1, "Cannot open file"},
      {"both measure", "measure --green " + green + " --points " + good + " --rois " + good, 2,
       "fociscope-cli measure: --points and --rois cannot be given together"},
      {"both fa", "fa --red " + red + " --cells " + good + " --rois " + good, 2,
       "fociscope-cli fa: --cells and --rois cannot be given together"},
      {"neither", "measure --green " + green, 2, "fociscope-cli measure: --points FILE or --rois FILE is required"},
  };
  for (const tCase &c : cases) {
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << c.name;
    // Tests for a prefix; a stderr shorter than the expected text compares unequal and fails the
    // check.
    EXPECT_EQ(outcome.err.compare(0, c.err.size(), c.err), 0) << c.name << ": " << outcome.err;
  }
  // The note of what was skipped comes before the report's own check.
  const Outcome skipped = Run("fa --red " + red + " --rois " + line);
  EXPECT_NE(skipped.err.find("are read.\nPlease draw the boundaries of cells.\n"), std::string::npos) << skipped.err;
  // The rest of a file with an outline past the border is measured.
  const Outcome measured = Run("measure --green " + green + " --rois " + outside);
  // The same file makes fa fail, as its one outline is unusable, but measure still has the point
  // and succeeds with a note.
  EXPECT_EQ(measured.exitCode, 0) << measured.err;
  EXPECT_NE(measured.out.find("\r\n1\t1\t"), std::string::npos) << measured.out;
  EXPECT_EQ(measured.err.rfind(Dir() + "/outside.rois.txt: 1 ROI was skipped (1 off-image outline)", 0), 0u)
      << measured.err;
}

TEST_F(CliRois, FileOfAnotherImageSizeIsNoted) {
  // The outline fits inside 64 x 48 even though the file names a larger image, so the size note is
  // the only message to expect.
  const std::string sized = WriteText("sized.rois.txt", "# fociscope rois 1\n# image 640 x 480\npoint 1,1\n"
                                                        "cell 5,5 30,5 30,30 5,30\n");
  const std::string note =
      Dir() + "/sized.rois.txt was written for an image of 640 x 480 pixels; this image has 64 x 48.\n";
  const Outcome measured = Run("measure --green " + green + " --rois " + sized);
  EXPECT_EQ(measured.exitCode, 0) << measured.err;
  EXPECT_EQ(measured.err, note);
  // The point is measured at 1,1 as written: coordinates are not scaled from 640 x 480 to the size
  // of this image.
  EXPECT_NE(measured.out.find("\r\n1\t1\t"), std::string::npos) << measured.out;
  const Outcome report = Run("fa --red " + red + " --rois " + sized);
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_EQ(report.err, note);
  // The same size says nothing.
  const Outcome same = Run("measure --green " + green + " --rois " +
                           WriteText("same.rois.txt", "# fociscope rois 1\n# image 64 x 48\npoint 1,1\n"));
  EXPECT_EQ(same.err, "");
}

} // namespace
