#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvMathMorph.h"

/// \brief Row kernels of the morphology, compiled for several instruction
/// sets and chosen once at run time. All are integer operations, so every
/// variant gives the same values. Internal to qvMathMorph and its tests.
namespace morph {

inline std::uint16_t MinU16(std::uint16_t a, std::uint16_t b) {
  return b < a ? b : a;
}

inline void FillRow(std::uint16_t *Row, std::size_t N, std::uint16_t Value) {
  std::fill(Row, Row + N, Value);
}

inline const char *const InvalidSize = "Invalid width/height.";

struct tRowKernels {
  /// Out[i] := min(Out[i], A[i]).
  void (*MinInto)(std::uint16_t *Out, const std::uint16_t *A, std::size_t N);
  /// Out[i] := min(A[i], B[i]).
  void (*Min2)(std::uint16_t *Out, const std::uint16_t *A, const std::uint16_t *B, std::size_t N);
  /// Out[i] := min(A[i], B[i], C[i]).
  void (*Min3)(std::uint16_t *Out, const std::uint16_t *A, const std::uint16_t *B, const std::uint16_t *C,
               std::size_t N);
  /// Out[i] := min(V[i - 1], V[i], V[i + 1]); reads V[-1] and V[N].
  void (*Min3H)(std::uint16_t *Out, const std::uint16_t *V, std::size_t N);
  /// Out[i] := min(Mid[i - 1], Mid[i], Mid[i + 1], Up[i], Down[i]); reads Mid[-1] and Mid[N].
  void (*PlusRow)(std::uint16_t *Out, const std::uint16_t *Up, const std::uint16_t *Mid, const std::uint16_t *Down,
                  std::size_t N);
  /// Whole-row 3 x 3 square and 5-pixel plus: Out[i] := the minimum of the
  /// three rows over columns i - 1 .. i + 1 (square) or of Mid over them and
  /// of Up and Down at i (plus), columns outside 0 .. N - 1 taking no part.
  /// The rows need no frame. Null where the instruction set has no better
  /// way than the kernels above.
  void (*SquareRow)(std::uint16_t *Out, const std::uint16_t *Up, const std::uint16_t *Mid, const std::uint16_t *Down,
                    std::size_t N);
  void (*PlusRowWhole)(std::uint16_t *Out, const std::uint16_t *Up, const std::uint16_t *Mid, const std::uint16_t *Down,
                       std::size_t N);
  /// Two rows at once, sharing their loads: Out0 := SquareRow(R0, R1, R2),
  /// Out1 := SquareRow(R1, R2, R3), and the same for the plus. Null with
  /// the whole-row kernels.
  void (*SquarePair)(std::uint16_t *Out0, std::uint16_t *Out1, const std::uint16_t *R0, const std::uint16_t *R1,
                     const std::uint16_t *R2, const std::uint16_t *R3, std::size_t N);
  void (*PlusPair)(std::uint16_t *Out0, std::uint16_t *Out1, const std::uint16_t *R0, const std::uint16_t *R1,
                   const std::uint16_t *R2, const std::uint16_t *R3, std::size_t N);
  /// Out[i] := A[i] - B[i], 0 where B[i] > A[i]; Out may be A or B.
  void (*Subtract)(std::uint16_t *Out, const std::uint16_t *A, const std::uint16_t *B, std::size_t N);
  /// Bit i of Bits (word i / 64, bit i % 64) := V[i] > T, for i < N; the
  /// rest of the last word is 0.
  void (*AboveBits)(const std::uint16_t *V, std::size_t N, std::uint16_t T, std::uint64_t *Bits);
};

/// The fastest variant this processor runs.
const tRowKernels &RowKernels();
/// Every variant this processor runs, the plainest first (for tests).
std::vector<const tRowKernels *> SupportedRowKernels();

/// Erode with a given variant (for tests).
void ErodeWithKernels(tMMLatice &Dst, const tMMLatice &Src, const tPoints &SE, bool IgnoreBorder, const tRowKernels &K);

} // namespace morph
