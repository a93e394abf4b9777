/*
 * Turns one field of the manifest into the contents of its result files, kept in memory in the
 * returned tFieldOutput. AnalyseField loads the channels, applies pixel size and background, and
 * gathers points and cell outlines from the ROI file or the label image. It then runs two parts
 * through the share: the measuring, detection and overlay in one, the description for
 * analysis.json in the other. FieldInputFiles and FieldSettingsText give the same field's input
 * paths and settings as plain data, and the settings follow the same rule as the analysis: a value
 * of the field goes before that of the batch.
 */
#include "FieldAnalysis.h"

#include <array>
#include <filesystem>
#include <exception>

#include "BatchFiles.h"
#include "Channels.h"
#include "FocalAdhesionInput.h"
#include "LabelCells.h"
#include "RoiFiles.h"
#include "AnalysisFile.h"
#include "ChannelAnalysis.h"
#include "ResultTables.h"
#include "Table.h"

namespace {

// Indexed like ImageChannels, so the order here decides which name a channel number gets in the
// settings text.
const char *const SlotNames[3] = {"green", "red", "blue"};

// The cells of one field. From a label image, Outlines and Labelled run in step, entry by entry,
// and CellOfPixel is filled too; from a ROI file only Outlines is.
struct tCells {
  std::vector<tPoints> Outlines;
  std::vector<tLabelCell> Labelled; // empty unless from a label image
  std::vector<std::int32_t> CellOfPixel;
};

// The point ROIs as `measure --out` lists them: each measured at full size
// with the field's shape and size.
tPointsData PointsDataOf(const ChannelModel &channels, const tFieldSettings &settings, const tPoints &points) {
  tPointsData data;
  for (int c = 0; c < ChannelCount; ++c) {
    data.Channels[static_cast<std::size_t>(c)].Loaded = channels.Channel(c).Loaded;
    data.Channels[static_cast<std::size_t>(c)].SubtractedBackground = channels.Channel(c).SubtractedBackground;
  }
  data.Shape = settings.Shape == tRoiShape::Square ? "square" : "round";
  data.Size = settings.RoiSize;
  // The same for each point, so worked out once before the loop.
  const tInt32s widths = HalfWidths(settings.RoiSize, settings.Shape);
  for (const TPoint p : points) {
    tPointRecord record;
    record.X = p.X;
    record.Y = p.Y;
    for (int c = 0; c < ChannelCount; ++c) {
      const TChannel &channel = channels.Channel(c);
      if (!channel.Loaded)
        continue;
      const tAreaSum area =
          SumArea(channel.Samples.data(), channels.ImageWidth(), channels.ImageHeight(), p.X, p.Y, widths);
      record.MeanLessBackground[static_cast<std::size_t>(c)] = MeanLessBackground(area, channel.SubtractedBackground);
      // An area without pixels would divide by zero; its Mean stays as the record was made.
      if (area.Count > 0)
        record.Mean[static_cast<std::size_t>(c)] = static_cast<double>(area.Sum) / static_cast<double>(area.Count);
    }
    data.Points.push_back(record);
  }
  return data;
}

} // namespace

// Paths the field does not give are listed as empty strings, so the place in the list tells the
// role: the channels in slot order, then image, ROIs and labels.
std::vector<std::string> FieldInputFiles(const tManifestField &Field) {
  std::vector<std::string> files;
  for (const std::string &channel : Field.Channels)
    files.push_back(channel);
  files.push_back(Field.Image);
  files.push_back(Field.Rois);
  files.push_back(Field.Labels);
  return files;
}

// Optional settings are written only when they are set. A field with factor 3 in a batch with
// factor 5 gives factor=3, the value the analysis uses too.
std::string FieldSettingsText(const tManifestField &Field, const tFieldSettings &Settings) {
  std::string text =
      Format("field=%s factor=%d shape=%s size=%d", Field.Field.c_str(), Field.Factor.value_or(Settings.Factor),
             Settings.Shape == tRoiShape::Round ? "round" : "square", Settings.RoiSize);
  if (Field.Background)
    text += Format(" background=%d,%d,%d,%d", Field.Background->Left, Field.Background->Top, Field.Background->Right,
                   Field.Background->Bottom);
  const std::optional<double> pixelSize = Field.PixelSize ? Field.PixelSize : Settings.PixelSize;
  if (pixelSize)
    text += Format(" pixel_size=%.17g", *pixelSize);
  if (Field.Z)
    text += Format(" z=%d", *Field.Z);
  for (std::size_t s = 0; s < 3; ++s)
    text += Format(" %s_channel=%d", SlotNames[s], Field.ImageChannels[s]);
  // Records only that an overlay is drawn, not what the function draws.
  if (Settings.DrawOverlay)
    text += " overlay";
  return text;
}

tFieldOutput AnalyseField(const tManifestField &Field, const tFieldSettings &Settings, tFieldWorkspace &Workspace) {
  Workspace.FA.Share = Workspace.Share;
  ChannelModel channels;
  // The plane: 0 the first, ZMaximum the projection.
  const std::int32_t z = !Field.Z ? 0 : *Field.Z == 0 ? ZMaximum : *Field.Z - 1;
  // The channel files are read in parts through the share, then put in
  // their slots in order: a fault is the one a load slot by slot meets first.
  std::array<tFilePlanes, ChannelCount> read;
  std::array<std::exception_ptr, ChannelCount> readFaults;
  // Each part fills its own entries of `read` and `readFaults`. The slots themselves are filled in
  // the loop below, one at a time.
  ForEachPart(Workspace.Share, ChannelCount, [&](std::size_t c) {
    if (Field.Channels[c].empty())
      return;
    try {
      read[c] = channels.ReadChannelPlanes(Field.Channels[c], static_cast<int>(c), tPlaneChoice{0, z, 0});
    } catch (...) {
      readFaults[c] = std::current_exception();
    }
  });
  for (std::size_t c = 0; c < ChannelCount; ++c) {
    if (readFaults[c])
      std::rethrow_exception(readFaults[c]);
    if (!read[c].Planes.empty())
      channels.FillSlot(read[c].Planes.front(), read[c]);
  }
  if (!Field.Image.empty()) {
    // All zeros mean that the manifest picks no channels, and the file's own assignment is used.
    // Otherwise the numbers count from 1 and 0 leaves a slot alone: channel 2 is read as index 1.
    if (Field.ImageChannels == std::array<int, 3>{})
      channels.LoadFileChannels(Field.Image, z, 0);
    for (int c = 0; c < ChannelCount; ++c)
      if (const int channel = Field.ImageChannels[static_cast<std::size_t>(c)]; channel > 0)
        channels.LoadChannel(Field.Image, c, tPlaneChoice{channel - 1, z, 0});
  }
  if (channels.LoadCount() == 0)
    throw EError("No opened image.");
  if (const std::optional<double> size = Field.PixelSize ? Field.PixelSize : Settings.PixelSize)
    channels.SetPixelSize(tPixelSize{*size, *size, "user"});
  if (Field.Background) {
    const TRect &area = *Field.Background;
    // Only an area without a single pixel in the image is refused; one that sticks out is passed
    // on. In an image 100 pixels wide a Left of 99 is accepted and 100 is not.
    if (area.Right < 0 || area.Bottom < 0 || area.Left > channels.ImageWidth() - 1 ||
        area.Top > channels.ImageHeight() - 1)
      throw EError(Format("The background %d,%d,%d,%d lies wholly outside the %d x %d image", area.Left, area.Top,
                          area.Right, area.Bottom, channels.ImageWidth(), channels.ImageHeight()));
    channels.SetBackgroundFromRect(area);
  }

  tPoints points;
  tCells cells;
  if (!Field.Rois.empty()) {
    tRoiSet rois = OpenRoiFile(Field.Rois, channels.ImageWidth(), channels.ImageHeight());
    points = std::move(rois.Points);
    // Points from the ROI file may go with cells from the label image, but cells from both would
    // leave open which ones count. The check also keeps Outlines empty before the labelled
    // outlines are added below.
    if (!Field.Labels.empty() && !rois.Cells.empty())
      throw EError("Both the ROI file " + Field.Rois + " and the label image " + Field.Labels + " give cells.");
    cells.Outlines = std::move(rois.Cells);
  }
  tLabelImage labelImage;
  if (!Field.Labels.empty()) {
    labelImage = ReadLabelImageFor(Field.Labels, channels.ImageWidth(), channels.ImageHeight());
    cells.Labelled = LabelCells(labelImage);
    cells.CellOfPixel = CellOfPixel(labelImage, cells.Labelled);
    for (const tLabelCell &cell : cells.Labelled)
      cells.Outlines.push_back(cell.Outline);
  }

  // The manifest's pixel size over the files' own, as --pixel-size.
  std::optional<tCalibration> calibration;
  if (const std::optional<tPixelSize> size = channels.PixelSize())
    calibration = tCalibration{size->X, size->Y, "um", size->Source};
  const auto factor = static_cast<std::uint8_t>(Field.Factor.value_or(Settings.Factor));

  // The analysis reads every input file again for its digest: beside the
  // detection, through the share.
  const auto describe = [&]() {
    tAnalysisFile analysis = NewAnalysisFile();
    analysis.Field = Field.Field;
    FillChannelAnalysis(analysis, channels, Workspace.Share);
    analysis.Calibration = calibration;
    analysis.RoiShape = Settings.Shape == tRoiShape::Square ? "square" : "round";
    analysis.RoiSize = Settings.RoiSize;
    analysis.ThresholdFactor = factor;
    for (const TPoint p : points) {
      analysis.Points.push_back(p);
      analysis.PointsEnabled.push_back(true);
    }
    for (const tPoints &outline : cells.Outlines)
      analysis.Cells.push_back({outline, true});
    return analysis;
  };
  tFieldOutput output;
  // Part 0 first: its faults come before the digests' as they did in turn.
  std::optional<tAnalysisFile> analysis;
  // The parts may run at the same time: part 1 assigns only `analysis`, part 0 fills `output` and
  // the buffers of Workspace.FA. The entries of `output` that depend on `analysis` are added after
  // both.
  ForEachPart(Workspace.Share, 2, [&](std::size_t part) {
    if (part == 1) {
      analysis = describe();
      return;
    }
    if (!points.empty()) {
      output.Files["points.csv"] =
          CsvText(PointsTable(Field.Field, PointsDataOf(channels, Settings, points), calibration));
      output.Points = static_cast<std::int64_t>(points.size());
    }
    if (!cells.Outlines.empty()) {
      // Holds pointers to the outlines, so cells.Outlines must not change until the tables below
      // are made.
      std::vector<tFACellBoundary> boundaries;
      boundaries.reserve(cells.Outlines.size());
      for (const tPoints &outline : cells.Outlines)
        boundaries.push_back(tFACellBoundary{&outline, true});
      tFAInput input = FocalAdhesionInputOf(channels, factor, std::move(boundaries));
      if (!cells.CellOfPixel.empty())
        input.CellOfPixel = &cells.CellOfPixel;
      // As fa --out: a field whose cells hold no adhesion is still a result.
      const std::optional<tFocalAdhesionReport> report = ReportForFiles(input, &Workspace.FA);
      if (!report)
        throw EError("Focal adhesion channel (RED) is missing.");
      tTable cellTable = CellsTable(Field.Field, input, *report, calibration);
      // Only cells of a label image have label columns, which is why cells.csv may differ in its
      // columns from field to field.
      if (!cells.Labelled.empty())
        AddLabelColumns(cellTable, cells.Labelled);
      output.Files["cells.csv"] = CsvText(cellTable);
      output.Files["adhesions.csv"] = CsvTextInPieces(
          AdhesionsTable(Field.Field, input, *report, calibration, Workspace.Share), 8, Workspace.Share);
      output.Cells = static_cast<std::int64_t>(report->Cells.size());
      output.Adhesions = report->FACount;
    }
    if (Settings.DrawOverlay) {
      tFieldPicture picture;
      picture.Channels = &channels;
      // The labels belong to this field only if the detection above has run. Without it the
      // workspace may still hold those of another field, so the picture gets none.
      if (!cells.Outlines.empty() && channels.Channel(ChannelRed).Loaded)
        picture.Labels = &Workspace.FA.Labels; // the detection's, from the report above
      picture.Cells = &cells.Outlines;
      picture.Points = &points;
      picture.Shape = Settings.Shape;
      picture.RoiSize = Settings.RoiSize;
      // The picture points to local objects of this call, so the drawing function must not keep
      // it.
      output.Files["overlay.png"] = Settings.DrawOverlay(picture);
    }
  });
  // Part 1 has set `analysis` by now; it is empty until then.
  output.Files["analysis.json"] = AnalysisJson(*analysis);
  // The key is the absolute path with its dots resolved, so "a/../b.tif" and "b.tif" give one
  // entry. Symbolic links are not followed for this.
  for (const tAnalysisInput &input : analysis->Inputs)
    output.Digests[std::filesystem::absolute(input.Path).lexically_normal().string()] = input.Sha256;
  return output;
}
