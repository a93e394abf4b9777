#pragma once

#include <cstdint>
#include <functional>

#include <QImage>

#include "Channels.h"
#include "Composite.h"
#include "ViewLayout.h"

/// The window's side of the display. Each is optional: an unset hook is skipped.
struct tDisplayHooks {
  /// The ROI group's SetBackground (composite, scale to view). Also called
  /// with what was made when rendering fails.
  std::function<void(const QImage &Composite)> SetBackground;
  /// The ROI group's SetScale.
  std::function<void(double Scale)> SetScale;
  /// acZoomHalf's check mark.
  std::function<void(bool Checked)> SetZoomHalfChecked;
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
/// view out at full or half size, and shows or hides channels. The session
/// makes RenderComposite and LayoutView the channel model's hooks.
class CompositeView {
public:
  explicit CompositeView(ChannelModel &Model) : model_(Model) {}
  CompositeView(const CompositeView &) = delete;
  CompositeView &operator=(const CompositeView &) = delete;

  /// The window's side; the session sets it once.
  void SetHooks(tDisplayHooks Hooks) { hooks_ = std::move(Hooks); }
  /// The Red channel's components show its ParticleMask.
  bool ShowMask() const { return showMask_; }
  /// Takes effect at the next rendering.
  void SetShowMask(bool Value) { showMask_ = Value; }
  /// false until the window's start-up switches it on.
  bool HalfSize() const { return halfSize_; }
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
  void SetHalfSize(bool Value);
  bool IsChannelVisible(int Index) const;
  void SetChannelVisible(int Index, bool Value);

  /// The last composite rendered (full size, CompositeFormat).
  const QImage &Composite() const { return composite_; }
  /// The last layout computed.
  const tViewLayout &Layout() const { return layout_; }

private:
  ChannelModel &model_;
  tDisplayHooks hooks_;
  bool showMask_ = false;
  bool halfSize_ = false;
  std::int32_t viewMarginWidth_ = 0;
  std::int32_t viewMarginHeight_ = 0;
  tLayoutMetrics metrics_;
  QImage composite_;
  QImage spare_;
  tViewLayout layout_;
};
