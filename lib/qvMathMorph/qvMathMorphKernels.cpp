/*
 * Provides the 16-bit row kernels behind erosion in up to three instruction-set variants and
 * chooses among them at run time. Each namespace defines its own AboveBits and four whole-row
 * constants and then includes the same .inc text, so these names must stand before the include.
 * Only the AVX-512 variant has whole-row kernels; the others set them to null. RowKernels returns
 * the widest variant the processor supports, while SupportedRowKernels lists each one it can run.
 */
#include "qvMathMorphKernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORPH_HAVE_X86_VARIANTS 1
#include <immintrin.h>
#endif

namespace morph {

// Each instruction set gets its own AboveBits (a compare-to-bit-mask that
// compilers do not find by themselves); the loops of the .inc are vectorised
// by the compiler.

namespace base {
// Declared ahead because AboveBits hands it the values left after the last full group of 64.
static void AboveBitsTail(const std::uint16_t *, std::size_t, std::size_t, std::uint16_t, std::uint64_t *);
// Sets bit i % 64 of Bits[i / 64] where V[i] is above T, compared as unsigned values. A value
// equal to T gives 0.
static void AboveBits(const std::uint16_t *V, std::size_t N, std::uint16_t T, std::uint64_t *Bits) {
  std::size_t i = 0;
#ifdef MORPH_HAVE_X86_VARIANTS
  // SSE2 belongs to every x86-64 processor but has only signed 16-bit comparisons, hence the
  // detour through saturating subtraction.
  const __m128i t = _mm_set1_epi16(static_cast<short>(T)), zero = _mm_setzero_si128();
  for (; i + 64 <= N; i += 64) {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < 64; k += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(V + i + k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(V + i + k + 8));
      // a - T saturates to 0 exactly where a <= T.
      const __m128i notAbove =
          _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(a, t), zero), _mm_cmpeq_epi16(_mm_subs_epu16(b, t), zero));
      // Inverting the 16-bit mask also sets the upper bits of the int. Without the cut to 0xFFFF
      // they would be shifted into the places of later values and mark them as above.
      m |= static_cast<std::uint64_t>(~_mm_movemask_epi8(notAbove) & 0xFFFF) << k;
    }
    Bits[i / 64] = m;
  }
#else
  for (; i + 64 <= N; i += 64) {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < 64; ++k)
      m |= static_cast<std::uint64_t>(V[i + k] > T) << k;
    Bits[i / 64] = m;
  }
#endif
  // Here i is a multiple of 64, so the tail begins with a fresh word of Bits.
  AboveBitsTail(V, i, N, T, Bits);
}
// Null says that the variant has no whole-row kernel. The erosion sequence tests only the square
// kernels for null before it calls either a square or a plus one, so the four have to be present
// or absent together.
constexpr auto SquareRowWhole = nullptr;
constexpr auto PlusWhole = nullptr;
constexpr auto SquarePairs = nullptr;
constexpr auto PlusPairs = nullptr;
#include "qvMathMorphKernels.inc"
} // namespace base

#ifdef MORPH_HAVE_X86_VARIANTS

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
static void AboveBitsTail(const std::uint16_t *, std::size_t, std::size_t, std::uint16_t, std::uint64_t *);
// Same result as the base version, with 32 values per inner step and two steps per word.
static void AboveBits(const std::uint16_t *V, std::size_t N, std::uint16_t T, std::uint64_t *Bits) {
  const __m256i t = _mm256_set1_epi16(static_cast<short>(T)), zero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 64 <= N; i += 64) {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < 64; k += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(V + i + k));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(V + i + k + 16));
      // Packing yields the quarters a low, b low, a high, b high. The selector 0xD8 takes them in
      // the order 0, 2, 1, 3, which restores the order of the columns.
      const __m256i packed = _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_subs_epu16(a, t), zero),
                                                _mm256_cmpeq_epi16(_mm256_subs_epu16(b, t), zero));
      // packs works per 128-bit lane; put the quarters back in order.
      const __m256i notAbove = _mm256_permute4x64_epi64(packed, 0xD8);
      // The cast to 32 bits unsigned comes before widening; a negative int would otherwise spread
      // its sign over the upper half of the word.
      m |= static_cast<std::uint64_t>(~static_cast<std::uint32_t>(_mm256_movemask_epi8(notAbove))) << k;
    }
    Bits[i / 64] = m;
  }
  AboveBitsTail(V, i, N, T, Bits);
}
constexpr auto SquareRowWhole = nullptr;
constexpr auto PlusWhole = nullptr;
constexpr auto SquarePairs = nullptr;
constexpr auto PlusPairs = nullptr;
#include "qvMathMorphKernels.inc"
} // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif
namespace avx512 {
static void AboveBitsTail(const std::uint16_t *, std::size_t, std::size_t, std::uint16_t, std::uint64_t *);
static void AboveBits(const std::uint16_t *V, std::size_t N, std::uint16_t T, std::uint64_t *Bits) {
  const __m512i t = _mm512_set1_epi16(static_cast<short>(T));
  std::size_t i = 0;
  for (; i + 64 <= N; i += 64) {
    // AVX-512BW compares unsigned 16-bit values directly and returns one bit for each. Both halves
    // are held in 64 bits so that the shift by 32 keeps the upper one.
    const std::uint64_t low = _mm512_cmpgt_epu16_mask(_mm512_loadu_si512(V + i), t);
    const std::uint64_t high = _mm512_cmpgt_epu16_mask(_mm512_loadu_si512(V + i + 32), t);
    Bits[i / 64] = low | high << 32;
  }
  AboveBitsTail(V, i, N, T, Bits);
}

// The whole-row kernels slide along the row one vector at a time; the
// columns i - 1 and i + 1 come from the neighbouring vectors by a two-source
// permutation instead of further (line-splitting) loads. Values past the
// row's end are loaded as 65535 under a mask and never stored.
static inline __m512i LeftNeighbours(__m512i Prev, __m512i Cur) {
  // Indices 0 to 31 select from Prev and 32 to 63 from Cur. The arguments run from the highest
  // lane down, so lane 0 gets 31, the last value of Prev, and lane 1 gets 32, the first of Cur.
  const __m512i index = _mm512_set_epi16(62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43,
                                         42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31);
  return _mm512_permutex2var_epi16(Prev, index, Cur);
}
static inline __m512i RightNeighbours(__m512i Cur, __m512i Next) {
  // The mirror case: lane 0 takes value 1 of Cur, and lane 31 takes index 32, the first value of
  // Next.
  const __m512i index = _mm512_set_epi16(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  return _mm512_permutex2var_epi16(Cur, index, Next);
}
static inline __m512i LoadOrTop(const std::uint16_t *Row, std::size_t I, std::size_t N) {
  // All bits set is 65535 in each unsigned lane, which leaves a minimum unchanged.
  const __m512i top = _mm512_set1_epi16(-1);
  if (I + 32 <= N)
    return _mm512_loadu_si512(Row + I);
  if (I >= N)
    return top;
  // Between 1 and 31 values remain here, so the shift stays below the width of the type. With N =
  // 40 and I = 32 the mask is 0xFF, and the other 24 lanes are 65535.
  return _mm512_mask_loadu_epi16(top, static_cast<__mmask32>((std::uint32_t{1} << (N - I)) - 1), Row + I);
}
// Requires I < N, which the loops of the callers ensure; the mask then leaves memory past the
// row's end untouched.
static inline void StoreRow(std::uint16_t *Row, std::size_t I, std::size_t N, __m512i V) {
  if (I + 32 <= N)
    _mm512_storeu_si512(Row + I, V);
  else
    _mm512_mask_storeu_epi16(Row + I, static_cast<__mmask32>((std::uint32_t{1} << (N - I)) - 1), V);
}

static void SquareRowAvx512(std::uint16_t *Out, const std::uint16_t *Up, const std::uint16_t *Mid,
                            const std::uint16_t *Down, std::size_t N) {
  // Takes the minimum down the three rows first. The minimum of three neighbouring columns then
  // covers all nine values of the square.
  auto column = [&](std::size_t i) {
    return _mm512_min_epu16(_mm512_min_epu16(LoadOrTop(Up, i, N), LoadOrTop(Mid, i, N)), LoadOrTop(Down, i, N));
  };
  // There is no column before the first, so 65535 stands in for it. At the far end LoadOrTop does
  // the same.
  __m512i prev = _mm512_set1_epi16(-1), cur = column(0);
  for (std::size_t i = 0; i < N; i += 32) {
    const __m512i next = column(i + 32);
    const __m512i m = _mm512_min_epu16(_mm512_min_epu16(LeftNeighbours(prev, cur), cur), RightNeighbours(cur, next));
    StoreRow(Out, i, N, m);
    // Passing the vectors on means that each column minimum is computed once, although it serves
    // as next, current and previous.
    prev = cur;
    cur = next;
  }
}

// Only the middle row needs its side neighbours, so only Mid slides; Up and Down add the value of
// their own column.
static void PlusRowAvx512(std::uint16_t *Out, const std::uint16_t *Up, const std::uint16_t *Mid,
                          const std::uint16_t *Down, std::size_t N) {
  __m512i prev = _mm512_set1_epi16(-1), cur = LoadOrTop(Mid, 0, N);
  for (std::size_t i = 0; i < N; i += 32) {
    const __m512i next = LoadOrTop(Mid, i + 32, N);
    const __m512i vertical = _mm512_min_epu16(LoadOrTop(Up, i, N), LoadOrTop(Down, i, N));
    const __m512i m = _mm512_min_epu16(_mm512_min_epu16(LeftNeighbours(prev, cur), cur),
                                       _mm512_min_epu16(RightNeighbours(cur, next), vertical));
    StoreRow(Out, i, N, m);
    prev = cur;
    cur = next;
  }
}

// Two output rows from four input rows: the middle two are loaded once.
static void SquarePairAvx512(std::uint16_t *Out0, std::uint16_t *Out1, const std::uint16_t *R0, const std::uint16_t *R1,
                             const std::uint16_t *R2, const std::uint16_t *R3, std::size_t N) {
  // c0 covers R0 to R2 and c1 covers R1 to R3, so Out0 is the result for row R1 and Out1 the one
  // for row R2.
  auto columns = [&](std::size_t i, __m512i &c0, __m512i &c1) {
    const __m512i shared = _mm512_min_epu16(LoadOrTop(R1, i, N), LoadOrTop(R2, i, N));
    c0 = _mm512_min_epu16(shared, LoadOrTop(R0, i, N));
    c1 = _mm512_min_epu16(shared, LoadOrTop(R3, i, N));
  };
  __m512i prev0 = _mm512_set1_epi16(-1), prev1 = prev0, cur0, cur1;
  columns(0, cur0, cur1);
  for (std::size_t i = 0; i < N; i += 32) {
    __m512i next0, next1;
    columns(i + 32, next0, next1);
    StoreRow(Out0, i, N,
             _mm512_min_epu16(_mm512_min_epu16(LeftNeighbours(prev0, cur0), cur0), RightNeighbours(cur0, next0)));
    StoreRow(Out1, i, N,
             _mm512_min_epu16(_mm512_min_epu16(LeftNeighbours(prev1, cur1), cur1), RightNeighbours(cur1, next1)));
    prev0 = cur0;
    prev1 = cur1;
    cur0 = next0;
    cur1 = next1;
  }
}

// Out0 is centred on R1 and Out1 on R2. Each middle row is thus the centre of one output and a
// vertical neighbour of the other, and one load of it serves both.
static void PlusPairAvx512(std::uint16_t *Out0, std::uint16_t *Out1, const std::uint16_t *R0, const std::uint16_t *R1,
                           const std::uint16_t *R2, const std::uint16_t *R3, std::size_t N) {
  __m512i prev1 = _mm512_set1_epi16(-1), prev2 = prev1;
  __m512i cur1 = LoadOrTop(R1, 0, N), cur2 = LoadOrTop(R2, 0, N);
  for (std::size_t i = 0; i < N; i += 32) {
    const __m512i next1 = LoadOrTop(R1, i + 32, N), next2 = LoadOrTop(R2, i + 32, N);
    const __m512i row1 =
        _mm512_min_epu16(_mm512_min_epu16(LeftNeighbours(prev1, cur1), cur1), RightNeighbours(cur1, next1));
    const __m512i row2 =
        _mm512_min_epu16(_mm512_min_epu16(LeftNeighbours(prev2, cur2), cur2), RightNeighbours(cur2, next2));
    // R2 lies below R1, so cur2 adds the lower neighbour here; in the next line cur1 adds the
    // upper neighbour of R2.
    StoreRow(Out0, i, N, _mm512_min_epu16(_mm512_min_epu16(row1, cur2), LoadOrTop(R0, i, N)));
    StoreRow(Out1, i, N, _mm512_min_epu16(_mm512_min_epu16(row2, cur1), LoadOrTop(R3, i, N)));
    prev1 = cur1;
    prev2 = cur2;
    cur1 = next1;
    cur2 = next2;
  }
}

constexpr auto SquareRowWhole = &SquareRowAvx512;
constexpr auto PlusWhole = &PlusRowAvx512;
constexpr auto SquarePairs = &SquarePairAvx512;
constexpr auto PlusPairs = &PlusPairAvx512;
#include "qvMathMorphKernels.inc"
} // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

// The choice is made on the first call and kept in a static, whose initialisation is thread-safe;
// later calls return the same table.
const tRowKernels &RowKernels() {
#ifdef MORPH_HAVE_X86_VARIANTS
  static const tRowKernels *chosen = [] {
    // Makes the queries below valid even if the first call comes during static initialisation.
    __builtin_cpu_init();
    // The widest set is tried first. Both features are required because the variant is compiled
    // for both, and running it without either could raise an illegal instruction.
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f"))
      return &avx512::Kernels;
    if (__builtin_cpu_supports("avx2"))
      return &avx2::Kernels;
    return &base::Kernels;
  }();
  return *chosen;
#else
  return base::Kernels;
#endif
}

// Lists the variants from narrowest to widest, with base always first; the last entry is the one
// RowKernels chooses. The two functions must test the same features for this to hold.
std::vector<const tRowKernels *> SupportedRowKernels() {
  std::vector<const tRowKernels *> variants{&base::Kernels};
#ifdef MORPH_HAVE_X86_VARIANTS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    variants.push_back(&avx2::Kernels);
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f"))
    variants.push_back(&avx512::Kernels);
#endif
  return variants;
}

} // namespace morph
