// One track bar step on a 4096 x 4096 Red channel (new factor -> new mask ->
// composite shown) as a ratio to one copy of the channel, and the whole focal
// adhesion export on 2048 x 2048 with 20 cells of 50 vertices as a ratio to
// DetectParticles alone, both measured in the same run.
//
// Each benchmark runs several repetitions and the fastest is kept: the
// machine may be shared, and the least disturbed run is the best estimate of
// the cost. Ratios use CPU time (real time in brackets).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <QImage>

#include "BenchRatios.h"
#include "Channels.h"
#include "Composite.h"
#include "FocalAdhesionReport.h"
#include "ParticleDetection.h"
#include "ParticleMaskDisplay.h"
#include "SyntheticRed.h"
#include "qvMathGeometry.h"
#include "qvMathHistogram.h"

namespace {

constexpr std::int32_t StepSize = 4096;
constexpr std::int32_t ExportSize = 2048;

const tUInt16s &Image(std::int32_t size, std::uint64_t seed) {
  static std::map<std::pair<std::int32_t, std::uint64_t>, tUInt16s> images;
  auto it = images.find({size, seed});
  if (it == images.end())
    it = images.emplace(std::make_pair(size, seed), synthetic::MakeRedChannel(size, size, seed)).first;
  return it->second;
}

void Copy(benchmark::State &state) {
  const tUInt16s &image = Image(static_cast<std::int32_t>(state.range(0)), 1);
  tUInt16s copy(image.size());
  std::memcpy(copy.data(), image.data(), image.size() * sizeof(std::uint16_t));
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), image.size() * sizeof(std::uint16_t));
    benchmark::ClobberMemory();
  }
}

/// The window's state for the track bar: Green and Red loaded, the mask
/// shown, the composite rendered on request.
struct tWindow {
  TChannels Channels;
  tParticleMaskDisplay Mask;
  QImage Composite;
  bool ShowMask = false;

  void Render();
  tWindow() {
    const char *names[3] = {"G", "R", "B"};
    for (int i = 0; i < 2; ++i) {
      TChannel &channel = Channels[i];
      channel.Name = names[i];
      channel.Loaded = true;
      channel.Samples = Image(StepSize, 1 + i);
      ClearHistogram(channel.Histogram);
      AccumulateHistogram(channel.Histogram, channel.Samples);
      channel.BackgroundLevel = LowerPercentileLevel(channel.Histogram, StepSize * StepSize / 20);
    }
    TChannel &red = Channels[ChannelRed];
    Mask.UpdateParticleMask(red.Samples, StepSize, StepSize, red.ParticleMask);
    ShowMask = Mask.SetShowMask(true);
  }
  /// The track bar's step as the session runs it: the mask, then the composite when it shows the mask.
  void TrackBar1Change(int Position) {
    TChannel &red = Channels[ChannelRed];
    const tMaskRedSlot slot{red.Loaded, red.Visible, &red.Samples, &red.ParticleMask, StepSize, StepSize};
    if (Mask.SetThresholdFactor(tParticleMaskDisplay::FactorOfPosition(Position), slot))
      Render();
  }
};

void tWindow::Render() {
  RenderCompositeImage(Channels, StepSize, StepSize, ShowMask, Composite);
}

tWindow &Window() {
  static std::unique_ptr<tWindow> window = std::make_unique<tWindow>();
  return *window;
}

// Moves between two positions so that every step changes the factor.
void TrackBarStep(benchmark::State &state) {
  tWindow &window = Window();
  // Start from the track bar's current position: each repetition begins a
  // new loop, and a step to the factor already set would do nothing.
  int position = (window.Mask.ThresholdFactor() - 10) / 10;
  for (auto _ : state) {
    position = position == 4 ? 5 : 4;
    window.TrackBar1Change(position);
  }
}

void TrackBarStepHidden(benchmark::State &state) {
  tWindow &window = Window();
  window.Channels[ChannelRed].Visible = false;
  int position = (window.Mask.ThresholdFactor() - 10) / 10;
  for (auto _ : state) {
    position = position == 4 ? 5 : 4;
    window.TrackBar1Change(position);
  }
  window.Channels[ChannelRed].Visible = true;
}

void RenderWithMask(benchmark::State &state) {
  tWindow &window = Window();
  for (auto _ : state)
    window.Render();
}

/// 20 cells of 50 vertices: circles of radius 180 on a 5 x 4 grid.
const std::vector<tPoints> &Cells() {
  static const std::vector<tPoints> cells = [] {
    std::vector<tPoints> list;
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 5; ++column) {
        tPoints points;
        const double cx = 200 + column * 410, cy = 250 + row * 500;
        for (int k = 0; k < 50; ++k) {
          const double angle = 2 * 3.14159265358979 * k / 50;
          points.push_back(TPoint{static_cast<std::int32_t>(RoundHalfEven(cx + 180 * std::cos(angle))),
                                  static_cast<std::int32_t>(RoundHalfEven(cy + 180 * std::sin(angle)))});
        }
        list.push_back(points);
      }
    return list;
  }();
  return cells;
}

tFAInput ExportInput() {
  tFAInput input;
  // Red is the detection's image; Green and Blue are other fields of view.
  input.Channels[0] = tFAChannel{true, "G", &Image(ExportSize, 2), 100};
  input.Channels[1] = tFAChannel{true, "R", &Image(ExportSize, 1), 0};
  input.Channels[2] = tFAChannel{true, "B", &Image(ExportSize, 3), 200};
  input.ImageWidth = ExportSize;
  input.ImageHeight = ExportSize;
  for (const tPoints &cell : Cells())
    input.CellBoundaries.push_back(tFACellBoundary{&cell, true});
  return input;
}

void Detection(benchmark::State &state) {
  const tUInt16s &red = Image(ExportSize, 1);
  tUInt16s labels;
  tParticleObjects particles;
  for (auto _ : state)
    DetectParticles(red, ExportSize, ExportSize, 50, labels, particles);
  state.counters["particles"] = static_cast<double>(particles.size());
}

void Export(benchmark::State &state) {
  const tFAInput input = ExportInput();
  tFocalAdhesionReport report;
  for (auto _ : state)
    report = BuildFocalAdhesionReport(input);
  state.counters["listed"] = report.FACount;
}

// As the window runs it: the detection's buffers kept from the last export.
void ExportReused(benchmark::State &state) {
  const tFAInput input = ExportInput();
  tFAWorkspace workspace;
  tFocalAdhesionReport report = BuildFocalAdhesionReport(input, &workspace);
  for (auto _ : state)
    report = BuildFocalAdhesionReport(input, &workspace);
}

// The report's own part, the detection given.
void ReportOnly(benchmark::State &state) {
  const tFAInput input = ExportInput();
  tUInt16s labels;
  tParticleObjects particles;
  DetectParticles(*input.Channels[1].Samples, ExportSize, ExportSize, 50, labels, particles);
  for (auto _ : state)
    benchmark::DoNotOptimize(ReportFromParticles(input, MakeCells(input), labels, particles));
}

double Fastest(const std::vector<double> &v) {
  return *std::min_element(v.begin(), v.end());
}

void Register() {
  auto setup = [](benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", Fastest);
  };
  setup(benchmark::RegisterBenchmark("Copy", Copy)->Arg(StepSize));
  setup(benchmark::RegisterBenchmark("TrackBarStep", TrackBarStep));
  setup(benchmark::RegisterBenchmark("TrackBarStepHidden", TrackBarStepHidden));
  setup(benchmark::RegisterBenchmark("RenderWithMask", RenderWithMask));
  setup(benchmark::RegisterBenchmark("DetectParticles", Detection));
  setup(benchmark::RegisterBenchmark("Export", Export));
  setup(benchmark::RegisterBenchmark("ExportReused", ExportReused));
  setup(benchmark::RegisterBenchmark("ReportOnly", ReportOnly));
}

using fociscope::bench::tRatioReporter;
using fociscope::bench::tTimes;

void PrintRatios(const tRatioReporter &reporter) {
  auto at = [&](const std::string &name) { return reporter.At(name); };
  auto line = [](const char *what, tTimes t, tTimes base, const char *unit) {
    if (t.Cpu <= 0 || base.Cpu <= 0)
      return;
    std::printf("  %-46s %8.2f ms %7.2f %s  (real %.2f)\n", what, t.Cpu, t.Cpu / base.Cpu, unit,
                base.Real > 0 ? t.Real / base.Real : 0.0);
  };
  const auto copy = at("Copy/" + std::to_string(StepSize));
  if (copy.Cpu > 0) {
    std::printf("\n%d x %d Red: one copy of the channel = %.3f ms\n", StepSize, StepSize, copy.Cpu);
    line("track bar step, mask shown (mask + composite)", at("TrackBarStep"), copy, "copies");
    line("  mask only (Red hidden)", at("TrackBarStepHidden"), copy, "copies");
    line("  composite with the mask", at("RenderWithMask"), copy, "copies");
  }
  const auto detection = at("DetectParticles");
  if (detection.Cpu > 0) {
    std::printf("\n%d x %d, 20 cells of 50 vertices, three channels: DetectParticles = %.2f ms\n", ExportSize,
                ExportSize, detection.Cpu);
    line("whole export, fresh buffers", at("Export"), detection, "detections");
    line("whole export, buffers kept as the window does", at("ExportReused"), detection, "detections");
    line("  report without the detection", at("ReportOnly"), detection, "detections");
  }
}

} // namespace

int main(int argc, char **argv) {
  return fociscope::bench::RunAndPrintRatios(argc, argv, tRatioReporter::tKeep::Fastest, Register, PrintRatios);
}
