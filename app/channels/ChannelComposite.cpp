/*
 * Renders up to three 16-bit channels as 32-bit colour words. AssignComponents picks the channel
 * behind each colour, and RenderComposite pairs it with a source plane and a mapping from black
 * point to white point. The pixels are then written by MapGrey when one channel feeds all three
 * colours, otherwise by the MapRows instance for the colours present. The SSE2 code takes eight
 * pixels at a time and must agree with DisplayValue, which finishes each row and does all the work
 * in builds without SSE2.
 */
#include "ChannelComposite.h"

#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/// One component's source plane and its mapping.
struct tPlane {
  // Borrowed from the channel and null for a colour without one. Rows lie directly behind each
  // other, without padding.
  const std::uint16_t *Source = nullptr;
  tDisplayMapping Mapping;
};

// A null plane leaves its colour at 0; the top byte is set to 0xFF in every case.
inline std::uint32_t MapPixel(const tPlane *red, const tPlane *green, const tPlane *blue, std::size_t i) {
  std::uint32_t pixel = 0xFF000000u;
  if (red)
    pixel |= static_cast<std::uint32_t>(DisplayValue(red->Mapping, red->Source[i])) << 16;
  if (green)
    pixel |= static_cast<std::uint32_t>(DisplayValue(green->Mapping, green->Source[i])) << 8;
  if (blue)
    pixel |= DisplayValue(blue->Mapping, blue->Source[i]);
  return pixel;
}

#if defined(__SSE2__)
/// The mapping's constants in every 16-bit lane.
struct tLanes {
  // Magic is split in two because the lanes hold 16 bits. The casts to short keep the bit
  // patterns, and the arithmetic in MapEight treats them as unsigned.
  __m128i Lo, Cap, Mul, MagicHigh, MagicLow;
  explicit tLanes(const tDisplayMapping &m)
      : Lo(_mm_set1_epi16(static_cast<short>(m.Lo))), Cap(_mm_set1_epi16(static_cast<short>(m.Cap))),
        Mul(_mm_set1_epi16(static_cast<short>(m.Mul))), MagicHigh(_mm_set1_epi16(static_cast<short>(m.Magic >> 16))),
        MagicLow(_mm_set1_epi16(static_cast<short>(m.Magic & 0xFFFF))) {}
};

/// Eight samples at once, exactly as DisplayValue: n x Magic div 2^32 is
/// n x MagicHigh (32 bits) plus n x MagicLow div 2^16, of which the high
/// half is kept; the carry out of the low half is found by a saturating add.
inline __m128i MapEight(const tLanes &m, __m128i v) {
  // Saturation turns every sample at or below the black point into 0.
  __m128i d = _mm_subs_epu16(v, m.Lo);
  // Gives the smaller of d and Cap, as SSE2 has no unsigned 16-bit minimum. With Cap 255, d = 300
  // loses its excess of 45, while d = 100 has no excess and stays.
  d = _mm_sub_epi16(d, _mm_subs_epu16(d, m.Cap));
  // The low half is the whole product, because MakeDisplayMapping picks Cap and Mul so that n
  // stays below 65536.
  const __m128i n = _mm_mullo_epi16(d, m.Mul);
  const __m128i productLow = _mm_mullo_epi16(n, m.MagicHigh);
  const __m128i productHigh = _mm_mulhi_epu16(n, m.MagicHigh);
  const __m128i fraction = _mm_mulhi_epu16(n, m.MagicLow);
  // The two sums differ exactly when the addition overflows: 0xFFFF + 2 saturates to 0xFFFF but
  // wraps to 1. Equal lanes therefore mean that nothing is carried.
  const __m128i noCarry = _mm_cmpeq_epi16(_mm_adds_epu16(productLow, fraction), _mm_add_epi16(productLow, fraction));
  return _mm_add_epi16(productHigh, _mm_andnot_si128(noCarry, _mm_set1_epi16(1)));
}

/// Blue, green and red values of eight pixels (16-bit lanes, each < 256) as
/// eight 0xFFRRGGBB words.
inline void StoreEight(std::uint32_t *out, __m128i blue, __m128i green, __m128i red) {
  // Relies on values below 256; a larger blue value would spill into green.
  const __m128i blueGreen = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
  const __m128i redAlpha = _mm_or_si128(red, _mm_set1_epi16(static_cast<short>(0xFF00)));
  // Interleaving puts blue and green in the lower half of each word, red and alpha in the upper.
  // The low unpack gives pixels 0 to 3, the high one pixels 4 to 7.
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_unpackhi_epi16(blueGreen, redAlpha));
}

// Unaligned, since a row can start at any sample.
inline __m128i Load(const std::uint16_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#endif

// One pass over the pixels writes all three components; a component without
// a channel stays 0. The row address is computed once per row.
template <bool HasRed, bool HasGreen, bool HasBlue>
void MapRows(const tPlane &red, const tPlane &green, const tPlane &blue, std::int32_t width, std::int32_t height,
             std::uint32_t *pixels, std::size_t stride) {
#if defined(__SSE2__)
  // A colour without a channel gets the constants of a default mapping, which the template flags
  // keep out of the loop.
  const tLanes r(red.Mapping), g(green.Mapping), b(blue.Mapping);
  const __m128i zero = _mm_setzero_si128();
#endif
  for (std::int32_t y = 0; y < height; ++y) {
    auto *out = pixels + static_cast<std::size_t>(y) * stride;
    // The source advances by the image width but the output by the stride, so padding words at the
    // end of an output row are left untouched.
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::int32_t x = 0;
#if defined(__SSE2__)
    const std::uint16_t *rs = HasRed ? red.Source + row : nullptr;
    const std::uint16_t *gs = HasGreen ? green.Source + row : nullptr;
    const std::uint16_t *bs = HasBlue ? blue.Source + row : nullptr;
    // Stops before a block would cross the end of the row. At width 21 this loop writes 16 pixels
    // and the next one the last 5.
    for (; x + 8 <= width; x += 8)
      StoreEight(out + x, HasBlue ? MapEight(b, Load(bs + x)) : zero, HasGreen ? MapEight(g, Load(gs + x)) : zero,
                 HasRed ? MapEight(r, Load(rs + x)) : zero);
#endif
    for (; x < width; ++x)
      out[x] = MapPixel(HasRed ? &red : nullptr, HasGreen ? &green : nullptr, HasBlue ? &blue : nullptr, row + x);
  }
}

// Maps each sample once and repeats the result in all three colours, where MapRows would do the
// same calculation three times.
void MapGrey(const tPlane &plane, std::int32_t width, std::int32_t height, std::uint32_t *pixels, std::size_t stride) {
#if defined(__SSE2__)
  const tLanes lanes(plane.Mapping);
#endif
  for (std::int32_t y = 0; y < height; ++y) {
    auto *out = pixels + static_cast<std::size_t>(y) * stride;
    const std::uint16_t *v = plane.Source + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8) {
      const __m128i q = MapEight(lanes, Load(v + x));
      StoreEight(out + x, q, q, q);
    }
#endif
    // The multiplication copies the byte into three places: 0x80 becomes 0x808080.
    for (; x < width; ++x)
      out[x] = 0xFF000000u | static_cast<std::uint32_t>(DisplayValue(plane.Mapping, v[x])) * 0x010101u;
  }
}

using tMapRows = void (*)(const tPlane &, const tPlane &, const tPlane &, std::int32_t, std::int32_t, std::uint32_t *,
                          std::size_t);

// The index has red as 4, green as 2 and blue as 1. RenderComposite builds it in the same way, so
// the order here must follow that.
constexpr tMapRows MapRowsFor[8] = {
    MapRows<false, false, false>, MapRows<false, false, true>, MapRows<false, true, false>, MapRows<false, true, true>,
    MapRows<true, false, false>,  MapRows<true, false, true>,  MapRows<true, true, false>,  MapRows<true, true, true>,
};

// One percent of the pixels, rounded: 512 x 512 = 262144 gives 2621. The product is formed in 64
// bits and the result capped to what 32 bits hold.
std::uint32_t WhitePointCount(std::int32_t width, std::int32_t height) {
  const double pixels = static_cast<double>(static_cast<std::int64_t>(width) * height);
  const std::int64_t count = RoundHalfEven(pixels * 0.01);
  return count > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}

} // namespace

// At most one of the three fallbacks takes effect, because each fills the empty colours from the
// single channel shown. With two channels shown none applies and the third colour stays -1; with
// none shown all stay -1.
tComponentSources AssignComponents(const TChannels &Channels) {
  auto shown = [&](int index) { return Channels[index].Loaded && Channels[index].Visible ? index : -1; };
  int g = shown(ChannelGreen);
  int r = shown(ChannelRed);
  int b = shown(ChannelBlue);
  if (r < 0 && g < 0) {
    r = b;
    g = b;
  }
  if (r < 0 && b < 0) {
    r = g;
    b = g;
  }
  if (g < 0 && b < 0) {
    g = r;
    b = r;
  }
  return tComponentSources{r, g, b};
}

tDisplayMapping MakeDisplayMapping(std::uint16_t Lo, std::uint16_t Hi) {
  // The magic numbers were checked for every range and every level: the
  // product's error stays below the distance to the next integer.
  tDisplayMapping m;
  m.Lo = Lo;
  // A white point at or below the black point gives 0 and is treated like a range of 1, which also
  // avoids a division by zero.
  const std::uint32_t range = Hi > Lo ? static_cast<std::uint32_t>(Hi - Lo) : 0;
  if (range <= 1) {
    // Two levels: everything above the black point is white.
    m.Cap = 1;
    m.Mul = 65535;
    m.Magic = 16711936; // 65535 x Magic div 2^32 = 255
  } else if (range <= 255) {
    // n is at most 255 x 255 = 65025 and fits 16 bits. Magic is 2^32 / range rounded up, which
    // fits 32 bits from a range of 2. For range 100 it is 42949673; d = 50 gives n = 12750 and the
    // value 127, as 127.5 is cut.
    m.Cap = static_cast<std::uint16_t>(range);
    m.Mul = 255;
    m.Magic = static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + range - 1) / range);
  } else {
    // For large ranges d x 255 would not fit 16 bits, so the factor 255 moves into Magic. That
    // fits 32 bits only above a range of 255, where this branch begins.
    m.Cap = static_cast<std::uint16_t>(range);
    m.Mul = 1;
    m.Magic = static_cast<std::uint32_t>(((std::uint64_t{255} << 32) + range - 1) / range);
  }
  return m;
}

void RenderComposite(const TChannels &Channels, std::int32_t Width, std::int32_t Height, bool ShowMask,
                     std::uint32_t *Pixels, std::size_t Stride) {
  const std::size_t pixels = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
  const tComponentSources sources = AssignComponents(Channels);

  // The result points into the channel's own memory, so Channels must stay unchanged while the
  // rows are written. The mask is mapped over the full 16-bit range, where 0 is black and 65535 is
  // white, whatever the background level.
  auto prepare = [&](int index) -> tPlane {
    if (index < 0)
      return tPlane{};
    const TChannel &channel = Channels[index];
    // A mask left from an image of another size is not this image's mask.
    if (index == ChannelRed && ShowMask && channel.ParticleMask.size() == pixels)
      return tPlane{channel.ParticleMask.data(), MakeDisplayMapping(0, 65535)};
    // The black point is the background level, which is why a new level calls for a new rendering.
    // The white point comes from the upper end of the histogram.
    return tPlane{channel.Samples.data(),
                  MakeDisplayMapping(channel.BackgroundLevel,
                                     UpperPercentileLevel(channel.Histogram, WhitePointCount(Width, Height)))};
  };
  const tPlane red = prepare(sources.Red);
  const tPlane green = prepare(sources.Green);
  const tPlane blue = prepare(sources.Blue);

  // Equal indexes mean three equal planes, so red can stand for all. The test for -1 keeps an
  // empty composite out of MapGrey, which would read a null source; MapRows fills it with opaque
  // black instead.
  if (sources.Red >= 0 && sources.Red == sources.Green && sources.Green == sources.Blue) {
    MapGrey(red, Width, Height, Pixels, Stride);
    return;
  }
  const int which = (sources.Red >= 0 ? 4 : 0) | (sources.Green >= 0 ? 2 : 0) | (sources.Blue >= 0 ? 1 : 0);
  MapRowsFor[which](red, green, blue, Width, Height, Pixels, Stride);
}

tRgbPicture CompositePicture(const TChannels &Channels, std::int32_t Width, std::int32_t Height, bool ShowMask) {
  tRgbPicture picture;
  // Tested before the sides are cast to an unsigned type, where a negative one would become a huge
  // size.
  if (Width <= 0 || Height <= 0)
    return picture;
  picture.Width = Width;
  picture.Height = Height;
  picture.Pixels.resize(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
  // A stride equal to the width leaves no gaps between rows, as tRgbPicture::At expects.
  RenderComposite(Channels, Width, Height, ShowMask, picture.Pixels.data(), static_cast<std::size_t>(Width));
  return picture;
}
