/*
 * Compares Fociscope's ROI reader and writer with ImageJ itself. Each of the two fixtures runs one
 * ImageJ macro before its first test and parses the text file the macro leaves into static
 * members, which the tests then only read. If the run fails, the reason is kept in failure_ and
 * SetUp fails each test with it. The first fixture compares types and coordinates in both
 * directions; the second compares the pixels that outlines cover and the pixels that points fall
 * on.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RoiFiles.h"
#include "RoiTestSupport.h"
#include "RunProcess.h"
#include "TestPaths.h"

// Round trips through real ImageJ: one run of its macro interpreter writes
// ROIs of every kind and opens the files Fociscope wrote before it started
// (tests/app/roifiles/imagej/roundtrip.ijm says what it notes). ImageJ's ROI
// manager needs a display: the run gets a virtual one.

using fociscope::test::Pts;

namespace {

// One line of the macro's notes. Coordinates are doubles because ImageJ's ROIs may have sub-pixel
// vertices, and a type of -1 means that nothing was noted.
struct tNote {
  int Type = -1; // ImageJ's selectionType()
  std::vector<std::pair<double, double>> Coordinates;
};

// The state is static because starting ImageJ is slow: one run serves all the tests of the
// fixture.
class ImageJRoundTrip : public testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = fociscope::test::BinaryPath("tests/app/roifiles/imagej");
    // An imagej.txt left by an earlier run must not be taken for the result of this one.
    std::filesystem::remove_all(dir_);
    for (const char *sub : {"/imagej", "/fociscope", "/home"})
      std::filesystem::create_directories(dir_ + sub);
    // Has to come before ImageJ starts, because the macro opens these files in the same run.
    WriteFociscopeFiles();
    // Missing tools fail the round trip; they never skip it.
    if (std::string(FOCISCOPE_IMAGEJ_MISSING) != "") {
      failure_ = "ImageJ's round trip needs what was not found:" FOCISCOPE_IMAGEJ_MISSING
                 " (scripts/install-deps.sh installs it)";
      return;
    }

    // The run is stopped after 180 seconds, so a hanging ImageJ cannot block the tests. With -a,
    // xvfb-run looks for a free display number, from 70 on. The quote opened at the end of this
    // line is closed after the Java path on the next.
    std::string command = "'" FOCISCOPE_TIMEOUT "' 180 '" FOCISCOPE_XVFB_RUN "' -a -n 70 -s '-screen 0 640x480x24' '";
    // A home folder of its own keeps ImageJ away from the user's settings.
    command += FOCISCOPE_JAVA "' -Duser.home='" + dir_ + "/home' -jar '" FOCISCOPE_IMAGEJ_JAR "' -batch '";
    command += fociscope::test::SourcePath("tests/app/roifiles/imagej/roundtrip.ijm") + "' '" + dir_ + "'";
    const fociscope::test::Outcome run = fociscope::test::RunShell(command, dir_);
    const std::string notes = fociscope::test::ReadFileBytes(dir_ + "/imagej.txt");
    // Both are checked, so an exit code of 0 without any notes is a failure too.
    if (run.exitCode != 0 || notes.empty()) {
      failure_ = "ImageJ did not finish its macro (exit " + std::to_string(run.exitCode) +
                 "; scripts/install-deps.sh installs it):\n" + run.out + run.err;
      return;
    }
    // ImageJ's files seed the fuzzer of the ROI readers (scripts/fuzz.sh).
    const std::string seeds = fociscope::test::BinaryDir("fuzz-seeds/roifiles");
    for (const auto &entry : std::filesystem::directory_iterator(dir_ + "/imagej"))
      std::filesystem::copy_file(entry.path(), seeds + "/imagej_" + entry.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    std::istringstream lines(notes);
    std::string line;
    while (std::getline(lines, line)) {
      // A line such as "read cell.roi 2 39000,5 39020,3" is stored under "read cell.roi" with type
      // 2 and two coordinates. Labels may not contain spaces, since words are split at them.
      std::istringstream words(line);
      std::string kind, label, xy;
      tNote note;
      words >> kind >> label >> note.Type;
      while (words >> xy) {
        const std::size_t comma = xy.find(',');
        note.Coordinates.emplace_back(std::stod(xy.substr(0, comma)), std::stod(xy.substr(comma + 1)));
      }
      notes_[kind + " " + label] = note;
      // The map sorts by key, so the order in which ImageJ read the files is kept separately.
      if (kind == "read")
        readOrder_.push_back(label);
    }
  }

  // A fatal failure here keeps the test's body from running, so the tests need not check for
  // missing notes themselves.
  void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

  // What Fociscope writes, on an image 40000 pixels wide: offsets from the
  // left above 32767 take ImageJ's unsigned reading of its 16-bit numbers.
  static tRoiSet Ours() {
    // Called once to write the files and again to compare, so it must give the same set each time.
    tRoiSet set;
    set.Points = Pts("5,5 6,5 0,0 39999,47");
    set.Cells = {Pts("0,0 63,0 63,47 0,47"), Pts("10,10 20,12 15,25 11,18"),
                 Pts("39000,5 39020,3 39050,20 39010,40 38990,30")};
    return set;
  }

  // Three files: everything in one zip, a single cell and the points alone. The single cell is the
  // one near x = 39000, which read as a signed 16-bit number would be 39000 - 65536 = -26536.
  static void WriteFociscopeFiles() {
    const tRoiSet set = Ours();
    SaveRoiFile(dir_ + "/fociscope/RoiSet.zip", set, {});
    tRoiSet cell;
    cell.Cells = {set.Cells[2]};
    SaveRoiFile(dir_ + "/fociscope/cell.roi", cell, {});
    tRoiSet points;
    points.Points = set.Points;
    SaveRoiFile(dir_ + "/fociscope/points.roi", points, {});
  }

  // An unknown key is recorded as a failure and gives an empty note of type -1, so the caller's
  // comparisons fail as well and nothing is dereferenced past the end of the map.
  static const tNote &Note(const std::string &key) {
    static const tNote none;
    const auto it = notes_.find(key);
    EXPECT_NE(it, notes_.end()) << "ImageJ noted nothing for " << key;
    return it == notes_.end() ? none : it->second;
  }

  // ImageJ's coordinates as Fociscope takes them on the 64 x 48 image:
  // vertices rounded half to even, points as Java rounds (half up), the far
  // edge on the last pixel; an outline's vertices that became equal are one.
  static tPoints OnImage(const tNote &note, bool outline = true) {
    tPoints points;
    for (const auto &[x, y] : note.Coordinates) {
      // The two rules differ at halves: 2.5 becomes 2 in an outline but 3 as a point.
      const auto round = [outline](double c) {
        return outline ? RoundHalfEven(c) : static_cast<std::int64_t>(std::floor(c + 0.5));
      };
      // ImageJ's far edge on this image is 64 or 48, one past the last pixel, so it is limited to
      // 63 and 47. Nothing limits the values from below.
      const TPoint p{static_cast<std::int32_t>(Min<std::int64_t>(round(x), 63)),
                     static_cast<std::int32_t>(Min<std::int64_t>(round(y), 47))};
      // Points keep their duplicates, since each one is a point of its own; only an outline's
      // repeated vertices are merged.
      if (!outline || points.empty() || !(points.back() == p))
        points.push_back(p);
    }
    // Outlines close by themselves, so a last vertex equal to the first is one too many. At least
    // one vertex remains.
    while (outline && points.size() > 1 && points.back() == points.front())
      points.pop_back();
    return points;
  }

  // The casts cut off fractions, which loses nothing for coordinates that Fociscope wrote as
  // integers. Unlike OnImage it limits nothing, as this image is 40000 pixels wide.
  static tPoints Exact(const tNote &note) {
    tPoints points;
    for (const auto &[x, y] : note.Coordinates)
      points.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    return points;
  }

  static std::string dir_;
  static std::string failure_;
  static std::map<std::string, tNote> notes_;
  static std::vector<std::string> readOrder_;
};

std::string ImageJRoundTrip::dir_;
std::string ImageJRoundTrip::failure_;
std::map<std::string, tNote> ImageJRoundTrip::notes_;
std::vector<std::string> ImageJRoundTrip::readOrder_;

// Numbers that ImageJ's selectionType() returns, compared with tNote::Type.
constexpr int Rectangle = 0, Polygon = 2, PointType = 10;

TEST_F(ImageJRoundTrip, ImageJOpensWhatFociscopeWrote) {
  const tRoiSet set = Ours();
  EXPECT_EQ(Note("read cell.roi").Type, Polygon);
  EXPECT_EQ(Exact(Note("read cell.roi")), set.Cells[2]);
  EXPECT_EQ(Note("read points.roi").Type, PointType);
  EXPECT_EQ(Exact(Note("read points.roi")), set.Points);

  const std::vector<std::string> names = {"cell.roi",
                                          "points.roi",
                                          "RoiSet.zip:points",
                                          "RoiSet.zip:cell-0001",
                                          "RoiSet.zip:cell-0002",
                                          "RoiSet.zip:cell-0003"};
  // The points come before the cells in the zip, and the entries keep the order of the set. The
  // entry names count from 1 and Cells from 0, so Cells[0] is "cell-0001", which is names[3].
  EXPECT_EQ(readOrder_, names);
  EXPECT_EQ(Note("read RoiSet.zip:points").Type, PointType);
  EXPECT_EQ(Exact(Note("read RoiSet.zip:points")), set.Points);
  for (std::size_t i = 0; i < set.Cells.size(); ++i) {
    const tNote &cell = Note("read " + names[3 + i]);
    EXPECT_EQ(cell.Type, Polygon) << names[3 + i];
    EXPECT_EQ(Exact(cell), set.Cells[i]) << names[3 + i];
  }
}

TEST_F(ImageJRoundTrip, FociscopeOpensImageJsRoiSet) {
  const tRoiSet set = OpenRoiFile(dir_ + "/imagej/RoiSet.zip", 64, 48);

  // Outlines in the manager's order; an oval as ImageJ's integer polygon
  // of it, which its wand traces around the oval's mask.
  const std::vector<tPoints> cells = {OnImage(Note("write polygon")),   OnImage(Note("write subpixel")),
                                      OnImage(Note("write freehand")),  OnImage(Note("write wholeimage")),
                                      OnImage(Note("write rectangle")), OnImage(Note("wand oval")),
                                      OnImage(Note("wand edgeoval")),   OnImage(Note("write traced"))};
  // The order and number of the expected outlines must be those in the zip; this check keeps the
  // loop in bounds.
  ASSERT_EQ(set.Cells.size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i)
    EXPECT_EQ(set.Cells[i], cells[i]) << "cell " << i;
  EXPECT_EQ(Note("write wholeimage").Type, Rectangle);
  EXPECT_EQ(set.Cells[3], Pts("0,0 63,0 63,47 0,47"));
  // The sub-pixel polygon: 2.5 -> 2, 3.5 -> 4, 40.25 -> 40, 63.5 -> 64 -> 63.
  EXPECT_EQ(set.Cells[1], Pts("2,4 40,5 34,30 63,47"));

  // The points of both point ROIs end up in one list, in the order of the entries.
  tPoints points = OnImage(Note("write point"), false);
  const tPoints multi = OnImage(Note("write multipoint"), false);
  points.insert(points.end(), multi.begin(), multi.end());
  EXPECT_EQ(set.Points, points);
  EXPECT_EQ(set.Points, Pts("10,12 20,30 21,30 3,4 63,47"));

  // Two lines, one text and one composite shape make four; they are counted and neither opened nor
  // treated as an error.
  EXPECT_EQ(set.SkippedCount(), 4);
  // The first 59 characters end at the "o" after the colon; the wording after that is not pinned
  // here.
  EXPECT_EQ(set.SkippedSummary().substr(0, 59), "4 ROIs were skipped (2 lines, 1 text, 1 composite shape): o");
}

// A .roi file holds a single ROI, so it gives either one cell or only points.
TEST_F(ImageJRoundTrip, FociscopeOpensImageJsRoiFiles) {
  EXPECT_EQ(OpenRoiFile(dir_ + "/imagej/polygon.roi", 64, 48).Cells,
            std::vector<tPoints>{OnImage(Note("write polygon"))});
  EXPECT_EQ(OpenRoiFile(dir_ + "/imagej/oval.roi", 64, 48).Cells, std::vector<tPoints>{OnImage(Note("wand oval"))});
  const tRoiSet multi = OpenRoiFile(dir_ + "/imagej/multipoint.roi", 64, 48);
  EXPECT_EQ(multi.Points, OnImage(Note("write multipoint"), false));
  EXPECT_TRUE(multi.Cells.empty());
  // The same file on a smaller image: its last point is off the image.
  fociscope::test::ExpectRoiError([&] { OpenRoiFile(dir_ + "/imagej/multipoint.roi", 60, 48); },
                                  {"multipoint.roi: point 63.7,47.9 lies outside the 60 x 48 image"});
}

// ImageJ's masks of the outlines it does not draw from integer vertices, and
// the pixels it measures sub-pixel points at (tests/app/roifiles/imagej/
// masks.ijm), against the cells and points Fociscope opens from the same file.
class ImageJMasks : public testing::Test {
protected:
  // Works like the other fixture's run, with the search for a free display starting at 71 instead
  // of 70.
  static void SetUpTestSuite() {
    dir_ = fociscope::test::BinaryPath("tests/app/roifiles/imagej-masks");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ + "/home");
    std::string command = "'" FOCISCOPE_TIMEOUT "' 180 '" FOCISCOPE_XVFB_RUN "' -a -n 71 -s '-screen 0 640x480x24' '";
    command += FOCISCOPE_JAVA "' -Duser.home='" + dir_ + "/home' -jar '" FOCISCOPE_IMAGEJ_JAR "' -batch '";
    command += fociscope::test::SourcePath("tests/app/roifiles/imagej/masks.ijm") + "' '" + dir_ + "'";
    const fociscope::test::Outcome run = fociscope::test::RunShell(command, dir_);
    const std::string notes = fociscope::test::ReadFileBytes(dir_ + "/masks.txt");
    if (run.exitCode != 0 || notes.empty()) {
      failure_ = "ImageJ did not finish its macro (exit " + std::to_string(run.exitCode) +
                 "; scripts/install-deps.sh installs it):\n" + run.out + run.err;
      return;
    }
    // ImageJ's spline and sub-pixel ROIs seed the fuzzer too.
    std::filesystem::copy_file(dir_ + "/masks.zip",
                               fociscope::test::BinaryDir("fuzz-seeds/roifiles") + "/imagej_masks.zip",
                               std::filesystem::copy_options::overwrite_existing);
    std::istringstream lines(notes);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string kind, label, xy;
      words >> kind >> label;
      // A mask line gives the label, ImageJ's area and then each pixel, as in "mask oval 2 5,5
      // 6,5". A point line gives a label and one pixel.
      if (kind == "mask") {
        double area = 0;
        words >> area;
        std::set<std::pair<int, int>> &pixels = masks_[label];
        while (words >> xy)
          pixels.insert({std::stoi(xy.substr(0, xy.find(','))), std::stoi(xy.substr(xy.find(',') + 1))});
        // The set drops duplicates, so the area agrees only if the macro listed every pixel of the
        // mask exactly once.
        EXPECT_EQ(area, static_cast<double>(pixels.size())) << label;
      } else if (kind == "point" && words >> xy) {
        points_.push_back({std::stoi(xy.substr(0, xy.find(','))), std::stoi(xy.substr(xy.find(',') + 1))});
      }
    }
  }

  void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

  // The pixels whose centres lie inside the polygon (even-odd), found
  // without Fociscope's geometry.
  static std::set<std::pair<int, int>> Pixels(const tPoints &polygon) {
    // The polygon must have at least one vertex. The loops below visit only its bounding box,
    // leaving out the right and bottom edges, because the centres of those pixels already lie
    // outside.
    int left = polygon[0].X, right = left, top = polygon[0].Y, bottom = top;
    for (const TPoint &p : polygon) {
      left = std::min(left, p.X);
      right = std::max(right, p.X);
      top = std::min(top, p.Y);
      bottom = std::max(bottom, p.Y);
    }
    std::set<std::pair<int, int>> pixels;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        // Centres lie at halves and vertices at whole numbers, so no centre is level with a vertex
        // and no crossing is ambiguous.
        const double cx = x + 0.5, cy = y + 0.5;
        bool in = false;
        // j follows one vertex behind i and starts at the last, so the closing edge is tested too.
        for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
          const TPoint a = polygon[i], b = polygon[j];
          // Counts the edges to the right of the centre; an odd number means inside. In the square
          // 0,0 4,0 4,4 0,4 the centre 0.5,0.5 has only the edge at x = 4 to its right, so it is
          // inside. The first condition rules out horizontal edges, and with them a division by
          // zero.
          if ((a.Y > cy) != (b.Y > cy) && cx < a.X + (cy - a.Y) * (b.X - a.X) / static_cast<double>(b.Y - a.Y))
            in = !in;
        }
        if (in)
          pixels.insert({x, y});
      }
    return pixels;
  }

  static std::string dir_;
  static std::string failure_;
  static std::map<std::string, std::set<std::pair<int, int>>> masks_;
  static tPoints points_;
};

std::string ImageJMasks::dir_;
std::string ImageJMasks::failure_;
std::map<std::string, std::set<std::pair<int, int>>> ImageJMasks::masks_;
tPoints ImageJMasks::points_;

TEST_F(ImageJMasks, CellsCoverImageJsPixels) {
  const tRoiSet set = OpenRoiFile(dir_ + "/masks.zip", 1000, 1000);
  // In the order of the ROIs in masks.zip, since cells are matched to masks by position.
  const char *const labels[] = {"spline", "subpixelspline", "rectangle", "rectangle2", "oval", "oval2"};
  ASSERT_EQ(set.Cells.size(), std::size(labels));
  for (std::size_t i = 0; i < set.Cells.size(); ++i) {
    const std::string label = labels[i];
    SCOPED_TRACE(label);
    // A label the macro did not note would give a new empty set here, which the next check
    // catches.
    const std::set<std::pair<int, int>> &imagej = masks_[label];
    ASSERT_FALSE(imagej.empty());
    const std::set<std::pair<int, int>> ours = Pixels(set.Cells[i]);
    double twiceArea = 0;
    // The shoelace sum, which is twice the area and negative for one of the two directions around
    // the outline, hence the fabs. The square 0,0 4,0 4,4 0,4 gives 32, so 16, which is the number
    // of its pixels.
    for (std::size_t k = 0, j = set.Cells[i].size() - 1; k < set.Cells[i].size(); j = k++)
      twiceArea += double(set.Cells[i][j].X) * set.Cells[i][k].Y - double(set.Cells[i][k].X) * set.Cells[i][j].Y;
    EXPECT_NEAR(std::fabs(twiceArea) / 2, static_cast<double>(imagej.size()), 0.01 * imagej.size());
    // Rectangles and ovals must match pixel for pixel; both spline labels contain "spline" and go
    // on to the looser check.
    if (label.find("spline") == std::string::npos) {
      EXPECT_EQ(ours, imagej);
      continue;
    }
    // A fitted curve: within 1 % of ImageJ's pixels.
    std::vector<std::pair<int, int>> differing;
    // The pixels that are in one set but not in the other. An outline of the right size in the
    // wrong place passes the area check but not this one. The algorithm needs sorted ranges, which
    // std::set provides.
    std::set_symmetric_difference(ours.begin(), ours.end(), imagej.begin(), imagej.end(),
                                  std::back_inserter(differing));
    EXPECT_LE(static_cast<double>(differing.size()), 0.01 * static_cast<double>(imagej.size()))
        << ours.size() << " pixels against ImageJ's " << imagej.size();
  }
}

TEST_F(ImageJMasks, SubPixelPointsOnTheMeasuredPixel) {
  const tRoiSet set = OpenRoiFile(dir_ + "/masks.zip", 1000, 1000);
  // The macro noted six points and the file gives seven. The last has no counterpart in the notes
  // and is checked on its own below, against column 999, the last of an image 1000 pixels wide.
  ASSERT_EQ(points_.size(), 6u);
  ASSERT_EQ(set.Points.size(), 7u);
  EXPECT_EQ(tPoints(set.Points.begin(), set.Points.begin() + 6), points_);
  // ImageJ measures the last half pixel past the border; here it is the last pixel.
  EXPECT_EQ(set.Points[6], (TPoint{999, 1}));
}

} // namespace
