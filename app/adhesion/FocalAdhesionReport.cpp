#include "FocalAdhesionReport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "ParticleDetection.h"
#include "ParticleShape.h"
#include "qvMathGeometry.h"

namespace {

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647, so an oversized area or
// coordinate stays at the limit and keeps its sign.
std::int32_t Clamp32(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// An outline of zero area has no area centroid; the mean of its vertices
// still places it where the user drew it.
std::pair<double, double> VertexMeanExact(const tPoints &points) {
  if (points.empty())
    return {0, 0};
  std::int64_t sumX = 0, sumY = 0;
  for (const TPoint &p : points) {
    sumX += p.X;
    sumY += p.Y;
  }
  const double n = static_cast<double>(points.size());
  return {static_cast<double>(sumX) / n, static_cast<double>(sumY) / n};
}

TPoint VertexMean(const tPoints &points) {
  const auto [mx, my] = VertexMeanExact(points);
  return TPoint{Clamp32(RoundHalfEven(mx)), Clamp32(RoundHalfEven(my))};
}

// An outline of one or two points still takes the particles on it; their
// distance to it is the distance to that point or segment.
double DistanceToOutline(const tPoints &points, double x, double y) {
  if (points.size() == 1)
    return DistanceToSegment(x, y, points[0].X, points[0].Y, points[0].X, points[0].Y);
  if (points.size() == 2)
    return DistanceToSegment(x, y, points[0].X, points[0].Y, points[1].X, points[1].Y);
  return DistanceToPolygon(points, x, y);
}

// Works between the two rounded centroids as they are printed, so a reader can recompute the
// column from the text: offsets 3 and 4 give 5.
double DistanceToCentroid(const TDataRec &cell, const TFocalAdhesionRec &fa) {
  // Widened before subtracting, because the difference of two 32-bit coordinates may not fit in 32
  // bits.
  const std::int64_t dx = static_cast<std::int64_t>(cell.CentroidX) - fa.X;
  const std::int64_t dy = static_cast<std::int64_t>(cell.CentroidY) - fa.Y;
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

// The intensity pass reads planes through raw pointers up to the pixel count, so a plane of
// another size has to be refused before that.
void CheckPlane(const tUInt16s *plane, std::size_t pixels) {
  if (plane == nullptr || plane->size() != pixels)
    throw std::invalid_argument("A channel's samples do not match the image size.");
}

// Per particle label: its cell and its 1-based position there (0: none).
using tPlaces = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Each particle goes to the first cell whose outline holds its rounded
// centroid (a vertex, on an edge, or inside), or, for cells of a label
// image, to the cell under it.
tPlaces AssignParticles(const tFAInput &Input, TDataRecs &Cells, const tParticleObjects &Particles) {
  // A point outside an outline's bounds is no vertex, on no edge and not
  // inside: the full hit test is needed only within the bounds.
  std::vector<TRect> bounds(Cells.size());
  for (std::size_t c = 0; c < Cells.size(); ++c)
    PointsBounds(*Cells[c].Boundary, bounds[c]);

  tPlaces places(Particles.size() + 1, {0, 0});
  for (std::size_t i = 0; i < Particles.size(); ++i) {
    const tParticleObject &p = Particles[i];
    const double mx = static_cast<double>(p.SumX) / p.PixelCount;
    const double my = static_cast<double>(p.SumY) / p.PixelCount;
    const std::int32_t cx = Clamp32(RoundHalfEven(mx));
    const std::int32_t cy = Clamp32(RoundHalfEven(my));
    std::size_t lookedUp = 0; // position + 1 under the centroid
    if (Input.CellOfPixel != nullptr) {
      const std::size_t k =
          static_cast<std::size_t>(cy) * static_cast<std::size_t>(Input.ImageWidth) + static_cast<std::size_t>(cx);
      lookedUp = static_cast<std::size_t>(Max((*Input.CellOfPixel)[k], 0));
      if (lookedUp == 0 || lookedUp > Cells.size())
        continue;
    }
    for (std::size_t c = lookedUp == 0 ? 0 : lookedUp - 1; c < Cells.size(); ++c) {
      TDataRec &cell = Cells[c];
      if (lookedUp == 0) {
        const TRect &b = bounds[c];
        if (cx < b.Left || cx >= b.Right || cy < b.Top || cy >= b.Bottom)
          continue;
        int index = 0;
        if (PolygonHitTest(*cell.Boundary, cx, cy, true, 0, 0, index) == hkNone)
          continue;
      }
      TFocalAdhesionRec fa;
      fa.X = cx;
      fa.Y = cy;
      fa.Size = p.PixelCount;
      fa.CentroidX = mx;
      fa.CentroidY = my;
      fa.DistToMembrane = DistanceToOutline(*cell.Boundary, mx, my);
      cell.FAs.push_back(fa);
      cell.FACount += 1;
      places[i + 1] = {static_cast<std::int32_t>(c), cell.FACount};
      break;
    }
  }
  return places;
}

// Per assigned particle, what one pass over the label plane gathers.
struct tParticleTally {
  std::array<std::int64_t, 3> Sum{};
  std::array<std::int64_t, 3> RawSum{};
  std::array<std::uint16_t, 3> RawMax{};
  std::int64_t SumXX = 0;
  std::int64_t SumYY = 0;
  std::int64_t SumXY = 0;
  std::vector<tRowSpan> Rows;
};

// A band's tally of a particle added to those of the bands above it: its
// rows come after theirs.
void AddTally(tParticleTally &Into, tParticleTally &Piece) {
  if (Piece.Rows.empty())
    return;
  for (std::size_t c = 0; c < 3; ++c) {
    Into.Sum[c] += Piece.Sum[c];
    Into.RawSum[c] += Piece.RawSum[c];
    Into.RawMax[c] = std::max(Into.RawMax[c], Piece.RawMax[c]);
  }
  Into.SumXX += Piece.SumXX;
  Into.SumYY += Piece.SumYY;
  Into.SumXY += Piece.SumXY;
  if (Into.Rows.empty())
    Into.Rows = std::move(Piece.Rows);
  else
    Into.Rows.insert(Into.Rows.end(), Piece.Rows.begin(), Piece.Rows.end());
}

// Central second moment from exact integer sums: (N Sab - Sa Sb) / N.
double CentralMoment(std::int64_t n, std::int64_t sumAB, std::int64_t sumA, std::int64_t sumB) {
  return static_cast<double>(n * sumAB - sumA * sumB) / static_cast<double>(n);
}

// The assigned particles' sums of background-subtracted samples in every
// loaded channel, their raw sums and maxima, second moments, bounds and
// convex hulls, into their records.
void MeasureParticles(const tFAInput &Input, TDataRecs &Cells, const tUInt16s &Labels, std::size_t pixels,
                      const tPlaces &places, const tParticleObjects &Particles, tWorkShare *Share) {
  // The tallies of the assigned particles, one slot each; -1 for the others.
  std::vector<std::int32_t> slot(places.size(), -1);
  std::vector<tParticleTally> tallies;
  for (std::size_t label = 1; label < places.size(); ++label)
    if (places[label].second != 0) {
      slot[label] = static_cast<std::int32_t>(tallies.size());
      tallies.emplace_back();
    }
  std::array<const std::uint16_t *, 3> samples{};
  std::array<std::int32_t, 3> background{};
  for (int c = 0; c < 3; ++c) {
    const tFAChannel &channel = Input.Channels[c];
    if (!channel.Loaded)
      continue;
    CheckPlane(channel.Samples, pixels);
    samples[c] = channel.Samples->data();
    background[c] = channel.SubtractedBackground;
  }
  // One pass over the label plane for all channels; it is mostly 0, so four
  // labels are tested at a time.
  const std::uint16_t *labels = Labels.data();
  const std::size_t labelCount = slot.size();
  const auto width = static_cast<std::size_t>(Max(Input.ImageWidth, 1));
  const auto pass = [&](std::vector<tParticleTally> &into, std::size_t from, std::size_t to) {
    const auto add = [&](std::size_t k) {
      const std::uint16_t label = labels[k];
      if (label == 0 || label >= labelCount || slot[label] < 0)
        return;
      tParticleTally &tally = into[static_cast<std::size_t>(slot[label])];
      for (int c = 0; c < 3; ++c)
        if (samples[c] != nullptr) {
          const std::uint16_t raw = samples[c][k];
          tally.RawSum[c] += raw;
          tally.RawMax[c] = std::max(tally.RawMax[c], raw);
          const std::int32_t v = static_cast<std::int32_t>(raw) - background[c];
          if (v > 0)
            tally.Sum[c] += v;
        }
      const auto x = static_cast<std::int32_t>(k % width);
      const auto y = static_cast<std::int32_t>(k / width);
      tally.SumXX += std::int64_t{x} * x;
      tally.SumYY += std::int64_t{y} * y;
      tally.SumXY += std::int64_t{x} * y;
      // Rows come in order, and x grows along a row.
      if (tally.Rows.empty() || tally.Rows.back().Y != y)
        tally.Rows.push_back(tRowSpan{y, x, x});
      else
        tally.Rows.back().Right = x;
    };
    std::size_t k = from;
    for (; k + 4 <= to; k += 4) {
      std::uint64_t four;
      std::memcpy(&four, labels + k, sizeof four);
      if (four == 0)
        continue;
      for (std::size_t j = 0; j < 4; ++j)
        add(k + j);
    }
    for (; k < to; ++k)
      add(k);
  };
  // In bands of rows while threads wait in the share: each band tallies
  // apart, and the bands are added up in order, a particle's rows band
  // after band. Integer sums: the same tallies as one pass.
  const std::size_t height = pixels / width;
  const std::size_t bands = BandsWhileHelped(Share, height);
  if (bands == 1) {
    pass(tallies, 0, pixels);
  } else {
    std::vector<std::vector<tParticleTally>> banded(bands);
    Share->ForEach(bands, [&](std::size_t band) {
      banded[band].resize(tallies.size());
      const tPartRange rows = PartRange(height, band, bands);
      pass(banded[band], rows.First * width, rows.End * width);
    });
    const std::size_t parts = 16;
    Share->ForEach(parts, [&](std::size_t part) {
      const tPartRange range = PartRange(tallies.size(), part, parts);
      for (std::size_t t = range.First; t < range.End; ++t)
        for (std::vector<tParticleTally> &band : banded)
          AddTally(tallies[t], band[t]);
    });
  }
  const auto MeasureShape = [&](std::size_t label, const tParticleTally &tally) {
    const tParticleObject &p = Particles[label - 1];
    TFocalAdhesionRec &fa =
        Cells[static_cast<std::size_t>(places[label].first)].FAs[static_cast<std::size_t>(places[label].second - 1)];
    fa.IntensitySum = tally.Sum;
    fa.RawSum = tally.RawSum;
    fa.RawMax = tally.RawMax;
    const std::int64_t n = p.PixelCount;
    fa.Mu20 = CentralMoment(n, tally.SumXX, p.SumX, p.SumX);
    fa.Mu02 = CentralMoment(n, tally.SumYY, p.SumY, p.SumY);
    fa.Mu11 = CentralMoment(n, tally.SumXY, p.SumX, p.SumY);
    TRect bounds{std::numeric_limits<std::int32_t>::max(), tally.Rows.front().Y,
                 std::numeric_limits<std::int32_t>::min(), tally.Rows.back().Y + 1};
    for (const tRowSpan &row : tally.Rows) {
      bounds.Left = std::min(bounds.Left, row.Left);
      bounds.Right = std::max(bounds.Right, row.Right + 1);
    }
    fa.Bounds = bounds;
    fa.ConvexArea = ConvexHullPixelCount(tally.Rows);
  };
  // The shapes, particle by particle: in parts through the share.
  std::vector<std::size_t> measured; // the labels of the tallies, in order
  measured.reserve(tallies.size());
  for (std::size_t label = 1; label < places.size(); ++label)
    if (slot[label] >= 0)
      measured.push_back(label);
  const std::size_t parts = measured.size() >= 2048 ? 16 : 1;
  ForEachPart(Share, parts, [&](std::size_t part) {
    const tPartRange range = PartRange(measured.size(), part, parts);
    for (std::size_t m = range.First; m < range.End; ++m)
      MeasureShape(measured[m], tallies[m]);
  });
}

// The means over a cell's particles; they stay 0 without particles.
void ComputeCellMeans(TDataRec &cell) {
  // Dividing by a count of 0 would turn the means into NaN.
  if (cell.FACount == 0)
    return;
  // The mean fields serve as running sums until the divisions below, so they must start at 0 and a
  // cell may pass through here only once. The intensity sums must already be in the records.
  for (const TFocalAdhesionRec &fa : cell.FAs) {
    cell.MeanDistToMembrane += fa.DistToMembrane;
    cell.MeanDistToCentroid += DistanceToCentroid(cell, fa);
    cell.MeanSize += fa.Size;
    for (int c = 0; c < 3; ++c)
      cell.MeanIntensity[c] += static_cast<double>(fa.IntensitySum[c]);
  }
  cell.MeanDistToMembrane /= cell.FACount;
  cell.MeanDistToCentroid /= cell.FACount;
  cell.MeanSize /= cell.FACount;
  for (int c = 0; c < 3; ++c)
    cell.MeanIntensity[c] /= cell.FACount;
}

} // namespace

tTable FocalAdhesionCellsTable(const tFAInput &Input, const TDataRecs &Cells) {
  tTable table;
  table.Columns = {"Number of FA", "centroid x", "centroid y", "area", "mean size"};
  for (const tFAChannel &channel : Input.Channels)
    if (channel.Loaded)
      table.Columns.push_back("mean" + channel.Name);
  table.Columns.insert(table.Columns.end(), {"mean to centroid", "mean to membrane"});
  for (const TDataRec &cell : Cells) {
    tTableRow &row = table.AddRow();
    row[0] = std::int64_t{cell.FACount};
    row[1] = std::int64_t{cell.CentroidX};
    row[2] = std::int64_t{cell.CentroidY};
    row[3] = std::int64_t{cell.Area};
    // A cell without particles has no means: empty fields, which a
    // spreadsheet's averages skip, rather than a false 0.00.
    if (cell.FACount == 0)
      continue;
    std::size_t at = 4;
    row[at++] = cell.MeanSize;
    for (int c = 0; c < 3; ++c)
      if (Input.Channels[static_cast<std::size_t>(c)].Loaded)
        row[at++] = cell.MeanIntensity[static_cast<std::size_t>(c)];
    row[at++] = cell.MeanDistToCentroid;
    row[at] = cell.MeanDistToMembrane;
  }
  return table;
}

tTable FocalAdhesionParticlesTable(const tFAInput &Input, const TDataRecs &Cells) {
  tTable table;
  table.Columns = {"Cell", "#", "x", "y", "Size"};
  for (const tFAChannel &channel : Input.Channels)
    if (channel.Loaded)
      table.Columns.push_back(channel.Name);
  table.Columns.insert(table.Columns.end(), {"dis to centroid", "dis to membrane"});
  for (std::size_t i = 0; i < Cells.size(); ++i) {
    const TDataRec &cell = Cells[i];
    for (std::size_t j = 0; j < cell.FAs.size(); ++j) {
      const TFocalAdhesionRec &fa = cell.FAs[j];
      tTableRow row{static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(j + 1), std::int64_t{fa.X},
                    std::int64_t{fa.Y}, std::int64_t{fa.Size}};
      for (int c = 0; c < 3; ++c)
        if (Input.Channels[static_cast<std::size_t>(c)].Loaded)
          row.emplace_back(std::int64_t{fa.IntensitySum[static_cast<std::size_t>(c)]});
      row.emplace_back(DistanceToCentroid(cell, fa));
      row.emplace_back(fa.DistToMembrane);
      table.Rows.push_back(std::move(row));
    }
  }
  return table;
}

std::string FocalAdhesionReportText(const tTable &Cells, const tTable &Particles, char DecimalSeparator) {
  return ClipboardText(Cells, DecimalSeparator) + "\r\n\r\n" + ClipboardText(Particles, DecimalSeparator);
}

// Counts the particles assigned to a cell; those detected outside every enabled outline are not
// included.
std::string tFocalAdhesionReport::Confirmation() const {
  return Format("Measurements of %d FAs have been copied to the clipboard.", FACount);
}

TDataRecs MakeCells(const tFAInput &Input) {
  TDataRecs cells;
  for (const tFACellBoundary &boundary : Input.CellBoundaries) {
    if (!boundary.Enabled)
      continue;
    static const tPoints none;
    const tPoints &points = boundary.Points ? *boundary.Points : none;
    TDataRec cell;
    cell.Boundary = &points;
    cell.Area = Clamp32(RoundHalfEven(PolygonArea(points)));
    TPoint centroid;
    if (!PolygonCentroidRounded(points, centroid))
      centroid = VertexMean(points);
    cell.CentroidX = centroid.X;
    cell.CentroidY = centroid.Y;
    cell.ExactArea = PolygonArea(points);
    if (!PolygonCentroid(points, cell.ExactCentroidX, cell.ExactCentroidY)) {
      const auto [mx, my] = VertexMeanExact(points);
      cell.ExactCentroidX = mx;
      cell.ExactCentroidY = my;
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

tFocalAdhesionReport MeasureFocalAdhesions(const tFAInput &Input, TDataRecs Cells, const tUInt16s &Labels,
                                           const tParticleObjects &Particles, tWorkShare *Share) {
  const std::size_t pixels =
      static_cast<std::size_t>(Max(Input.ImageWidth, 0)) * static_cast<std::size_t>(Max(Input.ImageHeight, 0));
  CheckPlane(&Labels, pixels);
  if (Input.CellOfPixel != nullptr && Input.CellOfPixel->size() != pixels)
    throw std::invalid_argument("The cell plane does not match the image size.");
  const tPlaces places = AssignParticles(Input, Cells, Particles);
  MeasureParticles(Input, Cells, Labels, pixels, places, Particles, Share);
  tFocalAdhesionReport report;
  for (TDataRec &cell : Cells) {
    report.FACount += cell.FACount;
    ComputeCellMeans(cell);
  }
  report.Cells = std::move(Cells);
  return report;
}

tFocalAdhesionReport ReportFromParticles(const tFAInput &Input, TDataRecs Cells, const tUInt16s &Labels,
                                         const tParticleObjects &Particles) {
  tFocalAdhesionReport report = MeasureFocalAdhesions(Input, std::move(Cells), Labels, Particles);
  report.Text = FocalAdhesionReportText(FocalAdhesionCellsTable(Input, report.Cells),
                                        FocalAdhesionParticlesTable(Input, report.Cells), Input.DecimalSeparator);
  return report;
}

tFocalAdhesionReport BuildFocalAdhesionReport(const tFAInput &Input, tFAWorkspace *Workspace) {
  const tFAChannel &red = Input.Channels[FARedSlot];
  if (!red.Loaded)
    throw EFocalAdhesionCheck("Focal adhesion channel (RED) is missing.");
  if (Input.CellBoundaries.empty())
    throw EFocalAdhesionCheck("Please draw the boundaries of cells.");
  // An empty result here means that outlines exist but none is enabled, since the case of no
  // outlines was refused above.
  TDataRecs cells = MakeCells(Input);
  if (cells.empty())
    throw EFocalAdhesionCheck("All cells are disabled. Use Shift-Click to enabled them.");

  const std::size_t pixels =
      static_cast<std::size_t>(Max(Input.ImageWidth, 0)) * static_cast<std::size_t>(Max(Input.ImageHeight, 0));
  CheckPlane(red.Samples, pixels);
  // Owns the temporary workspace until the function returns, because the report stage still reads
  // the labels and particles in it.
  std::unique_ptr<tFAWorkspace> own;
  if (Workspace == nullptr) {
    own = std::make_unique<tFAWorkspace>();
    Workspace = own.get();
  }
  // The same detection as DetectParticles, in the workspace's buffers.
  Workspace->Detector.SetSamples(*red.Samples, Input.ImageWidth, Input.ImageHeight);
  Workspace->Detector.Detect(Input.ThresholdFactor, Workspace->Labels, Workspace->Particles);
  // Only a detection that finds nothing ends here. Particles that all lie outside the cells still
  // give a report, with a count of 0 and empty mean fields.
  if (Workspace->Particles.empty())
    throw EFocalAdhesionCheck("Whoa! No particle can be identified. My bad.");
  return ReportFromParticles(Input, std::move(cells), Workspace->Labels, Workspace->Particles);
}

tFAExport ExportFocalAdhesions(const tFAInput &Input, tFAWorkspace *Workspace) {
  tFocalAdhesionReport report;
  try {
    report = BuildFocalAdhesionReport(Input, Workspace);
  } catch (const EFocalAdhesionCheck &check) {
    return {std::nullopt, check.what()};
  }
  return {std::move(report.Text), report.Confirmation()};
}
