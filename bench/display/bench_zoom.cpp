#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <QImage>

#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "CompositeView.h"
#include "ViewZoom.h"
#include "qvROI.h"

// One zoom step and one scroll step of the view over the composite of three
// 4096 x 4096 channels, with a few dozen ROIs on it, at 1/4, 1 and 8: the new
// view's background rendered and every ROI drawn, as the window redraws it.
// The baseline copies the view's pixels once. Ratios are printed at the end;
// nothing is asserted.

namespace {

constexpr std::int32_t Side = 4096;
constexpr int ViewWidth = 1200;
constexpr int ViewHeight = 900;

const QImage &Composite() {
  static const QImage composite = [] {
    ChannelModel model;
    for (int c = 0; c < 3; ++c)
      model.LoadSamples(c, Side, Side, fociscope::bench::GradientSamples(Side, 17u + c, 3 + 2 * c), "bench.tif");
    QImage picture;
    RenderCompositeImage(model.Channels(), Side, Side, false, picture);
    return picture;
  }();
  return composite;
}

/// The window's view without a window: the zoom, the ROI group with the
/// composite as its background and ROIs spread over the image, and the
/// view's picture.
struct tViewScene {
  tViewZoom zoom;
  tqvRegionOfInterestGroup group;
  tqvGroupPicture picture{group};
  QImage canvas{ViewWidth, ViewHeight, QImage::Format_RGB32};

  tViewScene() {
    group.SetSelectionColor(0x00FFFF);
    picture.SetBackground(&Composite(), true);
    zoom.SetImageSize(Side, Side);
    zoom.SetArea(ViewWidth, ViewHeight, 0);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> at(20, Side - 20);
    for (int i = 0; i < 40; ++i) {
      auto *point = new tqvROIPoint(&group);
      point->SetPoint(0, at(random), at(random));
      point->SetSize(16);
      point->SetColor(0x00FFFF00);
    }
    // Cell outlines of 40 vertices around cells about 200 pixels wide; the
    // last one selected, with its handles.
    std::uniform_real_distribution<double> wobble(0.8, 1.2);
    for (int i = 0; i < 3; ++i) {
      auto *outline = new tqvROIPolyline(&group);
      const int cx = at(random), cy = at(random);
      for (int k = 0; k < 40; ++k) {
        const double angle = 2 * 3.14159265358979 * k / 40, radius = 100 * wobble(random);
        outline->AddPoint(cx + static_cast<int>(radius * std::cos(angle)),
                          cy + static_cast<int>(radius * std::sin(angle)));
      }
      outline->SetSize(6);
      outline->SetShape(1);
      outline->SetColor(0x0000FFFF);
      outline->Select();
    }
  }

  void Show() {
    group.SetView(zoom.Transform());
    picture.RedrawView(canvas);
    benchmark::DoNotOptimize(canvas.constBits());
  }
};

tZoomStep StepOf(const benchmark::State &state) {
  return {static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1))};
}

void BM_CopyView(benchmark::State &state) {
  const QImage &composite = Composite();
  QImage canvas(ViewWidth, ViewHeight, QImage::Format_RGB32);
  int offset = 0;
  for (auto _ : state) {
    for (int y = 0; y < ViewHeight; ++y)
      std::memcpy(canvas.scanLine(y), composite.constScanLine(y + offset) + offset * 4, ViewWidth * 4);
    offset = (offset + 48) % 1024;
    benchmark::DoNotOptimize(canvas.constBits());
  }
}

// A zoom in to the step about the view's middle, from the step below it.
// Argument 2 = 1: the picture has just changed, so a reduced scale's picture
// is made afresh; 0: the scale was seen before.
void BM_ZoomStep(benchmark::State &state) {
  tViewScene scene;
  const tZoomStep step = StepOf(state);
  const bool fresh = state.range(2) == 1;
  scene.zoom.ZoomTo(step, 0, 0);
  scene.zoom.ScrollTo(scene.zoom.MaxScrollX() / 2, scene.zoom.MaxScrollY() / 2);
  scene.Show();
  for (auto _ : state) {
    state.PauseTiming();
    scene.zoom.ZoomOut(ViewWidth / 2, ViewHeight / 2);
    scene.Show();
    if (fresh)
      scene.picture.SetBackground(&Composite(), true);
    state.ResumeTiming();
    scene.zoom.ZoomIn(ViewWidth / 2, ViewHeight / 2);
    scene.Show();
  }
  state.SetLabel(fresh ? "first since the picture changed" : "scale seen before");
}

// Three wheel lines down or up, in turns, from the middle of the image.
void BM_ScrollStep(benchmark::State &state) {
  tViewScene scene;
  scene.zoom.ZoomTo(StepOf(state), 0, 0);
  scene.zoom.ScrollTo(scene.zoom.MaxScrollX() / 2, scene.zoom.MaxScrollY() / 2);
  scene.Show();
  int direction = 1;
  for (auto _ : state) {
    scene.zoom.ScrollBy(0, 60 * direction);
    scene.Show();
    direction = -direction;
  }
}

BENCHMARK(BM_CopyView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep)
    ->Args({1, 4, 0})
    ->Args({1, 4, 1})
    ->Args({1, 1, 0})
    ->Args({8, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)->Args({1, 4})->Args({1, 1})->Args({8, 1})->Unit(benchmark::kMillisecond);

void PrintRatios(const fociscope::bench::tRatioReporter &reporter) {
  using fociscope::bench::PrintRatio;
  std::printf("\nRatios to copying the view's %d x %d pixels once (lower is better):\n", ViewWidth, ViewHeight);
  PrintRatio(reporter, "zoom step to 1/4, scale seen before", "BM_ZoomStep/1/4/0", "BM_CopyView", "3");
  PrintRatio(reporter, "zoom step to 1/4, first since the picture changed", "BM_ZoomStep/1/4/1", "BM_CopyView");
  PrintRatio(reporter, "zoom step to 1", "BM_ZoomStep/1/1/0", "BM_CopyView", "3");
  PrintRatio(reporter, "zoom step to 8", "BM_ZoomStep/8/1/0", "BM_CopyView", "3");
  PrintRatio(reporter, "scroll step at 1/4", "BM_ScrollStep/1/4", "BM_CopyView", "3");
  PrintRatio(reporter, "scroll step at 1", "BM_ScrollStep/1/1", "BM_CopyView", "3");
  PrintRatio(reporter, "scroll step at 8", "BM_ScrollStep/8/1", "BM_CopyView", "3");
}

} // namespace

int main(int argc, char **argv) {
  return fociscope::bench::RunAndPrintRatios(
      argc, argv, fociscope::bench::tRatioReporter::tKeep::Iterations, [] {}, PrintRatios);
}
