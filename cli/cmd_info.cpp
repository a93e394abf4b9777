#include <iostream>

#include "CliCommon.h"
#include "CliInput.h"

namespace {

// Page 0 of a file, as the window's loader reads it.
int RunInfo(const std::vector<std::string> &args) {
  const cli::tPage page = cli::ReadFirstPage(cli::ParseOneFile(args));
  std::cout << "width\theight\tpages\n" << page.Width << '\t' << page.Height << '\t' << page.PageCount << '\n';
  return 0;
}

const cli::Registrar reg{"info", "info FILE", &RunInfo};

} // namespace
