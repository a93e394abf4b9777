#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvBasic.h"

// Shared by the readers of the roifiles unit; not part of its interface.

/// How many different points a vertex list holds.
inline std::size_t DistinctVertexCount(tPoints points) {
  std::sort(points.begin(), points.end(), [](TPoint a, TPoint b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
  return static_cast<std::size_t>(std::unique(points.begin(), points.end()) - points.begin());
}

/// A point ROI sits on a pixel of the Width x Height image.
inline bool PointOnImage(TPoint p, std::int32_t Width, std::int32_t Height) {
  return p.X >= 0 && p.Y >= 0 && p.X < Width && p.Y < Height;
}

/// An outline's vertex may also be a corner on the image's right or bottom
/// edge: an outline traced along pixel edges around the last column or row
/// ends there.
inline bool VertexOnImage(TPoint p, std::int32_t Width, std::int32_t Height) {
  return p.X >= 0 && p.Y >= 0 && p.X <= Width && p.Y <= Height;
}

struct tRoiSet;

/// Refuses, naming the file, a set whose coordinates or vertex counts an
/// ImageJ ROI cannot hold.
void CheckImageJWritable(const std::string &FileName, const tRoiSet &Set);

/// Writes Bytes as the file FileName (through a symbolic link to its
/// target), replacing an existing file only once the new one is complete and
/// keeping its permissions.
void ReplaceFile(const std::string &FileName, const std::string &Bytes);
