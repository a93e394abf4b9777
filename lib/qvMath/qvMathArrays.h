#pragma once

#include <cstddef>
#include <cstdint>

#include "qvBasic.h"

/// \brief Value-by-value operations on unsigned 16-bit arrays (sample planes,
/// lattices, masks). The pointer forms work on parts of planes (rows); the
/// array forms check the lengths. All of them vectorise.

/// Every element := Value; an empty array is left alone.
void FillValues(tUInt16s &A, std::uint16_t Value);
/// Every element := 65535 when it is greater than T, else 0.
void ThresholdValues(tUInt16s &A, std::uint16_t T);
/// A[i] := min(A[i], B[i]); "Arrays have different sizes." when the lengths differ.
void MinValues(tUInt16s &A, const tUInt16s &B);
/// A[i] := A[i] - B[i], 0 where B[i] > A[i]; the same error when the lengths differ.
void SubtractValues(tUInt16s &A, const tUInt16s &B);
/// A becomes a copy of B.
void CopyValues(tUInt16s &A, const tUInt16s &B);

void ThresholdValues(std::uint16_t *A, std::size_t N, std::uint16_t T);
/// A and B may be the same array but must not overlap otherwise.
void MinValues(std::uint16_t *A, const std::uint16_t *B, std::size_t N);
/// Dst[i] := min(A[i], B[i]); Dst may be A or B.
void MinValues(std::uint16_t *Dst, const std::uint16_t *A, const std::uint16_t *B, std::size_t N);
void SubtractValues(std::uint16_t *A, const std::uint16_t *B, std::size_t N);
/// Dst[i] := A[i] - B[i], 0 where B[i] > A[i]; Dst may be A or B.
void SubtractValues(std::uint16_t *Dst, const std::uint16_t *A, const std::uint16_t *B, std::size_t N);
