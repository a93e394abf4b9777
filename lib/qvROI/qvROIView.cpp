/*
 * Does the scale arithmetic in 64-bit integers and saturates results to 32 bits. OfScale finds the
 * fraction that the conversions then multiply and divide by.
 */
#include "qvROIView.h"

#include <cmath>
#include <cstdint>
#include <numeric>

std::int32_t tqvViewTransform::Saturate(std::int64_t V) {
  return static_cast<std::int32_t>(Max<std::int64_t>(Min<std::int64_t>(V, INT32_MAX), INT32_MIN));
}

std::int32_t tqvViewTransform::ToImage(std::int64_t V) const {
  // Rounding down keeps positions before the origin apart: at scale 2, view -1 gives pixel -1, not
  // 0.
  return Saturate(FloorDiv(V * Den, Num));
}

std::int64_t tqvViewTransform::EdgeToView(std::int64_t E) const {
  return CeilDiv(E * Num, Den);
}

std::int64_t tqvViewTransform::PointToView(std::int64_t X) const {
  if (Enlarges())
    return FloorDiv(EdgeToView(X) + EdgeToView(X + 1), 2);
  // X * Num / Den rounded to nearest, ties to even.
  const std::int64_t N = X * Num;
  std::int64_t Q = FloorDiv(N, Den);
  const std::int64_t R2 = 2 * (N - Q * Den);
  // At half size X = 5 leaves a tie at Q = 2, which stays; X = 3 ties at Q = 1 and becomes 2.
  if (R2 > Den || (R2 == Den && (Q & 1) != 0))
    ++Q;
  return Q;
}

std::int32_t tqvViewTransform::ContentLength(std::int32_t ImageLength) const {
  if (ImageLength <= 0)
    return 0;
  const std::int64_t L = Enlarges() ? EdgeToView(ImageLength) : FloorDiv(std::int64_t{ImageLength} * Num, Den);
  return Saturate(Max<std::int64_t>(L, 1));
}

tqvViewTransform tqvViewTransform::OfScale(double Scale) {
  tqvViewTransform T;
  if (!(Scale > 0) || !std::isfinite(Scale))
    return T;
  for (std::int32_t D = 1; D <= 4096; ++D) {
    const double N = std::round(Scale * D);
    // The smallest fitting D wins: 0.75 gives 3/4.
    if (N >= 1 && N <= INT32_MAX && std::fabs(Scale * D - N) < 1e-9 * D) {
      T.Num = static_cast<std::int32_t>(N);
      T.Den = D;
      return T;
    }
  }
  constexpr std::int32_t Fine = 1 << 16;
  // At least 1, because ToImage divides by Num.
  const std::int64_t N = Max<std::int64_t>(std::llround(Scale * Fine), 1);
  const std::int64_t G = std::gcd(N, std::int64_t{Fine});
  T.Num = Saturate(N / G);
  T.Den = static_cast<std::int32_t>(Fine / G);
  return T;
}
