#include <iostream>

#include "CliCommon.h"
#include "CliInput.h"

namespace {

// Page 0 of a file as a 16-bit PGM on stdout.
int RunSamples(const std::vector<std::string> &args) {
  const cli::ParsedArgs parsed = cli::ParseArgs(args, {});
  if (parsed.positional.size() != 1)
    throw cli::UsageError("expects one FILE");
  const cli::tPage page = cli::ReadFirstPage(parsed.positional[0]);
  cli::WritePgm16(std::cout, page.Width, page.Height, page.Samples.data());
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{"samples", "samples FILE", &RunSamples};

} // namespace
