#pragma once

#include <cstdint>

#include "qvBasic.h"

/// \brief Plane geometry on integer point lists: polygons (the last point
/// joins back to the first, which is not repeated) and polylines (no closing
/// edge). Stateless; nothing is allocated beyond the result arrays.
///
/// Coordinates are image pixels, x to the right and y downwards. Integer
/// products are formed in 64 (or 128) bits, so no input overflows; results
/// that must fit a 32-bit point or rectangle saturate at the 32-bit limits,
/// which image coordinates never reach.

/// Hit kinds of a point tested against an outline (shared with the ROI engine).
constexpr std::uint8_t hkNone = 0;
constexpr std::uint8_t hkPoint = 1;
constexpr std::uint8_t hkEdge = 6;
constexpr std::uint8_t hkBody = 11;

/// Distance from P to the segment A-B (to the nearer end when the foot of the
/// perpendicular lies outside the segment).
double DistanceToSegment(double PX, double PY, double AX, double AY, double BX, double BY);

/// Distance from (X, Y) to the closed boundary; 1e38 for fewer than 3 points.
double DistanceToPolygon(const tPoints &Points, double X, double Y);

/// Twice the enclosed area, never negative; 0 for fewer than 3 points.
/// Saturates at INT64_MAX (only coordinates near the 32-bit limits get there).
std::int64_t PolygonDoubleArea(const tPoints &Points);

/// Half of the double area.
double PolygonArea(const tPoints &Points);

/// Area centroid. CX and CY are written only when the signed area is not zero
/// (the result tells); fewer than 3 points or collinear points leave them as
/// they were.
bool PolygonCentroid(const tPoints &Points, double &CX, double &CY);

/// P = the centroid rounded (ties to even); written only when the signed area
/// is not zero (the result tells).
bool PolygonCentroidRounded(const tPoints &Points, TPoint &P);

/// Hit test of (X, Y) against a polyline, or a polygon when Closed and at
/// least 3 points. Vertices are tried first (hkPoint, Index = vertex), then the
/// edges in order, the closing edge last (hkEdge, Index = the edge's first
/// vertex). Otherwise Index = the number of edges crossed by the ray towards
/// decreasing X, and the result is hkBody for a closed outline with an odd
/// count, else hkNone. A horizontal edge holds its lower X end, not its upper
/// one; a sloping edge holds its end of larger Y, not the one of smaller Y.
/// Negative tolerances count as 0.
std::uint8_t PolygonHitTest(const tPoints &Points, int X, int Y, bool Closed, int VertexTol, int EdgeTol, int &Index);

/// Bounds with exclusive Right and Bottom; (0, 0, 0, 0) for an empty list.
void PointsBounds(const tPoints &Points, TRect &R);

/// Removes every point equal to the point kept just before it (the first of
/// each run stays; first and last are not compared). True when any was removed.
bool RemoveRepeatedPoints(tPoints &Points);

/// Moves every point by (DX, DY).
void OffsetPoints(tPoints &Points, int DX, int DY);

/// Keeps at most MaxCount of the Source points (at least the two farthest
/// apart), adding greedily the point that adds the largest triangle to the
/// kept outline until that triangle's area falls below MinArea (raised to 1).
/// Dest lists them in the cyclic order of Source. A Source not longer than
/// MaxCount is copied. Dest may be Source.
void ReducePolygon(const tPoints &Source, tPoints &Dest, int MaxCount, int MinArea);

/// N + 1 points on the ellipse with radii RX, RY, starting at StartAngle and
/// running counter-clockwise on the screen (y down) in steps of 2 pi / N; the
/// last lands on or next to the first. N < 1 gives an empty list.
void EllipsePoints(tPoints &Points, int N, double RX, double RY, double StartAngle);

/// Intersection of the infinite lines A-B and C-D. False for distinct
/// parallel lines (X, Y not written); coinciding lines give the middle of the
/// overlap of the two segments' ranges.
bool LineIntersection(TPoint A, TPoint B, TPoint C, TPoint D, double &X, double &Y);

/// Outline of marker Shape (0 to 16) of width W and height H centred on
/// (X, Y). For any other Shape the list is left as it was and only moved by
/// (X, Y): pass an empty list to get no points for an unknown shape.
/// Shapes built on EllipsePoints (0, 3 to 13) use the radii W and H.
void MarkerPolygon(tPoints &Points, std::uint8_t Shape, int X, int Y, int W, int H);
