// Grey-scale erosion of a whole lattice, one output row at a time: the
// element's plan and the row steps that Erode and the erosion sequence share.

#include <algorithm>
#include <cstring>
#include <utility>

#include "qvMathMorph.h"
#include "qvMathMorphErodeRow.h"

namespace morph {

namespace {

// The offsets by row, sorted and without repeats, and the element's extent.
void GroupOffsets(tErodePlan &plan, const tPoints &SE) {
  tPoints sorted(SE);
  std::sort(sorted.begin(), sorted.end(),
            [](const TPoint &a, const TPoint &b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
  // Repeats must go, since ClassifyGroups compares whole offset lists: a doubled 0 would no longer
  // match {0}.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  plan.MinDy = sorted.front().Y;
  plan.MaxDy = sorted.back().Y;
  plan.MinDx = plan.MaxDx = sorted.front().X;
  for (const TPoint &p : sorted) {
    // The sort puts equal Y values next to each other, so comparing with the last group is enough
    // to keep one group per row.
    if (plan.Groups.empty() || plan.Groups.back().Dy != p.Y) {
      plan.Groups.emplace_back();
      plan.Groups.back().Dy = p.Y;
    }
    plan.Groups.back().Dxs.push_back(p.X);
    plan.MinDx = Min(plan.MinDx, p.X);
    plan.MaxDx = Max(plan.MaxDx, p.X);
    if (p.X == 0 && p.Y == 0)
      plan.HasOrigin = true;
  }
}

// The shapes that have kernels of their own, and each group's coverage.
void ClassifyGroups(tErodePlan &plan) {
  // Separable holds while each row has the same offsets as the first one. It says nothing about
  // gaps between the rows.
  plan.Separable = true;
  for (tRowGroup &g : plan.Groups) {
    g.Centre = g.Dxs == std::vector<std::int32_t>{0};
    g.Three = g.Dxs == std::vector<std::int32_t>{-1, 0, 1};
    for (std::int32_t dx : g.Dxs) {
      // Only the offsets nearest to zero on each side are kept: they reach inside the row for the
      // most columns, and ClearUncovered needs no others.
      if (dx >= 0) {
        if (!g.HasNonNeg || dx < g.MinNonNeg)
          g.MinNonNeg = dx;
        g.HasNonNeg = true;
      } else {
        if (!g.HasNeg || dx > g.MaxNeg)
          g.MaxNeg = dx;
        g.HasNeg = true;
      }
    }
    if (g.Dxs != plan.Groups.front().Dxs)
      plan.Separable = false;
  }
  plan.Plus = plan.Groups.size() == 3 && plan.Groups[0].Dy == -1 && plan.Groups[0].Centre && plan.Groups[1].Dy == 0 &&
              plan.Groups[1].Three && plan.Groups[2].Dy == 1 && plan.Groups[2].Centre;
  // Testing the first row's offsets covers all three rows because the plan is separable. Three
  // distinct sorted rows that start at -1 and end at 1 must have 0 in the middle.
  plan.Square = plan.Separable && plan.Groups.size() == 3 && plan.Groups[0].Dy == -1 && plan.Groups[2].Dy == 1 &&
                plan.Groups[0].Three;
}

} // namespace

tErodePlan MakePlan(const tPoints &SE, bool IgnoreBorder) {
  tErodePlan plan;
  plan.Ignore = IgnoreBorder;
  // An empty element returns before grouping, because GroupOffsets reads the first and last
  // offsets.
  plan.Empty = SE.empty();
  if (plan.Empty)
    return plan;
  GroupOffsets(plan, SE);
  ClassifyGroups(plan);
  return plan;
}

// Lowers Out[x] to the minimum of V[x + dx] over the group's offsets, leaving out those that fall
// beyond the row. First makes the call start the output; without it Out must already hold the
// result of earlier groups.
void ColumnMin(std::uint16_t *Out, const std::uint16_t *V, std::int64_t W, const tRowGroup &G, bool First,
               const tRowKernels &K) {
  const auto n = static_cast<std::size_t>(W);
  if (G.Centre) {
    if (First)
      std::memcpy(Out, V, n * sizeof(std::uint16_t));
    else
      K.MinInto(Out, V, n);
    return;
  }
  if (G.Three && First) {
    // A single column has no side neighbours, and V[1] would lie beyond the row.
    if (W == 1) {
      Out[0] = V[0];
      return;
    }
    Out[0] = MinU16(V[0], V[1]);
    Out[W - 1] = MinU16(V[W - 2], V[W - 1]);
    if (W > 2)
      K.Min3H(Out + 1, V + 1, n - 2);
    return;
  }
  // 65535 never lowers a minimum, so it is the neutral start; columns that no offset reaches keep
  // it.
  if (First)
    FillRow(Out, n, 65535);
  for (std::int32_t dx : G.Dxs) {
    // Restricts x so that x + dx stays in the row. With W = 10 and dx = -3, columns 3 to 9 read
    // V[0] to V[6].
    const std::int64_t lo = Max<std::int64_t>(0, -static_cast<std::int64_t>(dx));
    const std::int64_t hi = Min<std::int64_t>(W, W - dx);
    if (lo < hi)
      K.MinInto(Out + lo, V + lo + dx, static_cast<std::size_t>(hi - lo));
  }
}

void PlusRowInside(std::uint16_t *Out, const std::uint16_t *Up, const std::uint16_t *Mid, const std::uint16_t *Down,
                   std::int64_t W, const tRowKernels &K) {
  if (W == 1) {
    Out[0] = MinU16(MinU16(Up[0], Mid[0]), Down[0]);
    return;
  }
  // The end columns have one side neighbour each, so they are computed apart and the kernel gets
  // only columns with both.
  Out[0] = MinU16(MinU16(MinU16(Mid[0], Mid[1]), Up[0]), Down[0]);
  Out[W - 1] = MinU16(MinU16(MinU16(Mid[W - 2], Mid[W - 1]), Up[W - 1]), Down[W - 1]);
  if (W > 2)
    K.PlusRow(Out + 1, Up + 1, Mid + 1, Down + 1, static_cast<std::size_t>(W - 2));
}

// Zeroes the columns where some offset leaves the row at the side. With W = 10, MinDx = -2 and
// MaxDx = 3, these are columns 0 to 1 and 7 to 9. The bounds are clamped for elements wider than
// the row.
void ClearOpenSides(const tErodePlan &P, std::uint16_t *Out, std::int64_t W) {
  const std::int64_t left = Min<std::int64_t>(W, Max<std::int64_t>(0, -static_cast<std::int64_t>(P.MinDx)));
  const std::int64_t right = Max<std::int64_t>(0, W - Max<std::int64_t>(0, P.MaxDx));
  FillRow(Out, static_cast<std::size_t>(left), 0);
  if (right < W)
    FillRow(Out + right, static_cast<std::size_t>(W - right), 0);
}

// Zeroes the columns of row y where no offset at all lands inside the plane. Groups whose source
// row is outside are skipped; if none remains, the whole row is cleared.
void ClearUncovered(const tErodePlan &P, std::uint16_t *Out, std::int64_t W, std::int64_t H, std::int64_t y) {
  bool hasNonNeg = false, hasNeg = false;
  std::int64_t minNonNeg = 0, maxNeg = 0;
  for (const tRowGroup &g : P.Groups) {
    const std::int64_t r = y + g.Dy;
    if (r < 0 || r >= H)
      continue;
    if (g.HasNonNeg && (!hasNonNeg || g.MinNonNeg < minNonNeg)) {
      minNonNeg = g.MinNonNeg;
      hasNonNeg = true;
    }
    if (g.HasNeg && (!hasNeg || g.MaxNeg > maxNeg)) {
      maxNeg = g.MaxNeg;
      hasNeg = true;
    }
  }
  // A non-negative offset covers columns below W - minNonNeg, a negative one those from -maxNeg
  // on; the gap between is uncovered. With W = 4 and offsets -3 and 3, columns 1 and 2 are
  // cleared.
  const std::int64_t from = hasNonNeg ? Max<std::int64_t>(0, W - minNonNeg) : 0;
  const std::int64_t to = hasNeg ? Min<std::int64_t>(W, -maxNeg) : W;
  if (from < to)
    FillRow(Out + from, static_cast<std::size_t>(to - from), 0);
}

void ErodeWithKernels(tMMLatice &Dst, const tMMLatice &Src, const tPoints &SE, bool IgnoreBorder,
                      const tRowKernels &K) {
  // When source and destination share storage, writing a row would destroy values that later rows
  // still read, so the result is built apart and moved in afterwards.
  if (&Dst == &Src || Src.Data == &Dst.Storage) {
    tMMLatice result;
    ErodeWithKernels(result, Src, SE, IgnoreBorder, K);
    Dst = std::move(result);
    return;
  }
  const tErodePlan plan = MakePlan(SE, IgnoreBorder);
  LatticeCreateLike(Dst, Src, liKeep);
  const std::int64_t w = Src.Width, h = Src.Height;
  const std::uint16_t *src = Src.Values();
  std::uint16_t *dst = Dst.Values();
  // One scratch row serves all output rows, so nothing in it may be relied on from one row to the
  // next.
  std::vector<std::uint16_t> scratch(static_cast<std::size_t>(w));
  for (std::int64_t y = 0; y < h; ++y)
    ErodeRow(
        plan, dst + y * w, w, h, y, [&](std::int64_t r) { return src + r * w; }, scratch.data(), K);
}

} // namespace morph

void Erode(tMMLatice &Dst, const tMMLatice &Src, const tPoints &SE, bool IgnoreBorder) {
  morph::ErodeWithKernels(Dst, Src, SE, IgnoreBorder, morph::RowKernels());
}
