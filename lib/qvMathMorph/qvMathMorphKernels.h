#pragma once

#include <cstddef>
#include <cstdint>

/// \brief Row kernels of the morphology, compiled for several instruction
/// sets and chosen once at run time. All are integer operations, so every
/// variant gives the same values. Internal to qvMathMorph and the particle
/// detection.
namespace morph {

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
  /// Out[i] := A[i] - B[i], 0 where B[i] > A[i].
  void (*Subtract)(std::uint16_t *Out, const std::uint16_t *A, const std::uint16_t *B, std::size_t N);
  /// The first index in [From, To) whose value is greater than T, or To.
  std::size_t (*FindAbove)(const std::uint16_t *V, std::size_t From, std::size_t To, std::uint16_t T);
};

const tRowKernels &RowKernels();

} // namespace morph
