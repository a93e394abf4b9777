#include <iostream>

#include "CliCommon.h"
#include "qvTiffImage.h"

namespace {

// Page 0 of a file as a 16-bit PGM on stdout.
int RunSamples(const std::vector<std::string> &args) {
  const cli::ParsedArgs parsed = cli::ParseArgs(args, {});
  if (parsed.positional.size() != 1)
    throw cli::UsageError("expects one FILE");
  tFileStream stream(parsed.positional[0]);
  tUInt16s samples;
  std::int32_t width = 0, height = 0, pageCount = 0;
  if (!ReadTiffImage(stream, 0, samples, width, height, pageCount))
    throw EError("Failed to open file.");
  cli::WritePgm16(std::cout, width, height, samples.data());
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{"samples", "samples FILE", &RunSamples};

} // namespace
