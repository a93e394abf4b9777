/*
 * Exercises the reading and writing of regions of interest in three forms: a line-based text
 * format, ImageJ's binary .roi and zip archives of .roi entries. Expected values are written out
 * by hand, and sets are also saved and opened again to see that they come back unchanged. Binary
 * input starts from the production encoder's bytes, which small helpers then patch at fixed header
 * offsets, so a change to that encoder also changes what the reader tests feed in. Faults are
 * checked by fragments of their message. Tests that need real files share one output folder and
 * overwrite what an earlier run left there.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "RoiFiles.h"
#include "RoiTestSupport.h"
#include "RunProcess.h"
#include "TestPaths.h"
#include "qvStream.h"

using fociscope::test::ExpectRoiError;
using fociscope::test::Pts;

namespace {

// The tests share this folder, so a file name used by two of them would let one overwrite the
// other's file when they run side by side.
std::string Dir() {
  return fociscope::test::BinaryDir("tests/app/roifiles/files");
}

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is handed back. Binary mode keeps line ends and archive bytes exactly as given.
std::string Save(const std::string &name, const std::string &bytes) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Built from a range rather than a C string, so zero bytes inside a ROI are kept.
std::string Bytes(const std::vector<std::uint8_t> &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The names of an archive's entries in order, one a line.
std::string EntryNames(const std::string &path) {
  // Failure comes back as text instead of an assertion, so the caller's comparison with the
  // expected names fails and shows the path.
  int error = 0;
  zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive)
    return "cannot open " + path;
  std::string names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    names += std::string(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)) + "\n";
  // Closes the archive without writing anything. The names belong to the archive, which is why
  // they are copied into the string before this call.
  zip_discard(archive);
  return names;
}

// An archive of text entries, as another program may have written.
void WriteZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries) {
  int error = 0;
  // Truncating lets a test write the same path twice without entries of the first archive
  // remaining in the second.
  zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto &[name, text] : entries) {
    // The last argument, 0, leaves the buffer with the caller, and libzip reads it only in
    // zip_close. The entries must therefore stay alive until then; a temporary list in the call
    // does, as it lives to the end of the caller's full expression.
    zip_source_t *source = zip_source_buffer(archive, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0);
  }
  // A failed ASSERT returns from this helper alone; the calling test goes on with whatever file is
  // there.
  ASSERT_EQ(zip_close(archive), 0);
}

// The default size of 64 x 48 makes 63,47 the last pixel, the limit that most expected values here
// are built around.
tRoiSet ReadText(const std::string &text, std::int32_t width = 64, std::int32_t height = 48) {
  return ParseFociscopeRois(text, "cells.rois.txt", width, height);
}

// Takes the entry point that tells the formats apart by content, so bytes without ImageJ's
// signature end up in the text parser and give its message.
tRoiSet ReadRoi(const std::vector<std::uint8_t> &bytes, std::int32_t width = 64, std::int32_t height = 48) {
  return ReadRoiBytes(bytes.data(), bytes.size(), "cell.roi", width, height);
}

// ImageJ stores numbers with the high byte first. Only the low 16 bits are kept: 40 becomes 00 28.
// The vector must already reach to at + 1, as nothing grows it.
void PutU16(std::vector<std::uint8_t> &bytes, std::size_t at, int value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// Writes the float's bit pattern, high byte first: 2.5 has the bits 0x40200000 and is stored as 40
// 20 00 00. Copying with memcpy reads the bits without breaking the aliasing rules.
void PutFloat(std::vector<std::uint8_t> &bytes, std::size_t at, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

// A header of ImageJ's for a ROI without coordinates of its own: type,
// bounds, and the header-2 offset of version 228.
std::vector<std::uint8_t> BoundsRoi(int type, int left, int top, int right, int bottom) {
  // The polygon is encoded only to borrow its signature and version. From byte 16 on everything is
  // cleared, which drops the coordinate count, the options and the coordinates themselves.
  std::vector<std::uint8_t> bytes = EncodeImageJPolygon(Pts("0,0 1,0 1,1"));
  bytes.resize(64 + 64);
  std::fill(bytes.begin() + 16, bytes.end(), 0);
  bytes[6] = static_cast<std::uint8_t>(type);
  // The header holds top before left and bottom before right, while the parameters are in x, y
  // order.
  PutU16(bytes, 8, top);
  PutU16(bytes, 10, left);
  PutU16(bytes, 12, bottom);
  PutU16(bytes, 14, right);
  // Low byte of the big-endian offset in bytes 60 to 63, pointing just past the 64-byte header to
  // the zeroed second one.
  bytes[63] = 64;
  return bytes;
}

// ---- our text format ----

TEST(FociscopeRois, WrittenTextAndReadBack) {
  tRoiSet set;
  set.Points = Pts("10,12 11,12 0,0");
  set.Cells = {Pts("1,2 30,4 20,40"), Pts("63,47 60,47 60,40 63,40")};
  tRoiFileInfo info;
  info.ImageWidth = 64;
  info.ImageHeight = 48;
  // The empty second name must produce no line at all, and the line break in the third must become
  // a blank, since otherwise its tail would be read as a line of its own.
  info.ChannelFileNames = {"/data/cell 1/green.tif", "", "/data/blue\nx.tif"};
  const std::string text = FormatFociscopeRois(set, info);
  EXPECT_EQ(text, "# fociscope rois 1\n"
                  "# image 64 x 48\n"
                  "# green /data/cell 1/green.tif\n"
                  "# blue /data/blue x.tif\n"
                  "point 10,12\n"
                  "point 11,12\n"
                  "point 0,0\n"
                  "cell 1,2 30,4 20,40\n"
                  "cell 63,47 60,47 60,40 63,40\n");
  // The file name lines start with # and are passed over as comments on reading.
  const tRoiSet back = ReadText(text);
  EXPECT_EQ(back.Points, set.Points);
  EXPECT_EQ(back.Cells, set.Cells);
  EXPECT_EQ(back.SkippedCount(), 0);
  EXPECT_EQ(back.SkippedSummary(), "");
}

TEST(FociscopeRois, HandWrittenLayout) {
  // A byte order mark, CR LF, blanks and tabs, comments and blank lines anywhere.
  const tRoiSet set = ReadText("\xEF\xBB\xBF#  fociscope\trois 1 \r\n"
                               "\r\n"
                               "  point\t+5,6  \r\n"
                               "# a comment\n"
                               "cell 1,1    9,1 9,9 1,1\n"
                               "\n"
                               "point 5,6");
  // The leading plus sign is accepted, and the same point given twice is kept twice.
  EXPECT_EQ(set.Points, Pts("5,6 5,6"));
  ASSERT_EQ(set.Cells.size(), 1u);
  // Vertices stay as written, repeated ones included.
  EXPECT_EQ(set.Cells[0], Pts("1,1 9,1 9,9 1,1"));
  EXPECT_TRUE(ReadText("# fociscope rois 1").Points.empty());

  // Blanks beside the comma, and lines that end in CR alone.
  const tRoiSet spaced = ReadText("# fociscope rois 1\rpoint 164, 204\rpoint 3 ,4\r\rcell 1, 1  9 , 1 9,9\r", 200, 210);
  EXPECT_EQ(spaced.Points, Pts("164,204 3,4"));
  EXPECT_EQ(spaced.Cells, std::vector<tPoints>{Pts("1,1 9,1 9,9")});
}

TEST(FociscopeRois, RecordedImageSize) {
  // The recorded size is only information: the points are still checked against the size passed
  // in, here 64 x 48.
  const tRoiSet set = ReadText("# fociscope rois 1\n# image 640 x 480\npoint 1,2\n");
  EXPECT_EQ(set.RecordedWidth, 640);
  EXPECT_EQ(set.RecordedHeight, 480);
  EXPECT_EQ(set.SizeNote("cells.rois.txt", 64, 48),
            "cells.rois.txt was written for an image of 640 x 480 pixels; this image has 64 x 48.");
  // No note when the recorded size equals that of the open image.
  EXPECT_EQ(set.SizeNote("cells.rois.txt", 640, 480), "");
  // Without the line, or with one that is no size, nothing is known.
  for (const char *text : {"# fociscope rois 1\npoint 1,2\n", "# fociscope rois 1\n# image 0 x 48\n",
                           "# fociscope rois 1\n# image of cells\n"}) {
    const tRoiSet none = ReadText(text);
    EXPECT_EQ(none.RecordedWidth, 0) << text;
    EXPECT_EQ(none.SizeNote("x", 64, 48), "") << text;
  }
}

TEST(FociscopeRois, FaultsNameTheLine) {
  const struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"", "cells.rois.txt line 1: not a ROI file"},
      {"point 1,2\n", "line 1: not a ROI file"},
      {"# fociscope rois\n", "line 1: not a ROI file"},
      {"# fociscope rois one\n", "line 1: not a ROI file"},
      {"# fociscope rois 2\npoint 1,1\n", "line 1: version 2 is newer than the version this Fociscope reads (1)"},
      {"# fociscope rois 1\n\ncircle 1,2\n", "line 3: unknown keyword \"circle\""},
      {"# fociscope rois 1\nPoint 1,2\n", "line 2: unknown keyword \"Point\""},
      {"# fociscope rois 1\npoint 1x,2\n", "line 2: malformed number in \"1x,2\""},
      {"# fociscope rois 1\npoint 1,2,3\n", "line 2: malformed number in \"1,2,3\""},
      {"# fociscope rois 1\npoint 12\n", "line 2: malformed number in \"12\""},
      {"# fociscope rois 1\npoint 1.5,2\n", "line 2: malformed number"},
      {"# fociscope rois 1\npoint +-1,2\n", "line 2: malformed number"},
      {"# fociscope rois 1\npoint 99999999999,2\n", "line 2: malformed number"},
      {"# fociscope rois 1\npoint 1,2 3,4\n", "line 2: a point takes one X,Y"},
      {"# fociscope rois 1\npoint\n", "line 2: a point takes one X,Y"},
      {"# fociscope rois 1\ncell 1,1 5,5 1,1 5,5\n", "line 2: a cell needs at least three distinct vertices"},
      {"# fociscope rois 1\ncell\n", "line 2: a cell needs at least three distinct vertices"},
      {"# fociscope rois 1\ncell 1,1 5,5 x\n", "line 2: malformed number in \"x\""},
      {"# fociscope rois 1\npoint 64,5\n", "line 2: point 64,5 lies outside the 64 x 48 image"},
      {"# fociscope rois 1\npoint 5,-1\n", "line 2: point 5,-1 lies outside"},
      {"# fociscope rois 1\n# image 640 x 480\npoint 100,5\n",
       "line 3: point 100,5 lies outside the 64 x 48 image (the file was written for a 640 x 480 image)"},
      {"# fociscope rois 1\rpoint 1,1\rpoint 1;1\r", "line 3: malformed number in \"1;1\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The set returned is dropped, since only the error matters here.
    ExpectRoiError([&] { ReadText(c.text); }, {c.message});
  }
}

// ---- ImageJ's .roi ----

TEST(ImageJRois, PolygonsAndPointsReadBack) {
  // Offsets from left and top above 32767 use the unsigned reading of
  // ImageJ's 16-bit numbers.
  const tPoints cell = Pts("40000,2 50000,9 45000,40000");
  // Here the left bound, 40000, and the largest y offset, 40000 - 2 = 39998, both exceed 32767; a
  // signed reading would turn them negative.
  tRoiSet set = ReadRoi(EncodeImageJPolygon(cell), 60000, 60000);
  EXPECT_EQ(set.Cells, std::vector<tPoints>{cell});
  EXPECT_TRUE(set.Points.empty());

  // Order and repeats must survive, and 63,47 is the last pixel a point may have.
  const tPoints points = Pts("10,12 5,6 10,12 63,47");
  set = ReadRoi(EncodeImageJPoints(points));
  EXPECT_EQ(set.Points, points);
  EXPECT_TRUE(set.Cells.empty());
}

TEST(ImageJRois, RectanglesAlongTheirBorder) {
  // Vertices on the far edge of the image are the last column and row.
  EXPECT_EQ(ReadRoi(BoundsRoi(1, 0, 0, 64, 48)).Cells[0], Pts("0,0 63,0 63,47 0,47"));
  // Away from the border the far corners stay at right and bottom, so 12 and 8 are not lowered by
  // one. Only a corner on x = 64 or y = 48 moves inwards.
  EXPECT_EQ(ReadRoi(BoundsRoi(1, 2, 3, 12, 8)).Cells[0], Pts("2,3 12,3 12,8 2,8"));
  // Sub-pixel bounds (version 223 on) as ImageJ takes them: the origin
  // truncated (2.5 -> 2, 3.25 -> 3), the size rounded up (5.5 -> 6).
  std::vector<std::uint8_t> real = BoundsRoi(1, 2, 3, 12, 8);
  // The value 128 in the options field at byte 50 marks sub-pixel data. Without it the four floats
  // from byte 18 on, which hold left, top, width and height, would be ignored in favour of the
  // integer bounds.
  PutU16(real, 50, 128);
  PutFloat(real, 18, 2.5f);
  PutFloat(real, 22, 3.25f);
  PutFloat(real, 26, 10.0f);
  PutFloat(real, 30, 5.5f);
  // Right is 2 + 10 = 12 and bottom is 3 + 6 = 9, one row lower than the integer bounds give.
  EXPECT_EQ(ReadRoi(real).Cells[0], Pts("2,3 12,3 12,9 2,9"));
}

// ImageJ 1.53t's own polygons of these ovals (OvalRoi.getPolygon), in its order.
TEST(ImageJRois, OvalsAsImageJTracesThem) {
  const struct {
    int left, top, width, height;
    const char *polygon;
  } cases[] = {
      {3, 4, 9, 7, "12,9 11,9 11,10 10,10 10,11 5,11 5,10 4,10 4,9 3,9 3,6 4,6 4,5 5,5 5,4 10,4 10,5 11,5 11,6 12,6"},
      {0, 0, 1, 1, "1,1 0,1 0,0 1,0"},
      {0, 0, 2, 2, "2,2 0,2 0,0 2,0"},
      {5, 5, 10, 4, "15,8 13,8 13,9 7,9 7,8 5,8 5,6 7,6 7,5 13,5 13,6 15,6"},
      {0, 0, 4, 20, "4,17 3,17 3,20 1,20 1,17 0,17 0,3 1,3 1,0 3,0 3,3 4,3"},
      {0, 0, 1, 5, "1,5 0,5 0,0 1,0"},
      // the top and bottom rows of a thin oval hold no pixel
      {0, 0, 2, 40, "2,37 0,37 0,3 2,3"},
      {7, 1, 40, 2, "44,3 10,3 10,1 44,1"},
      {0, 0, 3, 11, "3,10 2,10 2,11 1,11 1,10 0,10 0,1 1,1 1,0 2,0 2,1 3,1"},
      {0, 0, 30, 30,
       "30,19 29,19 29,22 28,22 28,23 27,23 27,25 26,25 26,26 25,26 25,27 23,27 23,28 22,28 22,29 19,29 19,30 11,30 "
       "11,29 8,29 8,28 7,28 7,27 5,27 5,26 4,26 4,25 3,25 3,23 2,23 2,22 1,22 1,19 0,19 0,11 1,11 1,8 2,8 2,7 3,7 3,5 "
       "4,5 4,4 5,4 5,3 7,3 7,2 8,2 8,1 11,1 11,0 19,0 19,1 22,1 22,2 23,2 23,3 25,3 25,4 26,4 26,5 27,5 27,7 28,7 "
       "28,8 29,8 29,11 30,11"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.top << " " << c.width << " " << c.height);
    // The whole vertex list is compared, so starting corner and direction count as well as the
    // shape.
    EXPECT_EQ(ImageJOvalPolygon(c.left, c.top, c.width, c.height), Pts(c.polygon));
  }
  // An oval without width has no outline and gives an empty list instead of an error.
  EXPECT_TRUE(ImageJOvalPolygon(3, 3, 0, 5).empty());
  // Read from a file, with the same edge rule as the rectangle's.
  EXPECT_EQ(ReadRoi(BoundsRoi(2, 3, 4, 12, 11)).Cells[0], Pts(cases[0].polygon));
  // The 2 x 2 oval shifted by 62 would have corners at x = 64; they are pulled back to 63, the
  // last column.
  EXPECT_EQ(ReadRoi(BoundsRoi(2, 62, 0, 64, 2), 64, 48).Cells[0], Pts("63,2 62,2 62,0 63,0"));
}

// Kinds that cannot be used are counted, not reported as errors, so one such ROI does not stop the
// rest of a set from opening.
TEST(ImageJRois, OtherKindsAreSkippedAndCounted) {
  std::vector<std::uint8_t> line = BoundsRoi(3, 1, 2, 20, 30);
  // Text, composite and rounded ROIs all carry the rectangle's type, 1. Only the further header
  // fields set below tell them from a plain rectangle, and a reader that looked at the type alone
  // would take them for cells.
  std::vector<std::uint8_t> text = BoundsRoi(1, 5, 5, 18, 22);
  PutU16(text, 48, 1);
  std::vector<std::uint8_t> composite = BoundsRoi(1, 2, 2, 18, 18);
  composite[39] = 12;
  std::vector<std::uint8_t> rounded = BoundsRoi(1, 2, 2, 18, 18);
  PutU16(rounded, 54, 6);
  // Has valid polygon coordinates but the type of an open line, so it must be counted as a line
  // and not become a cell.
  std::vector<std::uint8_t> polyline = EncodeImageJPolygon(Pts("1,1 5,5 9,1"));
  polyline[6] = 5;
  std::vector<std::uint8_t> unknown = BoundsRoi(17, 1, 2, 20, 30);
  // A polygon type whose coordinate count was cleared by the helper.
  std::vector<std::uint8_t> empty = BoundsRoi(0, 1, 2, 20, 30);

  tRoiSet set;
  // One set is passed through all eight calls, as reading adds to it. The line comes twice and the
  // polyline is a line too, which makes the 3 lines of the summary.
  for (const auto *bytes : {&line, &text, &composite, &rounded, &polyline, &unknown, &empty, &line})
    ReadImageJRoi(bytes->data(), bytes->size(), "x.roi", 64, 48, set);
  EXPECT_TRUE(set.Cells.empty());
  EXPECT_TRUE(set.Points.empty());
  EXPECT_EQ(set.SkippedCount(), 8);
  EXPECT_EQ(set.SkippedSummary(),
            "8 ROIs were skipped (3 lines, 1 text, 1 composite shape, 1 rounded rectangle, 1 unknown ROI, 1 empty "
            "ROI): only outlines (polygon, freehand, traced, rectangle and oval ROIs) and points are read.");
  // A single skipped ROI checks the singular wording.
  tRoiSet one;
  ReadImageJRoi(line.data(), line.size(), "x.roi", 64, 48, one);
  EXPECT_EQ(one.SkippedSummary().substr(0, 28), "1 ROI was skipped (1 line): ");
}

TEST(ImageJRois, SubPixelCoordinatesRound) {
  // A polygon with real coordinates after the integer ones (version 222 on).
  std::vector<std::uint8_t> bytes = EncodeImageJPolygon(Pts("1,2 30,4 20,40"));
  // Three vertices take 12 bytes as 16-bit pairs and 24 more as floats, so the data ends at 64 +
  // 36 = 100.
  bytes.resize(64 + 12 * 3);
  PutU16(bytes, 50, 128);
  const float xs[] = {1.5f, 30.25f, 63.7f}, ys[] = {2.5f, 3.5f, 47.9f};
  for (int i = 0; i < 3; ++i) {
    // The floats follow the integers, first the x values at byte 76, then the y values at byte 88.
    PutFloat(bytes, 64 + 12 + 4 * i, xs[i]);
    PutFloat(bytes, 64 + 24 + 4 * i, ys[i]);
  }
  // Vertices round halves to the even number: 1.5 and 2.5 both give 2, and 3.5 gives 4. The last
  // vertex would round to 64,48 and is held to 63,47.
  EXPECT_EQ(ReadRoi(bytes).Cells[0], Pts("2,2 30,4 63,47"));
  // As points, at the pixels ImageJ measures them at (Java's rounding, half
  // up: 2.5 -> 3); 63.7 lies on the image's last pixel, 47.9 too.
  bytes[6] = 10;
  EXPECT_EQ(ReadRoi(bytes).Points, Pts("2,3 30,4 63,47"));
}

TEST(ImageJRois, FaultsNameTheFile) {
  std::vector<std::uint8_t> good = EncodeImageJPolygon(Pts("1,2 30,4 20,40"));
  // Three coordinate pairs end at byte 64 + 12 = 76, so 70 bytes cut into them.
  std::vector<std::uint8_t> shortened(good.begin(), good.begin() + 70);
  std::vector<std::uint8_t> tooMany = good;
  PutU16(tooMany, 16, 40);
  std::vector<std::uint8_t> hugeCount = good;
  // A count of 0 in the 16-bit field hands over to the 32-bit one at byte 18. Its high half 0x7fff
  // gives 32767 * 65536 = 2147418112, a count whose byte size no longer fits in 32 bits.
  PutU16(hugeCount, 16, 0);
  PutU16(hugeCount, 18, 0x7fff);
  // Long enough for the integers, which end at 76, but not for the floats, which would end at 100.
  // The encoder's output must itself have at least 90 bytes for this range to be valid.
  std::vector<std::uint8_t> subPixelTooShort(good.begin(), good.begin() + 90);
  PutU16(subPixelTooShort, 50, 128);
  std::vector<std::uint8_t> nan = good;
  nan.resize(64 + 36);
  PutU16(nan, 50, 128);
  // NaN makes ordinary comparisons false, so a check written as "below 0 or beyond the width"
  // would let it through. It has to be caught before it is converted to an integer.
  PutFloat(nan, 64 + 12, std::numeric_limits<float>::quiet_NaN());
  // Real bounds of a negative size, as a damaged file may hold.
  std::vector<std::uint8_t> negative = BoundsRoi(2, 2, 3, 12, 8);
  PutU16(negative, 50, 128);
  PutFloat(negative, 18, 2.5f);
  PutFloat(negative, 22, 3.0f);
  // Lies below the range of a 32-bit integer, where a plain conversion would be undefined. The
  // expected result is an outline without enough vertices.
  PutFloat(negative, 26, -3e9f);
  PutFloat(negative, 30, 5.0f);
  // One byte short of the 64-byte header but with the signature in place, so it is refused as an
  // ImageJ ROI.
  std::vector<std::uint8_t> header(good.begin(), good.begin() + 63);
  std::vector<std::uint8_t> magic = good;
  // Breaks the signature itself, so the bytes are taken for text and the text parser refuses them
  // instead.
  magic[3] = 'x';

  const struct {
    const std::vector<std::uint8_t> bytes;
    const char *message;
  } cases[] = {
      {shortened, "cell.roi: its 3 coordinates run past the end of its 70 bytes"},
      {tooMany, "cell.roi: its 40 coordinates run past the end"},
      {hugeCount, "cell.roi: its 2147418112 coordinates run past the end"},
      {subPixelTooShort, "run past the end"},
      {nan, "cell.roi: vertex nan,0 lies outside the 64 x 48 image"},
      {EncodeImageJPoints(Pts("1,2 64,4")), "cell.roi: point 64,4 lies outside the 64 x 48 image"},
      {EncodeImageJPolygon(Pts("1,2 5,5 1,2 5,5")), "cell.roi: a cell needs at least three distinct vertices"},
      {BoundsRoi(1, 5, 5, 5, 20), "a cell needs at least three distinct vertices"},
      {negative, "cell.roi: a cell needs at least three distinct vertices"},
      {header, "cell.roi: not an ImageJ ROI"},
      {magic, "line 1: not a ROI file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    ExpectRoiError([&] { ReadRoi(c.bytes); }, {c.message});
  }
}

// ---- ROI sets, files ----

TEST(RoiSetFiles, ZipWrittenAndOpened) {
  tRoiSet set;
  set.Points = Pts("10,12 11,12");
  set.Cells = {Pts("1,2 30,4 20,40"), Pts("63,47 60,47 60,40")};
  const std::string path = Dir() + "/RoiSet.zip";
  SaveRoiFile(path, set, {});
  const tRoiSet back = OpenRoiFile(path, 64, 48);
  EXPECT_EQ(back.Points, set.Points);
  EXPECT_EQ(back.Cells, set.Cells);

  // Entries in order, named for ImageJ's ROI manager.
  EXPECT_EQ(EntryNames(path), "points.roi\ncell-0001.roi\ncell-0002.roi\n");
}

TEST(RoiSetFiles, SavedByNameAndOpenedByContent) {
  tRoiSet set;
  set.Points = Pts("3,4 5,6");
  set.Cells = {Pts("1,2 30,4 20,40")};
  tRoiFileInfo info;
  info.ImageWidth = 64;
  info.ImageHeight = 48;

  const std::string text = Dir() + "/saved.rois.txt";
  SaveRoiFile(text, set, info);
  EXPECT_EQ(fociscope::test::ReadFileBytes(text), FormatFociscopeRois(set, info));
  struct stat status {};
  ASSERT_EQ(stat(text.c_str(), &status), 0);
  // Group and others must both have read permission; a file left with mode 0600 would fail. This
  // presumes a umask that does not take those bits away.
  EXPECT_EQ(status.st_mode & 0044, 0044) << "a saved file is readable as others' files are";

  tRoiSet cell;
  cell.Cells = set.Cells;
  const std::string roi = Dir() + "/cell.roi";
  SaveRoiFile(roi, cell, info);
  // A set of one cell is written as the encoder's bytes and nothing more.
  EXPECT_EQ(fociscope::test::ReadFileBytes(roi), Bytes(EncodeImageJPolygon(set.Cells[0])));
  tRoiSet points;
  points.Points = set.Points;
  // Several points fit in one .roi file because together they form one ROI.
  SaveRoiFile(Dir() + "/points.roi", points, info);
  EXPECT_EQ(OpenRoiFile(Dir() + "/points.roi", 64, 48).Points, set.Points);

  // The content decides, whatever the name says.
  const std::string renamed = Save("cell-roi.rois.txt", fociscope::test::ReadFileBytes(roi));
  EXPECT_EQ(OpenRoiFile(renamed, 64, 48).Cells, set.Cells);
  const std::string zipped = Dir() + "/zipped.zip";
  SaveRoiFile(zipped, set, info);
  const std::string zipAsRoi = Save("zipped.roi", fociscope::test::ReadFileBytes(zipped));
  EXPECT_EQ(OpenRoiFile(zipAsRoi, 64, 48).Points, set.Points);
}

TEST(RoiSetFiles, OutlinesAlongTheFarEdgesKeepTheirCorners) {
  // Traced along pixel edges, an outline of the last column and row has
  // its corners on x = width and y = height: saved and opened unmoved.
  tRoiSet traced;
  // Vertices of a cell may reach 64 and 48, while a point must stay within 63 and 47. Refusing or
  // lowering these corners would shrink such outlines by a pixel with every save and load.
  traced.Cells = {Pts("60,40 64,40 64,48 60,48"), Pts("0,0 64,0 64,1 0,1")};
  tRoiFileInfo info;
  info.ImageWidth = 64;
  info.ImageHeight = 48;
  const std::string file = Dir() + "/corners.rois.txt";
  SaveRoiFile(file, traced, info);
  const tRoiSet opened = OpenRoiFile(file, 64, 48);
  EXPECT_EQ(opened.Cells, traced.Cells);
  EXPECT_EQ(opened.SkippedCount(), 0);
}

TEST(RoiSetFiles, SavingRefusesWhatCannotBeOpenedAgain) {
  tRoiSet both;
  both.Points = Pts("3,4");
  both.Cells = {Pts("1,2 30,4 20,40")};
  tRoiFileInfo info;
  info.ImageWidth = 64;
  info.ImageHeight = 48;
  // An existing file is the target of the first three refusals, so that its content can show
  // whether anything was written before the check failed.
  const std::string old = Save("kept.rois.txt", "# fociscope rois 1\npoint 1,1\n");

  tRoiSet dragged;
  dragged.Points = Pts("3,4 -5,10");
  tRoiSet cellOff;
  // One column past the far edge; 64 would still be accepted for a vertex.
  cellOff.Cells = {Pts("1,2 65,4 20,40")};
  ExpectRoiError([&] { SaveRoiFile(old, dragged, info); }, {"kept.rois.txt", "point -5,10", "outside the 64 x 48"});
  ExpectRoiError([&] { SaveRoiFile(old, cellOff, info); }, {"cell vertex 65,4"});
  tRoiSet flat;
  // The second outline has only two distinct vertices. The message counts cells from 1, so it
  // names cell 2.
  flat.Cells = {Pts("1,2 30,4 20,40"), Pts("1,1 9,9 1,1")};
  ExpectRoiError([&] { SaveRoiFile(old, flat, {}); },
                 {"kept.rois.txt: cannot save cell 2: a cell needs at least three distinct vertices"});
  // The old content must be untouched, which needs the whole set to be checked before the file is
  // opened for writing.
  EXPECT_EQ(fociscope::test::ReadFileBytes(old), "# fociscope rois 1\npoint 1,1\n");

  ExpectRoiError([&] { SaveRoiFile(Dir() + "/both.roi", both, info); },
                 {"both.roi: a .roi file holds one ROI", "1 cells and 1 points", "RoiSet.zip"});
  ExpectRoiError([&] { SaveRoiFile(Dir() + "/none.zip", tRoiSet{}, info); }, {"none.zip: there are no ROIs"});
  tRoiSet wide;
  // No image size is passed, so it is the .roi format's own limit that refuses 60536, the first
  // value past 60535.
  wide.Cells = {Pts("1,2 60536,4 20,40")};
  ExpectRoiError([&] { SaveRoiFile(Dir() + "/wide.roi", wide, {}); }, {"wide.roi", "coordinates 0 to 60535"});
  ExpectRoiError([&] { SaveRoiFile(Dir() + "/no/such/folder/x.rois.txt", both, info); },
                 {"Cannot create file \"", "x.rois.txt\""});
  ExpectRoiError([&] { SaveRoiFile(Dir() + "/no/such/folder/x.zip", both, info); },
                 {"Cannot create file \"", "x.zip\""});
}

TEST(RoiSetFiles, FaultsOfArchives) {
  tRoiSet set;
  set.Cells = {Pts("1,2 30,4 20,40"), Pts("1,2 50,4 20,40")};
  const std::string path = Dir() + "/wide.zip";
  SaveRoiFile(path, set, {});
  EXPECT_EQ(OpenRoiFile(path, 64, 48).Cells.size(), 2u);

  std::string damaged = fociscope::test::ReadFileBytes(path);
  // The end record of an archive without a comment has 22 bytes, so cutting 30 removes it and the
  // last 8 bytes of the directory. The local entries and the signature at the start remain, so the
  // file is still recognised as a zip.
  damaged.resize(damaged.size() - 30);
  const std::string cut = Save("cut.zip", damaged);
  ExpectRoiError([&] { OpenRoiFile(cut, 64, 48); }, {"cut.zip: not a ROI set ("});

  const std::string other = Dir() + "/other.zip";
  WriteZip(other, {{"notes.txt", "no ROI here"}});
  ExpectRoiError([&] { OpenRoiFile(other, 64, 48); }, {"other.zip: not a ROI set (it holds no .roi entry)"});
  // One bad entry spoils the whole set.
  WriteZip(other, {{"a.roi", Bytes(EncodeImageJPoints(Pts("1,1")))}, {"b.roi", "Iout"}});
  // The first entry is valid, yet nothing is returned. The message names both archive and entry,
  // so the user can find the bad one.
  ExpectRoiError([&] { OpenRoiFile(other, 64, 48); }, {"other.zip, entry b.roi: not an ImageJ ROI"});
}

TEST(RoiSetFiles, OutlinesPastTheBorderAreSkipped) {
  // What another image size left beyond this image's border: the rest opens,
  // and one note names what was not.
  const std::string text = Save("wide.rois.txt", "# fociscope rois 1\ncell 1,1 5,49 9,9\ncell 1,1 9,1 9,9\n"
                                                 "point 3,3\ncell -1,0 5,5 0,9\n");
  // The first cell has y = 49 and the last x = -1, each one step beyond what a vertex may have.
  const tRoiSet fromText = OpenRoiFile(text, 64, 48);
  EXPECT_EQ(fromText.Cells, std::vector<tPoints>{Pts("1,1 9,1 9,9")});
  EXPECT_EQ(fromText.Points, Pts("3,3"));
  EXPECT_EQ(fromText.SkippedSummary(), "2 ROIs were skipped (2 off-image outlines): only outlines (polygon, freehand, "
                                       "traced, rectangle and oval ROIs) that lie on the image and points are read.");

  const std::string zip = Dir() + "/border.zip";
  // The first three entries go past the border: x = 65, right = 70 and bottom = 49. The line in
  // e.roi also reaches too far, to 200, but is counted by its kind and not as an off-image
  // outline.
  WriteZip(zip, {{"a.roi", Bytes(EncodeImageJPolygon(Pts("1,2 65,4 20,40")))},
                 {"b.roi", Bytes(BoundsRoi(2, 60, 40, 70, 48))},
                 {"c.roi", Bytes(BoundsRoi(1, 0, 0, 64, 49))},
                 {"d.roi", Bytes(EncodeImageJPolygon(Pts("1,2 30,4 20,40")))},
                 {"e.roi", Bytes(BoundsRoi(3, 1, 2, 200, 30))}});
  const tRoiSet fromZip = OpenRoiFile(zip, 64, 48);
  EXPECT_EQ(fromZip.Cells, std::vector<tPoints>{Pts("1,2 30,4 20,40")});
  EXPECT_EQ(fromZip.SkippedCount(), 4);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(fromZip.SkippedSummary().rfind("4 ROIs were skipped (3 off-image outlines, 1 line): only", 0), 0u);
  // Points past the border still refuse the file: a point is a measurement.
  ExpectRoiError([&] { ReadRoi(EncodeImageJPoints(Pts("1,2 64,4"))); }, {"cell.roi: point 64,4 lies outside"});
}

// The archive's bytes with its one central-directory entry changed or
// repeated; the end record moved to match.
std::string ArchiveWithDirectory(const std::string &archive, const std::function<std::string(std::string)> &change) {
  // The end record is 22 bytes long only when the archive has no comment, which holds for those
  // the tests write themselves.
  const std::size_t end = archive.size() - 22;
  // Zip numbers have the low byte first, so the loop starts at the highest byte: C8 00 reads as
  // 200.
  const auto little = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
      v = (v << 8) | static_cast<std::uint8_t>(archive[at + static_cast<std::size_t>(i)]);
    return v;
  };
  const std::size_t offset = little(end + 16, 4);
  // Everything from the directory's start to the end record is taken as one entry, so an archive
  // with several would give wrong counts.
  const std::string entry = archive.substr(offset, end - offset);
  const std::string entries = change(entry);
  std::string record = archive.substr(end);
  const auto put = [&record](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      record[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  // Works only if the change keeps the entry's length or repeats it whole: 200 copies divided by
  // one give 200.
  const auto count = static_cast<std::uint32_t>(entries.size() / entry.size());
  // The record holds the entry count twice, for this disk and in total, and then the directory's
  // size. The directory's offset at 16 stays as it is, because the local data before it does not
  // move.
  put(8, count, 2);
  put(10, count, 2);
  put(12, static_cast<std::uint32_t>(entries.size()), 4);
  return archive.substr(0, offset) + entries + record;
}

TEST(RoiSetFiles, ArchiveTrapsAreRefusedBeforeUnpacking) {
  const std::string one = Dir() + "/one.zip";
  WriteZip(one, {{"cell.roi", Bytes(EncodeImageJPolygon(Pts("1,2 30,4 20,40")))}});
  const std::string archive = fociscope::test::ReadFileBytes(one);

  // 200 listings of one local entry: each would be unpacked in full.
  const std::string listed = Save("listed.zip", ArchiveWithDirectory(archive, [](std::string entry) {
                                    std::string all;
                                    for (int i = 0; i < 200; ++i)
                                      all += entry;
                                    return all;
                                  }));
  ExpectRoiError([&] { OpenRoiFile(listed, 64, 48); },
                 {"listed.zip: not a ROI set (its entries cell.roi and cell.roi share their data)"});

  // An entry declaring 4 GiB.
  const std::string huge = Save("huge.zip", ArchiveWithDirectory(archive, [](std::string entry) {
                                  // Bytes 24 to 27 of a directory entry hold the unpacked size.
                                  // Four bytes replace four, so the entry keeps its length and the
                                  // count stays 1; the stored data is unchanged.
                                  entry.replace(24, 4, "\xff\xff\xff\xff");
                                  return entry;
                                }));
  ExpectRoiError([&] { OpenRoiFile(huge, 64, 48); },
                 {"huge.zip: not a ROI set (its entry cell.roi would unpack to 4294967295 bytes, far more than an "
                  "ImageJ ROI holds)"});

  // 20 MiB of zeros deflate to some 20 KB: far more than ROIs need.
  const std::string bomb = Dir() + "/bomb.zip";
  WriteZip(bomb, {{"a.roi", Bytes(EncodeImageJPoints(Pts("1,1")))}, {"zeros.roi", std::string(20u << 20, '\0')}});
  // The total is 20 * 1048576 = 20971520 plus the few bytes of a.roi, so only the leading digits
  // are compared.
  ExpectRoiError([&] { OpenRoiFile(bomb, 64, 48); },
                 {"bomb.zip: not a ROI set (its ROI entries would unpack to 20971", "far more than the ROIs"});

  // A Finder-made zip: the AppleDouble companions are no ROIs.
  const std::string finder = Dir() + "/finder.zip";
  // The explicit length of 8 is needed because the companion's bytes begin with a zero, which
  // would end a C string at once. Its name ends in .roi too, so the ending alone cannot decide.
  WriteZip(finder, {{"RoiSet/cell.roi", Bytes(EncodeImageJPolygon(Pts("1,2 30,4 20,40")))},
                    {"__MACOSX/RoiSet/._cell.roi", std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8)}});
  const tRoiSet set = OpenRoiFile(finder, 64, 48);
  EXPECT_EQ(set.Cells.size(), 1u);
  EXPECT_EQ(set.SkippedCount(), 0);
}

TEST(RoiSetFiles, SavingKeepsLinksPermissionsAndLongNames) {
  tRoiSet set;
  set.Points = Pts("3,4");
  set.Cells = {Pts("1,2 30,4 20,40")};
  for (const char *ending : {".rois.txt", ".roi", ".zip"}) {
    SCOPED_TRACE(ending);
    tRoiSet saved = set;
    if (std::string(ending) == ".roi")
      saved.Points.clear();
    // Through a link: the target is written, the link stays a link.
    const std::string target = Save(std::string("target") + ending, "old");
    const std::string link = Dir() + "/link" + ending;
    // A link left by an earlier run would make symlink fail.
    std::remove(link.c_str());
    // The link's target is relative and so resolved from the link's own folder, not from the
    // working directory.
    ASSERT_EQ(symlink((std::string("target") + ending).c_str(), link.c_str()), 0);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    SaveRoiFile(link, saved, {});
    struct stat status {};
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    // The target held only the word "old" before, so reading the cells from it proves that the
    // save went through the link.
    EXPECT_EQ(OpenRoiFile(target, 64, 48).Cells, saved.Cells);
    // A private file stays private.
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Names up to the file system's limit of 255 bytes.
    for (std::size_t length : {249u, 255u}) {
      // A temporary name made by adding more than six characters would already pass the limit at
      // 249, and at 255 any addition would. Both lengths include the ending.
      const std::string name = std::string(length - std::strlen(ending), 'n') + ending;
      SaveRoiFile(Dir() + "/" + name, saved, {});
      EXPECT_EQ(OpenRoiFile(Dir() + "/" + name, 64, 48).Cells, saved.Cells) << length;
    }
  }
}

TEST(RoiSetFiles, Names) {
  EXPECT_EQ(RoiFileKindOfName("/a/cells.rois.txt"), tRoiFileKind::Fociscope);
  // Any .txt name is written in the text format, but only the double ending .rois.txt marks a file
  // as a ROI file, as notes.txt below shows.
  EXPECT_EQ(RoiFileKindOfName("/a/cells.txt"), tRoiFileKind::Fociscope);
  EXPECT_EQ(RoiFileKindOfName("/a/Cell.ROI"), tRoiFileKind::ImageJRoi);
  EXPECT_EQ(RoiFileKindOfName("RoiSet.zip"), tRoiFileKind::ImageJZip);
  EXPECT_TRUE(IsRoiFileName("/a/cells.ROIS.TXT"));
  EXPECT_TRUE(IsRoiFileName("x.roi"));
  EXPECT_TRUE(IsRoiFileName("RoiSet.zip"));
  EXPECT_FALSE(IsRoiFileName("green.tif"));
  EXPECT_FALSE(IsRoiFileName("notes.txt"));
  // The ending needs its dot; a bare name equal to it does not count.
  EXPECT_FALSE(IsRoiFileName("roi"));
}

TEST(RoiSetFiles, MissingFile) {
  // A file that cannot be opened is told apart by its exception type, not by its message.
  EXPECT_THROW(OpenRoiFile(Dir() + "/missing.rois.txt", 64, 48), EFOpenError);
}

} // namespace
