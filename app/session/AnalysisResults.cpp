/*
 * Turns the measured points of an analysis into a CSV table and a JSON record, and puts the points
 * of such a record back into an analysis. Both exports walk the measurement records in their
 * order, so a point's position in that order is what ties its coordinates to its enabled flag.
 * Restoring sets the channels, the ROI shape and size and the mask factor first, then appends the
 * points and finally applies the flags by index.
 */
#include "AnalysisResults.h"

namespace {

std::array<double, 3> RawMeans(const ChannelModel &channels, const tInt32s &widths, const TROIInfo &record) {
  std::array<double, 3> means{};
  for (int c = 0; c < ChannelCount; ++c) {
    const TChannel &channel = channels.Channel(c);
    // An unloaded channel keeps the mean 0 from the initialiser.
    if (!channel.Loaded)
      continue;
    const tAreaSum area =
        SumArea(channel.Samples.data(), channels.ImageWidth(), channels.ImageHeight(), record.X, record.Y, widths);
    // An area that covers no pixel also keeps 0 instead of dividing by zero. The casts keep the
    // fraction: a sum of 10 over 4 pixels gives 2.5.
    if (area.Count > 0)
      means[static_cast<std::size_t>(c)] = static_cast<double>(area.Sum) / static_cast<double>(area.Count);
  }
  return means;
}

// A record without a ROI has nothing that could switch it off, so it counts as enabled.
bool PointEnabled(const TROIInfo &record) {
  return record.ROI == nullptr || record.ROI->Enabled();
}

} // namespace

tPointsData PointsDataOf(const MeasurementModel &Measure) {
  const ChannelModel &channels = Measure.Channels();
  tPointsData data;
  for (int c = 0; c < ChannelCount; ++c) {
    data.Channels[static_cast<std::size_t>(c)].Loaded = channels.Channel(c).Loaded;
    data.Channels[static_cast<std::size_t>(c)].SubtractedBackground = channels.Channel(c).SubtractedBackground;
  }
  data.Shape = Measure.RoiShape() == tRoiShape::Square ? "square" : "round";
  data.Size = Measure.RoiSize();
  const tInt32s widths = HalfWidths(Measure.RoiSize(), Measure.RoiShape());
  for (const TROIInfo &record : Measure.Measurements()) {
    tPointRecord point;
    point.X = record.X;
    point.Y = record.Y;
    point.Enabled = PointEnabled(record);
    for (int c = 0; c < ChannelCount; ++c)
      point.MeanLessBackground[static_cast<std::size_t>(c)] = record.Values[static_cast<std::size_t>(c)];
    // The plain mean is summed afresh from the samples, while the background-corrected one is
    // copied from the record's stored values.
    point.Mean = RawMeans(channels, widths, record);
    data.Points.push_back(point);
  }
  return data;
}

tAnalysisFile AnalysisFileOf(const tAnalysis &Analysis, const std::string &Field,
                             const std::vector<tAnalysisCell> &Cells) {
  const MeasurementModel &measure = Analysis.Measure();
  tAnalysisFile file = NewAnalysisFile();
  file.Field = Field;
  FillChannelAnalysis(file, Analysis.Channels());
  file.Calibration = CalibrationOf(Analysis.Channels());
  file.RoiShape = measure.RoiShape() == tRoiShape::Square ? "square" : "round";
  file.RoiSize = measure.RoiSize();
  file.ThresholdFactor = Analysis.Mask().ThresholdFactor();
  for (const TROIInfo &record : measure.Measurements()) {
    file.Points.push_back({record.X, record.Y});
    // Pushed together with the point, so that both lists stay equally long and share their
    // indices.
    file.PointsEnabled.push_back(PointEnabled(record));
  }
  file.Cells = Cells;
  return file;
}

std::vector<tResultFile> PointResultFiles(const tAnalysis &Analysis, const std::string &Field) {
  if (Analysis.Channels().LoadCount() == 0)
    throw EError("No opened image.");
  // The JSON gets an empty cell list here, as only points are exported.
  return {
      {"points.csv", CsvText(PointsTable(Field, PointsDataOf(Analysis.Measure()), CalibrationOf(Analysis.Channels())))},
      {"analysis.json", AnalysisJson(AnalysisFileOf(Analysis, Field, {}))}};
}

std::string RestorePoints(tAnalysis &Analysis, const tAnalysisFile &File) {
  // The message does not stop the restore; it is handed back once everything is applied.
  std::string warning = ChangedInputsMessage(File);
  MeasurementModel &measure = Analysis.Measure();
  RestoreChannelAnalysis(Analysis.Channels(), File);
  measure.SetRoiShape(File.RoiShape == "square" ? tRoiShape::Square : tRoiShape::Round);
  measure.SetRoiSize(File.RoiSize);
  // Without a view the mask is not shown: only the factor is kept.
  Analysis.Mask().SetThresholdFactor(static_cast<std::uint8_t>(File.ThresholdFactor), tMaskRedSlot{});
  measure.AppendMeasurements(File.Points);
  RestorePointsEnabled(measure, File);
  return warning;
}

// Flag i belongs to record i, so the records must begin with the file's points in file order. ROIs
// are only switched off here, and records beyond the last flag stay as they are: with 5 records
// and 3 flags, the last two are untouched.
void RestorePointsEnabled(MeasurementModel &Measure, const tAnalysisFile &File) {
  const TROIInfos &records = Measure.Measurements();
  for (std::size_t i = 0; i < records.size() && i < File.PointsEnabled.size(); ++i)
    if (records[i].ROI != nullptr && !File.PointsEnabled[i])
      records[i].ROI->SetEnabled(false);
}
