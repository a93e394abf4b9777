#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "BenchRatios.h"
#include "CompositeView.h"
#include "ImagePointer.h"
#include "Session.h"
#include "TiffWriter.h"

// Rendering the composite of three visible 4096 x 4096 channels against one
// copy of their samples, and loading a channel end to end (read, histogram,
// levels, render, the half-size picture for the view) against reading the
// file's bytes. Ratios are printed at the end; nothing is asserted.

namespace {

constexpr std::int32_t Side = 4096;
constexpr std::size_t Pixels = static_cast<std::size_t>(Side) * Side;

tUInt16s MakeSamples(std::uint32_t seed, int slope) {
  return fociscope::bench::GradientSamples(Side, seed, slope);
}

ChannelModel &ThreeChannels() {
  static ChannelModel *model = [] {
    auto *m = new ChannelModel;
    for (int c = 0; c < 3; ++c)
      m->LoadSamples(c, Side, Side, MakeSamples(17u + c, 3 + 2 * c), "bench.tif");
    return m;
  }();
  return *model;
}

std::string ImageFile() {
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("fociscope-bench-display-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "green.tif").string();
    try {
      fociscope::test::WriteTiff16(file, Side, Side, MakeSamples(99, 5), 64);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s\n", e.what());
      std::exit(1);
    }
    return file;
  }();
  return path;
}

void BM_CopyThreeChannels(benchmark::State &state) {
  const ChannelModel &model = ThreeChannels();
  std::vector<tUInt16s> copies(3, tUInt16s(Pixels));
  for (auto _ : state) {
    for (int c = 0; c < 3; ++c)
      std::memcpy(copies[c].data(), model.Channel(c).Samples.data(), Pixels * 2);
    benchmark::ClobberMemory();
  }
}

// Argument 0: the previous picture is free and its memory reused (the view
// keeps only the half-size copy). 1: it is still held, so every rendering
// takes fresh memory.
void BM_RenderComposite(benchmark::State &state) {
  const ChannelModel &model = ThreeChannels();
  const bool held = state.range(0) == 1;
  QImage composite, holder;
  if (!held) // the previous rendering's picture, already in use
    RenderCompositeImage(model.Channels(), Side, Side, false, composite);
  for (auto _ : state) {
    RenderCompositeImage(model.Channels(), Side, Side, false, composite);
    if (held)
      holder = composite;
    benchmark::DoNotOptimize(composite.constBits());
  }
  state.SetLabel(held ? "fresh picture" : "reused picture");
}

void BM_ReadFileBytes(benchmark::State &state) {
  fociscope::bench::ReadFileBytes(state, ImageFile());
}

// A reload of Green at half size, as the window runs it: the session's
// command, its ROIs' picture taking the composite.
void BM_LoadChannel(benchmark::State &state) {
  const std::string path = ImageFile();
  tSessionFrontEnd frontEnd;
  tPictureImageControl image;
  auto session = std::make_unique<tSession>(frontEnd, image);
  session->SetHalfSize(true);
  for (auto _ : state) {
    session->LoadChannel(ChannelGreen, path);
    benchmark::DoNotOptimize(session->Picture().BackgroundPicture().constBits());
  }
}

// The half-size picture alone, part of every rendering's hand-over.
void BM_ScaleToHalf(benchmark::State &state) {
  const ChannelModel &model = ThreeChannels();
  QImage composite;
  RenderCompositeImage(model.Channels(), Side, Side, false, composite);
  for (auto _ : state) {
    QImage half = ScaleToView(composite, 0.5);
    benchmark::DoNotOptimize(half.constBits());
  }
}

BENCHMARK(BM_CopyThreeChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleToHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChannel)->Unit(benchmark::kMillisecond);

void PrintRatios(const fociscope::bench::tRatioReporter &reporter) {
  using fociscope::bench::PrintRatio;
  std::printf("\nRatios (lower is better):\n");
  PrintRatio(reporter, "RenderComposite, reused picture / copy of 3 channels", "BM_RenderComposite/0",
             "BM_CopyThreeChannels", "2.5");
  PrintRatio(reporter, "RenderComposite, fresh picture / copy of 3 channels", "BM_RenderComposite/1",
             "BM_CopyThreeChannels");
  PrintRatio(reporter, "half-size picture / copy of 3 channels", "BM_ScaleToHalf", "BM_CopyThreeChannels");
  PrintRatio(reporter, "LoadChannel end to end / reading the file's bytes", "BM_LoadChannel", "BM_ReadFileBytes", "8");
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(ImageFile()).parent_path(), ignored);
}

} // namespace

int main(int argc, char **argv) {
  return fociscope::bench::RunAndPrintRatios(
      argc, argv, fociscope::bench::tRatioReporter::tKeep::Iterations, [] {}, PrintRatios);
}
