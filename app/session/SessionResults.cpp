#include "SessionResults.h"

#include "Composite.h"
#include "Overlay.h"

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

// The picture of what the files hold: the composite as the channels show
// without the mask, the detection's particles, the outlines and the points.
tOverlayInput OverlayOf(const tSession &session, const tUInt16s *labels) {
  const ChannelModel &channels = session.Channels();
  tOverlayInput overlay;
  RenderCompositeImage(channels.Channels(), channels.ImageWidth(), channels.ImageHeight(), false, overlay.Composite);
  if (labels != nullptr)
    overlay.Labels = *labels;
  std::int32_t number = 0;
  for (const tqvROIPolyline *boundary : session.Pointer().CellBoundaries())
    overlay.Cells.push_back({boundary->Points(), boundary->Enabled(), boundary->Enabled() ? ++number : 0});
  const MeasurementModel &measure = session.Measure();
  overlay.SquarePoints = measure.RoiShape() == tRoiShape::Square;
  overlay.PointSize = measure.RoiSize();
  const TROIInfos &records = measure.Measurements();
  for (std::size_t i = 0; i < records.size(); ++i)
    overlay.Points.push_back({{records[i].X, records[i].Y},
                              records[i].ROI == nullptr || records[i].ROI->Enabled(),
                              static_cast<std::int32_t>(i) + 1});
  return overlay;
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
  tFAWorkspace workspace;
  std::optional<tFocalAdhesionReport> report;
  if (Selection.Adhesions || Selection.Overlay) {
    const tFAInput input = Session.FocalAdhesionInput();
    report = ReportForFiles(input, &workspace);
    if (report && Selection.Adhesions) {
      files.push_back({"cells.csv", CsvText(CellsTable(Field, input, *report, Calibration))});
      files.push_back({"adhesions.csv", CsvText(AdhesionsTable(Field, input, *report, Calibration))});
    }
  }
  files.push_back({"analysis.json", AnalysisJson(AnalysisOf(Session, Field, Calibration))});
  if (Selection.Overlay)
    files.push_back(
        {"overlay.png", PngBytes(OverlayPicture(OverlayOf(Session, report ? &workspace.Labels : nullptr)))});
  return files;
}

std::string RestoreAnalysis(tSession &Session, const tAnalysis &Analysis) {
  const std::string warning = ChangedInputsMessage(Analysis);
  // The session's own commands, in the order a user would give them.
  Session.CloseImages();
  for (const tAnalysisInput &input : Analysis.Inputs)
    for (int c = 0; c < ChannelCount; ++c)
      if (input.Slot == SlotKey(static_cast<std::size_t>(c)))
        Session.LoadChannel(c, input.Path, PlaneOf(input));
  RestoreCalibration(Session.Channels(), Analysis);
  Session.SetRoiShape(Analysis.RoiShape == "square" ? tRoiShape::Square : tRoiShape::Round);
  Session.SetRoiSize(Analysis.RoiSize);
  // The track bar has steps of 10; a factor the command line set between them is kept as it is.
  Session.Mask().SetThresholdFactor(static_cast<std::uint8_t>(Analysis.ThresholdFactor));
  if (Analysis.BackgroundArea)
    Session.SetBackgroundArea(*Analysis.BackgroundArea);
  RestoreChannelLevels(Session.Channels(), Analysis);
  tRoiSet set;
  set.Points = Analysis.Points;
  for (const tAnalysisCell &cell : Analysis.Cells)
    set.Cells.push_back(cell.Vertices);
  Session.RestoreRois(set);
  const TROIInfos &records = Session.Measure().Measurements();
  for (std::size_t i = 0; i < records.size() && i < Analysis.PointsEnabled.size(); ++i)
    if (records[i].ROI != nullptr && !Analysis.PointsEnabled[i])
      records[i].ROI->SetEnabled(false);
  const auto &boundaries = Session.Pointer().CellBoundaries();
  for (std::size_t i = 0; i < boundaries.size() && i < Analysis.Cells.size(); ++i)
    if (!Analysis.Cells[i].Enabled)
      boundaries[i]->SetEnabled(false);
  return warning;
}
