// fociscope-cli mask: the mask of a TIFF written by libtiff's raw2tiff equals
// the in-process detection; usage and file errors give their exit codes.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ParticleDetection.h"
#include "RunProcess.h"
#include "SyntheticRed.h"
#include "TestPaths.h"

using fociscope::test::Outcome;

namespace {

std::string Dir() {
  return fociscope::test::BinaryDir("tests/cli/mask/files");
}

Outcome RunShell(const std::string &command) {
  return fociscope::test::RunShell(command, Dir());
}

Outcome RunCli(const std::string &arguments) {
  return fociscope::test::RunCli("mask " + arguments, Dir());
}

// Binary PGM whose maximum exceeds 255 takes two bytes a sample, high byte first: 258 (0x0102)
// becomes bytes 1 and 2. This is the opposite order to the raw file that SetUp writes, so the two
// loops must not be merged.
std::string Pgm(std::int32_t w, std::int32_t h, const tUInt16s &values) {
  std::string text = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
  for (std::uint16_t v : values) {
    text += static_cast<char>(v >> 8);
    text += static_cast<char>(v & 0xFF);
  }
  return text;
}

// PGM texts are large: report where they part rather than both whole.
void ExpectSame(const std::string &actual, const std::string &expected) {
  // A wrong size does not end the check. The four-iterator std::mismatch stops at the end of the
  // shorter text, so unequal lengths are never read past, and an output cut short reports its own
  // length as the place where the two part.
  EXPECT_EQ(actual.size(), expected.size());
  const auto parted = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  EXPECT_TRUE(parted.first == actual.end() && parted.second == expected.end())
      << "differ from byte " << (parted.first - actual.begin());
}

class CliMask : public ::testing::Test {
protected:
  static constexpr std::int32_t W = 300, H = 220;
  std::string tiff;
  tUInt16s samples;

  void SetUp() override {
    samples = synthetic::MakeRedChannel(W, H, 3);
    const std::string raw = Dir() + "/red.raw";
    tiff = Dir() + "/red.tif";
    {
      // The inner block closes the stream and so flushes it; without it raw2tiff could read a file
      // that is still partly in the buffer.
      std::ofstream out(raw, std::ios::binary);
      for (std::uint16_t v : samples) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
      }
    }
    // A TIFF left by an earlier run would satisfy the exists() check below even if raw2tiff wrote
    // nothing.
    std::filesystem::remove(tiff);
    const Outcome made = RunShell("raw2tiff -w " + std::to_string(W) + " -l " + std::to_string(H) +
                                  " -d short -b 1 -M -p minisblack -c none '" + raw + "' '" + tiff + "'");
    // libtiff-tools is installed with the build's packages: without it the
    // test fails rather than passing unchecked.
    ASSERT_TRUE(made.exitCode == 0 && std::filesystem::exists(tiff)) << "raw2tiff (libtiff-tools) failed: " << made.err;
  }

  // Runs the detection on the samples in memory, so the tool's reading of the TIFF is checked as
  // well as its mask. The particle count at factor 50 guards against an empty mask agreeing with
  // another empty one.
  std::string Expected(std::uint32_t factor) const {
    tUInt16s labels, mask;
    tParticleObjects particles;
    DetectParticles(samples, W, H, factor, labels, particles);
    ComputeParticleMask(labels, mask);
    if (factor == 50) {
      EXPECT_GT(particles.size(), 20u);
    }
    return Pgm(W, H, mask);
  }
};

} // namespace

TEST_F(CliMask, WritesTheMaskAtTheFactor) {
  const Outcome byDefault = RunCli("--red '" + tiff + "'");
  EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err;
  ExpectSame(byDefault.out, Expected(50));
  // 10 and 210 are the ends of the accepted range; the Errors test takes 9 and 211, one step
  // beyond each.
  for (std::uint32_t factor : {10u, 50u, 210u}) {
    const Outcome o = RunCli("--factor " + std::to_string(factor) + " --red '" + tiff + "'");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    ExpectSame(o.out, Expected(factor));
    EXPECT_TRUE(o.err.empty());
  }
}

TEST_F(CliMask, Errors) {
  struct Case {
    const char *name;
    std::string arguments;
    int exitCode;
    std::string message; // the start of stderr
  };
  // SetUp has written this file, so opening it fails on its content and not because it is missing.
  const std::string notTiff = Dir() + "/red.raw";
  const Case cases[] = {
      {"factor below", "--red '" + tiff + "' --factor 9", 2, "fociscope-cli mask: --factor"},
      {"factor above", "--red '" + tiff + "' --factor 211", 2, "fociscope-cli mask: --factor"},
      {"factor not a number", "--red '" + tiff + "' --factor 5x", 2, "fociscope-cli mask: --factor"},
      {"no red", "--factor 50", 2, "fociscope-cli mask: --red FILE is required"},
      {"extra argument", "--red '" + tiff + "' more", 2, "fociscope-cli mask: unexpected argument"},
      {"not a TIFF", "--red '" + notTiff + "'", 1, "Failed to open file.\n"},
      {"missing file", "--red '" + Dir() + "/none.tif'", 1, "Cannot open file"},
  };
  for (const Case &c : cases) {
    const Outcome o = RunCli(c.arguments);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.name << ": " << o.err;
    // substr stops at the end of a shorter stderr, so a missing message fails the comparison
    // without throwing.
    EXPECT_EQ(o.err.substr(0, c.message.size()), c.message) << c.name;
    EXPECT_TRUE(o.out.empty()) << c.name;
  }
}
