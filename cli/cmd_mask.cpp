#include <iostream>

#include "CliCommon.h"
#include "CliInput.h"
#include "ParticleDetection.h"

namespace {

// The Red image's particle mask (65535 on the pixels of the kept particles)
// as a 16-bit PGM on stdout, detected as the window does at a threshold
// factor given in percent.
int RunMask(const cli::ParsedArgs &args) {
  if (!args.positional.empty())
    throw cli::UsageError("unexpected argument \"" + args.positional[0] + "\"");
  if (!args.Has("--red"))
    throw cli::UsageError("--red FILE is required");
  const auto factor = static_cast<std::uint32_t>(cli::IntegerOption(args, "--factor", 50, 10, 210));

  const cli::tPage red = cli::ReadFirstPage(args.Get("--red"), cli::PlaneChoiceOf(args, "red"));

  // One detection makes its top-hat in the label plane, and the mask is
  // written from the labels: no plane beyond the samples and the labels is
  // touched, and a fresh page costs more than the work done on it.
  tUInt16s labels;
  tParticleObjects particles;
  DetectParticles(red.Samples, red.Width, red.Height, factor, labels, particles);
  cli::WriteMaskPgm16(std::cout, red.Width, red.Height, labels.data());
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{
    {.name = "mask",
     .synopsis = "mask --red FILE [--red-channel N] [--red-z N|max] [--red-t N] [--factor PERCENT]",
     .description = "Writes the Red image's particle mask (65535 on the particles) as a 16-bit binary PGM to stdout.",
     .options = {cli::RedOption, cli::PlaneOptions("red")[0], cli::PlaneOptions("red")[1], cli::PlaneOptions("red")[2],
                 cli::FactorOption},
     .run = &RunMask}};

} // namespace
