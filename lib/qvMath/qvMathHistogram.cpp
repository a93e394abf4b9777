/*
 * Turns 16-bit samples into one count per level, then reads ranges, totals, percentile levels and
 * a threshold off those counts. A histogram has to start from ClearHistogram, since accumulation
 * only adds to what is there. Short arrays are counted straight into it; long ones go through a
 * tHistogramCounter, whose split counters AddTo sums back into one per level. The queries leave
 * the histogram unchanged, and HistogramRange and HistogramTotal also feed YenThreshold.
 */
#include "qvMathHistogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

void ClearHistogram(tHistogram &histogram) {
  histogram.fill(0);
}

namespace {

// Below this, filling and merging the paired table costs more than it saves.
constexpr std::size_t PairedFrom = std::size_t{1} << 16;

// Sample k of every eight counts in lane k mod Lanes of its level; equal
// neighbours then never wait on each other's store, and the counters of a
// level share a cache line, so the table's footprint stays that of one wide
// table on planes that span many levels. Four samples a load; the byte order
// only decides which lane a sample lands in.
template <unsigned Lanes> void CountInLanes(std::uint32_t *table, const std::uint16_t *samples, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t a, b;
    // memcpy lets samples start at any 2-byte boundary, where reading through a 64-bit pointer
    // would need stricter alignment.
    std::memcpy(&a, samples + i, sizeof a);
    std::memcpy(&b, samples + i + 4, sizeof b);
    ++table[Lanes * (a & 0xFFFF)];
    ++table[Lanes * ((a >> 16) & 0xFFFF) + 1 % Lanes];
    ++table[Lanes * ((a >> 32) & 0xFFFF) + 2 % Lanes];
    ++table[Lanes * (a >> 48) + 3 % Lanes];
    ++table[Lanes * (b & 0xFFFF)];
    ++table[Lanes * ((b >> 16) & 0xFFFF) + 1 % Lanes];
    ++table[Lanes * ((b >> 32) & 0xFFFF) + 2 % Lanes];
    ++table[Lanes * (b >> 48) + 3 % Lanes];
  }
  // The last 0 to 7 samples all go to lane 0; AddTo sums the lanes, so the choice of lane never
  // changes a result.
  for (; i < count; ++i)
    ++table[std::size_t{Lanes} * samples[i]];
}

} // namespace

// Table's size reads Lanes, so Lanes must stay declared before Table in the class.
tHistogramCounter::tHistogramCounter(unsigned LanesPerLevel)
    : Lanes(LanesPerLevel > 2 ? 4 : 2), Table(std::size_t{Lanes} * 65536, 0) {
}

void tHistogramCounter::Clear() {
  std::fill(Table.begin(), Table.end(), 0u);
}

void tHistogramCounter::Add(const std::uint16_t *Samples, std::size_t Count) {
  if (Lanes == 4)
    CountInLanes<4>(Table.data(), Samples, Count);
  else
    CountInLanes<2>(Table.data(), Samples, Count);
}

// Calling this twice without Clear in between adds the same samples twice.
void tHistogramCounter::AddTo(tHistogram &Histogram) const {
  const std::uint32_t *table = Table.data();
  if (Lanes == 4) {
    for (std::size_t level = 0; level < 65536; ++level, table += 4)
      Histogram[level] += table[0] + table[1] + table[2] + table[3];
  } else {
    for (std::size_t level = 0; level < 65536; ++level, table += 2)
      Histogram[level] += table[0] + table[1];
  }
}

void AccumulateHistogram(tHistogram &histogram, const std::uint16_t *samples, std::size_t count) {
  if (count < PairedFrom) {
    for (std::size_t i = 0; i < count; ++i)
      ++histogram[samples[i]];
    return;
  }
  // The temporary table is 2 * 65536 four-byte counters, 512 KiB on the heap, zeroed here and read
  // back in full by AddTo whatever the count.
  tHistogramCounter counter;
  counter.Add(samples, count);
  counter.AddTo(histogram);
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
  // high is -1 for an empty histogram and 0 when only level 0 is occupied; both keep (0, 0).
  if (high <= 0)
    return;
  max = static_cast<std::uint16_t>(high);
  int low = 0;
  // Needs no bound: histogram[high] is non-zero, so the scan stops there at the latest.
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

// With counts 5 at level 10 and 3 at level 20, count 3 is met exactly and gives 20, count 2 is
// overshot at 20 and gives 19 (an empty level), and count 4 is never reached and gives 65535.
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

// Mirror of LowerPercentileLevel: an overshoot steps back up to k + 1, and a count that is never
// reached gives 0.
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
  // n is 0 only when no level above 0 is occupied, so this return also keeps an empty histogram
  // from dividing by a zero total.
  if (n == 0)
    return max;
  const double total = static_cast<double>(HistogramTotal(histogram));
  // Index i stands for level lo + i: p is its share of the samples, p1 the share up to and
  // including it, q1 the sum of squared shares up to it, q2 the same sum strictly above it.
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
    // Both logarithms are skipped when one side of the split is empty, leaving crit at 0. With
    // only level 100 occupied, lo is 99, both candidates score 0 and the first, 99, wins.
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
