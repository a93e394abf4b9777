#pragma once

#include <cstdint>

#include "qvBasic.h"

/// \brief How image pixels lie on the view: the scale Num / Den (view pixels
/// per image pixel, kept exact so that 2/3 or a fitted scale maps every pixel
/// the same way each time) and the view position of the image's top-left
/// corner (negative when the view is scrolled). No Qt here.
///
/// Image pixel x covers the view pixels from ImageEdgeToView(x) up to, not
/// including, ImageEdgeToView(x + 1): a block of Num / Den pixels when
/// enlarged, part of one pixel when reduced. View pixel v shows image pixel
/// ViewToImage(v), the one whose area holds v's left edge, so that at half
/// size view pixel v is sample 2v and at full size sample v.
struct tqvViewTransform {
  std::int32_t Num = 1;
  std::int32_t Den = 1;
  std::int32_t OriginX = 0;
  std::int32_t OriginY = 0;

  friend bool operator==(const tqvViewTransform &, const tqvViewTransform &) = default;

  double Scale() const { return static_cast<double>(Num) / Den; }
  /// Image pixels are shown as blocks of more than one view pixel.
  bool Enlarges() const { return Num > Den; }
  bool SameScale(const tqvViewTransform &Other) const {
    return std::int64_t{Num} * Other.Den == std::int64_t{Other.Num} * Den;
  }

  /// The image pixel under a view pixel.
  std::int32_t ViewToImageX(std::int64_t X) const { return ToImage(X - OriginX); }
  std::int32_t ViewToImageY(std::int64_t Y) const { return ToImage(Y - OriginY); }
  /// The first view pixel right of (below) an image pixel edge.
  std::int32_t ImageEdgeToViewX(std::int64_t E) const { return Saturate(EdgeToView(E) + OriginX); }
  std::int32_t ImageEdgeToViewY(std::int64_t E) const { return Saturate(EdgeToView(E) + OriginY); }
  /// Where a ROI's point on an image pixel is drawn: at or below 1:1 the
  /// pixel's position scaled and rounded (ties to even), as the half-size
  /// view has always drawn it; enlarged, the middle of the pixel's block.
  std::int32_t ImageToViewX(std::int64_t X) const { return Saturate(PointToView(X) + OriginX); }
  std::int32_t ImageToViewY(std::int64_t Y) const { return Saturate(PointToView(Y) + OriginY); }

  /// The view size of an image side: every whole view pixel the image fills
  /// (the half-size view of an odd side drops its last half pixel), at least
  /// one for an image of at least one pixel.
  std::int32_t ContentLength(std::int32_t ImageLength) const;

  /// The exact fraction nearest a scale given as a real; 0.5 is 1/2, 0.25 1/4.
  static tqvViewTransform OfScale(double Scale);

private:
  std::int32_t ToImage(std::int64_t V) const;
  std::int64_t EdgeToView(std::int64_t E) const;
  std::int64_t PointToView(std::int64_t X) const;
  static std::int32_t Saturate(std::int64_t V);
};

/// Integer division rounded down (toward minus infinity), for a positive divisor.
constexpr std::int64_t FloorDiv(std::int64_t A, std::int64_t B) {
  return A >= 0 ? A / B : -((-A + B - 1) / B);
}
/// Integer division rounded up, for a positive divisor.
constexpr std::int64_t CeilDiv(std::int64_t A, std::int64_t B) {
  return -FloorDiv(-A, B);
}
