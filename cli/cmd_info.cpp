#include <iostream>

#include "CliCommon.h"
#include "qvTiffImage.h"

namespace {

// Page 0 of a file, as the window's loader reads it.
int RunInfo(const std::vector<std::string> &args) {
  const cli::ParsedArgs parsed = cli::ParseArgs(args, {});
  if (parsed.positional.size() != 1)
    throw cli::UsageError("expects one FILE");
  tFileStream stream(parsed.positional[0]);
  tUInt16s samples;
  std::int32_t width = 0, height = 0, pageCount = 0;
  if (!ReadTiffImage(stream, 0, samples, width, height, pageCount))
    throw EError("Failed to open file.");
  std::cout << "width\theight\tpages\n" << width << '\t' << height << '\t' << pageCount << '\n';
  return 0;
}

const cli::Registrar reg{"info", "info FILE", &RunInfo};

} // namespace
