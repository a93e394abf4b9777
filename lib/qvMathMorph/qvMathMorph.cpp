#include "qvMathMorph.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "qvMathArrays.h"
#include "qvMathMorphKernels.h"

namespace {

const char *const InvalidSize = "Invalid width/height.";

void FillRow(std::uint16_t *Row, std::size_t N, std::uint16_t Value) {
  std::fill(Row, Row + N, Value);
}

} // namespace

// ---------------------------------------------------------------------------
// Lattices

tMMLatice::tMMLatice(const tMMLatice &Other)
    : Width(Other.Width), Height(Other.Height), Count(Other.Count), Storage(Other.Storage),
      Data(Other.IsAttached() ? Other.Data : &Storage), Extra1(Other.Extra1), Extra2(Other.Extra2) {
}

tMMLatice::tMMLatice(tMMLatice &&Other) noexcept
    : Width(Other.Width), Height(Other.Height), Count(Other.Count), Storage(std::move(Other.Storage)),
      Data(Other.IsAttached() ? Other.Data : &Storage), Extra1(Other.Extra1), Extra2(Other.Extra2) {
  Other.Width = Other.Height = Other.Count = 0;
  Other.Storage.clear();
  Other.Data = &Other.Storage;
}

tMMLatice &tMMLatice::operator=(const tMMLatice &Other) {
  if (this != &Other) {
    const bool attached = Other.IsAttached();
    Width = Other.Width;
    Height = Other.Height;
    Count = Other.Count;
    Storage = Other.Storage;
    Data = attached ? Other.Data : &Storage;
    Extra1 = Other.Extra1;
    Extra2 = Other.Extra2;
  }
  return *this;
}

tMMLatice &tMMLatice::operator=(tMMLatice &&Other) noexcept {
  if (this != &Other) {
    const bool attached = Other.IsAttached();
    Width = Other.Width;
    Height = Other.Height;
    Count = Other.Count;
    Storage = std::move(Other.Storage);
    Data = attached ? Other.Data : &Storage;
    Extra1 = Other.Extra1;
    Extra2 = Other.Extra2;
    Other.Width = Other.Height = Other.Count = 0;
    Other.Storage.clear();
    Other.Data = &Other.Storage;
  }
  return *this;
}

void LatticeCreate(tMMLatice &L, std::int32_t Width, std::int32_t Height, std::int32_t Init) {
  L.Extra1 = 0;
  L.Extra2 = 0;
  const std::int64_t count = static_cast<std::int64_t>(Width) * Height;
  // Count is 32-bit: a larger plane cannot be described, so it is refused
  // like a negative size rather than wrapped.
  if (Width < 0 || Height < 0 || count > INT32_MAX) {
    L.Width = 0;
    L.Height = 0;
    L.Storage.clear();
    L.Data = &L.Storage;
    L.Count = 0;
    throw ELaticeError(InvalidSize);
  }
  L.Width = Width;
  L.Height = Height;
  const auto n = static_cast<std::size_t>(count);
  if (Init == liZero)
    L.Storage.assign(n, 0);
  else if (Init == liMax)
    L.Storage.assign(n, 65535);
  else
    L.Storage.resize(n);
  L.Data = &L.Storage;
  L.Count = static_cast<std::int32_t>(n);
}

void LatticeCreateLike(tMMLatice &L, const tMMLatice &Src, std::int32_t Init) {
  const std::int32_t width = Src.Width, height = Src.Height, extra1 = Src.Extra1, extra2 = Src.Extra2;
  const tUInt16s *source = Src.Data; // L may be Src
  if (Init == liCopySrc) {
    LatticeCreate(L, width, height, liKeep);
    if (source != &L.Storage)
      std::copy_n(source->begin(), L.Count, L.Storage.begin());
  } else {
    LatticeCreate(L, width, height, Init);
  }
  L.Extra1 = extra1;
  L.Extra2 = extra2;
}

void LatticeAttach(tMMLatice &L, tUInt16s &Values, std::int32_t Width, std::int32_t Height) {
  const std::int64_t count = static_cast<std::int64_t>(Width) * Height;
  if (Width < 0 || Height < 0 || count > INT32_MAX || Values.size() != static_cast<std::uint64_t>(count))
    throw ELaticeError(InvalidSize);
  L.Data = &Values;
  L.Width = Width;
  L.Height = Height;
  L.Count = static_cast<std::int32_t>(count);
  L.Extra1 = 0;
  L.Extra2 = 0;
}

void LatticeCopy(tMMLatice &Dst, const tMMLatice &Src) {
  if (Src.Data == &Dst.Storage) {
    if (&Dst != &Src) {
      tUInt16s values(*Src.Data);
      Dst.Storage.swap(values);
    }
  } else {
    Dst.Storage.assign(Src.Data->begin(), Src.Data->end());
  }
  Dst.Data = &Dst.Storage;
  Dst.Width = Src.Width;
  Dst.Height = Src.Height;
  Dst.Count = Src.Count;
  Dst.Extra1 = Src.Extra1;
  Dst.Extra2 = Src.Extra2;
}

void LatticeFill(tMMLatice &L, std::uint16_t Value) {
  if (L.Count > 0)
    FillRow(L.Values(), static_cast<std::size_t>(L.Count), Value);
}

void LatticeFillRect(tMMLatice &L, const TRect &R, std::uint16_t Value) {
  if (L.Count <= 0)
    return;
  const std::int32_t left = Max(R.Left, 0), top = Max(R.Top, 0);
  const std::int32_t right = Min(R.Right, L.Width), bottom = Min(R.Bottom, L.Height);
  if (left >= right || top >= bottom)
    return;
  for (std::int32_t y = top; y < bottom; ++y)
    FillRow(L.Values() + static_cast<std::size_t>(y) * L.Width + left, static_cast<std::size_t>(right - left), Value);
}

void LatticeFillMargins(tMMLatice &L, std::int32_t Left, std::int32_t Top, std::int32_t Right, std::int32_t Bottom,
                        std::uint16_t Value) {
  if (L.Count <= 0)
    return;
  const std::int64_t left = Max(Left, 0), top = Max(Top, 0), right = Max(Right, 0), bottom = Max(Bottom, 0);
  const std::int64_t width = L.Width, height = L.Height;
  if (left + right >= width || top + bottom >= height) {
    LatticeFill(L, Value);
    return;
  }
  std::uint16_t *values = L.Values();
  FillRow(values, static_cast<std::size_t>(top * width), Value);
  FillRow(values + (height - bottom) * width, static_cast<std::size_t>(bottom * width), Value);
  for (std::int64_t y = top; y < height - bottom; ++y) {
    std::uint16_t *row = values + y * width;
    FillRow(row, static_cast<std::size_t>(left), Value);
    FillRow(row + width - right, static_cast<std::size_t>(right), Value);
  }
}

void LatticeShiftCopy(tMMLatice &Dst, const tMMLatice &Src, std::int32_t DX, std::int32_t DY, std::uint16_t FillValue) {
  const std::int64_t dx = DX, dy = DY;
  const std::int64_t x0 = Max<std::int64_t>(0, -dx), x1 = Min<std::int64_t>(Src.Width, Dst.Width - dx);
  const std::int64_t y0 = Max<std::int64_t>(0, -dy), y1 = Min<std::int64_t>(Src.Height, Dst.Height - dy);
  if (x1 <= x0 || y1 <= y0) {
    LatticeFill(Dst, FillValue);
    return;
  }
  // Shifting a plane onto itself reads from a copy of it.
  tUInt16s copy;
  const std::uint16_t *source = Src.Values();
  if (Src.Data == Dst.Data) {
    copy = *Src.Data;
    source = copy.data();
  }
  std::uint16_t *target = Dst.Values();
  const std::int64_t srcWidth = Src.Width, dstWidth = Dst.Width;
  if (x1 - x0 == srcWidth && srcWidth == dstWidth) {
    std::memcpy(target + (y0 + dy) * dstWidth, source + y0 * srcWidth,
                static_cast<std::size_t>((y1 - y0) * srcWidth) * sizeof(std::uint16_t));
  } else {
    for (std::int64_t y = y0; y < y1; ++y)
      std::memcpy(target + (y + dy) * dstWidth + x0 + dx, source + y * srcWidth + x0,
                  static_cast<std::size_t>(x1 - x0) * sizeof(std::uint16_t));
  }
  LatticeFillMargins(Dst, static_cast<std::int32_t>(x0 + dx), static_cast<std::int32_t>(y0 + dy),
                     static_cast<std::int32_t>(Dst.Width - (x1 + dx)),
                     static_cast<std::int32_t>(Dst.Height - (y1 + dy)), FillValue);
}

namespace {

void CheckSameLatticeSize(const tMMLatice &A, const tMMLatice &B) {
  if (A.Width != B.Width || A.Height != B.Height)
    throw ELaticeError("Two latices must have identical width and height.");
}

} // namespace

void LatticeMin(tMMLatice &A, const tMMLatice &B) {
  CheckSameLatticeSize(A, B);
  MinValues(*A.Data, *B.Data);
}

void LatticeSubtract(tMMLatice &A, const tMMLatice &B) {
  CheckSameLatticeSize(A, B);
  SubtractValues(*A.Data, *B.Data);
}

// ---------------------------------------------------------------------------
// Erosion
//
// The result is computed one output row at a time from the input rows it
// needs: offsets are grouped by row (dy), and each group's row contributes the
// minimum over its column offsets. When every group has the same columns the
// rows are combined first and the columns once (a 3 x 3 square is a 3-row
// minimum then a 3-column one); the 5-pixel plus has a kernel of its own.

namespace {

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

tErodePlan MakePlan(const tPoints &SE, bool IgnoreBorder) {
  tErodePlan plan;
  plan.Ignore = IgnoreBorder;
  plan.Empty = SE.empty();
  if (plan.Empty)
    return plan;
  tPoints sorted(SE);
  std::sort(sorted.begin(), sorted.end(),
            [](const TPoint &a, const TPoint &b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  plan.MinDy = sorted.front().Y;
  plan.MaxDy = sorted.back().Y;
  plan.MinDx = plan.MaxDx = sorted.front().X;
  for (const TPoint &p : sorted) {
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
  plan.Separable = true;
  for (tRowGroup &g : plan.Groups) {
    g.Centre = g.Dxs == std::vector<std::int32_t>{0};
    g.Three = g.Dxs == std::vector<std::int32_t>{-1, 0, 1};
    for (std::int32_t dx : g.Dxs) {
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
  plan.Square = plan.Separable && plan.Groups.size() == 3 && plan.Groups[0].Dy == -1 && plan.Groups[2].Dy == 1 &&
                plan.Groups[0].Three;
  return plan;
}

inline std::uint16_t MinU16(std::uint16_t a, std::uint16_t b) {
  return b < a ? b : a;
}

// Out := (First ? V : min(Out, V)) taken over the column offsets.
void ColumnMin(std::uint16_t *Out, const std::uint16_t *V, std::int64_t W, const tRowGroup &G, bool First,
               const morph::tRowKernels &K) {
  const auto n = static_cast<std::size_t>(W);
  if (G.Centre) {
    if (First)
      std::memcpy(Out, V, n * sizeof(std::uint16_t));
    else
      K.MinInto(Out, V, n);
    return;
  }
  if (G.Three && First) {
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
  if (First)
    FillRow(Out, n, 65535);
  for (std::int32_t dx : G.Dxs) {
    const std::int64_t lo = Max<std::int64_t>(0, -static_cast<std::int64_t>(dx));
    const std::int64_t hi = Min<std::int64_t>(W, W - dx);
    if (lo < hi)
      K.MinInto(Out + lo, V + lo + dx, static_cast<std::size_t>(hi - lo));
  }
}

// One output row y of the erosion. Row(r) gives input row r (0 <= r < H);
// Scratch holds W values.
template <class RowOf>
void ErodeRow(const tErodePlan &P, std::uint16_t *Out, std::int64_t W, std::int64_t H, std::int64_t y, RowOf Row,
              std::uint16_t *Scratch, const morph::tRowKernels &K) {
  const auto n = static_cast<std::size_t>(W);
  if (W <= 0)
    return;
  if (P.Empty) {
    FillRow(Out, n, 65535);
    return;
  }
  if (!P.Ignore && (y + P.MinDy < 0 || y + P.MaxDy >= H)) {
    FillRow(Out, n, 0);
    return;
  }
  if (P.Plus && y >= 1 && y + 1 < H) {
    const std::uint16_t *up = Row(y - 1), *mid = Row(y), *down = Row(y + 1);
    if (W == 1) {
      Out[0] = MinU16(MinU16(up[0], mid[0]), down[0]);
    } else {
      Out[0] = MinU16(MinU16(MinU16(mid[0], mid[1]), up[0]), down[0]);
      Out[W - 1] = MinU16(MinU16(MinU16(mid[W - 2], mid[W - 1]), up[W - 1]), down[W - 1]);
      if (W > 2)
        K.PlusRow(Out + 1, up + 1, mid + 1, down + 1, n - 2);
    }
  } else if (P.Separable) {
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
    if (inRange == 0) {
      FillRow(Out, n, 0);
      return;
    }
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
  } else {
    bool first = true;
    for (const tRowGroup &g : P.Groups) {
      const std::int64_t r = y + g.Dy;
      if (r < 0 || r >= H)
        continue;
      ColumnMin(Out, Row(r), W, g, first, K);
      first = false;
    }
    if (first) {
      FillRow(Out, n, 0);
      return;
    }
  }
  if (!P.Ignore) {
    // Positions whose neighbourhood leaves the plane at the sides.
    const std::int64_t left = Min<std::int64_t>(W, Max<std::int64_t>(0, -static_cast<std::int64_t>(P.MinDx)));
    const std::int64_t right = Max<std::int64_t>(0, W - Max<std::int64_t>(0, P.MaxDx));
    FillRow(Out, static_cast<std::size_t>(left), 0);
    if (right < W)
      FillRow(Out + right, static_cast<std::size_t>(W - right), 0);
  } else if (!P.HasOrigin) {
    // Without the origin a position may have no offset inside the plane: 0.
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
    const std::int64_t from = hasNonNeg ? Max<std::int64_t>(0, W - minNonNeg) : 0;
    const std::int64_t to = hasNeg ? Min<std::int64_t>(W, -maxNeg) : W;
    if (from < to)
      FillRow(Out + from, static_cast<std::size_t>(to - from), 0);
  }
}

} // namespace

void morph::ErodeWithKernels(tMMLatice &Dst, const tMMLatice &Src, const tPoints &SE, bool IgnoreBorder,
                             const tRowKernels &K) {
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
  std::vector<std::uint16_t> scratch(static_cast<std::size_t>(w));
  for (std::int64_t y = 0; y < h; ++y)
    ErodeRow(
        plan, dst + y * w, w, h, y, [&](std::int64_t r) { return src + r * w; }, scratch.data(), K);
}

void Erode(tMMLatice &Dst, const tMMLatice &Src, const tPoints &SE, bool IgnoreBorder) {
  morph::ErodeWithKernels(Dst, Src, SE, IgnoreBorder, morph::RowKernels());
}

// ---------------------------------------------------------------------------
// Successive erosions, row by row

// Rows of the intermediate stages live in rings of a few rows each. Every
// ring row is 64-byte aligned and framed by 65535 on both sides, so that the
// square and the plus run over whole rows with plain vector loops: a missing
// neighbour outside the plane reads as 65535, which never lowers a minimum
// (the border rule when offsets outside the plane take no part).

namespace {

constexpr std::int64_t RowPad = 32; // values of frame on each side of a ring row

struct tPaddedRows {
  std::vector<std::uint16_t> Buffer;
  std::uint16_t *First = nullptr; // row 0's first value
  std::int64_t Stride = 0, Rows = 0, Width = -1;

  void Layout(std::int64_t rows, std::int64_t width) {
    if (rows == Rows && width == Width)
      return;
    Rows = rows;
    Width = width;
    Stride = (width + 2 * RowPad + 31) / 32 * 32;
    Buffer.assign(static_cast<std::size_t>(rows * Stride + 32), 65535);
    // Aligned start: the frame before row 0 begins on a 64-byte boundary.
    auto address = reinterpret_cast<std::uintptr_t>(Buffer.data());
    const std::uintptr_t skip = (64 - address % 64) % 64 / sizeof(std::uint16_t);
    First = Buffer.data() + skip + RowPad;
  }
  std::uint16_t *Row(std::int64_t r) { return First + r * Stride; }
};

} // namespace

struct tErosionSequence::tState {
  struct tStage {
    tErodePlan Plan;
    std::int64_t Lag = 0;      // rows this stage runs behind the source
    std::int64_t RingRows = 1; // rows of this stage's output kept for the next
    tPaddedRows Ring;
  };
  std::vector<tStage> Stages;
  tPaddedRows Scratch;
  const morph::tRowKernels *Kernels = nullptr;
};

tErosionSequence::tErosionSequence() : State(std::make_unique<tState>()) {
}
tErosionSequence::~tErosionSequence() = default;

void tErosionSequence::UseKernels(const morph::tRowKernels *Kernels) {
  State->Kernels = Kernels;
}

void tErosionSequence::SetElements(const std::vector<tPoints> &SEs, bool IgnoreBorder) {
  State->Stages.clear();
  State->Stages.resize(SEs.size());
  for (std::size_t s = 0; s < SEs.size(); ++s)
    State->Stages[s].Plan = MakePlan(SEs[s], IgnoreBorder);
}

void tErosionSequence::Run(const std::uint16_t *Src, std::int32_t Width, std::int32_t Height,
                           const std::function<void(std::int32_t, const std::uint16_t *)> &Sink) {
  const std::int64_t w = Max(Width, 0), h = Max(Height, 0);
  auto &stages = State->Stages;
  const std::size_t count = stages.size();
  if (count == 0) {
    for (std::int64_t y = 0; y < h; ++y)
      Sink(static_cast<std::int32_t>(y), Src + y * w);
    return;
  }
  if (w == 0 || h == 0)
    return;
  // Offsets reaching further than the plane need no more rows than it has.
  std::int64_t lag = 0;
  for (std::size_t s = 0; s < count; ++s) {
    tState::tStage &stage = stages[s];
    lag += Min<std::int64_t>(stage.Plan.Down(), h - 1);
    stage.Lag = lag;
    std::int64_t rows = 1;
    if (s + 1 < count) {
      const tErodePlan &next = stages[s + 1].Plan;
      rows = Min(Min<std::int64_t>(next.Up(), h - 1) + Min<std::int64_t>(next.Down(), h - 1) + 1, h);
    }
    // A power of two, so that a row's place in the ring is a mask away.
    stage.RingRows = 1;
    while (stage.RingRows < rows)
      stage.RingRows *= 2;
    stage.Ring.Layout(stage.RingRows, w);
  }
  State->Scratch.Layout(1, w);
  std::uint16_t *scratch = State->Scratch.Row(0);
  const morph::tRowKernels &k = State->Kernels != nullptr ? *State->Kernels : morph::RowKernels();
  const auto n = static_cast<std::size_t>(w);

  bool pairs = k.SquarePair != nullptr && h >= 2;
  for (const auto &stage : stages)
    pairs = pairs && stage.Plan.Ignore && (stage.Plan.Square || stage.Plan.Plus);
  if (pairs) {
    RunInPairs(Src, w, h, Sink, k);
    return;
  }

  // At step t stage s makes row t - Lag(s): the rows below it that it needs
  // were made by the stage before in this same step or earlier, and are still
  // in that stage's ring.
  const std::int64_t last = stages.back().Lag;
  const std::int64_t ahead = stages.front().Plan.Down() + 1;
  for (std::int64_t t = 0; t < h + last; ++t) {
    // The source is read once, a row at a time between much work on cached
    // rows: fetch the row the next step needs before it is wanted.
    if (t + ahead < h) {
      const char *next = reinterpret_cast<const char *>(Src + (t + ahead) * w);
      for (std::size_t offset = 0; offset < n * sizeof(std::uint16_t); offset += 64)
        __builtin_prefetch(next + offset);
    }
    for (std::size_t s = 0; s < count; ++s) {
      tState::tStage &stage = stages[s];
      const std::int64_t r = t - stage.Lag;
      if (r < 0 || r >= h)
        continue;
      const bool padded = s > 0; // the source's rows have no frame
      auto rowOf = [&](std::int64_t row) -> const std::uint16_t * {
        if (s == 0)
          return Src + row * w;
        tState::tStage &prev = stages[s - 1];
        return prev.Ring.Row(row & (prev.RingRows - 1));
      };
      std::uint16_t *out = stage.Ring.Row(r & (stage.RingRows - 1));
      const tErodePlan &plan = stage.Plan;
      if (plan.Ignore && (plan.Square || plan.Plus) && k.SquareRow != nullptr) {
        // A row outside the plane is replaced by the middle one: a minimum
        // does not change by taking a value twice.
        const std::uint16_t *mid = rowOf(r);
        const std::uint16_t *up = r > 0 ? rowOf(r - 1) : mid, *down = r + 1 < h ? rowOf(r + 1) : mid;
        (plan.Square ? k.SquareRow : k.PlusRowWhole)(out, up, mid, down, n);
      } else if (plan.Ignore && plan.Square) {
        if (r > 0 && r + 1 < h)
          k.Min3(scratch, rowOf(r - 1), rowOf(r), rowOf(r + 1), n);
        else if (h == 1)
          std::memcpy(scratch, rowOf(r), n * sizeof(std::uint16_t));
        else
          k.Min2(scratch, rowOf(r > 0 ? r - 1 : r), rowOf(r > 0 ? r : r + 1), n);
        k.Min3H(out, scratch, n);
      } else if (plan.Ignore && plan.Plus && padded && r > 0 && r + 1 < h) {
        k.PlusRow(out, rowOf(r - 1), rowOf(r), rowOf(r + 1), n);
      } else {
        ErodeRow(plan, out, w, h, r, rowOf, scratch, k);
      }
      if (s + 1 == count)
        Sink(static_cast<std::int32_t>(r), out);
    }
  }
}

// Squares and pluses only: each stage makes two rows per step from four rows
// of the stage before, loading the middle two once for both. Stage s makes
// rows 2t - 1 - s and 2t - s at step t; the four rows it reads were made by
// then and are the four its ring holds.
void tErosionSequence::RunInPairs(const std::uint16_t *Src, std::int64_t w, std::int64_t h,
                                  const std::function<void(std::int32_t, const std::uint16_t *)> &Sink,
                                  const morph::tRowKernels &k) {
  auto &stages = State->Stages;
  const std::size_t count = stages.size();
  const auto n = static_cast<std::size_t>(w);
  for (auto &stage : stages) {
    stage.RingRows = 4;
    stage.Ring.Layout(4, w);
  }
  const auto last = static_cast<std::int64_t>(count);
  for (std::int64_t t = 0; 2 * t - last <= h - 1; ++t) {
    for (std::int64_t ahead = 2 * t + 2; ahead < Min(2 * t + 4, h); ++ahead) {
      const char *next = reinterpret_cast<const char *>(Src + ahead * w);
      for (std::size_t offset = 0; offset < n * sizeof(std::uint16_t); offset += 64)
        __builtin_prefetch(next + offset);
    }
    for (std::size_t s = 0; s < count; ++s) {
      tState::tStage &stage = stages[s];
      const std::int64_t a = 2 * t - 1 - static_cast<std::int64_t>(s);
      if (a + 1 < 0 || a > h - 1)
        continue;
      auto rowOf = [&](std::int64_t row) -> const std::uint16_t * {
        // Outside the plane the nearest row stands in: a minimum does not
        // change by taking a value twice.
        row = Max<std::int64_t>(0, Min(row, h - 1));
        if (s == 0)
          return Src + row * w;
        return stages[s - 1].Ring.Row(row & 3);
      };
      const bool square = stage.Plan.Square;
      std::uint16_t *out0 = stage.Ring.Row(a & 3), *out1 = stage.Ring.Row((a + 1) & 3);
      if (a >= 0 && a + 1 < h) {
        const std::uint16_t *r0 = a > 0 ? rowOf(a - 1) : rowOf(a), *r3 = a + 2 < h ? rowOf(a + 2) : rowOf(a + 1);
        (square ? k.SquarePair : k.PlusPair)(out0, out1, r0, rowOf(a), rowOf(a + 1), r3, n);
      } else {
        const std::int64_t r = a >= 0 ? a : a + 1; // the one row of the pair inside the plane
        (square ? k.SquareRow : k.PlusRowWhole)(stage.Ring.Row(r & 3), rowOf(r - 1), rowOf(r), rowOf(r + 1), n);
      }
      if (s + 1 == count)
        for (std::int64_t r = Max<std::int64_t>(a, 0); r <= Min(a + 1, h - 1); ++r)
          Sink(static_cast<std::int32_t>(r), stage.Ring.Row(r & 3));
    }
  }
}

void tErosionSequence::Run(tMMLatice &Dst, const tMMLatice &Src) {
  if (&Dst == &Src || Src.Data == &Dst.Storage) {
    tMMLatice result;
    Run(result, Src);
    Dst = std::move(result);
    return;
  }
  LatticeCreateLike(Dst, Src, liKeep);
  std::uint16_t *dst = Dst.Values();
  const std::int64_t w = Src.Width;
  Run(Src.Values(), Src.Width, Src.Height, [&](std::int32_t y, const std::uint16_t *row) {
    std::memcpy(dst + y * w, row, static_cast<std::size_t>(w) * sizeof(std::uint16_t));
  });
}

// ---------------------------------------------------------------------------
// Structure elements

void RingElement(tPoints &SE, double Outer, double Inner) {
  SE.clear();
  if (Outer <= 0 || Inner >= Outer)
    return;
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
      if (x != 0)
        SE.push_back({-X, Y});
      if (y != 0)
        SE.push_back({X, -Y});
      if (x != 0 && y != 0)
        SE.push_back({-X, -Y});
    }
}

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
    for (std::int32_t y = -Param; y <= Param; ++y)
      for (std::int32_t x = -r; x <= r; ++x)
        se.push_back({x, y});
    break;
  case seOctagon: {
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
    std::int32_t a = Param % 180;
    if (a < 0)
      a += 180;
    const double radians = a * 3.14159265358979323846 / 180.0;
    se.push_back({0, 0});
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

// ---------------------------------------------------------------------------
// Labelling

namespace {

const char *const TooManyParticles = "Too many particles.";

} // namespace

// The labelling works on runs (row intervals of foreground pixels) joined
// through a union-find: it reads the plane once in order, needs no flood and
// so no limit on a particle's size or shape. Labels, numbering and
// statistics are those of a 4-connected flood from each first pixel.
struct tParticleLabeller::tBuffers {
  struct tRun {
    std::uint32_t Start, End; // columns, End exclusive
  };
  std::vector<tRun> Runs;
  std::vector<std::uint32_t> Parent;  // union-find; then the particle index of each run
  std::vector<std::size_t> RowFirst;  // first run of each row, and the end
  std::vector<std::uint64_t> RowBits; // foreground bits of one row
  tParticleObjects Particles;         // every particle, before the filter
  std::vector<std::uint16_t> Numbers; // final number of each particle, 0 when dropped
  tParticleObjects Kept;

  std::uint32_t Find(std::uint32_t r) {
    while (Parent[r] != r) {
      Parent[r] = Parent[Parent[r]];
      r = Parent[r];
    }
    return r;
  }
  // The root of a set is its first run in row-major order.
  void Join(std::uint32_t a, std::uint32_t b) {
    a = Find(a);
    b = Find(b);
    if (a < b)
      Parent[b] = a;
    else if (b < a)
      Parent[a] = b;
  }

  void FindRuns(const std::uint16_t *Values, std::uint32_t W, std::uint32_t H, std::uint16_t T,
                const morph::tRowKernels &K);
};

void tParticleLabeller::tBuffers::FindRuns(const std::uint16_t *Values, std::uint32_t W, std::uint32_t H,
                                           std::uint16_t T, const morph::tRowKernels &K) {
  Runs.clear();
  Parent.clear();
  RowFirst.assign(static_cast<std::size_t>(H) + 1, 0);
  const std::size_t words = (static_cast<std::size_t>(W) + 63) / 64;
  RowBits.resize(words);
  for (std::uint32_t y = 0; y < H; ++y) {
    const std::size_t first = Runs.size();
    RowFirst[y] = first;
    K.AboveBits(Values + static_cast<std::size_t>(y) * W, W, T, RowBits.data());
    std::int64_t open = -1; // start of a run that goes on into the next word
    auto emit = [&](std::uint64_t start, std::uint64_t end) {
      const auto index = static_cast<std::uint32_t>(Runs.size());
      Runs.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
      Parent.push_back(index);
    };
    for (std::size_t wi = 0; wi < words; ++wi) {
      std::uint64_t m = RowBits[wi];
      const std::uint64_t base = wi * 64;
      if (open >= 0) {
        if (m == ~std::uint64_t{0})
          continue;
        const int end = __builtin_ctzll(~m);
        emit(static_cast<std::uint64_t>(open), base + end);
        open = -1;
        m &= ~std::uint64_t{0} << end;
      }
      while (m != 0) {
        const int start = __builtin_ctzll(m);
        const std::uint64_t gaps = ~m & (~std::uint64_t{0} << start);
        if (gaps == 0) {
          open = static_cast<std::int64_t>(base + start);
          break;
        }
        const int end = __builtin_ctzll(gaps);
        emit(base + start, base + end);
        m &= ~std::uint64_t{0} << end;
      }
    }
    if (open >= 0)
      emit(static_cast<std::uint64_t>(open), W);
    if (y == 0)
      continue;
    // Runs of this row and the one above that share a column are 4-connected.
    std::size_t i = RowFirst[y - 1], j = first;
    const std::size_t aboveEnd = first, end = Runs.size();
    // The run that ends first can meet no further run of the other row; the
    // step is taken without a branch, which the data would mispredict.
    while (i < aboveEnd && j < end) {
      const tRun a = Runs[i], b = Runs[j];
      if (a.End > b.Start && b.End > a.Start)
        Join(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
      const bool aFirst = a.End <= b.End;
      i += aFirst;
      j += !aFirst;
    }
  }
  RowFirst[H] = Runs.size();
}

tParticleLabeller::tParticleLabeller() : Buffers(std::make_unique<tBuffers>()) {
}
tParticleLabeller::~tParticleLabeller() = default;

void tParticleLabeller::Label(tUInt16s &Labels, tParticleObjects &Particles, const std::uint16_t *Values,
                              std::int32_t Width, std::int32_t Height, std::uint16_t Threshold, std::int32_t MinSize,
                              std::int32_t MaxSize) {
  Run(Labels, Particles, Values, Width, Height, Threshold, MinSize, MaxSize, false);
}

void tParticleLabeller::LabelMask(tUInt16s &Mask, tParticleObjects &Particles, const std::uint16_t *Values,
                                  std::int32_t Width, std::int32_t Height, std::uint16_t Threshold,
                                  std::int32_t MinSize, std::int32_t MaxSize) {
  Run(Mask, Particles, Values, Width, Height, Threshold, MinSize, MaxSize, true);
}

void tParticleLabeller::Run(tUInt16s &Labels, tParticleObjects &Particles, const std::uint16_t *Values,
                            std::int32_t Width, std::int32_t Height, std::uint16_t Threshold, std::int32_t MinSize,
                            std::int32_t MaxSize, bool MaskOnly) {
  const std::int64_t count = static_cast<std::int64_t>(Width) * Height;
  if (Width < 0 || Height < 0 || count > INT32_MAX)
    throw ELaticeError(InvalidSize);
  const auto n = static_cast<std::size_t>(count);
  const auto w = static_cast<std::uint32_t>(Width), h = static_cast<std::uint32_t>(Height);
  if (MaxSize == -1)
    MaxSize = INT32_MAX;
  tBuffers &b = *Buffers;
  const morph::tRowKernels &k = Kernels != nullptr ? *Kernels : morph::RowKernels();

  Labels.resize(n);
  if (n == 0) {
    Particles.clear();
    return;
  }
  b.FindRuns(Values, w, h, Threshold, k);

  // Particles in the order of their first runs, i.e. of their first pixels.
  // A run's parent is an earlier run of the same particle, already numbered.
  b.Particles.clear();
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::size_t r = b.RowFirst[y]; r < b.RowFirst[y + 1]; ++r) {
      const std::uint32_t parent = b.Parent[r];
      std::uint32_t index;
      if (parent == r) {
        index = static_cast<std::uint32_t>(b.Particles.size());
        tParticleObject p;
        p.SeedX = static_cast<std::int32_t>(b.Runs[r].Start);
        p.SeedY = static_cast<std::int32_t>(y);
        b.Particles.push_back(p);
      } else {
        index = b.Parent[parent];
      }
      b.Parent[r] = index;
      tParticleObject &p = b.Particles[index];
      const std::int64_t start = b.Runs[r].Start, end = b.Runs[r].End, length = end - start;
      p.PixelCount += static_cast<std::int32_t>(length);
      p.SumX += (start + end - 1) * length / 2;
      p.SumY += static_cast<std::int64_t>(y) * length;
      if (y == 0 || y + 1 == h)
        p.BorderCount += static_cast<std::int32_t>(length) * ((y == 0) + (y + 1 == h));
      else
        p.BorderCount += (start == 0) + (end == static_cast<std::int64_t>(w));
    }

  // From here on Values is not read: it may be Labels' own storage.
  if (MinSize > MaxSize && !b.Particles.empty())
    throw EError("Size range error.");
  b.Numbers.resize(b.Particles.size());
  b.Kept.clear();
  for (std::size_t i = 0; i < b.Particles.size(); ++i) {
    const tParticleObject &p = b.Particles[i];
    if (p.PixelCount < MinSize || p.PixelCount > MaxSize) {
      b.Numbers[i] = 0;
      continue;
    }
    // Past 65535 the labels could not tell particles apart.
    if (b.Kept.size() == 65535)
      throw EError(TooManyParticles);
    b.Kept.push_back(p);
    b.Numbers[i] = static_cast<std::uint16_t>(b.Kept.size());
  }

  std::uint16_t *labels = Labels.data();
  std::memset(labels, 0, n * sizeof(std::uint16_t));
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint16_t *row = labels + static_cast<std::size_t>(y) * w;
    for (std::size_t r = b.RowFirst[y]; r < b.RowFirst[y + 1]; ++r) {
      const std::uint16_t number = b.Numbers[b.Parent[r]];
      if (number != 0)
        std::fill(row + b.Runs[r].Start, row + b.Runs[r].End, MaskOnly ? 65535 : number);
    }
  }
  Particles.swap(b.Kept);
}

void LabelParticles(tUInt16s &Labels, tParticleObjects &Particles, const tUInt16s &Mask, std::int32_t Width) {
  const std::size_t n = Mask.size();
  if (n > 0 && (Width <= 0 || n % static_cast<std::size_t>(Width) != 0 || n > INT32_MAX))
    throw ELaticeError(InvalidSize);
  if (n == 0) {
    Labels.clear();
    Particles.clear();
    return;
  }
  tParticleLabeller labeller;
  labeller.Label(Labels, Particles, Mask.data(), Width, static_cast<std::int32_t>(n / static_cast<std::size_t>(Width)),
                 0, 0, -1);
}

void FilterParticlesBySize(tUInt16s &Labels, tParticleObjects &Particles, std::int32_t MinSize, std::int32_t MaxSize) {
  if (Particles.empty())
    return;
  if (MaxSize == -1)
    MaxSize = INT32_MAX;
  if (MinSize > MaxSize)
    throw EError("Size range error.");
  // New numbers by old label; labels without a record (not made by
  // LabelParticles) become 0.
  std::vector<std::uint16_t> renumber(65536, 0);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < Particles.size(); ++k) {
    const std::int32_t size = Particles[k].PixelCount;
    if (size < MinSize || size > MaxSize)
      continue;
    Particles[kept] = Particles[k];
    ++kept;
    if (k < 65535)
      renumber[k + 1] = static_cast<std::uint16_t>(kept);
  }
  Particles.resize(kept);
  const std::uint16_t *map = renumber.data();
  for (std::uint16_t &label : Labels)
    label = map[label];
}
