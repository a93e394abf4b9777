/*
 * Supplies the ROI sources with error raisers that throw and never return, and with rectangle
 * helpers that treat Right and Bottom as lying outside the area.
 */
#pragma once

#include "qvROI.h"

// Helpers shared by the unit's sources only.
namespace qvroi {

enum : int {
  ePointIndex = 0,
  eFixedPointCount = 1,
  eClassMismatch = 2,
  eNotInGroup = 3,
  eROIIndex = 4,
};

[[noreturn]] void RaisePointIndex(int Index);
[[noreturn]] void RaiseFixedPointCount();
[[noreturn]] void RaiseClassMismatch(const char *SourceClass, const char *TargetClass);
[[noreturn]] void RaiseNotInGroup();
[[noreturn]] void RaiseROIIndex(int Index);

inline bool IsRectEmpty(const TRect &R) {
  return R.Right <= R.Left || R.Bottom <= R.Top;
}

// The union ignores empty rectangles; two empty ones give (0, 0, 0, 0).
inline TRect UnionRect(const TRect &A, const TRect &B) {
  if (IsRectEmpty(A))
    return IsRectEmpty(B) ? TRect{} : B;
  if (IsRectEmpty(B))
    return A;
  return {Min(A.Left, B.Left), Min(A.Top, B.Top), Max(A.Right, B.Right), Max(A.Bottom, B.Bottom)};
}

// The strict comparison keeps touching borders apart: (0, 0, 5, 5) and (5, 0, 9, 5) compare 5 < 5,
// so they do not intersect.
inline bool RectsIntersect(const TRect &A, const TRect &B) {
  return Max(A.Left, B.Left) < Min(A.Right, B.Right) && Max(A.Top, B.Top) < Min(A.Bottom, B.Bottom);
}

inline int Round(double V) {
  return static_cast<int>(RoundHalfEven(V));
}

} // namespace qvroi
