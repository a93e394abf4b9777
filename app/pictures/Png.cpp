/*
 * Turns a picture of packed 32-bit pixels into the bytes of an 8-bit RGB PNG, all in memory.
 * PngBytes checks the picture, unpacks it to three bytes a pixel and hands row pointers to Encode,
 * which drives libpng. The callbacks share one tPngState, registered both as error pointer and as
 * I/O pointer, so the output and the reason for a failure meet in one place. Encode reports a
 * failure as false, and PngBytes turns that into an EError.
 */
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

#include "Overlay.h"

namespace {

// libpng reports its faults by longjmp: the reason is kept here and thrown
// once control is back in C++, so that no exception crosses the C library.
struct tPngState {
  // Not owned; it must be set before Encode runs, because PngWrite appends through it unchecked.
  std::string *Bytes = nullptr;
  // Zero-filled, and copies stop one short of its size, so the text stays terminated.
  char Reason[200] = "";
};

// Must not return, as libpng requires of an error handler; it jumps back to the setjmp in Encode.
extern "C" void PngFailed(png_structp png, png_const_charp message) {
  auto *state = static_cast<tPngState *>(png_get_error_ptr(png));
  std::strncpy(state->Reason, message != nullptr ? message : "unknown fault", sizeof state->Reason - 1);
  png_longjmp(png, 1);
}

// Takes the place of libpng's default handler, which would print warnings to stderr.
extern "C" void PngWarned(png_structp, png_const_charp) {
}

extern "C" void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto *state = static_cast<tPngState *>(png_get_io_ptr(png));
  try {
    state->Bytes->append(reinterpret_cast<const char *>(data), length);
  } catch (const std::bad_alloc &) {
    png_error(png, "out of memory");
  }
}

extern "C" void PngFlush(png_structp) {
}

// Only plain data lives in this frame, so the longjmp skips no destructor.
bool Encode(const tRgbPicture &picture, png_bytepp rows, tPngState &state) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, &PngFailed, &PngWarned);
  if (png == nullptr) {
    std::strncpy(state.Reason, "out of memory", sizeof state.Reason - 1);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // A failure in any libpng call below comes back here with a non-zero value. Neither png nor info
  // changes between the setjmp and such a jump, so both can still be destroyed.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    if (info == nullptr)
      std::strncpy(state.Reason, "out of memory", sizeof state.Reason - 1);
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &state, &PngWrite, &PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width), static_cast<png_uint_32>(picture.Height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

std::string PngBytes(const tRgbPicture &Picture) {
  const std::size_t w = Picture.Width > 0 ? static_cast<std::size_t>(Picture.Width) : 0;
  const std::size_t h = Picture.Height > 0 ? static_cast<std::size_t>(Picture.Height) : 0;
  // Negative sizes have become 0 above, so they are refused here too. The pixel count must match
  // exactly, or the loops below would read past the end.
  if (w == 0 || h == 0 || Picture.Pixels.size() != w * h)
    throw EError("Failed to write results.\noverlay.png: the picture is empty");
  std::vector<png_byte> samples(w * h * 3);
  // Points into samples, which must keep its size until Encode is done.
  std::vector<png_bytep> rows(h);
  for (std::size_t y = 0; y < h; ++y) {
    rows[y] = samples.data() + y * w * 3;
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t pixel = Picture.Pixels[y * w + x];
      // Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7; the top byte is dropped.
      // 0x00FF8000 gives 255, 128, 0.
      rows[y][3 * x] = static_cast<png_byte>(pixel >> 16);
      rows[y][3 * x + 1] = static_cast<png_byte>(pixel >> 8);
      rows[y][3 * x + 2] = static_cast<png_byte>(pixel);
    }
  }
  std::string bytes;
  tPngState state;
  state.Bytes = &bytes;
  if (!Encode(Picture, rows.data(), state))
    throw EError(std::string("Failed to write results.\noverlay.png: ") + state.Reason);
  return bytes;
}
