#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "TestPaths.h"

namespace fociscope::test {

/// \brief What a finished program left behind: its exit code (-1 when it did
/// not exit normally) and everything it wrote to stdout and stderr.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

/// Every byte of a file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Runs `command` with the shell. Its output is captured in the files stdout
/// and stderr of `dir`, which must exist, and read back whole, bytes as written.
inline Outcome RunShell(const std::string &command, const std::string &dir) {
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  // Built by appending: GCC 12 warns falsely about "'" + std::string.
  std::string line = command;
  line += " >'";
  line += out;
  line += "' 2>'";
  line += err;
  line += "'";
  const int status = std::system(line.c_str());
  return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(out), ReadFileBytes(err)};
}

/// Runs the built fociscope-cli with `arguments`, quoted for the shell.
inline Outcome RunCli(const std::string &arguments, const std::string &dir) {
  std::string command = "'";
  command += BinaryPath("cli/fociscope-cli");
  command += "' ";
  command += arguments;
  return RunShell(command, dir);
}

} // namespace fociscope::test
