/*
 * Checks integer polygon geometry against tables of worked results: distances, areas, centroids,
 * hit tests, bounds, list clean-up, reduction, line crossings and marker outlines. A typical test
 * loops over local Case rows, makes the same calls for each and prints the row's name or points on
 * failure. The shared squares are constants, so no test depends on another having run. Where a
 * test must tell a written output from an untouched one, it first fills the output with a value
 * that no row expects there.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "qvMath.h"

namespace {

// The ends of the coordinate range, used to show that differences are taken in a wider type and
// that results stop at the limit instead of wrapping round.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

const tPoints kSquare{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
// The same square walked the other way from the same corner, for results that must not depend on
// orientation.
const tPoints kSquareClockwise{{0, 0}, {0, 2}, {2, 2}, {2, 0}};
// A square whose sides are 4e9 long: every difference and product of its
// coordinates overflows 32 bits.
const tPoints kHugeSquare{
    {-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}};

// Writes the points in list order, such as (0,0)(2,0), and an empty list as empty text. Several
// tests compare these texts instead of the lists, so a failure shows both outlines in readable
// form.
std::string Str(const tPoints &points) {
  std::string text;
  for (const TPoint &p : points)
    text += Format("(%d,%d)", p.X, p.Y);
  return text;
}

} // namespace

// The nearest point is held within the segment: past an end, the distance is to that end. With
// both ends equal there is no direction to project on, and the distance to the single point is
// expected.
TEST(Geometry, DistanceToSegment) {
  struct Case {
    double px, py, ax, ay, bx, by, expected;
  };
  const Case cases[] = {
      {-1, 0, 0, 0, 10, 0, 1},   // beyond A
      {5, 3, 0, 0, 10, 0, 3},    // perpendicular
      {12, 0, 0, 0, 10, 0, 2},   // beyond B
      {12, 0, 10, 0, 0, 0, 2},   // same, reversed segment
      {3, 4, 0, 0, 0, 0, 5},     // zero-length segment
      {0, 0, 1, -1, 1, 1, 1},    // vertical segment
      {0.5, 0.5, 0, 1, 1, 0, 0}, // on the segment
  };
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(DistanceToSegment(c.px, c.py, c.ax, c.ay, c.bx, c.by), c.expected)
        << c.px << "," << c.py << " to " << c.ax << "," << c.ay << "-" << c.bx << "," << c.by;
  // The perpendicular distance of a sloping segment.
  EXPECT_DOUBLE_EQ(DistanceToSegment(0, 2, 0, 0, 2, 2), std::sqrt(2.0));
}

// The distance is to the outline and is positive on both sides: (1, 1) inside and (3, 1) outside
// both give 1. From (3, 3) the nearest place is the corner (2, 2).
TEST(Geometry, DistanceToPolygon) {
  EXPECT_DOUBLE_EQ(DistanceToPolygon(kSquare, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(DistanceToPolygon(kSquare, 3, 1), 1.0);
  EXPECT_DOUBLE_EQ(DistanceToPolygon(kSquare, 3, 3), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(DistanceToPolygon(kSquare, 1, 0.25), 0.25);
  // Only the closing edge (0,2)-(0,0) is this near.
  EXPECT_DOUBLE_EQ(DistanceToPolygon(kSquare, -0.5, 1), 0.5);
  // Two points or none do not make a polygon. The answer is then the huge value 1e38, so a search
  // for the nearest polygon passes over such a list.
  EXPECT_EQ(DistanceToPolygon(tPoints{{0, 0}, {2, 0}}, 1, 1), 1e38);
  EXPECT_EQ(DistanceToPolygon(tPoints{}, 1, 1), 1e38);
}

TEST(Geometry, AreaDoesNotDependOnOrientation) {
  struct Case {
    const char *name;
    tPoints points;
    // Twice the area is a whole number for whole coordinates, so it can be compared exactly. The
    // triangle gives 9, and its real area of 4.5 still comes out without rounding. In the bow tie
    // the two halves run in opposite directions and their signed areas cancel to 0.
    std::int64_t doubleArea;
  };
  const Case cases[] = {
      {"square", kSquare, 8},
      {"square clockwise", kSquareClockwise, 8},
      {"triangle", {{0, 0}, {3, 0}, {0, 3}}, 9},
      {"negative coordinates", {{-10, -10}, {-6, -10}, {-6, -6}, {-10, -6}}, 32},
      {"bow tie cancels", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 0},
      {"collinear", {{0, 0}, {1, 1}, {2, 2}}, 0},
      {"two points", {{0, 0}, {5, 5}}, 0},
      {"empty", {}, 0},
      // 2e10 overflows 32 bits.
      {"large", {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}}, 20000000000},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PolygonDoubleArea(c.points), c.doubleArea) << c.name;
    EXPECT_EQ(PolygonArea(c.points), static_cast<double>(c.doubleArea) / 2) << c.name;
  }
  // The smallest triangle has a double area of 1; halving it in integers would lose the whole
  // area.
  EXPECT_EQ(PolygonArea(tPoints{{0, 0}, {1, 0}, {0, 1}}), 0.5);
  // Twice the area is 3.2e19, beyond 64 bits: the integer saturates, the
  // real area stays exact.
  EXPECT_EQ(PolygonDoubleArea(kHugeSquare), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(PolygonArea(kHugeSquare), 1.6e19);
}

TEST(Geometry, Centroid) {
  struct Case {
    const char *name;
    tPoints points;
    double cx, cy;
    // The rounded centroid sends ties to the even neighbour: 2.5 becomes 2, 3.5 becomes 4 and -2.5
    // becomes -2. The triangle's 5/3 is no tie and becomes 2.
    TPoint rounded;
  };
  const Case cases[] = {
      {"square", kSquare, 1, 1, {1, 1}},
      {"square clockwise", kSquareClockwise, 1, 1, {1, 1}},
      {"negative coordinates", {{-10, -10}, {-6, -10}, {-6, -6}, {-10, -6}}, -8, -8, {-8, -8}},
      {"triangle", {{0, 0}, {5, 0}, {0, 5}}, 5.0 / 3, 5.0 / 3, {2, 2}},
      {"tie rounds down to even", {{0, 0}, {5, 0}, {5, 2}, {0, 2}}, 2.5, 1, {2, 1}},
      {"tie rounds up to even", {{0, 0}, {7, 0}, {7, 2}, {0, 2}}, 3.5, 1, {4, 1}},
      {"negative tie", {{-5, 0}, {0, 0}, {0, -2}, {-5, -2}}, -2.5, -1, {-2, -1}},
      // 32-bit cross products would overflow here.
      {"far from the origin",
       {{1000000, 1000000}, {1100000, 1000000}, {1100000, 1100000}, {1000000, 1100000}},
       1050000,
       1050000,
       {1050000, 1050000}},
  };
  for (const Case &c : cases) {
    // No row expects (-1, -1), so a call that returns true without writing its outputs is caught.
    double cx = -1, cy = -1;
    EXPECT_TRUE(PolygonCentroid(c.points, cx, cy)) << c.name;
    EXPECT_DOUBLE_EQ(cx, c.cx) << c.name;
    EXPECT_DOUBLE_EQ(cy, c.cy) << c.name;
    TPoint p{-1, -1};
    EXPECT_TRUE(PolygonCentroidRounded(c.points, p)) << c.name;
    EXPECT_EQ(p, c.rounded) << c.name;
  }
}

// The centroid formula divides by the area, so lists of zero area have no answer: too few points,
// points on one line, or a bow tie whose halves cancel. The functions return false and leave the
// caller's values alone, which callers may rely on to keep a default.
TEST(Geometry, CentroidOfZeroAreaLeavesOutputs) {
  const tPoints zeroArea[] = {
      {{3, 4}}, {{0, 0}, {4, 4}}, {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, {}};
  for (const tPoints &points : zeroArea) {
    double cx = 7, cy = 9;
    EXPECT_FALSE(PolygonCentroid(points, cx, cy)) << Str(points);
    EXPECT_EQ(cx, 7);
    EXPECT_EQ(cy, 9);
    TPoint p{7, 9};
    EXPECT_FALSE(PolygonCentroidRounded(points, p)) << Str(points);
    EXPECT_EQ(p, (TPoint{7, 9}));
  }
}

// Vertices are tried first, then edges, then the inside. That is why (0, 0) reports vertex 0 of
// the square although two edges also end there, and why a wide vertex tolerance can hide an edge
// or the body.
TEST(Geometry, PolygonHitTest) {
  struct Case {
    const char *name;
    tPoints points;
    int x, y;
    // An open list lacks the edge from its last point to its first and never reports hkBody, even
    // with an odd crossing count. Two points are treated as open even when this is true.
    bool closed;
    // The vertex tolerance applies to X and Y separately, not to the straight distance: (1, 1) is
    // within 1 of the corner (0, 0) although it lies 1.41 away. The edge tolerance is measured
    // along X for steep edges and along Y for flat ones.
    int vertexTol, edgeTol;
    std::uint8_t kind;
    // For hkPoint this is the vertex, for hkEdge the vertex the edge starts from. For hkBody and
    // hkNone it is the number of edges crossed by a ray towards smaller X: 2 from (3, 1), 0 from
    // (-1, 1). An odd count in a closed polygon means inside.
    int index;
  };
  // At y = 2 the ray meets the corners (0, 2) and (4, 2). Each sloping edge counts its end of
  // larger Y but not the other, so of the two edges meeting at such a corner just one is counted,
  // and (3, 2) gets 1 crossing instead of 2.
  const tPoints diamond{{2, 0}, {4, 2}, {2, 4}, {0, 2}};
  const tPoints bar{{0, 5}, {10, 5}};
  const tPoints upright{{0, 0}, {0, 4}};
  // The edge passes y = 1 at x = 0.5, which rounds to 0. So (0, 1) is on it, while (1, 1) is
  // beside it and counts it as one crossing.
  const tPoints steep{{0, 0}, {1, 2}};
  // The same rule with the axes swapped: at x = 1 the height is 0.5 and rounds to 0, so (1, 0)
  // hits and (1, 1) misses.
  const tPoints flat{{0, 0}, {4, 2}};
  const Case cases[] = {
      // The square's vertices, edges, inside and outside.
      {"vertex", kSquare, 0, 0, true, 0, 0, hkPoint, 0},
      {"last vertex", kSquare, 0, 2, true, 0, 0, hkPoint, 3},
      {"first vertex within tolerance wins", kSquare, 1, 1, true, 1, 0, hkPoint, 0},
      {"negative vertex tolerance counts as 0", kSquare, 2, 2, true, -5, 0, hkPoint, 2},
      {"bottom edge", kSquare, 1, 0, true, 0, 0, hkEdge, 0},
      {"right edge", kSquare, 2, 1, true, 0, 0, hkEdge, 1},
      {"top edge", kSquare, 1, 2, true, 0, 0, hkEdge, 2},
      {"closing edge", kSquare, 0, 1, true, 0, 0, hkEdge, 3},
      {"inside", kSquare, 1, 1, true, 0, 0, hkBody, 1},
      {"inside, clockwise", kSquareClockwise, 1, 1, true, 0, 0, hkBody, 1},
      {"outside right: two crossings", kSquare, 3, 1, true, 0, 0, hkNone, 2},
      {"outside left", kSquare, -1, 1, true, 0, 0, hkNone, 0},
      {"outside", kSquare, 5, 5, true, 0, 0, hkNone, 0},
      {"open polyline has no inside", kSquare, 1, 1, false, 0, 0, hkNone, 0},
      {"open polyline has no closing edge", kSquare, 0, 1, false, 0, 0, hkNone, 0},
      {"edge tolerance", kSquare, 1, -1, true, 0, 1, hkEdge, 0},
      {"negative edge tolerance counts as 0", kSquare, 1, 0, true, 0, -3, hkEdge, 0},
      // Horizontal edges hold their end of smaller X, not the other one.
      {"horizontal edge, low end", bar, 0, 6, false, 0, 1, hkEdge, 0},
      {"horizontal edge, high end", bar, 10, 6, false, 0, 1, hkNone, 0},
      {"horizontal edge reversed, low end", {{10, 5}, {0, 5}}, 0, 4, false, 0, 1, hkEdge, 0},
      {"horizontal edge reversed, high end", {{10, 5}, {0, 5}}, 10, 4, false, 0, 1, hkNone, 0},
      {"horizontal edge out of tolerance", bar, 5, 7, false, 0, 1, hkNone, 0},
      // Sloping edges hold their end of larger Y, not the one of smaller Y.
      {"steep edge, end of smaller Y", upright, 1, 0, false, 0, 1, hkNone, 0},
      {"steep edge, end of larger Y", upright, 1, 4, false, 0, 1, hkEdge, 0},
      {"steep edge reversed, end of smaller Y", {{0, 4}, {0, 0}}, 1, 0, false, 0, 1, hkNone, 0},
      {"steep edge reversed, end of larger Y", {{0, 4}, {0, 0}}, 1, 4, false, 0, 1, hkEdge, 0},
      {"steep edge rounds half to even", steep, 0, 1, false, 0, 0, hkEdge, 0},
      {"steep edge, beside the rounded point", steep, 1, 1, false, 0, 0, hkNone, 1},
      // x = 15 / 22 * 11 = 7.4999999999999991 when divided first (7.5 else).
      {"steep edge divides first", {{0, 0}, {15, 22}}, 7, 11, false, 0, 0, hkEdge, 0},
      {"steep edge divides first, right", {{0, 0}, {15, 22}}, 8, 11, false, 0, 0, hkNone, 1},
      {"flat edge", flat, 2, 1, false, 0, 0, hkEdge, 0},
      {"flat edge rounds half to even", flat, 1, 0, false, 0, 0, hkEdge, 0},
      {"flat edge, below the rounded point", flat, 1, 1, false, 0, 0, hkNone, 0},
      {"flat edge holds its end of smaller X", flat, 0, 1, false, 0, 1, hkEdge, 0},
      {"flat edge not its end of larger X", flat, 4, 3, false, 0, 1, hkNone, 0},
      {"flat edge divides first", {{0, 0}, {22, 15}}, 11, 7, false, 0, 0, hkEdge, 0},
      {"flat edge divides first, below", {{0, 0}, {22, 15}}, 11, 8, false, 0, 0, hkNone, 0},
      // The ray through a vertex counts once.
      {"ray through a vertex", diamond, 3, 2, true, 0, 0, hkBody, 1},
      {"ray through a vertex, left part", diamond, 1, 2, true, 0, 0, hkBody, 1},
      {"ray through two vertices from outside", diamond, 5, 2, true, 0, 0, hkNone, 2},
      {"ray along a horizontal edge", {{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 2}}, 5, 2, true, 0, 0, hkNone, 2},
      {"two points are never closed", upright, 2, 2, true, 0, 0, hkNone, 1},
      {"empty", {}, 0, 0, true, 0, 0, hkNone, 0},
      {"single point", {{3, 3}}, 4, 4, true, 1, 1, hkPoint, 0},
      // Differences and slopes that overflow 32 bits.
      {"huge, inside", kHugeSquare, 0, 0, true, 0, 0, hkBody, 1},
      {"huge, on an edge", kHugeSquare, 2000000000, 5, true, 0, 0, hkEdge, 1},
      {"huge, outside", kHugeSquare, kMax, 0, true, 0, 0, hkNone, 2},
      {"huge, far vertex tolerance", kHugeSquare, kMax, kMax, true, kMax, 0, hkPoint, 2},
      {"huge sloping edge", {{kMin, kMin}, {kMax, kMax}}, 0, 0, false, 0, 0, hkEdge, 0},
      {"huge flat edge", {{kMin, -1}, {kMax, 1}}, 0, 0, false, 0, 0, hkEdge, 0},
  };
  for (const Case &c : cases) {
    // No row expects -99, so the index has to be written on a miss and for an empty list too.
    int index = -99;
    // Both sides become int so that a failure prints plain numbers; a std::uint8_t may print as a
    // character.
    EXPECT_EQ(int{PolygonHitTest(c.points, c.x, c.y, c.closed, c.vertexTol, c.edgeTol, index)}, int{c.kind}) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
}

// Right and Bottom are exclusive, one past the largest coordinates: the single point (5, 7) gives
// 5, 7, 6, 8 and so a rectangle of size 1 by 1. At the top of the range there is no room for the
// extra one, and the largest value itself is used.
TEST(Geometry, PointsBounds) {
  struct Case {
    tPoints points;
    TRect expected;
  };
  const Case cases[] = {
      {{}, {0, 0, 0, 0}},
      {{{5, 7}}, {5, 7, 6, 8}},
      {{{3, 3}, {5, 5}}, {3, 3, 6, 6}},
      {{{5, 5}, {3, 3}}, {3, 3, 6, 6}},
      {{{-4, 9}, {2, -1}, {0, 3}}, {-4, -1, 3, 10}},
      // Right and Bottom cannot pass the largest coordinate a rectangle holds.
      {{{kMin, kMin}, {kMax, kMax}}, {kMin, kMin, kMax, kMax}},
  };
  for (const Case &c : cases) {
    // The nines show that an empty list resets the rectangle to zeros instead of leaving it as it
    // was.
    TRect r{9, 9, 9, 9};
    PointsBounds(c.points, r);
    EXPECT_EQ(r, c.expected) << Str(c.points);
  }
}

// Each point is compared with its neighbour in the list, so a run shrinks to one point while a
// later return to the same place stays. The result tells whether the list was changed.
TEST(Geometry, RemoveRepeatedPoints) {
  struct Case {
    tPoints points, expected;
    bool removed;
  };
  const Case cases[] = {
      {{{1, 1}, {1, 1}, {2, 2}, {2, 2}, {1, 1}}, {{1, 1}, {2, 2}, {1, 1}}, true},
      {{{1, 1}, {2, 2}}, {{1, 1}, {2, 2}}, false},
      {{{1, 1}, {2, 2}, {1, 1}}, {{1, 1}, {2, 2}, {1, 1}}, false}, // first and last are not compared
      {{{4, 4}, {4, 4}, {4, 4}}, {{4, 4}}, true},
      {{{1, 2}, {2, 1}, {2, 1}}, {{1, 2}, {2, 1}}, true}, // both coordinates must match
      {{{1, 1}}, {{1, 1}}, false},
      {{}, {}, false},
  };
  for (const Case &c : cases) {
    // The call edits its argument, so it works on a copy and the row keeps the original for the
    // messages.
    tPoints points = c.points;
    EXPECT_EQ(RemoveRepeatedPoints(points), c.removed) << Str(c.points);
    EXPECT_EQ(points, c.expected) << Str(c.points);
  }
}

TEST(Geometry, OffsetPoints) {
  tPoints points{{1, 2}, {-3, 4}};
  OffsetPoints(points, 10, -20);
  EXPECT_EQ(points, (tPoints{{11, -18}, {7, -16}}));
  // Each coordinate stops at the end of its range: kMax - 1 plus 5 gives kMax, and kMin + 1 minus
  // 5 gives kMin. Wrapping would throw the point to the opposite side.
  tPoints edge{{kMax - 1, kMin + 1}};
  OffsetPoints(edge, 5, -5);
  EXPECT_EQ(edge, (tPoints{{kMax, kMin}}));
}

TEST(Geometry, ReducePolygonCopiesShortLists) {
  const tPoints source{{0, 0}, {5, 1}, {3, 7}};
  // A list no longer than the limit is copied whole, including the case of exactly 3 points. The
  // old content of dest must be gone, not added to.
  for (int maxCount : {3, 4, 50}) {
    tPoints dest{{9, 9}};
    ReducePolygon(source, dest, maxCount, 2);
    EXPECT_EQ(dest, source);
  }
}

// The expected lists grow from two points far apart. The point that forms the largest triangle
// with a kept segment is added next, until maxCount is reached or the best triangle falls below
// minArea. For the square with a limit of 6, the pair (0, 0)-(4, 4) gains the two other corners;
// then the side midpoints add area 0, so the result stops at 4 points.
TEST(Geometry, ReducePolygon) {
  struct Case {
    const char *name;
    tPoints source;
    int maxCount, minArea;
    tPoints expected;
  };
  // A square with a point in the middle of each side.
  const tPoints square{{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 2}};
  // (4, 1) adds a triangle of area 4 to the far pair (0, 0)-(8, 0).
  const tPoints bump{{0, 0}, {4, 0}, {8, 0}, {4, 1}};
  // The far pair is found from the second pass on: (1, 0)-(10, 0) first,
  // then (10, 0)-(0, 0); the result starts at source index 1.
  const tPoints walk{{1, 0}, {0, 0}, {10, 0}, {5, 5}, {5, -5}};
  // Ten points on one line: the ends are the far pair, and every other point forms a triangle of
  // area 0.
  tPoints collinear;
  for (int i = 0; i < 10; ++i)
    collinear.push_back({i, 0});
  const Case cases[] = {
      {"collinear keeps the far pair", collinear, 5, 1, {{0, 0}, {9, 0}}},
      {"square corners", square, 4, 1, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
      {"side midpoints add no area", square, 6, 1, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
      {"area equal to MinArea is kept", bump, 3, 4, {{0, 0}, {8, 0}, {4, 1}}},
      {"area below MinArea stops", bump, 3, 5, {{0, 0}, {8, 0}}},
      {"MinArea below 1 counts as 1", collinear, 5, -3, {{0, 0}, {9, 0}}},
      // The far pair is always kept, even past a MaxCount below 2.
      {"MaxCount below 2", square, -7, 1, {{0, 0}, {4, 4}}},
      {"far pair walk", walk, 3, 1, {{0, 0}, {10, 0}, {5, 5}}},
      {"insert after the closing segment", walk, 4, 1, {{0, 0}, {10, 0}, {5, 5}, {5, -5}}},
      // Squared distances of 3.2e19 and triangle scores of 1.6e19 overflow
      // 64-bit signed arithmetic.
      {"huge coordinates",
       {kHugeSquare[0], {0, -1}, kHugeSquare[1], kHugeSquare[2], kHugeSquare[3]},
       4,
       1,
       {kHugeSquare[0], kHugeSquare[1], kHugeSquare[2], kHugeSquare[3]}},
  };
  for (const Case &c : cases) {
    tPoints dest;
    // Each kept point goes in at its place in the source's order, not in the order it was chosen.
    // The list may start at a later source index, so the expected rows fix the starting point as
    // well.
    ReducePolygon(c.source, dest, c.maxCount, c.minArea);
    EXPECT_EQ(Str(dest), Str(c.expected)) << c.name;
  }
}

TEST(Geometry, ReducePolygonOfADrawnOutline) {
  // A wobbly hand-drawn circle of 200 vertices, starting at an arbitrary point.
  tPoints source;
  for (int i = 0; i < 200; ++i) {
    const double angle = 2 * std::numbers::pi * i / 200;
    // The radius swings between 93 and 107 in 13 waves, which leaves more worthwhile corners than
    // the limit of 50, so the limit ends the reduction and the count is exact.
    const double r = 100 + 7 * std::sin(13 * angle);
    source.push_back({static_cast<std::int32_t>(500 + std::lround(r * std::cos(angle))),
                      static_cast<std::int32_t>(400 + std::lround(r * std::sin(angle)))});
  }
  tPoints dest;
  ReducePolygon(source, dest, 50, 2);
  ASSERT_EQ(dest.size(), 50u);
  // Every kept point comes from the source, in its cyclic order.
  std::vector<std::size_t> indices;
  for (const TPoint &p : dest) {
    const auto it = std::find(source.begin(), source.end(), p);
    ASSERT_NE(it, source.end());
    indices.push_back(static_cast<std::size_t>(it - source.begin()));
  }
  // Going once round the result, including the step from last to first, the source index may fall
  // just once, where the source wraps. For example 60, 120, 180, 10 falls only at 180 to 10. A
  // second fall would mean that points were swapped.
  int descents = 0;
  for (std::size_t i = 0; i < indices.size(); ++i)
    descents += indices[(i + 1) % indices.size()] < indices[i];
  EXPECT_EQ(descents, 1);
  // The count and the order alone would also pass for 50 neighbouring points, so the area checks
  // that the shape itself survived.
  EXPECT_GT(PolygonArea(dest), 0.95 * PolygonArea(source));

  // The result may replace its source.
  tPoints inPlace = source;
  // With one list as both input and output, writing the result before the source is fully read
  // would spoil it.
  ReducePolygon(inPlace, inPlace, 50, 2);
  EXPECT_EQ(inPlace, dest);
}

TEST(Geometry, EllipsePoints) {
  tPoints points{{1, 1}};
  EllipsePoints(points, 4, 10, 10, 0);
  // N steps give N + 1 points because the first is repeated to close the outline. The second point
  // is (0, -10), so the walk goes towards smaller Y first.
  EXPECT_EQ(Str(points), Str({{10, 0}, {0, -10}, {-10, 0}, {0, 10}, {10, 0}}));
  // The 1e-7 added before rounding takes 2.5 up to 3 and -2.5 only to -2.
  EllipsePoints(points, 2, 2.5, 2.5, 0);
  EXPECT_EQ(Str(points), Str({{3, 0}, {-2, 0}, {3, 0}}));
  // The last argument is the angle the walk starts from and does not turn the ellipse: the radius
  // 3 stays on X and 5 on Y, and the list begins a quarter turn further on, at (0, -5).
  EllipsePoints(points, 4, 3, 5, std::numbers::pi / 2);
  EXPECT_EQ(Str(points), Str({{0, -5}, {-3, 0}, {0, 5}, {3, 0}, {0, -5}}));
  EllipsePoints(points, 1, 7, 7, 0);
  EXPECT_EQ(Str(points), Str({{7, 0}, {7, 0}}));
  // Without steps there is no closing point either, and the list from the previous call is
  // cleared.
  EllipsePoints(points, 0, 7, 7, 0);
  EXPECT_TRUE(points.empty());
}

// Two segments on the same line have no single crossing. The expected answer is then halfway
// between the middle two of the four ends in order: for Y values 0, 10, 20 and 4 these are 4 and
// 10, giving 7. The same rule puts the answer in the gap when they do not touch: 0, 2, 6 and 10
// give 4.
TEST(Geometry, LineIntersection) {
  struct Case {
    const char *name;
    TPoint a, b, c, d;
    bool result;
    double x, y;
  };
  const Case cases[] = {
      {"crossing diagonals", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, 1, 1},
      {"distinct parallel", {0, 0}, {2, 2}, {0, 1}, {2, 3}, false, 0, 0},
      {"distinct horizontal", {0, 0}, {5, 0}, {0, 1}, {5, 1}, false, 0, 0},
      {"distinct vertical", {0, 0}, {0, 5}, {1, 0}, {1, 5}, false, 0, 0},
      {"first vertical", {2, 0}, {2, 5}, {0, 0}, {4, 2}, true, 2, 1},
      {"second vertical", {0, 0}, {4, 2}, {2, 0}, {2, 5}, true, 2, 1},
      {"vertical overlap", {3, 0}, {3, 10}, {3, 20}, {3, 4}, true, 3, 7},
      {"vertical gap", {3, 0}, {3, 2}, {3, 6}, {3, 10}, true, 3, 4},
      {"vertical half", {3, 1}, {3, 0}, {3, 0}, {3, 4}, true, 3, 0.5},
      {"coinciding", {0, 0}, {4, 2}, {2, 1}, {8, 4}, true, 3, 1.5},
      {"coinciding, apart", {0, 0}, {2, 1}, {6, 3}, {8, 4}, true, 4, 2},
      {"coinciding horizontal", {0, 7}, {4, 7}, {9, 7}, {2, 7}, true, 3, 7},
      // The rounded intercepts differ (0 against 5.7e-14); the lines are the
      // same.
      {"coinciding, inexact slope", {0, 0}, {3, -29}, {51, -493}, {54, -522}, true, 27, 27 * (-29.0 / 3)},
      // Differences beyond 32 bits.
      {"huge", {kMin, kMin}, {kMax, kMax}, {kMin, kMax}, {kMax, kMin}, true, -0.5, -0.5},
      {"huge parallel", {kMin, 0}, {kMax, 0}, {kMin, 1}, {kMax, 1}, false, 0, 0},
  };
  for (const Case &c : cases) {
    double x = 123, y = 456;
    EXPECT_EQ(LineIntersection(c.a, c.b, c.c, c.d, x, y), c.result) << c.name;
    if (c.result) {
      EXPECT_DOUBLE_EQ(x, c.x) << c.name;
      EXPECT_DOUBLE_EQ(y, c.y) << c.name;
    } else {
      // Distinct parallel lines return false and must leave x and y as the caller set them.
      EXPECT_EQ(x, 123) << c.name;
      EXPECT_EQ(y, 456) << c.name;
    }
  }
}

TEST(Geometry, MarkerPolygonFixedShapes) {
  struct Case {
    const char *name;
    std::uint8_t shape;
    // The size means different things by shape. A rectangle (2) of width 4 at x = 10 spans 8 to
    // 12, so w is its full width; a diamond (3) of width 10 at x = 100 spans 90 to 110, so w is
    // its radius.
    int x, y, w, h;
    tPoints expected;
  };
  const Case cases[] = {
      {"rectangle", 2, 10, 20, 4, 6, {{8, 17}, {12, 17}, {12, 23}, {8, 23}}},
      // (-5) div 2 is -2: odd sizes reach further right and down.
      {"odd rectangle", 2, 0, 0, 5, 5, {{-2, -2}, {3, -2}, {3, 3}, {-2, 3}}},
      // a = (-16) div 8 and b = (-8) div 8 are negative.
      {"shape 1", 1, 0, 0, 16, 8, {{-8, -5}, {-10, -4}, {10, -4}, {8, -5}, {8, 5}, {10, 4}, {-10, 4}, {-8, 5}}},
      {"diamond", 3, 100, 50, 10, 6, {{110, 50}, {100, 44}, {90, 50}, {100, 56}, {110, 50}}},
      {"triangle up", 4, 0, 0, 10, 10, {{0, -10}, {-9, 5}, {9, 5}, {0, -10}}},
      {"triangle left", 5, 0, 0, 10, 10, {{-10, 0}, {5, 9}, {5, -9}, {-10, 0}}},
      {"diagonal cross",
       14,
       0,
       0,
       12,
       12,
       {{-6, -4}, {-4, -6}, {0, -2}, {4, -6}, {6, -4}, {2, 0}, {6, 4}, {4, 6}, {0, 2}, {-4, 6}, {-6, 4}, {-2, 0}}},
      {"upright cross, a third",
       15,
       0,
       0,
       9,
       9,
       {{-4, -2}, {-2, -2}, {-2, -4}, {3, -4}, {3, -2}, {5, -2}, {5, 3}, {3, 3}, {3, 5}, {-2, 5}, {-2, 3}, {-4, 3}}},
      {"upright cross, a fifth",
       16,
       1,
       1,
       10,
       10,
       {{-4, 0}, {0, 0}, {0, -4}, {2, -4}, {2, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 6}, {0, 6}, {0, 2}, {-4, 2}}},
  };
  for (const Case &c : cases) {
    tPoints points;
    MarkerPolygon(points, c.shape, c.x, c.y, c.w, c.h);
    EXPECT_EQ(Str(points), Str(c.expected)) << c.name;
  }
}

TEST(Geometry, MarkerPolygonEllipseShapes) {
  // Shape, point count (N + 1) and the first point for W = H = 10.
  struct Case {
    std::uint8_t shape;
    std::size_t count;
    TPoint first;
  };
  const Case cases[] = {{3, 5, {10, 0}},  {4, 4, {0, -10}},  {5, 4, {-10, 0}}, {6, 4, {10, 0}},
                        {7, 4, {0, 10}},  {8, 6, {0, -10}},  {9, 6, {0, 10}},  {10, 7, {0, -10}},
                        {11, 7, {10, 0}}, {12, 9, {0, -10}}, {13, 9, {10, 0}}};
  for (const Case &c : cases) {
    tPoints points;
    MarkerPolygon(points, c.shape, 0, 0, 10, 10);
    // This has to stop the test on a mismatch, since front() and back() on an empty list are
    // undefined.
    ASSERT_EQ(points.size(), c.count) << int(c.shape);
    EXPECT_EQ(points.front(), c.first) << int(c.shape);
    // The closing point may differ from the first by one unit on each axis, so the outline need
    // not close exactly.
    EXPECT_LE(std::abs(points.back().X - c.first.X), 1) << int(c.shape);
    EXPECT_LE(std::abs(points.back().Y - c.first.Y), 1) << int(c.shape);
  }
  // The ellipse has 2 (W + H) steps.
  tPoints ellipse;
  MarkerPolygon(ellipse, 0, 5, 5, 4, 2);
  ASSERT_EQ(ellipse.size(), 13u);
  EXPECT_EQ(ellipse.front(), (TPoint{9, 5}));
  // For W = 4 and H = 2 there are 12 steps, so index 3 is a quarter turn: straight above the
  // centre (5, 5) by H, at (5, 3).
  EXPECT_EQ(ellipse[3], (TPoint{5, 3}));
}

TEST(Geometry, MarkerPolygonRounding) {
  // c = Round(W / 6): 2.5 gives 2, 3.5 gives 4 (P1 = (x0 + c, y0)).
  tPoints points;
  MarkerPolygon(points, 14, 0, 0, 15, 15);
  // The left side is at -7 and c is 2, which gives -5; rounding 2.5 up would give -4.
  EXPECT_EQ(points[1], (TPoint{-5, -7}));
  MarkerPolygon(points, 14, 0, 0, 21, 21);
  // The left side is at -10 and c is 4, which gives -6. Together with the width of 15 this tells
  // ties to even from always rounding up or down.
  EXPECT_EQ(points[1], (TPoint{-6, -10}));
}

// A shape number without an outline does not clear the list: the points already there are just
// moved by the centre, (1, 1) to (11, 21). A caller that reuses a list gets its old outline back,
// shifted.
TEST(Geometry, MarkerPolygonUnknownShapeOnlyMoves) {
  tPoints points{{1, 1}};
  MarkerPolygon(points, 17, 10, 20, 8, 8);
  EXPECT_EQ(points, (tPoints{{11, 21}}));
  tPoints empty;
  MarkerPolygon(empty, 255, 10, 20, 8, 8);
  EXPECT_TRUE(empty.empty());
}
