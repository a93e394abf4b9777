#pragma once

// What every benchmark here needs to print its ratios against a baseline
// measured in the same run.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace fociscope::bench {

/// Milliseconds per iteration; zero when the benchmark did not run.
struct tTimes {
  double Cpu = 0, Real = 0;
};

/// Keeps the time per iteration of every benchmark, by "name" or "name/args",
/// while printing the usual console table.
class tRatioReporter : public benchmark::ConsoleReporter {
public:
  enum class tKeep {
    Iterations, // single runs; with repetitions the mean, reported after them, wins
    Fastest,    // the "min" statistic of repeated runs
  };

  explicit tRatioReporter(tKeep keep = tKeep::Iterations) : Keep(keep) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (Kept(run)) {
        // Milliseconds whatever the benchmark's unit, so that any two compare.
        const double toMs = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty())
          name += "/" + run.run_name.args;
        Times[name] = {run.GetAdjustedCPUTime() * toMs, run.GetAdjustedRealTime() * toMs};
      }
    ConsoleReporter::ReportRuns(runs);
  }

  tTimes At(const std::string &name) const {
    const auto it = Times.find(name);
    return it == Times.end() ? tTimes{} : it->second;
  }

  /// `name` over `baseline`, when both ran.
  bool Ratio(const std::string &name, const std::string &baseline, tTimes &ratio) const {
    const auto a = Times.find(name), b = Times.find(baseline);
    if (a == Times.end() || b == Times.end())
      return false;
    ratio = {a->second.Cpu / b->second.Cpu, a->second.Real / b->second.Real};
    return true;
  }

  std::map<std::string, tTimes> Times;

private:
  bool Kept(const Run &run) const {
    if (Keep == tKeep::Fastest)
      return run.aggregate_name == "min";
    return !run.error_occurred && run.iterations > 0 &&
           (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean");
  }

  tKeep Keep;
};

/// The baseline for reading a file: its bytes into memory, nothing more.
inline void ReadFileBytes(benchmark::State &state, const std::string &path) {
  for (auto _ : state) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
      state.SkipWithError("short read");
    std::fclose(f);
    benchmark::DoNotOptimize(bytes.data());
  }
}

/// A side x side gradient with noise, as a camera gives it; `slope` and
/// `seed` make each channel different.
inline std::vector<std::uint16_t> GradientSamples(std::int32_t side, std::uint32_t seed, int slope) {
  const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  std::vector<std::uint16_t> samples(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const std::size_t x = i % static_cast<std::size_t>(side), y = i / static_cast<std::size_t>(side);
    samples[i] = static_cast<std::uint16_t>(800 + (x + y) * static_cast<std::size_t>(slope) / 8 + (seed >> 22));
  }
  return samples;
}

/// One line of the ratio table: `name` over `baseline` in wall and CPU time,
/// when both ran; `aim` (may be empty) says what the ratio should stay under.
inline void PrintRatio(const tRatioReporter &reporter, const std::string &what, const std::string &name,
                       const std::string &baseline, const char *aim = "") {
  tTimes r;
  if (!reporter.Ratio(name, baseline, r))
    return;
  std::printf("  %-56s %6.3f wall, %6.3f cpu", what.c_str(), r.Real, r.Cpu);
  if (*aim)
    std::printf("  (aim: %s)", aim);
  std::printf("\n");
}

/// The whole main() of a benchmark whose benchmarks are registered at run
/// time and whose ratios are printed after the runs.
inline int RunAndPrintRatios(int argc, char **argv, tRatioReporter::tKeep keep,
                             const std::function<void()> &registerAll,
                             const std::function<void(const tRatioReporter &)> &printRatios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  registerAll();
  tRatioReporter reporter(keep);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}

} // namespace fociscope::bench
