/*
 * Counts the pixels whose centres lie in the convex hull of a particle, in integer arithmetic
 * throughout. The two end pixels of each span give edge midpoints, Hull reduces these to a
 * polygon, and a scan over the rows counts the centres between the polygon's outermost crossings.
 */
#include "ParticleShape.h"

#include <algorithm>
#include <limits>

namespace {

// Coordinates doubled, so that the edge midpoints are integers and the whole
// computation is exact.
struct tP {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  friend bool operator<(const tP &a, const tP &b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); }
  friend bool operator==(const tP &, const tP &) = default;
};

// Positive when o, a, b turn left, negative when they turn right, 0 when they are collinear.
std::int64_t Cross(const tP &o, const tP &a, const tP &b) {
  return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
}

// Andrew's monotone chain; collinear points are dropped.
std::vector<tP> Hull(std::vector<tP> points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  // After sorting and removing duplicates, fewer than three points are their own hull.
  if (points.size() < 3)
    return points;
  std::vector<tP> hull(2 * points.size());
  std::size_t k = 0;
  for (const tP &p : points) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0)
      --k;
    hull[k++] = p;
  }
  // The way back builds the other chain; lower keeps it from popping points of the finished first
  // one.
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
      --k;
    hull[k++] = points[i];
  }
  // The last point pushed is the first one again.
  hull.resize(k - 1);
  return hull;
}

// Division in C++ truncates towards zero: -1 / 2 is 0, corrected here to -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return -FloorDiv(-a, b);
}

} // namespace

std::int64_t ConvexHullPixelCount(const std::vector<tRowSpan> &Spans) {
  if (Spans.empty())
    return 0;
  std::vector<tP> points;
  points.reserve(Spans.size() * 8);
  std::int32_t top = std::numeric_limits<std::int32_t>::max();
  std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
  for (const tRowSpan &s : Spans) {
    top = std::min(top, s.Y);
    bottom = std::max(bottom, s.Y);
    for (const std::int64_t x : {std::int64_t{s.Left}, std::int64_t{s.Right}}) {
      const std::int64_t X = 2 * x, Y = 2 * std::int64_t{s.Y};
      points.push_back({X - 1, Y});
      points.push_back({X + 1, Y});
      points.push_back({X, Y - 1});
      points.push_back({X, Y + 1});
    }
  }
  const std::vector<tP> hull = Hull(std::move(points));
  std::int64_t count = 0;
  // Each row of pixel centres (y = 2r) meets the convex hull in one interval;
  // the centres (2c) in it, ends included, are counted.
  for (std::int64_t r = top; r <= bottom; ++r) {
    const std::int64_t Y = 2 * r;
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < hull.size(); ++i) {
      const tP &a = hull[i];
      const tP &b = hull[(i + 1) % hull.size()];
      // Edges that only touch the row count too, so vertices lying on it are not lost.
      if (std::min(a.Y, b.Y) > Y || std::max(a.Y, b.Y) < Y)
        continue;
      if (a.Y == b.Y) {
        low = std::min({low, CeilDiv(a.X, 2), CeilDiv(b.X, 2)});
        high = std::max({high, FloorDiv(a.X, 2), FloorDiv(b.X, 2)});
        continue;
      }
      // x = a.X + (Y - a.Y) (b.X - a.X) / (b.Y - a.Y), as num / den with den > 0.
      std::int64_t num = a.X * (b.Y - a.Y) + (Y - a.Y) * (b.X - a.X);
      std::int64_t den = b.Y - a.Y;
      if (den < 0) {
        num = -num;
        den = -den;
      }
      // Centres lie at 2c, hence the extra factor 2: a crossing at doubled x = -1 gives c >= 0 on
      // the left side.
      low = std::min(low, CeilDiv(num, 2 * den));
      high = std::max(high, FloorDiv(num, 2 * den));
    }
    // An interval between two centres, such as 1/4 to 3/4, gives low 1 and high 0 and adds
    // nothing.
    if (high >= low)
      count += high - low + 1;
  }
  return count;
}
