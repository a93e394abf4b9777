// The particle detection on generated 2048 x 2048 and 4096 x 4096 Red
// channels (cells, small bright particles, noise), as a ratio to one memcpy
// of the same image measured in the same run, with the split per stage.
//
// Each benchmark runs several repetitions and the fastest is kept: the
// machine may be shared, and the least disturbed run is the best estimate of
// the cost. Ratios use CPU time (real time in brackets).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "ParticleDetection.h"
#include "SyntheticRed.h"
#include "qvMath.h"
#include "qvMathMorph.h"

namespace {

// The threshold factor of every benchmark here except LabelStep, which takes its own as a second
// argument.
constexpr std::uint32_t Factor = 50;

// Generates each size once, always with seed 1, so that all benchmarks of a size work on identical
// samples. The returned reference stays valid when another size is added, because std::map does
// not move its elements. Call it before the timed loop, or the first call's generation is measured
// too.
const tUInt16s &Image(std::int32_t size) {
  static std::map<std::int32_t, tUInt16s> images;
  auto it = images.find(size);
  if (it == images.end())
    it = images.emplace(size, synthetic::MakeRedChannel(size, size, 1)).first;
  return it->second;
}

// A detector that has seen the image once, so that its buffers exist.
tParticleDetector &PreparedDetector(std::int32_t size) {
  // One detector per size, shared by the benchmarks. Those that call SetSamples again pass the
  // same image, so the stages that only read its top-hat or histogram do not depend on which
  // benchmarks ran before.
  static std::map<std::int32_t, std::unique_ptr<tParticleDetector>> detectors;
  // A new size gets an empty pointer here, which the test below fills.
  auto &detector = detectors[size];
  if (!detector) {
    detector = std::make_unique<tParticleDetector>();
    detector->SetSamples(Image(size), size, size);
  }
  return *detector;
}

// The unit of the whole report: every other time is divided by this one.
void Memcpy(benchmark::State &state) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  const tUInt16s &image = Image(size);
  tUInt16s copy(image.size());
  // One untimed copy first, so that the timed ones find both buffers already touched in memory.
  std::memcpy(copy.data(), image.data(), image.size() * sizeof(std::uint16_t));
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), image.size() * sizeof(std::uint16_t));
    // Makes the compiler treat the copied samples as read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
}

// The plain function: every internal buffer is allocated afresh.
void DetectFresh(benchmark::State &state) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  const tUInt16s &image = Image(size);
  tUInt16s labels;
  tParticleObjects particles;
  for (auto _ : state)
    DetectParticles(image, size, size, Factor, labels, particles);
  state.counters["particles"] = static_cast<double>(particles.size());
}

// The whole detection with buffers kept from an earlier image.
void DetectReused(benchmark::State &state) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  const tUInt16s &image = Image(size);
  tParticleDetector &detector = PreparedDetector(size);
  tUInt16s labels;
  tParticleObjects particles;
  // An untimed run gives the outputs their contents and size before the loop starts.
  detector.Detect(Factor, labels, particles);
  for (auto _ : state) {
    // The image is set again in every round, so the time covers the top-hat stage as well as the
    // labelling.
    detector.SetSamples(image, size, size);
    detector.Detect(Factor, labels, particles);
  }
  state.counters["particles"] = static_cast<double>(particles.size());
}

// Times SetSamples alone. PrintRatios treats this as erosions, subtraction, histogram and Yen
// threshold together, and subtracts the separately timed parts to get the rest.
void TopHat(benchmark::State &state) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  const tUInt16s &image = Image(size);
  tParticleDetector &detector = PreparedDetector(size);
  for (auto _ : state)
    detector.SetSamples(image, size, size);
}

void Erosions(benchmark::State &state) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  const tUInt16s &image = Image(size);
  tPoints square, plus;
  StructureElement(square, seSquare, 1, 0);
  StructureElement(plus, sePlus, 1, 0);
  tErosionSequence sequence;
  // Eight erosions, alternating square and plus, run as one sequence.
  sequence.SetElements({square, plus, square, plus, square, plus, square, plus}, true);
  std::uint16_t last = 0;
  for (auto _ : state) {
    // The callback does almost nothing with a row, so the time is that of the erosions. Folding
    // one sample of each row into last keeps the result in use.
    sequence.Run(image.data(), size, size, [&](std::int32_t, const std::uint16_t *row) { last ^= row[0]; });
    benchmark::DoNotOptimize(last);
  }
}

// Computes the threshold again from the histogram the prepared detector already holds; neither the
// image nor the top-hat is touched.
void Yen(benchmark::State &state) {
  const tParticleDetector &detector = PreparedDetector(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(YenThreshold(detector.Histogram()));
}

// Threshold, labelling and size filter in one pass: one track bar step.
void LabelStep(benchmark::State &state) {
  // SetSamples is not repeated, so each round starts from the stored top-hat and pays only for
  // what a changed factor costs.
  tParticleDetector &detector = PreparedDetector(static_cast<std::int32_t>(state.range(0)));
  const auto factor = static_cast<std::uint32_t>(state.range(1));
  tUInt16s labels;
  tParticleObjects particles;
  detector.Detect(factor, labels, particles);
  for (auto _ : state)
    detector.Detect(factor, labels, particles);
  state.counters["particles"] = static_cast<double>(particles.size());
}

// The same step through DetectMask, which delivers a mask and no labels or particle list.
void MaskStep(benchmark::State &state) {
  tParticleDetector &detector = PreparedDetector(static_cast<std::int32_t>(state.range(0)));
  tUInt16s mask;
  detector.DetectMask(Factor, mask);
  for (auto _ : state)
    detector.DetectMask(Factor, mask);
}

// The same three steps taken apart, as the lattice operations do them.
void ThresholdApart(benchmark::State &state) {
  const tParticleDetector &detector = PreparedDetector(static_cast<std::int32_t>(state.range(0)));
  tUInt16s mask = detector.TopHat();
  for (auto _ : state) {
    // ThresholdValues overwrites its input, so every round needs the top-hat's values back. This
    // copy is timed, and the printed row says so.
    std::memcpy(mask.data(), detector.TopHat().data(), mask.size() * sizeof(std::uint16_t));
    ThresholdValues(mask, detector.Threshold(Factor));
    benchmark::ClobberMemory();
  }
}

void LabellingApart(benchmark::State &state) {
  const tParticleDetector &detector = PreparedDetector(static_cast<std::int32_t>(state.range(0)));
  tUInt16s mask = detector.TopHat(), labels;
  // Thresholding happens once, outside the loop; the rounds label the same mask again.
  ThresholdValues(mask, detector.Threshold(Factor));
  tParticleObjects particles;
  try {
    for (auto _ : state)
      LabelParticles(labels, particles, mask, detector.Width());
  } catch (const std::exception &e) {
    state.SkipWithError(e.what()); // more particles before the filter than 16-bit labels hold
  }
  state.counters["particles"] = static_cast<double>(particles.size());
}

void FilterApart(benchmark::State &state) {
  const tParticleDetector &detector = PreparedDetector(static_cast<std::int32_t>(state.range(0)));
  tUInt16s mask = detector.TopHat(), allLabels, labels;
  ThresholdValues(mask, detector.Threshold(Factor));
  tParticleObjects allParticles, particles;
  try {
    LabelParticles(allLabels, allParticles, mask, detector.Width());
  } catch (const std::exception &e) {
    state.SkipWithError(e.what());
    // Without labels there is nothing to filter, so the loop is never entered.
    return;
  }
  labels = allLabels;
  for (auto _ : state) {
    // The filter changes labels and particles in place. Both are restored from the unfiltered
    // originals with the clock stopped; otherwise later rounds would filter an already filtered
    // list.
    state.PauseTiming();
    std::memcpy(labels.data(), allLabels.data(), labels.size() * sizeof(std::uint16_t));
    particles = allParticles;
    state.ResumeTiming();
    FilterParticlesBySize(labels, particles, MinParticleSize, MaxParticleSize);
  }
}

// The statistic computed over a benchmark's repetitions; v must not be empty, since the result of
// min_element is dereferenced.
double Fastest(const std::vector<double> &v) {
  return *std::min_element(v.begin(), v.end());
}

void Register() {
  auto setup = [](benchmark::internal::Benchmark *b) {
    // Ten repetitions per benchmark, reported only as aggregates, with the fastest added under the
    // name "min".
    b->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true)->ComputeStatistics("min", Fastest);
  };
  // The library appends the arguments to the name, giving "Memcpy/2048" or "LabelStep/4096/210".
  // PrintRatios looks results up by exactly these strings, so a changed name, size or factor must
  // be changed there too.
  for (std::int64_t size : {2048, 4096}) {
    setup(benchmark::RegisterBenchmark("Memcpy", Memcpy)->Arg(size));
    setup(benchmark::RegisterBenchmark("DetectParticles", DetectFresh)->Arg(size));
    setup(benchmark::RegisterBenchmark("Detector", DetectReused)->Arg(size));
    setup(benchmark::RegisterBenchmark("TopHat", TopHat)->Arg(size));
    setup(benchmark::RegisterBenchmark("Erosions", Erosions)->Arg(size));
    setup(benchmark::RegisterBenchmark("Yen", Yen)->Arg(size));
    setup(benchmark::RegisterBenchmark("LabelStep", LabelStep)->Args({size, 50}));
    setup(benchmark::RegisterBenchmark("LabelStep", LabelStep)->Args({size, 210}));
    setup(benchmark::RegisterBenchmark("MaskStep", MaskStep)->Arg(size));
    setup(benchmark::RegisterBenchmark("ThresholdApart", ThresholdApart)->Arg(size));
    setup(benchmark::RegisterBenchmark("LabellingApart", LabellingApart)->Arg(size));
    setup(benchmark::RegisterBenchmark("FilterApart", FilterApart)->Arg(size));
  }
}

using fociscope::bench::tRatioReporter;
using fociscope::bench::tTimes;

void PrintRatios(const tRatioReporter &reporter) {
  for (int size : {2048, 4096}) {
    const std::string arg = std::to_string(size);
    auto at = [&](const std::string &name, const std::string &args) { return reporter.At(name + "/" + args); };
    // Without a memcpy time for this size there is nothing to divide by, so its whole block is
    // left out.
    const auto copy = at("Memcpy", arg);
    if (copy.Cpu <= 0)
      continue;
    auto line = [&](const char *what, tTimes t) {
      if (t.Cpu <= 0)
        return; // not run (filtered out)
      // With a memcpy of 2 ms, a stage of 30 ms prints as 15.0 copies. The bracket divides real
      // time by real time in the same way.
      std::printf("  %-52s %7.2f ms %7.1f copies  (real %.1f)\n", what, t.Cpu, t.Cpu / copy.Cpu,
                  copy.Real > 0 ? t.Real / copy.Real : 0.0);
    };
    const auto topHat = at("TopHat", arg), erosions = at("Erosions", arg), yen = at("Yen", arg);
    const auto step = at("LabelStep", arg + "/50");
    std::printf("\n%d x %d, factor %u: one memcpy of the image = %.3f ms (real %.3f ms)\n", size, size, Factor,
                copy.Cpu, copy.Real);
    line("DetectParticles, fresh buffers", at("DetectParticles", arg));
    // The target is only printed; no code here compares the result with it.
    line("whole detection, buffers reused (target: 40 copies)", at("Detector", arg));
    line("  erosions (eight, row by row)", erosions);
    // Not measured but derived: 20 ms for the top-hat, 12 for the erosions and 1 for Yen leave 7
    // ms. The three come from separate runs, so noise in each enters the difference, and a result
    // of zero or less drops the row.
    line("  subtraction + histogram (top-hat - erosions - Yen)",
         {topHat.Cpu - erosions.Cpu - yen.Cpu, topHat.Real - erosions.Real - yen.Real});
    line("  Yen threshold", yen);
    line("  threshold + labelling + filter (one pass)", step);
    // The same benchmark as the row for the single pass, at another factor, which shows how the
    // cost depends on the threshold.
    line("track bar step, factor 210", at("LabelStep", arg + "/210"));
    line("track bar step to the mask, factor 50", at("MaskStep", arg));
    std::printf("  the last three steps taken apart, for comparison:\n");
    line("  ThresholdValues on a copy of the top-hat", at("ThresholdApart", arg));
    line("  LabelParticles", at("LabellingApart", arg));
    line("  FilterParticlesBySize", at("FilterApart", arg));
  }
}

} // namespace

// Registration and printing are handed over as callbacks, and the reporter is told to keep the
// fastest repetition.
int main(int argc, char **argv) {
  return fociscope::bench::RunAndPrintRatios(argc, argv, tRatioReporter::tKeep::Fastest, Register, PrintRatios);
}
