#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FocalAdhesionReport.h"
#include "Table.h"
#include "qvWorkShare.h"

/// \brief The tidy result tables, one row per object: `points.csv`,
/// `cells.csv` and `adhesions.csv`. Pure functions of plain data; the column
/// names carry their units and are listed, in order, in the README.
///
/// Channels are named `green`, `red`, `blue` in column names; a table has
/// columns only for the channels it is given as loaded. Lengths have `_um`
/// twins and areas `_um2` twins, empty without a calibration.

/// The size of one pixel in micrometres along x and y, and where it came
/// from ("file", "option", "analysis").
struct tCalibration {
  double X = 1;
  double Y = 1;
  std::string Unit = "um";
  std::string Source;
  friend bool operator==(const tCalibration &, const tCalibration &) = default;
};

/// The slots' names in column names and in analysis.json: green, red, blue.
const char *SlotKey(std::size_t Slot);

/// One channel slot as the tables see it.
struct tResultChannel {
  bool Loaded = false;
  std::uint16_t SubtractedBackground = 0;
};
using tResultChannels = std::array<tResultChannel, 3>;

/// One point ROI with its values in Green, Red, Blue (0 where not loaded).
struct tPointRecord {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  bool Enabled = true;
  /// The value the clipboard shows: the area's mean less the subtracted background, never below 0.
  std::array<double, 3> MeanLessBackground{};
  /// The area's mean of the raw samples.
  std::array<double, 3> Mean{};
};

/// The point ROIs in table order with the settings they were measured with.
struct tPointsData {
  tResultChannels Channels;
  /// "round" or "square".
  std::string Shape = "round";
  std::int32_t Size = 8;
  std::vector<tPointRecord> Points;
};

/// `points.csv`: field, point, x_px, y_px, x_um, y_um, shape, size, enabled,
/// then per loaded channel {c}_mean_minus_bg, {c}_background, {c}_mean.
tTable PointsTable(const std::string &Field, const tPointsData &Data, const std::optional<tCalibration> &Calibration);

/// `cells.csv`: one row per drawn outline in drawing order, disabled ones
/// included (their report columns empty). `Report` is the report of `Input`
/// (ReportFromParticles or BuildFocalAdhesionReport).
tTable CellsTable(const std::string &Field, const tFAInput &Input, const tFocalAdhesionReport &Report,
                  const std::optional<tCalibration> &Calibration);

/// `adhesions.csv`: one row per reported adhesion, cell by cell in the
/// report's order; a long table is filled in parts through the share.
tTable AdhesionsTable(const std::string &Field, const tFAInput &Input, const tFocalAdhesionReport &Report,
                      const std::optional<tCalibration> &Calibration, tWorkShare *Share = nullptr);

/// The tables of several fields joined, rows in the given order: the columns
/// of the first table, with the channel columns of every table's channels
/// (green, red, blue order) in their places; empty where a field lacks one.
/// All tables must be of one kind (points, cells or adhesions).
tTable JoinTables(const std::vector<tTable> &Tables);

/// The shape of an adhesion from its central second moments (sums over its
/// pixels, x right, y down) and its pixel count: the ellipse of the same
/// second moments.
struct tEllipseShape {
  double MajorAxis = 0;
  double MinorAxis = 0;
  /// Degrees, 0 along +x, counter-clockwise positive as seen on screen, -90 ... 90.
  double OrientationDeg = 0;
  double Eccentricity = 0;
};
tEllipseShape EllipseOf(double Mu20, double Mu11, double Mu02, std::int64_t PixelCount);
