// Erosion: hand-worked planes, and the row-wise erosion against the literal
// one-shifted-copy-per-offset method on random planes and elements.

#include <random>

#include <gtest/gtest.h>

#include "ErodeReference.h"
#include "qvMath.h"
#include "qvMathMorph.h"
#include "qvMathMorphKernels.h"

namespace {

using fociscope::test::ReferenceErode;

// The vector is moved in whole and replaces the one LatticeCreate set up, so values must hold
// exactly w * h samples, row by row from the top.
tMMLatice Make(std::int32_t w, std::int32_t h, tUInt16s values) {
  tMMLatice l;
  LatticeCreate(l, w, h, liZero);
  *l.Data = std::move(values);
  return l;
}

// The narrow range gives only the values 60000 to 60004, all far above the 0 that Erode puts where
// the border or a missing neighbour decides. A pixel wrongly treated as border therefore stands
// out even among ties.
tMMLatice RandomPlane(std::mt19937 &rng, std::int32_t w, std::int32_t h) {
  // Few distinct values half of the time, so that minima often tie.
  const int range = rng() % 2 ? 65535 : 5;
  tUInt16s values(static_cast<std::size_t>(w) * h);
  for (auto &v : values)
    v = static_cast<std::uint16_t>(range == 5 ? 60000 + rng() % 5 : rng() % 65536);
  return Make(w, h, std::move(values));
}

tPoints RandomElement(std::mt19937 &rng) {
  tPoints se;
  const int kind = static_cast<int>(rng() % 4);
  if (kind == 0) {
    StructureElement(se, static_cast<std::int32_t>(rng() % 9), static_cast<std::int32_t>(rng() % 4),
                     static_cast<std::int32_t>(rng() % 200) - 100);
    // An empty element would erode every pixel to 65535, a case with its own test below. The
    // origin alone turns the erosion into a plain copy instead.
    if (se.empty())
      se.push_back({0, 0});
    return se;
  }
  // Arbitrary offsets, with or without the origin, some beyond small planes.
  const int count = 1 + static_cast<int>(rng() % 9);
  // Kind 3 draws offsets from -12 to 12, the others from -3 to 3: with reach 3, rng() % 7 gives 0
  // to 6, less 3. The same offset may be drawn twice, which must not change a minimum.
  const int reach = kind == 3 ? 12 : 3;
  for (int i = 0; i < count; ++i)
    se.push_back({static_cast<std::int32_t>(rng() % (2 * reach + 1)) - reach,
                  static_cast<std::int32_t>(rng() % (2 * reach + 1)) - reach});
  if (kind == 1)
    se.push_back({0, 0});
  return se;
}

// The random erosion test counts its comparisons over this list, so adding or removing a size
// changes the total it expects.
const std::pair<std::int32_t, std::int32_t> Sizes[] = {{1, 1}, {1, 7},   {7, 1},  {2, 2},  {3, 5},
                                                       {9, 6}, {31, 17}, {70, 3}, {5, 40}, {130, 9}};

} // namespace

// Index 12 is the centre, 2 * 5 + 2. The 3 x 3 square spreads the hole to its eight neighbours.
// With the border counted as 0 the outer ring drops to 0 as well, and together the two cover the
// whole plane.
TEST(Erode, SquareAroundAHole) {
  tUInt16s values(25, 100);
  values[12] = 0;
  const tMMLatice src = Make(5, 5, values);
  tPoints square;
  StructureElement(square, seSquare, 1, 0);

  tMMLatice ignore, frame;
  Erode(ignore, src, square, true);
  Erode(frame, src, square, false);
  // clang-format off
  EXPECT_EQ(*ignore.Data, (tUInt16s{100, 100, 100, 100, 100,
                                    100,   0,   0,   0, 100,
                                    100,   0,   0,   0, 100,
                                    100,   0,   0,   0, 100,
                                    100, 100, 100, 100, 100}));
  EXPECT_EQ(*frame.Data, (tUInt16s{0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0}));
  // clang-format on
}

TEST(Erode, BorderModesOnAPlus) {
  // clang-format off
  const tMMLatice src = Make(4, 3, {9, 8, 7, 6,
                                    5, 4, 3, 9,
                                    9, 9, 9, 1});
  // clang-format on
  tPoints plus;
  StructureElement(plus, sePlus, 1, 0);
  tMMLatice ignore, frame;
  Erode(ignore, src, plus, true);
  Erode(frame, src, plus, false);
  // The corner (0, 0) sees 9, 8 to the right and 5 below, so 5. With the border counted as 0, only
  // (1, 1) and (2, 1) have all five offsets inside; both reach the 3 at (2, 1).
  EXPECT_EQ(*ignore.Data, (tUInt16s{5, 4, 3, 6, 4, 3, 3, 1, 5, 4, 1, 1}));
  EXPECT_EQ(*frame.Data, (tUInt16s{0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0}));
}

// A pixel whose offsets all fall outside the plane becomes 0 in both modes, not 65535. When only
// some fall outside, the modes differ: for left and down, (0, 0) has just the 4 below it, which
// gives 4 when ignoring and 0 when framed.
TEST(Erode, ElementWithoutOrigin) {
  const tMMLatice src = Make(3, 2, {1, 2, 3, 4, 5, 6});
  struct Case {
    const char *name;
    tPoints se;
    bool ignore;
    tUInt16s expected;
  };
  const Case cases[] = {
      // Only x = 0 has x + 2 inside; the rest has no offset in the plane.
      {"right 2, ignoring", {{2, 0}}, true, {3, 0, 0, 6, 0, 0}},
      {"right 2, framed", {{2, 0}}, false, {3, 0, 0, 6, 0, 0}},
      {"left and down", {{-1, 0}, {0, 1}}, true, {4, 1, 2, 0, 4, 5}},
      {"left and down, framed", {{-1, 0}, {0, 1}}, false, {0, 1, 2, 0, 0, 0}},
      {"far away", {{0, 5}}, true, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    tMMLatice dst;
    Erode(dst, src, c.se, c.ignore);
    EXPECT_EQ(*dst.Data, c.expected) << c.name;
  }
}

TEST(Erode, EmptyElementAndEmptyPlane) {
  const tMMLatice src = Make(3, 1, {1, 2, 3});
  tMMLatice dst;
  Erode(dst, src, tPoints{}, true);
  // A minimum over no offsets stays at the largest sample value. This differs from an element that
  // has offsets but none inside the plane, which gives 0.
  EXPECT_EQ(*dst.Data, tUInt16s(3, 65535));

  tMMLatice empty, out;
  LatticeCreate(empty, 0, 4, liZero);
  tPoints square;
  StructureElement(square, seSquare, 1, 0);
  Erode(out, empty, square, false);
  EXPECT_EQ(out.Count, 0);
  EXPECT_EQ(out.Height, 4);
}

TEST(Erode, MatchesShiftedCopiesOnRandomPlanes) {
  std::mt19937 rng(20240611);
  int compared = 0;
  for (auto [w, h] : Sizes)
    for (int trial = 0; trial < 40; ++trial) {
      const tMMLatice src = RandomPlane(rng, w, h);
      const tPoints se = RandomElement(rng);
      for (bool ignore : {true, false}) {
        tMMLatice expected;
        ReferenceErode(expected, src, se, ignore);
        // Every instruction-set variant this processor runs.
        for (const morph::tRowKernels *kernels : morph::SupportedRowKernels()) {
          // A fresh destination for each variant keeps one variant's correct result from hiding
          // pixels that the next one fails to write.
          tMMLatice actual;
          morph::ErodeWithKernels(actual, src, se, ignore, *kernels);
          ASSERT_EQ(*actual.Data, *expected.Data) << w << "x" << h << " trial " << trial << " ignore " << ignore;
        }
        ++compared;
      }
    }
  // 10 sizes, 40 trials and 2 border modes. The count does not depend on how many kernel variants
  // the processor runs.
  EXPECT_EQ(compared, 800);
}

TEST(Erode, DestinationMayBeTheSource) {
  std::mt19937 rng(7);
  tMMLatice a = RandomPlane(rng, 13, 11);
  tPoints square;
  StructureElement(square, seSquare, 1, 0);
  tMMLatice expected;
  Erode(expected, a, square, true);
  Erode(a, a, square, true);
  EXPECT_EQ(*a.Data, *expected.Data);

  // An attached source read in place; the destination gets its own storage.
  tUInt16s samples = *expected.Data;
  tMMLatice attached;
  LatticeAttach(attached, samples, 13, 11);
  // The framed mode sets the outer ring to 0, so a write through to the attached vector would show
  // in the comparison below.
  Erode(attached, attached, square, false);
  EXPECT_FALSE(attached.IsAttached());
  EXPECT_EQ(samples, *expected.Data);
}

TEST(ErosionSequence, EqualsChainedErosions) {
  std::mt19937 rng(99);
  tPoints square, plus;
  StructureElement(square, seSquare, 1, 0);
  StructureElement(plus, sePlus, 1, 0);
  const std::vector<tPoints> detection{square, plus, square, plus, square, plus, square, plus};
  // One sequence object serves all sizes and element lists, so anything it keeps from a larger
  // plane or a longer list must not reach the next run.
  tErosionSequence sequence;
  for (auto [w, h] : Sizes)
    for (int trial = 0; trial < 8; ++trial) {
      const tMMLatice src = RandomPlane(rng, w, h);
      std::vector<tPoints> elements = detection;
      bool ignore = true;
      if (trial % 2 == 1) {
        elements.clear();
        for (int i = 1 + static_cast<int>(rng() % 4); i > 0; --i)
          elements.push_back(RandomElement(rng));
        // Trials 1 and 5 ignore the border and 3 and 7 count it as 0. Even trials run the fixed
        // list of eight elements, ignoring the border.
        ignore = trial % 4 == 1;
      }
      tMMLatice expected = src;
      for (const tPoints &se : elements) {
        tMMLatice next;
        Erode(next, expected, se, ignore);
        expected = std::move(next);
      }
      sequence.SetElements(elements, ignore);
      for (const morph::tRowKernels *kernels : morph::SupportedRowKernels()) {
        // The elements are set once per trial and only the kernels change between runs, so
        // switching kernels must leave the elements in force.
        sequence.UseKernels(kernels);
        tMMLatice actual;
        sequence.Run(actual, src);
        ASSERT_EQ(*actual.Data, *expected.Data) << w << "x" << h << " trial " << trial;
      }
    }
}
