#include <iostream>

#include "CliCommon.h"
#include "CliInput.h"

namespace {

// Page 0 of a file as a 16-bit PGM on stdout.
int RunSamples(const std::vector<std::string> &args) {
  const cli::tPage page = cli::ReadFirstPage(cli::ParseOneFile(args));
  cli::WritePgm16(std::cout, page.Width, page.Height, page.Samples.data());
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{"samples", "samples FILE", &RunSamples};

} // namespace
