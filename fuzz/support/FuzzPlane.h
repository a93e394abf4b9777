#pragma once

// What the fuzz targets of the fast numerics share: reading a plane's size
// and values from the fuzzer's bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qvBasic.h"

namespace fociscope::fuzz {

/// \brief The fuzzer's bytes, read from the front; past the end every byte
/// reads as 0.
class tFuzzBytes {
public:
  tFuzzBytes(const std::uint8_t *Bytes, std::size_t Length) : Data(Bytes), Size(Length) {}

  std::uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  /// A number from 0 to Limit - 1.
  std::uint32_t Below(std::uint32_t Limit) { return Word() % Limit; }

  /// Count values from the bytes left, as Mode says (any byte): raw 16-bit
  /// values (two bytes each); values 60000 to 60003 (two bits each, so that
  /// minima tie and neighbours are often equal); or 0 and 65535 (one bit
  /// each, so that a few bytes draw a mask). When the bytes run out, the
  /// values read so far repeat.
  tUInt16s Values(std::size_t Count, std::uint8_t Mode) {
    tUInt16s values(Count, 0);
    std::size_t read = 0;
    switch (Mode % 3) {
    case 0:
      for (; read < Count && At + 2 <= Size; ++read)
        values[read] = Word();
      break;
    case 1:
      for (; read < Count && At < Size; ++At)
        for (int bit = 0; bit < 8 && read < Count; bit += 2)
          values[read++] = static_cast<std::uint16_t>(60000 + (Data[At] >> bit & 3));
      break;
    default:
      for (; read < Count && At < Size; ++At)
        for (int bit = 0; bit < 8 && read < Count; ++bit)
          values[read++] = Data[At] >> bit & 1 ? 65535 : 0;
      break;
    }
    // Whole blocks at a time: a value at a time costs much under the
    // sanitizers' instrumentation.
    for (std::size_t i = read; read > 0 && i < Count; i += read)
      std::copy_n(values.begin(), std::min(read, Count - i), values.begin() + static_cast<std::ptrdiff_t>(i));
    return values;
  }

private:
  const std::uint8_t *Data;
  std::size_t Size;
  std::size_t At = 0;
};

} // namespace fociscope::fuzz
