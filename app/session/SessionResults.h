#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Analysis.h"
#include "ChannelAnalysis.h"
#include "ResultFiles.h"
#include "ResultTables.h"
#include "Session.h"

/// \brief A session's results as files: the tables, analysis.json and, in
/// the window, the overlay picture; and an analysis opened again into a
/// session.

/// The point ROIs of the measurements with the raw means beside the values.
tPointsData PointsDataOf(const MeasurementModel &Measure);

/// What gave the session's numbers: the inputs with their SHA-256, the
/// settings and the ROIs.
tAnalysis AnalysisOf(const tSession &Session, const std::string &Field, const std::optional<tCalibration> &Calibration);

/// Which files a set holds.
struct tResultSelection {
  bool Points = true;
  bool Adhesions = true;
  /// overlay.png; drawing its numbers needs a QGuiApplication.
  bool Overlay = false;
};

/// The CSV tables, analysis.json and the overlay picture of the session, as
/// selected. "No opened image." without images.
std::vector<tResultFile> SessionResultFiles(tSession &Session, const std::string &Field,
                                            const std::optional<tCalibration> &Calibration,
                                            const tResultSelection &Selection = {});

/// Opens an analysis in a session: closes the images, loads the inputs into
/// their slots, sets the ROI shape and size, the threshold factor, the
/// background area, the levels and the ROIs. Returns the warning naming the
/// inputs whose SHA-256 no longer matches (empty when all match).
std::string RestoreAnalysis(tSession &Session, const tAnalysis &Analysis);
