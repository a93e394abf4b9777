#pragma once

#include <cstdint>

#include "FocalAdhesionReport.h"
#include "Table.h"
#include "qvBasic.h"

/// Column names of the cells table, in order. The density column is there
/// only when the image is calibrated.
inline constexpr const char *CellsColumnNumber = "Cell";
inline constexpr const char *CellsColumnEnabled = "Enabled";
inline constexpr const char *CellsColumnArea = "Area";
inline constexpr const char *CellsColumnCount = "FAs";
inline constexpr const char *CellsColumnMeanSize = "Mean size";
inline constexpr const char *CellsColumnDensity = "FAs per 100 µm²";

/// \brief The drawn cells as the window lists them: one row per outline of
/// `Input.CellBoundaries`, in drawing order. The numbers are those of the
/// focal adhesion report at the moment: an enabled cell's number is its line
/// in the report, its area, adhesion count and mean adhesion size the
/// report's; a disabled cell has no number and no adhesions, only its area.
/// The particles are those of the Red slot's particle mask (the detection at
/// the current factor, kept by the mask display), so listing costs one
/// labelling, not a detection. Without a Red image, or with a mask that does
/// not cover the image, the adhesion columns are empty; a cell without
/// adhesions has a count of 0 and no mean size. `MicronsPerPixel` > 0 adds
/// the density column.
tTable CellsTable(const tFAInput &Input, const tUInt16s &ParticleMask, double MicronsPerPixel = 0);
