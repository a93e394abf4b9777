#pragma once

#include <cstdint>

#include <QImage>

#include "Channels.h"
#include "Composite.h"
#include "ViewLayout.h"
#include "ViewZoom.h"

/// \brief The display: renders the composite of the channel slots, lays the
/// view out, zooms and scrolls it. Passive: it takes the slots, the mask's
/// switch and the window's metrics as parameters and keeps the composite,
/// the zoom and the layout; the session hands them on (the composite to the
/// ROIs' picture, the view transform to the ROI group, the zoom and the
/// layout to the front end).
///
/// Half size is the zoom step 1/2; switching it lays the window out again,
/// as loading the first image does. The other zoom commands keep the window
/// and change only what its view shows.
class CompositeView {
public:
  CompositeView() = default;
  CompositeView(const CompositeView &) = delete;
  CompositeView &operator=(const CompositeView &) = delete;

  std::int32_t ViewMarginWidth() const { return viewMarginWidth_; }
  std::int32_t ViewMarginHeight() const { return viewMarginHeight_; }
  /// The window's client size less the image view's, added to the image at each layout.
  void SetViewMargins(std::int32_t Width, std::int32_t Height) {
    viewMarginWidth_ = Width;
    viewMarginHeight_ = Height;
  }
  /// The last metrics a layout was computed with.
  const tLayoutMetrics &Metrics() const { return metrics_; }

  /// Renders the composite of the slots, the Red components showing the
  /// particle mask while ShowMask; false (nothing rendered) while nothing is
  /// loaded. On a failure the composite keeps what was made.
  bool RenderComposite(const ChannelModel &Channels, bool ShowMask);
  /// Lays the view out for the images loaded, with the window's metrics;
  /// true when the window must take the layout (fitting keeps the window
  /// as the user sized it). The zoom follows the image size.
  bool LayoutView(const ChannelModel &Channels, const tLayoutMetrics &Metrics);
  /// The view is laid out at half size, by SetHalfSize (false until the
  /// window's start-up). Zoom steps that reach 1/2 keep the window as it
  /// is, so they do not count: the next "Zoom to half size" lays it out.
  bool HalfSize() const { return halfSize_; }
  /// True when it changed: the view must be laid out again, from its first sample.
  bool SetHalfSize(bool Value);

  // Zoom and scroll; anchors are view pixels whose image point stays put.
  // Each is true when what the view shows changed.
  const tViewZoom &Zoom() const { return zoom_; }
  bool ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY);
  bool ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY);
  /// 100 %, about the anchor.
  bool ActualSize(std::int32_t AnchorX, std::int32_t AnchorY);
  bool FitToWindow();
  bool ScrollTo(std::int32_t X, std::int32_t Y);
  bool ScrollBy(std::int32_t DX, std::int32_t DY);
  /// The view area (no scroll bar shown) and the scroll bars' thickness;
  /// the window reports it whenever its view is resized. Always true: the
  /// view has a new size to fill.
  bool SetViewArea(std::int32_t Width, std::int32_t Height, std::int32_t ScrollBarExtent);

  /// The last composite rendered (full size, CompositeFormat).
  const QImage &Composite() const { return composite_; }
  /// The last layout computed.
  const tViewLayout &Layout() const { return layout_; }

private:
  tViewZoom zoom_;
  bool halfSize_ = false;
  std::int32_t viewMarginWidth_ = 0;
  std::int32_t viewMarginHeight_ = 0;
  tLayoutMetrics metrics_;
  QImage composite_;
  QImage spare_;
  tViewLayout layout_;
};
