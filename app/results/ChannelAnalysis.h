#pragma once

#include <optional>
#include <string>

#include "AnalysisFile.h"
#include "Channels.h"
#include "qvWorkShare.h"
#include "FocalAdhesionReport.h"

/// \brief The channel model's side of an analysis: its inputs and levels
/// written into one, and loaded back from one; and the focal adhesion
/// report as the result files take it.

/// The `field` column's default: the Red file's base name, or else the first
/// loaded channel's.
std::string DefaultField(const ChannelModel &Channels);

/// The channel model's pixel size as the tables take it; none without one.
std::optional<tCalibration> CalibrationOf(const ChannelModel &Channels);

/// The loaded channels' files (absolute paths, sizes, SHA-256), their
/// percentages and black levels, and the background area. The files are
/// hashed in parts through the share, if any.
void FillChannelAnalysis(tAnalysisFile &Analysis, const ChannelModel &Channels, tWorkShare *Share = nullptr);

/// Closes the images and loads the inputs into their slots (the planes
/// recorded) and sets the recorded calibration, then the background area and
/// each slot's percentage and black level.
void RestoreChannelAnalysis(ChannelModel &Channels, const tAnalysisFile &Analysis);

/// The plane an input names.
tPlaneChoice PlaneOf(const tAnalysisInput &Input);

/// The recorded calibration set on the model, over what the files say.
void RestoreCalibration(ChannelModel &Channels, const tAnalysisFile &Analysis);

/// Each loaded slot's percentage and black level, after the background area
/// (which sets the levels to its means) has been applied.
tChannelChange RestoreChannelLevels(ChannelModel &Channels, const tAnalysisFile &Analysis);

/// The focal adhesion report for the files: the detection on Red without the
/// clipboard command's checks, so that a cell without adhesions is still
/// listed; its clipboard text stays empty. None without Red or without
/// outlines.
std::optional<tFocalAdhesionReport> ReportForFiles(const tFAInput &Input, tFAWorkspace *Workspace = nullptr);

/// The warning shown when an analysis is opened whose inputs changed: the
/// fixed first line, then the files, one a line. Empty when none changed.
std::string ChangedInputsMessage(const tAnalysisFile &Analysis);
