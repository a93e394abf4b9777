// The adhesions' shape and intensity columns against scikit-image's
// regionprops on the same label planes: a synthetic field's detected
// particles and hand-drawn shapes for the edge cases (lines with no minor
// axis, equal variances, concave shapes, both diagonals).

#include <string>

#include <gtest/gtest.h>

#include "ResultTables.h"
#include "RunProcess.h"
#include "ShapeScene.h"
#include "SyntheticRed.h"
#include "TestPaths.h"

namespace {

using fociscope::test::Outcome;

std::string Dir() {
  return fociscope::test::BinaryDir("tests/app/results/shape");
}

// The planes are stored row by row, Width * Height values each, and Particles[i] is the record of
// label i + 1.
struct tField {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  tUInt16s Labels;
  tParticleObjects Particles;
  tUInt16s Green;
  tUInt16s Red;
  std::uint16_t GreenBackground = 0;
};

// The report of the field's one whole-image cell, its adhesions written as
// CSV, and the check script run on them.
void ExpectSkimageAgrees(const tField &field, const std::string &name) {
  // The corners lie on the outermost pixels: a 640 x 480 field runs to 639,479.
  const tPoints cell{{0, 0}, {field.Width - 1, 0}, {field.Width - 1, field.Height - 1}, {0, field.Height - 1}};
  tFAInput input;
  // The input keeps the addresses of the planes and of the outline, which therefore have to
  // outlive the report's making.
  input.Channels[0] = tFAChannel{true, "G", &field.Green, field.GreenBackground};
  input.Channels[1] = tFAChannel{true, "R", &field.Red, 0};
  input.ImageWidth = field.Width;
  input.ImageHeight = field.Height;
  input.CellBoundaries.push_back({&cell, true});
  // Skips the detection and takes the labels as they are given, so the report and the check script
  // work on the same particles.
  const tFocalAdhesionReport report = ReportFromParticles(input, MakeCells(input), field.Labels, field.Particles);
  // If a particle were dropped, the rows of the table would no longer line up with the labels, and
  // comparing them would mean nothing.
  ASSERT_EQ(report.FACount, static_cast<std::int32_t>(field.Particles.size()));
  const tTable table = AdhesionsTable(name, input, report, std::nullopt);
  EXPECT_EQ(table.ColumnIndex("blue_sum"), -1);

  const std::string dir = Dir();
  // Raw planes have no header: two bytes a pixel, low byte first. That is why the command below
  // passes the width and height too.
  shape_scene::WriteRaw(dir + "/" + name + "-labels.raw", field.Labels);
  shape_scene::WriteRaw(dir + "/" + name + "-green.raw", field.Green);
  std::ofstream(dir + "/" + name + ".csv", std::ios::binary) << CsvText(table);
  const Outcome outcome = fociscope::test::RunShell(
      "/usr/bin/python3 '" + fociscope::test::SourcePath("tests/app/results/regionprops_check.py") + "' '" + dir + "/" +
          name + "-labels.raw' " + std::to_string(field.Width) + " " + std::to_string(field.Height) + " '" + dir + "/" +
          name + "-green.raw' " + std::to_string(field.GreenBackground) + " '" + dir + "/" + name + ".csv'",
      dir);
  // Only the exit code decides; the script's output is shown when it is not 0.
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

TEST(AdhesionShape, DetectedParticlesAgreeWithRegionprops) {
  tField field;
  field.Width = 640;
  field.Height = 480;
  field.Red = synthetic::MakeRedChannel(field.Width, field.Height, 7);
  field.Green = synthetic::MakeRedChannel(field.Width, field.Height, 8);
  field.GreenBackground = 120;
  DetectParticles(field.Red, field.Width, field.Height, 50, field.Labels, field.Particles);
  // Guards against agreement on a nearly empty field.
  ASSERT_GT(field.Particles.size(), 40u);
  ExpectSkimageAgrees(field, "detected");
}

TEST(AdhesionShape, HandDrawnShapesAgreeWithRegionprops) {
  // '1' ... '9' are labels; each shape tests one case.
  const char *rows[] = {
      "1.......2.........3333....44444...........", ".1.....2..........3333....4...4...........",
      "..1...2...........3333....4...4....5......", "...1.2............3333....44444...555.....",
      "...........................4.....55555....", "...........................4......555.....",
      "..6666666.......77.........4.......5......", "..6..............77.......................",
      "..6...............77.........88888888888..", "..6666666..........77.....................",
      "....................77..........9.........", "...............................999........",
      "..............................9.9.9.......",
  };
  tField field;
  field.Width = 42;
  // Two strings to a source line and one on the last make 13 rows. Each must be exactly Width = 42
  // characters long, or the loop below reads past its end.
  field.Height = static_cast<std::int32_t>(std::size(rows));
  field.Labels.assign(static_cast<std::size_t>(field.Width * field.Height), 0);
  // A digit becomes its label, '7' - '0' = 7, and a dot stays 0, which is no particle.
  for (std::int32_t y = 0; y < field.Height; ++y)
    for (std::int32_t x = 0; x < field.Width; ++x)
      if (rows[y][x] != '.')
        field.Labels[static_cast<std::size_t>(y * field.Width + x)] = static_cast<std::uint16_t>(rows[y][x] - '0');
  // Expects labels without gaps: a number that was never drawn would leave a record with a pixel
  // count of 0.
  field.Particles = shape_scene::ParticlesOf(field.Labels, field.Width);
  field.Red.assign(field.Labels.size(), 500);
  // A pattern between 50 and 249 that changes from pixel to pixel: 50, 87, 124, 161, 198, 235, 72
  // and so on. The background of 140 lies inside that range, so pixels fall on both sides of it.
  field.Green.resize(field.Labels.size());
  for (std::size_t k = 0; k < field.Green.size(); ++k)
    field.Green[k] = static_cast<std::uint16_t>(50 + (k * 37) % 200);
  field.GreenBackground = 140;
  ExpectSkimageAgrees(field, "drawn");
}

// The moments are sums over the pixels. Four in a row lie at -1.5, -0.5, 0.5 and 1.5 from their
// centre, and the squares add up to 5, as in the first two cases. Equal moments with a zero mu11
// have no direction, for which the angle is 0 by convention.
TEST(AdhesionShape, EllipseConventions) {
  struct tCase {
    const char *name;
    double mu20, mu11, mu02;
    double orientation;
    bool noMinor;
  };
  // Moments of 4 pixels; y grows downwards, so a negative mu11 runs up-right.
  const tCase cases[] = {
      {"along x", 5, 0, 0, 0, true},      {"along y", 0, 0, 5, 90, true}, {"up-right", 2, -2, 2, 45, true},
      {"down-right", 2, 2, 2, -45, true}, {"disc", 2, 0, 2, 0, false},
  };
  for (const tCase &c : cases) {
    const tEllipseShape shape = EllipseOf(c.mu20, c.mu11, c.mu02, 4);
    EXPECT_NEAR(shape.OrientationDeg, c.orientation, 1e-12) << c.name;
    // For a line the minor axis must be exactly 0, with no rounding remainder: in the diagonal
    // cases 2 * 2 - 2 * 2 leaves nothing.
    EXPECT_EQ(shape.MinorAxis == 0, c.noMinor) << c.name;
  }
}

} // namespace
