#pragma once

#include <string>
#include <vector>

#include "AnalysisResults.h"
#include "Session.h"

/// \brief A session's results as files: the tables, analysis.json and the
/// overlay picture; and an analysis file opened again into a session.

/// What gave the session's numbers: the inputs with their SHA-256, the
/// settings, the points and the cell outlines.
tAnalysisFile AnalysisOf(const tSession &Session, const std::string &Field);

/// Which files a set holds.
struct tResultSelection {
  bool Points = true;
  bool Adhesions = true;
  /// overlay.png; drawing its numbers needs a QGuiApplication.
  bool Overlay = false;
};

/// The CSV tables, analysis.json and the overlay picture of the session, as
/// selected, with the channels' calibration. "No opened image." without images.
std::vector<tResultFile> SessionResultFiles(tSession &Session, const std::string &Field,
                                            const tResultSelection &Selection = {});

/// Opens an analysis file in a session with the session's own commands:
/// closes the images, loads the inputs into their slots, sets the ROI shape
/// and size, the threshold factor, the background area, the levels and the
/// ROIs. Returns the warning naming the inputs whose SHA-256 no longer
/// matches (empty when all match).
std::string RestoreAnalysis(tSession &Session, const tAnalysisFile &Analysis);
