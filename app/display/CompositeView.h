#pragma once

#include <cstdint>
#include <functional>

#include <QImage>

#include "Channels.h"
#include "Composite.h"
#include "ParticleMaskDisplay.h"
#include "ViewLayout.h"
#include "ViewZoom.h"

/// The window's side of the display. Each is optional: an unset hook is skipped.
struct tDisplayHooks {
  /// The ROI group's SetBackground (composite, scale to view). Also called
  /// with what was made when rendering fails.
  std::function<void(const QImage &Composite)> SetBackground;
  /// The ROI group's SetView: the scale and the scroll position.
  std::function<void(const tqvViewTransform &View)> SetView;
  /// acZoomHalf's check mark.
  std::function<void(bool Checked)> SetZoomHalfChecked;
  /// The zoom or the scroll position changed: scroll bars, check marks and
  /// the zoom in the status bar follow. The picture follows through RefreshView.
  std::function<void(const tViewZoom &Zoom)> ShowZoom;
  /// Measurements exist (SetHalfSize then refreshes the view).
  std::function<bool()> HasMeasurements;
  /// The work area and scroll bar sizes, read at each layout.
  std::function<tLayoutMetrics()> ReadMetrics;
  /// Sizes Image1 (clearing its picture when Empty), sets the client height
  /// and then the client width, and keeps the window on the work area
  /// (KeepOnWorkArea with the window's outer frame).
  std::function<void(const tViewLayout &Layout, const tLayoutMetrics &Metrics)> ApplyLayout;
};

/// \brief The display: renders the composite of the channel slots, lays the
/// view out, zooms and scrolls it, and shows or hides channels. The session
/// makes RenderComposite and LayoutView the channel model's hooks.
///
/// Half size is the zoom step 1/2; switching it lays the window out again,
/// as loading the first image does. The other zoom commands keep the window
/// and change only what its view shows.
class CompositeView {
public:
  explicit CompositeView(ChannelModel &Model) : model_(Model) {}
  /// The Red components show the particle mask while Mask's switch is on.
  CompositeView(ChannelModel &Model, const tParticleMaskDisplay &Mask) : model_(Model), mask_(&Mask) {}
  CompositeView(const CompositeView &) = delete;
  CompositeView &operator=(const CompositeView &) = delete;

  /// The window's side; the session sets it once.
  void SetHooks(tDisplayHooks Hooks) { hooks_ = std::move(Hooks); }
  /// The Red channel's components show its ParticleMask: the mask's switch,
  /// read at each rendering.
  bool ShowMask() const { return mask_ != nullptr && mask_->ShowMask(); }
  std::int32_t ViewMarginWidth() const { return viewMarginWidth_; }
  std::int32_t ViewMarginHeight() const { return viewMarginHeight_; }
  /// The window's client size less the image view's, added to the image at each layout.
  void SetViewMargins(std::int32_t Width, std::int32_t Height) {
    viewMarginWidth_ = Width;
    viewMarginHeight_ = Height;
  }
  /// The last metrics read (defaults while ReadMetrics is unset).
  const tLayoutMetrics &Metrics() const { return metrics_; }

  /// Renders, hands the picture to the ROI group and refreshes the view
  /// (deferred inside the bracket). Nothing at all while nothing is loaded.
  void RenderComposite();
  void LayoutView();
  /// The view is laid out at half size, by SetHalfSize (false until the
  /// window's start-up). Zoom steps that reach 1/2 keep the window as it
  /// is, so they do not count: the next "Zoom to half size" lays it out.
  bool HalfSize() const { return halfSize_; }
  void SetHalfSize(bool Value);

  // Zoom and scroll; anchors are view pixels whose image point stays put.
  const tViewZoom &Zoom() const { return zoom_; }
  void ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY);
  void ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY);
  /// 100 %, about the anchor.
  void ActualSize(std::int32_t AnchorX, std::int32_t AnchorY);
  void FitToWindow();
  void ScrollTo(std::int32_t X, std::int32_t Y);
  void ScrollBy(std::int32_t DX, std::int32_t DY);
  /// The view area (no scroll bar shown) and the scroll bars' thickness;
  /// the window reports it whenever its view is resized.
  void SetViewArea(std::int32_t Width, std::int32_t Height, std::int32_t ScrollBarExtent);
  bool IsChannelVisible(int Index) const;
  void SetChannelVisible(int Index, bool Value);

  /// The last composite rendered (full size, CompositeFormat).
  const QImage &Composite() const { return composite_; }
  /// The last layout computed.
  const tViewLayout &Layout() const { return layout_; }

private:
  /// Hands a changed zoom on and puts the view on the screen again.
  void ZoomChanged(bool Changed);
  void ShowZoomState();

  ChannelModel &model_;
  tDisplayHooks hooks_;
  const tParticleMaskDisplay *mask_ = nullptr;
  tViewZoom zoom_;
  bool halfSize_ = false;
  std::int32_t viewMarginWidth_ = 0;
  std::int32_t viewMarginHeight_ = 0;
  tLayoutMetrics metrics_;
  QImage composite_;
  QImage spare_;
  tViewLayout layout_;
};
