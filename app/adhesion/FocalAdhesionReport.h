#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Table.h"
#include "qvBasic.h"
#include "ParticleDetection.h"
#include "qvMathMorph.h"
#include "qvWorkShare.h"

/// \brief One channel slot as the focal adhesion report reads it. `Samples`
/// is borrowed and holds ImageWidth x ImageHeight values while `Loaded`.
struct tFAChannel {
  bool Loaded = false;
  std::string Name;
  const tUInt16s *Samples = nullptr;
  std::uint16_t SubtractedBackground = 0;
};

/// One drawn cell outline (image pixels, borrowed) and its enabled state.
struct tFACellBoundary {
  const tPoints *Points = nullptr;
  bool Enabled = true;
};

/// The report's slots are the window's, in its order: Green, Red, Blue. The
/// particles are those of the Red one.
enum : std::size_t { FAGreenSlot = 0, FARedSlot = 1, FABlueSlot = 2, FASlotCount = 3 };

/// \brief Everything the report reads from the window: the three slots
/// (Green, Red, Blue), the image size, the cell outlines in drawing order,
/// the threshold factor and the user's decimal separator.
struct tFAInput {
  std::array<tFAChannel, FASlotCount> Channels;
  std::int32_t ImageWidth = 0;
  std::int32_t ImageHeight = 0;
  std::vector<tFACellBoundary> CellBoundaries;
  std::uint8_t ThresholdFactor = 50;
  char DecimalSeparator = '.';
  /// Cells from a label image: for every pixel the position + 1 of its cell
  /// among the enabled ones (0: none). When set, a particle goes to the cell
  /// under its rounded centroid, a lookup in place of the outlines' hit test.
  const std::vector<std::int32_t> *CellOfPixel = nullptr;
};

/// One particle assigned to a cell. The report's text uses X, Y, Size,
/// IntensitySum and DistToMembrane; the rest describes the particle's shape
/// and raw samples for the result tables.
struct TFocalAdhesionRec {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Size = 0;
  std::array<std::int64_t, 3> IntensitySum{};
  double DistToMembrane = 0;
  /// The unrounded centroid.
  double CentroidX = 0;
  double CentroidY = 0;
  /// The pixels' bounds, Right and Bottom exclusive.
  TRect Bounds{};
  /// Central second moments: sums over the pixels of (x - cx)^2, (x - cx)(y - cy), (y - cy)^2.
  double Mu20 = 0;
  double Mu11 = 0;
  double Mu02 = 0;
  /// Per channel (Green, Red, Blue) the sum and the maximum of the raw samples; 0 where not loaded.
  std::array<std::int64_t, 3> RawSum{};
  std::array<std::uint16_t, 3> RawMax{};
  /// Pixels whose centres lie in or on the convex hull of the particle's pixel edge midpoints.
  std::int64_t ConvexArea = 0;
};
using TFocalAdhesionRecs = std::vector<TFocalAdhesionRec>;

/// One enabled cell. The means stay 0 while `FACount` is 0.
struct TDataRec {
  const tPoints *Boundary = nullptr;
  std::int32_t Area = 0;
  std::int32_t CentroidX = 0;
  std::int32_t CentroidY = 0;
  /// The polygon's exact area and centroid; a zero-area outline takes its vertex mean.
  double ExactArea = 0;
  double ExactCentroidX = 0;
  double ExactCentroidY = 0;
  std::int32_t FACount = 0;
  TFocalAdhesionRecs FAs;
  double MeanDistToMembrane = 0;
  double MeanDistToCentroid = 0;
  double MeanSize = 0;
  std::array<double, 3> MeanIntensity{};
};
using TDataRecs = std::vector<TDataRec>;

/// A check made before the report starts failed: the window shows the
/// message in an information box and copies nothing.
class EFocalAdhesionCheck : public EError {
public:
  using EError::EError;
};

/// \brief The finished report: the cells with their particles, the number of
/// particles listed and the clipboard text.
struct tFocalAdhesionReport {
  TDataRecs Cells;
  std::int32_t FACount = 0;
  std::string Text;
  /// "Measurements of %d FAs have been copied to the clipboard."
  std::string Confirmation() const;
};

/// The report's first table: one row per cell with its particle count,
/// centroid, area and the means over its particles (empty without any).
tTable FocalAdhesionCellsTable(const tFAInput &Input, const TDataRecs &Cells);
/// The second: one row per particle, cell by cell, with its position, size,
/// intensity sums of the loaded slots and distances.
tTable FocalAdhesionParticlesTable(const tFAInput &Input, const TDataRecs &Cells);
/// The clipboard's writer of the report: both tables, a blank line between.
std::string FocalAdhesionReportText(const tTable &Cells, const tTable &Particles, char DecimalSeparator);

/// The cells of the enabled outlines, in order, with area and centroid. An
/// outline of zero area gets the mean of its vertices as centroid.
TDataRecs MakeCells(const tFAInput &Input);

/// Assigns the detected particles (size-filtered label plane, numbered from
/// 1) to the cells and measures them in every loaded channel, without the
/// clipboard text (Text stays empty): for the result files and the Cells tab.
/// The particles' shapes are measured in parts through the share, if any.
tFocalAdhesionReport MeasureFocalAdhesions(const tFAInput &Input, TDataRecs Cells, const tUInt16s &Labels,
                                           const tParticleObjects &Particles, tWorkShare *Share = nullptr);

/// Assigns the detected particles (size-filtered label plane, numbered from
/// 1) to the cells, measures them in every loaded channel and writes the
/// text. Needs no particle; the labels hold ImageWidth x ImageHeight values.
tFocalAdhesionReport ReportFromParticles(const tFAInput &Input, TDataRecs Cells, const tUInt16s &Labels,
                                         const tParticleObjects &Particles);

/// \brief The detection's buffers, for a caller that exports again and again:
/// fresh pages cost more than the work done in them. Holds no result
/// between runs.
struct tFAWorkspace {
  tParticleDetector Detector;
  tUInt16s Labels;
  tParticleObjects Particles;
  /// Threads that may take parts of the measuring; none by default.
  tWorkShare *Share = nullptr;
};

/// The whole report: the checks in order (EFocalAdhesionCheck with the
/// system's message), the detection on the Red slot (its errors pass on),
/// the assignment, the intensities and the text. Without a workspace the
/// buffers are made for this run.
tFocalAdhesionReport BuildFocalAdhesionReport(const tFAInput &Input, tFAWorkspace *Workspace = nullptr);

/// \brief What "Copy FA analysis results to clipboard" gives the user: the
/// report's text for the clipboard (none when a check failed) and the note
/// shown after it (the failed check, or the confirmation).
struct tFAExport {
  std::optional<std::string> ClipboardText;
  std::string Information;
};

/// The command "Copy FA analysis results to clipboard": a failed check ends
/// it quietly with its message as the note; otherwise the text and the
/// confirmation. Errors of the detection pass on to the caller's error
/// display, with nothing to copy.
tFAExport ExportFocalAdhesions(const tFAInput &Input, tFAWorkspace *Workspace = nullptr);
