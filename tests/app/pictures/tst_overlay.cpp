// The overlay picture: the adhesions' edges are exactly the mask's particle
// edges, their insides and everything away from the drawings keep the
// composite, outlines, points and numbers are drawn where they belong, and
// the PNG decodes, by a decoder of its own, to the same pixels.

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ExpectError.h"
#include "Overlay.h"
#include "ParticleDetection.h"
#include "RunProcess.h"
#include "SyntheticRed.h"

namespace {

constexpr std::uint32_t Cyan = 0x00FFFF, Yellow = 0xFFE600, Magenta = 0xFF00FF, Grey = 0x969696;

tRgbPicture Filled(std::int32_t w, std::int32_t h, std::uint32_t colour) {
  return tRgbPicture{
      w, h,
      std::vector<std::uint32_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFF000000u | colour)};
}

std::uint32_t Rgb(const tRgbPicture &picture, std::int32_t x, std::int32_t y) {
  return picture.At(x, y) & 0xFFFFFFu;
}

TEST(Overlay, AdhesionsAreOutlinedExactlyAtTheParticleEdges) {
  const int w = 300, h = 200;
  const tUInt16s red = synthetic::MakeRedChannel(w, h, 3);
  tOverlayInput input;
  tParticleObjects particles;
  DetectParticles(red, w, h, 50, input.Labels, particles);
  ASSERT_GT(particles.size(), 5u);
  input.Composite = Filled(w, h, 0x280000);
  const tRgbPicture picture = OverlayPicture(input);
  ASSERT_EQ(picture.Width, w);
  ASSERT_EQ(picture.Height, h);
  auto label = [&](int x, int y) -> int {
    if (x < 0 || y < 0 || x >= w || y >= h)
      return -1;
    return input.Labels[static_cast<std::size_t>(y * w + x)];
  };
  std::vector<int> edgePixels(particles.size() + 1, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int l = label(x, y);
      const bool edge =
          l > 0 && (label(x - 1, y) != l || label(x + 1, y) != l || label(x, y - 1) != l || label(x, y + 1) != l);
      ASSERT_EQ(Rgb(picture, x, y), edge ? Cyan : 0x280000u) << "at " << x << "," << y;
      if (edge)
        edgePixels[static_cast<std::size_t>(l)] += 1;
    }
  for (std::size_t l = 1; l < edgePixels.size(); ++l)
    EXPECT_GT(edgePixels[l], 0) << "particle " << l << " not outlined";
}

// The outline of a cell and the sides of a square point run through pixel
// centres; a circle's points lie at its radius; what lies off the image is
// clipped without harm.
TEST(Overlay, CellsPointsAndNumbersAreDrawn) {
  tOverlayInput input;
  input.Composite = Filled(80, 60, 0x000000);
  input.Cells.push_back({{{5, 5}, {40, 5}, {40, 40}, {5, 40}}, true, 1});
  input.Cells.push_back({{{50, 5}, {70, 5}, {70, 20}}, false, 0});
  input.Cells.push_back({{{-10, 58}, {100, 58}, {100, 300}}, true, 2});
  input.Points.push_back({{60, 45}, true, 12});
  input.Points.push_back({{20, 52}, false, 3});
  input.PointSize = 4;
  input.SquarePoints = true;
  const tRgbPicture picture = OverlayPicture(input);
  for (int x = 5; x <= 40; x += 5) {
    EXPECT_EQ(Rgb(picture, x, 5), Yellow) << x;
    EXPECT_EQ(Rgb(picture, 40, x), Yellow) << x;
  }
  EXPECT_EQ(Rgb(picture, 60, 5), Grey);     // the disabled cell's top edge
  EXPECT_EQ(Rgb(picture, 70, 12), Grey);    // its right edge
  EXPECT_EQ(Rgb(picture, 2, 58), Yellow);   // clipped
  EXPECT_EQ(Rgb(picture, 60, 41), Magenta); // the square's sides
  EXPECT_EQ(Rgb(picture, 64, 47), Magenta);
  EXPECT_EQ(Rgb(picture, 60, 45), 0u);   // its inside
  EXPECT_EQ(Rgb(picture, 16, 50), Grey); // the disabled point
  EXPECT_EQ(Rgb(picture, 2, 30), 0u);    // away from everything
  // The numbers: the first cell's about its centre (22.5, 22.5) with a dark
  // halo around it; none for the disabled cell; the point's right of it.
  auto count = [&](int x0, int y0, int x1, int y1, std::uint32_t colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        n += Rgb(picture, x, y) == colour;
    return n;
  };
  EXPECT_GT(count(19, 19, 25, 26, Yellow), 8);
  EXPECT_EQ(count(10, 10, 35, 35, Yellow), count(19, 19, 25, 26, Yellow));
  EXPECT_EQ(count(61, 6, 68, 10, Grey), 0);
  EXPECT_GT(count(66, 34, 79, 41, Magenta), 10);

  tOverlayInput solid;
  solid.Composite = Filled(20, 12, 0xFFFFFF);
  solid.Cells.push_back({{{2, 2}, {17, 2}, {17, 9}, {2, 9}}, true, 7});
  const tRgbPicture numbered = OverlayPicture(solid);
  int halo = 0;
  for (std::uint32_t pixel : numbered.Pixels)
    halo += (pixel & 0xFFFFFFu) == 0;
  EXPECT_GT(halo, 10) << "a number on white has a dark halo";
}

TEST(Overlay, ThePngDecodesToTheSamePixels) {
  tOverlayInput input;
  input.Composite = Filled(37, 23, 0x102030);
  for (std::int32_t y = 0; y < 23; ++y)
    for (std::int32_t x = 0; x < 37; ++x)
      input.Composite.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>(x * 7 << 16 | y * 11 << 8 | (x ^ y));
  input.Cells.push_back({{{3, 3}, {30, 4}, {20, 19}}, true, 5});
  input.Points.push_back({{28, 15}, true, 1});
  input.PointSize = 3;
  const tRgbPicture picture = OverlayPicture(input);
  const std::string png = PngBytes(picture);
  const std::string dir = fociscope::test::BinaryDir("tests/app/pictures/png");
  const std::string file = dir + "/overlay.png";
  {
    std::ofstream out(file, std::ios::binary);
    out << png;
  }
  const fociscope::test::Outcome decoded = fociscope::test::RunShell(
      "/usr/bin/python3 '" + fociscope::test::SourcePath("tests/app/pictures/decode_png.py") + "' '" + file + "'", dir);
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  std::ostringstream expected;
  expected << "37 23\n";
  for (std::int32_t y = 0; y < 23; ++y) {
    for (std::int32_t x = 0; x < 37; ++x) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%06x", Rgb(picture, x, y));
      expected << hex;
    }
    expected << "\n";
  }
  EXPECT_EQ(decoded.out, expected.str());
}

TEST(Overlay, AnEmptyPictureIsNotWritten) {
  fociscope::test::ExpectError<EError>([] { PngBytes(tRgbPicture{}); },
                                       "Failed to write results.\noverlay.png: the picture is empty");
  fociscope::test::ExpectError<EError>(
      [] {
        PngBytes(tRgbPicture{4, 4, std::vector<std::uint32_t>(3)});
      },
      "Failed to write results.\noverlay.png: the picture is empty");
}

} // namespace
