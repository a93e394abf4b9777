#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RunProcess.h"
#include "TestPaths.h"
#include "TiffWriter.h"

using fociscope::test::Outcome;

namespace {

std::string Dir() {
  return fociscope::test::BinaryDir("tests/cli/input/files");
}

/// The command under `timeout`: a run that blocks ends after 20 s with exit 124.
Outcome RunCli(const std::string &arguments) {
  std::string command = "timeout 20 '";
  command += fociscope::test::BinaryPath("cli/fociscope-cli");
  command += "' ";
  command += arguments;
  return fociscope::test::RunShell(command, Dir());
}

std::string Save(const std::string &name, const std::string &text) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

} // namespace

// A named pipe in place of an image, a points file or a cells file is refused
// at once with the window's message, as a failure (exit 1) with nothing on
// stdout: reading it would wait for a writer that never comes.
TEST(CliInput, NamedPipesAreRefusedByEveryCommand) {
  const std::string pipe = Dir() + "/pipe.tif";
  std::filesystem::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string image =
      fociscope::test::WriteTiff16(Dir() + "/image.tif", 16, 12, std::vector<std::uint16_t>(16 * 12, 100));
  const std::string points = Save("points.txt", "8,6\n");
  const std::string cells = Save("cells.txt", "1,1 14,1 14,10 1,10\n");
  const std::string refusal = "Cannot open file \"" + pipe + "\". Is a named pipe, not a regular file\n";

  struct Case {
    const char *name;
    std::string arguments;
  };
  const std::string p = "'" + pipe + "'";
  for (const Case &c : {
           Case{"info", "info " + p},
           Case{"samples", "samples " + p},
           Case{"mask", "mask --red " + p},
           Case{"measure, image", "measure --green " + p + " --points '" + points + "'"},
           Case{"measure, points", "measure --green '" + image + "' --points " + p},
           Case{"fa, image", "fa --red " + p + " --cells '" + cells + "'"},
           Case{"fa, cells", "fa --red '" + image + "' --cells " + p},
       }) {
    const Outcome o = RunCli(c.arguments);
    EXPECT_EQ(o.exitCode, 1) << c.name;
    EXPECT_EQ(o.err, refusal) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
  }
  std::filesystem::remove(pipe);
}
