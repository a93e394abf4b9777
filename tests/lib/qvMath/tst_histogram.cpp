#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "qvMath.h"

namespace {

// Histograms are 256 KiB: keep them off the stack.
std::unique_ptr<tHistogram> MakeHistogram(std::initializer_list<std::pair<int, std::uint32_t>> bins) {
  auto h = std::make_unique<tHistogram>();
  ClearHistogram(*h);
  for (auto [level, count] : bins)
    (*h)[level] = count;
  return h;
}

} // namespace

TEST(Histogram, AccumulateAddsWithoutClearing) {
  auto h = MakeHistogram({{5, 1}});
  tUInt16s samples(10000, 7);
  samples[3] = 65535;
  samples[9999] = 5;
  AccumulateHistogram(*h, samples);
  EXPECT_EQ((*h)[5], 2u);
  EXPECT_EQ((*h)[7], 9998u);
  EXPECT_EQ((*h)[65535], 1u);
  EXPECT_EQ(HistogramTotal(*h), 10001u);
  AccumulateHistogram(*h, tUInt16s{});
  EXPECT_EQ(HistogramTotal(*h), 10001u);
}

// Small inputs are counted directly, large ones in a paired table (odd
// lengths leave a tail after the last load of four); each must match a plain
// count.
TEST(Histogram, AccumulateMatchesPlainCountAtEverySize) {
  for (std::size_t count : {std::size_t{4095}, std::size_t{65536 + 3}, std::size_t{3} * (1 << 20) + 7}) {
    tUInt16s samples(count);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Runs of equal samples and values over the whole range, ending on 65535.
      samples[i] = (i / 64) % 3 == 0 ? 100 : static_cast<std::uint16_t>(seed >> 16);
    }
    samples.back() = 65535;
    auto expected = MakeHistogram({{0, 5}});
    for (std::uint16_t v : samples)
      ++(*expected)[v];
    auto h = MakeHistogram({{0, 5}});
    AccumulateHistogram(*h, samples);
    EXPECT_TRUE(*h == *expected) << count << " samples";
  }
}

// Rows handed over one by one, of widths on both sides of the four-sample
// loads, count as the whole array does, in two lanes or four; the counts go
// on top of those already in the histogram, and Clear starts afresh.
TEST(Histogram, CounterInRowsMatchesPlainCount) {
  tUInt16s samples(40000);
  std::uint32_t seed = 3;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    samples[i] = (i / 50) % 2 == 0 ? 0 : static_cast<std::uint16_t>(seed >> 16);
  }
  samples.back() = 65535;
  auto expected = MakeHistogram({{9, 2}});
  for (std::uint16_t v : samples)
    ++(*expected)[v];
  for (unsigned lanes : {2u, 4u}) {
    tHistogramCounter counter(lanes);
    for (std::size_t width : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{333}, samples.size()}) {
      auto h = MakeHistogram({{9, 2}});
      counter.Clear();
      for (std::size_t at = 0; at < samples.size(); at += width)
        counter.Add(samples.data() + at, std::min(width, samples.size() - at));
      counter.AddTo(*h);
      EXPECT_TRUE(*h == *expected) << lanes << " lanes, rows of " << width;
    }
  }
}

TEST(Histogram, Range) {
  struct Case {
    const char *name;
    std::initializer_list<std::pair<int, std::uint32_t>> bins;
    int min, max;
  };
  const Case cases[] = {
      {"empty", {}, 0, 0},
      {"only level 0", {{0, 9}}, 0, 0},
      {"7 and 900", {{7, 1}, {900, 2}}, 7, 900},
      {"0 and 3", {{0, 1}, {3, 1}}, 0, 3},
      {"top level", {{65535, 1}}, 65535, 65535},
  };
  for (const Case &c : cases) {
    auto h = MakeHistogram(c.bins);
    std::uint16_t min = 1, max = 1;
    HistogramRange(*h, min, max);
    EXPECT_EQ(min, c.min) << c.name;
    EXPECT_EQ(max, c.max) << c.name;
  }
}

TEST(Histogram, CountBelow) {
  auto h = MakeHistogram({{0, 2}, {10, 3}, {65535, 4}});
  EXPECT_EQ(CountBelow(*h, 0), 0u);
  EXPECT_EQ(CountBelow(*h, 1), 2u);
  EXPECT_EQ(CountBelow(*h, 10), 2u);
  EXPECT_EQ(CountBelow(*h, 11), 5u);
  EXPECT_EQ(CountBelow(*h, 65535), 5u);
}

TEST(Histogram, LowerPercentileSkipsLowestLevel) {
  auto h = MakeHistogram({{100, 50}, {101, 3}, {102, 4}});
  EXPECT_EQ(LowerPercentileLevel(*h, 0), 100);
  EXPECT_EQ(LowerPercentileLevel(*h, 3), 101); // exact hit
  EXPECT_EQ(LowerPercentileLevel(*h, 5), 101); // overshoot steps back
  EXPECT_EQ(LowerPercentileLevel(*h, 7), 102);
  EXPECT_EQ(LowerPercentileLevel(*h, 8), 65535); // more than lies above the lowest
  EXPECT_EQ(LowerPercentileLevel(*MakeHistogram({}), 0), 65535);
}

TEST(Histogram, UpperPercentileSkipsHighestLevel) {
  auto h = MakeHistogram({{100, 4}, {101, 3}, {102, 50}});
  EXPECT_EQ(UpperPercentileLevel(*h, 0), 102);
  EXPECT_EQ(UpperPercentileLevel(*h, 3), 101);
  EXPECT_EQ(UpperPercentileLevel(*h, 5), 101);
  EXPECT_EQ(UpperPercentileLevel(*h, 7), 100);
  EXPECT_EQ(UpperPercentileLevel(*h, 8), 0);
  EXPECT_EQ(UpperPercentileLevel(*MakeHistogram({}), 5), 0);
}

TEST(Histogram, YenThreshold) {
  EXPECT_EQ(YenThreshold(*MakeHistogram({})), 0);
  EXPECT_EQ(YenThreshold(*MakeHistogram({{0, 100}})), 0);
  // One level: the added empty level below it wins the tie at criterion 0.
  EXPECT_EQ(YenThreshold(*MakeHistogram({{1000, 4096}})), 999);
  // Two well separated peaks: the threshold lies between them.
  auto h = MakeHistogram({});
  for (int level = 90; level <= 110; ++level)
    (*h)[level] = 1000 - 40 * std::abs(level - 100);
  for (int level = 590; level <= 610; ++level)
    (*h)[level] = 300 - 12 * std::abs(level - 600);
  const int t = YenThreshold(*h);
  EXPECT_GE(t, 110);
  EXPECT_LT(t, 590);
}

TEST(Histogram, YenTwoLevelsDecidedByLastBit) {
  // For two occupied levels every criterion is mathematically 0; which level
  // wins is decided by the rounding of the formulas exactly as written.
  // Pinned so that a reordering of the arithmetic shows up.
  struct Case {
    std::initializer_list<std::pair<int, std::uint32_t>> bins;
    int expected;
  };
  const Case cases[] = {
      {{{10, 3}, {20, 5}}, 9},
      {{{10, 1}, {11, 1}}, 9},
      {{{1000, 7}, {3000, 1}}, 999},
  };
  for (const Case &c : cases)
    EXPECT_EQ(YenThreshold(*MakeHistogram(c.bins)), c.expected);
}
