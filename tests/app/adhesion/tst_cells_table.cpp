#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "CellsTable.h"
#include "FAScene.h"
#include "FocalAdhesionReport.h"
#include "ParticleDetection.h"

using fa_scene::tScene;

namespace {

/// The Red slot's mask at the factor, as the mask display keeps it.
tUInt16s MaskOf(const tScene &scene, std::uint32_t factor = 50) {
  tUInt16s labels, mask;
  tParticleObjects particles;
  DetectParticles(scene.Red, fa_scene::Width, fa_scene::Height, factor, labels, particles);
  ComputeParticleMask(labels, mask);
  return mask;
}

tTableRow Row(tTableCell number, bool enabled, std::int64_t area, tTableCell count, tTableCell meanSize) {
  return {std::move(number), enabled, area, std::move(count), std::move(meanSize)};
}

TEST(CellsTable, ListsEveryOutlineWithTheReportsNumbers) {
  const tScene scene;
  // B disabled: C becomes the report's cell 2, and P2 (in A and B) stays A's.
  const tFAInput input = scene.Input({{&scene.CellA, true}, {&scene.CellB, false}, {&scene.CellC, true}});
  const tTable table = CellsTable(input, MaskOf(scene));
  EXPECT_EQ(table.Columns, (std::vector<std::string>{"Cell", "Enabled", "Area", "FAs", "Mean size"}));
  const std::monostate none;
  // A holds P1, P2 and P3 (6 pixels each); B's area by hand is 625; C has none.
  const std::vector<tTableRow> expected = {Row(std::int64_t{1}, true, 625, std::int64_t{3}, 6.0),
                                           Row(none, false, 625, none, none),
                                           Row(std::int64_t{2}, true, 24, std::int64_t{0}, none)};
  EXPECT_EQ(table.Rows, expected);

  // The same counts, areas and sizes as the report built by the detection itself.
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(input);
  ASSERT_EQ(report.Cells.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const tTableRow &row = table.Rows[k == 0 ? 0 : 2];
    EXPECT_EQ(std::get<std::int64_t>(row[2]), report.Cells[k].Area);
    EXPECT_EQ(std::get<std::int64_t>(row[3]), report.Cells[k].FACount);
  }
  EXPECT_EQ(std::get<double>(table.Rows[0][4]), report.Cells[0].MeanSize);
}

TEST(CellsTable, AdhesionColumnsStayEmptyWithoutARedMask) {
  const tScene scene;
  tFAInput input = scene.Input();
  // No Red image, and a mask of another image's size: areas only.
  for (const bool redLoaded : {false, true}) {
    input.Channels[FARedSlot].Loaded = redLoaded;
    const tTable table = CellsTable(input, redLoaded ? tUInt16s(10, 0) : MaskOf(scene));
    ASSERT_EQ(table.Rows.size(), 3u);
    for (const tTableRow &row : table.Rows) {
      EXPECT_TRUE(std::holds_alternative<std::int64_t>(row[2]));
      EXPECT_TRUE(std::holds_alternative<std::monostate>(row[3]));
      EXPECT_TRUE(std::holds_alternative<std::monostate>(row[4]));
    }
  }
}

TEST(CellsTable, CalibratedImagesGetTheDensityPerHundredSquareMicrons) {
  const tScene scene;
  const tTable table = CellsTable(scene.Input(), MaskOf(scene), 0.5);
  ASSERT_EQ(table.Columns.back(), std::string("FAs per 100 µm²"));
  // A: 3 adhesions on 625 px of 0.25 µm² = 156.25 µm²; B: P6 alone; C: none.
  EXPECT_DOUBLE_EQ(std::get<double>(table.Rows[0][5]), 3 / 156.25 * 100);
  EXPECT_DOUBLE_EQ(std::get<double>(table.Rows[1][5]), 1 / 156.25 * 100);
  EXPECT_EQ(std::get<double>(table.Rows[2][5]), 0.0);
}

TEST(CellsTable, FollowsTheFactorThroughTheMask) {
  // At 210 % of the automatic threshold the dimmer particles drop out: the
  // table's counts are the report's at that factor.
  const tScene scene;
  tFAInput input = scene.Input();
  input.ThresholdFactor = 210;
  const tTable table = CellsTable(input, MaskOf(scene, 210));
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(input);
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_EQ(std::get<std::int64_t>(table.Rows[k][3]), report.Cells[k].FACount) << k;
}

} // namespace
