#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "Measurements.h"
#include "PlainResultsTable.h"

// RefreshMeasurements over three 2048 x 2048 channels, with 1,000 round
// ROIs of size 8 and with 100 of size 100 (the table rebuilt each time, as
// the window does), against one copy of the three channels' samples. Also
// one drag step: a single ROI re-measured and its row rewritten. Ratios are
// printed at the end; nothing is asserted.

namespace {

constexpr std::int32_t Side = 2048;
constexpr std::size_t Pixels = static_cast<std::size_t>(Side) * Side;

tUInt16s MakeSamples(std::uint32_t seed, int slope) {
  return fociscope::bench::GradientSamples(Side, seed, slope);
}

/// Three loaded channels, a group and the measurements with a plain table.
struct Scene {
  ChannelModel channels;
  tqvRegionOfInterestGroup group;
  MeasurementModel measure{channels, group};
  tPlainResultsTable table;

  Scene(int size, int perRow, int spacing) {
    for (int c = 0; c < ChannelCount; ++c)
      channels.LoadSamples(c, Side, Side, MakeSamples(17u + c, 3 + 2 * c), "bench.tif");
    // Every channel subtracts the mean of one area.
    channels.SetBackgroundFromRect(TRect{100, 100, 109, 109});
    measure.SetRoiSize(size);
    // The table is attached afterwards: rebuilding it after every addition
    // would only slow the set-up.
    for (int i = 0; i < perRow * perRow; ++i)
      measure.AddMeasurement(spacing / 2 + (i % perRow) * spacing, spacing / 2 + (i / perRow) * spacing);
    measure.SetResultsTable(&table);
    measure.RefreshResultsTable();
  }
};

Scene &SmallRois() {
  static Scene *scene = new Scene(8, 32, 64); // 1,024 ROIs
  return *scene;
}

Scene &LargeRois() {
  static Scene *scene = new Scene(100, 10, 204);
  return *scene;
}

void BM_CopyThreeChannels(benchmark::State &state) {
  const Scene &scene = SmallRois();
  std::vector<tUInt16s> copies(3, tUInt16s(Pixels));
  for (auto _ : state) {
    for (int c = 0; c < 3; ++c)
      std::memcpy(copies[c].data(), scene.channels.Channel(c).Samples.data(), Pixels * 2);
    benchmark::ClobberMemory();
  }
}

void BM_RefreshMeasurements(benchmark::State &state) {
  Scene &scene = state.range(0) == 8 ? SmallRois() : LargeRois();
  for (auto _ : state) {
    scene.measure.RefreshMeasurements();
    benchmark::DoNotOptimize(scene.measure.Measurements().data());
  }
  state.SetLabel(std::to_string(scene.measure.Measurements().size()) + " ROIs of size " +
                 std::to_string(scene.measure.RoiSize()));
}

// The sums alone, without the table and the view.
void BM_MeasureOnly(benchmark::State &state) {
  Scene &scene = state.range(0) == 8 ? SmallRois() : LargeRois();
  for (auto _ : state) {
    for (int i = 0; i < static_cast<int>(scene.measure.Measurements().size()); ++i)
      scene.measure.MeasureRecord(i);
    benchmark::DoNotOptimize(scene.measure.Measurements().data());
  }
}

// One step of a drag on a large ROI: the group reports the moved point.
void BM_DragStep(benchmark::State &state) {
  Scene &scene = LargeRois();
  tqvROIPoint *roi = scene.measure.Measurements()[55].ROI;
  const int x = roi->GetPointX(0);
  int step = 0;
  for (auto _ : state) {
    roi->SetPoint(0, x + (++step & 1), roi->GetPointY(0));
    scene.measure.RoiChanged(roi, 0);
  }
}

BENCHMARK(BM_CopyThreeChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshMeasurements)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureOnly)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

void PrintRatios(const fociscope::bench::tRatioReporter &reporter) {
  auto ratio = [&](const char *what, const std::string &name) {
    fociscope::bench::PrintRatio(reporter, what, name, "BM_CopyThreeChannels");
  };
  std::printf("\nRatios to one copy of the three channels (lower is better):\n");
  ratio("RefreshMeasurements, 1,024 ROIs of size 8", "BM_RefreshMeasurements/8");
  ratio("RefreshMeasurements, 100 ROIs of size 100", "BM_RefreshMeasurements/100");
  ratio("  of which the sums, size 8", "BM_MeasureOnly/8");
  ratio("  of which the sums, size 100", "BM_MeasureOnly/100");
  ratio("one drag step on a ROI of size 100", "BM_DragStep");
}

} // namespace

int main(int argc, char **argv) {
  return fociscope::bench::RunAndPrintRatios(
      argc, argv, fociscope::bench::tRatioReporter::tKeep::Iterations, [] {}, PrintRatios);
}
