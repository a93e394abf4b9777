// Every instruction-set variant of the row kernels this processor runs,
// against plain loops, on rows of every length around the vector widths.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "qvMathMorphKernels.h"

namespace {

using Row = std::vector<std::uint16_t>;

// Kept as a plain scalar comparison because it is the yardstick for the vector kernels.
std::uint16_t Min(std::uint16_t a, std::uint16_t b) {
  return b < a ? b : a;
}

// A row with a frame of `pad` values around it, so that kernels reading one
// column beyond each end stay inside the buffer.
struct Framed {
  Row buffer;
  std::size_t pad;
  // The padding is filled with random samples too, so a kernel that should take the neighbours
  // beyond the ends into account is tested on real values there. A range of 65536 covers every
  // 16-bit value.
  Framed(std::mt19937 &rng, std::size_t n, std::size_t padding, int range) : buffer(n + 2 * padding), pad(padding) {
    for (auto &v : buffer)
      v = static_cast<std::uint16_t>(rng() % range);
  }
  // With a padding of 1, indexes -1 and n are valid on the returned pointer.
  std::uint16_t *data() { return buffer.data() + pad; }
};

} // namespace

TEST(RowKernels, EveryVariantMatchesPlainLoops) {
  std::mt19937 rng(3);
  const auto variants = morph::SupportedRowKernels();
  ASSERT_FALSE(variants.empty());
  for (std::size_t v = 0; v < variants.size(); ++v) {
    const morph::tRowKernels &k = *variants[v];
    for (std::size_t n = 0; n <= 200; ++n) {
      // Even lengths use only 0 to 3, so that ties are common; odd lengths use all 16 bits, where
      // a signed comparison would order samples above 32767 wrongly.
      const int range = n % 2 ? 65536 : 4;
      Framed a(rng, n, 1, range), b(rng, n, 1, range), c(rng, n, 1, range), out(rng, n, 1, range);
      const std::string where = "variant " + std::to_string(v) + " n " + std::to_string(n);

      Row expected(n);
      // MinInto takes its output row as an operand as well, so the expected row has to be worked
      // out before the call overwrites it.
      for (std::size_t i = 0; i < n; ++i)
        expected[i] = Min(out.data()[i], a.data()[i]);
      k.MinInto(out.data(), a.data(), n);
      EXPECT_EQ(Row(out.data(), out.data() + n), expected) << where;

      for (std::size_t i = 0; i < n; ++i)
        expected[i] = Min(a.data()[i], b.data()[i]);
      k.Min2(out.data(), a.data(), b.data(), n);
      EXPECT_EQ(Row(out.data(), out.data() + n), expected) << where;

      for (std::size_t i = 0; i < n; ++i)
        expected[i] = Min(Min(a.data()[i], b.data()[i]), c.data()[i]);
      k.Min3(out.data(), a.data(), b.data(), c.data(), n);
      EXPECT_EQ(Row(out.data(), out.data() + n), expected) << where;

      // Here the padding counts: the first result takes in b at -1 and the last one b at n. The
      // whole-row kernels further down leave such columns out.
      for (std::size_t i = 0; i < n; ++i)
        expected[i] = Min(Min(b.data()[i - 1], b.data()[i]), b.data()[i + 1]);
      k.Min3H(out.data(), b.data(), n);
      EXPECT_EQ(Row(out.data(), out.data() + n), expected) << where;

      for (std::size_t i = 0; i < n; ++i)
        expected[i] = Min(Min(Min(b.data()[i - 1], b.data()[i]), Min(b.data()[i + 1], a.data()[i])), c.data()[i]);
      k.PlusRow(out.data(), a.data(), b.data(), c.data(), n);
      EXPECT_EQ(Row(out.data(), out.data() + n), expected) << where;

      // The difference stops at 0 instead of wrapping: 2 - 3 gives 0, not 65535.
      for (std::size_t i = 0; i < n; ++i)
        expected[i] = a.data()[i] > b.data()[i] ? a.data()[i] - b.data()[i] : 0;
      k.Subtract(out.data(), a.data(), b.data(), n);
      EXPECT_EQ(Row(out.data(), out.data() + n), expected) << where;

      // Whole rows: columns outside the row take no part; the frame around
      // the output must stay as it was.
      if (k.SquareRow != nullptr) {
        // 65535 never lowers a minimum, so a column outside the row has no effect. The index is
        // signed because x - 1 at the first column would wrap as an unsigned value.
        auto at = [n](const std::uint16_t *row, std::int64_t i) -> std::uint16_t {
          return i < 0 || i >= static_cast<std::int64_t>(n) ? 65535 : row[i];
        };
        Row square(n), plus(n);
        for (std::size_t i = 0; i < n; ++i) {
          const auto x = static_cast<std::int64_t>(i);
          std::uint16_t s = 65535;
          for (std::int64_t dx = -1; dx <= 1; ++dx)
            s = Min(s, Min(Min(at(a.data(), x + dx), at(b.data(), x + dx)), at(c.data(), x + dx)));
          square[i] = s;
          plus[i] = Min(Min(Min(at(b.data(), x - 1), b.data()[i]), Min(at(b.data(), x + 1), a.data()[i])), c.data()[i]);
        }
        // Tight buffers: the kernels must not read or write past them.
        Row up(a.data(), a.data() + n), mid(b.data(), b.data() + n), down(c.data(), c.data() + n);
        // The 7 in front and behind acts as a guard: a write one sample outside the row would
        // replace it.
        Row framedOut(n + 2, 7);
        k.SquareRow(framedOut.data() + 1, up.data(), mid.data(), down.data(), n);
        EXPECT_EQ(Row(framedOut.begin() + 1, framedOut.end() - 1), square) << where;
        EXPECT_EQ(framedOut.front(), 7);
        EXPECT_EQ(framedOut.back(), 7);
        // Only SquareRow is tested for null, so a variant that provides it must also provide
        // PlusRowWhole, SquarePair and PlusPair.
        k.PlusRowWhole(framedOut.data() + 1, up.data(), mid.data(), down.data(), n);
        EXPECT_EQ(Row(framedOut.begin() + 1, framedOut.end() - 1), plus) << where;
        EXPECT_EQ(framedOut.back(), 7);

        // Pairs: rows (up, mid, down) and (mid, down, fourth).
        Row fourth(n), square2(n), plus2(n), other(n + 2, 7);
        for (auto &sample : fourth)
          sample = static_cast<std::uint16_t>(rng() % range);
        // The second row of each pair is compared with the single-row kernels, which have just
        // been checked against the loops. The first row is compared with the loops' own result.
        k.SquareRow(square2.data(), mid.data(), down.data(), fourth.data(), n);
        k.PlusRowWhole(plus2.data(), mid.data(), down.data(), fourth.data(), n);
        k.SquarePair(framedOut.data() + 1, other.data() + 1, up.data(), mid.data(), down.data(), fourth.data(), n);
        EXPECT_EQ(Row(framedOut.begin() + 1, framedOut.end() - 1), square) << where;
        EXPECT_EQ(Row(other.begin() + 1, other.end() - 1), square2) << where;
        EXPECT_EQ(other.back(), 7);
        k.PlusPair(framedOut.data() + 1, other.data() + 1, up.data(), mid.data(), down.data(), fourth.data(), n);
        EXPECT_EQ(Row(framedOut.begin() + 1, framedOut.end() - 1), plus) << where;
        EXPECT_EQ(Row(other.begin() + 1, other.end() - 1), plus2) << where;
        EXPECT_EQ(other.front(), 7);
      }

      const auto t = static_cast<std::uint16_t>(range == 4 ? 1 : rng() % 65536);
      // One word more than the row needs, all of them starting as ones. A bit left unwritten reads
      // as 1, and the extra word shows writes past the end.
      std::vector<std::uint64_t> bits((n + 63) / 64 + 1, ~std::uint64_t{0});
      k.AboveBits(a.data(), n, t, bits.data());
      // Bits run from the lowest of each word, and those past n in the last word must be cleared.
      // With n = 70 two words are written, bits 70 to 127 are 0 and the third word stays all ones.
      // With n = 0 nothing is written.
      for (std::size_t i = 0; i < 64 * ((n + 63) / 64); ++i) {
        const bool bit = (bits[i / 64] >> (i % 64)) & 1;
        EXPECT_EQ(bit, i < n && a.data()[i] > t) << where << " bit " << i;
      }
      EXPECT_EQ(bits.back(), ~std::uint64_t{0}) << where; // nothing written past the last word
    }
  }
}
