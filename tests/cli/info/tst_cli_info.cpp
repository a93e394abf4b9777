#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunProcess.h"
#include "TestPaths.h"
#include "TiffBuilder.h"

using fociscope::test::Outcome;

namespace {

std::string Dir() {
  return fociscope::test::BinaryDir("tests/cli/info/files");
}

Outcome RunCli(const std::string &arguments) {
  return fociscope::test::RunCli(arguments, Dir());
}

std::string Save(const std::string &name, const std::vector<std::uint8_t> &bytes) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

const std::vector<std::uint16_t> GoodSamples = {1, 2, 3, 256, 0xFFFF, 0x1234, 7, 8, 9, 10, 11, 0x8000};

std::string GoodFile() {
  TiffBuilder b(true);
  b.AddPage16(4, 3, GoodSamples);
  b.AddPage16(1, 1, {5});
  return Save("good.tif", b.bytes);
}

std::string RefusedFile() {
  TiffBuilder b(false);
  b.AddPage16(4, 3, GoodSamples, {{259, 3, 1, {5}}});
  return Save("refused.tif", b.bytes);
}

// The file ends inside the entries of its directory.
std::string TruncatedFile() {
  TiffBuilder b(false);
  const std::uint32_t dir = b.AddPage16(4, 3, GoodSamples);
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

TEST(CliInfo, WrongUsage) {
  for (const char *arguments : {"info", "info a b", "samples", "info --page 1 a"}) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = RunCli(arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("Usage: fociscope-cli"), std::string::npos);
  }
}

} // namespace
