#include <iostream>

#include "CliCommon.h"
#include "CliInput.h"
#include "ParticleDetection.h"

namespace {

// The Red image's particle mask (65535 on the pixels of the kept particles)
// as a 16-bit PGM on stdout, detected as the window does at a threshold
// factor given in percent.
int RunMask(const std::vector<std::string> &args) {
  const cli::ParsedArgs parsed = cli::ParseArgs(args, {"--red", "--factor"});
  if (!parsed.positional.empty())
    throw cli::UsageError("unexpected argument \"" + parsed.positional[0] + "\"");
  if (!parsed.Has("--red"))
    throw cli::UsageError("--red FILE is required");
  const auto factor = static_cast<std::uint32_t>(cli::ParseInteger(parsed.Get("--factor", "50"), 10, 210, "--factor"));

  const cli::tPage red = cli::ReadFirstPage(parsed.Get("--red"));

  tParticleDetector detector;
  detector.SetSamples(red.Samples, red.Width, red.Height);
  tUInt16s mask;
  detector.DetectMask(factor, mask);
  cli::WritePgm16(std::cout, red.Width, red.Height, mask.data());
  std::cout.flush();
  return std::cout ? 0 : 1;
}

const cli::Registrar reg{"mask", "mask --red FILE [--factor PERCENT]", &RunMask};

} // namespace
