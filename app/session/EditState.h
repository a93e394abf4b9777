#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Channels.h"
#include "qvBasic.h"

/// \brief What undo keeps of the ROIs: every ROI in the group's order (its
/// drawing and hit-testing order), a point with its one vertex or a cell
/// outline with its vertices, each with its enabled state and active vertex;
/// and the selected ROI. Plain data, no ROI objects: a restored ROI is a new
/// object in the same place. Shape and size are not kept: they are settings
/// of all point ROIs, not edits of one.
struct tRoiEdit {
  bool Cell = false;
  tPoints Points;
  bool Enabled = true;
  int ActivePoint = 0;
  /// The same ROI in the same place, whatever its active vertex.
  bool SameRoi(const tRoiEdit &Other) const {
    return Cell == Other.Cell && Points == Other.Points && Enabled == Other.Enabled;
  }
  friend bool operator==(const tRoiEdit &, const tRoiEdit &) = default;
};

struct tRoiEdits {
  std::vector<tRoiEdit> Rois;
  /// Index into Rois; -1 while nothing is selected.
  int Selected = -1;
  /// The same ROIs, whatever is selected.
  bool SameRois(const tRoiEdits &Other) const {
    if (Rois.size() != Other.Rois.size())
      return false;
    for (std::size_t k = 0; k < Rois.size(); ++k)
      if (!Rois[k].SameRoi(Other.Rois[k]))
        return false;
    return true;
  }
  friend bool operator==(const tRoiEdits &, const tRoiEdits &) = default;
};

/// One slot's background levels, as the background area sets them.
struct tSlotBackground {
  std::uint16_t BackgroundLevel = 0;
  std::uint16_t SubtractedBackground = 0;
  double BackgroundFraction = DefaultBackgroundFraction;
  friend bool operator==(const tSlotBackground &, const tSlotBackground &) = default;
};

/// \brief What undo keeps of the background area: the area (inclusive
/// edges, empty while Left = Right) and the levels it gave each slot.
struct tBackgroundEdits {
  TRect Area{};
  std::array<tSlotBackground, ChannelCount> Slots{};
  friend bool operator==(const tBackgroundEdits &, const tBackgroundEdits &) = default;
};
