#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

#include "qvBasic.h"

/// \brief `overlay.png`: the composite at 1:1 with the detected adhesions
/// outlined in cyan, the cell outlines in yellow with their numbers and the
/// point ROIs in magenta with theirs, so that a detection can be checked by
/// eye. Disabled cells and points are drawn grey; a disabled cell has no
/// number of the report's.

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
  QImage Composite;
  /// The detection's label plane (0: no particle), Width x Height values; empty for none.
  tUInt16s Labels;
  std::vector<tOverlayCell> Cells;
  std::vector<tOverlayPoint> Points;
  bool SquarePoints = false;
  std::int32_t PointSize = 8;
};

/// The picture. Text needs the application's fonts: a QGuiApplication must exist.
QImage OverlayPicture(const tOverlayInput &Input);

/// The picture as PNG bytes; EError "Failed to write results." when Qt cannot encode it.
std::string PngBytes(const QImage &Picture);
