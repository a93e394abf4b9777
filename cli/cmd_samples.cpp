/*
 * Reads one chosen plane of an image file and streams it to stdout, with the exit code telling
 * whether the writing succeeded.
 */
#include <iostream>

#include "CliCommon.h"
#include "CliInput.h"

namespace {

// One plane of a file (page 0 unless chosen) as a 16-bit PGM on stdout.
int RunSamples(const cli::ParsedArgs &args) {
  // The empty prefix must match the one given to PlaneOptions in the registration below.
  const cli::tPage page = cli::ReadFirstPage(cli::OneFile(args), cli::PlaneChoiceOf(args, ""));
  cli::WritePgm16(std::cout, page.Width, page.Height, page.Samples.data());
  // Flushed before the stream is tested, so that a failure to write buffered data also gives exit
  // 1.
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{{.name = "samples",
                          .synopsis = "samples FILE [--channel N] [--z N|max] [--t N]",
                          .description = "Writes one plane of FILE (the first unless chosen) as a 16-bit binary PGM "
                                         "to stdout.",
                          .options = cli::PlaneOptions(""),
                          .arguments = {{"FILE", "", "A TIFF or STK file."}},
                          .run = &RunSamples}};

} // namespace
