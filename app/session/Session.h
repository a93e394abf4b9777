#pragma once

#include <functional>
#include <string>

#include <QImage>

#include "Channels.h"
#include "CompositeView.h"
#include "FocalAdhesionReport.h"
#include "ImagePointer.h"
#include "Measurements.h"
#include "ParticleMaskDisplay.h"
#include "RoiFiles.h"
#include "ViewLayout.h"
#include "qvROI.h"

/// \brief What a session tells the front end that shows it. Each event has
/// this one listener; a front end without widgets (the command line) keeps
/// the defaults, which do nothing.
class tSessionFrontEnd {
public:
  virtual ~tSessionFrontEnd() = default;
  /// Files may be dropped on the window; off for the length of every load.
  virtual void SetDropsAccepted(bool) {}
  /// true after a load: "Select and set background", "Auto background",
  /// "Close image", "Copy FA analysis results to clipboard" and "Show mask"
  /// on. false at a close: those off, and the result commands too.
  virtual void SetImageCommandsEnabled(bool) {}
  /// "Copy result to clipbaord" and "Clear all ROIs": on exactly while measurements exist.
  virtual void SetResultCommandsEnabled(bool) {}
  /// The subtracted backgrounds' caption and hint, and whether "No
  /// background subtraction" is enabled.
  virtual void ShowBackgroundLabel(const std::string &, const std::string &, bool) {}
  /// "Select and set background" is checked while a press selects a background area.
  virtual void SetSelectBackgroundChecked(bool) {}
  virtual void SetZoomHalfChecked(bool) {}
  /// The zoom or the scroll position changed: scroll bars, "Fit to window"
  /// and the zoom in the status bar follow.
  virtual void ShowZoom(const tViewZoom &) {}
  virtual void SetShowMaskChecked(bool) {}
  /// The threshold factor's caption.
  virtual void SetFactorText(const std::string &) {}
  /// The status bar: the pointer read-out.
  virtual void SetStatusText(const std::string &) {}
  /// Takes the keyboard focus from the boxes, so the keys reach the ROIs.
  virtual void ClearFocus() {}
  virtual void SetClipboardText(const std::string &) {}
  /// Puts the view of the group's picture, with every ROI drawn on it, on the screen.
  virtual void PaintView(tqvRegionOfInterestGroup &) {}
  /// The work area and scroll bars, read at each layout.
  virtual tLayoutMetrics ReadLayoutMetrics(const tLayoutMetrics &Default) { return Default; }
  /// Sizes the image view and the window around it.
  virtual void ApplyLayout(const tViewLayout &, const tLayoutMetrics &) {}
};

/// \brief One session of Fociscope: owns the channel model, the ROI group,
/// the measurements, the pointer work on the image, the display and the
/// Red channel's particle mask, and wires them to each other and to its
/// front end once, here. Each hook of the parts has this session as its
/// only owner; where an event concerns several parts, the hook calls them
/// in the order written below.
class tSession {
public:
  /// `Image1` is the image control the pointer work captures and paints on.
  tSession(tSessionFrontEnd &FrontEnd, tImageControl &Image1);
  ~tSession();
  tSession(const tSession &) = delete;
  tSession &operator=(const tSession &) = delete;

  ChannelModel &Channels() { return channels_; }
  const ChannelModel &Channels() const { return channels_; }
  tqvRegionOfInterestGroup &Group() { return group_; }
  const tqvRegionOfInterestGroup &Group() const { return group_; }
  MeasurementModel &Measure() { return measure_; }
  const MeasurementModel &Measure() const { return measure_; }
  ImagePointer &Pointer() { return pointer_; }
  const ImagePointer &Pointer() const { return pointer_; }
  CompositeView &Display() { return display_; }
  const CompositeView &Display() const { return display_; }
  tParticleMaskDisplay &Mask() { return mask_; }
  const tParticleMaskDisplay &Mask() const { return mask_; }

  bool HasMeasurements() const { return !measure_.Measurements().empty(); }
  /// Closing would lose measurements not copied since they last changed.
  bool HasUnexportedResults() const {
    return channels_.LoadCount() > 0 && HasMeasurements() && measure_.ResultsChanged();
  }
  /// What the focal adhesion report reads: the slots, the drawn outlines and the factor.
  tFAInput FocalAdhesionInput() const;
  /// "Copy FA analysis results to clipboard": a failed check is shown as
  /// information; the detection's errors pass on.
  void ExportFocalAdhesions(const std::function<void(const std::string &Text)> &ShowInformation);

  /// The point ROIs (the measurements, in their order) and the cell outlines
  /// (in drawing order), as a ROI file keeps them.
  tRoiSet Rois() const;
  /// Writes Rois() to a ROI file of the kind its name asks for; EError
  /// "No opened image." without images, ERoiFileError when the file cannot
  /// be written or would not open again.
  void SaveRois(const std::string &FileName) const;
  /// Adds the ROIs of a file to those on the image: each point a measurement,
  /// in file order (also where points lie within another's area), each
  /// outline a finished cell outline. All or nothing: a file with a fault
  /// changes nothing. Returns the note on skipped ImageJ ROIs, empty when
  /// none was skipped. A file that records another image size than this
  /// image's is shown to ConfirmSize with a note naming both sizes; false
  /// opens nothing (no ConfirmSize: opened without a word).
  std::string OpenRois(const std::string &FileName,
                       const std::function<bool(const std::string &SizeNote)> &ConfirmSize = {});
  /// The same for a set already read; its points and vertices lie on the image.
  void RestoreRois(const tRoiSet &Set);

private:
  void WireChannels();
  void WireGroup();
  void WireParts();

  tSessionFrontEnd &frontEnd_;
  ChannelModel channels_;
  tqvRegionOfInterestGroup group_;
  MeasurementModel measure_;
  ImagePointer pointer_;
  CompositeView display_;
  tParticleMaskDisplay mask_;
  /// Buffers of the focal adhesion export, kept between runs; no result.
  tFAWorkspace faWorkspace_;
};
