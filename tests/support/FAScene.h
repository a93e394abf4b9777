#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FocalAdhesionReport.h"
#include "qvBasic.h"

/// \brief A small field of view worked out by hand for the focal adhesion
/// report: a flat Red background of 100 with bright particles, a Green
/// channel with a subtracted background of 150, and three cells.
///
///   cell A (5,5)-(30,30), area 625, centroid (17.5, 17.5) -> (18, 18)
///   cell B (25,10)-(50,35), overlapping A at x 25..30, centroid (38, 22)
///   cell C triangle (55,5) (62,5) (55,12), area 24.5 -> 24, centroid (57, 7)
///
/// Particles (number after the size filter; pixels; Red value):
///   1  P1 x 10..12, y 10..11, Red 1000    in A
///   2  P2 x 27..28, y 15..17, Red 1100    in A and B: A, drawn first
///   3  P6 x 40..42, y 15..16, Red 900     in B
///   4  P3 x 4..6,   y 20..21, Red 1200    centroid (5, 20) on A's left edge
///   -  P5 plus of 5 pixels at (40, 25)     dropped by the size filter
///   5  P4 x 55..57, y 40..41, Red 1300    in no cell
namespace fa_scene {

constexpr std::int32_t Width = 64;
constexpr std::int32_t Height = 48;

struct tScene {
  tUInt16s Green = tUInt16s(Width * Height, 120);
  tUInt16s Red = tUInt16s(Width * Height, 100);
  tUInt16s Blue = tUInt16s(Width * Height, 10);
  tPoints CellA{{5, 5}, {30, 5}, {30, 30}, {5, 30}};
  tPoints CellB{{25, 10}, {50, 10}, {50, 35}, {25, 35}};
  tPoints CellC{{55, 5}, {62, 5}, {55, 12}};

  void Block(tUInt16s &plane, int x0, int x1, int y0, int y1, std::uint16_t value) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        plane[y * Width + x] = value;
  }

  tScene() {
    Block(Red, 10, 12, 10, 11, 1000);
    Block(Red, 27, 28, 15, 17, 1100);
    Block(Red, 40, 42, 15, 16, 900);
    Block(Red, 4, 6, 20, 21, 1200);
    Block(Red, 39, 41, 25, 25, 1400);
    Block(Red, 40, 40, 24, 26, 1400);
    Block(Red, 55, 57, 40, 41, 1300);
    // P1 in Green: 100 ... 600, two pixels below the subtracted 150.
    const std::uint16_t p1[6] = {100, 200, 300, 400, 500, 600};
    for (int k = 0; k < 6; ++k)
      Green[(10 + k / 3) * Width + 10 + k % 3] = p1[k];
    Block(Green, 27, 28, 15, 17, 1000);
    Block(Green, 40, 42, 15, 16, 300);
    Block(Green, 4, 6, 20, 21, 150);
  }

  /// Green and Red loaded, Blue not; Green's background 150 subtracted.
  tFAInput Input(const std::vector<std::pair<const tPoints *, bool>> &cells) const {
    tFAInput input;
    input.Channels[0] = tFAChannel{true, "G", &Green, 150};
    input.Channels[1] = tFAChannel{true, "R", &Red, 0};
    input.Channels[2] = tFAChannel{false, "B", nullptr, 0};
    input.ImageWidth = Width;
    input.ImageHeight = Height;
    for (const auto &[points, enabled] : cells)
      input.CellBoundaries.push_back(tFACellBoundary{points, enabled});
    return input;
  }
  tFAInput Input() const { return Input({{&CellA, true}, {&CellB, true}, {&CellC, true}}); }
};

inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      return lines;
    start = end + 2;
  }
}

} // namespace fa_scene
