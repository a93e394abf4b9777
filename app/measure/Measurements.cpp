#include "Measurements.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

// ---- the measured area ----

tInt32s HalfWidths(std::int32_t N, std::uint8_t Shape) {
  if (N < 0)
    return {};
  tInt32s widths(static_cast<std::size_t>(N) + 1);
  const std::int64_t n2 = std::int64_t{N} * N;
  for (std::int32_t i = 0; i <= N; ++i)
    widths[static_cast<std::size_t>(i)] =
        Shape == 1 ? N
                   : static_cast<std::int32_t>(RoundHalfEven(std::sqrt(static_cast<double>(n2 - std::int64_t{i} * i))));
  return widths;
}

namespace {

// A row of at most 65536 samples fits a 32-bit sum, which the compiler
// vectorises far better than a 64-bit one.
std::uint64_t RowSum(const std::uint16_t *Row, std::int64_t Length) {
  std::uint64_t total = 0;
  while (Length > 0) {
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
    const std::int64_t h = HalfWidths[static_cast<std::size_t>(std::llabs(y - Y))];
    const std::int64_t left = Max<std::int64_t>(std::int64_t{X} - h, 0);
    const std::int64_t right = Min<std::int64_t>(std::int64_t{X} + h, Width - 1);
    if (left > right)
      continue;
    // Rows lie a whole image row apart, too far for the hardware to guess:
    // ask for the next row's span while this one is summed.
    if (y < bottom) {
      const char *next = reinterpret_cast<const char *>(Samples + (y + 1) * Width + left);
      for (std::int64_t offset = 0; offset <= (right - left) * 2; offset += 64)
        __builtin_prefetch(next + offset);
    }
    area.Sum += static_cast<std::int64_t>(RowSum(Samples + y * Width + left, right - left + 1));
    area.Count += right - left + 1;
  }
  return area;
}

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

std::string FileBaseName(const std::string &Path) {
  // '/' separates folders here; '\' and ':' are kept as separators too.
  const std::size_t separator = Path.find_last_of("\\:/");
  std::string name = separator == std::string::npos ? Path : Path.substr(separator + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name.resize(dot);
  return name;
}

// ---- the plain table ----

void tPlainResultsTable::SetSize(int NewColCount, int NewRowCount) {
  ColCount = Max(NewColCount, 0);
  Cells.resize(static_cast<std::size_t>(Max(NewRowCount, 0)));
  for (auto &row : Cells)
    row.resize(static_cast<std::size_t>(ColCount));
  // The grid keeps its current row among the data rows.
  Row = Max(Min(Row, RowCount() - 1), 1);
}

void tPlainResultsTable::SetCell(int Col, int CellRow, const std::string &Text) {
  ++CellWrites;
  if (CellRow < 0 || CellRow >= RowCount() || Col < 0 || Col >= ColCount)
    return;
  Cells[static_cast<std::size_t>(CellRow)][static_cast<std::size_t>(Col)] = Text;
}

std::string tPlainResultsTable::Cell(int Col, int CellRow) const {
  if (CellRow < 0 || CellRow >= RowCount() || Col < 0 || Col >= ColCount)
    return {};
  return Cells[static_cast<std::size_t>(CellRow)][static_cast<std::size_t>(Col)];
}

// ---- the model ----

MeasurementModel::MeasurementModel(ChannelModel &Channels, tqvRegionOfInterestGroup &Group)
    : Channels(Channels), Group(Group) {
  Group.OnROIChanged = [this](tqvRegionOfInterest *ROI, int PointIndex) { RoiChanged(ROI, PointIndex); };
  Group.OnSelectionChanged = [this](tqvRegionOfInterestGroup &G, tqvRegionOfInterest *ROI, int PointIndex) {
    RoiSelectionChanged(G, ROI, PointIndex);
  };
  Channels.Hooks.RefreshMeasurements = [this] { RefreshMeasurements(); };
  Channels.Hooks.RefreshResultsTable = [this] { RefreshResultsTable(); };
}

MeasurementModel::~MeasurementModel() {
  // The group and the channel model may outlive this object.
  Group.OnROIChanged = nullptr;
  Group.OnSelectionChanged = nullptr;
  Channels.Hooks.RefreshMeasurements = nullptr;
  Channels.Hooks.RefreshResultsTable = nullptr;
}

const tInt32s &MeasurementModel::CurrentHalfWidths() {
  if (RoiSize != halfWidthsSize_ || RoiShape != halfWidthsShape_) {
    halfWidths_ = HalfWidths(RoiSize, RoiShape);
    halfWidthsSize_ = RoiSize;
    halfWidthsShape_ = RoiShape;
  }
  return halfWidths_;
}

void MeasurementModel::MeasureRoi(TROIInfo &Record) {
  const tInt32s &widths = CurrentHalfWidths();
  for (int c = 0; c < ChannelCount; ++c) {
    const TChannel &channel = Channels.Channels[c];
    if (!channel.Loaded)
      continue;
    const tAreaSum area =
        SumArea(channel.Samples.data(), Channels.ImageWidth, Channels.ImageHeight, Record.X, Record.Y, widths);
    Record.Values[c] = MeanLessBackground(area, channel.SubtractedBackground);
  }
}

void MeasurementModel::UpdateMeasurement(int Index) {
  if (Index < 0 || Index >= static_cast<int>(Measurements.size()))
    return;
  MeasureRoi(Measurements[Index]);
  UpdateResultRow(Index);
  ResultsChanged = true;
  const TROIInfo &record = Measurements[Index];
  if (record.ROI)
    record.ROI->SetPoint(0, record.X, record.Y);
}

void MeasurementModel::RefreshMeasurements() {
  for (TROIInfo &record : Measurements)
    MeasureRoi(record);
  if (!Measurements.empty())
    ResultsChanged = true;
  RefreshResultsTable();
  Channels.RefreshView();
}

int MeasurementModel::FindMeasurementAt(std::int32_t X, std::int32_t Y) const {
  const std::int64_t n = RoiSize;
  for (std::size_t i = 0; i < Measurements.size(); ++i) {
    const std::int64_t dx = std::int64_t{Measurements[i].X} - X;
    const std::int64_t dy = std::int64_t{Measurements[i].Y} - Y;
    const bool inside = RoiShape == 1 ? std::llabs(dx) <= n && std::llabs(dy) <= n : dx * dx + dy * dy <= n * n;
    if (inside)
      return static_cast<int>(i);
  }
  return -1;
}

int MeasurementModel::FindMeasurementOfRoi(const tqvRegionOfInterest *ROI) const {
  for (std::size_t i = 0; i < Measurements.size(); ++i)
    if (Measurements[i].ROI == ROI)
      return static_cast<int>(i);
  return -1;
}

void MeasurementModel::AddMeasurement(std::int32_t X, std::int32_t Y) {
  const int found = FindMeasurementAt(X, Y);
  if (found >= 0) {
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
  Measurements.push_back(added);
  const int index = static_cast<int>(Measurements.size()) - 1;
  try {
    tGroupUpdate update(Group);
    auto *roi = new tqvROIPoint(&Group);
    Measurements[index].ROI = roi;
    roi->SetPoint(0, X, Y);
    roi->SetSize(2 * RoiSize);
    roi->SetShape(RoiShape == 1 ? 2 : 0);
    roi->SetColor(0x00FFFF00);
    roi->Select();
  } catch (...) {
    // A record never lives without its ROI.
    if (!Measurements[index].ROI)
      Measurements.erase(Measurements.begin() + index);
    throw;
  }

  ResultsChanged = true;
  MeasureRoi(Measurements[index]);
  SelectMeasurement(index);
  EnableResultCommands();
  RefreshResultsTable();
  SetGridRow(index + 1);
}

void MeasurementModel::MoveMeasurement(int Index, std::int32_t X, std::int32_t Y) {
  if (Index < 0 || Index >= static_cast<int>(Measurements.size()))
    return;
  X = Max(Min(X, Channels.ImageWidth - 1), 0);
  Y = Max(Min(Y, Channels.ImageHeight - 1), 0);
  TROIInfo &record = Measurements[Index];
  if (X == record.X && Y == record.Y)
    return;
  record.X = X;
  record.Y = Y;
  if (record.ROI)
    record.ROI->SetPoint(0, X, Y);
  UpdateMeasurement(Index);
}

void MeasurementModel::DeleteMeasurement(int Index) {
  if (Index < 0 || Index >= static_cast<int>(Measurements.size()))
    return;
  if (Index == SelectedMeasurement)
    SelectMeasurement(-1);
  // The ROI leaves its group, which repaints the area it covered.
  delete std::exchange(Measurements[Index].ROI, nullptr);
  Measurements.erase(Measurements.begin() + Index);
  if (SelectedMeasurement > Index)
    --SelectedMeasurement;
  if (!Measurements.empty())
    ResultsChanged = true;
  EnableResultCommands();
  RefreshResultsTable();
}

void MeasurementModel::RoiChanged(tqvRegionOfInterest *ROI, int) {
  tGroupUpdate update(Group);
  auto *point = dynamic_cast<tqvROIPoint *>(ROI);
  if (!point)
    return;
  const int index = FindMeasurementOfRoi(point);
  if (index < 0)
    return;
  // As the ROI has it, unclamped: a point dragged off the image measures
  // only the part of its area that is still inside.
  Measurements[index].X = point->GetPointX(0);
  Measurements[index].Y = point->GetPointY(0);
  UpdateMeasurement(index);
}

void MeasurementModel::ClearMeasurements() {
  Measurements.clear();
  SelectedMeasurement = -1;
  ResultsChanged = false;
}

// ---- results table ----

std::string MeasurementModel::FormatValue(double Value) const {
  return FormatFixed2(Value, Channels.DecimalSeparator);
}

void MeasurementModel::RefreshResultsTable() {
  if (!SG)
    return;
  std::vector<const TChannel *> columns;
  for (const TChannel &channel : Channels.Channels)
    if (channel.Loaded)
      columns.push_back(&channel);
  const int colCount = 2 + static_cast<int>(columns.size());
  const int records = static_cast<int>(Measurements.size());
  SG->SetSize(colCount, Max(records, 1) + 1);
  SG->SetCell(0, 0, "x");
  SG->SetCell(1, 0, "y");
  for (std::size_t k = 0; k < columns.size(); ++k)
    SG->SetCell(2 + static_cast<int>(k), 0, columns[k]->Name);
  if (records == 0) {
    for (int col = 0; col < colCount; ++col)
      SG->SetCell(col, 1, "");
  }
  for (int i = 0; i < records; ++i)
    UpdateResultRow(i);
  // Rows may have moved under the highlight: it follows the selected record.
  SG->SetCurrentRow(SelectedMeasurement + 1);
}

void MeasurementModel::UpdateResultRow(int Index) {
  if (!SG || Index < 0 || Index >= static_cast<int>(Measurements.size()) || Index + 1 >= SG->RowCount())
    return;
  const TROIInfo &record = Measurements[Index];
  const int row = Index + 1;
  SG->SetCell(0, row, Format("%d", record.X));
  SG->SetCell(1, row, Format("%d", record.Y));
  int col = 2;
  for (int c = 0; c < ChannelCount; ++c)
    if (Channels.Channels[c].Loaded)
      SG->SetCell(col++, row, FormatValue(record.Values[c]));
}

void MeasurementModel::SetGridRow(int Row) {
  if (!SG || SG->CurrentRow() == Row)
    return;
  SG->SetCurrentRow(Row);
  // Moving the grid's current row raises its click, as a user's click would.
  SGClick();
}

void MeasurementModel::SelectMeasurement(int Index) {
  if (Index < 0 || Index >= static_cast<int>(Measurements.size()))
    Index = -1;
  if (Index == SelectedMeasurement)
    return;
  SelectedMeasurement = Index;
  if (Index >= 0 && SG && Index < SG->RowCount() - 1)
    SetGridRow(Index + 1);
  if (Index == -1 && SG)
    SG->SetCurrentRow(0);
  if (Index == -1)
    Group.ClearSelection();
  else if (Measurements[Index].ROI)
    Measurements[Index].ROI->Select();
}

void MeasurementModel::SGClick() {
  if (SG)
    SelectMeasurement(SG->CurrentRow() - 1);
}

void MeasurementModel::RoiSelectionChanged(tqvRegionOfInterestGroup &, tqvRegionOfInterest *ROI, int) {
  if (auto *point = dynamic_cast<tqvROIPoint *>(ROI)) {
    SelectMeasurement(FindMeasurementOfRoi(point));
  } else if (ROI) {
    // A cell boundary was just selected: no record is, but clearing the
    // group's selection here would take the boundary's away again.
    SelectedMeasurement = -1;
  } else {
    SelectMeasurement(-1);
  }
}

std::string MeasurementModel::ResultsText() const {
  std::string text = "x\ty";
  for (const TChannel &channel : Channels.Channels)
    if (channel.Loaded) {
      text += '\t';
      text += FileBaseName(channel.FileName);
    }
  for (const TROIInfo &record : Measurements) {
    text += Format("\r\n%d\t%d", record.X, record.Y);
    for (int c = 0; c < ChannelCount; ++c)
      if (Channels.Channels[c].Loaded) {
        text += '\t';
        text += FormatValue(record.Values[c]);
      }
  }
  return text;
}

void MeasurementModel::CopyResults() {
  if (Channels.LoadCount == 0)
    throw EError("No opened image.");
  if (Measurements.empty())
    throw EError("Click and create some ROIs before exporting.");
  const std::string text = ResultsText();
  if (Hooks.SetClipboardText)
    Hooks.SetClipboardText(text);
  ResultsChanged = false;
}

void MeasurementModel::EnableResultCommands() {
  if (Hooks.SetResultCommandsEnabled)
    Hooks.SetResultCommandsEnabled(!Measurements.empty());
}
