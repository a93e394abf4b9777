#pragma once

#include <cstdint>
#include <string>

#include "TiffWriter.h"
#include "qvBasic.h"

/// \brief A 64 x 48 field worked out by hand for cells from a label image:
/// four labels that touch each other and the border, one with a hole, and
/// a flat Red of 100 with six particles of 3 x 2 pixels at 1000.
///
///   label 7   x 0..19,  y 0..47   left strip, touches the border
///   label 3   x 20..35, y 5..25   hole x 25..30, y 12..20; inside the image
///   label 12  x 36..63, y 0..30   touches label 3 and the border
///   label 5   x 20..63, y 31..47  touches 3, 7, 12 and the border
///
/// Particle (pixels)       rounded centroid   by the label plane   by the outlines
///   A  x 8..10,  y 10..11   (9, 10)            7                    7
///   B  x 35..37, y 8..9     (36, 8)            12                   3 (its right edge)
///   C  x 26..28, y 15..16   (27, 16)           none (the hole)      3
///   D  x 55..57, y 40..41   (56, 40)           5                    5
///   E  x 45..47, y 20..21   (46, 20)           12                   12
///   F  x 22..24, y 1..2     (23, 2)            none                 none
/// Cells in ascending label order: 3, 5, 7, 12; adhesions by the plane 0, 1, 1, 2.
namespace label_scene {

constexpr std::int32_t Width = 64;
constexpr std::int32_t Height = 48;

struct tScene {
  tUInt16s Labels = tUInt16s(Width * Height, 0);
  tUInt16s Red = tUInt16s(Width * Height, 100);
  tUInt16s Green = tUInt16s(Width * Height, 200);

  static void Block(tUInt16s &plane, int x0, int x1, int y0, int y1, std::uint16_t value) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        plane[static_cast<std::size_t>(y * Width + x)] = value;
  }

  tScene() {
    Block(Labels, 0, 19, 0, 47, 7);
    Block(Labels, 20, 35, 5, 25, 3);
    Block(Labels, 25, 30, 12, 20, 0);
    Block(Labels, 36, 63, 0, 30, 12);
    Block(Labels, 20, 63, 31, 47, 5);
    for (const auto &[x, y] : {std::pair{8, 10}, {35, 8}, {26, 15}, {55, 40}, {45, 20}, {22, 1}}) {
      Block(Red, x, x + 2, y, y + 1, 1000);
      Block(Green, x, x + 2, y, y + 1, static_cast<std::uint16_t>(300 + x));
    }
  }

  /// Writes green.tif, red.tif and labels.tif into Dir.
  void Write(const std::string &Dir) const {
    fociscope::test::WriteTiff16(Dir + "/green.tif", Width, Height, Green, 8);
    fociscope::test::WriteTiff16(Dir + "/red.tif", Width, Height, Red, 8);
    fociscope::test::WriteTiff16(Dir + "/labels.tif", Width, Height, Labels, 8);
  }
};

} // namespace label_scene
