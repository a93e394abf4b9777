#include "qvMathHistogram.h"

#include <algorithm>
#include <cmath>
#include <vector>

void ClearHistogram(tHistogram &histogram) { histogram.fill(0); }

void AccumulateHistogram(tHistogram &histogram, const std::uint16_t *samples, std::size_t count) {
  // Four partial histograms break the store-to-load dependency between equal
  // neighbouring samples, which is the common case in microscope images.
  if (count < 4096) {
    for (std::size_t i = 0; i < count; ++i)
      ++histogram[samples[i]];
    return;
  }
  std::vector<std::uint32_t> parts(3 * 65536, 0);
  std::uint32_t *h1 = parts.data(), *h2 = h1 + 65536, *h3 = h2 + 65536;
  std::uint32_t *h0 = histogram.data();
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    ++h0[samples[i]];
    ++h1[samples[i + 1]];
    ++h2[samples[i + 2]];
    ++h3[samples[i + 3]];
  }
  for (; i < count; ++i)
    ++h0[samples[i]];
  for (std::size_t level = 0; level < 65536; ++level)
    h0[level] += h1[level] + h2[level] + h3[level];
}

void AccumulateHistogram(tHistogram &histogram, const tUInt16s &samples) {
  AccumulateHistogram(histogram, samples.data(), samples.size());
}

void HistogramRange(const tHistogram &histogram, std::uint16_t &min, std::uint16_t &max) {
  min = 0;
  max = 0;
  int high = 65535;
  while (high >= 0 && histogram[high] == 0)
    --high;
  if (high <= 0)
    return;
  max = static_cast<std::uint16_t>(high);
  int low = 0;
  while (histogram[low] == 0)
    ++low;
  min = static_cast<std::uint16_t>(low);
}

std::uint64_t HistogramTotal(const tHistogram &histogram) {
  std::uint64_t total = 0;
  for (std::uint32_t c : histogram)
    total += c;
  return total;
}

std::uint64_t CountBelow(const tHistogram &histogram, std::uint32_t level) {
  std::uint64_t total = 0;
  for (std::uint32_t k = 0; k < level && k < 65536; ++k)
    total += histogram[k];
  return total;
}

std::uint16_t LowerPercentileLevel(const tHistogram &histogram, std::uint32_t count) {
  int f = 0;
  while (f < 65536 && histogram[f] == 0)
    ++f;
  if (f == 65536)
    return 65535;
  if (count == 0)
    return static_cast<std::uint16_t>(f);
  // The lowest occupied level's own count is deliberately not added.
  std::uint32_t sum = 0;
  for (int k = f + 1; k <= 65535; ++k) {
    sum += histogram[k];
    if (sum == count)
      return static_cast<std::uint16_t>(k);
    if (sum > count)
      return static_cast<std::uint16_t>(k - 1);
  }
  return 65535;
}

std::uint16_t UpperPercentileLevel(const tHistogram &histogram, std::uint32_t count) {
  int l = 65535;
  while (l >= 0 && histogram[l] == 0)
    --l;
  if (l < 0)
    return 0;
  if (count == 0)
    return static_cast<std::uint16_t>(l);
  std::uint32_t sum = 0;
  for (int k = l - 1; k >= 0; --k) {
    sum += histogram[k];
    if (sum == count)
      return static_cast<std::uint16_t>(k);
    if (sum > count)
      return static_cast<std::uint16_t>(k + 1);
  }
  return 0;
}

std::uint16_t YenThreshold(const tHistogram &histogram) {
  std::uint16_t min = 0, max = 0;
  HistogramRange(histogram, min, max);
  const int lo = min > 0 ? min - 1 : 0;
  const int n = max - lo;
  if (n == 0)
    return max;
  const double total = static_cast<double>(HistogramTotal(histogram));
  std::vector<double> p(n + 1), p1(n + 1), q1(n + 1), q2(n + 1);
  for (int i = 0; i <= n; ++i)
    p[i] = static_cast<double>(histogram[lo + i]) / total;
  p1[0] = p[0];
  q1[0] = p[0] * p[0];
  for (int i = 1; i <= n; ++i) {
    p1[i] = p1[i - 1] + p[i];
    q1[i] = q1[i - 1] + p[i] * p[i];
  }
  q2[n] = 0;
  for (int i = n; i >= 1; --i)
    q2[i - 1] = q2[i] + p[i] * p[i];
  double best = -1e308;
  int result = 0;
  for (int i = 0; i <= n; ++i) {
    double crit = 0;
    const double q = q1[i] * q2[i];
    if (q > 0)
      crit = -std::log(q);
    const double pp = p1[i] * (1 - p1[i]);
    if (pp > 0)
      crit = crit + 2 * std::log(pp);
    if (crit > best) {
      best = crit;
      result = lo + i;
    }
  }
  return static_cast<std::uint16_t>(result);
}
