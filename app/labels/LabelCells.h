#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Table.h"
#include "qvBasic.h"

/// \brief A label image as segmentation programs write them: one value per
/// pixel, 0 the background and every other value one cell. Width x Height
/// values in row-major order.
struct tLabelImage {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint32_t> Values;
};

/// One cell of a label image: its label, its outline and whether any of its
/// pixels lies on the image's border.
///
/// The outline runs along pixel edges, so its vertices are pixel corners
/// (0 .. Width, 0 .. Height) and a label of n pixels without holes has a
/// polygon of area n. It is the outer boundary of the 8-connected piece that
/// holds the label's first pixel in row order: holes are not traced, and
/// further pieces of the same label give no outline of their own (their
/// pixels still belong to the cell). Only the corners where the boundary
/// turns are listed, clockwise on screen, starting at the top-left corner
/// of that first pixel.
struct tLabelCell {
  std::uint32_t Label = 0;
  tPoints Outline;
  bool TouchesBorder = false;
};

/// A label image cannot be read; the message names the file and says why.
class ELabelImageError : public EError {
public:
  using EError::EError;
};

/// Reads page 0 of a grey TIFF with unsigned (or non-negative signed)
/// integer samples of 8, 16 or 32 bits, in strips or tiles, in any
/// compression libtiff decodes. The values are kept exactly.
tLabelImage ReadLabelImage(const std::string &FileName);

/// The cells of every label present, in ascending label order.
std::vector<tLabelCell> LabelCells(const tLabelImage &Image);

/// For every pixel, the position + 1 of its label among `Cells` (0 for the
/// background and for labels not listed): what assigning a point by a
/// lookup in the label image gives.
std::vector<std::int32_t> CellOfPixel(const tLabelImage &Image, const std::vector<tLabelCell> &Cells);

/// ReadLabelImage, refusing a label image whose size is not Width x Height.
tLabelImage ReadLabelImageFor(const std::string &FileName, std::int32_t Width, std::int32_t Height);

/// Appends the columns `label` and `touches_border` to a cells table whose
/// rows are the cells in order.
void AddLabelColumns(tTable &CellsTable, const std::vector<tLabelCell> &Cells);
