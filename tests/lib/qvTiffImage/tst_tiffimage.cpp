/*
 * Tests ReadTiffImage and the helpers beneath it against three kinds of input: files written by
 * external command-line tools, byte images assembled in memory with TiffBuilder, and hand-made
 * entries or sample arrays passed straight to the helpers. Tool-written files go through
 * MakeFixture and ReadPath, and in the parameterized test libtiff supplies the expected samples.
 * Crafted images go through ReadBytes, with expectations computed in the test. Both readers return
 * a Page, so a refusal shows as ok being false with no samples left behind. Some crafted images
 * are also saved as fuzzing seeds, named after what is odd about them.
 */
#include "qvTiffImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "TestPaths.h"
#include "TiffBuilder.h"

using fociscope::test::BinaryPath;
using Field = TiffBuilder::Field;

namespace {

// Result of one ReadTiffImage call. The sizes and page count start at -1, which no valid page has,
// so a value the call left unwritten cannot pass for a real one.
struct Page {
  bool ok = false;
  tUInt16s samples;
  std::int32_t width = -1;
  std::int32_t height = -1;
  std::int32_t pages = -1;
};

Page ReadBytes(const std::vector<std::uint8_t> &bytes, std::int32_t page = 0) {
  tMemoryStream stream(bytes);
  Page result;
  result.ok = ReadTiffImage(stream, page, result.samples, result.width, result.height, result.pages);
  return result;
}

// Same call as ReadBytes but through a file stream, which must be back at position 0 afterwards.
// The check also runs when the page is refused, so early exits in the reader have to restore the
// position too.
Page ReadPath(const std::string &path, std::int32_t page = 0) {
  tFileStream stream(path);
  Page result;
  result.ok = ReadTiffImage(stream, page, result.samples, result.width, result.height, result.pages);
  EXPECT_EQ(stream.Position(), 0u) << "the stream's position is restored";
  return result;
}

std::string FixtureDir() {
  const std::string dir = BinaryPath("tests/lib/qvTiffImage/fixtures");
  std::filesystem::create_directories(dir);
  return dir;
}

int RunTool(const std::string &command) {
  // std::system hands the string to a shell, and 0 means success. In a command joined with && the
  // appended redirection applies to the last part only, while the exit status covers the whole
  // chain.
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// Single quotes keep spaces and other shell characters in a build path literal. The path itself
// must not contain a single quote, which would end the quoting early.
std::string Quoted(const std::string &path) {
  return "'" + path + "'";
}

// What an independent reader finds in page `page`, reduced to 16 bits the way
// the reader must: 8 bits widened, 16 bits kept, 32 bits stretched over the
// occupied range unless all values fit in a byte.
std::vector<std::uint16_t> LibtiffSamples(const std::string &path, int page, std::uint32_t &width,
                                          std::uint32_t &height) {
  // Turns off libtiff's warnings for the whole process, not just for this file.
  TIFFSetWarningHandler(nullptr);
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tif, nullptr);
  // EXPECT_NE records the failure but does not leave the function, and the ASSERT forms cannot be
  // used in a function that returns a value, so the null handle needs its own exit.
  if (!tif)
    return {};
  EXPECT_TRUE(TIFFSetDirectory(tif, static_cast<tdir_t>(page)));
  std::uint16_t bits = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  // One buffer serves all rows. The casts below read it as host-order integers, which works for
  // either file byte order because libtiff swaps samples while decoding.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  std::vector<std::uint32_t> values;
  for (std::uint32_t y = 0; y < height; ++y) {
    EXPECT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
    for (std::uint32_t x = 0; x < width; ++x) {
      // Depths other than 8 and 16 are read as 32-bit values, so fixtures must keep to these three
      // depths.
      if (bits == 8)
        values.push_back(row[x]);
      else if (bits == 16)
        values.push_back(reinterpret_cast<const std::uint16_t *>(row.data())[x]);
      else
        values.push_back(reinterpret_cast<const std::uint32_t *>(row.data())[x]);
    }
  }
  TIFFClose(tif);
  // Copying cuts each value to its low 16 bits. That loses nothing for 8 and 16 bits or for 32-bit
  // values below 256; other 32-bit pages are overwritten in the stretch below.
  std::vector<std::uint16_t> samples(values.begin(), values.end());
  if (bits == 32 && !values.empty()) {
    // The range is held in 64 bits because the stretch multiplies a difference of up to 32 bits by
    // 131070, which would overflow 32-bit arithmetic.
    std::uint64_t lo = values[0], hi = values[0];
    for (std::uint64_t v : values) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // Adding the range before dividing by twice the range rounds to nearest, halves upward. With
    // lo 0, hi 1000 and value 500 this gives (65535000 + 1000) / 2000 = 32768. A page of equal
    // values has range 0 and becomes 65535 throughout, which also avoids dividing by zero.
    if (hi >= 256)
      for (std::size_t i = 0; i < values.size(); ++i)
        samples[i] =
            lo == hi ? 65535 : static_cast<std::uint16_t>((2 * (values[i] - lo) * 65535 + (hi - lo)) / (2 * (hi - lo)));
  }
  return samples;
}

// A file that cannot be opened gives -1, which the caller's check for a positive count turns into
// a test failure.
int LibtiffPageCount(const std::string &path) {
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  if (!tif)
    return -1;
  const int count = TIFFNumberOfDirectories(tif);
  TIFFClose(tif);
  return count;
}

// With the default start and step, sample i has high byte i and low byte i + 1: 0x0001, 0x0102,
// 0x0203. The two bytes differ in each sample at the lengths used here, so a forgotten byte swap
// changes the result. Longer ramps wrap at 65536.
std::vector<std::uint16_t> Ramp(std::size_t n, std::uint16_t start = 1, std::uint16_t step = 257) {
  std::vector<std::uint16_t> samples(n);
  for (std::size_t i = 0; i < n; ++i)
    samples[i] = static_cast<std::uint16_t>(start + i * step);
  return samples;
}

// Stores an image as a starting input for fuzzing, replacing a file of the same name. Nothing in
// the tests reads it back.
void SaveSeed(const std::string &name, const std::vector<std::uint8_t> &bytes) {
  const std::string dir = BinaryPath("fuzz-seeds/tiffimage");
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// --- files from real writers ------------------------------------------------

struct WriterCase {
  // Serves as the fixture's file name and as the test's name suffix, so it must be unique and made
  // of letters, digits and underscores.
  const char *name;
  std::string command; // {in} and {out} are replaced
  const char *source;  // the writer case whose file is {in}, or nullptr
};

class WrittenFiles : public ::testing::TestWithParam<WriterCase> {};

std::string Expand(std::string command, const std::string &in, const std::string &out) {
  // The inner loop replaces repeated placeholders, as in the white_is_zero command, which names
  // {out} twice. It searches from the start again each time, so a path that contained its own
  // placeholder would never let it finish.
  for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}})
    for (std::size_t at; (at = command.find(key)) != std::string::npos;)
      command.replace(at, key.size(), Quoted(value));
  return command;
}

// These come from macros set by the build. WriterCases copies them into its commands on its first
// call, so that call must not happen before they are constructed.
const std::string Convert = FOCISCOPE_CONVERT;
const std::string Tiffcp = FOCISCOPE_TIFFCP;
const std::string Tiffset = FOCISCOPE_TIFFSET;

std::string MakeFixture(const WriterCase &c);

const std::vector<WriterCase> &WriterCases() {
  // Tests below pick entries 0, 1, 2 and 5 by index, so new cases belong at the end. A source must
  // name another entry and must not lead back to itself, since MakeFixture follows it recursively.
  // With 23 rows, strips of 7, 5 or 4 rows leave a shorter last strip, and the pages case holds
  // two images of different size so that each page must report its own dimensions.
  static const std::vector<WriterCase> cases = {
      {"msb16", Convert + " -size 37x23 gradient: -depth 16 -define tiff:endian=msb -compress none {out}", nullptr},
      {"lsb16", Convert + " -size 37x23 gradient: -depth 16 -define tiff:endian=lsb -compress none {out}", nullptr},
      {"gray8", Convert + " -size 37x23 gradient: -depth 8 -compress none {out}", nullptr},
      {"msb32", Convert + " -size 37x23 gradient: -depth 32 -define tiff:endian=msb -compress none {out}", nullptr},
      {"lsb32", Convert + " -size 37x23 gradient: -depth 32 -define tiff:endian=lsb -compress none {out}", nullptr},
      {"bits12", Convert + " -size 37x23 gradient: -evaluate multiply 0.0624 -depth 16 -compress none {out}", nullptr},
      {"pages", Convert + " -size 37x23 gradient: -size 11x5 xc:gray40 -depth 16 -compress none {out}", nullptr},
      {"rows1_msb", Tiffcp + " -B -r 1 -c none {in} {out}", "msb16"},
      {"rows7_lsb", Tiffcp + " -L -r 7 -c none {in} {out}", "msb16"},
      {"rows5_gray8_msb", Tiffcp + " -B -r 5 -c none {in} {out}", "gray8"},
      {"rows4_32_msb", Tiffcp + " -B -r 4 -c none {in} {out}", "lsb32"},
      {"white_is_zero", "cp {in} {out} && " + Tiffset + " -s 262 0 {out}", "msb16"},
  };
  return cases;
}

// Builds the file anew on each call, first building the source file it is derived from. A failing
// tool is recorded as a test failure, but the path is still returned.
std::string MakeFixture(const WriterCase &c) {
  const std::string out = FixtureDir() + "/" + c.name + ".tif";
  std::string in;
  if (c.source)
    for (const WriterCase &s : WriterCases())
      if (std::string(s.name) == c.source)
        in = MakeFixture(s);
  // Removing the old output keeps a file from an earlier run from standing in for one the tool
  // failed to write.
  std::filesystem::remove(out);
  EXPECT_EQ(RunTool(Expand(c.command, in, out)), 0) << c.command;
  return out;
}

TEST_P(WrittenFiles, SamplesMatchLibtiff) {
  const std::string path = MakeFixture(GetParam());
  const int pages = LibtiffPageCount(path);
  // Without at least one page the loop below would compare nothing and the test would pass.
  ASSERT_GT(pages, 0);
  for (int page = 0; page < pages; ++page) {
    SCOPED_TRACE(page);
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint16_t> expected = LibtiffSamples(path, page, width, height);
    const Page got = ReadPath(path, page);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.width, static_cast<std::int32_t>(width));
    EXPECT_EQ(got.height, static_cast<std::int32_t>(height));
    EXPECT_EQ(got.pages, pages);
    // libtiff's scanlines are raw sample values. For white_is_zero, which only changes tag 262 to
    // 0, this means the reader must return the stored values without inverting them.
    EXPECT_EQ(got.samples, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, WrittenFiles, ::testing::ValuesIn(WriterCases()),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(TiffWriters, ByteOrdersAgreeAndValuesAreNotStretched) {
  const WriterCase &msb = WriterCases()[0];
  const WriterCase &lsb = WriterCases()[1];
  const Page big = ReadPath(MakeFixture(msb));
  const Page little = ReadPath(MakeFixture(lsb));
  ASSERT_TRUE(big.ok && little.ok);
  // Same picture in both byte orders: if samples were left unswapped in one of them, the two would
  // differ.
  EXPECT_EQ(big.samples, little.samples);
  EXPECT_EQ(big.samples.front(), 65535); // the gradient runs from white to black

  const Page gray8 = ReadPath(MakeFixture(WriterCases()[2]));
  ASSERT_TRUE(gray8.ok);
  // White in an 8-bit file stays 255: widening keeps the number and does not scale it up to 65535.
  EXPECT_EQ(*std::max_element(gray8.samples.begin(), gray8.samples.end()), 255);

  const Page bits12 = ReadPath(MakeFixture(WriterCases()[5]));
  ASSERT_TRUE(bits12.ok);
  // The command scales white to 65535 * 0.0624, about 4089.4. Finding 4089 shows that 16-bit data
  // filling only part of the range is not stretched.
  EXPECT_EQ(*std::max_element(bits12.samples.begin(), bits12.samples.end()), 4089);
}

TEST(TiffWriters, RefusedFormats) {
  const std::string dir = FixtureDir();
  const std::string base = MakeFixture(WriterCases()[0]);
  struct Refused {
    const char *name;
    std::string command;
  };
  // Only the lzw command uses {in}; the other two create their own picture and leave it out.
  const std::vector<Refused> refused = {
      {"lzw", Tiffcp + " -c lzw {in} {out}"},
      {"rgb", Convert + " -size 8x8 gradient:red-blue -type TrueColor -compress none {out}"},
      {"palette", Convert + " -size 8x8 gradient:red-blue -type Palette -compress none {out}"},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.name);
    const std::string out = dir + "/refused_" + r.name + ".tif";
    // The tool has to succeed first, so that the refusal below comes from the format and not from
    // a file that was never written.
    ASSERT_EQ(RunTool(Expand(r.command, base, out)), 0);
    const Page got = ReadPath(out);
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.samples.empty());
  }
}

// --- crafted files -------------------------------------------------------

std::vector<Field> StripFields(std::uint32_t w, std::uint32_t h, std::uint32_t bits, std::uint32_t offset,
                               std::uint32_t count) {
  // Fields are tag, type, count and values: width, height, bits per sample, strip offsets and
  // strip byte counts. Type 3 is a 16-bit and type 4 a 32-bit unsigned value. Compression and
  // photometric tags are left out, and pages built this way are still accepted when their strips
  // fit.
  return {{256, 4, 1, {w}}, {257, 4, 1, {h}}, {258, 3, 1, {bits}}, {273, 4, 1, {offset}}, {279, 4, 1, {count}}};
}

std::vector<std::uint8_t> Plain16(bool big, std::uint32_t w, std::uint32_t h, std::vector<Field> extra = {}) {
  TiffBuilder b(big);
  b.AddPage16(w, h, Ramp(w * h), extra);
  return b.bytes;
}

TEST(TiffCrafted, HeaderAndChainRefusals) {
  const std::vector<std::uint8_t> good = Plain16(false, 4, 3);
  // Control case: the changed images below start from a file the reader accepts, so each refusal
  // is due to the change.
  ASSERT_TRUE(ReadBytes(good).ok);

  struct Case {
    const char *name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Nine bytes hold the whole 8-byte header but only one byte beyond it.
  cases.push_back({"nine bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 9)});
  auto mark = good;
  mark[0] = mark[1] = 'X';
  cases.push_back({"wrong mark", mark});
  auto magic = good;
  // Byte 2 is the low byte of the little-endian version number, 42 in a classic TIFF; 43 marks the
  // BigTIFF layout.
  magic[2] = 43;
  cases.push_back({"wrong magic", magic});
  auto none = good;
  // Bytes 4 to 7 hold the offset of the first directory, and 0 means there is none.
  std::memset(none.data() + 4, 0, 4);
  cases.push_back({"no directory", none});
  auto beyond = good;
  const std::uint32_t size = static_cast<std::uint32_t>(good.size());
  // An offset equal to the file size points just past the last byte. It is copied in host byte
  // order, which suits this little-endian file on a little-endian host.
  std::memcpy(beyond.data() + 4, &size, 4);
  cases.push_back({"first directory at the end", beyond});
  // The page is the accepted one plus this tag, so the tag's presence is enough for refusal.
  cases.push_back({"tag 34412", Plain16(false, 4, 3, {{34412, 1, 4, {1, 2, 3, 4}}})});
  cases.push_back({"photometric 2", Plain16(true, 4, 3, {{262, 3, 1, {2}}})});
  cases.push_back({"compression 5", Plain16(true, 4, 3, {{259, 3, 1, {5}}})});
  cases.push_back({"photometric as text", Plain16(true, 4, 3, {{262, 2, 2, {'1', 0}}})});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Page got = ReadBytes(c.bytes);
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.samples.empty());
  }
  // Index 5 is the tag 34412 case; inserting a case before it would save a different file under
  // this name.
  SaveSeed("tag34412.tif", cases[5].bytes);
}

TEST(TiffCrafted, PageRefusals) {
  const std::uint32_t w = 4, h = 3;
  struct Case {
    const char *name;
    std::vector<Field> fields;
  };
  TiffBuilder b(false);
  // Twelve 16-bit samples, 24 bytes, which is what a 4 by 3 page needs. The returned offset is
  // used by the directories below.
  const std::uint32_t strip = b.AppendValues(std::vector<std::uint64_t>(w * h, 7), 2);
  // The far offset is chosen for overflow: 0xFFFFFFF0 + 24 wraps to 8 in 32 bits, which would look
  // like a place inside the file. The largest dimensions need more bytes than 64 bits can count,
  // and a width of 0x80000000 would turn negative in the signed result.
  const std::vector<Case> cases = {
      {"no bits per sample", {{256, 4, 1, {w}}, {257, 4, 1, {h}}, {273, 4, 1, {strip}}, {279, 4, 1, {24}}}},
      {"no strip offsets", {{256, 4, 1, {w}}, {257, 4, 1, {h}}, {258, 3, 1, {16}}, {279, 4, 1, {24}}}},
      {"no width", {{257, 4, 1, {h}}, {258, 3, 1, {16}}, {273, 4, 1, {strip}}, {279, 4, 1, {24}}}},
      {"zero height", StripFields(w, 0, 16, strip, 24)},
      {"24 bits", StripFields(w, h, 24, strip, 24)},
      {"64 bits", StripFields(w, h, 64, strip, 24)},
      {"zero bits", StripFields(w, h, 0, strip, 24)},
      {"strip past the end", StripFields(w, h, 16, strip, 4000)},
      {"strip offset past the end", StripFields(w, h, 16, 0xFFFFFFF0u, 24)},
      // An uncompressed page cannot be larger than its file: refused before
      // anything is allocated for it.
      {"larger than the file", StripFields(100000, 100000, 16, strip, 24)},
      {"largest dimensions", StripFields(0xFFFFFFFFu, 0xFFFFFFFFu, 32, strip, 24)},
      {"width beyond 31 bits", StripFields(0x80000000u, 1, 8, strip, 24)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case adds its directory to a fresh copy that holds only the strip data, so it is the
    // file's one directory and not a later page.
    TiffBuilder file = b;
    file.AddDirectory(c.fields);
    const Page got = ReadBytes(file.bytes);
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.samples.empty());
    if (std::string(c.name) == "largest dimensions")
      SaveSeed("absurd_dimensions.tif", file.bytes);
  }
  TiffBuilder file = b;
  file.AddDirectory(StripFields(w, h, 16, strip, 24));
  // Pages count from 0, so in a file with one directory both 1 and -1 are out of range.
  EXPECT_FALSE(ReadBytes(file.bytes, 1).ok);
  EXPECT_FALSE(ReadBytes(file.bytes, -1).ok);
}

TEST(TiffCrafted, StripsAreCutOrPaddedToThePage) {
  const std::uint32_t w = 5, h = 4;
  // 26 samples for a page of 20; the last six must not show up in the result.
  const std::vector<std::uint16_t> all = Ramp(w * h + 6);
  std::vector<std::uint16_t> expected(all.begin(), all.begin() + w * h);
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    TiffBuilder b(big);
    const std::uint32_t data = b.AppendValues(std::vector<std::uint64_t>(all.begin(), all.end()), 2);

    TiffBuilder longStrip = b;
    // A single strip of 52 bytes where the page takes 40.
    longStrip.AddDirectory(StripFields(w, h, 16, data, static_cast<std::uint32_t>(all.size() * 2)));
    Page got = ReadBytes(longStrip.bytes);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.samples, expected);
    SaveSeed(big ? "oversized_strip_mm.tif" : "oversized_strip_ii.tif", longStrip.bytes);

    // Three strips that together bring 26 samples for a page of 20.
    TiffBuilder strips = b;
    // The strips bring 10, 10 and 6 samples. The first two already fill the page, so the third is
    // entirely surplus.
    strips.AddDirectory({{256, 4, 1, {w}},
                         {257, 4, 1, {h}},
                         {258, 3, 1, {16}},
                         {273, 4, 3, {data, data + 20, data + 40}},
                         {279, 4, 3, {20, 20, 12}}});
    got = ReadBytes(strips.bytes);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.samples, expected);

    // Strips out of file order, one empty, short of a full page.
    TiffBuilder shortStrips = b;
    shortStrips.AddDirectory({{256, 4, 1, {w}},
                              {257, 4, 1, {h}},
                              {258, 3, 1, {16}},
                              {273, 4, 3, {data + 10, 0, data}},
                              {279, 4, 3, {4, 0, 6}}});
    got = ReadBytes(shortStrips.bytes);
    ASSERT_TRUE(got.ok);
    // Strips are joined in the order of the list, not of their offsets: samples 5 and 6 first,
    // nothing from the empty strip, then samples 0 to 2. The remaining 15 places must be zero.
    std::vector<std::uint16_t> padded(w * h, 0);
    padded[0] = all[5];
    padded[1] = all[6];
    padded[2] = all[0];
    padded[3] = all[1];
    padded[4] = all[2];
    EXPECT_EQ(got.samples, padded);
  }
}

TEST(TiffCrafted, SixteenBitStripOffsetsAndCounts) {
  const std::uint32_t w = 3, h = 4;
  const std::vector<std::uint16_t> samples = Ramp(w * h, 100, 1000);
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    TiffBuilder b(big);
    const std::uint32_t data = b.AppendValues(std::vector<std::uint64_t>(samples.begin(), samples.end()), 2);
    TiffBuilder several = b;
    // One row of three samples per strip, 6 bytes each. Four 16-bit offsets take 8 bytes, too many
    // for the 4-byte value field, so they lie elsewhere in the file and must be read as 16-bit
    // values.
    several.AddDirectory({{256, 3, 1, {w}},
                          {257, 3, 1, {h}},
                          {258, 3, 1, {16}},
                          {273, 3, 4, {data, data + 6, data + 12, data + 18}},
                          {279, 3, 4, {6, 6, 6, 6}}});
    Page got = ReadBytes(several.bytes);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.samples, samples);
    SaveSeed(big ? "short_strips_mm.tif" : "short_strips_ii.tif", several.bytes);

    // A single 16-bit offset with something in the unused half of its field.
    TiffBuilder single = b;
    // The count is 1, so 0xBEEF is not part of the value. Reading all four bytes as one number
    // would give a wrong offset in either byte order, with the real value in the low half for II
    // and the high half for MM.
    single.AddDirectory({{256, 3, 1, {w}},
                         {257, 3, 1, {h}},
                         {258, 3, 1, {16}},
                         {273, 3, 1, {data, 0xBEEF}},
                         {279, 3, 1, {24, 0xBEEF}}});
    got = ReadBytes(single.bytes);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.samples, samples);
  }
}

TEST(TiffCrafted, DirectoryChains) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    TiffBuilder b(big);
    const std::uint32_t first = b.AddPage16(4, 3, Ramp(12));
    const std::uint32_t second = b.AddPage16(2, 2, Ramp(4, 9, 9));

    TiffBuilder loop = b;
    // The second directory points back to the first. Following the chain has to end after two
    // pages instead of running round forever.
    loop.SetNextOffset(first);
    Page got = ReadBytes(loop.bytes, 1);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.pages, 2);
    EXPECT_EQ(got.width, 2);
    EXPECT_EQ(got.samples, Ramp(4, 9, 9));
    SaveSeed(big ? "loop_mm.tif" : "loop_ii.tif", loop.bytes);

    TiffBuilder self = b;
    // Here the second directory names itself as its successor, and again counts once.
    self.SetNextOffset(second);
    EXPECT_EQ(ReadBytes(self.bytes).pages, 2);

    TiffBuilder beyond = b;
    // A later link past the end just ends the chain and keeps the pages found so far, whereas a
    // first directory at the end of the file is refused in HeaderAndChainRefusals.
    beyond.SetNextOffset(static_cast<std::uint32_t>(beyond.bytes.size()));
    got = ReadBytes(beyond.bytes);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.pages, 2);
    EXPECT_EQ(got.samples, Ramp(12));
  }
}

TEST(TiffCrafted, FileEndingInsideTheChainIsAReadError) {
  TiffBuilder b(true);
  b.AppendValues(std::vector<std::uint64_t>(12, 3), 2);
  // The strip offset 8 is where the samples appended above begin, right after the header.
  const std::uint32_t dir = b.AddDirectory(StripFields(4, 3, 16, 8, 24));
  // Inside the entry count, inside an entry, inside the next offset.
  for (std::size_t end : {dir + 1u, dir + 2u + 12u * 3 + 5, dir + 2u + 12u * 5 + 2}) {
    SCOPED_TRACE(end);
    std::vector<std::uint8_t> bytes(b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    tMemoryStream stream(bytes);
    tUInt16s samples;
    std::int32_t w, h, pages;
    try {
      // Unlike a malformed page, which returns false, a file that stops in the middle of a
      // directory must let EReadError out of the call, with samples still empty.
      ReadTiffImage(stream, 0, samples, w, h, pages);
      ADD_FAILURE() << "no error";
    } catch (const EReadError &e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_TRUE(samples.empty());
    if (end == dir + 1u)
      SaveSeed("truncated_directory.tif", bytes);
  }
}

// Planes one after the other; plane 0 is described by the first directory's
// strips, here split in two to exercise the plane size from the strip list.
std::vector<std::uint8_t> Stack(bool big, std::uint32_t bits, std::uint32_t w, std::uint32_t h,
                                const std::vector<std::vector<std::uint32_t>> &planes, std::int64_t tableCount = -1,
                                std::vector<Field> extra = {}) {
  TiffBuilder b(big);
  const std::uint32_t bytes = bits / 8;
  std::vector<std::uint64_t> values;
  for (const auto &plane : planes)
    values.insert(values.end(), plane.begin(), plane.end());
  const std::uint32_t data = b.AppendValues(values, bytes);
  // The first strip covers the upper half of the rows, rounded down. For 4 by 3 at 16 bits that is
  // one row of 8 bytes, leaving 16 for the second strip, and the plane size is their sum, 24.
  const std::uint32_t half = (h / 2) * w * bytes;
  // A tableCount of 0 or more replaces the true number of planes in the table's entry, so a test
  // can make the file claim more or fewer planes than it holds. The table always has six 32-bit
  // values per real plane.
  const auto count = static_cast<std::uint32_t>(tableCount >= 0 ? tableCount : std::int64_t(planes.size()));
  std::vector<Field> fields = {{256, 4, 1, {w}},
                               {257, 4, 1, {h}},
                               {258, 3, 1, {bits}},
                               {273, 4, 2, {data, data + half}},
                               {279, 4, 2, {half, w * h * bytes - half}},
                               {33629, 5, count, std::vector<std::uint64_t>(6 * planes.size(), 1)}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  b.AddDirectory(fields);
  return b.bytes;
}

// Planes start 100 apart, so they share no value as long as n is at most 100. The largest value
// used at 8 bits is 2 * 100 + 11 = 211, which still fits.
std::vector<std::uint32_t> PlaneValues(std::uint32_t n, std::uint32_t plane, std::uint32_t scale) {
  std::vector<std::uint32_t> v(n);
  for (std::uint32_t i = 0; i < n; ++i)
    v[i] = (plane * 100 + i) * scale;
  return v;
}

TEST(TiffStack, PlanesOfEveryWidthInBothByteOrders) {
  const std::uint32_t w = 4, h = 3, n = w * h, planes = 3;
  for (std::uint32_t bits : {8u, 16u, 32u}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << (big ? " MM" : " II"));
      std::vector<std::vector<std::uint32_t>> data;
      for (std::uint32_t p = 0; p < planes; ++p)
        data.push_back(PlaneValues(n, p, bits == 32 ? 100000 : 1));
      const std::vector<std::uint8_t> bytes = Stack(big, bits, w, h, data);
      if (bits == 16)
        SaveSeed(big ? "stack16_mm.tif" : "stack16_ii.tif", bytes);
      for (std::uint32_t p = 0; p < planes; ++p) {
        const Page got = ReadBytes(bytes, static_cast<std::int32_t>(p));
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.pages, 3);
        EXPECT_EQ(got.width, 4);
        EXPECT_EQ(got.height, 3);
        std::vector<std::uint16_t> expected(data[p].begin(), data[p].end());
        if (bits == 32) {
          // Each plane is stretched over its own range.
          const std::uint64_t lo = data[p].front(), range = data[p].back() - lo;
          // The values rise within a plane, so front and back are its minimum and maximum. In
          // plane 0 they run from 0 to 1100000, and 100000 becomes 5958.
          for (std::uint32_t i = 0; i < n; ++i)
            expected[i] = static_cast<std::uint16_t>((2 * (data[p][i] - lo) * 65535 + range) / (2 * range));
        }
        EXPECT_EQ(got.samples, expected);
      }
      // Page index 3 is one past the last of three planes.
      EXPECT_FALSE(ReadBytes(bytes, planes).ok);
    }
  }
}

TEST(TiffStack, PlaneTableAndRefusals) {
  const std::uint32_t w = 2, h = 2;
  std::vector<std::vector<std::uint32_t>> twenty;
  for (std::uint32_t p = 0; p < 20; ++p)
    twenty.push_back(PlaneValues(w * h, p, 1));
  const std::vector<std::uint8_t> bytes = Stack(true, 16, w, h, twenty);
  const Page got = ReadBytes(bytes);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.pages, 20);
  EXPECT_EQ(got.samples, tUInt16s({0, 1, 2, 3}));

  tMemoryStream stream(bytes);
  tIFDirectories directories;
  bool swap = false;
  // The order matters: ReadDirectories finds the entries and the byte order, LoadDirectoryValues
  // then fetches values stored outside the entries, and FreeDirectories empties the list.
  ASSERT_TRUE(ReadDirectories(stream, directories, swap));
  EXPECT_TRUE(swap);
  LoadDirectoryValues(stream, directories, swap);
  const tIFDItem &table = directories[0].Items[static_cast<std::size_t>(FindTag(directories[0].Items, 33629))];
  // The file declares this table as type 5 with one item per plane. After loading it is type 4
  // with the count still 20, while the buffer holds six 32-bit values per plane, 120 in all. Code
  // that walks the buffer therefore cannot take its length from Count.
  EXPECT_EQ(table.FieldType, 4);
  EXPECT_EQ(table.Count, 20u);
  EXPECT_EQ(table.Buffer.size(), 120u * 4);
  FreeDirectories(directories);
  EXPECT_TRUE(directories.empty());

  // Planes that the file does not hold, and a table that claims more than the
  // file has, are refused.
  EXPECT_FALSE(ReadBytes(Stack(false, 16, 8, 8, {PlaneValues(64, 0, 1)}, 3), 2).ok);
  // At six 32-bit values per plane, 100000 planes would need a table of 2400000 bytes.
  EXPECT_FALSE(ReadBytes(Stack(false, 16, w, h, twenty, 100000)).ok);
  EXPECT_FALSE(ReadBytes(Stack(false, 16, w, h, twenty, 0)).ok);
  EXPECT_FALSE(ReadBytes(Stack(false, 16, w, h, twenty, 2, {{34412, 4, 1, {0}}})).ok);
}

// --- entries and their values ----------------------------------------------

tIFDItem Item(std::uint16_t type, std::uint32_t count, std::uint32_t value, std::vector<std::uint8_t> buffer = {}) {
  // Makes an entry as it looks after loading, with values in host byte order. A short single value
  // sits in the value field; several values, or ones wider than 4 bytes, go in the buffer. The tag
  // number 1 plays no part in the conversions.
  return tIFDItem{1, type, count, value, std::move(buffer)};
}

template <typename T> std::vector<std::uint8_t> Buffer(std::initializer_list<T> values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// Copies the bit pattern, because an entry stores a float's bits in an integer field and a plain
// conversion would change the number.
std::uint32_t FloatBits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

TEST(TiffValues, Conversions) {
  struct Case {
    const char *name;
    tIFDItem item;
    std::uint32_t index;
    std::uint32_t cardinal;
    std::int32_t integer;
    double real;
  };
  // Narrow types use only the low bytes of the value field, so 0xFFFFFF80 as a byte is 128, and
  // only the low byte of the type counts, so 0x0103 acts as 3. Reals round to the nearest integer
  // with ties to even: 5/2 gives 2, 7/2 gives 4, -7/2 gives -4. A zero denominator yields 0. The
  // cardinal and integer results are the same 32 bits read as unsigned and signed.
  const std::vector<Case> cases = {
      {"byte", Item(1, 1, 0xFFFFFF80u), 0, 0x80, 0x80, 128.0},
      {"bytes", Item(1, 3, 0, Buffer<std::uint8_t>({1, 2, 250})), 2, 250, 250, 250.0},
      {"small", Item(3, 1, 0x1234FFFFu), 0, 65535, 65535, 65535.0},
      {"small, high type byte", Item(0x0103, 1, 7), 0, 7, 7, 7.0},
      {"long", Item(4, 1, 0xFFFFFFFFu), 0, 0xFFFFFFFFu, -1, 4294967295.0},
      {"signed byte", Item(6, 1, 0x80), 0, 0xFFFFFF80u, -128, -128.0},
      {"signed small", Item(8, 2, 0, Buffer<std::int16_t>({5, -2})), 1, 0xFFFFFFFEu, -2, -2.0},
      {"signed long", Item(9, 1, 0xFFFFFFFFu), 0, 0xFFFFFFFFu, -1, -1.0},
      {"rational tie down", Item(5, 1, 0, Buffer<std::uint32_t>({5, 2})), 0, 2, 2, 2.5},
      {"rational tie up", Item(5, 2, 0, Buffer<std::uint32_t>({0, 1, 7, 2})), 1, 4, 4, 3.5},
      {"rational over zero", Item(5, 1, 0, Buffer<std::uint32_t>({7, 0})), 0, 0, 0, 0.0},
      {"rational unsigned", Item(5, 1, 0, Buffer<std::uint32_t>({0xFFFFFFFFu, 1})), 0, 0xFFFFFFFFu, -1, 4294967295.0},
      {"signed rational", Item(10, 1, 0, Buffer<std::int32_t>({-7, 2})), 0, 0xFFFFFFFCu, -4, -3.5},
      {"float", Item(11, 1, FloatBits(2.5f)), 0, 2, 2, 2.5},
      {"floats", Item(11, 2, 0, Buffer<float>({1.0f, -0.75f})), 1, 0xFFFFFFFFu, -1, -0.75},
      {"double", Item(12, 1, 0, Buffer<double>({6.5})), 0, 6, 6, 6.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ItemAsCardinal(c.item, c.index), c.cardinal);
    EXPECT_EQ(ItemAsInteger(c.item, c.index), c.integer);
    EXPECT_EQ(ItemAsDouble(c.item, c.index), c.real);
  }
}

// Turns an expected error into its text for comparison. The marker text makes a call that did not
// throw fail the comparison; exceptions not derived from EError pass through to the test
// framework.
template <typename F> std::string ErrorOf(F &&f) {
  try {
    f();
  } catch (const EError &e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TiffValues, Errors) {
  struct Case {
    tIFDItem item;
    const char *name;
  };
  const std::vector<Case> cases = {
      {Item(0, 1, 0), "Unknown"},
      {Item(2, 4, 0, Buffer<char>({'a', 'b', 'c', 0})), "ASCII"},
      {Item(7, 1, 0, Buffer<std::uint8_t>({9})), "Undefined"},
      {Item(13, 1, 0), "Unknown"},
      {Item(0x00FF, 1, 0), "Unknown"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = std::string("Incompatible types: cannot convert \"") + c.name + "\" to \"";
    EXPECT_EQ(ErrorOf([&] { ItemAsCardinal(c.item, 0); }), from + "Long\".");
    EXPECT_EQ(ErrorOf([&] { ItemAsInteger(c.item, 0); }), from + "Signed long\".");
    EXPECT_EQ(ErrorOf([&] { ItemAsDouble(c.item, 0); }), from + "Double\".");
  }
  // A real that no integer holds cannot be converted either.
  const tIFDItem huge = Item(12, 1, 0, Buffer<double>({1e300}));
  // 1e300 is beyond 32 bits, so the integer conversion reports the type mismatch error, while the
  // double conversion below still returns the value.
  EXPECT_EQ(ErrorOf([&] { ItemAsCardinal(huge, 0); }), "Incompatible types: cannot convert \"Double\" to \"Long\".");
  EXPECT_EQ(ItemAsDouble(huge, 0), 1e300);

  const tIFDItem three = Item(3, 3, 0, Buffer<std::uint16_t>({1, 2, 3}));
  // Valid indices end at count - 1, so index 3 of three items fails, and an entry with count 0 has
  // no valid index at all.
  EXPECT_EQ(ErrorOf([&] { ItemAsCardinal(three, 3); }), "Out of range: Item[3] does not exist.");
  EXPECT_EQ(ErrorOf([&] { ItemAsDouble(Item(4, 0, 0), 0); }), "Out of range: Item[0] does not exist.");

  // Tag 256 appears twice, and the lookup must return the first one, at index 0.
  const tIFDItems items = {tIFDItem{256, 4, 1, 640, {}}, tIFDItem{257, 3, 1, 480, {}}, tIFDItem{256, 4, 1, 1, {}}};
  EXPECT_EQ(FindTag(items, 256), 0);
  EXPECT_EQ(FindTag(items, 257), 1);
  EXPECT_EQ(FindTag(items, 258), -1);
  EXPECT_TRUE(HasTag(items, 257));
  EXPECT_FALSE(HasTag(items, 258));
  EXPECT_EQ(TagValue(items, 257, 0), 480u);
  EXPECT_EQ(ErrorOf([&] { TagValue(items, 258, 0); }), "Tag 258 not found.");

  EXPECT_STREQ(TiffTypeName(3), "Small");
  EXPECT_STREQ(TiffTypeName(10), "Signed rational");
  EXPECT_STREQ(TiffTypeName(13), "Unknown");
  // The size table is indexed by type number: a rational is two 4-byte parts and a double is 8
  // bytes.
  EXPECT_EQ(TiffTypeSizes[5], 8);
  EXPECT_EQ(TiffTypeSizes[12], 8);
}

TEST(TiffValues, EntriesReadTheSameInBothByteOrders) {
  const double real = -1.25;
  std::uint64_t realBits;
  // The builder takes integers, so the double is passed as its 64-bit pattern, which can then be
  // written in either byte order.
  std::memcpy(&realBits, &real, 8);
  // Mixes values that fit the 4-byte field, such as three bytes or two 16-bit numbers, with longer
  // ones stored elsewhere. Negative numbers are given as bit patterns: 0xFFFE is -2 as a signed
  // 16-bit value, and the pair 0xFFFFFFFF, 4 is the signed rational -1/4. For rationals the count
  // is the number of pairs.
  const std::vector<Field> fields = {
      {300, 1, 3, {7, 8, 9}},
      {301, 3, 2, {1000, 2000}},
      {302, 8, 1, {0xFFFE}},
      {303, 4, 3, {1, 70000, 3}},
      {304, 5, 1, {3, 4}},
      {305, 12, 1, {realBits}},
      {306, 1, 6, {1, 2, 3, 4, 5, 6}},
      {307, 6, 2, {0xFF, 0x7F}},
      {308, 3, 5, {1, 2, 3, 4, 65535}},
      {309, 10, 2, {0xFFFFFFFF, 4, 3, 2}},
      {310, 11, 1, {FloatBits(0.5f)}},
      {311, 9, 2, {0xFFFFFFF0, 16}},
  };
  std::vector<std::vector<double>> seen[2];
  for (bool big : {false, true}) {
    TiffBuilder b(big);
    b.AddDirectory(fields);
    tMemoryStream stream(b.bytes);
    tIFDirectories directories;
    bool swap = false;
    ASSERT_TRUE(ReadDirectories(stream, directories, swap));
    // The flag tells whether the file's byte order differs from the host's, so this equality
    // expects a little-endian host.
    EXPECT_EQ(swap, big);
    LoadDirectoryValues(stream, directories, swap);
    for (const tIFDItem &item : directories[0].Items) {
      std::vector<double> values;
      for (std::uint32_t i = 0; i < item.Count; ++i)
        values.push_back(ItemAsDouble(item, i));
      seen[big].push_back(values);
    }
  }
  EXPECT_EQ(seen[0], seen[1]);
  const std::vector<std::vector<double>> expected = {
      {7, 8, 9}, {1000, 2000},        {-2},         {1, 70000, 3}, {0.75},    {-1.25}, {1, 2, 3, 4, 5, 6},
      {-1, 127}, {1, 2, 3, 4, 65535}, {-0.25, 1.5}, {0.5},         {-16, 16},
  };
  // Since both byte orders were just found equal, checking one against the expected numbers covers
  // both.
  EXPECT_EQ(seen[1], expected);
}

// --- sample helpers --------------------------------------------------------

TEST(TiffSamples, NarrowSamples32) {
  struct Case {
    const char *name;
    std::vector<std::uint32_t> values;
    std::vector<std::uint16_t> expected;
  };
  // Values stay as they are when the largest is below 256; otherwise the occupied range is
  // stretched to 0..65535 with rounding. In the range 0 to 1000 the value 1 gives (131070 + 1000)
  // / 2000 = 66. A single distinct value of 256 or more has no range and becomes 65535.
  const std::vector<Case> cases = {
      {"all below 256", {0, 17, 255, 3}, {0, 17, 255, 3}},
      {"from zero", {0, 500, 1000, 1}, {0, 32768, 65535, 66}},
      {"offset range", {100, 1100, 600, 101}, {0, 65535, 32768, 66}},
      {"all equal", {5000, 5000}, {65535, 65535}},
      {"full range", {0, 0xFFFFFFFFu, 0x80000000u}, {0, 65535, 32768}},
      {"one value", {300}, {65535}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The conversion overwrites its input, so it works on a copy of the case's values.
    std::vector<std::uint32_t> buffer = c.values;
    NarrowSamples32(buffer.data(), buffer.size());
    std::vector<std::uint16_t> got(c.values.size());
    // The results are 16-bit numbers packed at the front of the 32-bit buffer, so only the first
    // two bytes per sample are taken out.
    std::memcpy(got.data(), buffer.data(), got.size() * 2);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(TiffSamples, SwapAndWiden) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  std::vector<std::uint16_t> a16 = {0x0102, 0xA0B0, 0x00FF};
  // An odd number of elements also covers a last one without a partner.
  SwapArray16(a16.data(), a16.size());
  EXPECT_EQ(a16, (std::vector<std::uint16_t>{0x0201, 0xB0A0, 0xFF00}));
  std::vector<std::uint32_t> a32 = {0x01020304u, 0xA0B0C0D0u};
  SwapArray32(a32.data(), a32.size());
  EXPECT_EQ(a32, (std::vector<std::uint32_t>{0x04030201u, 0xD0C0B0A0u}));
  std::vector<std::uint64_t> a64 = {0x0102030405060708ull};
  SwapArray64(a64.data(), a64.size());
  EXPECT_EQ(a64[0], 0x0807060504030201ull);
  const std::uint8_t bytes[] = {0, 1, 128, 255};
  std::uint16_t samples[4];
  WidenSamples8(bytes, samples, 4);
  // 128 and 255 come out unchanged, which rules out both sign extension and scaling to the full
  // 16-bit range.
  EXPECT_EQ(std::vector<std::uint16_t>(samples, samples + 4), (std::vector<std::uint16_t>{0, 1, 128, 255}));
}

} // namespace
