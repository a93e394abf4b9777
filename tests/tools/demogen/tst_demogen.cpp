/*
 * Runs the built generator as a child process and checks it from outside, by its exit status and
 * the files it leaves. The fixture hands out temporary folders and deletes them after each test.
 * Output is compared as raw bytes and as samples decoded by libtiff; a file that cannot be opened
 * reads as an empty string or an all-zero image, not as an error.
 */
#include <tiffio.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const kChannels[] = {"green", "red", "blue"};

// Runs the generator with the given arguments; returns its exit status.
int RunDemogen(const std::vector<std::string> &args) {
  // Single quotes carry spaces through the shell unchanged; an argument must not contain one
  // itself.
  std::string command = "'";
  command += DEMOGEN_PATH;
  command += '\'';
  for (const std::string &arg : args) {
    command += " '";
    command += arg;
    command += '\'';
  }
  command += " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // system() returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512. A
  // child ended by a signal gives -1, which matches no expected code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadBytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Image {
  // TIFFGetField writes through untyped pointers, so the field widths must match libtiff's: 32
  // bits for width and height, 16 for the tags below.
  uint32_t width = 0, height = 0, strips = 0;
  uint16_t bits = 0, samplesPerPixel = 0, photometric = 0, compression = 0;
  std::vector<uint16_t> samples;
};

Image ReadWithLibtiff(const fs::path &path) {
  Image image;
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  if (!tif)
    return image;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image.height);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &image.bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &image.samplesPerPixel);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &image.photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &image.compression);
  image.strips = TIFFNumberOfStrips(tif);
  if (image.bits == 16 && image.samplesPerPixel == 1) {
    image.samples.resize(size_t(image.width) * image.height);
    for (uint32_t y = 0; y < image.height; ++y)
      if (TIFFReadScanline(tif, image.samples.data() + size_t(y) * image.width, y, 0) != 1) {
        // A partly read image is dropped whole, so that a check of the sample count catches it.
        image.samples.clear();
        break;
      }
  }
  TIFFClose(tif);
  return image;
}

class Demogen : public ::testing::Test {
protected:
  fs::path NewFolder() {
    std::string pattern = (fs::temp_directory_path() / "demogen-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
    const char *made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    folders_.push_back(pattern);
    return pattern;
  }
  void TearDown() override {
    std::error_code ec;
    for (const fs::path &folder : folders_)
      fs::remove_all(folder, ec);
  }

private:
  std::vector<fs::path> folders_;
};

TEST_F(Demogen, SameSeedGivesSameFilesThatLibtiffReads) {
  const fs::path first = NewFolder();
  // This nested folder does not exist yet, so the generator has to create it. Its run also puts
  // the options before the folder instead of after.
  const fs::path second = NewFolder() / "made/on/demand";
  ASSERT_EQ(RunDemogen({first, "--seed", "11"}), 0);
  ASSERT_EQ(RunDemogen({"--seed", "11", second}), 0);
  for (const char *channel : kChannels) {
    SCOPED_TRACE(channel);
    const fs::path file = first / (std::string(channel) + ".tif");
    const std::string bytes = ReadBytes(file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, ReadBytes(second / (std::string(channel) + ".tif")));
    EXPECT_FALSE(fs::exists(first / (std::string(channel) + ".tif.part")));

    const Image image = ReadWithLibtiff(file);
    EXPECT_EQ(image.width, 1024u);
    EXPECT_EQ(image.height, 1024u);
    EXPECT_EQ(image.bits, 16);
    EXPECT_EQ(image.samplesPerPixel, 1);
    EXPECT_EQ(image.photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(image.compression, COMPRESSION_NONE);
    EXPECT_GT(image.strips, 1u);
    // Fatal, because front(), back() and the median below need samples.
    ASSERT_EQ(image.samples.size(), size_t(1024) * 1024);

    // A camera offset under everything, bright structures well inside 16 bits.
    std::vector<uint16_t> sorted = image.samples;
    std::sort(sorted.begin(), sorted.end());
    // The generator draws its offset from 100 to 300; 50 leaves room for noise below that.
    EXPECT_GE(sorted.front(), 50);
    EXPECT_LT(sorted.back(), 30000);
    EXPECT_GT(sorted.back(), 5 * sorted[sorted.size() / 2]);
  }
}

TEST_F(Demogen, SeedAndSizeChangeTheField) {
  const fs::path a = NewFolder();
  const fs::path b = NewFolder();
  ASSERT_EQ(RunDemogen({a, "--seed", "5", "--size", "256"}), 0);
  ASSERT_EQ(RunDemogen({b, "--seed", "6", "--size", "256"}), 0);
  const Image image = ReadWithLibtiff(a / "red.tif");
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.height, 256u);
  EXPECT_EQ(image.samples.size(), size_t(256) * 256);
  EXPECT_NE(ReadBytes(a / "red.tif"), ReadBytes(b / "red.tif"));
}

TEST_F(Demogen, WrongUsageExitsWithTwo) {
  const std::string folder = NewFolder();
  // 63 and 8193 lie just outside the accepted 64 to 8192, and 18446744073709551616 is 2^64, one
  // more than a 64-bit seed can hold. The -1 is taken as the seed's value and fails on its minus
  // sign, not as an unknown option.
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"--seed", "3"},
                                                       {folder, "--size", "63"},
                                                       {folder, "--size", "8193"},
                                                       {folder, "--size", "x"},
                                                       {folder, "--seed", "-1"},
                                                       {folder, "--seed", "18446744073709551616"},
                                                       {folder, "--seed"},
                                                       {folder, "--frobnicate"},
                                                       {folder, "other"}};
  for (const std::vector<std::string> &args : cases)
    EXPECT_EQ(RunDemogen(args), 2) << ::testing::PrintToString(args);
  // Help returns during parsing, before the missing folder would count as an error.
  EXPECT_EQ(RunDemogen({"--help"}), 0);
}

} // namespace
