// Particle labelling: the one-pass labeller (threshold, 4-connected
// labelling and size filter), LabelParticles and FilterParticlesBySize.

#include <algorithm>
#include <climits>
#include <cstring>

#include "qvMathMorph.h"
#include "qvMathMorphKernels.h"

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
  // FindRuns in Bands bands of rows through the share: the same runs, and
  // sets with the same first runs.
  void FindRunsInBands(const std::uint16_t *Values, std::uint32_t W, std::uint32_t H, std::uint16_t T,
                       const morph::tRowKernels &K, std::size_t Bands, tWorkShare &Share);
  void JoinRows(std::size_t AboveFirst, std::size_t First) { JoinRows(AboveFirst, First, Runs.size()); }
  void JoinRows(std::size_t AboveFirst, std::size_t First, std::size_t End);
  void NumberParticles(std::uint32_t W, std::uint32_t H);
  void KeepBySize(std::int32_t MinSize, std::int32_t MaxSize);
  void WriteLabels(std::uint16_t *Labels, std::uint32_t W, std::uint32_t H, bool MaskOnly) const {
    WriteLabels(Labels, W, 0, H, MaskOnly);
  }
  // Rows First to End - 1 only.
  void WriteLabels(std::uint16_t *Labels, std::uint32_t W, std::uint32_t First, std::uint32_t End, bool MaskOnly) const;
};

namespace {

// The runs of one row of foreground bits, in order: Emit(start, end).
template <class tEmit> void RowRuns(const std::uint64_t *Bits, std::uint32_t W, tEmit &&Emit) {
  const std::size_t words = (static_cast<std::size_t>(W) + 63) / 64;
  std::int64_t open = -1; // start of a run that goes on into the next word
  for (std::size_t wi = 0; wi < words; ++wi) {
    std::uint64_t m = Bits[wi];
    const std::uint64_t base = wi * 64;
    if (open >= 0) {
      if (m == ~std::uint64_t{0})
        continue;
      const int end = __builtin_ctzll(~m);
      Emit(static_cast<std::uint64_t>(open), base + end);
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
      Emit(base + start, base + end);
      m &= ~std::uint64_t{0} << end;
    }
  }
  if (open >= 0)
    Emit(static_cast<std::uint64_t>(open), W);
}

// The number of runs in one row of foreground bits: its rising edges.
std::size_t RowRunCount(const std::uint64_t *Bits, std::uint32_t W) {
  const std::size_t words = (static_cast<std::size_t>(W) + 63) / 64;
  std::size_t count = 0;
  std::uint64_t carry = 0; // the last bit of the word before
  for (std::size_t wi = 0; wi < words; ++wi) {
    const std::uint64_t m = Bits[wi];
    count += static_cast<std::size_t>(__builtin_popcountll(m & ~((m << 1) | carry)));
    carry = m >> 63;
  }
  return count;
}

} // namespace

void tParticleLabeller::tBuffers::FindRuns(const std::uint16_t *Values, std::uint32_t W, std::uint32_t H,
                                           std::uint16_t T, const morph::tRowKernels &K) {
  Runs.clear();
  Parent.clear();
  // A row holds at most ceil(W / 2) runs. Reserved at that bound, the
  // buffers are never copied while they grow, and a caller that labels
  // plane after plane touches only the pages its runs need.
  const std::size_t most = (static_cast<std::size_t>(W) + 1) / 2 * H;
  Runs.reserve(most);
  Parent.reserve(most);
  RowFirst.assign(static_cast<std::size_t>(H) + 1, 0);
  const std::size_t words = (static_cast<std::size_t>(W) + 63) / 64;
  RowBits.resize(words);
  for (std::uint32_t y = 0; y < H; ++y) {
    const std::size_t first = Runs.size();
    RowFirst[y] = first;
    K.AboveBits(Values + static_cast<std::size_t>(y) * W, W, T, RowBits.data());
    RowRuns(RowBits.data(), W, [this](std::uint64_t start, std::uint64_t end) {
      const auto index = static_cast<std::uint32_t>(Runs.size());
      Runs.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
      Parent.push_back(index);
    });
    if (y > 0)
      JoinRows(RowFirst[y - 1], first);
  }
  RowFirst[H] = Runs.size();
}

void tParticleLabeller::tBuffers::FindRunsInBands(const std::uint16_t *Values, std::uint32_t W, std::uint32_t H,
                                                  std::uint16_t T, const morph::tRowKernels &K, std::size_t Bands,
                                                  tWorkShare &Share) {
  const std::size_t words = (static_cast<std::size_t>(W) + 63) / 64;
  const auto bandRows = [H, Bands](std::size_t band) {
    const tPartRange rows = PartRange(H, band, Bands);
    return std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(rows.First),
                                                   static_cast<std::uint32_t>(rows.End));
  };
  // The runs of every row counted first, so that each band writes its runs
  // in place; the row's bits are made again for the writing.
  RowFirst.assign(static_cast<std::size_t>(H) + 1, 0);
  Share.ForEach(Bands, [&](std::size_t band) {
    std::vector<std::uint64_t> bits(words);
    const auto [first, end] = bandRows(band);
    for (std::uint32_t y = first; y < end; ++y) {
      K.AboveBits(Values + static_cast<std::size_t>(y) * W, W, T, bits.data());
      RowFirst[y + 1] = RowRunCount(bits.data(), W);
    }
  });
  for (std::uint32_t y = 0; y < H; ++y)
    RowFirst[y + 1] += RowFirst[y];
  Runs.resize(RowFirst[H]);
  Parent.resize(RowFirst[H]);
  // A band's sets join only runs of its own rows: the bands touch no
  // common parent until their edges are joined, one after another, below.
  Share.ForEach(Bands, [&](std::size_t band) {
    std::vector<std::uint64_t> bits(words);
    const auto [first, end] = bandRows(band);
    for (std::uint32_t y = first; y < end; ++y) {
      K.AboveBits(Values + static_cast<std::size_t>(y) * W, W, T, bits.data());
      std::size_t r = RowFirst[y];
      RowRuns(bits.data(), W, [this, &r](std::uint64_t from, std::uint64_t to) {
        Runs[r] = {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to)};
        Parent[r] = static_cast<std::uint32_t>(r);
        ++r;
      });
      if (y > first)
        JoinRows(RowFirst[y - 1], RowFirst[y], RowFirst[y + 1]);
    }
  });
  for (std::size_t band = 1; band < Bands; ++band)
    if (const std::uint32_t y = bandRows(band).first; y > 0 && y < H)
      JoinRows(RowFirst[y - 1], RowFirst[y], RowFirst[y + 1]);
}

// Runs of a row (from First to End) and of the row above (from AboveFirst
// to First) that share a column are 4-connected.
void tParticleLabeller::tBuffers::JoinRows(std::size_t AboveFirst, std::size_t First, std::size_t End) {
  std::size_t i = AboveFirst, j = First;
  const std::size_t end = End;
  // The run that ends first can meet no further run of the other row; the
  // step is taken without a branch, which the data would mispredict.
  while (i < First && j < end) {
    const tRun a = Runs[i], b = Runs[j];
    if (a.End > b.Start && b.End > a.Start)
      Join(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
    const bool aFirst = a.End <= b.End;
    i += aFirst;
    j += !aFirst;
  }
}

// Particles in the order of their first runs, i.e. of their first pixels,
// with their statistics. A run's parent is an earlier run of the same
// particle, already numbered; afterwards Parent holds each run's particle.
void tParticleLabeller::tBuffers::NumberParticles(std::uint32_t W, std::uint32_t H) {
  Particles.clear();
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::size_t r = RowFirst[y]; r < RowFirst[y + 1]; ++r) {
      const std::uint32_t parent = Parent[r];
      std::uint32_t index;
      if (parent == r) {
        index = static_cast<std::uint32_t>(Particles.size());
        tParticleObject p;
        p.SeedX = static_cast<std::int32_t>(Runs[r].Start);
        p.SeedY = static_cast<std::int32_t>(y);
        Particles.push_back(p);
      } else {
        index = Parent[parent];
      }
      Parent[r] = index;
      tParticleObject &p = Particles[index];
      const std::int64_t start = Runs[r].Start, end = Runs[r].End, length = end - start;
      p.PixelCount += static_cast<std::int32_t>(length);
      p.SumX += (start + end - 1) * length / 2;
      p.SumY += static_cast<std::int64_t>(y) * length;
      if (y == 0 || y + 1 == H)
        p.BorderCount += static_cast<std::int32_t>(length) * ((y == 0) + (y + 1 == H));
      else
        p.BorderCount += (start == 0) + (end == static_cast<std::int64_t>(W));
    }
}

// The kept particles and each particle's final number (0 when dropped).
void tParticleLabeller::tBuffers::KeepBySize(std::int32_t MinSize, std::int32_t MaxSize) {
  if (MinSize > MaxSize && !Particles.empty())
    throw EError("Size range error.");
  Numbers.resize(Particles.size());
  Kept.clear();
  for (std::size_t i = 0; i < Particles.size(); ++i) {
    const tParticleObject &p = Particles[i];
    if (p.PixelCount < MinSize || p.PixelCount > MaxSize) {
      Numbers[i] = 0;
      continue;
    }
    // Past 65535 the labels could not tell particles apart.
    if (Kept.size() == 65535)
      throw EError(TooManyParticles);
    Kept.push_back(p);
    Numbers[i] = static_cast<std::uint16_t>(Kept.size());
  }
}

void tParticleLabeller::tBuffers::WriteLabels(std::uint16_t *Labels, std::uint32_t W, std::uint32_t First,
                                              std::uint32_t End, bool MaskOnly) const {
  std::memset(Labels + static_cast<std::size_t>(First) * W, 0,
              static_cast<std::size_t>(W) * (End - First) * sizeof(std::uint16_t));
  for (std::uint32_t y = First; y < End; ++y) {
    std::uint16_t *row = Labels + static_cast<std::size_t>(y) * W;
    for (std::size_t r = RowFirst[y]; r < RowFirst[y + 1]; ++r) {
      const std::uint16_t number = Numbers[Parent[r]];
      if (number != 0)
        std::fill(row + Runs[r].Start, row + Runs[r].End, MaskOnly ? 65535 : number);
    }
  }
}

tParticleLabeller::tParticleLabeller() : Buffers(std::make_unique<tBuffers>()) {
}
tParticleLabeller::~tParticleLabeller() = default;

void tParticleLabeller::Label(tUInt16s &Labels, tParticleObjects &Particles, const std::uint16_t *Values,
                              std::int32_t Width, std::int32_t Height, std::uint16_t Threshold, std::int32_t MinSize,
                              std::int32_t MaxSize, tWorkShare *Share) {
  Run(Labels, Particles, Values, Width, Height, Threshold, MinSize, MaxSize, false, Share);
}

void tParticleLabeller::LabelMask(tUInt16s &Mask, tParticleObjects &Particles, const std::uint16_t *Values,
                                  std::int32_t Width, std::int32_t Height, std::uint16_t Threshold,
                                  std::int32_t MinSize, std::int32_t MaxSize) {
  Run(Mask, Particles, Values, Width, Height, Threshold, MinSize, MaxSize, true, nullptr);
}

void tParticleLabeller::Run(tUInt16s &Labels, tParticleObjects &Particles, const std::uint16_t *Values,
                            std::int32_t Width, std::int32_t Height, std::uint16_t Threshold, std::int32_t MinSize,
                            std::int32_t MaxSize, bool MaskOnly, tWorkShare *Share) {
  const std::int64_t count = static_cast<std::int64_t>(Width) * Height;
  if (Width < 0 || Height < 0 || count > INT32_MAX)
    throw ELaticeError(morph::InvalidSize);
  const auto n = static_cast<std::size_t>(count);
  const auto w = static_cast<std::uint32_t>(Width), h = static_cast<std::uint32_t>(Height);
  tBuffers &b = *Buffers;
  Labels.resize(n);
  if (n == 0) {
    Particles.clear();
    return;
  }
  const morph::tRowKernels &kernels = Kernels != nullptr ? *Kernels : morph::RowKernels();
  // Bands only while threads wait to take them: alone, the rows counted
  // first would cost a pass for nothing.
  const std::size_t bands = BandsWhileHelped(Share, h);
  if (bands > 1)
    b.FindRunsInBands(Values, w, h, Threshold, kernels, bands, *Share);
  else
    b.FindRuns(Values, w, h, Threshold, kernels);
  b.NumberParticles(w, h);
  // From here on Values is not read: it may be Labels' own storage.
  b.KeepBySize(MinSize, MaxSize == -1 ? INT32_MAX : MaxSize);
  ForEachPart(Share, bands, [&](std::size_t band) {
    const tPartRange rows = PartRange(h, band, bands);
    b.WriteLabels(Labels.data(), w, static_cast<std::uint32_t>(rows.First), static_cast<std::uint32_t>(rows.End),
                  MaskOnly);
  });
  Particles.swap(b.Kept);
}

void LabelParticles(tUInt16s &Labels, tParticleObjects &Particles, const tUInt16s &Mask, std::int32_t Width) {
  const std::size_t n = Mask.size();
  if (n > 0 && (Width <= 0 || n % static_cast<std::size_t>(Width) != 0 || n > INT32_MAX))
    throw ELaticeError(morph::InvalidSize);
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
