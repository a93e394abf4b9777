// The work baselines of the mask command, each timed alone in a fresh
// process: reading FILE's bytes into memory, and DetectParticles on its
// samples at factor 50. Appends both in milliseconds, as one line, to OUT
// (bench_cli.sh runs it before each timed run of the mask command).

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "ParticleDetection.h"
#include "qvStream.h"
#include "qvTiffImage.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_cli_parts FILE OUT\n");
    return 2;
  }
  const Clock::time_point readStart = Clock::now();
  std::FILE *file = std::fopen(argv[1], "rb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  std::fseek(file, 0, SEEK_END);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  const Clock::time_point readEnd = Clock::now();

  // Decoding is not timed: the mask command's reader does it while reading.
  tMemoryStream stream(std::move(bytes));
  tUInt16s samples;
  std::int32_t width = 0, height = 0, pages = 0;
  if (!read || !ReadTiffImage(stream, 0, samples, width, height, pages)) {
    std::fprintf(stderr, "%s: not a readable TIFF\n", argv[1]);
    return 1;
  }

  const Clock::time_point detectStart = Clock::now();
  tUInt16s labels;
  tParticleObjects particles;
  DetectParticles(samples, width, height, 50, labels, particles);
  const Clock::time_point detectEnd = Clock::now();

  std::FILE *out = std::fopen(argv[2], "a");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out, "%.3f %.3f\n", Milliseconds(readStart, readEnd), Milliseconds(detectStart, detectEnd));
  return std::fclose(out) == 0 && !particles.empty() ? 0 : 1;
}
