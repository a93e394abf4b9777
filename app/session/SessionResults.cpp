#include "SessionResults.h"


namespace {

std::array<double, 3> RawMeans(const ChannelModel &channels, const tInt32s &widths, const TROIInfo &record) {
  std::array<double, 3> means{};
  for (int c = 0; c < ChannelCount; ++c) {
    const TChannel &channel = channels.Channel(c);
    if (!channel.Loaded)
      continue;
    const tAreaSum area =
        SumArea(channel.Samples.data(), channels.ImageWidth(), channels.ImageHeight(), record.X, record.Y, widths);
    if (area.Count > 0)
      means[static_cast<std::size_t>(c)] = static_cast<double>(area.Sum) / static_cast<double>(area.Count);
  }
  return means;
}

tResultChannels ResultChannelsOf(const ChannelModel &channels) {
  tResultChannels result;
  for (int c = 0; c < ChannelCount; ++c) {
    result[static_cast<std::size_t>(c)].Loaded = channels.Channel(c).Loaded;
    result[static_cast<std::size_t>(c)].SubtractedBackground = channels.Channel(c).SubtractedBackground;
  }
  return result;
}


} // namespace

tPointsData PointsDataOf(const MeasurementModel &Measure) {
  const ChannelModel &channels = Measure.Channels();
  tPointsData data;
  data.Channels = ResultChannelsOf(channels);
  data.Shape = Measure.RoiShape() == tRoiShape::Square ? "square" : "round";
  data.Size = Measure.RoiSize();
  const tInt32s widths = HalfWidths(Measure.RoiSize(), Measure.RoiShape());
  for (const TROIInfo &record : Measure.Measurements()) {
    tPointRecord point;
    point.X = record.X;
    point.Y = record.Y;
    point.Enabled = record.ROI == nullptr || record.ROI->Enabled();
    for (int c = 0; c < ChannelCount; ++c)
      point.MeanLessBackground[static_cast<std::size_t>(c)] = record.Values[static_cast<std::size_t>(c)];
    point.Mean = RawMeans(channels, widths, record);
    data.Points.push_back(point);
  }
  return data;
}


tAnalysis AnalysisOf(const tSession &Session, const std::string &Field,
                     const std::optional<tCalibration> &Calibration) {
  const ChannelModel &channels = Session.Channels();
  const MeasurementModel &measure = Session.Measure();
  tAnalysis analysis = NewAnalysis();
  analysis.Field = Field;
  FillChannelAnalysis(analysis, channels);
  analysis.Calibration = Calibration;
  analysis.RoiShape = measure.RoiShape() == tRoiShape::Square ? "square" : "round";
  analysis.RoiSize = measure.RoiSize();
  analysis.ThresholdFactor = Session.Mask().ThresholdFactor();
  for (const TROIInfo &record : measure.Measurements()) {
    analysis.Points.push_back({record.X, record.Y});
    analysis.PointsEnabled.push_back(record.ROI == nullptr || record.ROI->Enabled());
  }
  for (const tqvROIPolyline *boundary : Session.Pointer().CellBoundaries())
    analysis.Cells.push_back({boundary->Points(), boundary->Enabled()});
  return analysis;
}


std::vector<tResultFile> SessionResultFiles(tSession &Session, const std::string &Field,
                                            const std::optional<tCalibration> &Calibration,
                                            const tResultSelection &Selection) {
  if (Session.Channels().LoadCount() == 0)
    throw EError("No opened image.");
  std::vector<tResultFile> files;
  if (Selection.Points)
    files.push_back({"points.csv", CsvText(PointsTable(Field, PointsDataOf(Session.Measure()), Calibration))});
  if (Selection.Adhesions) {
    const tFAInput input = Session.FocalAdhesionInput();
    if (const std::optional<tFocalAdhesionReport> report = ReportForFiles(input)) {
      files.push_back({"cells.csv", CsvText(CellsTable(Field, input, *report, Calibration))});
      files.push_back({"adhesions.csv", CsvText(AdhesionsTable(Field, input, *report, Calibration))});
    }
  }
  files.push_back({"analysis.json", AnalysisJson(AnalysisOf(Session, Field, Calibration))});
  return files;
}

std::string RestoreAnalysis(tSession &Session, const tAnalysis &Analysis) {
  ChannelModel &channels = Session.Channels();
  MeasurementModel &measure = Session.Measure();
  const std::string warning = ChangedInputsMessage(Analysis);
  channels.BeginViewUpdate();
  try {
    RestoreChannelAnalysis(channels, Analysis);
    measure.SetRoiShape(Analysis.RoiShape == "square" ? tRoiShape::Square : tRoiShape::Round);
    measure.SetRoiSize(Analysis.RoiSize);
    Session.Mask().SetThresholdFactor(static_cast<std::uint8_t>(Analysis.ThresholdFactor));
    tRoiSet set;
    set.Points = Analysis.Points;
    for (const tAnalysisCell &cell : Analysis.Cells)
      set.Cells.push_back(cell.Vertices);
    Session.RestoreRois(set);
    const TROIInfos &records = measure.Measurements();
    for (std::size_t i = 0; i < records.size() && i < Analysis.PointsEnabled.size(); ++i)
      if (records[i].ROI != nullptr && !Analysis.PointsEnabled[i])
        records[i].ROI->SetEnabled(false);
    const auto &boundaries = Session.Pointer().CellBoundaries();
    for (std::size_t i = 0; i < boundaries.size() && i < Analysis.Cells.size(); ++i)
      if (!Analysis.Cells[i].Enabled)
        boundaries[i]->SetEnabled(false);
  } catch (...) {
    channels.EndViewUpdate();
    throw;
  }
  channels.EndViewUpdate();
  return warning;
}
