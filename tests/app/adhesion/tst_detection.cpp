// The particle detection: against the literal chain of lattice operations,
// pinned on a generated field of view, reused across factors and images, on
// the planes where labels run short, and on planes whose particles are huge
// (noise, a grid of lines) against a plain flood.

#include <string>

#include <gtest/gtest.h>

#include "ParticleDetection.h"
#include "SyntheticRed.h"
#include "ExpectError.h"
#include "FloodLabelling.h"
#include "qvMath.h"
#include "qvMathMorph.h"

namespace {

using fociscope::test::ExpectError;

// The detection step by step with the lattice operations: eight erosions,
// copy and subtraction, histogram, scaled automatic threshold, threshold,
// labelling and size filter.
void ReferenceDetect(const tUInt16s &samples, std::int32_t w, std::int32_t h, std::uint32_t factor, tUInt16s &labels,
                     tParticleObjects &particles) {
  tUInt16s values = samples;
  tMMLatice l0, l1, l2;
  LatticeCreate(l0, 0, 0, liZero);
  LatticeAttach(l0, values, w, h);
  tPoints e1, e2;
  StructureElement(e1, seSquare, 1, 0);
  StructureElement(e2, sePlus, 1, 0);
  Erode(l1, l0, e1, true);
  Erode(l2, l1, e2, true);
  Erode(l1, l2, e1, true);
  Erode(l2, l1, e2, true);
  Erode(l1, l2, e1, true);
  Erode(l2, l1, e2, true);
  Erode(l1, l2, e1, true);
  Erode(l2, l1, e2, true);
  LatticeCopy(l1, l0);
  LatticeSubtract(l1, l2);
  auto histogram = std::make_unique<tHistogram>();
  ClearHistogram(*histogram);
  AccumulateHistogram(*histogram, *l1.Data);
  const std::uint64_t t = std::min<std::uint64_t>(std::uint64_t{YenThreshold(*histogram)} * factor / 100, 65535);
  ThresholdValues(*l1.Data, static_cast<std::uint16_t>(t));
  LabelParticles(labels, particles, *l1.Data, l1.Width);
  FilterParticlesBySize(labels, particles, 6, 2000);
}

// The message of the error a call raises, or "" when it succeeds.
template <class F> std::string ErrorOf(F f) {
  try {
    f();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "";
}

std::uint64_t Checksum(const tUInt16s &values) {
  std::uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a over the bytes, low byte first
  for (std::uint16_t v : values)
    for (int shift : {0, 8}) {
      hash ^= (v >> shift) & 0xFF;
      hash *= 0x100000001b3ull;
    }
  return hash;
}

// Horizontal bars one pixel high, value 1000, on black: the top-hat keeps a
// thin bar whole, so each is one particle of its length.
tUInt16s Bars(std::int32_t w, std::int32_t h, const std::vector<std::int32_t> &lengths) {
  tUInt16s samples(static_cast<std::size_t>(w) * h, 0);
  for (std::size_t i = 0; i < lengths.size(); ++i)
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>((3 * i + 1) * w + 2), lengths[i], 1000);
  return samples;
}

} // namespace

TEST(DetectParticles, ScaledThreshold) {
  struct Case {
    std::uint16_t automatic;
    std::uint32_t factor;
    std::uint16_t expected;
  };
  const Case cases[] = {{333, 10, 33},       {333, 210, 699}, {333, 50, 166}, {65535, 210, 65535},
                        {40000, 200, 65535}, {999, 0, 0},     {0, 210, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(ScaledThreshold(c.automatic, c.factor), c.expected) << c.automatic << " x " << c.factor;
}

TEST(DetectParticles, PinnedOnAGeneratedFieldOfView) {
  // Cells with particles near their edges, an illumination gradient and
  // noise; the numbers below change only if the results do.
  const std::int32_t w = 640, h = 512;
  const tUInt16s samples = synthetic::MakeRedChannel(w, h, 7);
  tParticleDetector detector;
  detector.SetSamples(samples, w, h);
  tUInt16s labels;
  tParticleObjects particles;
  detector.Detect(50, labels, particles);
  EXPECT_EQ(detector.AutoThreshold(), 173);
  EXPECT_EQ(particles.size(), 297u);
  EXPECT_EQ(Checksum(labels), 17970428531506691676ull);
  EXPECT_EQ(Checksum(detector.TopHat()), 18320616530773562253ull);
}

TEST(DetectParticles, EqualsTheLatticeChain) {
  struct Case {
    std::int32_t w, h;
    std::uint64_t seed;
  };
  const Case cases[] = {{640, 512, 7}, {300, 457, 8}, {97, 60, 9}, {1, 50, 10}, {50, 1, 11}};
  std::size_t compared = 0, errors = 0;
  for (const Case &c : cases) {
    const tUInt16s samples = synthetic::MakeRedChannel(c.w, c.h, c.seed);
    for (std::uint32_t factor : {10u, 30u, 50u, 130u, 210u}) {
      tUInt16s expectedLabels, labels;
      tParticleObjects expectedParticles, particles;
      // Both must fail alike when one does.
      const std::string expectedError =
          ErrorOf([&] { ReferenceDetect(samples, c.w, c.h, factor, expectedLabels, expectedParticles); });
      const std::string error = ErrorOf([&] { DetectParticles(samples, c.w, c.h, factor, labels, particles); });
      ASSERT_EQ(error, expectedError) << c.w << "x" << c.h << " factor " << factor;
      errors += !error.empty();
      if (!error.empty())
        continue;
      ASSERT_EQ(labels, expectedLabels) << c.w << "x" << c.h << " factor " << factor;
      ASSERT_EQ(particles, expectedParticles) << c.w << "x" << c.h << " factor " << factor;
      compared += particles.size();
    }
  }
  EXPECT_GT(compared, 1000u);
  EXPECT_EQ(errors, 0u);
}

TEST(ParticleDetector, ReuseEqualsTheFunction) {
  tParticleDetector detector;
  tUInt16s labels, mask{1, 2, 3};
  tParticleObjects particles;
  // Images of changing size through one detector, and factors up and down.
  const std::pair<std::int32_t, std::int32_t> sizes[] = {{400, 300}, {123, 77}, {400, 300}};
  std::uint64_t seed = 20;
  for (auto [w, h] : sizes) {
    const tUInt16s samples = synthetic::MakeRedChannel(w, h, seed++);
    detector.SetSamples(samples, w, h);
    EXPECT_EQ(detector.Width(), w);
    EXPECT_EQ(detector.Height(), h);
    for (std::uint32_t factor : {50u, 10u, 210u, 60u, 50u}) {
      tUInt16s expectedLabels, expectedMask;
      tParticleObjects expectedParticles;
      DetectParticles(samples, w, h, factor, expectedLabels, expectedParticles);
      detector.Detect(factor, labels, particles);
      EXPECT_EQ(labels, expectedLabels) << w << "x" << h << " factor " << factor;
      EXPECT_EQ(particles, expectedParticles) << w << "x" << h << " factor " << factor;
      detector.DetectMask(factor, mask);
      ComputeParticleMask(expectedLabels, expectedMask);
      EXPECT_EQ(mask, expectedMask) << w << "x" << h << " factor " << factor;
    }
  }
  detector.Clear();
  detector.Detect(50, labels, particles);
  EXPECT_TRUE(labels.empty());
  EXPECT_TRUE(particles.empty());
}

TEST(DetectParticles, SizeFilterAndMask) {
  // Bars of 5, 6, 2000 and 2001 pixels: the 6 becomes particle 1 and the
  // 2000 particle 2; the others vanish from labels and mask.
  const std::int32_t w = 2010, h = 14;
  const tUInt16s samples = Bars(w, h, {5, 6, 2000, 2001});
  tUInt16s labels, mask;
  tParticleObjects particles;
  DetectParticles(samples, w, h, 50, labels, particles);
  ASSERT_EQ(particles.size(), 2u);
  EXPECT_EQ(particles[0].PixelCount, 6);
  EXPECT_EQ(particles[0].SeedY, 4);
  EXPECT_EQ(particles[1].PixelCount, 2000);
  EXPECT_EQ(particles[1].SeedY, 7);
  ComputeParticleMask(labels, mask);
  ASSERT_EQ(mask.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t row = i / w;
    const bool kept = samples[i] != 0 && (row == 4 || row == 7);
    EXPECT_EQ(labels[i], kept ? (row == 4 ? 1 : 2) : 0) << i;
    EXPECT_EQ(mask[i], kept ? 65535 : 0) << i;
  }
}

TEST(DetectParticles, MoreParticlesBeforeTheFilterThanLabels) {
  // 65536 isolated pixels of 200 (too many for 16-bit labels, all dropped
  // by the size filter) above five 3 x 3 squares of 1000 that are kept. At
  // factor 10 the threshold is at most 100, so all of them are foreground.
  const std::int32_t w = 512, h = 540;
  tUInt16s samples(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < 512; y += 2)
    for (int x = 0; x < 512; x += 2)
      samples[static_cast<std::size_t>(y) * w + x] = 200;
  for (int square = 0; square < 5; ++square)
    for (int dy = 0; dy < 3; ++dy)
      for (int dx = 0; dx < 3; ++dx)
        samples[static_cast<std::size_t>(522 + square + dy) * w + 40 + 100 * square + dx] = 1000;

  tUInt16s labels;
  tParticleObjects particles;
  DetectParticles(samples, w, h, 10, labels, particles);
  ASSERT_EQ(particles.size(), 5u);
  for (int square = 0; square < 5; ++square) {
    EXPECT_EQ(particles[square].SeedX, 40 + 100 * square);
    EXPECT_EQ(particles[square].SeedY, 522 + square);
    EXPECT_EQ(particles[square].PixelCount, 9);
  }
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(labels[i], samples[i] == 1000 ? 1 + (i % w - 40) / 100 : 0) << i;

  // Threshold, 16-bit labelling and filter one after the other cannot do it.
  tUInt16s expectedLabels;
  tParticleObjects expectedParticles;
  ExpectError<EError>([&] { ReferenceDetect(samples, w, h, 10, expectedLabels, expectedParticles); },
                      "Too many particles.");
}

TEST(DetectParticles, MoreKeptParticlesThanLabelsFail) {
  // 2 x 3 blocks of 1000 on a 4-pixel grid: 65536 particles of 6 pixels.
  const std::int32_t w = 1024, h = 1024;
  tUInt16s samples(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; y += 4)
    for (int x = 0; x < w; x += 4)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 3; ++dx)
          samples[static_cast<std::size_t>(y + dy) * w + x + dx] = 1000;
  tUInt16s labels;
  tParticleObjects particles;
  // The message says what lowers the count.
  ExpectError<EError>([&] { DetectParticles(samples, w, h, 50, labels, particles); },
                      "Too many particles.\nA higher threshold factor lowers the number of particles.");
  // One block fewer fits exactly.
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 3; ++dx)
      samples[static_cast<std::size_t>(1020 + dy) * w + 1020 + dx] = 0;
  DetectParticles(samples, w, h, 50, labels, particles);
  EXPECT_EQ(particles.size(), 65535u);
  EXPECT_EQ(labels[static_cast<std::size_t>(1021) * w + 1018], 65535);
}

TEST(DetectParticles, HugeParticlesAreLabelledAndFiltered) {
  // Pure sensor noise (no cells) and a grid of thin bright lines: at the
  // default factor the foreground joins into particles far larger than the
  // size filter keeps. The detection succeeds, equal to a plain flood of the
  // thresholded top-hat, and gives the mask of what the filter kept.
  const std::int32_t w = 1024, h = 1024;
  tUInt16s noise(static_cast<std::size_t>(w) * h), grid(noise.size(), 100);
  std::uint32_t seed = 1;
  for (auto &v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::uint16_t>(1000 + (seed >> 8) % 101);
  }
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      if (x % 8 == 3 || y % 8 == 3)
        grid[static_cast<std::size_t>(y) * w + x] = 1000;
  struct Case {
    const char *name;
    const tUInt16s &samples;
  };
  for (const Case &c : {Case{"noise", noise}, Case{"grid", grid}}) {
    tParticleDetector detector;
    detector.SetSamples(c.samples, w, h);
    tUInt16s labels, mask;
    tParticleObjects particles;
    detector.Detect(50, labels, particles);
    detector.DetectMask(50, mask);

    tUInt16s foreground = detector.TopHat(), expectedLabels, expectedMask;
    ThresholdValues(foreground, detector.Threshold(50));
    std::vector<std::uint32_t> all;
    tParticleObjects allParticles, expectedParticles;
    fociscope::test::FloodLabel(all, allParticles, foreground.data(), w, h);
    ASSERT_TRUE(fociscope::test::KeepBySize(all, allParticles, 6, 2000, expectedLabels, expectedParticles)) << c.name;
    std::size_t dropped = 0;
    for (const tParticleObject &p : allParticles)
      dropped += p.PixelCount > 2000;
    EXPECT_GT(dropped, 0u) << c.name;
    EXPECT_EQ(particles, expectedParticles) << c.name;
    EXPECT_EQ(labels, expectedLabels) << c.name;
    ComputeParticleMask(expectedLabels, expectedMask);
    EXPECT_EQ(mask, expectedMask) << c.name;

    tUInt16s onceLabels;
    tParticleObjects onceParticles;
    DetectParticles(c.samples, w, h, 50, onceLabels, onceParticles);
    EXPECT_EQ(onceParticles, expectedParticles) << c.name;
    EXPECT_EQ(onceLabels, expectedLabels) << c.name;
  }
}

TEST(DetectParticles, LineGridAndBadSizes) {
  // A grid of one-pixel lines: one particle far beyond the size filter.
  const std::int32_t w = 1000, h = 1000;
  tUInt16s samples(static_cast<std::size_t>(w) * h, 0);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      if (x % 3 == 1 || y % 3 == 1)
        samples[static_cast<std::size_t>(y) * w + x] = 1000;
  tParticleDetector detector;
  detector.SetSamples(samples, w, h);
  tUInt16s labels, mask{42};
  tParticleObjects particles{tParticleObject{1, 2, 3, 4, 5, 6}};
  detector.Detect(50, labels, particles);
  tUInt16s expectedLabels, expectedMask;
  tParticleObjects expectedParticles;
  ReferenceDetect(samples, w, h, 50, expectedLabels, expectedParticles);
  EXPECT_EQ(particles, expectedParticles);
  EXPECT_EQ(labels, expectedLabels);
  detector.DetectMask(50, mask);
  ComputeParticleMask(expectedLabels, expectedMask);
  EXPECT_EQ(mask, expectedMask);

  ExpectError<ELaticeError>([&] { DetectParticles(samples, w, h + 1, 50, labels, particles); },
                            "Invalid width/height.");
  ExpectError<ELaticeError>([&] { detector.SetSamples(samples, -w, -h); }, "Invalid width/height.");
  DetectParticles(tUInt16s{}, 0, 7, 50, labels, particles);
  EXPECT_TRUE(labels.empty());
  EXPECT_TRUE(particles.empty());
}
