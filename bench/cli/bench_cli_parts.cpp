// The work baselines of the mask command, each timed alone in a fresh
// process: reading FILE's bytes into memory, and DetectParticles on its
// samples at factor 50. Appends one line to OUT: the wall times of both,
// then their CPU times, in milliseconds (bench_cli.sh runs it before each
// timed run of the mask command).

#include <chrono>
#include <ctime>
#include <cstdio>
#include <utility>
#include <vector>

#include "ParticleDetection.h"
#include "qvStream.h"
#include "qvTiffImage.h"

namespace {

using Clock = std::chrono::steady_clock;

struct tInstant {
  Clock::time_point wall = Clock::now();
  std::clock_t cpu = std::clock();
};

double WallMs(const tInstant &from, const tInstant &to) {
  return std::chrono::duration<double, std::milli>(to.wall - from.wall).count();
}

double CpuMs(const tInstant &from, const tInstant &to) {
  return 1000.0 * static_cast<double>(to.cpu - from.cpu) / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_cli_parts FILE OUT\n");
    return 2;
  }
  const tInstant readStart;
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
  const tInstant readEnd;

  // Decoding is not timed: the mask command's reader does it while reading.
  tMemoryStream stream(std::move(bytes));
  tUInt16s samples;
  std::int32_t width = 0, height = 0, pages = 0;
  if (!read || !ReadTiffImage(stream, 0, samples, width, height, pages)) {
    std::fprintf(stderr, "%s: not a readable TIFF\n", argv[1]);
    return 1;
  }

  const tInstant detectStart;
  tUInt16s labels;
  tParticleObjects particles;
  DetectParticles(samples, width, height, 50, labels, particles);
  const tInstant detectEnd;

  std::FILE *out = std::fopen(argv[2], "a");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out, "%.3f %.3f %.3f %.3f\n", WallMs(readStart, readEnd), WallMs(detectStart, detectEnd),
               CpuMs(readStart, readEnd), CpuMs(detectStart, detectEnd));
  return std::fclose(out) == 0 && !particles.empty() ? 0 : 1;
}
