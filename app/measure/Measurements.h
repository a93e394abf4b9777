#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Channels.h"
#include "qvROI.h"
#include "qvBasic.h"

/// \brief One measurement: a point on the image, the mean of each channel
/// over the ROI's area less that channel's subtracted background, and the
/// point ROI that shows it. The group owns the ROI.
struct TROIInfo {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  /// Green, Red, Blue; a channel that is not loaded keeps its value.
  std::array<double, ChannelCount> Values{};
  tqvROIPoint *ROI = nullptr;
};
using TROIInfos = std::vector<TROIInfo>;

/// Row half-widths of the measured area for rows 0 ... N away from the
/// centre: round(sqrt(N^2 - i^2)) for a round ROI (Shape 0), N for a square
/// one (Shape 1).
tInt32s HalfWidths(std::int32_t N, std::uint8_t Shape);

struct tAreaSum {
  std::int64_t Sum = 0;
  std::int64_t Count = 0;
};

/// Sum and count of the samples of the area around (X, Y) whose rows reach
/// HalfWidths[|y - Y|] to each side, clipped to the Width x Height plane.
tAreaSum SumArea(const std::uint16_t *Samples, std::int32_t Width, std::int32_t Height, std::int32_t X, std::int32_t Y,
                 const tInt32s &HalfWidths);

/// Sum / Count - Background, formed in extended precision and stored as a
/// double; 0 for an empty area and never below 0.
double MeanLessBackground(const tAreaSum &Area, std::uint16_t Background);

/// The part of a path after its last '\', ':' or '/', without its last '.'
/// and what follows it.
std::string FileBaseName(const std::string &Path);

/// \brief The results table `SG` as the measurements see it: a grid whose
/// row 0 is the fixed header row. Nothing here calls back: the model raises
/// SGClick itself after moving the current row, as the grid would, and the
/// window calls SGClick when the user picks a row.
class tResultsTableView {
public:
  virtual ~tResultsTableView() = default;
  virtual void SetSize(int ColCount, int RowCount) = 0;
  virtual void SetCell(int Col, int Row, const std::string &Text) = 0;
  virtual int RowCount() const = 0;
  virtual int CurrentRow() const = 0;
  virtual void SetCurrentRow(int Row) = 0;
};

/// \brief The table kept as plain cells, for front ends without widgets and
/// for tests. `CellWrites` counts SetCell calls.
class tPlainResultsTable : public tResultsTableView {
public:
  std::vector<std::vector<std::string>> Cells; // [row][col]
  int Row = 1;
  int ColCount = 0;
  int CellWrites = 0;

  void SetSize(int NewColCount, int NewRowCount) override;
  void SetCell(int Col, int Row, const std::string &Text) override;
  int RowCount() const override { return static_cast<int>(Cells.size()); }
  int CurrentRow() const override { return Row; }
  void SetCurrentRow(int NewRow) override { Row = NewRow; }
  std::string Cell(int Col, int Row) const;
};

/// The window's side of the measurements. Each is optional: an unset hook is skipped.
struct tMeasureHooks {
  /// acCopyToClipboard and acClearROIs: enabled exactly while measurements exist.
  std::function<void(bool Enabled)> SetResultCommandsEnabled;
  /// Replaces the clipboard's content with the text.
  std::function<void(const std::string &Text)> SetClipboardText;
};

/// \brief The measurement list with its results table: adds, finds, moves,
/// deletes and measures point ROIs, keeps the selected record, table row and
/// ROI in step, and copies the results as text.
///
/// Installs itself as the group's OnROIChanged and OnSelectionChanged and as
/// the channel model's RefreshMeasurements and RefreshResultsTable hooks.
/// Numbers use the channel model's DecimalSeparator.
class MeasurementModel {
public:
  MeasurementModel(ChannelModel &Channels, tqvRegionOfInterestGroup &Group);
  ~MeasurementModel();
  MeasurementModel(const MeasurementModel &) = delete;
  MeasurementModel &operator=(const MeasurementModel &) = delete;

  ChannelModel &Channels;
  tqvRegionOfInterestGroup &Group;
  TROIInfos Measurements;
  std::int32_t SelectedMeasurement = -1;
  /// The measurements changed since they were last copied.
  bool ResultsChanged = false;
  /// 0 round, 1 square.
  std::uint8_t RoiShape = 0;
  /// N, 1 ... 499.
  std::int32_t RoiSize = 8;
  /// The window's `SG`; none for a front end without a table.
  tResultsTableView *SG = nullptr;
  tMeasureHooks Hooks;

  // Quantification
  void MeasureRoi(TROIInfo &Record);
  void UpdateMeasurement(int Index);
  void RefreshMeasurements();
  int FindMeasurementAt(std::int32_t X, std::int32_t Y) const;
  int FindMeasurementOfRoi(const tqvRegionOfInterest *ROI) const;
  void AddMeasurement(std::int32_t X, std::int32_t Y);
  /// Adds a record at (X, Y) even where an existing record's area already
  /// holds the point: restoring a saved file keeps every point it lists.
  void AppendMeasurement(std::int32_t X, std::int32_t Y);
  void MoveMeasurement(int Index, std::int32_t X, std::int32_t Y);
  void DeleteMeasurement(int Index);
  /// The group's OnROIChanged.
  void RoiChanged(tqvRegionOfInterest *ROI, int PointIndex);
  /// Forgets every record (their ROIs stay for the group to free), no
  /// selection, nothing left to export.
  void ClearMeasurements();

  // Results table and export
  void RefreshResultsTable();
  void UpdateResultRow(int Index);
  void SelectMeasurement(int Index);
  void SGClick();
  /// The group's OnSelectionChanged.
  void RoiSelectionChanged(tqvRegionOfInterestGroup &Group, tqvRegionOfInterest *ROI, int PointIndex);
  /// Puts ResultsText on the clipboard and clears ResultsChanged; EError
  /// "No opened image." or "Click and create some ROIs before exporting."
  /// when there is nothing to copy.
  void CopyResults();
  /// The clipboard text: a header line and one line per record, tabs
  /// between columns, CR LF between lines and none after the last.
  std::string ResultsText() const;
  /// A value in the table's and the clipboard's number format.
  std::string FormatValue(double Value) const;

  const tInt32s &CurrentHalfWidths();

private:
  void SetGridRow(int Row);
  void EnableResultCommands();

  tInt32s halfWidths_;
  std::int32_t halfWidthsSize_ = -1;
  std::uint8_t halfWidthsShape_ = 0;
};
