/*
 * Runs the info and samples commands on TIFF files and checks exit code, stdout and stderr. Small
 * files, good and broken, are built in memory and saved by the tests that use them, so the tests
 * need no set order. Larger fixtures come with the header values and planes that tifffile reads
 * from them, and the program's JSON and sample output is held against those. The exit code
 * separates the outcomes: 0 for success, 1 for a file that cannot deliver what was asked, 2 for
 * wrong usage.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunProcess.h"
#include "TestPaths.h"
#include "TiffBuilder.h"
#include "TiffFixtures.h"

using fociscope::test::Outcome;

namespace {

std::string Dir() {
  return fociscope::test::BinaryDir("tests/cli/info/files");
}

Outcome RunCli(const std::string &arguments) {
  return fociscope::test::RunCli(arguments, Dir());
}

// Returns the path without quotes, because callers need it both quoted in a command and bare
// inside an expected message. An empty vector gives a file of zero bytes.
std::string Save(const std::string &name, const std::vector<std::uint8_t> &bytes) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Twelve samples for a 4 x 3 page. Several have unequal bytes, so swapped bytes would show: 256
// would come out as 1.
const std::vector<std::uint16_t> GoodSamples = {1, 2, 3, 256, 0xFFFF, 0x1234, 7, 8, 9, 10, 11, 0x8000};

// The second page has another size, so the expected "4 3 2" shows that info reports the first
// page's dimensions and counts both pages.
std::string GoodFile() {
  TiffBuilder b(true);
  b.AddPage16(4, 3, GoodSamples);
  b.AddPage16(1, 1, {5});
  return Save("good.tif", b.bytes);
}

std::string RefusedFile() {
  TiffBuilder b(false);
  // Tag 259 is Compression and 5 means LZW, so the plain samples are taken for LZW codes and
  // decoding fails.
  b.AddPage16(4, 3, GoodSamples, {{259, 3, 1, {5}}});
  return Save("refused.tif", b.bytes);
}

// The file ends inside the entries of its directory.
std::string TruncatedFile() {
  TiffBuilder b(false);
  const std::uint32_t dir = b.AddPage16(4, 3, GoodSamples);
  // A directory is a 2-byte entry count followed by 12-byte entries. The cut leaves the count and
  // three whole entries.
  b.bytes.resize(dir + 2 + 12 * 3);
  return Save("truncated.tif", b.bytes);
}

TEST(CliInfo, GoodFile) {
  const Outcome info = RunCli("info '" + GoodFile() + "'");
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_EQ(info.out, "width\theight\tpages\n4\t3\t2\n");
  EXPECT_EQ(info.err, "");

  const Outcome samples = RunCli("samples '" + GoodFile() + "'");
  EXPECT_EQ(samples.exitCode, 0);
  // Binary PGM with a maximum above 255 stores two bytes per sample, high byte first: 0x1234
  // becomes 0x12, 0x34. The string may hold zero bytes, since it is compared by length and not as
  // a C string.
  std::string expected = "P5\n4 3\n65535\n";
  for (std::uint16_t s : GoodSamples) {
    expected += static_cast<char>(s >> 8);
    expected += static_cast<char>(s & 0xFF);
  }
  EXPECT_EQ(samples.out, expected);
  EXPECT_EQ(samples.err, "");
}

TEST(CliInfo, Failures) {
  const std::string missing = Dir() + "/missing.tif";
  // Clears a leftover from an earlier run; removing a file that is not there is no error.
  std::filesystem::remove(missing);
  struct Case {
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {RefusedFile(), "Failed to open file.\nPage 1 cannot be decoded (strip 1): Using code not yet in table.\n"},
      {missing, "Cannot open file \"" + missing + "\". No such file or directory\n"},
      {TruncatedFile(), "Stream read error\nThe file ends inside its directory chain.\n"},
      {Save("empty.tif", {}), "Failed to open file.\n\"" + Dir() + "/empty.tif\" is empty (0 bytes).\n"},
  };
  // Both commands must refuse with the same text, so info also reports a strip that cannot be
  // decoded, though it prints no samples.
  for (const char *command : {"info", "samples"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.file);
      const Outcome outcome = RunCli(std::string(command) + " '" + c.file + "'");
      EXPECT_EQ(outcome.exitCode, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, c.message);
    }
  }
}

// Every microscope fixture: info --json gives tifffile's dimensions and the
// writers' names and calibration; samples gives each plane as tifffile
// decodes it.
TEST(CliInfo, FilesAgreeWithTifffile) {
  const auto fixtures = fociscope::test::WriteTiffFixtures(fociscope::test::BinaryPath("tests/cli/info/tifffile"));
  ASSERT_TRUE(fixtures.Failure.empty()) << fixtures.Failure;
  // Guards against a short fixture list, with which the loop would pass after checking little or
  // nothing.
  ASSERT_GE(fixtures.Files.size(), 30u);
  for (const auto &f : fixtures.Files) {
    SCOPED_TRACE(f.Name);
    const Outcome info = RunCli("info --json '" + f.File + "'");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    ASSERT_EQ(info.out.back(), '\n');
    const QJsonObject got = QJsonDocument::fromJson(QByteArray::fromStdString(info.out)).object();
    // The fixture's keys drive the comparison, so additional keys in the program's JSON go
    // unnoticed here.
    for (auto it = f.Header.begin(); it != f.Header.end(); ++it) {
      SCOPED_TRACE(it.key().toStdString());
      if (it.key() != "pixel_size") {
        EXPECT_EQ(got[it.key()], it.value());
        continue;
      }
      ASSERT_EQ(got["pixel_size"].isNull(), it.value().isNull());
      if (it.value().isNull())
        continue;
      const QJsonObject size = got["pixel_size"].toObject(), expected = it.value().toObject();
      // The tolerance is relative: for an expected 0.5 the result may differ by 5e-10.
      EXPECT_NEAR(size["x"].toDouble(), expected["x"].toDouble(), 1e-9 * expected["x"].toDouble());
      EXPECT_NEAR(size["y"].toDouble(), expected["y"].toDouble(), 1e-9 * expected["y"].toDouble());
      EXPECT_EQ(size["unit"].toString(), QString::fromUtf8("\xc2\xb5m"));
      EXPECT_EQ(size["source"], expected["source"]);
    }
    // The mapping must be null exactly when the fixture lists none.
    EXPECT_EQ(got["sample_mapping"].isNull(), f.Mappings.empty());
    for (std::size_t c = 0; c < f.Mappings.size(); ++c) {
      EXPECT_EQ(got["sample_mapping"][static_cast<qsizetype>(c)]["lo"].toDouble(), f.Mappings[c].first);
      EXPECT_EQ(got["sample_mapping"][static_cast<qsizetype>(c)]["hi"].toDouble(), f.Mappings[c].second);
    }
    for (const auto &plane : f.Planes) {
      // Fixture indices count from 0 and the options from 1, so Channel 0, Z 2, T 0 gives
      // "--channel 1 --z 3 --t 1". A negative Z asks for the projection, "max".
      const std::string choice = " --channel " + std::to_string(plane.Channel + 1) + " --z " +
                                 (plane.Z < 0 ? std::string("max") : std::to_string(plane.Z + 1)) + " --t " +
                                 std::to_string(plane.T + 1);
      SCOPED_TRACE(choice);
      const Outcome samples = RunCli("samples '" + f.File + "'" + choice);
      ASSERT_EQ(samples.exitCode, 0) << samples.err;
      std::string expected = "P5\n" + std::to_string(f.Header["width"].toInt()) + " " +
                             std::to_string(f.Header["height"].toInt()) + "\n65535\n";
      for (std::uint16_t s : plane.Samples) {
        expected += static_cast<char>(s >> 8);
        expected += static_cast<char>(s & 0xFF);
      }
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary images.
      EXPECT_TRUE(samples.out == expected);
    }
  }
}

TEST(CliInfo, PlaneChoicesOutsideTheFile) {
  TiffBuilder b(false);
  b.AddPage16(4, 3, GoodSamples);
  b.AddPage16(4, 3, GoodSamples);
  const std::string file = Save("two.tif", b.bytes);
  // Channel 2 and plane 3 are valid numbers that this file lacks, hence exit 1. 0 and "maximum"
  // are refused as option values, hence exit 2. The two plain pages count as Z planes.
  const struct {
    const char *arguments;
    int exitCode;
    const char *message;
  } cases[] = {
      {" --channel 2", 1, "Failed to open file.\nThe file has 1 channel; channel 2 was asked for.\n"},
      {" --z 3", 1, "Failed to open file.\nThe file has 2 Z planes; plane 3 was asked for.\n"},
      {" --t 0", 2, "fociscope-cli samples: --t must be an integer from 1 to 2147483647, not \"0\""},
      {" --z maximum", 2, "fociscope-cli samples: --z must be an integer from 1 to 2147483647, not \"maximum\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunCli("samples '" + file + "'" + c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.err.substr(0, std::string(c.message).size()), c.message);
  }
}

TEST(CliInfo, WrongUsage) {
  // Too few files, too many files and an option info does not take. "a" and "b" need not exist:
  // the usage error comes before a file error could.
  for (const char *arguments : {"info", "info a b", "samples", "info --page 1 a"}) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = RunCli(arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("Usage: fociscope-cli"), std::string::npos);
  }
}

} // namespace
