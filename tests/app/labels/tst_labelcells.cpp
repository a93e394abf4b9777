// Label images to cells: the outline of each label's outer boundary along
// pixel edges on tiny planes worked out by hand, ascending label order, the
// border flag, the reading of 8, 16 and 32-bit files, and, on random label
// images whose cells touch each other and the border, every particle
// assigned to the cell under its rounded centroid.

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "FocalAdhesionReport.h"
#include "LabelCells.h"
#include "ParticleDetection.h"
#include "SyntheticRed.h"
#include "TestPaths.h"
#include "qvMathGeometry.h"

namespace {

tLabelImage Plane(std::int32_t w, std::int32_t h, std::vector<std::uint32_t> values) {
  return tLabelImage{w, h, std::move(values)};
}

tPoints P(std::initializer_list<TPoint> points) {
  return tPoints(points);
}

TEST(LabelCells, OutlinesOfTinyPlanes) {
  struct tCase {
    const char *name;
    tLabelImage image;
    std::vector<std::uint32_t> labels;
    std::vector<tPoints> outlines;
    std::vector<bool> touchesBorder;
  };
  const tCase cases[] = {
      {"one pixel inside",
       Plane(3, 3, {0, 0, 0, 0, 5, 0, 0, 0, 0}),
       {5},
       {P({{1, 1}, {2, 1}, {2, 2}, {1, 2}})},
       {false}},
      // An L: the run along the bottom is one edge, not three.
      {"L shape",
       Plane(4, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0}),
       {1},
       {P({{0, 0}, {1, 0}, {1, 2}, {3, 2}, {3, 3}, {0, 3}})},
       {true}},
      // A ring: the hole is not traced, the outline is the outer square.
      {"hole ignored",
       Plane(5, 5, {0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 2, 0, 2, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0}),
       {2},
       {P({{1, 1}, {4, 1}, {4, 4}, {1, 4}})},
       {false}},
      // Diagonal neighbours are one piece: the boundary passes the shared corner twice.
      {"diagonal pixels",
       Plane(2, 2, {3, 0, 0, 3}),
       {3},
       {P({{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}})},
       {true}},
      // Touching cells, numbered in ascending label order whatever comes first.
      {"touching cells",
       Plane(4, 2, {9, 9, 4, 4, 9, 9, 4, 4}),
       {4, 9},
       {P({{2, 0}, {4, 0}, {4, 2}, {2, 2}}), P({{0, 0}, {2, 0}, {2, 2}, {0, 2}})},
       {true, true}},
      // Of a label in two pieces the first piece in row order is traced.
      {"two pieces", Plane(4, 1, {6, 0, 6, 6}), {6}, {P({{0, 0}, {1, 0}, {1, 1}, {0, 1}})}, {true}},
  };
  for (const tCase &c : cases) {
    const std::vector<tLabelCell> cells = LabelCells(c.image);
    ASSERT_EQ(cells.size(), c.labels.size()) << c.name;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].Label, c.labels[i]) << c.name;
      EXPECT_EQ(cells[i].Outline, c.outlines[i]) << c.name;
      EXPECT_EQ(cells[i].TouchesBorder, c.touchesBorder[i]) << c.name;
    }
  }
}

TEST(LabelCells, OutlineAreaIsThePixelCountOfSolidLabels) {
  // Random unions of rectangles that are painted solid rows to rows: no holes.
  synthetic::tRandom random(11);
  for (int round = 0; round < 50; ++round) {
    const std::int32_t w = 30, h = 20;
    tLabelImage image = Plane(w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), 0));
    // A staircase of rows: each row a run that overlaps the one above.
    std::int64_t left = random.Integer(0, 10), right = left + random.Integer(1, 15);
    std::size_t count = 0;
    const std::int64_t rows = random.Integer(1, 15);
    for (std::int64_t y = 2; y < 2 + rows; ++y) {
      for (std::int64_t x = left; x < std::min<std::int64_t>(right, w); ++x, ++count)
        image.Values[static_cast<std::size_t>(y * w + x)] = 1;
      const std::int64_t newLeft = random.Integer(0, right - 1);
      right = std::min<std::int64_t>(w, std::max(newLeft + 1, left + 1) + random.Integer(0, 12));
      left = newLeft;
    }
    const std::vector<tLabelCell> cells = LabelCells(image);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(std::abs(PolygonArea(cells[0].Outline)), static_cast<double>(count)) << "round " << round;
  }
}

// Random label images: rectangles painted over each other, so cells touch
// each other and the border and some are cut into pieces; a Red channel
// with particles all over. Every particle must go to the cell whose label
// lies under its rounded centroid, and nowhere when that is 0.
TEST(LabelCells, ParticlesGoToTheLabelUnderTheirRoundedCentroid) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    const std::int32_t w = 200, h = 160;
    synthetic::tRandom random(seed);
    tLabelImage image = Plane(w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), 0));
    for (int r = 0; r < 12; ++r) {
      const std::int64_t x0 = random.Integer(-20, w - 10), y0 = random.Integer(-20, h - 10);
      const std::int64_t x1 = x0 + random.Integer(20, 90), y1 = y0 + random.Integer(20, 90);
      const auto label = static_cast<std::uint32_t>(random.Integer(1, 70000)); // beyond 16 bits too
      for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y1, h); ++y)
        for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, w); ++x)
          image.Values[static_cast<std::size_t>(y * w + x)] = label;
    }
    const std::vector<tLabelCell> cells = LabelCells(image);
    for (std::size_t i = 1; i < cells.size(); ++i)
      ASSERT_LT(cells[i - 1].Label, cells[i].Label);
    const std::vector<std::int32_t> cellOf = CellOfPixel(image, cells);

    const tUInt16s red = synthetic::MakeRedChannel(w, h, seed);
    tUInt16s labels;
    tParticleObjects particles;
    DetectParticles(red, w, h, 50, labels, particles);
    ASSERT_GT(particles.size(), 5u);

    tFAInput input;
    input.Channels[FARedSlot] = tFAChannel{true, "R", &red, 0};
    input.ImageWidth = w;
    input.ImageHeight = h;
    for (const tLabelCell &cell : cells)
      input.CellBoundaries.push_back(tFACellBoundary{&cell.Outline, true});
    input.CellOfPixel = &cellOf;
    const tFocalAdhesionReport report = ReportFromParticles(input, MakeCells(input), labels, particles);

    // The expected cell of each particle, by looking it up in the label plane.
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> expected(cells.size());
    for (const tParticleObject &p : particles) {
      const auto cx = static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(p.SumX) / p.PixelCount));
      const auto cy = static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(p.SumY) / p.PixelCount));
      const std::uint32_t label = image.Values[static_cast<std::size_t>(cy * w + cx)];
      for (std::size_t c = 0; c < cells.size(); ++c)
        if (label != 0 && cells[c].Label == label)
          expected[c].push_back({cx, cy});
    }
    ASSERT_EQ(report.Cells.size(), cells.size());
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::vector<std::pair<std::int32_t, std::int32_t>> got;
      for (const TFocalAdhesionRec &fa : report.Cells[c].FAs)
        got.push_back({fa.X, fa.Y});
      EXPECT_EQ(got, expected[c]) << "seed " << seed << " label " << cells[c].Label;
    }
  }
}

std::string WriteLabels(const std::string &name, int bits, int format, const std::vector<std::uint32_t> &values,
                        std::int32_t w, std::int32_t h) {
  const std::string path = fociscope::test::BinaryDir("tests/app/labels/files") + "/" + name;
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
  std::vector<unsigned char> row(static_cast<std::size_t>(w * bits / 8));
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint32_t v = values[static_cast<std::size_t>(y * w + x)];
      std::memcpy(row.data() + x * bits / 8, &v, static_cast<std::size_t>(bits / 8)); // little-endian host
    }
    TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(tif);
  return path;
}

TEST(LabelImage, ReadsEachWidthExactlyAndRefusesWhatIsNoLabelImage) {
  const std::vector<std::uint32_t> values{0, 1, 2, 3, 200, 0};
  for (const int bits : {8, 16, 32}) {
    std::vector<std::uint32_t> v = values;
    if (bits == 32)
      v[4] = 4000000000u;
    else if (bits == 16)
      v[4] = 65535;
    const tLabelImage image =
        ReadLabelImage(WriteLabels("labels" + std::to_string(bits) + ".tif", bits, SAMPLEFORMAT_UINT, v, 3, 2));
    EXPECT_EQ(image.Width, 3);
    EXPECT_EQ(image.Height, 2);
    EXPECT_EQ(image.Values, v) << bits;
  }
  const std::string negative =
      WriteLabels("negative.tif", 16, SAMPLEFORMAT_INT, {0, 1, 0xFFFF, 3, 0, 0}, 3, 2); // -1 as int16
  const std::string floats = WriteLabels("float.tif", 32, SAMPLEFORMAT_IEEEFP, {0, 0, 0, 0, 0, 0}, 3, 2);
  const std::string text = fociscope::test::BinaryDir("tests/app/labels/files") + "/text.tif";
  { std::ofstream(text) << "not a tiff"; }
  for (const auto &[file, why] : {std::pair{negative, "negative label"},
                                  {floats, "floating-point"},
                                  {text, ""},
                                  {std::string("/nonexistent/l.tif"), "regular file"}}) {
    try {
      ReadLabelImage(file);
      ADD_FAILURE() << file << " was read";
    } catch (const ELabelImageError &e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Failed to open label image " + file + ".\n", 0), 0u) << message;
      EXPECT_NE(message.find(why), std::string::npos) << message;
    }
  }
}

} // namespace
