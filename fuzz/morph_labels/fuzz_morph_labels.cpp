#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FloodLabelling.h"
#include "FuzzPlane.h"
#include "qvMath.h"
#include "qvMathMorph.h"
#include "qvMathMorphKernels.h"

// The run-based labelling (threshold, 4-connected labelling and size filter
// in one pass) in every instruction-set variant this processor runs, and
// LabelParticles with FilterParticlesBySize, against a plain flood: a small
// plane of any size (1-pixel rows and columns, widths on both sides of the
// 64-pixel blocks) and values, any threshold and size range. Each input
// checks one way (labels, mask, labels made over the values' own storage,
// or the two separate steps) in one variant, both chosen by its first byte,
// so that a run costs two passes over the plane.

namespace {

using fociscope::fuzz::tFuzzBytes;

// The message of the error a call raises, or "" when it succeeds.
template <class F> std::string ErrorOf(F f) {
  try {
    f();
  } catch (const EError &e) {
    return e.what();
  }
  return "";
}

void Check(bool ok) {
  if (!ok)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::vector<const morph::tRowKernels *> variants = morph::SupportedRowKernels();
  tFuzzBytes in(data, size);
  const std::uint8_t choice = in.Byte();
  const int way = choice % 4;
  const morph::tRowKernels *kernels = variants[choice / 4 % variants.size()];
  const std::int32_t w = 1 + static_cast<std::int32_t>(in.Below(200));
  const std::int32_t h = 1 + in.Byte() % 32;
  const std::uint16_t threshold = in.Word();
  const std::int32_t minSize = in.Byte() % 16;
  const std::uint8_t range = in.Byte();
  // Mostly a range above the minimum; sometimes no limit or an empty range.
  const std::int32_t maxSize = range < 16 ? -1 : range < 32 ? minSize - 1 - range % 4 : minSize + range % 64;
  const std::uint8_t mode = in.Byte();
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const tUInt16s values = in.Values(n, mode);

  tUInt16s foreground = values;
  ThresholdValues(foreground, threshold);
  std::vector<std::uint32_t> all;
  tParticleObjects allParticles, expectedParticles;
  fociscope::test::FloodLabel(all, allParticles, foreground.data(), w, h);
  tUInt16s expected;
  Check(fociscope::test::KeepBySize(all, allParticles, minSize, maxSize, expected, expectedParticles));
  if (way == 1)
    ThresholdValues(expected, 0);
  // An empty range is refused only when there is a particle to filter.
  const bool refused = maxSize != -1 && minSize > maxSize && !allParticles.empty();
  const std::string expectedError = refused ? "Size range error." : "";

  tUInt16s labels;
  tParticleObjects particles;
  std::string error;
  if (way == 3) {
    LabelParticles(labels, particles, foreground, w);
    Check(particles == allParticles);
    error = ErrorOf([&] { FilterParticlesBySize(labels, particles, minSize, maxSize); });
  } else {
    tParticleLabeller labeller;
    labeller.UseKernels(kernels);
    if (way == 2)
      labels = values; // the values may be the label plane's own storage
    const std::uint16_t *source = way == 2 ? labels.data() : values.data();
    error = ErrorOf([&] {
      if (way == 1)
        labeller.LabelMask(labels, particles, source, w, h, threshold, minSize, maxSize);
      else
        labeller.Label(labels, particles, source, w, h, threshold, minSize, maxSize);
    });
  }
  Check(error == expectedError);
  if (!refused)
    Check(labels == expected && particles == expectedParticles);
  return 0;
}
