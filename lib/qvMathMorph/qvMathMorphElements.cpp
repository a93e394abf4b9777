// Structure elements: the offsets of the shapes of StructureElement and of
// rings and disks.

#include <cmath>

#include "qvMathMorph.h"

// Collects the offsets whose squared distance from the origin lies between the rounded squares of
// Inner and Outer, both ends included. One quadrant is scanned and mirrored into the other three.
// SE is cleared first, so a radius pair that describes nothing leaves it empty.
void RingElement(tPoints &SE, double Outer, double Inner) {
  SE.clear();
  if (Outer <= 0 || Inner >= Outer)
    return;
  // For Outer 2.5, r is 2 and rr2 is 6: offset (2, 1) has d = 5 and stays, (2, 2) has d = 8 and
  // goes.
  const std::int64_t r = RoundHalfEven(Outer);
  const std::int64_t rr2 = RoundHalfEven(Outer * Outer);
  const std::int64_t ir2 = RoundHalfEven(Inner * Inner);
  for (std::int64_t y = 0; y <= r; ++y)
    for (std::int64_t x = 0; x <= r; ++x) {
      const std::int64_t d = x * x + y * y;
      if (d < ir2 || d > rr2)
        continue;
      const auto X = static_cast<std::int32_t>(x), Y = static_cast<std::int32_t>(y);
      SE.push_back({X, Y});
      // The tests for zero keep points on the axes from being added twice.
      if (x != 0)
        SE.push_back({-X, Y});
      if (y != 0)
        SE.push_back({X, -Y});
      if (x != 0 && y != 0)
        SE.push_back({-X, -Y});
    }
}

// The shape is gathered in a local list and swapped in at the end, so a negative Size or an
// unknown Shape leaves SE as it was.
void StructureElement(tPoints &SE, std::int32_t Shape, std::int32_t Size, std::int32_t Param) {
  if (Size < 0)
    throw ELaticeError("Size of structure element cannot be negative");
  const std::int32_t r = Size;
  tPoints se;
  switch (Shape) {
  case seDiamond:
    for (std::int32_t y = -r; y <= r; ++y) {
      const std::int32_t w = r - (y < 0 ? -y : y);
      for (std::int32_t x = -w; x <= w; ++x)
        se.push_back({x, y});
    }
    break;
  case seSquare:
    for (std::int32_t y = -r; y <= r; ++y)
      for (std::int32_t x = -r; x <= r; ++x)
        se.push_back({x, y});
    break;
  case seRectangle:
    // Size is the half width and Param the half height; a negative Param yields an empty element.
    for (std::int32_t y = -Param; y <= Param; ++y)
      for (std::int32_t x = -r; x <= r; ++x)
        se.push_back({x, y});
    break;
  case seOctagon: {
    // For r = 5, c is 2: rows 0 to 2 have the full half width 5, and row 5 narrows to 2.
    const auto c = static_cast<std::int32_t>(RoundHalfEven(0.414213562373095 * r));
    for (std::int32_t j = 0; j <= r; ++j) {
      const std::int32_t w = Min(r + c - j, r);
      for (std::int32_t x = -w; x <= w; ++x) {
        se.push_back({x, j});
        if (j != 0)
          se.push_back({x, -j});
      }
    }
    break;
  }
  case sePlus:
    se.push_back({0, 0});
    for (std::int32_t j = 1; j <= r; ++j) {
      se.push_back({0, j});
      se.push_back({0, -j});
      se.push_back({j, 0});
      se.push_back({-j, 0});
    }
    break;
  case seDiagonalCross:
    se.push_back({0, 0});
    for (std::int32_t j = 1; j <= r; ++j) {
      se.push_back({j, j});
      se.push_back({j, -j});
      se.push_back({-j, j});
      se.push_back({-j, -j});
    }
    break;
  case seLine: {
    // The remainder keeps the sign of Param, so -30 must be moved up to 150.
    std::int32_t a = Param % 180;
    if (a < 0)
      a += 180;
    const double radians = a * 3.14159265358979323846 / 180.0;
    se.push_back({0, 0});
    // Stepping along the axis nearer to the line moves the other coordinate by at most one per
    // step, which leaves no gaps.
    if (a <= 45 || a >= 135) {
      const double t = std::tan(radians);
      for (std::int32_t k = 1; k <= r; ++k) {
        const auto d = static_cast<std::int32_t>(RoundHalfEven(k * t));
        se.push_back({k, d});
        se.push_back({-k, -d});
      }
    } else {
      const double t = 1.0 / std::tan(radians);
      for (std::int32_t k = 1; k <= r; ++k) {
        const auto d = static_cast<std::int32_t>(RoundHalfEven(k * t));
        se.push_back({d, k});
        se.push_back({-d, -k});
      }
    }
    break;
  }
  case seDisk:
    // Size 0 gives an empty element here and for the ring, whereas a square of size 0 is the
    // origin alone.
    RingElement(se, r, 0);
    break;
  case seRing:
    RingElement(se, r, r - 1);
    break;
  default:
    return;
  }
  SE.swap(se);
}
