// Successive erosions, row by row.
//
// Rows of the intermediate stages live in rings of a few rows each. Every
// ring row is 64-byte aligned and framed by 65535 on both sides, so that the
// square and the plus run over whole rows with plain vector loops: a missing
// neighbour outside the plane reads as 65535, which never lowers a minimum
// (the border rule when offsets outside the plane take no part).

#include <cstring>
#include <utility>

#include "qvMathMorph.h"
#include "qvMathMorphErodeRow.h"
#include "qvMathMorphKernels.h"

using morph::tErodePlan;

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
  std::uint16_t *Row(std::int64_t r) const { return First + r * Stride; }
};

// The source is read once, a row at a time between much work on cached
// rows: its next rows are fetched before they are wanted.
void PrefetchRow(const std::uint16_t *Row, std::size_t N) {
  const char *bytes = reinterpret_cast<const char *>(Row);
  for (std::size_t offset = 0; offset < N * sizeof(std::uint16_t); offset += 64)
    __builtin_prefetch(bytes + offset);
}

} // namespace

struct tErosionSequence::tState {
  using tSink = std::function<void(std::int32_t, const std::uint16_t *)>;
  struct tStage {
    tErodePlan Plan;
    std::int64_t Lag = 0;      // rows this stage runs behind the source
    std::int64_t RingRows = 1; // rows of this stage's output kept for the next
    tPaddedRows Ring;
  };
  std::vector<tStage> Stages;
  tPaddedRows Scratch;
  const morph::tRowKernels *Kernels = nullptr;
  // The plane of the run in progress.
  const std::uint16_t *Src = nullptr;
  std::int64_t W = 0, H = 0;

  void LayOutRings();
  bool RunsInPairs(const morph::tRowKernels &K) const;
  void RunRowByRow(const tSink &Sink, const morph::tRowKernels &K);
  void RunInPairs(const tSink &Sink, const morph::tRowKernels &K);
  void MakeRow(std::size_t S, std::int64_t R, const morph::tRowKernels &K);

  // Row `Row` (inside the plane) of stage S's input: the source's, or the
  // stage before's in its ring.
  const std::uint16_t *InputRow(std::size_t S, std::int64_t Row) {
    if (S == 0)
      return Src + Row * W;
    const tStage &prev = Stages[S - 1];
    return prev.Ring.Row(Row & (prev.RingRows - 1));
  }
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
    State->Stages[s].Plan = morph::MakePlan(SEs[s], IgnoreBorder);
}

void tErosionSequence::Run(const std::uint16_t *Src, std::int32_t Width, std::int32_t Height,
                           const std::function<void(std::int32_t, const std::uint16_t *)> &Sink) {
  tState &state = *State;
  state.Src = Src;
  state.W = Max(Width, 0);
  state.H = Max(Height, 0);
  if (state.Stages.empty()) {
    for (std::int64_t y = 0; y < state.H; ++y)
      Sink(static_cast<std::int32_t>(y), Src + y * state.W);
    return;
  }
  if (state.W == 0 || state.H == 0)
    return;
  const morph::tRowKernels &k = state.Kernels != nullptr ? *state.Kernels : morph::RowKernels();
  state.Scratch.Layout(1, state.W);
  if (state.RunsInPairs(k)) {
    state.RunInPairs(Sink, k);
  } else {
    state.LayOutRings();
    state.RunRowByRow(Sink, k);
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

// Each stage's lag behind the source and the rows of its output the next
// stage needs at once. Offsets reaching further than the plane need no more
// rows than it has.
void tErosionSequence::tState::LayOutRings() {
  std::int64_t lag = 0;
  for (std::size_t s = 0; s < Stages.size(); ++s) {
    tStage &stage = Stages[s];
    lag += Min<std::int64_t>(stage.Plan.Down(), H - 1);
    stage.Lag = lag;
    std::int64_t rows = 1;
    if (s + 1 < Stages.size()) {
      const tErodePlan &next = Stages[s + 1].Plan;
      rows = Min(Min<std::int64_t>(next.Up(), H - 1) + Min<std::int64_t>(next.Down(), H - 1) + 1, H);
    }
    // A power of two, so that a row's place in the ring is a mask away.
    stage.RingRows = 1;
    while (stage.RingRows < rows)
      stage.RingRows *= 2;
    stage.Ring.Layout(stage.RingRows, W);
  }
}

bool tErosionSequence::tState::RunsInPairs(const morph::tRowKernels &K) const {
  bool pairs = K.SquarePair != nullptr && H >= 2;
  for (const tStage &stage : Stages)
    pairs = pairs && stage.Plan.Ignore && (stage.Plan.Square || stage.Plan.Plus);
  return pairs;
}

// At step t stage s makes row t - Lag(s): the rows below it that it needs
// were made by the stage before in this same step or earlier, and are still
// in that stage's ring.
void tErosionSequence::tState::RunRowByRow(const tSink &Sink, const morph::tRowKernels &K) {
  const std::size_t count = Stages.size();
  const std::int64_t last = Stages.back().Lag;
  const std::int64_t ahead = Stages.front().Plan.Down() + 1;
  for (std::int64_t t = 0; t < H + last; ++t) {
    if (t + ahead < H)
      PrefetchRow(Src + (t + ahead) * W, static_cast<std::size_t>(W));
    for (std::size_t s = 0; s < count; ++s) {
      const std::int64_t r = t - Stages[s].Lag;
      if (r < 0 || r >= H)
        continue;
      MakeRow(s, r, K);
      if (s + 1 == count)
        Sink(static_cast<std::int32_t>(r), Stages[s].Ring.Row(r & (Stages[s].RingRows - 1)));
    }
  }
}

// Row R of stage S into its ring, by the fastest way the stage's element and
// the kernels allow.
void tErosionSequence::tState::MakeRow(std::size_t S, std::int64_t R, const morph::tRowKernels &K) {
  tStage &stage = Stages[S];
  const tErodePlan &plan = stage.Plan;
  const auto n = static_cast<std::size_t>(W);
  auto rowOf = [&](std::int64_t row) { return InputRow(S, row); };
  std::uint16_t *out = stage.Ring.Row(R & (stage.RingRows - 1));
  std::uint16_t *scratch = Scratch.Row(0);
  const bool padded = S > 0; // the source's rows have no frame
  if (plan.Ignore && (plan.Square || plan.Plus) && K.SquareRow != nullptr) {
    // A row outside the plane is replaced by the middle one: a minimum
    // does not change by taking a value twice.
    const std::uint16_t *mid = rowOf(R);
    const std::uint16_t *up = R > 0 ? rowOf(R - 1) : mid, *down = R + 1 < H ? rowOf(R + 1) : mid;
    (plan.Square ? K.SquareRow : K.PlusRowWhole)(out, up, mid, down, n);
  } else if (plan.Ignore && plan.Square) {
    if (R > 0 && R + 1 < H)
      K.Min3(scratch, rowOf(R - 1), rowOf(R), rowOf(R + 1), n);
    else if (H == 1)
      std::memcpy(scratch, rowOf(R), n * sizeof(std::uint16_t));
    else
      K.Min2(scratch, rowOf(R > 0 ? R - 1 : R), rowOf(R > 0 ? R : R + 1), n);
    K.Min3H(out, scratch, n);
  } else if (plan.Ignore && plan.Plus && padded && R > 0 && R + 1 < H) {
    K.PlusRow(out, rowOf(R - 1), rowOf(R), rowOf(R + 1), n);
  } else {
    morph::ErodeRow(plan, out, W, H, R, rowOf, scratch, K);
  }
}

// Squares and pluses only: each stage makes two rows per step from four rows
// of the stage before, loading the middle two once for both. Stage s makes
// rows 2t - 1 - s and 2t - s at step t; the four rows it reads were made by
// then and are the four its ring holds.
void tErosionSequence::tState::RunInPairs(const tSink &Sink, const morph::tRowKernels &K) {
  const std::size_t count = Stages.size();
  const auto n = static_cast<std::size_t>(W);
  for (tStage &stage : Stages) {
    stage.RingRows = 4;
    stage.Ring.Layout(4, W);
  }
  const auto last = static_cast<std::int64_t>(count);
  for (std::int64_t t = 0; 2 * t - last <= H - 1; ++t) {
    for (std::int64_t ahead = 2 * t + 2; ahead < Min(2 * t + 4, H); ++ahead)
      PrefetchRow(Src + ahead * W, n);
    for (std::size_t s = 0; s < count; ++s) {
      tStage &stage = Stages[s];
      const std::int64_t a = 2 * t - 1 - static_cast<std::int64_t>(s);
      if (a + 1 < 0 || a > H - 1)
        continue;
      // Outside the plane the nearest row stands in: a minimum does not
      // change by taking a value twice.
      auto rowOf = [&](std::int64_t row) { return InputRow(s, Max<std::int64_t>(0, Min(row, H - 1))); };
      const bool square = stage.Plan.Square;
      std::uint16_t *out0 = stage.Ring.Row(a & 3), *out1 = stage.Ring.Row((a + 1) & 3);
      if (a >= 0 && a + 1 < H) {
        const std::uint16_t *r0 = a > 0 ? rowOf(a - 1) : rowOf(a), *r3 = a + 2 < H ? rowOf(a + 2) : rowOf(a + 1);
        (square ? K.SquarePair : K.PlusPair)(out0, out1, r0, rowOf(a), rowOf(a + 1), r3, n);
      } else {
        const std::int64_t r = a >= 0 ? a : a + 1; // the one row of the pair inside the plane
        (square ? K.SquareRow : K.PlusRowWhole)(stage.Ring.Row(r & 3), rowOf(r - 1), rowOf(r), rowOf(r + 1), n);
      }
      if (s + 1 == count)
        for (std::int64_t r = Max<std::int64_t>(a, 0); r <= Min(a + 1, H - 1); ++r)
          Sink(static_cast<std::int32_t>(r), stage.Ring.Row(r & 3));
    }
  }
}
