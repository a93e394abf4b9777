/*
 * Works element by element on arrays of unsigned 16-bit samples: fill, threshold, minimum, clamped
 * subtraction and copy. The array forms of minimum and subtraction compare lengths first, then
 * pass raw pointers down to the loop that writes Dst. The pointer forms take N on trust from the
 * caller.
 */
#include "qvMathArrays.h"

#include <algorithm>
#include <cstring>

namespace {

void CheckSameSize(const tUInt16s &A, const tUInt16s &B) {
  if (A.size() != B.size())
    throw EError("Arrays have different sizes.");
}

} // namespace

void FillValues(tUInt16s &A, std::uint16_t Value) {
  std::fill(A.begin(), A.end(), Value);
}

void ThresholdValues(std::uint16_t *A, std::size_t N, std::uint16_t T) {
  // The comparison is strict: with T = 100, a 100 becomes 0 and a 101 becomes 65535.
  for (std::size_t i = 0; i < N; ++i)
    A[i] = A[i] > T ? 65535 : 0;
}

void ThresholdValues(tUInt16s &A, std::uint16_t T) {
  ThresholdValues(A.data(), A.size(), T);
}

void MinValues(std::uint16_t *Dst, const std::uint16_t *A, const std::uint16_t *B, std::size_t N) {
  for (std::size_t i = 0; i < N; ++i) {
    // Both values are read before the write, which lets Dst be A or B.
    const std::uint16_t a = A[i], b = B[i];
    Dst[i] = b < a ? b : a;
  }
}

void MinValues(std::uint16_t *A, const std::uint16_t *B, std::size_t N) {
  MinValues(A, A, B, N);
}

void MinValues(tUInt16s &A, const tUInt16s &B) {
  CheckSameSize(A, B);
  MinValues(A.data(), B.data(), A.size());
}

void SubtractValues(std::uint16_t *Dst, const std::uint16_t *A, const std::uint16_t *B, std::size_t N) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint16_t a = A[i], b = B[i];
    Dst[i] = static_cast<std::uint16_t>(a > b ? a - b : 0);
  }
}

void SubtractValues(std::uint16_t *A, const std::uint16_t *B, std::size_t N) {
  SubtractValues(A, A, B, N);
}

void SubtractValues(tUInt16s &A, const tUInt16s &B) {
  CheckSameSize(A, B);
  SubtractValues(A.data(), B.data(), A.size());
}

void CopyValues(tUInt16s &A, const tUInt16s &B) {
  // vector::assign must not be given iterators into the vector itself, so a self-copy is skipped.
  if (&A != &B)
    A.assign(B.begin(), B.end());
}
