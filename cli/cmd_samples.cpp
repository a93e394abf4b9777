/*
 * Streams the samples of one file's first page as a PGM and lets the exit code tell whether the
 * output was written.
 */
#include <iostream>

#include "CliCommon.h"
#include "CliInput.h"

namespace {

// Page 0 of a file as a 16-bit PGM on stdout.
int RunSamples(const cli::ParsedArgs &args) {
  const cli::tPage page = cli::ReadFirstPage(cli::OneFile(args));
  cli::WritePgm16(std::cout, page.Width, page.Height, page.Samples.data());
  // A buffered write error may surface only here, so the flush precedes the stream test that picks
  // the exit code.
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{{.name = "samples",
                          .synopsis = "samples FILE",
                          .description = "Writes page 0 of FILE as a 16-bit binary PGM to stdout.",
                          .arguments = {{"FILE", "", "A TIFF or STK file."}},
                          .run = &RunSamples}};

} // namespace
