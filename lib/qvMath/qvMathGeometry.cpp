/*
 * Measures, hit-tests, reduces and generates outlines made of 32-bit integer points. Coordinate
 * products are widened to 64 or 128 bits where exactness matters, while slopes, distances and
 * angles use double; saturating helpers bring results back into the range of a point. The closing
 * edge is not stored, so polygon loops either start with the last point as the previous one or
 * handle the last-to-first edge separately. Marker outlines are built around the origin by the
 * ellipse and cross builders, then shifted to their centre.
 */
#include "qvMathGeometry.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace {

using int128 = __int128;

constexpr std::int64_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t SaturateInt32(std::int64_t value) {
  return static_cast<std::int32_t>(Max(Int32Min, Min(Int32Max, value)));
}

// Round, kept inside the 32-bit range a point can hold.
std::int32_t RoundToInt32(double value) {
  // NaN fails both range comparisons below, so without this test it would reach the integer cast,
  // which is undefined for it. The limits are tested before the cast for the same reason.
  if (std::isnan(value))
    return 0;
  if (value >= static_cast<double>(Int32Max))
    return static_cast<std::int32_t>(Int32Max);
  if (value <= static_cast<double>(Int32Min))
    return static_cast<std::int32_t>(Int32Min);
  return static_cast<std::int32_t>(RoundHalfEven(value));
}

// Negating the lowest value of a type would overflow; callers pass 64- or 128-bit values derived
// from 32-bit coordinates, which stay clear of it.
template <typename T> T Abs(T value) {
  return value < 0 ? -value : value;
}

// Twice the signed area. 128 bits: each cross product of 32-bit coordinates
// needs 64, and their sum can exceed that near the 32-bit limits.
int128 SignedDoubleArea(const tPoints &points) {
  int128 sum = 0;
  // Starting from the last point brings in the closing edge, so the list must not be empty;
  // callers check the size first. The square (0,0), (2,0), (2,2), (0,2) sums to 0 + 0 + 4 + 4 = 8,
  // twice its area, and the reverse order gives -8.
  TPoint prev = points.back();
  for (const TPoint &p : points) {
    sum += static_cast<int128>(std::int64_t{prev.X} * p.Y) - static_cast<int128>(std::int64_t{p.X} * prev.Y);
    prev = p;
  }
  return sum;
}

// Exactly one end has a y smaller than Y: of the edge's y range, the smaller
// end is excluded and the larger one included.
bool Straddles(std::int64_t y1, std::int64_t y2, std::int64_t y) {
  // For an edge from y 2 to y 5, y = 2 gives false and y = 5 gives true. Where an outline passes
  // through a vertex without turning back in y, just one of the two edges meeting there is
  // counted.
  return (y1 < y) != (y2 < y);
}

// One edge of PolygonHitTest: true on a hit; otherwise adds its crossing (if
// any) of the ray from (X, Y) towards decreasing X.
bool EdgeHit(TPoint a, TPoint b, std::int64_t X, std::int64_t Y, std::int64_t edgeTol, int &count) {
  const std::int64_t x1 = a.X, y1 = a.Y, x2 = b.X, y2 = b.Y;
  const bool straddle = Straddles(y1, y2, Y);
  // Exactly one end to the right: the end of smaller X belongs to the edge.
  const bool spansX = (x1 > X) != (x2 > X);
  // A horizontal edge can be hit but never adds a crossing. Leaving here also keeps a zero y
  // difference out of the division in the next branch.
  if (y1 == y2)
    return Abs(Y - y1) <= edgeTol && spansX;
  // The edge is evaluated along its longer axis, so the divisor is not zero and the slope stays
  // within -1 to 1, which keeps the rounded position close to the edge.
  if (Abs(y2 - y1) >= Abs(x2 - x1)) {
    const std::int64_t xi =
        x1 + RoundHalfEven(static_cast<double>(x2 - x1) / static_cast<double>(y2 - y1) * static_cast<double>(Y - y1));
    // Close to the line but outside the edge's y range is neither a hit nor a crossing.
    if (Abs(xi - X) <= edgeTol)
      return straddle;
    if (straddle && X > xi)
      ++count;
    return false;
  }
  const std::int64_t yi =
      y1 + RoundHalfEven(static_cast<double>(y2 - y1) / static_cast<double>(x2 - x1) * static_cast<double>(X - x1));
  if (Abs(yi - Y) <= edgeTol && spansX)
    return true;
  if (straddle) {
    // Decides whether the crossing lies left of X without computing it. For the edge (0,0)-(10,4)
    // and the point (5,1), yi is 2: the edge rises in y with x and the point's Y is not greater
    // than yi, so the crossing, at x = 2.5, is counted.
    const bool rising = (x1 < x2) == (y2 > y1);
    const bool above = Y > yi;
    if (rising != above)
      ++count;
  }
  return false;
}

int128 SquaredDistance(TPoint a, TPoint b) {
  // Differences of 32-bit values need 33 bits, their squares 66.
  const int128 dx = std::int64_t{a.X} - b.X, dy = std::int64_t{a.Y} - b.Y;
  return dx * dx + dy * dy;
}

} // namespace

double DistanceToSegment(double PX, double PY, double AX, double AY, double BX, double BY) {
  const double L = (AX - BX) * (AX - BX) + (AY - BY) * (AY - BY);
  const double DA = (PX - AX) * (PX - AX) + (PY - AY) * (PY - AY);
  const double DB = (PX - BX) * (PX - BX) + (PY - BY) * (PY - BY);
  // Pythagoras on squared lengths: the angle at B is right or obtuse, so B is the nearest point.
  // For A (0,0), B (4,0), P (6,0) this is 16 + 4 <= 36, giving 2. When A equals B the two sides
  // are equal and the call ends here, before the division by the length.
  if (L + DB <= DA)
    return std::sqrt(DB);
  if (L + DA <= DB)
    return std::sqrt(DA);
  // Twice the area of triangle A-B-P divided by its base A-B gives the height, which is the
  // distance.
  return std::fabs((BY - AY) * PX + (AX - BX) * PY + BX * AY - AX * BY) / std::sqrt(L);
}

double DistanceToPolygon(const tPoints &Points, double X, double Y) {
  const std::size_t n = Points.size();
  if (n < 3)
    return 1e38;
  const auto distance = [&](const TPoint &a, const TPoint &b) { return DistanceToSegment(X, Y, a.X, a.Y, b.X, b.Y); };
  double best = distance(Points[n - 1], Points[0]);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double d = distance(Points[i], Points[i + 1]);
    if (d < best)
      best = d;
  }
  return best;
}

std::int64_t PolygonDoubleArea(const tPoints &Points) {
  if (Points.size() < 3)
    return 0;
  const int128 area = Abs(SignedDoubleArea(Points));
  // A square over the full 32-bit range has a doubled area near 2 to the power 65, beyond what the
  // result type holds.
  return area > std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                         : static_cast<std::int64_t>(area);
}

double PolygonArea(const tPoints &Points) {
  if (Points.size() < 3)
    return 0.0;
  // From the exact sum, so that even the saturated extreme stays right here.
  return static_cast<double>(Abs(SignedDoubleArea(Points))) / 2;
}

bool PolygonCentroid(const tPoints &Points, double &CX, double &CY) {
  if (Points.empty())
    return false;
  TPoint prev = Points.back();
  double A2 = 0, SX = 0, SY = 0;
  for (const TPoint &p : Points) {
    // The cross product is exact in 64 bits; the sums are the real ones.
    const double c = static_cast<double>(std::int64_t{prev.X} * p.Y - std::int64_t{p.X} * prev.Y);
    A2 += c;
    SX += static_cast<double>(std::int64_t{p.X} + prev.X) * c;
    SY += static_cast<double>(std::int64_t{p.Y} + prev.Y) * c;
    prev = p;
  }
  // One or two points also end here: their cross products cancel exactly.
  if (A2 == 0)
    return false;
  // The sums carry the sign of A2, so the division cancels it and either point order gives the
  // same centroid. The square (0,0), (2,0), (2,2), (0,2) has SX = 24 and A2 = 8, hence 24 / 3 / 8
  // = 1.
  CX = SX / 3 / A2;
  CY = SY / 3 / A2;
  return true;
}

bool PolygonCentroidRounded(const tPoints &Points, TPoint &P) {
  double cx = 0, cy = 0;
  if (!PolygonCentroid(Points, cx, cy))
    return false;
  // A self-crossing outline whose parts nearly cancel can put its centroid
  // far outside any image: keep it within what a point can hold.
  P = TPoint{RoundToInt32(cx), RoundToInt32(cy)};
  return true;
}

std::uint8_t PolygonHitTest(const tPoints &Points, int X, int Y, bool Closed, int VertexTol, int EdgeTol, int &Index) {
  const std::size_t n = Points.size();
  const std::int64_t vertexTol = Max(VertexTol, 0);
  // The tolerance is a square box around the vertex, and the first vertex that fits wins, even if
  // a later one is nearer.
  for (std::size_t i = 0; i < n; ++i)
    if (Abs(std::int64_t{Points[i].X} - X) <= vertexTol && Abs(std::int64_t{Points[i].Y} - Y) <= vertexTol) {
      Index = static_cast<int>(i);
      return hkPoint;
    }
  int count = 0;
  const bool closed = Closed && n >= 3;
  const std::int64_t edgeTol = Max(EdgeTol, 0);
  // Writing i + 1 < n rather than i < n - 1 matters for an empty list, where the unsigned n - 1
  // would wrap. Crossings gathered before a hit are discarded, as the hit returns at once.
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (EdgeHit(Points[i], Points[i + 1], X, Y, edgeTol, count)) {
      Index = static_cast<int>(i);
      return hkEdge;
    }
  if (closed && EdgeHit(Points[n - 1], Points[0], X, Y, edgeTol, count)) {
    Index = static_cast<int>(n - 1);
    return hkEdge;
  }
  Index = count;
  return closed && count % 2 == 1 ? hkBody : hkNone;
}

void PointsBounds(const tPoints &Points, TRect &R) {
  if (Points.empty()) {
    R = TRect{};
    return;
  }
  std::int32_t left = Points[0].X, top = Points[0].Y, right = Points[0].X, bottom = Points[0].Y;
  for (const TPoint &p : Points) {
    left = Min(left, p.X);
    top = Min(top, p.Y);
    right = Max(right, p.X);
    bottom = Max(bottom, p.Y);
  }
  // One is added in 64 bits because the bounds are exclusive: the single point (3,4) gives (3, 4,
  // 4, 5).
  R = TRect{left, top, SaturateInt32(std::int64_t{right} + 1), SaturateInt32(std::int64_t{bottom} + 1)};
}

bool RemoveRepeatedPoints(tPoints &Points) {
  if (Points.empty())
    return false;
  // Compacts in place: kept is both the number of points kept and the next write position, and it
  // never passes i, so no unread point is overwritten. A, A, B, A becomes A, B, A.
  std::size_t kept = 1;
  for (std::size_t i = 1; i < Points.size(); ++i)
    if (!(Points[i] == Points[kept - 1]))
      Points[kept++] = Points[i];
  if (kept == Points.size())
    return false;
  Points.resize(kept);
  return true;
}

void OffsetPoints(tPoints &Points, int DX, int DY) {
  for (TPoint &p : Points) {
    // Once a coordinate has saturated, the opposite offset no longer restores it.
    p.X = SaturateInt32(std::int64_t{p.X} + DX);
    p.Y = SaturateInt32(std::int64_t{p.Y} + DY);
  }
}

void ReducePolygon(const tPoints &Source, tPoints &Dest, int MaxCount, int MinArea) {
  const std::size_t n = Source.size();
  // The count is compared as signed, since a negative MaxCount turned into an unsigned value would
  // look huge.
  if (n == 0 || static_cast<std::int64_t>(n) <= MaxCount) {
    Dest = Source;
    return;
  }
  MinArea = Max(MinArea, 1);

  // Far pair: walk from the first point to the one farthest from it, then on
  // from there, until no point lies farther than the best distance so far.
  std::size_t a = 0, b = 0;
  int128 best = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (i == a || i == b)
        continue;
      const int128 d = SquaredDistance(Source[i], Source[a]);
      // The strict comparison makes best grow with each change, so the walk ends even when several
      // pairs are equally far apart.
      if (d > best) {
        best = d;
        b = i;
        changed = true;
      }
    }
    // The newly found point becomes the one to measure from in the next pass.
    if (changed)
      std::swap(a, b);
  }
  // The lower index goes first and later insertions come after it, so the result begins with that
  // point.
  if (a > b)
    std::swap(a, b);

  std::vector<std::size_t> kept{a, b};
  kept.reserve(static_cast<std::size_t>(Max(MaxCount, 2)));
  // Areas are compared as doubled areas (T against 2 x MinArea): the same
  // order as T / 2, without fractions.
  const int128 minDoubleArea = int128{MinArea} * 2;
  // With MaxCount of 2 or less nothing is added, and the result is the pair alone.
  while (static_cast<std::int64_t>(kept.size()) < MaxCount) {
    int128 bestT = 0;
    std::size_t bestPoint = 0, bestPosition = 0;
    const std::size_t count = kept.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i1 = kept[k], i2 = kept[(k + 1) % count];
      const int128 x1 = Source[i1].X, y1 = Source[i1].Y, x2 = Source[i2].X, y2 = Source[i2].Y;
      // These are the terms of the line through the two kept points, fixed for the whole gap. For
      // (0,0), (4,0) and a candidate (1,3), T is |0 - 12 - 0| = 12, twice the triangle's area of
      // 6.
      const int128 dx = x2 - x1, dy = y2 - y1, c = x1 * y2 - x2 * y1;
      // The points strictly between i1 and i2, going round the end of Source.
      for (std::size_t j = (i1 + 1) % n; j != i2; j = (j + 1) % n) {
        const int128 T = Abs(dy * Source[j].X - dx * Source[j].Y - c);
        if (T > bestT) {
          bestT = T;
          bestPoint = j;
          bestPosition = k;
        }
      }
    }
    // The threshold is at least 2, so a round that found no candidate, with bestT still 0, also
    // stops here and bestPoint is always a real choice below.
    if (bestT < minDoubleArea)
      break;
    // Inserting right after the start of its gap preserves the cyclic order, also in the last gap:
    // with 2 and 5 kept out of 8 points, adding 0 gives 2, 5, 0.
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(bestPosition) + 1, bestPoint);
  }

  // Collected apart from Dest, because Dest may be the very list still being read.
  tPoints result;
  result.reserve(kept.size());
  for (std::size_t index : kept)
    result.push_back(Source[index]);
  Dest = std::move(result);
}

void EllipsePoints(tPoints &Points, int N, double RX, double RY, double StartAngle) {
  if (N < 1) {
    Points.clear();
    return;
  }
  Points.resize(static_cast<std::size_t>(N) + 1);
  const double step = 2 * std::numbers::pi / N;
  double angle = StartAngle;
  for (TPoint &p : Points) {
    // The small addend pushes values at or just below a half upwards, so tiny cosine errors do not
    // decide the rounding: 2.5 becomes 3 and -2.5 becomes -2.
    p.X = RoundToInt32(RX * std::cos(angle) + 1e-7);
    // The sine is negated because y grows downwards, and in 64 bits because the lowest 32-bit
    // value has no positive counterpart.
    p.Y = SaturateInt32(-std::int64_t{RoundToInt32(RY * std::sin(angle) + 1e-7)});
    angle += step;
  }
}

bool LineIntersection(TPoint A, TPoint B, TPoint C, TPoint D, double &X, double &Y) {
  // The middle of the overlap of the ranges [lo1, hi1] and [lo2, hi2] (or of
  // the gap between them).
  const auto middle = [](std::int64_t a1, std::int64_t a2, std::int64_t b1, std::int64_t b2) {
    // Ranges 0 to 10 and 4 to 20 give low 4, high 10 and middle 7. With a gap, as in 0 to 2 and 6
    // to 9, low exceeds high, yet their mean 4 is still the middle of the gap.
    const std::int64_t low = Max(Min(a1, a2), Min(b1, b2));
    const std::int64_t high = Min(Max(a1, a2), Max(b1, b2));
    return static_cast<double>(low + high) / 2;
  };
  const std::int64_t abx = std::int64_t{A.X} - B.X, aby = std::int64_t{A.Y} - B.Y;
  const std::int64_t cdx = std::int64_t{C.X} - D.X, cdy = std::int64_t{C.Y} - D.Y;
  // Vertical lines are handled first, since the slopes further down divide by the x differences.
  if (abx == 0) {
    if (cdx == 0) {
      if (C.X != A.X)
        return false;
      X = A.X;
      Y = middle(A.Y, B.Y, C.Y, D.Y);
      return true;
    }
    X = A.X;
    Y = C.Y + (X - C.X) / static_cast<double>(cdx) * static_cast<double>(cdy);
    return true;
  }
  if (cdx == 0) {
    X = C.X;
    Y = A.Y + (X - A.X) / static_cast<double>(abx) * static_cast<double>(aby);
    return true;
  }
  const double m1 = static_cast<double>(aby) / static_cast<double>(abx);
  const double m2 = static_cast<double>(cdy) / static_cast<double>(cdx);
  // Slopes and intercepts are compared on the integers: rounded quotients
  // could call nearly parallel lines parallel, or coinciding lines distinct.
  if (int128{aby} * cdx == int128{cdy} * abx) {
    // The directions already match, so the lines coincide exactly when the step from C to A has
    // that direction too.
    if (int128{std::int64_t{A.X} - C.X} * aby != int128{std::int64_t{A.Y} - C.Y} * abx)
      return false;
    X = middle(A.X, B.X, C.X, D.X);
    Y = (X - A.X) * m1 + A.Y;
    return true;
  }
  // Each bracket is a line's y intercept with its sign reversed. For (0,0)-(2,2) and (0,4)-(4,0)
  // the slopes are 1 and -1, so X = (0 + 4) / 2 = 2 and Y = 2.
  X = ((A.X * m1 - A.Y) - (C.X * m2 - C.Y)) / (m1 - m2);
  Y = (X - A.X) * m1 + A.Y;
  return true;
}

namespace {

TPoint MakePoint(std::int64_t x, std::int64_t y) {
  return TPoint{SaturateInt32(x), SaturateInt32(y)};
}

// Inner corner of the diagonal cross: where the lines p1-p2 and p3-p4 meet.
TPoint CrossCorner(TPoint p1, TPoint p2, TPoint p3, TPoint p4) {
  // The result of LineIntersection is ignored, so these zeros stand as the corner if the lines are
  // distinct and parallel.
  double x = 0, y = 0;
  LineIntersection(p1, p2, p3, p4, x, y);
  return TPoint{RoundToInt32(x), RoundToInt32(y)};
}

void DiagonalCross(tPoints &points, std::int64_t w, std::int64_t h) {
  // Division truncates towards zero: a width of 5 runs from -2 to 3, the odd pixel falling on the
  // right, and likewise below for the height.
  const std::int64_t x0 = -w / 2, y0 = -h / 2;
  const std::int64_t c = RoundHalfEven(static_cast<double>(w) / 6), d = RoundHalfEven(static_cast<double>(h) / 6);
  const TPoint p0 = MakePoint(x0, y0 + d), p1 = MakePoint(x0 + c, y0), p3 = MakePoint(x0 + w - c, y0),
               p4 = MakePoint(x0 + w, y0 + d), p6 = MakePoint(x0 + w, y0 + h - d), p7 = MakePoint(x0 + w - c, y0 + h),
               p9 = MakePoint(x0 + c, y0 + h), p10 = MakePoint(x0, y0 + h - d);
  // Each inner corner is where long sides of the two bars meet. For w = h = 12, p1-p6 joins
  // (-4,-6) to (6,4), p3-p10 joins (4,-6) to (-6,4), and p2 becomes (0,-2).
  const TPoint p2 = CrossCorner(p1, p6, p3, p10), p5 = CrossCorner(p1, p6, p4, p9), p8 = CrossCorner(p0, p7, p4, p9),
               p11 = CrossCorner(p0, p7, p3, p10);
  points = {p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11};
}

void UprightCross(tPoints &points, std::int64_t w, std::int64_t h, double t) {
  const std::int64_t x0 = -w / 2, y0 = -h / 2;
  // The odd pixel is added to the right and lower sides, so an arm is 2u + pw wide. For w = 5 and
  // t = 1/3, u is 1 and the upright arm runs from -1 to 2.
  const std::int64_t pw = w % 2, ph = h % 2;
  const std::int64_t u = RoundHalfEven(static_cast<double>(w) * t / 2);
  const std::int64_t v = RoundHalfEven(static_cast<double>(h) * t / 2);
  points = {MakePoint(x0, -v),          MakePoint(-u, -v),      MakePoint(-u, y0),          MakePoint(pw + u, y0),
            MakePoint(pw + u, -v),      MakePoint(pw - x0, -v), MakePoint(pw - x0, ph + v), MakePoint(pw + u, ph + v),
            MakePoint(pw + u, ph - y0), MakePoint(-u, ph - y0), MakePoint(-u, ph + v),      MakePoint(x0, ph + v)};
}

} // namespace

void MarkerPolygon(tPoints &Points, std::uint8_t Shape, int X, int Y, int W, int H) {
  constexpr double pi = std::numbers::pi;
  const std::int64_t w = W, h = H;
  const std::int64_t x0 = -w / 2, y0 = -h / 2;
  const auto ellipse = [&](int n, double start) { EllipsePoints(Points, n, W, H, start); };
  switch (Shape) {
  case 0:
    // The number of steps grows with the size, 20 for W = H = 5. The sum is formed in 64 bits and
    // saturated to fit the int parameter; a sum of zero or less gives an empty list.
    ellipse(SaturateInt32(2 * (w + h)), 0);
    break;
  case 1: {
    const std::int64_t a = -w / 8, b = -h / 8;
    Points = {MakePoint(x0, y0 + b),     MakePoint(x0 + a, y0),         MakePoint(x0 + w - a, y0),
              MakePoint(x0 + w, y0 + b), MakePoint(x0 + w, y0 + h - b), MakePoint(x0 + w - a, y0 + h),
              MakePoint(x0 + a, y0 + h), MakePoint(x0, y0 + h - b)};
    break;
  }
  case 2:
    Points = {MakePoint(x0, y0), MakePoint(x0 + w, y0), MakePoint(x0 + w, y0 + h), MakePoint(x0, y0 + h)};
    break;
  case 3:
    ellipse(4, 0);
    break;
  case 4:
    // The start angle sets where the first corner points: pi / 2 is up on the screen, pi left, 0
    // right and 3 pi / 2 down.
    ellipse(3, pi / 2);
    break;
  case 5:
    ellipse(3, pi);
    break;
  case 6:
    ellipse(3, 0);
    break;
  case 7:
    ellipse(3, 3 * pi / 2);
    break;
  case 8:
    ellipse(5, pi / 2);
    break;
  case 9:
    ellipse(5, 3 * pi / 2);
    break;
  case 10:
    ellipse(6, pi / 2);
    break;
  case 11:
    ellipse(6, 0);
    break;
  case 12:
    ellipse(8, pi / 2);
    break;
  case 13:
    ellipse(8, 0);
    break;
  case 14:
    DiagonalCross(Points, w, h);
    break;
  case 15:
    // The last argument is the arm thickness as a fraction of the full width and height.
    UprightCross(Points, w, h, 1.0 / 3);
    break;
  case 16:
    UprightCross(Points, w, h, 0.2);
    break;
  default:
    break;
  }
  OffsetPoints(Points, X, Y);
}
