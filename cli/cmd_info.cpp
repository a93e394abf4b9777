/*
 * Prints a header row and one tab-separated row of values, such as 512, 256 and 3 for a three-page
 * file of 512 x 256 pixels.
 */
#include <iostream>

#include "CliCommon.h"
#include "CliInput.h"

namespace {

// Page 0 of a file, as the window's loader reads it.
int RunInfo(const cli::ParsedArgs &args) {
  // A failed read throws before anything is printed, so stdout stays empty.
  const cli::tPage page = cli::ReadFirstPage(cli::OneFile(args));
  std::cout << "width\theight\tpages\n" << page.Width << '\t' << page.Height << '\t' << page.PageCount << '\n';
  return 0;
}

const cli::Registrar reg{{.name = "info",
                          .synopsis = "info FILE",
                          .description = "Prints the width and height of page 0 of FILE and the number of pages.",
                          .arguments = {{"FILE", "", "A TIFF or STK file."}},
                          .run = &RunInfo}};

} // namespace
