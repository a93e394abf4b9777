#include <cmath>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "Composite.h"

namespace {

/// Slots filled in code: rendering reads nothing else of a channel model.
struct tSlots {
  TChannels Slots;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  TChannel &Channel(int Index) { return Slots[static_cast<std::size_t>(Index)]; }
};

/// Puts samples straight into a slot, with the histogram a load would build.
void Put(tSlots &model, int index, const tUInt16s &samples, std::uint16_t background) {
  TChannel &c = model.Channel(index);
  c.Samples = samples;
  ClearHistogram(c.Histogram);
  AccumulateHistogram(c.Histogram, c.Samples);
  HistogramRange(c.Histogram, c.MinLevel, c.MaxLevel);
  c.BackgroundLevel = background;
  c.Loaded = true;
}

/// The mapping written out per sample, as the display must compute it.
int Mapped(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
  if (v <= lo)
    return 0;
  if (v >= hi)
    return 255;
  return static_cast<int>((v - lo) * 255 / (hi - lo));
}

std::uint16_t WhitePoint(const TChannel &c, int pixels) {
  return UpperPercentileLevel(c.Histogram, static_cast<std::uint32_t>(RoundHalfEven(pixels * 0.01)));
}

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb &, const Rgb &) = default;
  friend std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    return os << '(' << c.r << ", " << c.g << ", " << c.b << ')';
  }
};

Rgb PixelAt(const QImage &image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p)};
}

class CompositeTest : public testing::Test {
protected:
  std::unique_ptr<tSlots> owner = std::make_unique<tSlots>();
  tSlots &model = *owner;
  QImage composite;
  void Render(bool showMask = false) {
    RenderCompositeImage(model.Slots, model.Width, model.Height, showMask, composite);
  }
};

} // namespace

TEST(AssignComponents, FollowsTheAssignmentTable) {
  // Loaded and visible Green, Red, Blue -> sources of red, green, blue.
  const struct {
    bool g, r, b;
    tComponentSources expected;
  } rows[] = {
      {true, true, true, {ChannelRed, ChannelGreen, ChannelBlue}},
      {true, true, false, {ChannelRed, ChannelGreen, -1}},
      {true, false, true, {-1, ChannelGreen, ChannelBlue}},
      {false, true, true, {ChannelRed, -1, ChannelBlue}},
      {true, false, false, {ChannelGreen, ChannelGreen, ChannelGreen}},
      {false, true, false, {ChannelRed, ChannelRed, ChannelRed}},
      {false, false, true, {ChannelBlue, ChannelBlue, ChannelBlue}},
      {false, false, false, {-1, -1, -1}},
  };
  for (const auto &row : rows) {
    // A slot counts when it is loaded and visible; either alone is not enough.
    TChannels channels;
    const bool shown[3] = {row.g, row.r, row.b};
    for (int i = 0; i < 3; ++i) {
      channels[i].Loaded = shown[i] || i == 0;
      channels[i].Visible = shown[i] || i == 1;
    }
    EXPECT_EQ(AssignComponents(channels), row.expected) << row.g << row.r << row.b;
  }
}

TEST_F(CompositeTest, EveryLevelMapsByTheIntegerFormula) {
  // All 65536 levels once, through the eight-at-a-time path, for black and
  // white points at the edges of the mapping's cases.
  model.Width = 256;
  model.Height = 256;
  tUInt16s levels(65536);
  for (std::uint32_t v = 0; v < 65536; ++v)
    levels[v] = static_cast<std::uint16_t>(v);
  Put(model, ChannelGreen, levels, 0);
  const std::pair<int, int> points[] = {{0, 65535}, {100, 200},     {100, 101},   {100, 100},    {300, 200},
                                        {0, 1},     {0, 2},         {1000, 1254}, {1000, 1255},  {1000, 1256},
                                        {0, 256},   {65534, 65535}, {7, 65535},   {12345, 54321}};
  TChannel &g = model.Channel(ChannelGreen);
  for (auto [lo, hi] : points) {
    SCOPED_TRACE(testing::Message() << "black " << lo << ", white " << hi);
    g.BackgroundLevel = static_cast<std::uint16_t>(lo);
    // A histogram whose 1 % white point is `hi`.
    ClearHistogram(g.Histogram);
    g.Histogram[hi - 1] = 1000;
    g.Histogram[hi] = 1;
    ASSERT_EQ(WhitePoint(g, 65536), hi);
    Render();
    const tDisplayMapping mapping = MakeDisplayMapping(static_cast<std::uint16_t>(lo), static_cast<std::uint16_t>(hi));
    int wrong = 0;
    for (std::uint32_t v = 0; v < 65536; ++v) {
      const int want = Mapped(v, lo, hi);
      const QRgb p = composite.pixel(v % 256, v / 256);
      wrong += qRed(p) == want && qGreen(p) == want && qBlue(p) == want ? 0 : 1;
      wrong += DisplayValue(mapping, static_cast<std::uint16_t>(v)) == want ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(DisplayMapping, IsExactAtEveryStepOfEveryRange) {
  // A multiply-shift can only go wrong just below a step of the exact
  // quotient: check both sides of all 255 steps for every black-to-white
  // distance, with the black point at 0 and at the top of its range.
  int wrong = 0;
  for (std::uint32_t range = 1; range <= 65535; ++range) {
    for (const std::uint32_t lo : {0u, 65535u - range}) {
      const tDisplayMapping m =
          MakeDisplayMapping(static_cast<std::uint16_t>(lo), static_cast<std::uint16_t>(lo + range));
      for (std::uint32_t k = 1; k <= 255; ++k) {
        const std::uint32_t first = (k * range + 254) / 255; // lowest d with d x 255 div range = k
        for (const std::uint32_t d : {first - 1, first}) {
          const std::uint32_t want = d * 255 / range;
          wrong += DisplayValue(m, static_cast<std::uint16_t>(lo + d)) == want ? 0 : 1;
        }
      }
      wrong += DisplayValue(m, static_cast<std::uint16_t>(lo)) == 0 ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(CompositeTest, HandWorkedLevelsOfOneGreyChannel) {
  model.Width = 4;
  model.Height = 1;
  // Four pixels: 1 % of them rounds to 0, so white is the highest level.
  Put(model, ChannelRed, {100, 101, 300, 5}, 100);
  Render();
  ASSERT_EQ(composite.format(), CompositeFormat);
  EXPECT_EQ(PixelAt(composite, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(composite, 1, 0), (Rgb{1, 1, 1})); // 255 x 1 div 200
  EXPECT_EQ(PixelAt(composite, 2, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(composite, 3, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(qAlpha(composite.pixel(1, 0)), 255);

  // Hidden, the only channel leaves a black picture.
  model.Channel(ChannelRed).Visible = false;
  Render();
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(PixelAt(composite, x, 0), (Rgb{0, 0, 0}));
}

TEST_F(CompositeTest, EveryAssignmentMatchesThePerSampleFormula) {
  const int w = 37, h = 23, n = w * h;
  model.Width = w;
  model.Height = h;
  std::mt19937 random(5);
  for (int c = 0; c < 3; ++c) {
    tUInt16s samples(n);
    for (auto &v : samples)
      v = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(200 * c, 3000 + 500 * c)(random));
    Put(model, c, samples, static_cast<std::uint16_t>(400 + 300 * c));
  }
  // Which channel each component must show, for each visible set (G, R, B).
  const struct {
    bool g, r, b;
    int red, green, blue;
  } rows[] = {
      {true, true, true, 1, 0, 2},   {true, true, false, 1, 0, -1},     {true, false, true, -1, 0, 2},
      {false, true, true, 1, -1, 2}, {true, false, false, 0, 0, 0},     {false, true, false, 1, 1, 1},
      {false, false, true, 2, 2, 2}, {false, false, false, -1, -1, -1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << row.g << row.r << row.b);
    model.Channel(0).Visible = row.g;
    model.Channel(1).Visible = row.r;
    model.Channel(2).Visible = row.b;
    Render();
    std::uint16_t white[3];
    for (int c = 0; c < 3; ++c)
      white[c] = WhitePoint(model.Channel(c), n);
    auto expect = [&](int channel, std::size_t i) {
      if (channel < 0)
        return 0;
      const TChannel &c = model.Channel(channel);
      return Mapped(c.Samples[i], c.BackgroundLevel, white[channel]);
    };
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        const Rgb want{expect(row.red, i), expect(row.green, i), expect(row.blue, i)};
        wrong += PixelAt(composite, x, y) == want ? 0 : 1;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(CompositeTest, TheMaskReplacesRedWhereRedFillsAComponent) {
  model.Width = 3;
  model.Height = 1;
  Put(model, ChannelGreen, {10, 20, 30}, 10); // white point 30
  Put(model, ChannelRed, {1000, 1000, 1000}, 0);
  model.Channel(ChannelRed).ParticleMask = {0, 65535, 0};

  Render(true);
  EXPECT_EQ(PixelAt(composite, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(composite, 1, 0), (Rgb{255, 127, 0}));
  EXPECT_EQ(PixelAt(composite, 2, 0), (Rgb{0, 255, 0}));

  Render(false); // Red's own samples: all at its white point
  EXPECT_EQ(PixelAt(composite, 0, 0), (Rgb{255, 0, 0}));

  // Red alone shows its mask in grey.
  model.Channel(ChannelGreen).Visible = false;
  Render(true);
  EXPECT_EQ(PixelAt(composite, 1, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(composite, 2, 0), (Rgb{0, 0, 0}));

  // A mask left from an image of another size is not shown.
  model.Channel(ChannelRed).ParticleMask.assign(2, 65535);
  Render(true);
  EXPECT_EQ(PixelAt(composite, 0, 0), (Rgb{255, 255, 255}));
}

TEST_F(CompositeTest, APictureHandedOverIsNeverPaintedAgain) {
  model.Width = 2;
  model.Height = 2;
  Put(model, ChannelGreen, {0, 10, 20, 30}, 0);
  Render();
  const uchar *first = composite.constBits();
  Render();
  EXPECT_EQ(composite.constBits(), first); // nobody else holds it: reused

  const QImage handedOver = composite;
  const QImage copy = handedOver.copy();
  model.Channel(ChannelGreen).BackgroundLevel = 15;
  Render();
  EXPECT_EQ(handedOver, copy);
  EXPECT_NE(composite, copy);
}

TEST(AreaAverage, HalvesByTwoByTwoMeansWithTiesToEven) {
  QImage source(4, 2, CompositeFormat);
  // Blocks: blue 0,0,0,2 (0.5 -> 0); green 1,1,1,3 (1.5 -> 2); red 1,2,2,2 (1.75 -> 2).
  const QRgb a = qRgb(1, 1, 0), b = qRgb(2, 1, 0), c = qRgb(2, 1, 0), d = qRgb(2, 3, 2);
  source.setPixel(0, 0, a);
  source.setPixel(1, 0, b);
  source.setPixel(0, 1, c);
  source.setPixel(1, 1, d);
  // Second block: 3 x 255 and 254 in every component: 254.75 -> 255; and 2.5 -> 2 in blue.
  source.setPixel(2, 0, qRgb(255, 255, 1));
  source.setPixel(3, 0, qRgb(255, 255, 2));
  source.setPixel(2, 1, qRgb(255, 255, 3));
  source.setPixel(3, 1, qRgb(254, 254, 4));
  const QImage half = AreaAverageScaled(source, 2, 1);
  ASSERT_EQ(half.size(), QSize(2, 1));
  EXPECT_EQ(PixelAt(half, 0, 0), (Rgb{2, 2, 0}));
  EXPECT_EQ(PixelAt(half, 1, 0), (Rgb{255, 255, 2}));
}

TEST(AreaAverage, UnevenReductionsAverageTheCoveredArea) {
  // 3 pixels into 2: each target covers one and a half source pixels.
  QImage line(3, 1, CompositeFormat);
  line.setPixel(0, 0, qRgb(0, 0, 0));
  line.setPixel(1, 0, qRgb(90, 0, 0));
  line.setPixel(2, 0, qRgb(0, 0, 30));
  const QImage two = AreaAverageScaled(line, 2, 1);
  EXPECT_EQ(PixelAt(two, 0, 0), (Rgb{30, 0, 0}));  // (0 + 45) / 1.5
  EXPECT_EQ(PixelAt(two, 1, 0), (Rgb{30, 0, 20})); // (45 + 0) / 1.5, (0 + 30) / 1.5

  // Against the exact mean on random pictures, exact halving included.
  std::mt19937 random(9);
  for (auto [w, h, tw, th] : {std::array<int, 4>{9, 7, 4, 4}, {10, 6, 5, 3}, {7, 5, 3, 2}, {5, 9, 2, 5}}) {
    QImage source(w, h, CompositeFormat);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        source.setPixel(x, y, static_cast<QRgb>(random()) | 0xFF000000u);
    const QImage scaled = AreaAverageScaled(source, tw, th);
    for (int ty = 0; ty < th; ++ty)
      for (int tx = 0; tx < tw; ++tx)
        for (int shift : {0, 8, 16}) {
          // Exact rational mean: weights in units of 1 / (tw x th) of a pixel.
          long long sum = 0;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const long long wx =
                  std::max(0LL, std::min<long long>((tx + 1) * w, (x + 1) * tw) - std::max<long long>(tx * w, x * tw));
              const long long wy =
                  std::max(0LL, std::min<long long>((ty + 1) * h, (y + 1) * th) - std::max<long long>(ty * h, y * th));
              sum += wx * wy * ((source.pixel(x, y) >> shift) & 0xFF);
            }
          const long long den = static_cast<long long>(w) * h;
          long long q = sum / den;
          const long long r2 = 2 * (sum % den);
          if (r2 > den || (r2 == den && q % 2 == 1))
            ++q;
          ASSERT_EQ(static_cast<long long>((scaled.pixel(tx, ty) >> shift) & 0xFF), q)
              << w << 'x' << h << " -> " << tw << 'x' << th << " at " << tx << ',' << ty;
        }
  }
}

TEST(AreaAverage, ScaleToViewRoundsTheSizeHalvesToEven) {
  QImage composite(1000, 801, CompositeFormat);
  composite.fill(qRgb(10, 20, 30));
  const QImage half = ScaleToView(composite, 0.5);
  EXPECT_EQ(half.size(), QSize(500, 400));
  EXPECT_EQ(PixelAt(half, 499, 399), (Rgb{10, 20, 30}));
  EXPECT_EQ(ScaleToView(composite, 1), composite);
  EXPECT_TRUE(ScaleToView(QImage(1, 1, CompositeFormat), 0.5).isNull()); // 0.5 rounds to 0
}
