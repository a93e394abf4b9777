// Particle labelling, statistics, the size filter and the one-pass labeller.

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectError.h"
#include "FloodLabelling.h"
#include "qvMath.h"
#include "qvMathMorph.h"
#include "qvMathMorphKernels.h"
#include "qvWorkShare.h"

namespace {

using fociscope::test::ExpectError;
using fociscope::test::FloodLabel;
using fociscope::test::KeepBySize;

// '#' is a mask pixel.
tUInt16s Mask(std::initializer_list<const char *> rows) {
  // The rows are simply joined, so they must have equal length, and the width has to be passed
  // separately to the labelling.
  tUInt16s mask;
  for (const char *row : rows)
    for (const char *c = row; *c; ++c)
      mask.push_back(*c == '#' ? 65535 : 0);
  return mask;
}

// The braces fill tParticleObject in the order of its fields, so reordering the struct would
// silently mix up the expected values.
tParticleObject Particle(std::int32_t seedX, std::int32_t seedY, std::int32_t count, std::int64_t sumX,
                         std::int64_t sumY, std::int32_t border) {
  return tParticleObject{seedX, seedY, count, sumX, sumY, border};
}

// The labelling as a plain flood, pixel by pixel.
void ReferenceLabel(tUInt16s &Labels, tParticleObjects &Particles, const tUInt16s &Mask, std::int32_t W) {
  // The flood numbers particles in 32 bits, and KeepBySize with the range 0 to -1, meaning no
  // limits, turns them into 16-bit labels. The assertion only leaves this helper: the calling test
  // goes on with whatever the outputs then hold.
  std::vector<std::uint32_t> all;
  tParticleObjects particles;
  FloodLabel(all, particles, Mask.data(), W, static_cast<std::int32_t>(Mask.size()) / W);
  ASSERT_TRUE(KeepBySize(all, particles, 0, -1, Labels, Particles));
}

// Threshold, label and filter as three separate steps.
void ThreeSteps(tUInt16s &labels, tParticleObjects &particles, const tUInt16s &values, std::int32_t width,
                std::uint16_t threshold, std::int32_t minSize, std::int32_t maxSize) {
  // The threshold works in place, so it gets a copy and the caller's values stay usable for the
  // one-pass labeller.
  tUInt16s mask = values;
  ThresholdValues(mask, threshold);
  LabelParticles(labels, particles, mask, width);
  FilterParticlesBySize(labels, particles, minSize, maxSize);
}

// Particles of the given sizes as horizontal bars, one per row pair.
tUInt16s Bars(std::int32_t width, const std::vector<std::int32_t> &sizes) {
  // Bar i starts at x = 0 in row 2 * i, and the empty row below keeps it from touching the next
  // one. A size may equal the width but not exceed it, or the bar would run on into the following
  // row.
  tUInt16s mask(static_cast<std::size_t>(width) * 2 * sizes.size(), 0);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(2 * i * width), sizes[i], 65535);
  return mask;
}

} // namespace

TEST(LabelParticles, HandWorkedPlane) {
  // Corner contact does not join; the L is one particle; numbering follows
  // the first pixel in row-major order (the L, from (4, 0), comes before the
  // bar from (1, 1)).
  // clang-format off
  const tUInt16s mask = Mask({"#...#.",
                              ".#..#.",
                              ".#..##",
                              "......",
                              "##..#."});
  // clang-format on
  tUInt16s labels;
  // The list starts with a stale particle, which the call has to discard and not append to.
  tParticleObjects particles{Particle(9, 9, 9, 9, 9, 9)};
  LabelParticles(labels, particles, mask, 6);
  // clang-format off
  EXPECT_EQ(labels, (tUInt16s{1, 0, 0, 0, 2, 0,
                              0, 3, 0, 0, 2, 0,
                              0, 3, 0, 0, 2, 2,
                              0, 0, 0, 0, 0, 0,
                              4, 4, 0, 0, 5, 0}));
  // clang-format on
  const tParticleObjects expected{
      Particle(0, 0, 1, 0, 0, 1),                         // first row
      Particle(4, 0, 4, 4 + 4 + 4 + 5, 0 + 1 + 2 + 2, 2), // (4,0) first row, (5,2) last column
      Particle(1, 1, 2, 2, 3, 0),
      Particle(0, 4, 2, 1, 8, 2), // last row twice
      Particle(4, 4, 1, 4, 4, 1),
  };
  EXPECT_EQ(particles, expected);
}

// Pixels count once for the first row and once for the last row they lie in. The side columns
// count only in the rows between, so a corner counts once. Three pixels in a single row give 3 * 2
// = 6, with nothing extra for the two ends.
TEST(LabelParticles, BorderCountOnThinPlanes) {
  struct Case {
    const char *name;
    tUInt16s mask;
    std::int32_t width;
    std::int32_t border;
  };
  const Case cases[] = {
      {"one row counts twice", Mask({"###"}), 3, 6},
      {"one column: sides count twice", Mask({"#", "#", "#"}), 1, 1 + 2 + 1},
      {"single pixel", Mask({"#"}), 1, 2},
  };
  for (const Case &c : cases) {
    tUInt16s labels;
    tParticleObjects particles;
    LabelParticles(labels, particles, c.mask, c.width);
    ASSERT_EQ(particles.size(), 1u) << c.name;
    EXPECT_EQ(particles[0].BorderCount, c.border) << c.name;
  }
}

TEST(LabelParticles, EmptyMaskAndBadWidth) {
  tUInt16s labels{1, 2};
  tParticleObjects particles{Particle(1, 1, 1, 1, 1, 1)};
  // Width 0 is accepted together with an empty mask, and both outputs are emptied. With samples
  // present the same width is an error, as the loop below shows.
  LabelParticles(labels, particles, tUInt16s{}, 0);
  EXPECT_TRUE(labels.empty());
  EXPECT_TRUE(particles.empty());
  LabelParticles(labels, particles, tUInt16s(6, 0), 3);
  EXPECT_EQ(labels, tUInt16s(6, 0));
  EXPECT_TRUE(particles.empty());

  // Six samples do not divide into rows of 4 or 7, and a width must be positive. The mask here is
  // all ones, so the error does not depend on there being nothing to label.
  for (std::int32_t width : {0, -3, 4, 7})
    ExpectError<ELaticeError>([&] { LabelParticles(labels, particles, tUInt16s(6, 1), width); },
                              "Invalid width/height.");
}

TEST(LabelParticles, LargeParticlesOfAnyShape) {
  // A 4-connected flood front across these grows far beyond any small
  // queue; each is one particle, labelled as the flood labels it.
  const std::int32_t w = 600, h = 600;
  // Mask pixels are 1 here and 65535 in the hand-drawn masks: any value other than 0 belongs to a
  // particle.
  auto plane = [&](auto inside) {
    tUInt16s mask(static_cast<std::size_t>(w) * h);
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x)
        mask[static_cast<std::size_t>(y) * w + x] = inside(x, y) ? 1 : 0;
    return mask;
  };
  struct Case {
    const char *name;
    tUInt16s mask;
  };
  const Case cases[] = {
      {"filled square", plane([](std::int32_t, std::int32_t) { return true; })},
      {"grid of one-pixel lines", plane([](std::int32_t x, std::int32_t y) { return x % 3 == 1 || y % 3 == 1; })},
      // Full rows joined at alternate ends: one path 180,000 pixels long.
      {"serpentine", plane([&](std::int32_t x, std::int32_t y) {
         // Row 0 joins row 2 through the single pixel at the right end of row 1, and row 2 joins
         // row 4 through the one at the left end of row 3, so the path turns back at each full
         // row.
         return y % 2 == 0 || (y % 4 == 1 && x == w - 1) || (y % 4 == 3 && x == 0);
       })},
      {"comb of one-pixel teeth", plane([](std::int32_t x, std::int32_t y) { return y == 0 || x % 2 == 0; })},
  };
  for (const Case &c : cases) {
    tUInt16s labels, expectedLabels;
    tParticleObjects particles{Particle(1, 2, 3, 4, 5, 6)}, expectedParticles;
    LabelParticles(labels, particles, c.mask, w);
    ReferenceLabel(expectedLabels, expectedParticles, c.mask, w);
    ASSERT_EQ(particles.size(), 1u) << c.name;
    EXPECT_EQ(particles, expectedParticles) << c.name;
    EXPECT_EQ(labels, expectedLabels) << c.name;
  }
  tUInt16s labels;
  tParticleObjects particles;
  LabelParticles(labels, particles, cases[0].mask, w);
  // Each row adds 0 + 1 + ... + 599 = 179700 to the x sum, over 600 rows, and the y sum is the
  // same by symmetry. The border count is 600 for the first row, 600 for the last and two for each
  // of the 598 rows between.
  EXPECT_EQ(particles[0], Particle(0, 0, 360000, 600LL * 599 / 2 * 600, 600LL * 599 / 2 * 600, 600 + 600 + 2 * 598));
  // The size filter drops it like any other particle.
  FilterParticlesBySize(labels, particles, 6, 2000);
  EXPECT_TRUE(particles.empty());
  EXPECT_EQ(labels, tUInt16s(cases[0].mask.size(), 0));
}

TEST(LabelParticles, MoreParticlesThanLabels) {
  // Isolated pixels on every other row and column: 256 x 256 = 65536.
  tUInt16s mask(512 * 512, 0);
  // A step of 2 in both directions keeps the pixels apart, so each one is its own particle. Label
  // 0 is the background, which leaves 65535 labels, one fewer than the pixels set.
  for (int y = 0; y < 512; y += 2)
    for (int x = 0; x < 512; x += 2)
      mask[static_cast<std::size_t>(y) * 512 + x] = 1;
  tUInt16s labels;
  tParticleObjects particles;
  ExpectError<EError>([&] { LabelParticles(labels, particles, mask, 512); }, "Too many particles.");
  EXPECT_TRUE(particles.empty());

  // This clears the last pixel in row-major order and brings the count down to exactly the limit.
  // The last one left, at (508, 510), then gets the highest label.
  mask[510 * 512 + 510] = 0;
  LabelParticles(labels, particles, mask, 512);
  ASSERT_EQ(particles.size(), 65535u);
  EXPECT_EQ(labels[510 * 512 + 508], 65535);
}

TEST(LabelParticles, EqualsTheFloodOnRandomMasks) {
  std::mt19937 rng(11);
  struct Size {
    std::int32_t w, h, trials;
  };
  // Small planes of every density, and large ones around the density where
  // particles join into a few large ones.
  const Size sizes[] = {{1, 1, 5}, {1, 40, 20}, {40, 1, 20}, {13, 7, 100}, {64, 48, 100}, {700, 700, 6}};
  for (const Size &size : sizes)
    for (std::int32_t trial = 0; trial < size.trials; ++trial) {
      tUInt16s mask(static_cast<std::size_t>(size.w) * size.h);
      // The large planes step through 40, 45 and so on up to 65 percent, while the small ones draw
      // 0 to 100, so both empty and completely filled masks can occur.
      const unsigned density = size.w == 700 ? 40 + 5 * static_cast<unsigned>(trial) : rng() % 101;
      // Mask pixels carry arbitrary values from 1 to 65535, since neighbours belong together even
      // when their values differ.
      for (auto &v : mask)
        v = rng() % 100 < density ? static_cast<std::uint16_t>(1 + rng() % 65535) : 0;
      tUInt16s expectedLabels, labels;
      tParticleObjects expectedParticles, particles;
      ReferenceLabel(expectedLabels, expectedParticles, mask, size.w);
      LabelParticles(labels, particles, mask, size.w);
      ASSERT_EQ(labels, expectedLabels) << size.w << "x" << size.h << " trial " << trial;
      ASSERT_EQ(particles, expectedParticles) << size.w << "x" << size.h << " trial " << trial;
    }
}

// Both limits are inclusive: 6 and 2000 stay, 5 and 2001 go. The survivors keep their order and
// are renumbered without gaps, so old labels 2, 4 and 5 become 1, 2 and 3.
TEST(FilterParticlesBySize, KeepsTheRangeAndRenumbers) {
  const tUInt16s mask = Bars(2100, {5, 6, 2001, 2000, 7});
  tUInt16s labels;
  tParticleObjects particles;
  LabelParticles(labels, particles, mask, 2100);
  ASSERT_EQ(particles.size(), 5u);
  FilterParticlesBySize(labels, particles, 6, 2000);
  ASSERT_EQ(particles.size(), 3u);
  EXPECT_EQ(particles[0].PixelCount, 6);
  EXPECT_EQ(particles[1].PixelCount, 2000);
  EXPECT_EQ(particles[2].PixelCount, 7);
  // The second survivor is the fourth bar, i = 3, which lies in row 6. Filtering changes the label
  // but not the seed.
  EXPECT_EQ(particles[1].SeedY, 6);
  for (std::size_t i = 0; i < mask.size(); ++i) {
    // Each bar owns two rows of 2100 samples, so dividing by 4200 gives its position in the
    // original list. Entries of 0 stand for the bars that were dropped.
    const std::size_t bar = i / (2 * 2100);
    const std::uint16_t expected[] = {0, 1, 0, 2, 3};
    EXPECT_EQ(labels[i], mask[i] ? expected[bar] : 0) << i;
  }
}

TEST(FilterParticlesBySize, Limits) {
  const tUInt16s mask = Bars(10, {1, 3, 10});
  struct Case {
    const char *name;
    std::int32_t minSize, maxSize;
    std::vector<std::int32_t> kept;
  };
  const Case cases[] = {
      {"no upper limit", 2, -1, {3, 10}},
      {"exact", 3, 3, {3}},
      {"none", 11, -1, {}},
      {"all", 0, 10, {1, 3, 10}},
  };
  for (const Case &c : cases) {
    tUInt16s labels;
    tParticleObjects particles;
    // The filter changes labels and particles in place, so every case labels the mask afresh.
    LabelParticles(labels, particles, mask, 10);
    FilterParticlesBySize(labels, particles, c.minSize, c.maxSize);
    std::vector<std::int32_t> sizes;
    for (const auto &p : particles)
      sizes.push_back(p.PixelCount);
    EXPECT_EQ(sizes, c.kept) << c.name;
    // The labelled pixels must add up to the sizes kept, which shows that dropped particles were
    // erased from the plane and not just from the list. Keeping 3 and 10 leaves 13.
    std::int32_t labelled = 0;
    for (std::uint16_t l : labels)
      labelled += l != 0;
    std::int32_t keptPixels = 0;
    for (std::int32_t s : c.kept)
      keptPixels += s;
    EXPECT_EQ(labelled, keptPixels) << c.name;
  }

  tUInt16s labels;
  tParticleObjects particles;
  LabelParticles(labels, particles, mask, 10);
  const tUInt16s before = labels;
  // A minimum above the maximum is refused before anything is changed, so the caller's labels and
  // particles survive the error.
  ExpectError<EError>([&] { FilterParticlesBySize(labels, particles, 5, 4); }, "Size range error.");
  EXPECT_EQ(labels, before);
  EXPECT_EQ(particles.size(), 3u);

  // Nothing to filter: no error, nothing changed.
  tParticleObjects none;
  // With an empty particle list the call returns before it checks the range, and labels that are
  // not 0 are left alone.
  FilterParticlesBySize(labels, none, 5, 4);
  EXPECT_EQ(labels, before);
}

TEST(ParticleLabeller, EqualsTheThreeStepsOnRandomPlanes) {
  std::mt19937 rng(5);
  // One labeller is used for all trials and kernel variants while the plane size changes each
  // time, so nothing kept from an earlier run may leak into the next.
  tParticleLabeller labeller;
  for (int trial = 0; trial < 60; ++trial) {
    const std::int32_t w = 1 + static_cast<std::int32_t>(rng() % 90);
    const std::int32_t h = 1 + static_cast<std::int32_t>(rng() % 70);
    tUInt16s values(static_cast<std::size_t>(w) * h);
    // Blobs of varied size: a few random seeds grown by a coarse pattern.
    const int density = 20 + static_cast<int>(rng() % 60);
    // The chosen share of samples lies from 100 to 999 and the rest below 100. As the threshold
    // ranges from 0 to 399, it can fall inside either group.
    for (auto &v : values)
      v = static_cast<std::uint16_t>(rng() % 100 < static_cast<unsigned>(density) ? 100 + rng() % 900 : rng() % 100);
    const auto threshold = static_cast<std::uint16_t>(rng() % 400);
    const std::int32_t minSize = static_cast<std::int32_t>(rng() % 8);
    // Every fifth trial has no upper limit. In the others the maximum is at least the minimum, so
    // no trial runs into the range error.
    const std::int32_t maxSize = trial % 5 == 0 ? -1 : minSize + static_cast<std::int32_t>(rng() % 40);

    tUInt16s expectedLabels;
    tParticleObjects expectedParticles;
    // At most 90 * 70 = 6300 pixels, so the separate labelling step cannot run out of 16-bit
    // labels here.
    ThreeSteps(expectedLabels, expectedParticles, values, w, threshold, minSize, maxSize);
    for (const morph::tRowKernels *kernels : morph::SupportedRowKernels()) {
      labeller.UseKernels(kernels);
      // The output starts with one stale value and the wrong size, and Label has to replace both.
      tUInt16s labels{7};
      tParticleObjects particles;
      labeller.Label(labels, particles, values.data(), w, h, threshold, minSize, maxSize);
      ASSERT_EQ(labels, expectedLabels) << "trial " << trial;
      ASSERT_EQ(particles, expectedParticles) << "trial " << trial;
      tUInt16s mask, expectedMask = expectedLabels;
      // LabelMask must give the same plane as thresholding the filtered labels at 0: it marks the
      // kept particles without telling them apart.
      ThresholdValues(expectedMask, 0);
      labeller.LabelMask(mask, particles, values.data(), w, h, threshold, minSize, maxSize);
      ASSERT_EQ(mask, expectedMask) << "trial " << trial;
      ASSERT_EQ(particles, expectedParticles) << "trial " << trial;
    }
  }
}

// With threads waiting in a share the rows are labelled in bands: the same
// labels, numbers and statistics as alone, for particles that cross the
// bands' edges, join there only through a later band, or fill the plane.
TEST(ParticleLabeller, BandsThroughAShareLabelAsAlone) {
  tWorkShare share;
  std::vector<std::thread> helpers;
  for (int i = 0; i < 3; ++i)
    helpers.emplace_back([&share]() { share.Help(); });
  std::mt19937 rng(11);
  tParticleLabeller alone, banded;
  const auto check = [&](const tUInt16s &values, std::int32_t w, std::int32_t h, std::uint16_t threshold,
                         std::int32_t minSize, std::int32_t maxSize, const std::string &name) {
    tUInt16s expectedLabels, labels;
    tParticleObjects expectedParticles, particles;
    alone.Label(expectedLabels, expectedParticles, values.data(), w, h, threshold, minSize, maxSize);
    while (!share.HelpersWaiting())
      std::this_thread::yield();
    banded.Label(labels, particles, values.data(), w, h, threshold, minSize, maxSize, &share);
    ASSERT_EQ(labels, expectedLabels) << name;
    ASSERT_EQ(particles, expectedParticles) << name;
  };
  for (int trial = 0; trial < 12; ++trial) {
    const std::int32_t w = 1 + static_cast<std::int32_t>(rng() % 200);
    const std::int32_t h = 512 + static_cast<std::int32_t>(rng() % 300);
    tUInt16s values(static_cast<std::size_t>(w) * h);
    const unsigned density = 20 + rng() % 60;
    for (auto &v : values)
      v = static_cast<std::uint16_t>(rng() % 100 < density ? 100 + rng() % 900 : rng() % 100);
    check(values, w, h, static_cast<std::uint16_t>(rng() % 400), static_cast<std::int32_t>(rng() % 4), -1,
          "random " + std::to_string(trial));
  }
  // Combs: teeth that each cross every band edge and meet only in the last
  // rows, so that their sets join after the bands are done.
  const std::int32_t w = 130, h = 800;
  tUInt16s comb(static_cast<std::size_t>(w) * h, 0);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; x += 4)
      comb[static_cast<std::size_t>(y) * w + x] = 500;
  std::fill(comb.end() - w, comb.end(), 500);
  check(comb, w, h, 100, 1, -1, "comb");
  check(tUInt16s(600 * 600, 9), 600, 600, 0, 1, -1, "full");
  share.Close();
  for (std::thread &helper : helpers)
    helper.join();
}

TEST(ParticleLabeller, JudgesParticlesBeyondTheLabelRange) {
  // 65536 single pixels before the filter (too many for 16-bit labels), and
  // three bars of 6 pixels that the filter keeps.
  const std::int32_t w = 512, h = 520;
  tUInt16s values(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < 512; y += 2)
    for (int x = 0; x < 512; x += 2)
      values[static_cast<std::size_t>(y) * w + x] = 50;
  // The bars lie in rows 514, 516 and 518 and start at x = 0, 100 and 200. The last row of single
  // pixels is 510, so no bar touches one.
  for (int bar = 0; bar < 3; ++bar)
    std::fill_n(values.begin() + (514 + 2 * bar) * w + 100 * bar, 6, 50);

  tParticleLabeller labeller;
  tUInt16s labels;
  tParticleObjects particles;
  // The size range is applied before 16-bit labels are given out, so the 65536 single pixels use
  // up none and the three bars become 1, 2 and 3.
  labeller.Label(labels, particles, values.data(), w, h, 10, 6, 2000);
  ASSERT_EQ(particles.size(), 3u);
  for (int bar = 0; bar < 3; ++bar) {
    EXPECT_EQ(particles[bar].SeedX, 100 * bar);
    EXPECT_EQ(particles[bar].SeedY, 514 + 2 * bar);
  }
  std::size_t labelled = 0;
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] != 0) {
      ++labelled;
      // Row 514 gives label 1, row 516 gives 2 and row 518 gives 3. For a label above row 514 the
      // unsigned subtraction would wrap to a huge number and the check would fail.
      EXPECT_EQ(labels[i], 1 + (i / w - 514) / 2);
    }
  // Three bars of 6 pixels; a single pixel left labelled would raise the count.
  EXPECT_EQ(labelled, 18u);

  // The three steps cannot do this one.
  tUInt16s mask = values;
  ThresholdValues(mask, 10);
  ExpectError<EError>([&] { LabelParticles(labels, particles, mask, w); }, "Too many particles.");

  // Kept particles beyond 65535 cannot be told apart: an error, not a wrap.
  ExpectError<EError>([&] { labeller.Label(labels, particles, values.data(), w, h, 10, 1, 1); }, "Too many particles.");
  // The list still holds the three bars from the first run, although two calls have failed on it
  // since.
  EXPECT_EQ(particles.size(), 3u); // unchanged
}

TEST(ParticleLabeller, ErrorsAndReuse) {
  tParticleLabeller labeller;
  tUInt16s labels;
  tParticleObjects particles;
  // One particle of every pixel: labelled, then dropped by the size filter.
  const tUInt16s full(600 * 600, 9);
  labeller.Label(labels, particles, full.data(), 600, 600, 0, 1, -1);
  ASSERT_EQ(particles.size(), 1u);
  EXPECT_EQ(particles[0].PixelCount, 360000);
  EXPECT_EQ(labels, tUInt16s(full.size(), 1));
  // The same particle is now above the maximum of 2000, so the plane filled with 1 by the previous
  // run has to come back as 0 everywhere.
  labeller.Label(labels, particles, full.data(), 600, 600, 0, 6, 2000);
  EXPECT_TRUE(particles.empty());
  EXPECT_EQ(labels, tUInt16s(full.size(), 0));
  // A run after a failed one starts clean.
  ExpectError<EError>([&] { labeller.Label(labels, particles, full.data(), 600, 600, 0, 5, 4); }, "Size range error.");
  const tUInt16s mask = Bars(10, {1, 3, 10});
  // Three bars with two rows each give a height of 6. Only the bar of 3 pixels fits the range 2 to
  // 5, and nothing of the large plane from the failed run may show up.
  labeller.Label(labels, particles, mask.data(), 10, 6, 0, 2, 5);
  ASSERT_EQ(particles.size(), 1u);
  EXPECT_EQ(particles[0].PixelCount, 3);
  ExpectError<EError>([&] { labeller.Label(labels, particles, mask.data(), 10, 6, 0, 5, 4); }, "Size range error.");
  // With no particle at all the range is not checked, as in the filter.
  const tUInt16s zero(60, 0);
  labeller.Label(labels, particles, zero.data(), 10, 6, 0, 5, 4);
  EXPECT_TRUE(particles.empty());
  // A bad width is an error even on a plane of zeros, where the bad size range has just been
  // accepted.
  ExpectError<ELaticeError>([&] { labeller.Label(labels, particles, zero.data(), -10, 6, 0, 5, 4); },
                            "Invalid width/height.");
}
