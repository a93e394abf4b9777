/*
 * Builds one row per drawn outline by joining two lists of cells. The first holds the areas of all
 * outlines, the second the adhesion measurements of the enabled ones, taken by relabelling the
 * mask and running the report's own measuring on it.
 */
#include "CellsTable.h"

#include "qvMathMorph.h"

tTable CellsTable(const tFAInput &Input, const tUInt16s &ParticleMask, double MicronsPerPixel) {
  tTable table;
  table.Columns = {CellsColumnNumber, CellsColumnEnabled, CellsColumnArea, CellsColumnCount, CellsColumnMeanSize};
  const bool calibrated = MicronsPerPixel > 0;
  if (calibrated)
    table.Columns.emplace_back(CellsColumnDensity);

  // Every outline's area as the report computes it, disabled ones too.
  tFAInput all = Input;
  for (tFACellBoundary &boundary : all.CellBoundaries)
    boundary.Enabled = true;
  const TDataRecs shapes = MakeCells(all);

  // Negative sizes become 0 before the cast, which would otherwise wrap them to huge counts.
  const std::size_t pixels =
      static_cast<std::size_t>(Max(Input.ImageWidth, 0)) * static_cast<std::size_t>(Max(Input.ImageHeight, 0));
  const bool counted = Input.Channels[FARedSlot].Loaded && pixels > 0 && ParticleMask.size() == pixels;
  TDataRecs cells;
  if (counted) {
    // The mask is the union of the kept particles, none 4-adjacent to
    // another: labelling it again gives the same particles in the same order.
    tUInt16s labels;
    tParticleObjects particles;
    LabelParticles(labels, particles, ParticleMask, Input.ImageWidth);
    FilterParticlesBySize(labels, particles, MinParticleSize, MaxParticleSize);
    cells = MeasureFocalAdhesions(Input, MakeCells(Input), labels, particles).Cells;
  }

  // MakeCells skips disabled outlines, so cells needs its own index: with the second of three
  // outlines disabled, the third reads shapes[2] but cells[1] and is numbered 2.
  std::size_t enabledIndex = 0;
  for (std::size_t k = 0; k < Input.CellBoundaries.size(); ++k) {
    tTableRow &row = table.AddRow();
    const bool enabled = Input.CellBoundaries[k].Enabled;
    row[1] = enabled;
    row[2] = static_cast<std::int64_t>(shapes[k].Area);
    if (!enabled)
      continue;
    row[0] = static_cast<std::int64_t>(enabledIndex + 1);
    if (counted) {
      const TDataRec &cell = cells[enabledIndex];
      row[3] = static_cast<std::int64_t>(cell.FACount);
      if (cell.FACount > 0)
        row[4] = cell.MeanSize;
      // A rounded area of 0 would divide by zero. 5 adhesions on 10000 pixels at 0.1 µm cover 100
      // µm², giving 5.
      if (calibrated && cell.Area > 0)
        row[5] = 100.0 * cell.FACount / (static_cast<double>(cell.Area) * MicronsPerPixel * MicronsPerPixel);
    }
    ++enabledIndex;
  }
  return table;
}
