/*
 * Keeps scale, scroll position and scroll bars consistent with each other as the image, the view
 * area or the zoom changes. Size changes go through Rearrange and zoom changes through SetScale;
 * both rely on Arrange, which must run before the scroll limits are read because it sets the
 * visible size they depend on. While fitting_ is set, a size change recomputes the scale instead
 * of keeping it.
 */
#include "ViewZoom.h"

#include <cmath>
#include <numeric>

#include "qvBasic.h"

namespace {

// Cross-multiplied in 64 bits, so the comparison is exact and cannot overflow; both denominators
// must be positive.
bool Below(tZoomStep A, std::int32_t Num, std::int32_t Den) {
  return std::int64_t{A.Num} * Den < std::int64_t{Num} * A.Den;
}

tZoomStep Reduced(std::int64_t Num, std::int64_t Den) {
  const std::int64_t G = std::gcd(Num, Den);
  return {static_cast<std::int32_t>(Num / G), static_cast<std::int32_t>(Den / G)};
}

} // namespace

bool tViewZoom::IsScale(std::int32_t Num, std::int32_t Den) const {
  return view_.SameScale(tqvViewTransform{Num, Den, 0, 0});
}

void tViewZoom::Arrange() {
  const std::int32_t contentWidth = ContentWidth();
  const std::int32_t contentHeight = ContentHeight();
  // A bar on one side takes room from the other, which may then need one too.
  bool horizontal = false, vertical = false;
  // Bars only switch on from pass to pass, so three passes settle both. Area 100 x 100, bars 10,
  // content 95 x 105: the first pass adds the vertical bar, the second finds 95 > 90 and adds the
  // horizontal one.
  for (int pass = 0; pass < 3; ++pass) {
    horizontal = contentWidth > areaWidth_ - (vertical ? barExtent_ : 0);
    vertical = contentHeight > areaHeight_ - (horizontal ? barExtent_ : 0);
  }
  horizontalBar_ = horizontal;
  verticalBar_ = vertical;
  visibleWidth_ = Max(areaWidth_ - (vertical ? barExtent_ : 0), 0);
  visibleHeight_ = Max(areaHeight_ - (horizontal ? barExtent_ : 0), 0);
  // The old scroll position is pulled into the new range, which already uses the visible size set
  // just above.
  view_.OriginX = -Max(Min(ScrollX(), MaxScrollX()), 0);
  view_.OriginY = -Max(Min(ScrollY(), MaxScrollY()), 0);
}

bool tViewZoom::Rearrange(const tqvViewTransform &Before) {
  if (fitting_)
    FitToWindow();
  else
    Arrange();
  return !(view_ == Before);
}

bool tViewZoom::SetImageSize(std::int32_t Width, std::int32_t Height) {
  const tqvViewTransform before = view_;
  imageWidth_ = Max(Width, 0);
  imageHeight_ = Max(Height, 0);
  return Rearrange(before);
}

bool tViewZoom::SetArea(std::int32_t Width, std::int32_t Height, std::int32_t ScrollBarExtent) {
  const tqvViewTransform before = view_;
  areaWidth_ = Max(Width, 0);
  areaHeight_ = Max(Height, 0);
  barExtent_ = Max(ScrollBarExtent, 0);
  return Rearrange(before);
}

// ImageX and ImageY must be worked out under the old scale. Arrange comes before the new origin is
// set, because the scroll limits depend on which bars the new scale needs.
bool tViewZoom::SetScale(std::int32_t Num, std::int32_t Den, double ImageX, double ImageY, std::int32_t AnchorX,
                         std::int32_t AnchorY) {
  const tqvViewTransform before = view_;
  const tZoomStep scale = Reduced(Num, Den);
  view_.Num = scale.Num;
  view_.Den = scale.Den;
  Arrange();
  // The content pixel that shows the image point; enlarged, one within the
  // block of the pixel the point lies on, whatever the rounding.
  auto contentPixel = [this](double Image, std::int32_t (tqvViewTransform::*Edge)(std::int64_t) const,
                             std::int32_t Origin) {
    const double scaled = std::floor(Image * view_.Num / view_.Den);
    // Bounded first, since converting a double beyond the integer's range is undefined.
    std::int64_t pixel = static_cast<std::int64_t>(Max(Min(scaled, 1e15), -1e15));
    if (view_.Num >= view_.Den) {
      const std::int64_t imagePixel = static_cast<std::int64_t>(std::floor(Image));
      // The edges include the origin, so it is taken off again. At scale 3, image pixel 10 covers
      // content pixels 30 to 32, and the result is held within them.
      const std::int64_t first = (view_.*Edge)(imagePixel)-Origin;
      const std::int64_t next = (view_.*Edge)(imagePixel + 1) - Origin;
      pixel = Max(Min(pixel, next - 1), first);
    }
    return pixel;
  };
  const std::int64_t x = contentPixel(ImageX, &tqvViewTransform::ImageEdgeToViewX, view_.OriginX);
  const std::int64_t y = contentPixel(ImageY, &tqvViewTransform::ImageEdgeToViewY, view_.OriginY);
  auto clampScroll = [](std::int64_t V, std::int32_t Limit) {
    return static_cast<std::int32_t>(Max<std::int64_t>(Min<std::int64_t>(V, Limit), 0));
  };
  // Content pixel 300 under anchor 100 asks for scroll 200; if the limit is 150, it stops there
  // and the point shifts on screen.
  view_.OriginX = -clampScroll(x - AnchorX, MaxScrollX());
  view_.OriginY = -clampScroll(y - AnchorY, MaxScrollY());
  return !(view_ == before);
}

bool tViewZoom::ZoomTo(tZoomStep Step, std::int32_t AnchorX, std::int32_t AnchorY) {
  // Leaving fit mode counts as a change even when the transform stays the same, so the caller
  // still updates its zoom display.
  const bool wasFitting = fitting_;
  fitting_ = false;
  // The middle of the anchor pixel, in image pixels; kept on the image pixel
  // under the pointer where a view pixel is part of one and may straddle two.
  auto imagePoint = [this](std::int32_t Anchor, std::int32_t Origin, std::int32_t Pixel) {
    // At scale 2 with origin -10, anchor 5 gives (5.5 + 10) / 2 = 7.75, inside image pixel 7.
    const double middle = (Anchor + 0.5 - Origin) * view_.Den / view_.Num;
    if (view_.Num < view_.Den)
      return middle;
    return Max(Min(middle, std::nextafter(Pixel + 1.0, 0.0)), static_cast<double>(Pixel));
  };
  const double imageX = imagePoint(AnchorX, view_.OriginX, view_.ViewToImageX(AnchorX));
  const double imageY = imagePoint(AnchorY, view_.OriginY, view_.ViewToImageY(AnchorY));
  return SetScale(Step.Num, Step.Den, imageX, imageY, AnchorX, AnchorY) || wasFitting;
}

// The scale may lie between steps after fitting: from 5/7 this goes to 1/1, and ZoomOut goes to
// 2/3.
bool tViewZoom::ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY) {
  for (const tZoomStep &step : ZoomSteps)
    if (!Below(step, view_.Num, view_.Den) && !IsScale(step.Num, step.Den))
      return ZoomTo(step, AnchorX, AnchorY);
  return false;
}

bool tViewZoom::ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY) {
  for (auto it = ZoomSteps.rbegin(); it != ZoomSteps.rend(); ++it)
    if (Below(*it, view_.Num, view_.Den))
      return ZoomTo(*it, AnchorX, AnchorY);
  return false;
}

// Area 800 x 600 and image 1600 x 900 compare 720000 with 960000, so the width decides and the
// scale is 1/2. An empty side gives 1/1, which avoids a zero denominator. The result is then held
// between the first and last step, so a tiny image stops at 32.
tZoomStep tViewZoom::FittingScale() const {
  if (imageWidth_ <= 0 || imageHeight_ <= 0 || areaWidth_ <= 0 || areaHeight_ <= 0)
    return {1, 1};
  // The smaller of the two ratios, exactly: width / image width when that
  // one is the smaller.
  tZoomStep scale = std::int64_t{areaWidth_} * imageHeight_ <= std::int64_t{areaHeight_} * imageWidth_
                        ? Reduced(areaWidth_, imageWidth_)
                        : Reduced(areaHeight_, imageHeight_);
  const tZoomStep smallest = ZoomSteps.front(), largest = ZoomSteps.back();
  if (Below(scale, smallest.Num, smallest.Den))
    scale = smallest;
  if (Below(largest, scale.Num, scale.Den))
    scale = largest;
  return scale;
}

// Anchoring corner to corner resets the scroll to 0. Rearrange calls this with fitting_ already
// set, so then only a moved transform counts as a change.
bool tViewZoom::FitToWindow() {
  const bool wasFitting = fitting_;
  fitting_ = true;
  const tZoomStep scale = FittingScale();
  return SetScale(scale.Num, scale.Den, 0, 0, 0, 0) || !wasFitting;
}

bool tViewZoom::ScrollTo(std::int32_t X, std::int32_t Y) {
  const tqvViewTransform before = view_;
  view_.OriginX = -Max(Min(X, MaxScrollX()), 0);
  view_.OriginY = -Max(Min(Y, MaxScrollY()), 0);
  return !(view_ == before);
}

// The remainder decides on the decimal: 3/2 gives 300 mod 2 = 0 and "150%", while 1/3 leaves 1 and
// gives "33.3%".
std::string tViewZoom::PercentText(char DecimalSeparator) const {
  const std::int64_t hundredfold = std::int64_t{view_.Num} * 100;
  if (hundredfold % view_.Den == 0)
    return Format("%lld%%", static_cast<long long>(hundredfold / view_.Den));
  std::string text = Format("%.1f%%", static_cast<double>(hundredfold) / view_.Den);
  for (char &c : text)
    if (c == '.')
      c = DecimalSeparator;
  return text;
}
