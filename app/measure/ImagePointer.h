#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "Channels.h"
#include "Measurements.h"
#include "qvROI.h"
#include "qvROIDraw.h"
#include "qvBasic.h"

class QPainter;

/// \brief The image control `Image1` as the pointer work needs it: pointer
/// capture and cursor (it is the ROI group's sender), the size of the image
/// it shows in view pixels, and painting on the picture it shows.
class tImageControl : public tqvPointerSender {
public:
  /// The zoomed image's size in view pixels (it may reach past the control).
  virtual int ControlWidth() const = 0;
  virtual int ControlHeight() const = 0;
  /// Runs Painter on the control's picture (view pixels), then shows Area
  /// (view pixels, Right and Bottom exclusive) on the screen. Does nothing
  /// while the control has no picture.
  virtual void PaintCanvas(const std::function<void(QPainter &Canvas)> &Painter, const TRect &Area) = 0;
};

/// \brief An image control whose picture is a QImage it owns. Capture and
/// cursor are kept as plain state; a widget overrides them and ShowArea.
class tPictureImageControl : public tImageControl {
public:
  QImage Picture;
  int Width = 0;
  int Height = 0;
  bool Captured = false;
  int CaptureCount = 0;
  TCursor Cursor = crDefault;

  void CapturePointer() override;
  void ReleasePointer() override;
  void SetCursor(TCursor NewCursor) override { Cursor = NewCursor; }
  int ControlWidth() const override { return Width; }
  int ControlHeight() const override { return Height; }
  void PaintCanvas(const std::function<void(QPainter &Canvas)> &Painter, const TRect &Area) override;
  /// The part of the picture just painted.
  virtual void ShowArea(const TRect &) {}
};

/// What a press on the image does: work on the ROIs, or select a background area.
inline constexpr std::uint8_t PointerModeRois = 0;
inline constexpr std::uint8_t PointerModeBackground = 1;

/// \brief What a pointer event leaves for the session to hand on; the
/// pointer work itself changes only its own state, the ROIs' and the
/// measurements'.
struct tPointerOutcome {
  /// The arrow and Delete keys must reach the window: the focus leaves its controls.
  bool ClearFocus = false;
  /// The status bar's read-out; empty where there is none.
  std::string StatusText;
  /// A background band was released over this area (inclusive image pixels).
  std::optional<TRect> BackgroundArea;
};

/// Inverts the pixels of the outline of R (Right and Bottom exclusive), each
/// once, so that drawing the same outline again restores them.
void InvertFrame(QPainter &Canvas, const TRect &R);

/// \brief Pointer work on the image: the read-out of the samples under the
/// pointer, adding and deleting measurements, handing presses to the ROI
/// group, drawing cell boundaries and dragging the background band.
///
/// Receives Image1's pointer events already converted to the group's
/// buttons and shift bits, in view pixels, and maps them to samples with the
/// group's view (scale and scroll position); what the session must hand on
/// comes back as a `tPointerOutcome`. The session paints the group's repaint
/// rectangles with PaintRoiArea and gives the group RoiActionRules.
/// CellBoundaries lists the drawn outlines; the group owns them.
class ImagePointer {
public:
  ImagePointer(const ChannelModel &Channels, MeasurementModel &Measure, tqvRegionOfInterestGroup &Group,
               tImageControl &Image1);
  ImagePointer(const ImagePointer &) = delete;
  ImagePointer &operator=(const ImagePointer &) = delete;

  /// PointerModeRois or PointerModeBackground.
  std::uint8_t PointerMode() const { return pointerMode_; }
  void SetPointerMode(std::uint8_t Value) { pointerMode_ = Value; }

  /// A boundary (mode 0) or a band (mode 1) is being drawn; Image1 holds the pointer.
  bool Drawing() const { return drawing_; }
  /// The boundary being drawn, afterwards the last one finished; none when
  /// that one was discarded.
  const tqvROIPolyline *DrawnBoundary() const { return drawnBoundary_; }
  /// Moves add vertices (button held) rather than drag the last one.
  bool AddingPoints() const { return addingPoints_; }
  /// The cell outlines in drawing order; the group owns them.
  const std::vector<tqvROIPolyline *> &CellBoundaries() const { return cellBoundaries_; }

  tPointerOutcome Image1MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  tPointerOutcome Image1MouseMove(TShiftState Shift, int X, int Y);
  tPointerOutcome Image1MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  void CloseBoundary();
  void DrawBand();
  /// Repaints one of the group's repaint rectangles (image pixels) on Image1.
  void PaintRoiArea(tqvGroupPicture &Picture, const TRect &Rect);
  /// The group's ActionRules: which pointer actions each kind of ROI allows.
  static std::vector<tROIActionRule> RoiActionRules();

  TPoint ViewToSample(int X, int Y) const;
  /// The outline of the band from Start to End (samples, any corners).
  TRect SampleRectToView(TPoint Start, TPoint End) const;
  /// The status bar's read-out at sample P; empty when nothing is under it.
  std::string ReadOut(TPoint P) const;

  /// "Clear all ROIs": no measurement, no boundary, no ROI, nothing to
  /// export; the results table is emptied.
  void ClearRois();
  /// Empties the measurements and the boundaries and frees every ROI; a
  /// boundary being drawn is dropped.
  void ForgetRois();

  /// Adds a closed, finished cell outline, as restoring a saved file does.
  tqvROIPolyline *AddCellBoundary(const tPoints &Points);

private:
  /// The measurement a right click at image pixel P deletes; -1 for none.
  int MeasurementUnderPointer(TPoint P) const;
  void StartBoundary(TPoint P);
  const ChannelModel &channels_;
  MeasurementModel &measure_;
  tqvRegionOfInterestGroup &group_;
  tImageControl &image1_;
  std::uint8_t pointerMode_ = PointerModeRois;
  bool drawing_ = false;
  tqvROIPolyline *drawnBoundary_ = nullptr;
  bool addingPoints_ = false;
  TPoint bandStart_;
  TPoint bandEnd_;
  std::vector<tqvROIPolyline *> cellBoundaries_;
};
