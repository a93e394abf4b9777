/*
 * Decodes a single-channel integer TIFF into one array of 32-bit labels through libtiff. File
 * type, sample layout and size are checked before the pixel array is allocated; then tiles or
 * scanlines are read one at a time into a byte buffer and each sample is widened into its
 * row-major place. libtiff's first error text is collected on the way, so that a failure leaves as
 * an exception naming the file and, where libtiff gave one, its reason.
 */
#include "LabelCells.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include <sys/stat.h>
#include <tiffio.h>

namespace {

// libtiff's messages, kept for the error instead of going to stderr.
int KeepMessage(TIFF *, void *userData, const char *, const char *format, va_list args) {
  auto *message = static_cast<std::string *>(userData);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  // Only the first message is kept: later ones tend to be consequences of it. Text beyond 511
  // characters is cut off by vsnprintf.
  if (message->empty())
    *message = text;
  return 1;
}

// Returning 1 marks the message as handled, so libtiff does not pass it on to its global handler.
int IgnoreMessage(TIFF *, void *, const char *, const char *, va_list) {
  return 1;
}

struct tTiffCloser {
  void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};

// Copies the sample out with memcpy, so the byte buffer needs no particular alignment. Signed
// samples are checked at their own width before widening: a signed 8-bit 0xFF is -1 and throws,
// while the same byte unsigned is label 255.
template <typename Sample> std::uint32_t ValueOf(const unsigned char *data, std::size_t i, bool isSigned) {
  Sample v;
  std::memcpy(&v, data + i * sizeof(Sample), sizeof(Sample));
  if (isSigned) {
    using Signed = std::make_signed_t<Sample>;
    Signed s;
    std::memcpy(&s, &v, sizeof s);
    if (s < 0)
      throw std::range_error("negative label");
  }
  return static_cast<std::uint32_t>(v);
}

} // namespace

tLabelImage ReadLabelImage(const std::string &FileName) {
  const auto fail = [&FileName](const std::string &why) {
    return ELabelImageError("Failed to open label image " + FileName + ".\n" + why);
  };
  struct stat info {};
  if (stat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    throw fail("It is not a readable regular file.");
  // Declared before the TIFF handle and so destroyed after it: the handler holds this string's
  // address for as long as the file is open.
  std::string message;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions *)> options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &KeepMessage, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &IgnoreMessage, nullptr);
  std::unique_ptr<TIFF, tTiffCloser> tiff(TIFFOpenExt(FileName.c_str(), "r", options.get()));
  if (!tiff)
    throw fail(message.empty() ? "It is not a TIFF file." : message);
  // A missing size tag leaves its zero in place, which the size check below refuses.
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samplesPerPixel = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (samplesPerPixel != 1)
    throw fail("A label image has one sample per pixel, not " + std::to_string(samplesPerPixel) + ".");
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT)
    throw fail("Labels are integers; this file holds floating-point samples.");
  if (bits != 8 && bits != 16 && bits != 32)
    throw fail("Labels have 8, 16 or 32 bits, not " + std::to_string(bits) + ".");
  // Both sides must fit the int32 fields they are cast to, and the product is taken in 64 bits so
  // that it cannot wrap. 65536 x 32768 is exactly 2^31 pixels and still passes.
  if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      height > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      static_cast<std::uint64_t>(width) * height > (std::uint64_t{1} << 31))
    throw fail("Its size " + std::to_string(width) + " x " + std::to_string(height) + " cannot be a label image.");

  tLabelImage image;
  image.Width = static_cast<std::int32_t>(width);
  image.Height = static_cast<std::int32_t>(height);
  image.Values.resize(static_cast<std::size_t>(width) * height);
  const bool isSigned = format == SAMPLEFORMAT_INT;
  const std::size_t bytes = bits / 8;
  const auto store = [&](const unsigned char *data, std::size_t count, std::size_t to) {
    for (std::size_t i = 0; i < count; ++i)
      image.Values[to + i] = bytes == 1   ? ValueOf<std::uint8_t>(data, i, isSigned)
                             : bytes == 2 ? ValueOf<std::uint16_t>(data, i, isSigned)
                                          : ValueOf<std::uint32_t>(data, i, isSigned);
  };
  try {
    if (TIFFIsTiled(tiff.get())) {
      std::uint32_t tileWidth = 0, tileHeight = 0;
      TIFFGetField(tiff.get(), TIFFTAG_TILEWIDTH, &tileWidth);
      TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &tileHeight);
      std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tiff.get())));
      for (std::uint32_t ty = 0; ty < height; ty += tileHeight)
        for (std::uint32_t tx = 0; tx < width; tx += tileWidth) {
          if (TIFFReadTile(tiff.get(), tile.data(), tx, ty, 0, 0) < 0)
            throw fail(message.empty() ? "A tile cannot be read." : message);
          // Tiles at the right and bottom edges are stored full size, so the padding is skipped.
          // At width 300 with 256-wide tiles, the second tile gives 44 samples a row, yet its rows
          // still start 256 samples apart.
          for (std::uint32_t r = 0; r < tileHeight && ty + r < height; ++r)
            store(tile.data() + static_cast<std::size_t>(r) * tileWidth * bytes, std::min(tileWidth, width - tx),
                  static_cast<std::size_t>(ty + r) * width + tx);
        }
    } else {
      std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tiff.get())));
      // store reads width samples from this buffer, so a shorter scanline would be read past its
      // end.
      if (row.size() < static_cast<std::size_t>(width) * bytes)
        throw fail("Its rows are shorter than its width.");
      // Rows are read in ascending order, since compressed strips decode sequentially.
      for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff.get(), row.data(), y, 0) < 0)
          throw fail(message.empty() ? "Row " + std::to_string(y) + " cannot be read." : message);
        store(row.data(), width, static_cast<std::size_t>(y) * width);
      }
    }
  } catch (const std::range_error &) {
    throw fail("It holds a negative label.");
  }
  return image;
}
