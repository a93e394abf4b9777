#include "LabelCells.h"

#include <algorithm>
#include <unordered_map>

namespace {

struct tFirst {
  std::uint32_t Label = 0;
  std::size_t Index = 0; // first pixel in row order
  bool TouchesBorder = false;
};

// Follows the pixel edges around the label with its pixels on the right
// (clockwise on screen, y down). At each corner the two pixels ahead decide:
// the one ahead-left inside turns left (so diagonal neighbours stay in the
// piece: 8-connectivity), else the one ahead-right inside goes straight,
// else the boundary turns right. Only turning corners are listed.
tPoints TraceOuterBoundary(const tLabelImage &image, std::uint32_t label, std::int32_t x0, std::int32_t y0) {
  const std::int32_t w = image.Width, h = image.Height;
  const auto inside = [&](std::int32_t x, std::int32_t y) {
    return x >= 0 && y >= 0 && x < w && y < h &&
           image.Values[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] ==
               label;
  };
  // East, south, west, north.
  static constexpr std::int32_t dx[4] = {1, 0, -1, 0};
  static constexpr std::int32_t dy[4] = {0, 1, 0, -1};
  tPoints outline;
  std::int32_t x = x0, y = y0;
  int d = 0;
  // The first pixel's top edge is on the outer boundary: nothing of the
  // label lies above it or to its left in its row.
  outline.push_back(TPoint{x0, y0});
  for (;;) {
    x += dx[d];
    y += dy[d];
    bool aheadLeft = false, aheadRight = false;
    switch (d) {
    case 0:
      aheadLeft = inside(x, y - 1);
      aheadRight = inside(x, y);
      break;
    case 1:
      aheadLeft = inside(x, y);
      aheadRight = inside(x - 1, y);
      break;
    case 2:
      aheadLeft = inside(x - 1, y);
      aheadRight = inside(x - 1, y - 1);
      break;
    default:
      aheadLeft = inside(x - 1, y - 1);
      aheadRight = inside(x, y - 1);
      break;
    }
    const int next = aheadLeft ? (d + 3) % 4 : aheadRight ? d : (d + 1) % 4;
    if (x == x0 && y == y0 && next == 0)
      break;
    if (next != d)
      outline.push_back(TPoint{x, y});
    d = next;
  }
  return outline;
}

} // namespace

std::vector<tLabelCell> LabelCells(const tLabelImage &Image) {
  const std::int32_t w = Image.Width, h = Image.Height;
  std::vector<tFirst> firsts;
  std::unordered_map<std::uint32_t, std::size_t> slot;
  std::uint32_t lastLabel = 0;
  std::size_t lastSlot = 0;
  for (std::int32_t y = 0; y < h; ++y) {
    const bool borderRow = y == 0 || y == h - 1;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      const std::uint32_t label = Image.Values[k];
      if (label == 0)
        continue;
      // Neighbouring pixels mostly share a label: skip the map for them.
      if (label != lastLabel || firsts.empty()) {
        const auto [it, added] = slot.try_emplace(label, firsts.size());
        if (added)
          firsts.push_back(tFirst{label, k, false});
        lastLabel = label;
        lastSlot = it->second;
      }
      if (borderRow || x == 0 || x == w - 1)
        firsts[lastSlot].TouchesBorder = true;
    }
  }
  std::sort(firsts.begin(), firsts.end(), [](const tFirst &a, const tFirst &b) { return a.Label < b.Label; });
  std::vector<tLabelCell> cells;
  cells.reserve(firsts.size());
  for (const tFirst &first : firsts) {
    const auto x0 = static_cast<std::int32_t>(first.Index % static_cast<std::size_t>(w));
    const auto y0 = static_cast<std::int32_t>(first.Index / static_cast<std::size_t>(w));
    cells.push_back(tLabelCell{first.Label, TraceOuterBoundary(Image, first.Label, x0, y0), first.TouchesBorder});
  }
  return cells;
}

std::vector<std::int32_t> CellOfPixel(const tLabelImage &Image, const std::vector<tLabelCell> &Cells) {
  std::unordered_map<std::uint32_t, std::int32_t> position;
  for (std::size_t i = 0; i < Cells.size(); ++i)
    position.emplace(Cells[i].Label, static_cast<std::int32_t>(i + 1));
  std::vector<std::int32_t> cellOf(Image.Values.size(), 0);
  std::uint32_t lastLabel = 0;
  std::int32_t lastPosition = 0;
  for (std::size_t k = 0; k < Image.Values.size(); ++k) {
    const std::uint32_t label = Image.Values[k];
    if (label == 0)
      continue;
    if (label != lastLabel) {
      const auto it = position.find(label);
      lastLabel = label;
      lastPosition = it == position.end() ? 0 : it->second;
    }
    cellOf[k] = lastPosition;
  }
  return cellOf;
}

tLabelImage ReadLabelImageFor(const std::string &FileName, std::int32_t Width, std::int32_t Height) {
  tLabelImage image = ReadLabelImage(FileName);
  if (image.Width != Width || image.Height != Height)
    throw ELabelImageError(Format("The label image %s is %d x %d, the channels %d x %d.", FileName.c_str(), image.Width,
                                  image.Height, Width, Height));
  return image;
}

void AddLabelColumns(tTable &CellsTable, const std::vector<tLabelCell> &Cells) {
  CellsTable.Columns.push_back("label");
  CellsTable.Columns.push_back("touches_border");
  for (std::size_t i = 0; i < CellsTable.Rows.size(); ++i) {
    tTableRow &row = CellsTable.Rows[i];
    row.resize(CellsTable.Columns.size());
    if (i < Cells.size()) {
      row[row.size() - 2] = static_cast<std::int64_t>(Cells[i].Label);
      row[row.size() - 1] = Cells[i].TouchesBorder;
    }
  }
}
