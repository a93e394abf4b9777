#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Channels.h"
#include "Table.h"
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

/// The shape of point ROIs: a disc of radius N or a square of side 2N + 1.
enum class tRoiShape : std::uint8_t { Round = 0, Square = 1 };

/// The marker a point ROI of that shape is drawn with: an ellipse or a square.
std::uint8_t MarkerShapeOf(tRoiShape Shape);

/// The largest ROI size N the size box and the command line take.
inline constexpr std::int32_t MaxRoiSize = 499;
inline constexpr std::int32_t DefaultRoiSize = 8;

/// Row half-widths of the measured area for rows 0 ... N away from the
/// centre: round(sqrt(N^2 - i^2)) for a round ROI, N for a square one.
tInt32s HalfWidths(std::int32_t N, tRoiShape Shape);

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

/// The results as a value: columns x, y and one per loaded slot, named by
/// its file's base name; one row per record with X and Y (integers) and each
/// loaded slot's mean (reals).
tTable ResultsTableOf(const TChannels &Channels, const TROIInfos &Records);
/// One record's row of ResultsTableOf.
tTableRow ResultsRowOf(const TChannels &Channels, const TROIInfo &Record);
/// \brief The results table `SG` as the measurements see it: a grid whose
/// row 0 is the fixed header row, showing a results table. Nothing here
/// calls back: the model raises SGClick itself after moving the current
/// row, as the grid would, and the window calls SGClick when the user picks
/// a row.
class tResultsTableView {
public:
  virtual ~tResultsTableView() = default;
  /// The whole table, under Headers; without rows the grid shows one empty
  /// row. Reals are shown with Separator.
  virtual void SetTable(const tTable &Table, const std::vector<std::string> &Headers, char Separator) = 0;
  /// Data row Index (0 for the first record) shows Row.
  virtual void SetRow(int Index, const tTableRow &Row, char Separator) = 0;
  /// The header row and the data rows.
  virtual int RowCount() const = 0;
  virtual int CurrentRow() const = 0;
  virtual void SetCurrentRow(int Row) = 0;
};

/// \brief The measurement list with its results table: adds, finds, moves,
/// deletes and measures point ROIs, keeps the selected record, table row and
/// ROI in step, and copies the results as text.
///
/// Passive: the analysis hands it the group's changed and selected ROIs
/// (RoiChanged, RoiSelectionChanged), and the session asks it to measure
/// again where a channel change calls for it. Numbers use the channel
/// model's DecimalSeparator.
class MeasurementModel {
public:
  MeasurementModel(const ChannelModel &Channels, tqvRegionOfInterestGroup &Group);
  MeasurementModel(const MeasurementModel &) = delete;
  MeasurementModel &operator=(const MeasurementModel &) = delete;

  const ChannelModel &Channels() const { return channels_; }
  const TROIInfos &Measurements() const { return measurements_; }
  /// Index into Measurements; -1 while none is selected.
  std::int32_t SelectedMeasurement() const { return selectedMeasurement_; }
  /// The measurements changed since they were last copied.
  bool ResultsChanged() const { return resultsChanged_; }
  /// The measurements were written to a file as they are.
  void MarkResultsSaved() { resultsChanged_ = false; }
  tRoiShape RoiShape() const { return roiShape_; }
  /// N, 1 ... MaxRoiSize.
  std::int32_t RoiSize() const { return roiSize_; }
  /// The window's `SG`; none for a front end without a table.
  void SetResultsTable(tResultsTableView *Table) { sg_ = Table; }

  /// Every point ROI takes the shape and the records are measured again;
  /// true when the shape changed.
  bool SetRoiShape(tRoiShape Shape);
  /// Sizes outside 1 ... MaxRoiSize are ignored; every point ROI takes the
  /// size and the records are measured again; true when the size changed.
  bool SetRoiSize(std::int32_t N);

  // Quantification
  /// Measures record Index again, leaving the table and its ROI as they are.
  void MeasureRecord(int Index);
  void UpdateMeasurement(int Index);
  void RefreshMeasurements();
  int FindMeasurementAt(std::int32_t X, std::int32_t Y) const;
  int FindMeasurementOfRoi(const tqvRegionOfInterest *ROI) const;
  void AddMeasurement(std::int32_t X, std::int32_t Y);
  /// Adds a record at (X, Y) even where an existing record's area already
  /// holds the point: restoring a saved file keeps every point it lists.
  void AppendMeasurement(std::int32_t X, std::int32_t Y);
  /// AppendMeasurement for each point in turn, ending as that would (the
  /// last one selected), in time linear in the points and the records: the
  /// table is filled once and the selection moves once.
  void AppendMeasurements(const tPoints &Points);
  void MoveMeasurement(int Index, std::int32_t X, std::int32_t Y);
  void DeleteMeasurement(int Index);
  /// Follows the group's changes (`tqvRegionOfInterestGroup::TakeChanges`)
  /// in their order: a changed point ROI is measured again and its row
  /// rewritten, a selection selects its record. Whoever calls into the group
  /// calls this right after, before anything reads the measurements; the
  /// model does so after its own calls.
  void TakeGroupChanges();
  /// A ROI the group changed.
  void RoiChanged(tqvRegionOfInterest *ROI, int PointIndex);
  /// Forgets every record (their ROIs stay for the group to free), no
  /// selection, nothing left to export.
  void ClearMeasurements();

  // Results table and export
  void RefreshResultsTable();
  void UpdateResultRow(int Index);
  void SelectMeasurement(int Index);
  void SGClick();
  /// The group's selection moved to ROI (none: cleared).
  void RoiSelectionChanged(tqvRegionOfInterestGroup &Group, tqvRegionOfInterest *ROI, int PointIndex);
  /// "Copy result to clipbaord": ResultsText, for the clipboard; clears
  /// ResultsChanged. EError "No opened image." or "Click and create some
  /// ROIs before exporting." when there is nothing to copy.
  std::string ExportResults();
  /// The clipboard text: a header line and one line per record, tabs
  /// between columns, CR LF between lines and none after the last.
  std::string ResultsText() const;
  /// A value in the table's and the clipboard's number format.
  std::string FormatValue(double Value) const;

  const tInt32s &CurrentHalfWidths();

private:
  friend struct tMeasurementModelProbe;

  void MeasureRoi(TROIInfo &Record);
  void SetGridRow(int Row);

  const ChannelModel &channels_;
  tqvRegionOfInterestGroup &group_;
  TROIInfos measurements_;
  std::int32_t selectedMeasurement_ = -1;
  bool resultsChanged_ = false;
  tRoiShape roiShape_ = tRoiShape::Round;
  std::int32_t roiSize_ = DefaultRoiSize;
  tResultsTableView *sg_ = nullptr;

  tInt32s halfWidths_;
  std::int32_t halfWidthsSize_ = -1;
  tRoiShape halfWidthsShape_ = tRoiShape::Round;
};
