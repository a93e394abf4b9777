#pragma once

#include <cstdint>
#include <vector>

/// \brief The convex hull of a particle as a pixel count. A pixel stands for
/// the four midpoints of its edges; the hull of those points is taken, and
/// every pixel whose centre lies in it or on its boundary is counted.

/// One row of a particle: its leftmost and rightmost pixel (inclusive).
struct tRowSpan {
  std::int32_t Y = 0;
  std::int32_t Left = 0;
  std::int32_t Right = 0;
};

/// The hull needs only each row's two ends; rows in any order, several
/// spans of one row allowed. 0 for no spans.
std::int64_t ConvexHullPixelCount(const std::vector<tRowSpan> &Spans);
