#pragma once

#include <cstdint>

#include "qvBasic.h"
#include "qvROIView.h"

/// \brief The desktop values a layout reads: the work area (the desktop not
/// covered by task bars; Right and Bottom exclusive) and the scroll bars.
struct tLayoutMetrics {
  TRect WorkArea{0, 0, 1920, 1080};
  std::int32_t HorizontalScrollBarHeight = 17;
  std::int32_t VerticalScrollBarWidth = 17;
};

/// \brief What a layout gives the window: the image control's size and the
/// client size to ask for (height first, then width). Empty: nothing loaded,
/// the control's picture is cleared.
struct tViewLayout {
  bool Empty = true;
  std::int32_t ControlWidth = 512;
  std::int32_t ControlHeight = 256;
  std::int32_t ClientWidth = 0;
  std::int32_t ClientHeight = 0;
  /// The view's scale; 0.5 at half size.
  double Scale = 1;
  friend bool operator==(const tViewLayout &, const tViewLayout &) = default;
};

struct tLayoutInput {
  std::int32_t LoadCount = 0;
  std::int32_t ImageWidth = 0;
  std::int32_t ImageHeight = 0;
  bool HalfSize = false;
  std::int32_t ViewMarginWidth = 0;
  std::int32_t ViewMarginHeight = 0;
};

/// View: the scale when not at half size; 1:1 lays the full-size image out,
/// any other zoom the image at that zoom, with room for the scroll bars.
tViewLayout ComputeViewLayout(const tLayoutInput &Input, const tLayoutMetrics &Metrics,
                              const tqvViewTransform &View = {});

/// The window's new top-left corner that keeps its outer frame (Right and
/// Bottom exclusive) on the work area: moved up, then left, where it reaches
/// an edge, but never above or left of the work area's own corner.
TPoint KeepOnWorkArea(const TRect &Frame, const TRect &WorkArea);
