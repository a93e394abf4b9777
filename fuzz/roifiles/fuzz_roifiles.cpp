#include <cstddef>
#include <cstdint>

#include "RoiFiles.h"
#include "RoiFilesPrivate.h"

// Any bytes, as a ".roi", a ROI set archive or our text, end in a ROI set
// whose every point and vertex lies on the image and whose cells have three
// distinct vertices, or in one of the system's errors: no crash, no read
// outside a buffer, no allocation beyond what the bytes can justify.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  constexpr std::int32_t width = 1000, height = 800;
  const auto onImage = [](TPoint p) { return p.X >= 0 && p.Y >= 0 && p.X < width && p.Y < height; };
  try {
    const tRoiSet set = ReadRoiBytes(data, size, "fuzz.roi", width, height);
    for (const TPoint &p : set.Points)
      if (!onImage(p))
        __builtin_trap();
    for (const tPoints &cell : set.Cells) {
      if (DistinctVertexCount(cell) < 3)
        __builtin_trap();
      for (const TPoint &p : cell)
        if (!onImage(p))
          __builtin_trap();
    }
  } catch (const EError &) {
  }
  return 0;
}
