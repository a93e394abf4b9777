#include <cstddef>
#include <cstdint>

#include "qvTiffImage.h"

// Any input must end in a result or one of the system's errors: no crash, no
// read outside a buffer, no allocation beyond what the file can justify.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  tMemoryStream stream(data, size);
  tUInt16s samples;
  std::int32_t width = 0, height = 0, pageCount = 0;
  for (std::int32_t page : {0, 1}) {
    try {
      if (ReadTiffImage(stream, page, samples, width, height, pageCount) &&
          samples.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        __builtin_trap();
    } catch (const EError &) {
    }
  }
  return 0;
}
