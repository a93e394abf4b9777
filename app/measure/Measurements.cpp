#include "Measurements.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

// ---- the measured area ----

std::uint8_t MarkerShapeOf(tRoiShape Shape) {
  // The ROI engine's marker codes: 0 an ellipse, 2 a square.
  return Shape == tRoiShape::Square ? 2 : 0;
}

// For a round ROI with N = 2 the result is {2, 2, 0}: sqrt(3) = 1.73 rounds to 2, so the area has
// 5 + 2 * 5 + 2 * 1 = 17 samples. A negative N gives an empty table, which SumArea treats as an
// empty area.
tInt32s HalfWidths(std::int32_t N, tRoiShape Shape) {
  if (N < 0)
    return {};
  tInt32s widths(static_cast<std::size_t>(N) + 1);
  const std::int64_t n2 = std::int64_t{N} * N;
  for (std::int32_t i = 0; i <= N; ++i)
    widths[static_cast<std::size_t>(i)] =
        Shape == tRoiShape::Square
            ? N
            : static_cast<std::int32_t>(RoundHalfEven(std::sqrt(static_cast<double>(n2 - std::int64_t{i} * i))));
  return widths;
}

namespace {

// A row of at most 65536 samples fits a 32-bit sum, which the compiler
// vectorises far better than a 64-bit one.
std::uint64_t RowSum(const std::uint16_t *Row, std::int64_t Length) {
  std::uint64_t total = 0;
  while (Length > 0) {
    // 65536 samples of at most 65535 add up to 4294901760, just below 2^32, so the 32-bit sum
    // cannot wrap before it is added to total.
    const std::int64_t chunk = Min<std::int64_t>(Length, 65536);
    std::uint32_t sum = 0;
    for (std::int64_t i = 0; i < chunk; ++i)
      sum += Row[i];
    total += sum;
    Row += chunk;
    Length -= chunk;
  }
  return total;
}

} // namespace

// Samples must hold Width * Height values row by row without padding. An area wholly outside the
// plane yields a count of 0.
tAreaSum SumArea(const std::uint16_t *Samples, std::int32_t Width, std::int32_t Height, std::int32_t X, std::int32_t Y,
                 const tInt32s &HalfWidths) {
  tAreaSum area;
  if (HalfWidths.empty() || Width <= 0 || Height <= 0)
    return area;
  // Points dragged far outside the image still measure: work in 64 bits.
  const std::int64_t n = static_cast<std::int64_t>(HalfWidths.size()) - 1;
  const std::int64_t top = Max<std::int64_t>(std::int64_t{Y} - n, 0);
  const std::int64_t bottom = Min<std::int64_t>(std::int64_t{Y} + n, Height - 1);
  for (std::int64_t y = top; y <= bottom; ++y) {
    // The table covers one side only; rows above and below the centre share an entry through the
    // absolute distance.
    const std::int64_t h = HalfWidths[static_cast<std::size_t>(std::llabs(y - Y))];
    const std::int64_t left = Max<std::int64_t>(std::int64_t{X} - h, 0);
    const std::int64_t right = Min<std::int64_t>(std::int64_t{X} + h, Width - 1);
    // The span is empty when the row's part of the area lies beside the image. With X = -5 and h =
    // 2, left is 0 and right is -3.
    if (left > right)
      continue;
    // Rows lie a whole image row apart, too far for the hardware to guess:
    // ask for the next row's span while this one is summed.
    if (y < bottom) {
      // The current row's span stands in for the next one, whose ends may differ slightly. It is
      // only a hint and does not affect the sum. Offsets are in bytes, two per sample, and the
      // test on bottom keeps the hint to rows that will be summed.
      const char *next = reinterpret_cast<const char *>(Samples + (y + 1) * Width + left);
      for (std::int64_t offset = 0; offset <= (right - left) * 2; offset += 64)
        __builtin_prefetch(next + offset);
    }
    area.Sum += static_cast<std::int64_t>(RowSum(Samples + y * Width + left, right - left + 1));
    area.Count += right - left + 1;
  }
  return area;
}

// A sum of 1000 over 8 samples with background 100 gives 25; with background 200 the result would
// be -75 and becomes 0. The count is tested first because an area off the image has nothing to
// divide by.
double MeanLessBackground(const tAreaSum &Area, std::uint16_t Background) {
  if (Area.Count == 0)
    return 0;
  // Extended precision decides the last digit printed for means that end
  // in ...5, so the whole expression is formed in long double first.
  const long double mean =
      static_cast<long double>(Area.Sum) / static_cast<long double>(Area.Count) - static_cast<long double>(Background);
  const double value = static_cast<double>(mean);
  return value < 0 ? 0 : value;
}

// The folder is cut off before the dot is searched for, so a dot in a folder name does not count.
// "a.b/cell.01.tif" gives "cell.01", and ".tif" gives an empty name.
std::string FileBaseName(const std::string &Path) {
  // '/' separates folders here; '\' and ':' are kept as separators too.
  const std::size_t separator = Path.find_last_of("\\:/");
  std::string name = separator == std::string::npos ? Path : Path.substr(separator + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name.resize(dot);
  return name;
}

// ---- the results as a table ----

tTableRow ResultsRowOf(const TChannels &Channels, const TROIInfo &Record) {
  tTableRow row{std::int64_t{Record.X}, std::int64_t{Record.Y}};
  for (int c = 0; c < ChannelCount; ++c)
    if (Channels[static_cast<std::size_t>(c)].Loaded)
      row.emplace_back(Record.Values[static_cast<std::size_t>(c)]);
  return row;
}

tTable ResultsTableOf(const TChannels &Channels, const TROIInfos &Records) {
  tTable table;
  table.Columns = {"x", "y"};
  for (const TChannel &channel : Channels)
    if (channel.Loaded)
      table.Columns.push_back(FileBaseName(channel.FileName));
  table.Rows.reserve(Records.size());
  for (const TROIInfo &record : Records)
    table.Rows.push_back(ResultsRowOf(Channels, record));
  return table;
}

// ---- the model ----

MeasurementModel::MeasurementModel(const ChannelModel &Channels, tqvRegionOfInterestGroup &Group)
    : channels_(Channels), group_(Group) {
}

bool MeasurementModel::SetRoiShape(tRoiShape Shape) {
  if (Shape == roiShape_)
    return false;
  roiShape_ = Shape;
  group_.SetShapeOf(ROIClass<tqvROIPoint>, MarkerShapeOf(Shape));
  RefreshMeasurements();
  return true;
}

bool MeasurementModel::SetRoiSize(std::int32_t N) {
  if (N < 1 || N > MaxRoiSize || N == roiSize_)
    return false;
  roiSize_ = N;
  // A point ROI's size is the marker's width, twice N.
  group_.SetSizeOf(ROIClass<tqvROIPoint>, 2 * N);
  RefreshMeasurements();
  return true;
}

// Rebuilds the table only when size or shape differs from the one it was built for. The initial
// cached size of -1 matches no accepted size, so the first call builds it. The returned reference
// shows the new contents after a later rebuild.
const tInt32s &MeasurementModel::CurrentHalfWidths() {
  if (roiSize_ != halfWidthsSize_ || roiShape_ != halfWidthsShape_) {
    halfWidths_ = HalfWidths(roiSize_, roiShape_);
    halfWidthsSize_ = roiSize_;
    halfWidthsShape_ = roiShape_;
  }
  return halfWidths_;
}

// The half-widths are fetched once, since all channels share the same area and image size; only
// the samples and the background differ.
void MeasurementModel::MeasureRoi(TROIInfo &Record) {
  const tInt32s &widths = CurrentHalfWidths();
  for (int c = 0; c < ChannelCount; ++c) {
    const TChannel &channel = channels_.Channel(c);
    if (!channel.Loaded)
      continue;
    const tAreaSum area =
        SumArea(channel.Samples.data(), channels_.ImageWidth(), channels_.ImageHeight(), Record.X, Record.Y, widths);
    Record.Values[c] = MeanLessBackground(area, channel.SubtractedBackground);
  }
}

void MeasurementModel::MeasureRecord(int Index) {
  if (Index >= 0 && Index < static_cast<int>(measurements_.size()))
    MeasureRoi(measurements_[static_cast<std::size_t>(Index)]);
}

// Measuring comes before the table row, which prints the stored values. The ROI is moved last,
// when record and row already agree with the position it receives.
void MeasurementModel::UpdateMeasurement(int Index) {
  if (Index < 0 || Index >= static_cast<int>(measurements_.size()))
    return;
  MeasureRoi(measurements_[Index]);
  UpdateResultRow(Index);
  resultsChanged_ = true;
  const TROIInfo &record = measurements_[Index];
  if (record.ROI)
    record.ROI->SetPoint(0, record.X, record.Y);
}

void MeasurementModel::RefreshMeasurements() {
  for (TROIInfo &record : measurements_)
    MeasureRoi(record);
  if (!measurements_.empty())
    resultsChanged_ = true;
  RefreshResultsTable();
}

// Where areas overlap, the earliest record in the list wins. The round test uses the exact circle
// while measuring uses rounded half-widths: with N = 2 the offset (2, 1) is measured, but 4 + 1 >
// 4 makes it a miss here.
int MeasurementModel::FindMeasurementAt(std::int32_t X, std::int32_t Y) const {
  const std::int64_t n = roiSize_;
  for (std::size_t i = 0; i < measurements_.size(); ++i) {
    const std::int64_t dx = std::int64_t{measurements_[i].X} - X;
    const std::int64_t dy = std::int64_t{measurements_[i].Y} - Y;
    const bool inside =
        roiShape_ == tRoiShape::Square ? std::llabs(dx) <= n && std::llabs(dy) <= n : dx * dx + dy * dy <= n * n;
    if (inside)
      return static_cast<int>(i);
  }
  return -1;
}

int MeasurementModel::FindMeasurementOfRoi(const tqvRegionOfInterest *ROI) const {
  for (std::size_t i = 0; i < measurements_.size(); ++i)
    if (measurements_[i].ROI == ROI)
      return static_cast<int>(i);
  return -1;
}

void MeasurementModel::AddMeasurement(std::int32_t X, std::int32_t Y) {
  const int found = FindMeasurementAt(X, Y);
  if (found >= 0) {
    // When the row changes, SetGridRow already selects the record through SGClick. The call after
    // it covers a missing table and a row that was already current.
    SetGridRow(found + 1);
    SelectMeasurement(found);
    return;
  }
  AppendMeasurement(X, Y);
}

void MeasurementModel::AppendMeasurement(std::int32_t X, std::int32_t Y) {
  TROIInfo added;
  added.X = X;
  added.Y = Y;
  measurements_.push_back(added);
  const int index = static_cast<int>(measurements_.size()) - 1;
  try {
    tGroupUpdate update(group_);
    auto *roi = new tqvROIPoint(&group_);
    measurements_[index].ROI = roi;
    roi->SetPoint(0, X, Y);
    roi->SetSize(2 * roiSize_);
    roi->SetShape(MarkerShapeOf(roiShape_));
    roi->SetColor(0x00FFFF00);
    roi->Select();
    TakeGroupChanges();
  } catch (...) {
    // A record never lives without its ROI.
    if (!measurements_[index].ROI)
      measurements_.erase(measurements_.begin() + index);
    throw;
  }

  resultsChanged_ = true;
  MeasureRoi(measurements_[index]);
  SelectMeasurement(index);
  RefreshResultsTable();
  SetGridRow(index + 1);
}

void MeasurementModel::AppendMeasurements(const tPoints &Points) {
  if (Points.empty())
    return;
  measurements_.reserve(measurements_.size() + Points.size());
  {
    tGroupUpdate update(group_);
    for (const TPoint &point : Points) {
      TROIInfo added;
      added.X = point.X;
      added.Y = point.Y;
      measurements_.push_back(added);
      try {
        auto *roi = new tqvROIPoint(&group_);
        measurements_.back().ROI = roi;
        roi->SetPoint(0, point.X, point.Y);
        roi->SetSize(2 * roiSize_);
        roi->SetShape(MarkerShapeOf(roiShape_));
        roi->SetColor(0x00FFFF00);
      } catch (...) {
        // A record never lives without its ROI.
        if (!measurements_.back().ROI)
          measurements_.pop_back();
        throw;
      }
      MeasureRoi(measurements_.back());
    }
  }
  resultsChanged_ = true;
  const int last = static_cast<int>(measurements_.size()) - 1;
  SelectMeasurement(last);
  RefreshResultsTable();
  SetGridRow(last + 1);
}

void MeasurementModel::MoveMeasurement(int Index, std::int32_t X, std::int32_t Y) {
  if (Index < 0 || Index >= static_cast<int>(measurements_.size()))
    return;
  // Clamping comes before the comparison, so pushing a point against the image's edge changes
  // nothing and does not mark the results as changed. With a width of 100, X = 103 becomes 99.
  X = Max(Min(X, channels_.ImageWidth() - 1), 0);
  Y = Max(Min(Y, channels_.ImageHeight() - 1), 0);
  TROIInfo &record = measurements_[Index];
  if (X == record.X && Y == record.Y)
    return;
  record.X = X;
  record.Y = Y;
  if (record.ROI)
    record.ROI->SetPoint(0, X, Y);
  UpdateMeasurement(Index);
}

void MeasurementModel::DeleteMeasurement(int Index) {
  if (Index < 0 || Index >= static_cast<int>(measurements_.size()))
    return;
  if (Index == selectedMeasurement_)
    SelectMeasurement(-1);
  // The ROI leaves its group, which repaints the area it covered.
  delete std::exchange(measurements_[Index].ROI, nullptr);
  measurements_.erase(measurements_.begin() + Index);
  if (selectedMeasurement_ > Index)
    --selectedMeasurement_;
  if (!measurements_.empty())
    resultsChanged_ = true;
  RefreshResultsTable();
}

void MeasurementModel::TakeGroupChanges() {
  // Taken whole first: what following one of them asks of the group is
  // followed at once, before the changes after it.
  for (const tqvROIGroupChange &change : group_.TakeChanges()) {
    if (change.Kind == tqvROIGroupChange::ckROIChanged)
      RoiChanged(change.ROI, change.PointIndex);
    else
      RoiSelectionChanged(group_, change.ROI, change.PointIndex);
  }
}

void MeasurementModel::RoiChanged(tqvRegionOfInterest *ROI, int) {
  // UpdateMeasurement sets the ROI's point again, so the bracket keeps the repaints of the whole
  // change together.
  tGroupUpdate update(group_);
  auto *point = dynamic_cast<tqvROIPoint *>(ROI);
  if (!point)
    return;
  const int index = FindMeasurementOfRoi(point);
  if (index < 0)
    return;
  // As the ROI has it, unclamped: a point dragged off the image measures
  // only the part of its area that is still inside.
  measurements_[index].X = point->GetPointX(0);
  measurements_[index].Y = point->GetPointY(0);
  UpdateMeasurement(index);
}

void MeasurementModel::ClearMeasurements() {
  measurements_.clear();
  selectedMeasurement_ = -1;
  resultsChanged_ = false;
}

// ---- results table ----

std::string MeasurementModel::FormatValue(double Value) const {
  return FormatFixed2(Value, channels_.DecimalSeparator());
}

void MeasurementModel::RefreshResultsTable() {
  if (!sg_)
    return;
  // The grid names the slots by their letters; the table by their files.
  std::vector<std::string> headers{"x", "y"};
  for (const TChannel &channel : channels_.Channels())
    if (channel.Loaded)
      headers.push_back(channel.Name);
  sg_->SetTable(ResultsTableOf(channels_.Channels(), measurements_), headers, channels_.DecimalSeparator());
  // Rows may have moved under the highlight: it follows the selected record.
  sg_->SetCurrentRow(selectedMeasurement_ + 1);
}

void MeasurementModel::UpdateResultRow(int Index) {
  if (!sg_ || Index < 0 || Index >= static_cast<int>(measurements_.size()) || Index + 1 >= sg_->RowCount())
    return;
  sg_->SetRow(Index, ResultsRowOf(channels_.Channels(), measurements_[static_cast<std::size_t>(Index)]),
              channels_.DecimalSeparator());
}

void MeasurementModel::SetGridRow(int Row) {
  if (!sg_ || sg_->CurrentRow() == Row)
    return;
  sg_->SetCurrentRow(Row);
  // Moving the grid's current row raises its click, as a user's click would.
  SGClick();
}

void MeasurementModel::SelectMeasurement(int Index) {
  if (Index < 0 || Index >= static_cast<int>(measurements_.size()))
    Index = -1;
  if (Index == selectedMeasurement_)
    return;
  selectedMeasurement_ = Index;
  if (Index >= 0 && sg_ && Index < sg_->RowCount() - 1)
    SetGridRow(Index + 1);
  if (Index == -1 && sg_)
    sg_->SetCurrentRow(0);
  if (Index == -1)
    group_.ClearSelection();
  else if (measurements_[Index].ROI)
    measurements_[Index].ROI->Select();
  TakeGroupChanges();
}

// A click on header row 0 becomes -1 and clears the selection.
void MeasurementModel::SGClick() {
  if (sg_)
    SelectMeasurement(sg_->CurrentRow() - 1);
}

void MeasurementModel::RoiSelectionChanged(tqvRegionOfInterestGroup &, tqvRegionOfInterest *ROI, int) {
  if (auto *point = dynamic_cast<tqvROIPoint *>(ROI)) {
    SelectMeasurement(FindMeasurementOfRoi(point));
  } else if (ROI) {
    // A cell boundary was just selected: no record is, but clearing the
    // group's selection here would take the boundary's away again. The
    // table shows no row, as it shows no record.
    selectedMeasurement_ = -1;
    if (sg_)
      sg_->SetCurrentRow(0);
  } else {
    SelectMeasurement(-1);
  }
}

std::string MeasurementModel::ResultsText() const {
  return ClipboardText(ResultsTableOf(channels_.Channels(), measurements_), channels_.DecimalSeparator());
}

std::string MeasurementModel::ExportResults() {
  if (channels_.LoadCount() == 0)
    throw EError("No opened image.");
  if (measurements_.empty())
    throw EError("Click and create some ROIs before exporting.");
  std::string text = ResultsText();
  resultsChanged_ = false;
  return text;
}
