#include <cstddef>
#include <cstdint>
#include <vector>

#include "ErodeReference.h"
#include "FuzzPlane.h"
#include "qvMathMorph.h"
#include "qvMathMorphKernels.h"

// The row-wise erosion and the erosion sequence, in every instruction-set
// variant this processor runs, against one shifted copy per offset: a small
// plane of any size (1-pixel rows and columns, widths on both sides of every
// vector width) and values, and elements of every shape.

namespace {

using fociscope::fuzz::tFuzzBytes;

// A structure element of the system's shapes or of arbitrary offsets, with
// or without the origin, some reaching beyond a small plane.
tPoints Element(tFuzzBytes &in) {
  const std::uint8_t kind = in.Byte();
  tPoints se;
  switch (kind % 6) {
  case 0:
    StructureElement(se, seSquare, 1, 0);
    return se;
  case 1:
    StructureElement(se, sePlus, 1, 0);
    return se;
  case 2:
  case 3: {
    const std::int32_t shape = in.Byte() % 10, size = in.Byte() % 4;
    const std::int32_t param = static_cast<std::int8_t>(in.Byte());
    StructureElement(se, shape, size, shape == seRectangle ? param % 3 : param);
    return se;
  }
  default: {
    const int count = 1 + in.Byte() % 9;
    const int reach = kind % 6 == 5 ? 12 : 3;
    for (int i = 0; i < count; ++i) {
      const std::int32_t x = in.Byte() % (2 * reach + 1) - reach;
      const std::int32_t y = in.Byte() % (2 * reach + 1) - reach;
      se.push_back({x, y});
    }
    return se;
  }
  }
}

// Erode as defined; an empty element leaves 65535 everywhere (the minimum
// over no values).
tMMLatice Expected(const tMMLatice &src, const tPoints &se, bool ignore) {
  tMMLatice result;
  if (se.empty())
    LatticeCreateLike(result, src, liMax);
  else
    fociscope::test::ReferenceErode(result, src, se, ignore);
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  tFuzzBytes in(data, size);
  const std::int32_t w = 1 + static_cast<std::int32_t>(in.Below(130));
  const std::int32_t h = 1 + in.Byte() % 24;
  const bool ignore = in.Byte() % 2 == 0;
  const int stages = 1 + in.Byte() % 8;
  std::vector<tPoints> elements;
  for (int s = 0; s < stages; ++s)
    elements.push_back(Element(in));
  const std::uint8_t mode = in.Byte();
  tMMLatice src;
  LatticeCreate(src, w, h, liZero);
  *src.Data = in.Values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), mode);

  // One erosion by the first element, and the whole sequence.
  const tMMLatice once = Expected(src, elements.front(), ignore);
  tMMLatice chained = once;
  for (std::size_t s = 1; s < elements.size(); ++s)
    chained = Expected(chained, elements[s], ignore);

  tErosionSequence sequence;
  sequence.SetElements(elements, ignore);
  for (const morph::tRowKernels *kernels : morph::SupportedRowKernels()) {
    tMMLatice actual;
    morph::ErodeWithKernels(actual, src, elements.front(), ignore, *kernels);
    if (*actual.Data != *once.Data)
      __builtin_trap();
    sequence.UseKernels(kernels);
    sequence.Run(actual, src);
    if (*actual.Data != *chained.Data)
      __builtin_trap();
  }
  return 0;
}
