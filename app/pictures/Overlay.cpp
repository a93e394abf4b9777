/*
 * Draws the annotations over a copy of the composite image and returns that copy, leaving the
 * input as it was. Layers go down in a fixed order, each covering the ones before: label edges,
 * cell outlines, cell numbers, then each point's marker with its number. Lines, circles, squares
 * and digits all end in one clipped pixel write, so shapes may lie partly or wholly outside the
 * image. Disabled cells and points keep their shape and change only their colour.
 */
#include "Overlay.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr std::uint32_t AdhesionColour = 0x00FFFF;
constexpr std::uint32_t CellColour = 0xFFE600;
constexpr std::uint32_t PointColour = 0xFF00FF;
constexpr std::uint32_t DisabledColour = 0x969696;
constexpr std::uint32_t HaloColour = 0x000000;

// The composite's words carry 0xFF in the top byte; drawn pixels match them.
constexpr std::uint32_t Opaque = 0xFF000000u;

// Coordinates stay in 64 bits until the bounds test has passed, so a far-off vertex or marker is
// dropped rather than wrapped back into the picture by the narrowing casts.
void Plot(tRgbPicture &picture, std::int64_t x, std::int64_t y, std::uint32_t colour) {
  if (x >= 0 && y >= 0 && x < picture.Width && y < picture.Height)
    picture.At(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)) = Opaque | colour;
}

// The particle's own edge pixels: those with a 4-neighbour of another label
// (or the image's edge), so that the particle stays visible inside.
void OutlineAdhesions(tRgbPicture &picture, const tUInt16s &labels) {
  const std::int32_t w = picture.Width, h = picture.Height;
  // One index serves both planes, so labels of another size, or none at all, give no outlines
  // instead of reads past the end.
  if (labels.size() != picture.Pixels.size())
    return;
  auto at = [&](std::int32_t x, std::int32_t y) {
    return labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
  };
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint16_t label = at(x, y);
      if (label == 0)
        continue;
      // The border tests must stay first: they short-circuit the neighbour reads that would leave
      // the plane.
      const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1 || at(x - 1, y) != label ||
                        at(x + 1, y) != label || at(x, y - 1) != label || at(x, y + 1) != label;
      if (edge)
        picture.At(x, y) = Opaque | AdhesionColour;
    }
}

// A 1-pixel line through the pixel centres of both ends (Bresenham).
void Line(tRgbPicture &picture, TPoint from, TPoint to, std::uint32_t colour) {
  // dy is held negative, so one error term steers both axes. From (0,0) to (3,1) it starts at 3 -
  // 1 = 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
  std::int64_t x = from.X, y = from.Y;
  const std::int64_t dx = std::llabs(std::int64_t{to.X} - x), dy = -std::llabs(std::int64_t{to.Y} - y);
  const std::int64_t sx = x < to.X ? 1 : -1, sy = y < to.Y ? 1 : -1;
  std::int64_t error = dx + dy;
  for (;;) {
    Plot(picture, x, y, colour);
    if (x == to.X && y == to.Y)
      break;
    // Taken once, before either step, so both tests judge the same error and a diagonal move can
    // happen in one pass.
    const std::int64_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

// The circle of radius r about a pixel centre (midpoint algorithm).
void Circle(tRgbPicture &picture, TPoint c, std::int64_t r, std::uint32_t colour) {
  // Walks one eighth of the circle and mirrors it. For r = 3 the steps are (3,0), (3,1), (2,2); r
  // = 0 gives a single pixel and a negative r nothing.
  std::int64_t x = r, y = 0, error = 1 - r;
  while (x >= y) {
    for (const auto &[px, py] : {std::pair{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}})
      Plot(picture, c.X + px, c.Y + py, colour);
    ++y;
    if (error < 0) {
      error += 2 * y + 1;
    } else {
      --x;
      error += 2 * (y - x) + 1;
    }
  }
}

void Square(tRgbPicture &picture, TPoint c, std::int64_t r, std::uint32_t colour) {
  for (std::int64_t d = -r; d <= r; ++d) {
    Plot(picture, c.X + d, c.Y - r, colour);
    Plot(picture, c.X + d, c.Y + r, colour);
    Plot(picture, c.X - r, c.Y + d, colour);
    Plot(picture, c.X + r, c.Y + d, colour);
  }
}

// Digits of 5 x 7 pixels, one row per byte, the leftmost pixel in bit 4.
constexpr int GlyphWidth = 5, GlyphHeight = 7, GlyphAdvance = 6;
constexpr std::uint8_t Glyphs[10][GlyphHeight] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

// The last digit has no gap after it, hence the - 1: two digits take 11 pixels.
std::int64_t TextWidth(const std::string &digits) {
  return static_cast<std::int64_t>(digits.size()) * GlyphAdvance - 1;
}

// A number with its top left at (left, top) and a dark halo one pixel wide,
// readable on any background: all halos first, so that none covers a digit.
void DrawNumber(tRgbPicture &picture, std::int64_t left, std::int64_t top, std::int32_t number, std::uint32_t colour) {
  const std::string digits = std::to_string(number);
  for (const bool halo : {true, false})
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // Only the digits 0 to 9 have a glyph, so the number must not be negative; the callers pass
      // positive ones.
      const std::uint8_t *glyph = Glyphs[digits[i] - '0'];
      const std::int64_t x0 = left + static_cast<std::int64_t>(i) * GlyphAdvance;
      for (int row = 0; row < GlyphHeight; ++row)
        for (int column = 0; column < GlyphWidth; ++column) {
          if ((glyph[row] & (0x10 >> column)) == 0)
            continue;
          if (!halo) {
            Plot(picture, x0 + column, top + row, colour);
            continue;
          }
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              Plot(picture, x0 + column + dx, top + row + dy, HaloColour);
        }
    }
}

} // namespace

tRgbPicture OverlayPicture(const tOverlayInput &Input) {
  tRgbPicture picture = Input.Composite;
  OutlineAdhesions(picture, Input.Labels);
  for (const tOverlayCell &cell : Input.Cells) {
    const std::uint32_t colour = cell.Enabled ? CellColour : DisabledColour;
    const std::size_t n = cell.Vertices.size();
    // The modulo joins the last vertex to the first, closing the outline; a single vertex becomes
    // one dot.
    for (std::size_t i = 0; i < n; ++i)
      Line(picture, cell.Vertices[i], cell.Vertices[(i + 1) % n], colour);
  }
  // Numbers after all outlines, so that a neighbour's outline never cuts one.
  for (const tOverlayCell &cell : Input.Cells) {
    // The vertex test also keeps the mean below from dividing by zero.
    if (cell.Number <= 0 || cell.Vertices.empty())
      continue;
    double x = 0, y = 0;
    for (const TPoint &p : cell.Vertices) {
      x += p.X;
      y += p.Y;
    }
    const double count = static_cast<double>(cell.Vertices.size());
    const std::string digits = std::to_string(cell.Number);
    // Centres the text on the mean of the vertices: for a two-digit number at x = 100 the columns
    // run from 95 to 105, and the seven rows reach 3 up and 3 down.
    DrawNumber(picture, std::llround(x / count) - TextWidth(digits) / 2, std::llround(y / count) - GlyphHeight / 2,
               cell.Number, cell.Enabled ? CellColour : DisabledColour);
  }
  const std::int64_t r = Input.PointSize;
  for (const tOverlayPoint &point : Input.Points) {
    const std::uint32_t colour = point.Enabled ? PointColour : DisabledColour;
    if (Input.SquarePoints)
      Square(picture, point.Centre, r, colour);
    else
      Circle(picture, point.Centre, r, colour);
    // Sits to the upper right, its last digit row level with the marker's top. With r = 8 and a
    // centre of (100,100), the digits start at x = 111 and fill rows 86 to 92.
    if (point.Number > 0)
      DrawNumber(picture, point.Centre.X + r + 3, point.Centre.Y - r - GlyphHeight + 1, point.Number, colour);
  }
  return picture;
}
