#include "FieldAnalysis.h"

#include <array>
#include <filesystem>

#include "BatchFiles.h"
#include "Channels.h"
#include "FocalAdhesionInput.h"
#include "LabelCells.h"
#include "RoiFiles.h"
#include "Table.h"

namespace {

const char *const SlotNames[3] = {"green", "red", "blue"};

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20)
        out += Format("\\u%04x", static_cast<unsigned>(c));
      else
        out += c;
    }
  }
  return out + "\"";
}

struct tCells {
  std::vector<tPoints> Outlines;
  std::vector<tLabelCell> Labelled; // empty unless from a label image
  std::vector<std::int32_t> CellOfPixel;
};

tTable PointsTable(const tManifestField &field, const tFieldSettings &settings, const ChannelModel &channels,
                   const tPoints &points) {
  tTable table;
  table.Columns = {"field", "point", "x_px", "y_px", "x_um", "y_um", "shape", "size", "enabled"};
  for (int c = 0; c < ChannelCount; ++c)
    if (channels.Channel(c).Loaded)
      for (const char *suffix : {"_mean_minus_bg", "_background", "_mean"})
        table.Columns.push_back(std::string(SlotNames[c]) + suffix);
  const tInt32s halfWidths = HalfWidths(settings.RoiSize, settings.Shape);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TPoint p = points[i];
    tTableRow &row = table.AddRow();
    std::size_t k = 0;
    row[k++] = field.Field;
    row[k++] = static_cast<std::int64_t>(i + 1);
    row[k++] = static_cast<std::int64_t>(p.X);
    row[k++] = static_cast<std::int64_t>(p.Y);
    if (settings.PixelSize) {
      row[k] = p.X * *settings.PixelSize;
      row[k + 1] = p.Y * *settings.PixelSize;
    }
    k += 2;
    row[k++] = std::string(settings.Shape == tRoiShape::Round ? "round" : "square");
    row[k++] = static_cast<std::int64_t>(settings.RoiSize);
    row[k++] = true;
    for (int c = 0; c < ChannelCount; ++c) {
      const TChannel &channel = channels.Channel(c);
      if (!channel.Loaded)
        continue;
      const tAreaSum area =
          SumArea(channel.Samples.data(), channels.ImageWidth(), channels.ImageHeight(), p.X, p.Y, halfWidths);
      row[k++] = MeanLessBackground(area, channel.SubtractedBackground);
      row[k++] = static_cast<std::int64_t>(channel.SubtractedBackground);
      row[k++] = area.Count > 0 ? static_cast<double>(area.Sum) / static_cast<double>(area.Count) : 0.0;
    }
  }
  return table;
}

void FocalAdhesionTables(const tManifestField &field, const tFieldSettings &settings, const tFAInput &input,
                         const tFocalAdhesionReport &report, const tCells &cells, tTable &cellTable,
                         tTable &adhesionTable) {
  const bool labelled = !cells.Labelled.empty();
  cellTable.Columns = {"field", "cell", "enabled", "vertices", "area_px", "centroid_x_px", "centroid_y_px",
                       "adhesions"};
  if (labelled) {
    cellTable.Columns.push_back("label");
    cellTable.Columns.push_back("touches_border");
  }
  adhesionTable.Columns = {"field", "cell", "adhesion", "area_px", "x", "y"};
  for (std::size_t c = 0; c < FASlotCount; ++c)
    if (input.Channels[c].Loaded)
      adhesionTable.Columns.push_back(std::string(SlotNames[c]) + "_sum");
  adhesionTable.Columns.push_back("dist_membrane_px");
  (void)settings;
  for (std::size_t i = 0; i < report.Cells.size(); ++i) {
    const TDataRec &cell = report.Cells[i];
    tTableRow &row = cellTable.AddRow();
    row[0] = field.Field;
    row[1] = static_cast<std::int64_t>(i + 1);
    row[2] = true;
    row[3] = static_cast<std::int64_t>(cell.Boundary->size());
    row[4] = static_cast<std::int64_t>(cell.Area);
    row[5] = static_cast<std::int64_t>(cell.CentroidX);
    row[6] = static_cast<std::int64_t>(cell.CentroidY);
    row[7] = static_cast<std::int64_t>(cell.FACount);
    if (labelled) {
      row[8] = static_cast<std::int64_t>(cells.Labelled[i].Label);
      row[9] = cells.Labelled[i].TouchesBorder;
    }
    for (std::size_t j = 0; j < cell.FAs.size(); ++j) {
      const TFocalAdhesionRec &fa = cell.FAs[j];
      tTableRow &a = adhesionTable.AddRow();
      std::size_t k = 0;
      a[k++] = field.Field;
      a[k++] = static_cast<std::int64_t>(i + 1);
      a[k++] = static_cast<std::int64_t>(j + 1);
      a[k++] = static_cast<std::int64_t>(fa.Size);
      a[k++] = static_cast<std::int64_t>(fa.X);
      a[k++] = static_cast<std::int64_t>(fa.Y);
      for (std::size_t c = 0; c < FASlotCount; ++c)
        if (input.Channels[c].Loaded)
          a[k++] = fa.IntensitySum[c];
      a[k++] = fa.DistToMembrane;
    }
  }
}

std::string AnalysisJson(const tManifestField &field, const tFieldSettings &settings, const ChannelModel &channels,
                         const tPoints &points, const tCells &cells) {
  std::string json = "{\n  \"program\": \"fociscope\",\n  \"field\": " + JsonString(field.Field) + ",\n";
  json += "  \"inputs\": [";
  bool first = true;
  for (int c = 0; c < ChannelCount; ++c) {
    const TChannel &channel = channels.Channel(c);
    if (!channel.Loaded)
      continue;
    json += first ? "\n" : ",\n";
    first = false;
    json += "    {\"slot\": \"" + std::string(SlotNames[c]) + "\", \"path\": " + JsonString(channel.FileName) +
            ", \"size\": " + std::to_string(std::filesystem::file_size(channel.FileName)) +
            ", \"sha256\": \"" + Sha256OfFile(channel.FileName) + "\"}";
  }
  json += "\n  ],\n";
  json += "  \"settings\": {\"threshold_factor\": " + std::to_string(field.Factor.value_or(settings.Factor)) +
          ", \"roi_shape\": \"" + (settings.Shape == tRoiShape::Round ? "round" : "square") +
          "\", \"roi_size\": " + std::to_string(settings.RoiSize) + "},\n";
  json += "  \"points\": [";
  for (std::size_t i = 0; i < points.size(); ++i)
    json += (i ? ", " : "") + Format("[%d, %d]", points[i].X, points[i].Y);
  json += "],\n  \"cells\": " + std::to_string(cells.Outlines.size()) + "\n}\n";
  return json;
}

} // namespace

std::vector<std::string> FieldInputFiles(const tManifestField &Field) {
  std::vector<std::string> files;
  for (const std::string &channel : Field.Channels)
    files.push_back(channel);
  files.push_back(Field.Image);
  files.push_back(Field.Rois);
  files.push_back(Field.Labels);
  return files;
}

std::string FieldSettingsText(const tManifestField &Field, const tFieldSettings &Settings) {
  std::string text = Format("field=%s factor=%d shape=%s size=%d", Field.Field.c_str(),
                            Field.Factor.value_or(Settings.Factor),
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
  if (Settings.Overlay)
    text += " overlay";
  return text;
}

tFieldOutput AnalyseField(const tManifestField &Field, const tFieldSettings &Settings, tFieldWorkspace &Workspace) {
  ChannelModel channels;
  if (!Field.Image.empty())
    throw EError("Multi-channel images are not read yet: " + Field.Image);
  for (int c = 0; c < ChannelCount; ++c)
    if (!Field.Channels[static_cast<std::size_t>(c)].empty())
      channels.LoadChannel(Field.Channels[static_cast<std::size_t>(c)], c);
  if (Field.Background) {
    const TRect &area = *Field.Background;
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
    if (!Field.Labels.empty() && !rois.Cells.empty())
      throw EError("Both the ROI file " + Field.Rois + " and the label image " + Field.Labels + " give cells.");
    cells.Outlines = std::move(rois.Cells);
  }
  tLabelImage labelImage;
  if (!Field.Labels.empty()) {
    labelImage = ReadLabelImage(Field.Labels);
    if (labelImage.Width != channels.ImageWidth() || labelImage.Height != channels.ImageHeight())
      throw EError(Format("The label image is %d x %d, the channels %d x %d.", labelImage.Width, labelImage.Height,
                          channels.ImageWidth(), channels.ImageHeight()));
    cells.Labelled = LabelCells(labelImage);
    cells.CellOfPixel = CellOfPixel(labelImage, cells.Labelled);
    for (const tLabelCell &cell : cells.Labelled)
      cells.Outlines.push_back(cell.Outline);
  }

  tFieldOutput output;
  if (!points.empty()) {
    output.Files["points.csv"] = CsvText(PointsTable(Field, Settings, channels, points));
    output.Points = static_cast<std::int64_t>(points.size());
  }
  if (!cells.Outlines.empty()) {
    std::vector<tFACellBoundary> boundaries;
    boundaries.reserve(cells.Outlines.size());
    for (const tPoints &outline : cells.Outlines)
      boundaries.push_back(tFACellBoundary{&outline, true});
    tFAInput input = FocalAdhesionInputOf(channels, static_cast<std::uint8_t>(Field.Factor.value_or(Settings.Factor)),
                                          std::move(boundaries));
    if (!cells.CellOfPixel.empty())
      input.CellOfPixel = &cells.CellOfPixel;
    const tFocalAdhesionReport report = BuildFocalAdhesionReport(input, &Workspace.FA);
    tTable cellTable, adhesionTable;
    FocalAdhesionTables(Field, Settings, input, report, cells, cellTable, adhesionTable);
    output.Files["cells.csv"] = CsvText(cellTable);
    output.Files["adhesions.csv"] = CsvText(adhesionTable);
    output.Cells = static_cast<std::int64_t>(report.Cells.size());
    output.Adhesions = report.FACount;
  }
  output.Files["analysis.json"] = AnalysisJson(Field, Settings, channels, points, cells);
  return output;
}
