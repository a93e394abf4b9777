#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzPlane.h"
#include "qvMath.h"

// The paired histogram count, of a whole plane (AccumulateHistogram, plain
// below 65536 samples and paired above) or row by row (tHistogramCounter in
// two lanes, or in four as the particle detection counts), against a plain
// count: a plane of any size up to 72,000 samples and any values, added to
// counts already there. Each input checks one of the three ways, so that a
// run costs one pass over the 65536 levels.

using fociscope::fuzz::tFuzzBytes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Large: kept for the whole run rather than made per input.
  static const auto expected = std::make_unique<tHistogram>();
  static const auto actual = std::make_unique<tHistogram>();
  static tHistogramCounter paired(2), fourLanes(4);

  tFuzzBytes in(data, size);
  const std::uint8_t way = in.Byte() % 3;
  const std::size_t w = 1 + in.Below(600);
  const std::size_t h = 1 + in.Byte() % 120;
  const std::uint16_t earlier = in.Word();
  const tUInt16s samples = in.Values(w * h, in.Byte());

  ClearHistogram(*expected);
  (*expected)[earlier] = 3;
  *actual = *expected;
  for (std::uint16_t v : samples)
    ++(*expected)[v];

  if (way == 0) {
    AccumulateHistogram(*actual, samples);
  } else {
    tHistogramCounter &counter = way == 1 ? paired : fourLanes;
    counter.Clear();
    for (std::size_t y = 0; y < h; ++y)
      counter.Add(samples.data() + y * w, w);
    counter.AddTo(*actual);
  }
  if (*actual != *expected)
    __builtin_trap();
  return 0;
}
