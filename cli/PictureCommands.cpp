/*
 * Replaces the running process with fociscope-cli-pictures and registers the two commands that
 * need it.
 */
#include "PictureCommands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <unistd.h>

#include "CliCommon.h"

namespace cli {

int RunPicturesTool(int, char **argv) {
  std::error_code error;
  // The link leads to the running binary itself, whatever the working directory or PATH.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string tool = (self.parent_path() / "fociscope-cli-pictures").string();
  // execv discards this process's memory, including output still buffered.
  std::cout.flush();
  execv(tool.c_str(), argv);
  throw EError(Format("Cannot run \"%s\". %s", tool.c_str(), std::strerror(errno)));
}

} // namespace cli

namespace {

const cli::Registrar measure{{.name = "measure", .synopsis = cli::MeasureSynopsis, .forward = &cli::RunPicturesTool}};
// batch draws the overlay pictures.
const cli::Registrar batch{{.name = "batch", .synopsis = cli::BatchSynopsis, .forward = &cli::RunPicturesTool}};

} // namespace
