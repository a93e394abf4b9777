#pragma once

#include <cstdint>
#include <vector>

#include <QImage>

#include "qvROI.h"

class QPainter;
class QRect;

/// \brief Drawing of the ROI engine's regions over the composite, at any
/// scale and scroll position: the part of qvROI that needs QtGui.

/// Resamples Source to Width x Height, each target pixel the average of the
/// source area it covers (rounded, ties to even). A null image for a null
/// source or a size below 1.
QImage AreaAverageScaled(const QImage &Source, int Width, int Height);

/// \brief The composite as the view shows it, at any scale and origin:
/// renders any rectangle of view pixels from the full-size picture, enlarged
/// pixels as square blocks and reduced ones as the exact average of the area
/// each view pixel covers. Nothing is built for the whole enlarged image: the
/// cost follows the rectangle. A reduced scale's whole picture is made once
/// and kept until the picture changes, so that scrolling it is a copy.
class tqvViewBackground {
public:
  /// Shares Picture (no copy) and forgets the reduced pictures of the last one.
  void SetPicture(const QImage &Picture);
  const QImage &Picture() const { return FPicture; }
  /// Writes each view pixel of ViewRect that falls on Target at its view
  /// position less (TargetLeft, TargetTop); view pixels off the image get Fill.
  void Render(QImage &Target, int TargetLeft, int TargetTop, const TRect &ViewRect, const tqvViewTransform &View);
  /// Reduced pictures of the current picture kept.
  int KeptScales() const;

  QRgb Fill = 0xFF000000;

private:
  struct tLevel {
    std::int32_t Num;
    std::int32_t Den;
    /// Made from the current picture; otherwise only its memory is of use.
    bool Current;
    QImage Picture;
  };
  const QImage &Level(const tqvViewTransform &View);

  QImage FPicture;
  std::vector<tLevel> FLevels;
};

/// Draws a visible ROI with its own enabled and selected state.
void DrawROIVisible(QPainter &Canvas, const tqvRegionOfInterest &ROI);
/// Draws a ROI (the caller clips) with the pen and brush of its style.
void DrawROI(QPainter &Canvas, const tqvRegionOfInterest &ROI, bool Enabled, bool Selected);

/// \brief What the view shows of a ROI group: a background copy of the
/// composite with every ROI drawn over it, rendered for any rectangle of
/// view pixels with the group's view transform.
class tqvGroupPicture {
public:
  explicit tqvGroupPicture(tqvRegionOfInterestGroup &Group) : FGroup(Group) {}
  tqvGroupPicture(const tqvGroupPicture &) = delete;
  tqvGroupPicture &operator=(const tqvGroupPicture &) = delete;

  tqvRegionOfInterestGroup &Group() const { return FGroup; }
  /// The picture last handed over, at full size.
  const QImage &BackgroundPicture() const { return FBackground.Picture(); }
  /// ScaleToView false: Bitmap is shown pixel for pixel, whatever the scale.
  void SetBackground(const QImage *Bitmap, bool ScaleToView);
  /// The background's size in view pixels at the view's scale.
  int ContentWidth() const;
  int ContentHeight() const;
  /// Puts the background of the view pixels ViewRect on Target, whose pixel
  /// (0, 0) is view pixel (0, 0); view pixels off the image get Fill.
  void RenderBackground(QImage &Target, const TRect &ViewRect);
  void SetBackgroundFill(QRgb Fill) { FBackground.Fill = Fill; }
  /// The whole view on Canvas (its pixel (0, 0) is view pixel (0, 0)): the
  /// background, then every visible ROI, on the image only.
  void RedrawView(QImage &Canvas);
  void DrawAll(QPainter &Canvas);
  /// Repaints the view of the image rectangle Rect (corners in any order):
  /// its background, then every visible ROI that meets it, clipped to it and
  /// to the image.
  void Paint(QPainter &Canvas, const TRect &Rect);
  /// The same for a rectangle in view pixels (Right and Bottom exclusive).
  void PaintView(QPainter &Canvas, const TRect &ViewRect);

private:
  /// The transform the background is rendered with.
  tqvViewTransform BackgroundView() const;
  /// The view pixels the image covers; everything without a background.
  QRect ImageViewRect() const;

  tqvRegionOfInterestGroup &FGroup;
  tqvViewBackground FBackground;
  bool FBackgroundAtViewScale = true;
};
