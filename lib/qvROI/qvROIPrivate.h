#pragma once

#include <exception>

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

inline bool RectsIntersect(const TRect &A, const TRect &B) {
  return Max(A.Left, B.Left) < Min(A.Right, B.Right) && Max(A.Top, B.Top) < Min(A.Bottom, B.Bottom);
}

// Closes an update bracket on every path. Closing may flush a repaint whose
// handler fails: that error passes on, unless another one is already on its
// way (a second one would end the program).
template <class T> class UpdateBracket {
public:
  explicit UpdateBracket(T &Object) : FObject(Object), FExceptions(std::uncaught_exceptions()) {
    FObject.BeginUpdate();
  }
  ~UpdateBracket() noexcept(false) {
    if (std::uncaught_exceptions() == FExceptions) {
      FObject.EndUpdate();
      return;
    }
    try {
      FObject.EndUpdate();
    } catch (...) {
    }
  }
  UpdateBracket(const UpdateBracket &) = delete;
  UpdateBracket &operator=(const UpdateBracket &) = delete;

private:
  T &FObject;
  int FExceptions;
};

inline int Round(double V) {
  return static_cast<int>(RoundHalfEven(V));
}

} // namespace qvroi
