#include <cstddef>
#include <cstdint>

#include "qvTiffFile.h"

// Any input must end in planes of the header's size or one of the system's
// errors, through either decoder: no crash, no read outside a buffer, no
// allocation or decoding beyond what the file can justify (the fuzzer's
// memory limit catches those).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  tMemoryStream stream(data, size);
  try {
    const tTiffHeader header = ReadTiffHeader(stream);
    std::vector<tPlaneChoice> choices = {{0, 0, 0}};
    if (header.Channels > 1 || header.Planes > 1)
      choices.push_back({header.Channels - 1, ZMaximum, header.Frames - 1});
    const std::vector<tTiffPlane> planes = ReadTiffPlanes(stream, header, choices);
    for (const tTiffPlane &plane : planes)
      if (plane.Width != header.Width || plane.Height != header.Height ||
          plane.Samples.size() != static_cast<std::size_t>(plane.Width) * static_cast<std::size_t>(plane.Height))
        __builtin_trap();
  } catch (const EError &) {
  }
  return 0;
}
