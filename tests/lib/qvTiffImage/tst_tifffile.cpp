/*
 * Checks the TIFF reader in two ways: against files whose expected headers and samples come with
 * them, and against small byte images built in memory to be refused or cut short. The tests of the
 * first suite share one set of files, written when a test first asks for it, and do not run if
 * writing it reported a failure. Refusals are compared as message text, obtained by reading a
 * header and then one plane from a memory stream. The directory tests need no files and mostly
 * place their bytes by hand.
 */
#include "qvTiffFile.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "TiffBuilder.h"
#include "TiffFixtures.h"
#include "qvTiffImage.h"

// Files as microscopes and their software write them, read through the
// reader's header and planes and compared with tifffile's decoding.

using fociscope::test::tTiffFixture;
using Field = TiffBuilder::Field;

namespace {

// The function-local static runs the lambda on the first call only, so later tests in the same
// process reuse the written files. Seeds are limited to files of at most 65536 bytes, and a
// repeated run overwrites its earlier copies.
const fociscope::test::tTiffFixtures &Fixtures() {
  static const fociscope::test::tTiffFixtures fixtures = [] {
    auto written = fociscope::test::WriteTiffFixtures(fociscope::test::BinaryPath("tests/lib/qvTiffImage/tifffile"));
    // The small ones seed the fuzzer of the reader (scripts/fuzz.sh).
    const std::string seeds = fociscope::test::BinaryDir("fuzz-seeds/tifffile");
    for (const tTiffFixture &f : written.Files)
      if (std::filesystem::file_size(f.File) <= 65536)
        std::filesystem::copy_file(f.File, seeds + "/" + f.Name + ".tif",
                                   std::filesystem::copy_options::overwrite_existing);
    return written;
  }();
  return fixtures;
}

class TiffFiles : public testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so a set that could not be written
  // shows its own reason instead of a run of mismatches.
  void SetUp() override { ASSERT_TRUE(Fixtures().Failure.empty()) << Fixtures().Failure; }
};

TEST_F(TiffFiles, HeadersAndPlanesMatchTifffile) {
  // Without a minimum, an empty or shortened set would let the loop pass having compared little or
  // nothing.
  ASSERT_GE(Fixtures().Files.size(), 30u);
  for (const tTiffFixture &f : Fixtures().Files) {
    SCOPED_TRACE(f.Name);
    tTiffHeader header;
    ASSERT_NO_THROW(header = ReadImageFileHeader(f.File));
    EXPECT_EQ(header.Width, f.Header["width"].toInt());
    EXPECT_EQ(header.Height, f.Header["height"].toInt());
    EXPECT_EQ(header.Pages, f.Header["pages"].toInt());
    EXPECT_EQ(header.Channels, f.Header["channels"].toInt());
    EXPECT_EQ(header.Planes, f.Header["planes"].toInt());
    EXPECT_EQ(header.Frames, f.Header["frames"].toInt());
    EXPECT_EQ(header.Bits, f.Header["bits"].toInt());
    EXPECT_EQ(SampleFormatName(header.SampleFormat), f.Header["sample_format"].toString().toStdString());
    EXPECT_EQ(header.Compression, f.Header["compression"].toString().toStdString());
    if (f.Header.contains("channel_names")) {
      std::vector<std::string> names;
      for (const QJsonValue &name : f.Header["channel_names"].toArray())
        names.push_back(name.toString().toStdString());
      EXPECT_EQ(header.ChannelNames, names);
    }
    // The key has three states: absent means nothing is checked, null means the header must hold
    // no pixel size, and an object gives the values. The tolerance is relative, one part in 10^9
    // of the expected size.
    if (f.Header.contains("pixel_size")) {
      const QJsonObject size = f.Header["pixel_size"].toObject();
      ASSERT_EQ(header.PixelSize.has_value(), !f.Header["pixel_size"].isNull());
      if (header.PixelSize) {
        EXPECT_NEAR(header.PixelSize->X, size["x"].toDouble(), 1e-9 * size["x"].toDouble());
        EXPECT_NEAR(header.PixelSize->Y, size["y"].toDouble(), 1e-9 * size["y"].toDouble());
        EXPECT_EQ(header.PixelSize->Source, size["source"].toString().toStdString());
      }
    }
    for (const auto &plane : f.Planes) {
      SCOPED_TRACE(testing::Message() << "c" << plane.Channel << " z" << plane.Z << " t" << plane.T);
      // A negative Z in the fixture asks for the maximum over Z, which the reader knows as
      // ZMaximum; other values pass through as plane indices.
      const tPlaneChoice choice{plane.Channel, plane.Z < 0 ? ZMaximum : plane.Z, plane.T};
      const tTiffPlane got = ReadImageFilePlane(f.File, choice);
      EXPECT_EQ(got.Samples, tUInt16s(plane.Samples.begin(), plane.Samples.end()));
      // A fixture without mappings requires that the plane has none either. Otherwise the list is
      // indexed by channel, so it needs an entry for every channel among the planes.
      ASSERT_EQ(got.Mapping.has_value(), !f.Mappings.empty());
      if (got.Mapping) {
        EXPECT_EQ(got.Mapping->Lo, f.Mappings[static_cast<std::size_t>(plane.Channel)].first);
        EXPECT_EQ(got.Mapping->Hi, f.Mappings[static_cast<std::size_t>(plane.Channel)].second);
      }
    }
  }
}

// What the own reader read before is still read by it, byte for byte; a
// signed, float or multi-sample file goes to libtiff even uncompressed.
TEST_F(TiffFiles, TheOwnReaderKeepsWhatItReads) {
  // Maps a fixture's name to whether the own reader must take it; fixtures not named here are
  // skipped.
  const std::map<std::string, bool> own = {{"src16", true},         {"src8", true},          {"imagej_tzc", true},
                                           {"ij_hyperstack", true}, {"signed16", false},     {"srcf32", false},
                                           {"rgb_planar2", false},  {"magick_rgb", false},   {"bigtiff16", false},
                                           {"lzw", false},          {"tiled_deflate", false}};
  for (const tTiffFixture &f : Fixtures().Files) {
    const auto it = own.find(f.Name);
    if (it == own.end())
      continue;
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(ReadImageFileHeader(f.File).OwnReader, it->second);
    if (!it->second)
      continue;
    // Page 0 read directly by the own reader must equal what the general entry point gives for a
    // default choice, so routing through the header changes no sample.
    tFileStream stream(f.File);
    tUInt16s samples;
    std::int32_t width = 0, height = 0, pages = 0;
    ASSERT_TRUE(ReadTiffImage(stream, 0, samples, width, height, pages));
    EXPECT_EQ(ReadImageFilePlane(f.File, {}).Samples, samples);
  }
}

// Returns the refusal's text, or "read" if both the header and the plane come through. Only EError
// is turned into text; another exception type leaves the function and fails the test.
std::string MessageOf(const std::vector<std::uint8_t> &bytes, const tPlaneChoice &choice = {}) {
  tMemoryStream stream(bytes);
  try {
    const tTiffHeader header = ReadTiffHeader(stream);
    ReadTiffPlanes(stream, header, {choice});
  } catch (const EError &e) {
    return e.what();
  }
  return "read";
}

// One 4 x 3 page of 16-bit samples, 24 bytes in all, with extra fields given as tag, type, count
// and values. The refusal cases use these to contradict the page's real data.
std::vector<std::uint8_t> Page(std::vector<Field> extra, bool big = false) {
  TiffBuilder b(big);
  b.AddPage16(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, std::move(extra));
  return b.bytes;
}

std::vector<std::uint8_t> ReadBytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(TiffFiles, RefusalsNameTheirReason) {
  std::vector<std::uint8_t> cutLzw;
  for (const tTiffFixture &f : Fixtures().Files)
    if (f.Name == "lzw")
      cutLzw = ReadBytes(f.File);
  ASSERT_FALSE(cutLzw.empty());
  // The strips lie before the directory: garble the first of their bytes.
  std::vector<std::uint8_t> garbledLzw = cutLzw;
  // Starting at 8 keeps the TIFF header intact, so the file is still recognised and the failure
  // comes from decoding; stopping at a third leaves the later bytes as they were.
  for (std::size_t i = 8; i < garbledLzw.size() / 3; ++i)
    garbledLzw[i] = 0xFF;
  struct Case {
    const char *name;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "The file is empty (0 bytes)."},
      {"not a TIFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "It is not a TIFF file: it does not start"},
      {"version", {'I', 'I', 44, 0, 8, 0, 0, 0, 0, 0, 0, 0}, "its version is 44, not 42 (or 43 for BigTIFF)"},
      {"half floats", Page({{339, 3, 1, {3}}}), "Samples of 16 bits (float) are not read"},
      {"complex samples", Page({{339, 3, 1, {6}}}), "The sample format 6 is not read"},
      {"unknown compression", Page({{259, 3, 1, {34000}}}), "The compression 34000 (34000) cannot be decoded."},
      {"no sample width", Page({{258, 3, 1, {0}}}), "Samples of 0 bits are not read"},
      {"confocal tag", Page({{34412, 4, 1, {0}}}), "confocal-microscope information (tag 34412)"},
      {"strip past the end", Page({{279, 4, 1, {4000}}}), "Strip 1 is truncated"},
      {"huge compressed page", Page({{256, 4, 1, {40000}}, {257, 4, 1, {40000}}, {259, 3, 1, {8}}}),
       "Page 1 is truncated: 40000 x 40000 samples need 3200000000 bytes, and the file holds 24 for them."},
      {"too large for memory", Page({{256, 4, 1, {60000}}, {257, 4, 1, {60000}}, {259, 3, 1, {8}}}),
       "The image is too large for memory: 60000 x 60000 samples."},
      {"garbled LZW", garbledLzw, "Page 1 cannot be decoded (strip 1)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = MessageOf(c.bytes);
    // The prefix is 21 characters with its newline. The reason is then searched for anywhere in
    // the message, since several cases give only part of it.
    EXPECT_EQ(message.substr(0, 21), "Failed to open file.\n");
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
  // A palette image, as ImageMagick writes one.
  const std::string palette = fociscope::test::BinaryPath("tests/lib/qvTiffImage/tifffile/palette.tif");
  ASSERT_EQ(
      std::system(("'" FOCISCOPE_CONVERT "' -size 8x8 xc:red xc:blue +append -type palette '" + palette + "'").c_str()),
      0);
  EXPECT_EQ(MessageOf(ReadBytes(palette)),
            "Failed to open file.\nThe image is a palette (indexed colour) image, not grey levels.");

  // Choices count from 0 and messages from 1: channel index 1 is reported as channel 2, and frame
  // index 3 as frame 4.
  EXPECT_EQ(MessageOf(Page({}), {1, 0, 0}), "Failed to open file.\nThe file has 1 channel; channel 2 was asked for.");
  EXPECT_EQ(MessageOf(Page({}), {0, 0, 3}), "Failed to open file.\nThe file has 1 frame; frame 4 was asked for.");
}

// Directories 4 bytes apart, each claiming thousands of entries over the
// bytes of the next ones: a small file once made the reader take hundreds of
// megabytes. Each byte now belongs to one directory at most.
TEST(TiffDirectories, OverlappingDirectoriesEndTheChain) {
  constexpr std::uint32_t size = 48 * 1024, count = 1000;
  std::vector<std::uint8_t> bytes(size, 0);
  auto put = [&](std::uint32_t at, std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i)
      bytes[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  bytes[0] = bytes[1] = 'I';
  put(2, 42, 2);
  put(4, 8, 4);
  // The 14 bytes are the 8-byte header, the 2-byte entry count and the 4-byte link to the next
  // directory. This gives (49152 - 14) / 12 = 4094 entries, the most the first directory can claim
  // within the file.
  const std::uint32_t entries = (size - 14) / 12;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t offset = 8 + 4 * k;
    put(offset, entries - k, 2);
    // The link of directory k lies at 49138 - 8k. Claiming one entry fewer each time moves it down
    // by 8 bytes, so the links overwrite neither each other nor the counts, which end below 4010.
    put(offset + 2 + 12 * (entries - k), k + 1 < count ? offset + 4 : 0, 4);
  }
  tMemoryStream stream(bytes);
  tIFDirectories directories;
  bool swapBytes = false;
  ASSERT_TRUE(ReadDirectories(stream, directories, swapBytes));
  // The second directory starts at byte 12, inside the first one's span. The chain ends there
  // without an error, and the first directory is kept.
  EXPECT_EQ(directories.size(), 1u);

  // A valid chain of separate directories still reads whole.
  TiffBuilder b(false);
  for (int i = 0; i < 5; ++i)
    b.AddPage16(2, 1, {1, 2});
  tMemoryStream pages(b.bytes);
  // The same vector is passed again, so the expected 5 also requires that a read replaces the
  // earlier result; appending would give 6.
  ASSERT_TRUE(ReadDirectories(pages, directories, swapBytes));
  EXPECT_EQ(directories.size(), 5u);
}

// Entries may share values, but not so that one block is held thousands of times.
TEST(TiffDirectories, SharedValuesAreBoundedByTheFile) {
  TiffBuilder b(false);
  const std::uint32_t block = b.AppendRaw(std::vector<std::uint8_t>(64 * 1024, 7));
  std::vector<Field> fields;
  // Forty fields of type 7, one byte per value, each claim 64 KiB: 2.5 MiB of values from a file
  // little larger than one block.
  for (std::uint16_t tag = 40000; tag < 40040; ++tag)
    fields.push_back({tag, 7, 64 * 1024, {}});
  // Entries without values of their own; all are pointed at the one block.
  const std::uint32_t directory = b.AddPage16(4, 3, std::vector<std::uint16_t>(12, 1), fields);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A classic directory has a 2-byte count followed by 12-byte entries, and an entry's last 4
    // bytes, at offset 8, hold its value or the offset of its values. The block's offset is
    // written there lowest byte first.
    const std::size_t at = directory + 2 + 12 * i + 8;
    for (int k = 0; k < 4; ++k)
      b.bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(block >> (8 * k));
  }
  const std::string message = MessageOf(b.bytes);
  EXPECT_EQ(message, "Failed to open file.\nThe directories' values take more than the file can hold.");
}

} // namespace
