#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <tiffio.h>

// Tests that include this link TIFF::TIFF.

namespace fociscope::test {

/// Writes `samples` (row-major, width × height) as an uncompressed 16-bit grey
/// TIFF with libtiff, so that the reader under test takes a file from an
/// independent writer. Returns `path`; throws std::runtime_error when the
/// file cannot be written.
inline std::string WriteTiff16(const std::string &path, int width, int height,
                               const std::vector<std::uint16_t> &samples, int rowsPerStrip = 1) {
  const std::size_t rowLength = static_cast<std::size_t>(width);
  if (width <= 0 || height <= 0 || samples.size() < rowLength * static_cast<std::size_t>(height))
    throw std::runtime_error("too few samples for " + path);
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (!tif)
    throw std::runtime_error("cannot write " + path);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip));
  // libtiff takes a writable buffer, so each row goes through a copy.
  std::vector<std::uint16_t> row(rowLength);
  bool written = true;
  for (int y = 0; y < height && written; ++y) {
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(y) * width, width, row.begin());
    written = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  TIFFClose(tif);
  if (!written)
    throw std::runtime_error("cannot write " + path);
  return path;
}

} // namespace fociscope::test
