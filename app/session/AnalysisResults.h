#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Analysis.h"
#include "AnalysisFile.h"
#include "ChannelAnalysis.h"
#include "ResultFiles.h"
#include "ResultTables.h"

/// \brief The analysis's results as files, without Qt: its points as the
/// points table takes them, its record for analysis.json, and a record
/// opened again into it. The window's session adds the cells and the picture.

/// The point ROIs of the measurements with the raw means beside the values.
tPointsData PointsDataOf(const MeasurementModel &Measure);

/// The record of the analysis: inputs with their SHA-256, settings, the
/// points, and the given cell outlines (drawing order).
tAnalysisFile AnalysisFileOf(const tAnalysis &Analysis, const std::string &Field,
                             const std::vector<tAnalysisCell> &Cells);

/// points.csv and analysis.json of the analysis, with its calibration; "No
/// opened image." without images.
std::vector<tResultFile> PointResultFiles(const tAnalysis &Analysis, const std::string &Field);

/// Opens a record in the analysis: its inputs, calibration, background
/// settings, ROI shape and size, threshold factor and points (not the
/// cells, which the window's session draws). Returns the warning naming the
/// inputs whose SHA-256 no longer matches (empty when all match).
std::string RestorePoints(tAnalysis &Analysis, const tAnalysisFile &File);

/// The points' enabled states of the record, in table order.
void RestorePointsEnabled(MeasurementModel &Measure, const tAnalysisFile &File);
