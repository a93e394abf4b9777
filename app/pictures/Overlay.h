#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChannelComposite.h"
#include "qvBasic.h"

/// \brief `overlay.png`: the composite at 1:1 with the detected adhesions
/// outlined in cyan, the cell outlines in yellow with their numbers and the
/// point ROIs in magenta with theirs, so that a detection can be checked by
/// eye. Disabled cells and points are drawn grey; a disabled cell has no
/// number of the report's. Drawn in plain memory: the window and the
/// command line make the very same picture.

struct tOverlayCell {
  tPoints Vertices;
  bool Enabled = true;
  /// The report's cell number; 0 for none.
  std::int32_t Number = 0;
};

struct tOverlayPoint {
  TPoint Centre;
  bool Enabled = true;
  std::int32_t Number = 0;
};

struct tOverlayInput {
  /// The composite, Width x Height.
  tRgbPicture Composite;
  /// The detection's label plane (0: no particle), Width x Height values; empty for none.
  tUInt16s Labels;
  std::vector<tOverlayCell> Cells;
  std::vector<tOverlayPoint> Points;
  bool SquarePoints = false;
  std::int32_t PointSize = 8;
};

/// The picture: the composite with the drawings; what lies off the image is clipped.
tRgbPicture OverlayPicture(const tOverlayInput &Input);

/// The picture as PNG bytes (8-bit RGB); EError "Failed to write results."
/// with the reason when it is empty or cannot be encoded.
std::string PngBytes(const tRgbPicture &Picture);
