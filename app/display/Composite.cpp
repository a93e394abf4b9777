#include "Composite.h"

#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/// One component's source plane and its mapping.
struct tPlane {
  const std::uint16_t *Source = nullptr;
  tDisplayMapping Mapping;
};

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
  __m128i d = _mm_subs_epu16(v, m.Lo);
  d = _mm_sub_epi16(d, _mm_subs_epu16(d, m.Cap));
  const __m128i n = _mm_mullo_epi16(d, m.Mul);
  const __m128i productLow = _mm_mullo_epi16(n, m.MagicHigh);
  const __m128i productHigh = _mm_mulhi_epu16(n, m.MagicHigh);
  const __m128i fraction = _mm_mulhi_epu16(n, m.MagicLow);
  const __m128i noCarry = _mm_cmpeq_epi16(_mm_adds_epu16(productLow, fraction), _mm_add_epi16(productLow, fraction));
  return _mm_add_epi16(productHigh, _mm_andnot_si128(noCarry, _mm_set1_epi16(1)));
}

/// Blue, green and red values of eight pixels (16-bit lanes, each < 256) as
/// eight 0xFFRRGGBB words.
inline void StoreEight(std::uint32_t *out, __m128i blue, __m128i green, __m128i red) {
  const __m128i blueGreen = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
  const __m128i redAlpha = _mm_or_si128(red, _mm_set1_epi16(static_cast<short>(0xFF00)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_unpackhi_epi16(blueGreen, redAlpha));
}

inline __m128i Load(const std::uint16_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#endif

// One pass over the pixels writes all three components; a component without
// a channel stays 0. The row address is computed once per row.
template <bool HasRed, bool HasGreen, bool HasBlue>
void MapRows(const tPlane &red, const tPlane &green, const tPlane &blue, std::int32_t width, std::int32_t height,
             QImage &composite) {
#if defined(__SSE2__)
  const tLanes r(red.Mapping), g(green.Mapping), b(blue.Mapping);
  const __m128i zero = _mm_setzero_si128();
#endif
  for (std::int32_t y = 0; y < height; ++y) {
    auto *out = reinterpret_cast<std::uint32_t *>(composite.scanLine(y));
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::int32_t x = 0;
#if defined(__SSE2__)
    const std::uint16_t *rs = HasRed ? red.Source + row : nullptr;
    const std::uint16_t *gs = HasGreen ? green.Source + row : nullptr;
    const std::uint16_t *bs = HasBlue ? blue.Source + row : nullptr;
    for (; x + 8 <= width; x += 8)
      StoreEight(out + x, HasBlue ? MapEight(b, Load(bs + x)) : zero, HasGreen ? MapEight(g, Load(gs + x)) : zero,
                 HasRed ? MapEight(r, Load(rs + x)) : zero);
#endif
    for (; x < width; ++x)
      out[x] = MapPixel(HasRed ? &red : nullptr, HasGreen ? &green : nullptr, HasBlue ? &blue : nullptr, row + x);
  }
}

void MapGrey(const tPlane &plane, std::int32_t width, std::int32_t height, QImage &composite) {
#if defined(__SSE2__)
  const tLanes lanes(plane.Mapping);
#endif
  for (std::int32_t y = 0; y < height; ++y) {
    auto *out = reinterpret_cast<std::uint32_t *>(composite.scanLine(y));
    const std::uint16_t *v = plane.Source + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8) {
      const __m128i q = MapEight(lanes, Load(v + x));
      StoreEight(out + x, q, q, q);
    }
#endif
    for (; x < width; ++x)
      out[x] = 0xFF000000u | static_cast<std::uint32_t>(DisplayValue(plane.Mapping, v[x])) * 0x010101u;
  }
}

using tMapRows = void (*)(const tPlane &, const tPlane &, const tPlane &, std::int32_t, std::int32_t, QImage &);

constexpr tMapRows MapRowsFor[8] = {
    MapRows<false, false, false>, MapRows<false, false, true>, MapRows<false, true, false>, MapRows<false, true, true>,
    MapRows<true, false, false>,  MapRows<true, false, true>,  MapRows<true, true, false>,  MapRows<true, true, true>,
};

std::uint32_t WhitePointCount(std::int32_t width, std::int32_t height) {
  const double pixels = static_cast<double>(static_cast<std::int64_t>(width) * height);
  const std::int64_t count = RoundHalfEven(pixels * 0.01);
  return count > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}

/// Round(Sum / Divisor), ties to even.
inline std::uint32_t DivideHalfEven(std::uint64_t sum, std::uint64_t divisor) {
  std::uint64_t q = sum / divisor;
  const std::uint64_t r2 = 2 * (sum % divisor);
  if (r2 > divisor || (r2 == divisor && (q & 1)))
    ++q;
  return static_cast<std::uint32_t>(q);
}

/// Exact halving: each target pixel is the mean of a 2 x 2 block, per byte
/// lane, with (s + 1 + (s div 4 and 1)) div 4 rounding s / 4 ties to even.
QImage HalveExactly(const QImage &source, int width, int height) {
  QImage target(width, height, CompositeFormat);
  constexpr std::uint32_t lanes = 0x00FF00FFu;
  for (int y = 0; y < height; ++y) {
    const auto *a = reinterpret_cast<const std::uint32_t *>(source.constScanLine(2 * y));
    const auto *b = reinterpret_cast<const std::uint32_t *>(source.constScanLine(2 * y + 1));
    auto *out = reinterpret_cast<std::uint32_t *>(target.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
      std::uint32_t even = (p0 & lanes) + (p1 & lanes) + (p2 & lanes) + (p3 & lanes);
      std::uint32_t odd = ((p0 >> 8) & lanes) + ((p1 >> 8) & lanes) + ((p2 >> 8) & lanes) + ((p3 >> 8) & lanes);
      even = ((even + 0x00010001u + ((even >> 2) & 0x00010001u)) >> 2) & lanes;
      odd = ((odd + 0x00010001u + ((odd >> 2) & 0x00010001u)) >> 2) & lanes;
      out[x] = even | (odd << 8) | 0xFF000000u;
    }
  }
  return target;
}

/// For each target index, the source indices it covers and their overlap,
/// in units of 1 / (target count) of a source pixel: weights sum to the
/// source count.
struct tSpan {
  int First = 0;
  std::vector<std::uint32_t> Weights;
};

std::vector<tSpan> AreaSpans(int sourceCount, int targetCount) {
  std::vector<tSpan> spans(static_cast<std::size_t>(targetCount));
  for (int i = 0; i < targetCount; ++i) {
    const std::int64_t begin = static_cast<std::int64_t>(i) * sourceCount;
    const std::int64_t end = begin + sourceCount;
    tSpan &span = spans[static_cast<std::size_t>(i)];
    span.First = static_cast<int>(begin / targetCount);
    for (std::int64_t j = span.First; j * targetCount < end && j < sourceCount; ++j) {
      const std::int64_t lo = Max(begin, j * targetCount);
      const std::int64_t hi = Min(end, (j + 1) * targetCount);
      span.Weights.push_back(static_cast<std::uint32_t>(hi - lo));
    }
  }
  return spans;
}

} // namespace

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
  const std::uint32_t range = Hi > Lo ? static_cast<std::uint32_t>(Hi - Lo) : 0;
  if (range <= 1) {
    // Two levels: everything above the black point is white.
    m.Cap = 1;
    m.Mul = 65535;
    m.Magic = 16711936; // 65535 x Magic div 2^32 = 255
  } else if (range <= 255) {
    m.Cap = static_cast<std::uint16_t>(range);
    m.Mul = 255;
    m.Magic = static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + range - 1) / range);
  } else {
    m.Cap = static_cast<std::uint16_t>(range);
    m.Mul = 1;
    m.Magic = static_cast<std::uint32_t>(((std::uint64_t{255} << 32) + range - 1) / range);
  }
  return m;
}

void RenderCompositeImage(const TChannels &Channels, std::int32_t Width, std::int32_t Height, bool ShowMask,
                          QImage &Composite) {
  if (Width <= 0 || Height <= 0) {
    Composite = QImage();
    return;
  }
  // The previous picture's memory is reused while nobody else holds it:
  // fresh pages cost more than the rendering itself.
  if (Composite.width() != Width || Composite.height() != Height || Composite.format() != CompositeFormat ||
      !Composite.isDetached())
    Composite = QImage(Width, Height, CompositeFormat);
  if (Composite.isNull())
    throw std::bad_alloc();

  const std::size_t pixels = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
  const tComponentSources sources = AssignComponents(Channels);

  auto prepare = [&](int index) -> tPlane {
    if (index < 0)
      return tPlane{};
    const TChannel &channel = Channels[index];
    // A mask left from an image of another size is not this image's mask.
    if (index == ChannelRed && ShowMask && channel.ParticleMask.size() == pixels)
      return tPlane{channel.ParticleMask.data(), MakeDisplayMapping(0, 65535)};
    return tPlane{channel.Samples.data(),
                  MakeDisplayMapping(channel.BackgroundLevel,
                                     UpperPercentileLevel(channel.Histogram, WhitePointCount(Width, Height)))};
  };
  const tPlane red = prepare(sources.Red);
  const tPlane green = prepare(sources.Green);
  const tPlane blue = prepare(sources.Blue);

  if (sources.Red >= 0 && sources.Red == sources.Green && sources.Green == sources.Blue) {
    MapGrey(red, Width, Height, Composite);
    return;
  }
  const int which = (sources.Red >= 0 ? 4 : 0) | (sources.Green >= 0 ? 2 : 0) | (sources.Blue >= 0 ? 1 : 0);
  MapRowsFor[which](red, green, blue, Width, Height, Composite);
}

QImage AreaAverageScaled(const QImage &Source, int Width, int Height) {
  if (Source.isNull() || Width <= 0 || Height <= 0)
    return QImage();
  const QImage source = Source.format() == CompositeFormat ? Source : Source.convertToFormat(CompositeFormat);
  const int w = source.width(), h = source.height();
  if (w == 2 * Width && h == 2 * Height)
    return HalveExactly(source, Width, Height);

  const std::vector<tSpan> columns = AreaSpans(w, Width);
  const std::vector<tSpan> rows = AreaSpans(h, Height);
  const std::uint64_t divisor = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  QImage target(Width, Height, CompositeFormat);
  // Per target row: the covered source rows summed with their weights, per
  // column and component; then the same across the covered columns.
  std::vector<std::uint64_t> columnSums(static_cast<std::size_t>(w) * 3);
  for (int ty = 0; ty < Height; ++ty) {
    std::fill(columnSums.begin(), columnSums.end(), 0);
    const tSpan &rowSpan = rows[static_cast<std::size_t>(ty)];
    for (std::size_t k = 0; k < rowSpan.Weights.size(); ++k) {
      const std::uint64_t weight = rowSpan.Weights[k];
      const auto *line = reinterpret_cast<const std::uint32_t *>(source.constScanLine(rowSpan.First + int(k)));
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = line[x];
        columnSums[3 * x] += weight * (p & 0xFF);
        columnSums[3 * x + 1] += weight * ((p >> 8) & 0xFF);
        columnSums[3 * x + 2] += weight * ((p >> 16) & 0xFF);
      }
    }
    auto *out = reinterpret_cast<std::uint32_t *>(target.scanLine(ty));
    for (int tx = 0; tx < Width; ++tx) {
      const tSpan &columnSpan = columns[static_cast<std::size_t>(tx)];
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::size_t k = 0; k < columnSpan.Weights.size(); ++k) {
        const std::size_t x = static_cast<std::size_t>(columnSpan.First) + k;
        for (int c = 0; c < 3; ++c)
          sum[c] += columnSpan.Weights[k] * columnSums[3 * x + c];
      }
      out[tx] = 0xFF000000u | DivideHalfEven(sum[2], divisor) << 16 | DivideHalfEven(sum[1], divisor) << 8 |
                DivideHalfEven(sum[0], divisor);
    }
  }
  return target;
}

QImage ScaleToView(const QImage &Source, double Scale) {
  if (Source.isNull())
    return QImage();
  if (Scale == 1)
    return Source;
  const auto width = RoundHalfEven(Source.width() * Scale);
  const auto height = RoundHalfEven(Source.height() * Scale);
  if (width <= 0 || height <= 0)
    return QImage();
  return AreaAverageScaled(Source, static_cast<int>(width), static_cast<int>(height));
}
