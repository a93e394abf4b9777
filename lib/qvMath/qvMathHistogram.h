#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvBasic.h"

/// \brief One count per 16-bit level. Large (256 KiB): keep it inside its
/// owner or on the heap, not on a small stack.
using tHistogram = std::array<std::uint32_t, 65536>;

void ClearHistogram(tHistogram &histogram);
/// Adds one count per sample; does not clear first.
void AccumulateHistogram(tHistogram &histogram, const tUInt16s &samples);
void AccumulateHistogram(tHistogram &histogram, const std::uint16_t *samples, std::size_t count);
/// \brief Counts samples handed over in parts (rows as they are made) the
/// way AccumulateHistogram counts a whole array, and adds the counts to a
/// histogram at the end. Keeps its table between uses.
class tHistogramCounter {
public:
  /// LanesPerLevel counters per level (2, or 4 when asked for more), side by side:
  /// neighbouring samples count in different ones, so that equal neighbours
  /// never wait on each other's store. Four suit planes whose values crowd
  /// into a few levels (a top-hat); two keep the table at 512 KiB for planes
  /// that span many (a camera image).
  explicit tHistogramCounter(unsigned LanesPerLevel = 2);
  /// Every count := 0.
  void Clear();
  void Add(const std::uint16_t *Samples, std::size_t Count);
  /// Adds the counts to Histogram; clears neither.
  void AddTo(tHistogram &Histogram) const;

private:
  unsigned Lanes;
  std::vector<std::uint32_t> Table; // level L's counters at Lanes * L ...
};

/// Lowest and highest occupied levels; (0, 0) when empty or only level 0 is occupied.
void HistogramRange(const tHistogram &histogram, std::uint16_t &min, std::uint16_t &max);
std::uint64_t HistogramTotal(const tHistogram &histogram);
/// Samples below `level` (levels 0 .. level - 1).
std::uint64_t CountBelow(const tHistogram &histogram, std::uint32_t level);
/// Counting upwards from the level above the lowest occupied one.
std::uint16_t LowerPercentileLevel(const tHistogram &histogram, std::uint32_t count);
/// Counting downwards from the level below the highest occupied one.
std::uint16_t UpperPercentileLevel(const tHistogram &histogram, std::uint32_t count);
/// Yen's maximum-correlation threshold over the occupied range widened by one
/// empty level at the bottom; ties keep the lowest level.
std::uint16_t YenThreshold(const tHistogram &histogram);
