// Value arrays, lattices, structure elements and the flood queue.

#include <gtest/gtest.h>

#include "ExpectError.h"
#include "qvMath.h"
#include "qvMathMorph.h"

namespace {

using fociscope::test::ExpectError;

// The assignment replaces the contents of the vector Data points to, so Data itself stays valid.
// Nothing here checks the length: values must hold w * h entries.
tMMLatice Make(std::int32_t w, std::int32_t h, tUInt16s values) {
  tMMLatice l;
  LatticeCreate(l, w, h, liZero);
  *l.Data = std::move(values);
  return l;
}

} // namespace

TEST(ValueArrays, Operations) {
  tUInt16s a{10, 11, 0, 65535};
  // The comparison is strict: at threshold 10 the value 10 becomes 0 and 11 becomes 65535.
  ThresholdValues(a, 10);
  EXPECT_EQ(a, (tUInt16s{0, 65535, 0, 65535}));
  // No 16-bit value exceeds 65535, so even the entries that are 65535 become 0.
  ThresholdValues(a, 65535);
  EXPECT_EQ(a, (tUInt16s{0, 0, 0, 0}));

  tUInt16s empty;
  FillValues(empty, 7);
  ThresholdValues(empty, 0);
  EXPECT_TRUE(empty.empty());
  FillValues(a, 7);
  EXPECT_EQ(a, (tUInt16s{7, 7, 7, 7}));

  tUInt16s m{5, 1, 65535, 0}, b{3, 4, 65534, 0};
  MinValues(m, b);
  EXPECT_EQ(m, (tUInt16s{3, 1, 65534, 0}));
  tUInt16s s{5, 1, 65535, 0};
  // Differences stop at 0 instead of wrapping: 1 - 4 gives 0, while 65535 - 65534 gives 1.
  SubtractValues(s, b);
  EXPECT_EQ(s, (tUInt16s{2, 0, 1, 0}));

  // Long enough for the vector loops and their tails.
  tUInt16s longA(1003), longB(1003);
  // The length 1003 leaves 3 values over in steps of 8 and 11 in steps of 16. The two sequences
  // cross often, so both outcomes are met: 37 against 91 at i = 1, 407 against 1 at i = 11.
  for (std::size_t i = 0; i < longA.size(); ++i) {
    longA[i] = static_cast<std::uint16_t>(i * 37 % 1000);
    longB[i] = static_cast<std::uint16_t>(i * 91 % 1000);
  }
  tUInt16s minAB = longA, subAB = longA, rowAB(longA.size()), rowInPlace = longA;
  MinValues(minAB, longB);
  SubtractValues(subAB, longB);
  SubtractRow(rowAB.data(), longA.data(), longB.data(), longA.size());
  // Here the destination is also the first operand, so a row may be subtracted in place.
  SubtractRow(rowInPlace.data(), rowInPlace.data(), longB.data(), longA.size());
  for (std::size_t i = 0; i < longA.size(); ++i) {
    EXPECT_EQ(minAB[i], std::min(longA[i], longB[i]));
    EXPECT_EQ(subAB[i], longA[i] > longB[i] ? longA[i] - longB[i] : 0);
  }
  EXPECT_EQ(rowAB, subAB);
  EXPECT_EQ(rowInPlace, subAB);

  // CopyValues takes over the source's length, here from 1 entry to 4. MinValues and
  // SubtractValues below refuse unequal lengths instead.
  tUInt16s c{1};
  CopyValues(c, b);
  EXPECT_EQ(c, b);

  tUInt16s shorter{1, 2};
  ExpectError<EError>([&] { MinValues(m, shorter); }, "Arrays have different sizes.");
  ExpectError<EError>([&] { SubtractValues(m, shorter); }, "Arrays have different sizes.");
}

TEST(Lattice, CreateInitModes) {
  tMMLatice l;
  // Set beforehand to show that creating a lattice resets it to 0.
  l.Extra1 = 4;
  LatticeCreate(l, 3, 2, liMax);
  EXPECT_EQ(l.Width, 3);
  EXPECT_EQ(l.Height, 2);
  EXPECT_EQ(l.Count, 6);
  EXPECT_EQ(l.Extra1, 0);
  EXPECT_EQ(*l.Data, tUInt16s(6, 65535));
  EXPECT_FALSE(l.IsAttached());

  // Any other Init keeps the values there are; new ones are 0.
  (*l.Data)[0] = 9;
  // Values are kept by linear index, not by column and row: the six entries of the 3 by 2 plane
  // fill slots 0 to 5 of the 4 by 2 one, so 65535 from the old second row now ends the first.
  LatticeCreate(l, 4, 2, liKeep);
  EXPECT_EQ(*l.Data, (tUInt16s{9, 65535, 65535, 65535, 65535, 65535, 0, 0}));
  // An Init of 5 also counts as keeping, and shrinking to two entries cuts off the tail.
  LatticeCreate(l, 2, 1, 5);
  EXPECT_EQ(*l.Data, (tUInt16s{9, 65535}));
  LatticeCreate(l, 2, 2, liZero);
  EXPECT_EQ(*l.Data, tUInt16s(4, 0));
  // A zero width is legal and gives an empty lattice; only negative or too large sizes are errors.
  LatticeCreate(l, 0, 5, liZero);
  EXPECT_EQ(l.Count, 0);
}

TEST(Lattice, CreateRefusesBadSizes) {
  // 65536 * 65536 is 2 to the power 32, which wraps to 0 in 32 bits, so a check on a 32-bit
  // product would let it through.
  const std::pair<std::int32_t, std::int32_t> sizes[] = {{-1, 2}, {2, -1}, {65536, 65536}};
  for (auto [w, h] : sizes) {
    tMMLatice l;
    // Starting from a filled lattice shows that a refused size empties it rather than leaving the
    // old plane.
    LatticeCreate(l, 2, 2, liMax);
    ExpectError<ELaticeError>([&] { LatticeCreate(l, w, h, liZero); }, "Invalid width/height.");
    EXPECT_EQ(l.Width, 0);
    EXPECT_EQ(l.Height, 0);
    EXPECT_EQ(l.Count, 0);
    EXPECT_TRUE(l.Storage.empty());
  }
}

TEST(Lattice, AttachCreateLikeAndCopy) {
  tUInt16s values{1, 2, 3, 4, 5, 6};
  tMMLatice a;
  ExpectError<ELaticeError>([&] { LatticeAttach(a, values, 4, 2); }, "Invalid width/height.");
  // The product of -3 and -2 is 6, the array's length, so the signs have to be checked as well as
  // the product.
  ExpectError<ELaticeError>([&] { LatticeAttach(a, values, -3, -2); }, "Invalid width/height.");
  LatticeAttach(a, values, 3, 2);
  EXPECT_TRUE(a.IsAttached());
  EXPECT_EQ(a.Count, 6);
  LatticeFill(a, 8);
  EXPECT_EQ(values, tUInt16s(6, 8)); // written in place
  // One differing value makes a real copy distinguishable from a uniform fill.
  values[5] = 1;
  a.Extra1 = 11;
  a.Extra2 = 12;

  tMMLatice like;
  // With liCopySrc the values come along and land in the new lattice's own storage, even though
  // the source is attached.
  LatticeCreateLike(like, a, liCopySrc);
  EXPECT_EQ(*like.Data, values);
  EXPECT_EQ(like.Extra1, 11);
  EXPECT_EQ(like.Extra2, 12);
  EXPECT_FALSE(like.IsAttached());
  LatticeCreateLike(like, a, liMax);
  EXPECT_EQ(*like.Data, tUInt16s(6, 65535));
  EXPECT_EQ(like.Width, 3);

  tMMLatice copy;
  LatticeCopy(copy, a);
  EXPECT_FALSE(copy.IsAttached());
  EXPECT_EQ(copy.Extra2, 12);
  LatticeFill(copy, 0);
  EXPECT_EQ(values[0], 8); // independent

  // A C++ copy keeps an attachment and duplicates own storage.
  tMMLatice attachedCopy = a, ownCopy = like;
  // The copy points at the same outside array, so that array must outlive both lattices.
  EXPECT_EQ(attachedCopy.Data, &values);
  // Data has to be pointed at the copy's own Storage. A plain memberwise copy would leave it
  // pointing into the source lattice.
  EXPECT_EQ(ownCopy.Data, &ownCopy.Storage);
  tMMLatice moved = std::move(ownCopy);
  EXPECT_EQ(moved.Data, &moved.Storage);
  EXPECT_EQ(moved.Count, 6);
}

TEST(Lattice, FillRectAndMargins) {
  tMMLatice l;
  LatticeCreate(l, 4, 3, liZero);
  // Right and bottom are exclusive and the rectangle is clipped to the 4 by 3 plane, which leaves
  // columns 0 and 1 of rows 1 and 2.
  LatticeFillRect(l, TRect{-5, 1, 2, 9}, 7);
  EXPECT_EQ(*l.Data, (tUInt16s{0, 0, 0, 0, 7, 7, 0, 0, 7, 7, 0, 0}));
  LatticeFillRect(l, TRect{2, 0, 2, 3}, 9); // empty
  LatticeFillRect(l, TRect{4, 0, 9, 3}, 9); // outside
  EXPECT_EQ((*l.Data)[2], 0);

  struct Case {
    const char *name;
    std::int32_t left, top, right, bottom;
    tUInt16s expected;
  };
  // In "columns meet" the margins 2 + 2 use up the width of 4, and in "rows meet" 1 + 2 use up the
  // height of 3, so no cell stays 0.
  const Case cases[] = {
      {"frame", 1, 1, 1, 0, {5, 5, 5, 5, 5, 0, 0, 5, 5, 0, 0, 5}},
      {"negative counts as 0", -2, 2, -1, -4, {5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0}},
      {"columns meet", 2, 0, 2, 0, tUInt16s(12, 5)},
      {"rows meet", 0, 1, 0, 2, tUInt16s(12, 5)},
      {"nothing", 0, 0, 0, 0, tUInt16s(12, 0)},
  };
  for (const Case &c : cases) {
    LatticeFill(l, 0);
    LatticeFillMargins(l, c.left, c.top, c.right, c.bottom, 5);
    EXPECT_EQ(*l.Data, c.expected) << c.name;
  }
}

TEST(Lattice, ShiftCopy) {
  const tMMLatice src = Make(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  struct Case {
    const char *name;
    std::int32_t dx, dy;
    tUInt16s expected;
  };
  // A cell (x, y) takes the source's (x - dx, y - dy), or the fill value if that lies outside. In
  // "far off" the difference x - dx itself no longer fits 32 bits.
  const Case cases[] = {
      {"right 2", 2, 0, {0, 0, 1, 2, 3, 0, 0, 6, 7, 8}}, {"left 1, down 1", -1, 1, {0, 0, 0, 0, 0, 2, 3, 4, 5, 0}},
      {"up 1", 0, -1, {6, 7, 8, 9, 10, 0, 0, 0, 0, 0}},  {"none", 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"off the plane", 5, 0, tUInt16s(10, 0)},          {"far off", -2147483647, 2147483647, tUInt16s(10, 0)},
  };
  for (const Case &c : cases) {
    tMMLatice dst;
    // Prefilled with 65535, so that a cell the shift forgets to write shows up.
    LatticeCreate(dst, 5, 2, liMax);
    LatticeShiftCopy(dst, src, c.dx, c.dy, 0);
    EXPECT_EQ(*dst.Data, c.expected) << c.name;
  }

  // Planes of different sizes, and a plane shifted onto itself.
  tMMLatice small;
  LatticeCreate(small, 2, 3, liZero);
  // Cell (0, 1) reads source (3, 0), which is 4. Row 0 would read row -1 and gets 99.
  LatticeShiftCopy(small, src, -3, 1, 99);
  EXPECT_EQ(*small.Data, (tUInt16s{99, 99, 4, 5, 9, 10}));
  tMMLatice self = src;
  // Row 0 must be moved to row 1 before the fill value overwrites it.
  LatticeShiftCopy(self, self, 0, 1, 0);
  EXPECT_EQ(*self.Data, (tUInt16s{0, 0, 0, 0, 0, 1, 2, 3, 4, 5}));
}

TEST(Lattice, MinAndSubtract) {
  tMMLatice a = Make(2, 2, {5, 1, 9, 0}), b = Make(2, 2, {3, 4, 9, 1});
  tMMLatice m = a;
  LatticeMin(m, b);
  EXPECT_EQ(*m.Data, (tUInt16s{3, 1, 9, 0}));
  LatticeSubtract(a, b);
  EXPECT_EQ(*a.Data, (tUInt16s{2, 0, 0, 0}));

  // It has four values like a, but another shape: equal counts are not enough.
  tMMLatice other = Make(4, 1, {1, 2, 3, 4});
  ExpectError<ELaticeError>([&] { LatticeMin(a, other); }, "Two latices must have identical width and height.");
  ExpectError<ELaticeError>([&] { LatticeSubtract(a, other); }, "Two latices must have identical width and height.");
  // Width and height still agree, so the shape check passes and the value arrays report the
  // difference.
  b.Storage.push_back(0);
  ExpectError<EError>([&] { LatticeMin(a, b); }, "Arrays have different sizes.");
  ExpectError<EError>([&] { LatticeSubtract(a, b); }, "Arrays have different sizes.");
}

TEST(StructureElement, Shapes) {
  struct Case {
    const char *name;
    // The third number is the half height for a rectangle and the angle in degrees for a line; the
    // other shapes here pass 0.
    std::int32_t shape, size, param;
    tPoints expected;
  };
  // Lines take one point per step along their longer axis. At 30 degrees (390 wraps round) x = 1
  // and 2 give y = 0.58 and 1.15, both rounded to 1; at 60 degrees x and y swap roles.
  const Case cases[] = {
      {"square 1", seSquare, 1, 0, {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}},
      {"plus 1", sePlus, 1, 0, {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}}},
      {"diamond 0", seDiamond, 0, 0, {{0, 0}}},
      {"square 0", seSquare, 0, 0, {{0, 0}}},
      {"plus 0", sePlus, 0, 0, {{0, 0}}},
      {"disk 0", seDisk, 0, 0, {}},
      {"ring 0", seRing, 0, 0, {}},
      {"diamond 1", seDiamond, 1, 0, {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}},
      {"rectangle 1x0", seRectangle, 1, 0, {{-1, 0}, {0, 0}, {1, 0}}},
      {"rectangle negative param", seRectangle, 1, -1, {}},
      {"cross 1", seDiagonalCross, 1, 0, {{0, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}},
      {"line 0 deg", seLine, 2, 0, {{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {-2, 0}}},
      {"line 90 deg", seLine, 2, 90, {{0, 0}, {0, 1}, {0, -1}, {0, 2}, {0, -2}}},
      {"line 45 deg", seLine, 2, 45, {{0, 0}, {1, 1}, {-1, -1}, {2, 2}, {-2, -2}}},
      {"line -45 deg is 135", seLine, 2, -45, {{0, 0}, {1, -1}, {-1, 1}, {2, -2}, {-2, 2}}},
      {"line 30 deg", seLine, 2, 390, {{0, 0}, {1, 1}, {-1, -1}, {2, 1}, {-2, -1}}},
      {"line 60 deg", seLine, 2, 60, {{0, 0}, {1, 1}, {-1, -1}, {1, 2}, {-1, -2}}},
      {"disk 1", seDisk, 1, 0, {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}},
      {"ring 1 is the disk", seRing, 1, 0, {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}},
      {"octagon 1", seOctagon, 1, 0, {{-1, 0}, {0, 0}, {1, 0}, {0, 1}, {0, -1}}},
      {"octagon 2", seOctagon, 2, 0, {{-2, 0}, {-1, 0},  {0, 0},   {1, 0},  {2, 0},  {-2, 1}, {-2, -1},
                                      {-1, 1}, {-1, -1}, {0, 1},   {0, -1}, {1, 1},  {1, -1}, {2, 1},
                                      {2, -1}, {-1, 2},  {-1, -2}, {0, 2},  {0, -2}, {1, 2},  {1, -2}}},
  };
  for (const Case &c : cases) {
    // The stray point must vanish, also in the cases that expect an empty list.
    tPoints se{{7, 7}};
    StructureElement(se, c.shape, c.size, c.param);
    EXPECT_EQ(se, c.expected) << c.name;
  }
}

TEST(StructureElement, CountsAndErrors) {
  for (std::int32_t r = 0; r <= 6; ++r) {
    tPoints se;
    StructureElement(se, seDiamond, r, 0);
    // For r = 2 this is 2 * 2 * 3 + 1 = 13 points.
    EXPECT_EQ(se.size(), static_cast<std::size_t>(2 * r * (r + 1) + 1));
    StructureElement(se, seSquare, r, 0);
    EXPECT_EQ(se.size(), static_cast<std::size_t>((2 * r + 1) * (2 * r + 1)));
    StructureElement(se, seRectangle, r, 2);
    EXPECT_EQ(se.size(), static_cast<std::size_t>((2 * r + 1) * 5));
    StructureElement(se, sePlus, r, 0);
    // Four arms of r points share one centre, which must be listed once.
    EXPECT_EQ(se.size(), static_cast<std::size_t>(4 * r + 1));
    StructureElement(se, seDiagonalCross, r, 0);
    EXPECT_EQ(se.size(), static_cast<std::size_t>(4 * r + 1));
    StructureElement(se, seLine, r, 17);
    EXPECT_EQ(se.size(), static_cast<std::size_t>(2 * r + 1));
  }
  // Octagon 5: c = Round(2.07) = 2, rows 0..5 have half widths 5, 5, 5, 4, 3, 2.
  tPoints octagon;
  StructureElement(octagon, seOctagon, 5, 0);
  // Row 0 counts once and rows 1 to 5 twice, above and below: 11 + 2 * 43 = 97.
  EXPECT_EQ(octagon.size(), 11u + 2 * (11 + 11 + 9 + 7 + 5));
  // Disk 2: x*x + y*y <= 4; ring 3: 4 <= x*x + y*y <= 9.
  tPoints disk, ring;
  StructureElement(disk, seDisk, 2, 0);
  EXPECT_EQ(disk.size(), 13u);
  StructureElement(ring, seRing, 3, 0);
  // 29 points have a squared distance up to 9, and 9 of them are below 4; those at exactly 4
  // belong to the ring.
  EXPECT_EQ(ring.size(), 29u - 9u);

  tPoints kept{{3, 4}};
  // An unknown shape number leaves the list as it was.
  StructureElement(kept, 9, 2, 0);
  EXPECT_EQ(kept, (tPoints{{3, 4}}));
  ExpectError<ELaticeError>([&] { StructureElement(kept, seSquare, -1, 0); },
                            "Size of structure element cannot be negative");
  // The size is checked before the shape, so an unknown shape with a negative size still throws.
  ExpectError<ELaticeError>([&] { StructureElement(kept, 9, -1, 0); }, "Size of structure element cannot be negative");

  tPoints halfRing;
  RingElement(halfRing, 1.4, 0.9); // RR = Round(1.96) = 2, rr = Round(0.81) = 1
  // Squared distances 1 and 2 have four points each.
  EXPECT_EQ(halfRing.size(), 8u);
  // Equal radii give nothing, although four points lie at squared distance 1.
  RingElement(halfRing, 1, 1);
  EXPECT_TRUE(halfRing.empty());
}
