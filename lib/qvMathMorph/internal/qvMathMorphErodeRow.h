#pragma once

#include <cstdint>
#include <vector>

#include "qvMathMorph.h"
#include "qvMathMorphKernels.h"

/// \brief The erosion of one output row, shared by Erode and the erosion
/// sequence. The result is computed one output row at a time from the input
/// rows it needs: offsets are grouped by row (dy), and each group's row
/// contributes the minimum over its column offsets. When every group has the
/// same columns the rows are combined first and the columns once (a 3 x 3
/// square is a 3-row minimum then a 3-column one); the 5-pixel plus has a
/// kernel of its own. Internal to qvMathMorph.
namespace morph {

struct tRowGroup {
  std::int32_t Dy = 0;
  std::vector<std::int32_t> Dxs; // sorted, no repeats
  bool Centre = false;           // {0}
  bool Three = false;            // {-1, 0, 1}
  // For the coverage rule when the origin is missing.
  bool HasNonNeg = false, HasNeg = false;
  std::int32_t MinNonNeg = 0, MaxNeg = 0;
};

struct tErodePlan {
  bool Empty = true;
  bool Ignore = true;
  bool HasOrigin = false;
  bool Separable = false;
  bool Plus = false;             // the 5-pixel plus
  bool Square = false;           // the 3 x 3 square
  std::vector<tRowGroup> Groups; // by increasing Dy
  std::int32_t MinDy = 0, MaxDy = 0, MinDx = 0, MaxDx = 0;
  std::int32_t Up() const { return Empty ? 0 : Max(0, -MinDy); }
  std::int32_t Down() const { return Empty ? 0 : Max(0, MaxDy); }
};

tErodePlan MakePlan(const tPoints &SE, bool IgnoreBorder);

/// Out := (First ? V : min(Out, V)) taken over the group's column offsets.
void ColumnMin(std::uint16_t *Out, const std::uint16_t *V, std::int64_t W, const tRowGroup &G, bool First,
               const tRowKernels &K);
/// The 5-pixel plus of a row whose rows above and below lie inside the plane.
void PlusRowInside(std::uint16_t *Out, const std::uint16_t *Up, const std::uint16_t *Mid, const std::uint16_t *Down,
                   std::int64_t W, const tRowKernels &K);
/// Without IgnoreBorder: the positions whose neighbourhood leaves the plane
/// at the sides := 0.
void ClearOpenSides(const tErodePlan &P, std::uint16_t *Out, std::int64_t W);
/// IgnoreBorder without the origin: the positions of row y that no offset
/// maps inside the plane := 0.
void ClearUncovered(const tErodePlan &P, std::uint16_t *Out, std::int64_t W, std::int64_t H, std::int64_t y);

/// Separable elements: the rows in the plane combined, then the columns
/// once. False when no row of the element lies inside the plane.
template <class RowOf>
bool SeparableRow(const tErodePlan &P, std::uint16_t *Out, std::int64_t W, std::int64_t H, std::int64_t y, RowOf Row,
                  std::uint16_t *Scratch, const tRowKernels &K) {
  const auto n = static_cast<std::size_t>(W);
  const std::uint16_t *rows[3];
  int inRange = 0;
  const std::uint16_t *v = nullptr;
  for (const tRowGroup &g : P.Groups) {
    const std::int64_t r = y + g.Dy;
    if (r < 0 || r >= H)
      continue;
    if (inRange < 3) {
      rows[inRange++] = Row(r);
      continue;
    }
    if (v != Scratch) {
      K.Min3(Scratch, rows[0], rows[1], rows[2], n);
      v = Scratch;
    }
    K.MinInto(Scratch, Row(r), n);
  }
  if (inRange == 0)
    return false;
  if (v == nullptr) {
    if (inRange == 1) {
      v = rows[0];
    } else {
      if (inRange == 2)
        K.Min2(Scratch, rows[0], rows[1], n);
      else
        K.Min3(Scratch, rows[0], rows[1], rows[2], n);
      v = Scratch;
    }
  }
  ColumnMin(Out, v, W, P.Groups.front(), true, K);
  return true;
}

/// Any element: each row group's columns in turn. False when no row of the
/// element lies inside the plane.
template <class RowOf>
bool GroupedRow(const tErodePlan &P, std::uint16_t *Out, std::int64_t W, std::int64_t H, std::int64_t y, RowOf Row,
                const tRowKernels &K) {
  bool first = true;
  for (const tRowGroup &g : P.Groups) {
    const std::int64_t r = y + g.Dy;
    if (r < 0 || r >= H)
      continue;
    ColumnMin(Out, Row(r), W, g, first, K);
    first = false;
  }
  return !first;
}

/// One output row y of the erosion. Row(r) gives input row r (0 <= r < H);
/// Scratch holds W values.
template <class RowOf>
void ErodeRow(const tErodePlan &P, std::uint16_t *Out, std::int64_t W, std::int64_t H, std::int64_t y, RowOf Row,
              std::uint16_t *Scratch, const tRowKernels &K) {
  if (W <= 0)
    return;
  const auto n = static_cast<std::size_t>(W);
  if (P.Empty) {
    FillRow(Out, n, 65535);
    return;
  }
  if (!P.Ignore && (y + P.MinDy < 0 || y + P.MaxDy >= H)) {
    FillRow(Out, n, 0);
    return;
  }
  bool covered = true;
  if (P.Plus && y >= 1 && y + 1 < H)
    PlusRowInside(Out, Row(y - 1), Row(y), Row(y + 1), W, K);
  else if (P.Separable)
    covered = SeparableRow(P, Out, W, H, y, Row, Scratch, K);
  else
    covered = GroupedRow(P, Out, W, H, y, Row, K);
  if (!covered)
    FillRow(Out, n, 0);
  else if (!P.Ignore)
    ClearOpenSides(P, Out, W);
  else if (!P.HasOrigin)
    ClearUncovered(P, Out, W, H, y);
}

} // namespace morph
