/*
 * Builds a session's result files in memory and replays a saved analysis into a session.
 * SessionResultFiles returns names with contents and writes nothing to disk; the focal adhesion
 * report and its label workspace serve both the tables and the overlay. RestoreAnalysis loads the
 * images first, then applies calibration and settings, and creates the ROIs last, because their
 * enabled flags are set by position afterwards.
 */
#include "SessionResults.h"

#include "ChannelComposite.h"
#include "Overlay.h"

namespace {

// The picture of what the files hold: the composite as the channels show
// without the mask, the detection's particles, the outlines and the points.
tOverlayInput OverlayOf(const tSession &session, const tUInt16s *labels) {
  const ChannelModel &channels = session.Channels();
  tOverlayInput overlay;
  overlay.Composite = CompositePicture(channels.Channels(), channels.ImageWidth(), channels.ImageHeight(), false);
  if (labels != nullptr)
    overlay.Labels = *labels;
  // Only enabled outlines use up a number: enabled, disabled, enabled gives 1, 0, 2.
  std::int32_t number = 0;
  for (const tqvROIPolyline *boundary : session.Pointer().CellBoundaries())
    overlay.Cells.push_back({boundary->Points(), boundary->Enabled(), boundary->Enabled() ? ++number : 0});
  const MeasurementModel &measure = session.Measure();
  overlay.SquarePoints = measure.RoiShape() == tRoiShape::Square;
  overlay.PointSize = measure.RoiSize();
  const TROIInfos &records = measure.Measurements();
  // Points are numbered by position whether enabled or not, so a disabled second point still
  // leaves the third as 3. A record without an ROI counts as enabled.
  for (std::size_t i = 0; i < records.size(); ++i)
    overlay.Points.push_back({{records[i].X, records[i].Y},
                              records[i].ROI == nullptr || records[i].ROI->Enabled(),
                              static_cast<std::int32_t>(i) + 1});
  return overlay;
}

} // namespace

tAnalysisFile AnalysisOf(const tSession &Session, const std::string &Field) {
  std::vector<tAnalysisCell> cells;
  for (const tqvROIPolyline *boundary : Session.Pointer().CellBoundaries())
    cells.push_back({boundary->Points(), boundary->Enabled()});
  return AnalysisFileOf(Session.Analysis(), Field, cells);
}

std::vector<tResultFile> SessionResultFiles(tSession &Session, const std::string &Field,
                                            const tResultSelection &Selection) {
  const std::optional<tCalibration> Calibration = CalibrationOf(Session.Channels());
  if (Session.Channels().LoadCount() == 0)
    throw EError("No opened image.");
  std::vector<tResultFile> files;
  if (Selection.Points)
    files.push_back({"points.csv", CsvText(PointsTable(Field, PointsDataOf(Session.Measure()), Calibration))});
  // Declared outside the block because the overlay reads its labels after the tables are done.
  tFAWorkspace workspace;
  std::optional<tFocalAdhesionReport> report;
  if (Selection.Adhesions || Selection.Overlay) {
    const tFAInput input = Session.FocalAdhesionInput();
    report = ReportForFiles(input, &workspace);
    // Without a report both tables are left out, and the overlay is drawn without labels.
    if (report && Selection.Adhesions) {
      tTable cells = CellsTable(Field, input, *report, Calibration);
      if (const std::vector<tLabelCell> *labelCells = Session.LabelCellsInForce())
        AddLabelColumns(cells, *labelCells);
      files.push_back({"cells.csv", CsvText(cells)});
      files.push_back({"adhesions.csv", CsvText(AdhesionsTable(Field, input, *report, Calibration))});
    }
  }
  // Part of every set, whatever the selection says.
  files.push_back({"analysis.json", AnalysisJson(AnalysisOf(Session, Field))});
  if (Selection.Overlay)
    files.push_back(
        {"overlay.png", PngBytes(OverlayPicture(OverlayOf(Session, report ? &workspace.Labels : nullptr)))});
  return files;
}

std::string RestoreAnalysis(tSession &Session, const tAnalysisFile &Analysis) {
  // Worked out before the session is touched and returned at the end; changed inputs do not stop
  // the restore.
  std::string warning = ChangedInputsMessage(Analysis);
  // The session's own commands, in the order a user would give them.
  Session.CloseImages();
  // Each input goes to the channel whose slot key equals its own; one that matches no key is not
  // loaded.
  for (const tAnalysisInput &input : Analysis.Inputs)
    for (int c = 0; c < ChannelCount; ++c)
      if (input.Slot == SlotKey(static_cast<std::size_t>(c)))
        Session.LoadChannel(c, input.Path, PlaneOf(input));
  RestoreCalibration(Session.Channels(), Analysis);
  // Any text other than "square" gives round ROIs.
  Session.SetRoiShape(Analysis.RoiShape == "square" ? tRoiShape::Square : tRoiShape::Round);
  Session.SetRoiSize(Analysis.RoiSize);
  // The track bar has steps of 10; a factor the command line set between them is kept as it is.
  Session.SetThresholdFactor(static_cast<std::uint8_t>(Analysis.ThresholdFactor));
  if (Analysis.BackgroundArea)
    Session.SetBackgroundArea(*Analysis.BackgroundArea);
  Session.RestoreChannelLevels(Analysis);
  // The set carries only the outlines' vertices, so their enabled flags have to follow once the
  // outlines exist.
  tRoiSet set;
  set.Points = Analysis.Points;
  for (const tAnalysisCell &cell : Analysis.Cells)
    set.Cells.push_back(cell.Vertices);
  Session.RestoreRois(set);
  RestorePointsEnabled(Session.Measure(), Analysis);
  const auto &boundaries = Session.Pointer().CellBoundaries();
  // Outlines and saved cells are paired by index, and the shorter list ends the loop. Only cells
  // saved as disabled are changed.
  for (std::size_t i = 0; i < boundaries.size() && i < Analysis.Cells.size(); ++i)
    if (!Analysis.Cells[i].Enabled)
      boundaries[i]->SetEnabled(false);
  return warning;
}
