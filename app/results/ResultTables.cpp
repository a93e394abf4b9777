/*
 * Builds the points, cells and adhesions tables from measured data and joins such tables across
 * fields. Each builder first fixes the column list from the table kind and the loaded channels,
 * then fills rows through a writer that finds its place by column name, so a name used by a
 * builder must also stand in the layout. Cells that are not set stay empty, which is how a missing
 * calibration, channel or report reaches the output. Joining works from the column names alone,
 * recovering kind and channels from them.
 */
#include "ResultTables.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <numbers>
#include <stdexcept>

namespace {

// Indexed by channel slot, so the order must match the slot order of the channel arrays in the
// inputs; the names also become column prefixes.
constexpr std::array<const char *, 3> SlotKeys{"green", "red", "blue"};

using tChannelSet = std::array<bool, 3>;

enum class tKind { Points, Cells, Adhesions };

// Columns that come once per loaded channel, in this order, after the
// columns before them and before the ones after them.
struct tLayout {
  std::vector<std::string> Before;
  std::vector<std::string> PerChannel; // suffixes: "{c}_" + suffix
  std::vector<std::string> After;
};

// The single source of column names and their order. A column renamed or removed here but still
// set by a builder makes tRowWriter throw; one added here without a matching Set stays empty in
// the built rows.
tLayout LayoutOf(tKind kind) {
  switch (kind) {
  case tKind::Points:
    return {{"field", "point", "x_px", "y_px", "x_um", "y_um", "shape", "size", "enabled"},
            {"mean_minus_bg", "background", "mean"},
            {}};
  case tKind::Cells:
    return {{"field",
             "cell",
             "outline",
             "enabled",
             "vertices",
             "area_px",
             "area_um2",
             "centroid_x_px",
             "centroid_y_px",
             "centroid_x_um",
             "centroid_y_um",
             "perimeter_px",
             "perimeter_um",
             "adhesions",
             "adhesions_per_100um2",
             "adhesion_area_px",
             "adhesion_area_um2",
             "adhesion_area_fraction",
             "mean_adhesion_area_px",
             "mean_adhesion_area_um2"},
            {"mean_adhesion_sum"},
            {"mean_dist_centroid_px", "mean_dist_centroid_um", "mean_dist_membrane_px", "mean_dist_membrane_um"}};
  case tKind::Adhesions:
    return {{"field",
             "cell",
             "adhesion",
             "area_px",
             "area_um2",
             "centroid_x_px",
             "centroid_y_px",
             "centroid_x_um",
             "centroid_y_um",
             "x",
             "y",
             "bbox_left",
             "bbox_top",
             "bbox_right",
             "bbox_bottom",
             "major_axis_px",
             "major_axis_um",
             "minor_axis_px",
             "minor_axis_um",
             "orientation_deg",
             "aspect_ratio",
             "eccentricity",
             "solidity",
             "convex_area_px"},
            {"sum", "mean", "mean_minus_bg", "max"},
            {"dist_centroid_px", "dist_centroid_um", "dist_membrane_px", "dist_membrane_um"}};
  }
  return {};
}

// Expands the layout for the loaded channels, grouping by channel and then by suffix. Points with
// green and blue loaded give 9 + 2 * 3 = 15 columns: green_mean_minus_bg, green_background,
// green_mean, then the same three for blue.
std::vector<std::string> ColumnsOf(tKind kind, const tChannelSet &channels) {
  const tLayout layout = LayoutOf(kind);
  std::vector<std::string> columns = layout.Before;
  for (std::size_t c = 0; c < 3; ++c)
    if (channels[c])
      for (const std::string &suffix : layout.PerChannel)
        columns.push_back(std::string(SlotKeys[c]) + "_" + suffix);
  columns.insert(columns.end(), layout.After.begin(), layout.After.end());
  return columns;
}

tChannelSet LoadedOf(const tResultChannels &channels) {
  return {channels[0].Loaded, channels[1].Loaded, channels[2].Loaded};
}

tChannelSet LoadedOf(const tFAInput &input) {
  return {input.Channels[0].Loaded, input.Channels[1].Loaded, input.Channels[2].Loaded};
}

/// Fills a row by column name, so that the builders need not count places.
/// The builders set the columns mostly in their order: the column after the
/// last one set is tried first, and a table of ten thousand rows is not
/// searched name by name for every value.
class tRowWriter {
public:
  tRowWriter(tTable &table, tTableRow &row) : table_(table), row_(row) {}
  // After a column is skipped the guess at next_ misses once and Find searches from the start; the
  // guess then holds again from the column found. Setting columns out of order is therefore
  // correct, only slower.
  void Set(std::string_view column, tTableCell value) {
    const std::vector<std::string> &columns = table_.Columns;
    std::size_t index = next_ < columns.size() && columns[next_] == column ? next_ : Find(column);
    row_[index] = std::move(value);
    next_ = index + 1;
  }
  void Set(std::size_t slot, std::string_view suffix, tTableCell value) {
    // "{slot}_{suffix}" without a string made for every value.
    char name[64];
    const std::string_view key = SlotKeys[slot];
    const std::size_t length = std::min(key.size() + 1 + suffix.size(), sizeof name);
    std::copy(key.begin(), key.end(), name);
    name[key.size()] = '_';
    std::copy_n(suffix.begin(), length - key.size() - 1, name + key.size() + 1);
    Set(std::string_view(name, length), std::move(value));
  }

private:
  std::size_t Find(std::string_view column) const {
    const std::vector<std::string> &columns = table_.Columns;
    for (std::size_t index = 0; index < columns.size(); ++index)
      if (columns[index] == column)
        return index;
    // A misspelt column is a programming error, so it stops the build instead of leaving a value
    // out silently.
    throw std::logic_error("no column " + std::string(column));
  }

  tTable &table_;
  tTableRow &row_;
  std::size_t next_ = 0;
};

// Stores counts, coordinates and sums as the 64-bit integer alternative of the cell, so that they
// are written without a decimal part.
tTableCell Integer(std::int64_t value) {
  return value;
}

// A length in µm: exact for square pixels; for non-square ones a length
// that has no direction takes the geometric mean of the two sizes.
tTableCell Micrometres(const std::optional<tCalibration> &calibration, double px) {
  if (!calibration)
    return {};
  // With pixels of 0.1 by 0.4 µm the factor is sqrt(0.04) = 0.2, so 10 px become 2 µm whatever
  // their direction.
  return px * std::sqrt(calibration->X * calibration->Y);
}

// Areas need no such mean: the product of the two sizes is exact for non-square pixels too.
tTableCell SquareMicrometres(const std::optional<tCalibration> &calibration, double px2) {
  if (!calibration)
    return {};
  return px2 * calibration->X * calibration->Y;
}

tTableCell XMicrometres(const std::optional<tCalibration> &calibration, double x) {
  if (!calibration)
    return {};
  return x * calibration->X;
}

tTableCell YMicrometres(const std::optional<tCalibration> &calibration, double y) {
  if (!calibration)
    return {};
  return y * calibration->Y;
}

// Starts from the last point, so the closing edge is counted without a repeated first vertex. The
// outline 0,0 3,0 0,4 gives 4 + 3 + 5 = 12. Two points give their distance twice, there and back;
// fewer give 0.
double Perimeter(const tPoints &points) {
  if (points.size() < 2)
    return 0;
  double length = 0;
  TPoint previous = points.back();
  for (const TPoint &p : points) {
    length += std::hypot(static_cast<double>(p.X) - previous.X, static_cast<double>(p.Y) - previous.Y);
    previous = p;
  }
  return length;
}

// Measures between the CentroidX/CentroidY of the cell and the X/Y of the adhesion, not between
// the exact centroids. The result can therefore differ from a distance worked out from the
// centroid columns. Widening to 64 bits comes before the subtraction, so the difference is not
// limited to 32 bits.
double DistanceToCentroid(const TDataRec &cell, const TFocalAdhesionRec &fa) {
  const std::int64_t dx = static_cast<std::int64_t>(cell.CentroidX) - fa.X;
  const std::int64_t dy = static_cast<std::int64_t>(cell.CentroidY) - fa.Y;
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

} // namespace

const char *SlotKey(std::size_t Slot) {
  return Slot < SlotKeys.size() ? SlotKeys[Slot] : "";
}

tTable PointsTable(const std::string &Field, const tPointsData &Data, const std::optional<tCalibration> &Calibration) {
  tTable table;
  table.Columns = ColumnsOf(tKind::Points, LoadedOf(Data.Channels));
  for (std::size_t i = 0; i < Data.Points.size(); ++i) {
    const tPointRecord &p = Data.Points[i];
    // The writer refers to the row inside table.Rows, and the next AddRow may move the rows, so a
    // writer is made afresh for each point and dropped before the next.
    tRowWriter row(table, table.AddRow());
    row.Set("field", Field);
    row.Set("point", Integer(static_cast<std::int64_t>(i) + 1));
    row.Set("x_px", Integer(p.X));
    row.Set("y_px", Integer(p.Y));
    row.Set("x_um", XMicrometres(Calibration, p.X));
    row.Set("y_um", YMicrometres(Calibration, p.Y));
    row.Set("shape", Data.Shape);
    row.Set("size", Integer(Data.Size));
    row.Set("enabled", p.Enabled);
    for (std::size_t c = 0; c < 3; ++c) {
      if (!Data.Channels[c].Loaded)
        continue;
      row.Set(c, "mean_minus_bg", p.MeanLessBackground[c]);
      row.Set(c, "background", Integer(Data.Channels[c].SubtractedBackground));
      row.Set(c, "mean", p.Mean[c]);
    }
  }
  return table;
}

tTable CellsTable(const std::string &Field, const tFAInput &Input, const tFocalAdhesionReport &Report,
                  const std::optional<tCalibration> &Calibration) {
  tTable table;
  table.Columns = ColumnsOf(tKind::Cells, LoadedOf(Input));
  std::size_t next = 0; // the report's cells are the enabled outlines, in order
  for (std::size_t i = 0; i < Input.CellBoundaries.size(); ++i) {
    const tFACellBoundary &boundary = Input.CellBoundaries[i];
    // Stands in for an outline without points; it is static so that the reference bound to it
    // stays valid.
    static const tPoints none;
    const tPoints &points = boundary.Points ? *boundary.Points : none;
    // Pairs outlines with report cells by counting the enabled ones. For enabled, disabled,
    // enabled the outline column reads 1, 2, 3 and the cell column 1, empty, 2. Report must come
    // from this same Input, or the rows are paired with the wrong cells.
    const TDataRec *cell = nullptr;
    if (boundary.Enabled && next < Report.Cells.size())
      cell = &Report.Cells[next++];
    // A disabled outline has no report of its own; its geometry is the one
    // the report would have given it.
    TDataRec geometry;
    if (cell == nullptr) {
      tFAInput one;
      // Marked enabled although the drawn outline may not be, because the outline is to be
      // measured here and front() needs a cell to return. The output row still takes its enabled
      // value from the boundary.
      one.CellBoundaries.push_back(tFACellBoundary{&points, true});
      geometry = MakeCells(one).front();
    }
    const TDataRec &g = cell ? *cell : geometry;

    tRowWriter row(table, table.AddRow());
    row.Set("field", Field);
    // next was already advanced when the cell was taken, so it is the cell's number counted from
    // 1.
    if (cell)
      row.Set("cell", Integer(static_cast<std::int64_t>(next)));
    row.Set("outline", Integer(static_cast<std::int64_t>(i) + 1));
    row.Set("enabled", boundary.Enabled);
    row.Set("vertices", Integer(static_cast<std::int64_t>(points.size())));
    row.Set("area_px", g.ExactArea);
    row.Set("area_um2", SquareMicrometres(Calibration, g.ExactArea));
    row.Set("centroid_x_px", g.ExactCentroidX);
    row.Set("centroid_y_px", g.ExactCentroidY);
    row.Set("centroid_x_um", XMicrometres(Calibration, g.ExactCentroidX));
    row.Set("centroid_y_um", YMicrometres(Calibration, g.ExactCentroidY));
    const double perimeter = Perimeter(points);
    row.Set("perimeter_px", perimeter);
    row.Set("perimeter_um", Micrometres(Calibration, perimeter));
    // Adhesion columns of an outline without a report stay empty: a 0 would claim that it was
    // searched and nothing was found.
    if (cell == nullptr)
      continue;

    std::int64_t adhesionArea = 0;
    for (const TFocalAdhesionRec &fa : cell->FAs)
      adhesionArea += fa.Size;
    row.Set("adhesions", Integer(cell->FACount));
    // With 0.1 µm pixels an area of 10000 px is 100 µm², so 5 adhesions give a density of 5. A
    // zero area leaves the density and the fraction empty instead of dividing by it.
    if (cell->ExactArea > 0 && Calibration)
      row.Set("adhesions_per_100um2", 100.0 * cell->FACount / (cell->ExactArea * Calibration->X * Calibration->Y));
    row.Set("adhesion_area_px", Integer(adhesionArea));
    row.Set("adhesion_area_um2", SquareMicrometres(Calibration, static_cast<double>(adhesionArea)));
    if (cell->ExactArea > 0)
      row.Set("adhesion_area_fraction", static_cast<double>(adhesionArea) / cell->ExactArea);
    // A reported cell without adhesions keeps its count and area of 0, but a mean of nothing does
    // not exist, so the columns from here on stay empty.
    if (cell->FACount == 0)
      continue;
    row.Set("mean_adhesion_area_px", cell->MeanSize);
    row.Set("mean_adhesion_area_um2", SquareMicrometres(Calibration, cell->MeanSize));
    for (std::size_t c = 0; c < 3; ++c)
      if (Input.Channels[c].Loaded)
        row.Set(c, "mean_adhesion_sum", cell->MeanIntensity[c]);
    row.Set("mean_dist_centroid_px", cell->MeanDistToCentroid);
    row.Set("mean_dist_centroid_um", Micrometres(Calibration, cell->MeanDistToCentroid));
    row.Set("mean_dist_membrane_px", cell->MeanDistToMembrane);
    row.Set("mean_dist_membrane_um", Micrometres(Calibration, cell->MeanDistToMembrane));
  }
  return table;
}

// Divides the moments by the pixel count to get the covariance matrix; its eigenvalues l1 >= l2
// give axes of 4 * sqrt(l), the full axes of an ellipse with that variance. Three pixels in a
// horizontal row have Mu20 = 2 and the other moments 0, so l1 = 2/3, the major axis is about 3.27,
// the minor 0 and the eccentricity 1. A count of zero or less returns the zero shape.
tEllipseShape EllipseOf(double Mu20, double Mu11, double Mu02, std::int64_t PixelCount) {
  tEllipseShape shape;
  if (PixelCount <= 0)
    return shape;
  const double n = static_cast<double>(PixelCount);
  const double a = Mu20 / n, b = Mu11 / n, c = Mu02 / n;
  const double half = (a - c) / 2;
  const double l1 = (a + c) / 2 + std::sqrt(half * half + b * b);
  // From the determinant, so that a line of pixels has a minor axis of 0
  // rather than the rounding left over from l1.
  const double l2 = l1 > 0 ? std::max(0.0, (a * c - b * b) / l1) : 0.0;
  shape.MajorAxis = 4 * std::sqrt(l1);
  shape.MinorAxis = 4 * std::sqrt(l2);
  shape.Eccentricity = l1 > 0 ? std::sqrt(std::max(0.0, 1 - l2 / l1)) : 0.0;
  // y grows downwards: -mu11 turns the angle the way the screen shows it.
  // A zero mu11 is +0, so that an upright ellipse gets +90 rather than -90.
  const double y = Mu11 == 0 ? 0.0 : -2 * Mu11;
  // Half the angle of the doubled direction keeps the result within -90 to 90. Pixels running down
  // to the right have a positive Mu11; with Mu20 = Mu02 = Mu11 = 2 this is half of atan2(-4, 0),
  // or -45 degrees.
  shape.OrientationDeg = 0.5 * std::atan2(y, Mu20 - Mu02) * 180 / std::numbers::pi;
  return shape;
}

tTable AdhesionsTable(const std::string &Field, const tFAInput &Input, const tFocalAdhesionReport &Report,
                      const std::optional<tCalibration> &Calibration, tWorkShare *Share) {
  tTable table;
  table.Columns = ColumnsOf(tKind::Adhesions, LoadedOf(Input));
  // Row r is adhesion r - firstRow[i] of cell i; the rows are filled in
  // parts through the share, each part its own rows.
  std::vector<std::size_t> firstRow(Report.Cells.size() + 1, 0);
  for (std::size_t i = 0; i < Report.Cells.size(); ++i)
    firstRow[i + 1] = firstRow[i] + Report.Cells[i].FAs.size();
  const std::size_t rows = firstRow.back();
  // All rows exist at full width before the parts start, so no part grows the vector and
  // references to rows stay valid while others are being filled.
  table.Rows.assign(rows, tTableRow(table.Columns.size()));
  const std::size_t parts = rows >= 4096 ? 8 : 1;
  ForEachPart(Share, parts, [&](std::size_t part) {
    const tPartRange range = PartRange(rows, part, parts);
    // Finds the cell that owns the first row of the part. With 0, 3, 3, 5 and row 3, upper_bound
    // stops at the 5, index 3, and one less is cell 2, so the empty cell 1 is passed over.
    std::size_t i =
        static_cast<std::size_t>(std::upper_bound(firstRow.begin(), firstRow.end(), range.First) - firstRow.begin()) -
        1;
    for (std::size_t r = range.First; r < range.End; ++r) {
      // A loop and not a single step, since several cells in a row may have no adhesions. It ends
      // within the array because r is below the last entry.
      while (r >= firstRow[i + 1])
        ++i;
      const TDataRec &cell = Report.Cells[i];
      const std::size_t j = r - firstRow[i];
      const TFocalAdhesionRec &fa = cell.FAs[j];
      const double area = fa.Size;
      tRowWriter row(table, table.Rows[r]);
      row.Set("field", Field);
      row.Set("cell", Integer(static_cast<std::int64_t>(i) + 1));
      row.Set("adhesion", Integer(static_cast<std::int64_t>(j) + 1));
      row.Set("area_px", Integer(fa.Size));
      row.Set("area_um2", SquareMicrometres(Calibration, area));
      row.Set("centroid_x_px", fa.CentroidX);
      row.Set("centroid_y_px", fa.CentroidY);
      row.Set("centroid_x_um", XMicrometres(Calibration, fa.CentroidX));
      row.Set("centroid_y_um", YMicrometres(Calibration, fa.CentroidY));
      row.Set("x", Integer(fa.X));
      row.Set("y", Integer(fa.Y));
      row.Set("bbox_left", Integer(fa.Bounds.Left));
      row.Set("bbox_top", Integer(fa.Bounds.Top));
      row.Set("bbox_right", Integer(fa.Bounds.Right));
      row.Set("bbox_bottom", Integer(fa.Bounds.Bottom));
      const tEllipseShape shape = EllipseOf(fa.Mu20, fa.Mu11, fa.Mu02, fa.Size);
      row.Set("major_axis_px", shape.MajorAxis);
      row.Set("major_axis_um", Micrometres(Calibration, shape.MajorAxis));
      row.Set("minor_axis_px", shape.MinorAxis);
      row.Set("minor_axis_um", Micrometres(Calibration, shape.MinorAxis));
      row.Set("orientation_deg", shape.OrientationDeg);
      // A line of pixels has a minor axis of 0 and so no ratio; the cell stays empty.
      if (shape.MinorAxis > 0)
        row.Set("aspect_ratio", shape.MajorAxis / shape.MinorAxis);
      row.Set("eccentricity", shape.Eccentricity);
      if (fa.ConvexArea > 0)
        row.Set("solidity", area / static_cast<double>(fa.ConvexArea));
      row.Set("convex_area_px", Integer(fa.ConvexArea));
      for (std::size_t c = 0; c < 3; ++c) {
        if (!Input.Channels[c].Loaded)
          continue;
        // The sum and mean_minus_bg columns come from IntensitySum, while mean and max come from
        // the raw samples, so sum divided by area_px gives mean_minus_bg and not mean.
        row.Set(c, "sum", Integer(fa.IntensitySum[c]));
        row.Set(c, "mean", static_cast<double>(fa.RawSum[c]) / area);
        row.Set(c, "mean_minus_bg", static_cast<double>(fa.IntensitySum[c]) / area);
        row.Set(c, "max", Integer(fa.RawMax[c]));
      }
      const double toCentroid = DistanceToCentroid(cell, fa);
      row.Set("dist_centroid_px", toCentroid);
      row.Set("dist_centroid_um", Micrometres(Calibration, toCentroid));
      row.Set("dist_membrane_px", fa.DistToMembrane);
      row.Set("dist_membrane_um", Micrometres(Calibration, fa.DistToMembrane));
    }
  });
  return table;
}

tTable JoinTables(const std::vector<tTable> &Tables) {
  if (Tables.empty())
    return {};
  const tTable &first = Tables.front();
  // Tells the kind by a column that only one layout has. The match is on the whole name, so the
  // adhesions column of a cells table is not taken for adhesion.
  const tKind kind = first.ColumnIndex("adhesion") >= 0 ? tKind::Adhesions
                     : first.ColumnIndex("point") >= 0  ? tKind::Points
                                                        : tKind::Cells;
  // The first per-channel suffix is enough to detect a channel, because ColumnsOf adds a channel's
  // columns together or not at all. If one field has green and another green and blue, the joined
  // table has both, and the rows of the first field are empty under blue.
  const std::string probe = LayoutOf(kind).PerChannel.front();
  tChannelSet channels{};
  for (const tTable &table : Tables)
    for (std::size_t c = 0; c < 3; ++c)
      channels[c] = channels[c] || table.ColumnIndex(std::string(SlotKeys[c]) + "_" + probe) >= 0;
  tTable joined;
  joined.Columns = ColumnsOf(kind, channels);
  for (const tTable &table : Tables) {
    // Source places are looked up once per table, not per row; -1 marks a column this table lacks,
    // whose cells stay empty.
    std::vector<int> from(joined.Columns.size());
    for (std::size_t k = 0; k < from.size(); ++k)
      from[k] = table.ColumnIndex(joined.Columns[k]);
    for (const tTableRow &source : table.Rows) {
      tTableRow &row = joined.AddRow();
      for (std::size_t k = 0; k < from.size(); ++k)
        if (from[k] >= 0)
          row[k] = source[static_cast<std::size_t>(from[k])];
    }
  }
  return joined;
}
