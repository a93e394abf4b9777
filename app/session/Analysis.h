#pragma once

#include <string>

#include "Channels.h"
#include "Measurements.h"
#include "ParticleMaskDisplay.h"
#include "RoiFiles.h"
#include "qvROI.h"

/// \brief The analysis as plain data, without Qt: the channel slots with
/// their settings, the ROI group with the point ROIs and cell outlines, the
/// measurements and the Red channel's particle mask with its threshold
/// factor. The window's session holds one and adds the pictures; the
/// command line drives one alone. The group's changed and selected ROIs
/// reach the measurements when the caller into the group hands its changes
/// on (`MeasurementModel::TakeGroupChanges`).
class tAnalysis {
public:
  tAnalysis();
  ~tAnalysis();
  /// Frees every ROI; an owner whose own parts point at ROIs calls it
  /// before those parts go.
  void FreeRois();
  tAnalysis(const tAnalysis &) = delete;
  tAnalysis &operator=(const tAnalysis &) = delete;

  ChannelModel &Channels() { return channels_; }
  const ChannelModel &Channels() const { return channels_; }
  tqvRegionOfInterestGroup &Group() { return group_; }
  const tqvRegionOfInterestGroup &Group() const { return group_; }
  MeasurementModel &Measure() { return measure_; }
  const MeasurementModel &Measure() const { return measure_; }
  tParticleMaskDisplay &Mask() { return mask_; }
  const tParticleMaskDisplay &Mask() const { return mask_; }

  /// What a channel change asks of the measurements: they are taken again
  /// where it says so. The display's part is the session's.
  void MeasureAgain(const tChannelChange &Change);
  /// The background area (inclusive image pixels), measured again.
  void SetBackgroundArea(const TRect &Area);

  /// A Shift-click on image pixel (X, Y) with the view at full size: the
  /// group's rules come first (a press on a point ROI takes it), otherwise
  /// a measurement is added there or the one whose area holds it selected.
  void ShiftClick(std::int32_t X, std::int32_t Y);
  /// Reads a whole ROI file for the images loaded (EError "No opened
  /// image." without them); nothing changes yet.
  tRoiSet ReadRoiFile(const std::string &FileName) const;

private:
  ChannelModel channels_;
  tqvRegionOfInterestGroup group_;
  MeasurementModel measure_{channels_, group_};
  tParticleMaskDisplay mask_;
};
