#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "qvROIView.h"

/// One zoom step: Num / Den view pixels per image pixel.
struct tZoomStep {
  std::int32_t Num = 1;
  std::int32_t Den = 1;
};

/// The steps "Zoom in" and "Zoom out" go through, smallest first: halving
/// and thirding down to 1/32 below half size, 2/3 and 1.5 around full size,
/// and above it 2, 3, 4, 6 ... 32.
constexpr std::array<tZoomStep, 21> ZoomSteps{{{1, 32}, {1, 24}, {1, 16}, {1, 12}, {1, 8},  {1, 6},  {1, 4},
                                               {1, 3},  {1, 2},  {2, 3},  {1, 1},  {3, 2},  {2, 1},  {3, 1},
                                               {4, 1},  {6, 1},  {8, 1},  {12, 1}, {16, 1}, {24, 1}, {32, 1}}};

/// \brief The view's zoom and scroll position over an image, without a
/// widget: the scale (a zoom step, or any scale that fits the image to the
/// view area), the scroll position within the zoomed image, and the part of
/// the view area the image takes once the scroll bars it needs are in.
///
/// The view area is what the view may use with no scroll bar shown; a scroll
/// bar appears on a side the zoomed image does not fit, and takes its width
/// from the area. Each operation returns whether the transform changed.
class tViewZoom {
public:
  /// The image's size in pixels; 0 x 0 while nothing is loaded.
  bool SetImageSize(std::int32_t Width, std::int32_t Height);
  /// The view area and the scroll bars' thickness. While fitting, the scale
  /// follows the area.
  bool SetArea(std::int32_t Width, std::int32_t Height, std::int32_t ScrollBarExtent);

  /// Zooms to Num / Den (fitting ends) so that the image point under view
  /// pixel (AnchorX, AnchorY) stays there, as far as the scroll range allows.
  bool ZoomTo(tZoomStep Step, std::int32_t AnchorX, std::int32_t AnchorY);
  /// The next step above (below) the scale, about the anchor; nothing at 32 (1/32).
  bool ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY);
  bool ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY);
  /// The largest scale, within the steps' range, at which the whole image
  /// fits the area; kept while the area changes until another zoom.
  bool FitToWindow();
  bool ScrollTo(std::int32_t X, std::int32_t Y);
  bool ScrollBy(std::int32_t DX, std::int32_t DY) { return ScrollTo(ScrollX() + DX, ScrollY() + DY); }

  /// Scale and origin: the origin is the scroll position negated.
  const tqvViewTransform &Transform() const { return view_; }
  bool Fitting() const { return fitting_; }
  bool IsScale(std::int32_t Num, std::int32_t Den) const;
  std::int32_t ScrollX() const { return -view_.OriginX; }
  std::int32_t ScrollY() const { return -view_.OriginY; }
  /// The zoomed image's size in view pixels.
  std::int32_t ContentWidth() const { return view_.ContentLength(imageWidth_); }
  std::int32_t ContentHeight() const { return view_.ContentLength(imageHeight_); }
  /// The area less the scroll bars shown.
  std::int32_t VisibleWidth() const { return visibleWidth_; }
  std::int32_t VisibleHeight() const { return visibleHeight_; }
  bool HorizontalBar() const { return horizontalBar_; }
  bool VerticalBar() const { return verticalBar_; }
  std::int32_t MaxScrollX() const { return Max(ContentWidth() - visibleWidth_, 0); }
  std::int32_t MaxScrollY() const { return Max(ContentHeight() - visibleHeight_, 0); }
  /// The scale in percent: "200%", "66.7%", "3.1%" (one decimal unless whole).
  std::string PercentText(char DecimalSeparator = '.') const;
  /// Samples one screen pixel covers, at least one: an arrow key's step.
  std::int32_t SamplesPerViewPixel() const { return Max(view_.Den / view_.Num, 1); }

private:
  // Scroll bars for the content at the current scale, then the scroll
  // position kept in range.
  void Arrange();
  /// Fits again or arranges after a change of size; whether the view moved since Before.
  bool Rearrange(const tqvViewTransform &Before);
  bool SetScale(std::int32_t Num, std::int32_t Den, double ImageX, double ImageY, std::int32_t AnchorX,
                std::int32_t AnchorY);
  tZoomStep FittingScale() const;

  tqvViewTransform view_;
  std::int32_t imageWidth_ = 0;
  std::int32_t imageHeight_ = 0;
  std::int32_t areaWidth_ = 0;
  std::int32_t areaHeight_ = 0;
  std::int32_t barExtent_ = 0;
  std::int32_t visibleWidth_ = 0;
  std::int32_t visibleHeight_ = 0;
  bool horizontalBar_ = false;
  bool verticalBar_ = false;
  bool fitting_ = false;
};
