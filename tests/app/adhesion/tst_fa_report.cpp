/*
 * Checks the focal adhesion report from detection to clipboard text: an input of channels, cell
 * boundaries and a threshold factor is turned into labels and particles, particles are assigned to
 * cells and measured, and the results are written as two tab-separated tables. A small scene with
 * figures worked out by hand pins the exact text, while synthetic images compare different routes
 * to the same result: a reused workspace, ready-made particles or several threads. The input holds
 * pointers to samples and boundaries, so the scene and the local planes must outlive the calls
 * that read them.
 */
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "FAScene.h"
#include "FocalAdhesionReport.h"
#include "ParticleDetection.h"
#include "SyntheticRed.h"
#include "qvMathMorph.h"
#include "qvWorkShare.h"

using fa_scene::Lines;
using fa_scene::tScene;

namespace {

TEST(FocalAdhesionReport, SceneDetectsTheParticlesOfSixPixelsOrMore) {
  const tScene scene;
  tUInt16s labels;
  tParticleObjects particles;
  DetectParticles(scene.Red, fa_scene::Width, fa_scene::Height, 50, labels, particles);
  // P1, P2, P6, P3, P4 in the order of their first pixels; the 5-pixel plus is gone.
  ASSERT_EQ(particles.size(), 5u);
  // The order is by row and then by column, so (27, 15) comes before (40, 15). The particle
  // numbers in the report rest on this order.
  const int seeds[5][2] = {{10, 10}, {27, 15}, {40, 15}, {4, 20}, {55, 40}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(particles[i].SeedX, seeds[i][0]) << i;
    EXPECT_EQ(particles[i].SeedY, seeds[i][1]) << i;
    EXPECT_EQ(particles[i].PixelCount, 6) << i;
  }
  // A particle that is too small is also erased from the label plane, not merely left out of the
  // list.
  EXPECT_EQ(labels[25 * fa_scene::Width + 40], 0);
}

TEST(FocalAdhesionReport, HandBuiltSceneLineByLine) {
  const tScene scene;
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(scene.Input());
  // The means of a cell are taken over its particles. For A, meanG is (1250 + 5100 + 0) / 3 =
  // 2116.67 and meanR is (6000 + 6600 + 7200) / 3 = 6600. Distances to the centroid use the whole
  // coordinates printed here: from (11, 10) to (18, 18) is the root of 49 + 64 = 113, or 10.63.
  const std::vector<std::string> expected = {
      "Number of FA\tcentroid x\tcentroid y\tarea\tmean size\tmeanG\tmeanR\tmean to centroid\tmean to membrane",
      // A: P1, P2 (also inside B, A drawn first) and P3 (on A's edge).
      // To centroid: sqrt 113, 104, 173; to membrane 5.5, 2.5, 0.
      "3\t18\t18\t625\t6.00\t2116.67\t6600.00\t11.33\t2.67",
      "1\t38\t22\t625\t6.00\t900.00\t5400.00\t6.71\t5.50",
      // No particle: count, centroid and area, empty means.
      "0\t57\t7\t24\t\t\t\t\t",
      "",
      "Cell\t#\tx\ty\tSize\tG\tR\tdis to centroid\tdis to membrane",
      // Green 100 ... 600 less 150, clamped per pixel: 0+50+150+250+350+450.
      "1\t1\t11\t10\t6\t1250\t6000\t10.63\t5.50",
      "1\t2\t28\t16\t6\t5100\t6600\t10.20\t2.50",
      "1\t3\t5\t20\t6\t0\t7200\t13.15\t0.00",
      "2\t1\t41\t16\t6\t900\t5400\t6.71\t5.50",
  };
  const std::vector<std::string> lines = Lines(report.Text);
  ASSERT_EQ(lines.size(), expected.size()) << report.Text;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  // The text ends with its last row; a line break there would paste as an extra empty line.
  EXPECT_NE(report.Text.back(), '\n');
  // Counts the particles assigned to cells, 3 + 1 + 0. P2 lies in both A and B but is counted
  // once.
  EXPECT_EQ(report.FACount, 4);
  EXPECT_EQ(report.Confirmation(), "Measurements of 4 FAs have been copied to the clipboard.");

  ASSERT_EQ(report.Cells.size(), 3u);
  EXPECT_EQ(report.Cells[0].Boundary, &scene.CellA);
  // Blue is not loaded in this input, so its sum stays zero and the text has no column for it.
  EXPECT_EQ(report.Cells[0].FAs[0].IntensitySum[2], 0);
  EXPECT_DOUBLE_EQ(report.Cells[0].MeanIntensity[0], 6350.0 / 3);
}

// The tables hold the values unrounded and typed; the clipboard text is
// written from them, and a cell without particles has no means at all.
TEST(FocalAdhesionReport, TablesAreTypedValuesTheTextIsWrittenFrom) {
  const tScene scene;
  const tFAInput input = scene.Input();
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(input);
  const tTable cells = FocalAdhesionCellsTable(input, report.Cells);
  const tTable particles = FocalAdhesionParticlesTable(input, report.Cells);
  // Writing the text again from the two tables must give the same characters, so the tables and
  // the clipboard cannot drift apart.
  EXPECT_EQ(FocalAdhesionReportText(cells, particles, '.'), report.Text);
  ASSERT_EQ(cells.Rows.size(), 3u);
  // The comparison covers the type as well as the value: a count stored as a floating-point 3
  // would not be equal.
  EXPECT_EQ(cells.Rows[0][0], tTableCell{std::int64_t{3}});
  EXPECT_EQ(cells.Rows[0][static_cast<std::size_t>(cells.ColumnIndex("meanG"))], tTableCell{6350.0 / 3});
  // Columns 0 to 3 are the count, the two centroid coordinates and the area, which exist without
  // particles. From column 4 on come the means, which must hold no value rather than zero.
  for (std::size_t c = 4; c < cells.Columns.size(); ++c)
    EXPECT_TRUE(std::holds_alternative<std::monostate>(cells.Rows[2][c])) << cells.Columns[c];
  ASSERT_EQ(particles.Rows.size(), 4u);
  EXPECT_EQ(particles.Rows[0][static_cast<std::size_t>(particles.ColumnIndex("G"))], tTableCell{std::int64_t{1250}});
}

TEST(FocalAdhesionReport, DecimalSeparatorOfTheUser) {
  const tScene scene;
  tFAInput input = scene.Input();
  // The separator changes the numbers with decimals; whole numbers such as the area 625 have no
  // grouping and stay as they were.
  input.DecimalSeparator = ',';
  const std::vector<std::string> lines = Lines(BuildFocalAdhesionReport(input).Text);
  EXPECT_EQ(lines[1], "3\t18\t18\t625\t6,00\t2116,67\t6600,00\t11,33\t2,67");
  EXPECT_EQ(lines[9], "2\t1\t41\t16\t6\t900\t5400\t6,71\t5,50");
}

TEST(FocalAdhesionReport, DisabledCellRenumbersTheRest) {
  const tScene scene;
  // A off: the overlap particle goes to B, which becomes cell 1.
  const tFocalAdhesionReport report =
      BuildFocalAdhesionReport(scene.Input({{&scene.CellA, false}, {&scene.CellB, true}, {&scene.CellC, true}}));
  // P1 and P3 lie in no enabled cell and drop out, which leaves one header, two cells, a blank
  // line, another header and two particles: 7 lines. The means of B now cover P2 and P4, for
  // example meanG (5100 + 900) / 2 = 3000.
  const std::vector<std::string> lines = Lines(report.Text);
  ASSERT_EQ(lines.size(), 7u) << report.Text;
  // To centroid (38, 22): sqrt 136 and 45; to membrane 2.5 and 5.5.
  EXPECT_EQ(lines[1], "2\t38\t22\t625\t6.00\t3000.00\t6000.00\t9.19\t4.00");
  EXPECT_EQ(lines[2], "0\t57\t7\t24\t\t\t\t\t");
  EXPECT_EQ(lines[5], "1\t1\t28\t16\t6\t5100\t6600\t11.66\t2.50");
  EXPECT_EQ(lines[6], "1\t2\t41\t16\t6\t900\t5400\t6.71\t5.50");
  EXPECT_EQ(report.FACount, 2);
}

// One combination of loaded channels with the text it must give. The numbers in line2 and line7
// count from one, so they are compared with lines[1] and lines[6].
struct tChannelCase {
  const char *name;
  bool green, red, blue;
  const char *heading1;
  const char *line2;
  const char *heading2;
  const char *line7;
};

TEST(FocalAdhesionReport, MissingChannelsDropTheirColumns) {
  const tChannelCase cases[] = {
      {"red only", false, true, false,
       "Number of FA\tcentroid x\tcentroid y\tarea\tmean size\tmeanR\tmean to centroid\tmean to membrane",
       "3\t18\t18\t625\t6.00\t6600.00\t11.33\t2.67", "Cell\t#\tx\ty\tSize\tR\tdis to centroid\tdis to membrane",
       "1\t1\t11\t10\t6\t6000\t10.63\t5.50"},
      {"red and blue", false, true, true,
       "Number of FA\tcentroid x\tcentroid y\tarea\tmean size\tmeanR\tmeanB\tmean to centroid\tmean to membrane",
       "3\t18\t18\t625\t6.00\t6600.00\t60.00\t11.33\t2.67",
       "Cell\t#\tx\ty\tSize\tR\tB\tdis to centroid\tdis to membrane", "1\t1\t11\t10\t6\t6000\t60\t10.63\t5.50"},
      {"all three", true, true, true,
       "Number of FA\tcentroid x\tcentroid y\tarea\tmean size\tmeanG\tmeanR\tmeanB\tmean to centroid\tmean to "
       "membrane",
       "3\t18\t18\t625\t6.00\t2116.67\t6600.00\t60.00\t11.33\t2.67",
       "Cell\t#\tx\ty\tSize\tG\tR\tB\tdis to centroid\tdis to membrane",
       "1\t1\t11\t10\t6\t1250\t6000\t60\t10.63\t5.50"},
  };
  const tScene scene;
  for (const tChannelCase &c : cases) {
    tFAInput input = scene.Input();
    input.Channels[0].Loaded = c.green;
    input.Channels[1].Loaded = c.red;
    // The samples are attached even when blue is off, so the Loaded flag alone has to decide
    // whether the B column appears.
    input.Channels[2] = tFAChannel{c.blue, "B", &scene.Blue, 0};
    const std::vector<std::string> lines = Lines(BuildFocalAdhesionReport(input).Text);
    // A channel adds or removes columns but no rows, so the line count stays at 10.
    ASSERT_EQ(lines.size(), 10u) << c.name;
    EXPECT_EQ(lines[0], c.heading1) << c.name;
    EXPECT_EQ(lines[1], c.line2) << c.name;
    EXPECT_EQ(lines[5], c.heading2) << c.name;
    EXPECT_EQ(lines[6], c.line7) << c.name;
  }
}

TEST(FocalAdhesionReport, ChecksInOrderWithTheirMessages) {
  const tScene scene;
  const tUInt16s flat(fa_scene::Width * fa_scene::Height, 100);
  struct tCase {
    const char *name;
    tFAInput input;
    const char *message;
  };
  // This input breaks two rules at once, no Red and no boundaries. Getting the message about Red
  // proves that this check comes first.
  tFAInput noRed = scene.Input();
  noRed.Channels[1].Loaded = false;
  noRed.CellBoundaries.clear();
  tFAInput noCells = scene.Input({});
  tFAInput allDisabled = scene.Input({{&scene.CellA, false}, {&scene.CellB, false}});
  tFAInput noParticle = scene.Input();
  // An even plane has nothing that stands out from its surroundings, so detection returns no
  // particle although channels and cells are in order.
  noParticle.Channels[1].Samples = &flat;
  const tCase cases[] = {
      {"red missing (before the cells)", noRed, "Focal adhesion channel (RED) is missing."},
      {"no boundary", noCells, "Please draw the boundaries of cells."},
      {"every boundary disabled", allDisabled, "All cells are disabled. Use Shift-Click to enabled them."},
      {"nothing detected", noParticle, "Whoa! No particle can be identified. My bad."},
  };
  for (const tCase &c : cases) {
    // The export turns a failed check into a message and leaves the clipboard text unset, while
    // building the report directly throws. Both routes are checked with the same input.
    const tFAExport exported = ExportFocalAdhesions(c.input);
    EXPECT_EQ(exported.Information, c.message) << c.name;
    EXPECT_FALSE(exported.ClipboardText) << c.name;
    EXPECT_THROW(BuildFocalAdhesionReport(c.input), EFocalAdhesionCheck) << c.name;
  }
}

TEST(FocalAdhesionReport, ExportCopiesThenConfirms) {
  const tScene scene;
  const tFAExport exported = ExportFocalAdhesions(scene.Input());
  EXPECT_EQ(exported.ClipboardText, BuildFocalAdhesionReport(scene.Input()).Text);
  EXPECT_EQ(exported.Information, "Measurements of 4 FAs have been copied to the clipboard.");
}

TEST(FocalAdhesionReport, ParticlesInNoCellStillCopyAReport) {
  const tScene scene;
  // C encloses no particle, but detection does find some in the image. The check for no particles
  // concerns the detection, not the cells, so a report with a count of 0 is still made.
  const tFocalAdhesionReport report = BuildFocalAdhesionReport(scene.Input({{&scene.CellC, true}}));
  EXPECT_EQ(report.Text, "Number of FA\tcentroid x\tcentroid y\tarea\tmean size\tmeanG\tmeanR\tmean to centroid\t"
                         "mean to membrane\r\n0\t57\t7\t24\t\t\t\t\t\r\n\r\n"
                         "Cell\t#\tx\ty\tSize\tG\tR\tdis to centroid\tdis to membrane");
  EXPECT_EQ(report.Confirmation(), "Measurements of 0 FAs have been copied to the clipboard.");
}

TEST(FocalAdhesionReport, ThresholdFactorScalesTheAutomaticThreshold) {
  // The factor is a percentage: 333 * 10 / 100 = 33.3 gives 33, and 333 * 210 / 100 = 699.3 gives
  // 699. The third case would reach 137,623 and is held at 65535, the highest 16-bit level.
  EXPECT_EQ(ScaledThreshold(333, 10), 33);
  EXPECT_EQ(ScaledThreshold(333, 210), 699);
  EXPECT_EQ(ScaledThreshold(65535, 210), 65535);

  // The factor reaches the detection: on a realistic Red channel the export
  // lists exactly what DetectParticles finds at the same factor, and the
  // factor changes what that is.
  constexpr std::int32_t size = 256;
  const tUInt16s red = synthetic::MakeRedChannel(size, size, 7);
  // The outline runs along the outermost pixels, so the one cell takes in the whole image and its
  // count can be compared directly with the number of particles detected.
  const tPoints frame{{0, 0}, {size - 1, 0}, {size - 1, size - 1}, {0, size - 1}};
  std::set<std::size_t> counts;
  const tScene scene;
  const std::string sceneText = BuildFocalAdhesionReport(scene.Input()).Text;
  // Shared by the whole loop and used in turn for the 256 x 256 image and the small scene, so
  // buffers left at another size or with old contents would change one of the texts.
  tFAWorkspace workspace;
  for (std::uint8_t factor : {10, 30, 50, 70, 210}) {
    tFAInput input;
    input.Channels[1] = tFAChannel{true, "R", &red, 0};
    input.ImageWidth = size;
    input.ImageHeight = size;
    input.CellBoundaries.push_back(tFACellBoundary{&frame, true});
    input.ThresholdFactor = factor;
    tUInt16s labels;
    tParticleObjects particles;
    DetectParticles(red, size, size, factor, labels, particles);
    counts.insert(particles.size());
    // Without particles the report is refused, so there is no text to compare at this factor.
    if (particles.empty()) {
      EXPECT_THROW(BuildFocalAdhesionReport(input), EFocalAdhesionCheck) << int(factor);
      continue;
    }
    const tFocalAdhesionReport report = BuildFocalAdhesionReport(input);
    EXPECT_EQ(report.FACount, static_cast<std::int32_t>(particles.size())) << int(factor);
    // A workspace kept from other images and factors changes nothing.
    EXPECT_EQ(BuildFocalAdhesionReport(input, &workspace).Text, report.Text) << int(factor);
    EXPECT_EQ(BuildFocalAdhesionReport(scene.Input(), &workspace).Text, sceneText) << int(factor);
    // Skips the report's own detection and starts from the labels and particles found above; equal
    // texts show that both used the same detection.
    EXPECT_EQ(report.Text, ReportFromParticles(input, MakeCells(input), labels, particles).Text) << int(factor);
  }
  // Guards against a factor that is ignored: the five factors must give at least three different
  // particle counts.
  EXPECT_GE(counts.size(), 3u);
}

// With threads waiting in a share, the detection labels in bands of rows and
// the measuring tallies in bands: every record is the one a single pass
// makes, for particles cut by the bands' edges and one that spans two.
TEST(FocalAdhesionReport, MeasuredThroughAShareAsAlone) {
  // 700 rows in eight bands make 87.5 rows a band, so edges fall at about rows 87, 175 and 262.
  // The square covers rows 80 to 94, and the bar covers rows 150 to 279.
  constexpr std::int32_t w = 300, h = 700;
  tUInt16s red = synthetic::MakeRedChannel(w, h, 3);
  // A square across the first of the eight bands' edges (row 87), a bar
  // across the next two.
  for (std::int32_t y = 80; y < 95; ++y)
    for (std::int32_t x = 140; x < 155; ++x)
      red[static_cast<std::size_t>(y) * w + x] = 60000;
  for (std::int32_t y = 150; y < 280; ++y)
    for (std::int32_t x = 100; x < 106; ++x)
      red[static_cast<std::size_t>(y) * w + x] = 60000;
  tUInt16s green(red.size()), blue(red.size());
  // Multiplying and taking the remainder spreads levels over 0 to 3999 and 0 to 2999 without a
  // random source, so neighbouring pixels differ and a pixel tallied twice or missed would alter
  // the sums.
  for (std::size_t k = 0; k < red.size(); ++k) {
    green[k] = static_cast<std::uint16_t>(k * 7919 % 4000);
    blue[k] = static_cast<std::uint16_t>(k * 104729 % 3000);
  }
  const tPoints top{{0, 0}, {w - 1, 0}, {w - 1, h / 2}, {0, h / 2}};
  const tPoints all{{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
  tFAInput input;
  input.Channels[0] = tFAChannel{true, "G", &green, 100};
  input.Channels[1] = tFAChannel{true, "R", &red, 50};
  input.Channels[2] = tFAChannel{true, "B", &blue, 0};
  input.ImageWidth = w;
  input.ImageHeight = h;
  // The first cell is the upper part of the second, so the measuring also has to settle particles
  // that lie in both.
  input.CellBoundaries = {{&top, true}, {&all, true}};

  tWorkShare share;
  std::vector<std::thread> helpers;
  for (int i = 0; i < 3; ++i)
    helpers.emplace_back([&share]() { share.Help(); });
  // Holds back until a helper is waiting in the share. Without this the work could start before
  // the threads are ready and run on one thread, and the comparison would prove nothing about
  // bands.
  const auto waiting = [&share]() {
    while (!share.HelpersWaiting())
      std::this_thread::yield();
    return &share;
  };
  tParticleDetector alone, banded;
  alone.SetSamples(red, w, h);
  banded.SetSamples(red, w, h);
  tUInt16s labels, bandLabels;
  tParticleObjects particles, bandParticles;
  alone.Detect(50, labels, particles);
  banded.Detect(50, bandLabels, bandParticles, waiting());
  // Labels must match in their numbering too, not just in shape: the bands' partial results have
  // to be joined and numbered in the order of a single pass.
  ASSERT_EQ(bandLabels, labels);
  ASSERT_EQ(bandParticles, particles);
  ASSERT_GT(particles.size(), 50u);

  // Both measurements get the same labels and particles, so a difference can come only from the
  // tallying in bands.
  const tFocalAdhesionReport expected = MeasureFocalAdhesions(input, MakeCells(input), labels, particles);
  const tFocalAdhesionReport report = MeasureFocalAdhesions(input, MakeCells(input), labels, particles, waiting());
  // The share is closed before the joins, because a join waits until its thread has left Help().
  share.Close();
  for (std::thread &helper : helpers)
    helper.join();
  ASSERT_EQ(report.FACount, expected.FACount);
  bool spanning = false;
  for (std::size_t c = 0; c < expected.Cells.size(); ++c) {
    const TDataRec &a = report.Cells[c], &b = expected.Cells[c];
    ASSERT_EQ(a.FAs.size(), b.FAs.size());
    // Means and moments are compared exactly, without a tolerance: the result must not depend on
    // how the rows were divided.
    EXPECT_EQ(a.MeanIntensity, b.MeanIntensity);
    for (std::size_t i = 0; i < b.FAs.size(); ++i) {
      const TFocalAdhesionRec &x = a.FAs[i], &y = b.FAs[i];
      SCOPED_TRACE("cell " + std::to_string(c) + " particle " + std::to_string(i));
      EXPECT_EQ(x.IntensitySum, y.IntensitySum);
      EXPECT_EQ(x.RawSum, y.RawSum);
      EXPECT_EQ(x.RawMax, y.RawMax);
      EXPECT_EQ(x.Mu20, y.Mu20);
      EXPECT_EQ(x.Mu11, y.Mu11);
      EXPECT_EQ(x.Mu02, y.Mu02);
      EXPECT_EQ(std::tie(x.Bounds.Left, x.Bounds.Top, x.Bounds.Right, x.Bounds.Bottom),
                std::tie(y.Bounds.Left, y.Bounds.Top, y.Bounds.Right, y.Bounds.Bottom));
      EXPECT_EQ(x.ConvexArea, y.ConvexArea);
      // At least one particle must be as tall as the bar's 130 rows; otherwise the test would pass
      // without a particle that crosses two edges.
      spanning = spanning || y.Bounds.Bottom - y.Bounds.Top >= 130;
    }
  }
  EXPECT_TRUE(spanning) << "no particle spans the bands";
}

// Hand-made label planes: cells whose outline encloses no area.
TEST(FocalAdhesionReport, ZeroAreaCellsUseTheMeanOfTheirVertices) {
  constexpr std::int32_t w = 20, h = 12;
  tUInt16s red(w * h, 500);
  tUInt16s labels(w * h, 0);
  // One particle of 6 pixels, x 9..11, y 4..5: centroid (10, 4.5) -> (10, 4).
  for (int y = 4; y <= 5; ++y)
    for (int x = 9; x <= 11; ++x)
      labels[y * w + x] = 1;
  // The first three values are the seed (9, 4) and the 6 pixels. Next come the coordinate sums
  // over those pixels: x is 2 * (9 + 10 + 11) = 60 and y is 3 * (4 + 5) = 27, which give the
  // centroid (10, 4.5).
  const tParticleObjects particles{{9, 4, 6, 60, 27, 0}};

  struct tCase {
    const char *name;
    tPoints points;
    const char *cellLine;
    const char *particleLine;
  };
  // The two distances use different precision. The one to the centroid takes whole coordinates, so
  // (10, 4) to (7, 4) is 3.00. The one to the membrane keeps y at 4.5, which gives 0.50 to the
  // line y = 4, and 0.5 / sqrt(1.16) = 0.46 to the sloping side of the bow tie. The intensity is 6
  // * 500 = 3000.
  const tCase cases[] = {
      // Collinear: vertex mean (7, 4); the particle's centroid is on the line.
      {"collinear",
       {{2, 4}, {12, 4}, {7, 4}},
       "1\t7\t4\t0\t6.00\t3000.00\t3.00\t0.50",
       "1\t1\t10\t4\t6\t3000\t3.00\t0.50"},
      // A bow tie whose halves cancel: (0,0) (20,8) (20,0) (0,8); vertex mean (10, 4).
      {"self-crossing",
       {{0, 0}, {20, 8}, {20, 0}, {0, 8}},
       "1\t10\t4\t0\t6.00\t3000.00\t0.00\t0.46",
       "1\t1\t10\t4\t6\t3000\t0.00\t0.46"},
      // Two points: the distance to their segment; mean (10.5, 4) -> (10, 4).
      {"two points", {{6, 4}, {15, 4}}, "1\t10\t4\t0\t6.00\t3000.00\t0.00\t0.50", "1\t1\t10\t4\t6\t3000\t0.00\t0.50"},
  };
  for (const tCase &c : cases) {
    tFAInput input;
    input.Channels[1] = tFAChannel{true, "R", &red, 0};
    input.ImageWidth = w;
    input.ImageHeight = h;
    // Stores the address of the outline in the cases array, not of a temporary, so it stays valid
    // while the cells are made and measured.
    input.CellBoundaries.push_back(tFACellBoundary{&c.points, true});
    // Goes in after detection, because the labels were drawn by hand and the even Red plane would
    // yield no particle.
    const std::vector<std::string> lines = Lines(ReportFromParticles(input, MakeCells(input), labels, particles).Text);
    ASSERT_EQ(lines.size(), 5u) << c.name;
    EXPECT_EQ(lines[1], c.cellLine) << c.name;
    EXPECT_EQ(lines[4], c.particleLine) << c.name;
  }
}

} // namespace
