// Cells from a label image opened in the session as "Open ROIs..." opens
// it: the window's report and exported tables against fociscope-cli fa
// --labels on the same files, and the fall-back to the outlines once they
// are no longer the label image's.

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChannelAnalysis.h"
#include "ImagePointer.h"
#include "LabelScene.h"
#include "PlainResultsTable.h"
#include "RecordingFrontEnd.h"
#include "RunProcess.h"
#include "Session.h"
#include "SessionResults.h"
#include "TestPaths.h"

namespace {

using fociscope::test::Outcome;

std::string Dir() {
  return fociscope::test::BinaryDir("tests/app/session/labels");
}

std::string FileOf(const std::vector<tResultFile> &Files, const std::string &Name) {
  for (const tResultFile &file : Files)
    if (file.Name == Name)
      return file.Bytes;
  return "(no " + Name + ")";
}

/// The named column of a CSV text, row by row (no quoted commas here).
std::vector<std::string> Column(const std::string &Csv, const std::string &Name) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < Csv.size()) {
    std::size_t end = Csv.find('\n', at);
    if (end == std::string::npos)
      end = Csv.size();
    std::vector<std::string> cells;
    std::string line = Csv.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = line.find(',', from);
      cells.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos)
        break;
      from = comma + 1;
    }
    rows.push_back(cells);
    at = end + 1;
  }
  std::vector<std::string> values;
  if (rows.empty())
    return values;
  std::size_t column = 0;
  while (column < rows[0].size() && rows[0][column] != Name)
    ++column;
  if (column == rows[0].size())
    return {"(no column " + Name + ")"};
  for (std::size_t r = 1; r < rows.size(); ++r)
    values.push_back(rows[r].at(column));
  return values;
}

class SessionLabels : public testing::Test {
protected:
  void SetUp() override {
    label_scene::tScene().Write(Dir());
    image.Width = label_scene::Width;
    image.Height = label_scene::Height;
    session.Measure().SetResultsTable(&table);
    session.LoadChannel(ChannelGreen, green);
    session.LoadChannel(ChannelRed, red);
  }

  std::vector<tResultFile> Export() {
    return SessionResultFiles(session, DefaultField(session.Channels()), {false, true, false});
  }

  const std::string green = Dir() + "/green.tif", red = Dir() + "/red.tif", labels = Dir() + "/labels.tif";
  tRecordingFrontEnd frontEnd;
  tPictureImageControl image;
  tSession session{frontEnd, image};
  tPlainResultsTable table;
};

TEST_F(SessionLabels, TheWindowsResultsAreThoseOfTheCommandLine) {
  session.OpenRois(labels);
  const std::vector<tqvROIPolyline *> &cells = session.Pointer().CellBoundaries();
  ASSERT_EQ(cells.size(), 4u);
  // Traced along pixel edges: the strip of label 7 is the rectangle of its pixels' corners.
  EXPECT_EQ(cells[2]->Points(), (tPoints{{0, 0}, {20, 0}, {20, 48}, {0, 48}}));
  EXPECT_TRUE(session.HasUnsavedWork());

  const std::string quoted = "--green '" + green + "' --red '" + red + "' --labels '" + labels + "'";
  const Outcome printed = fociscope::test::RunCli("fa " + quoted, Dir());
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  session.ExportFocalAdhesions();
  EXPECT_EQ(frontEnd.Clipboard, printed.out);

  const std::string out = Dir() + "/cli-out";
  const Outcome written = fociscope::test::RunCli("fa " + quoted + " --out '" + out + "'", Dir());
  ASSERT_EQ(written.exitCode, 0) << written.err;
  const std::vector<tResultFile> files = Export();
  const std::string cellsCsv = FileOf(files, "cells.csv");
  EXPECT_EQ(cellsCsv, fociscope::test::ReadFileBytes(out + "/cells.csv"));
  EXPECT_EQ(FileOf(files, "adhesions.csv"), fociscope::test::ReadFileBytes(out + "/adhesions.csv"));

  // What the label plane gives, by hand: B under label 12 though on label
  // 3's edge, C in label 3's hole and so in no cell.
  EXPECT_EQ(Column(cellsCsv, "label"), (std::vector<std::string>{"3", "5", "7", "12"}));
  EXPECT_EQ(Column(cellsCsv, "touches_border"), (std::vector<std::string>{"false", "true", "true", "true"}));
  EXPECT_EQ(Column(cellsCsv, "adhesions"), (std::vector<std::string>{"0", "1", "1", "2"}));
}

TEST_F(SessionLabels, AnyOtherOutlinesAssignByTheOutlines) {
  session.OpenRois(labels);
  const tRoiEdits opened = session.RoiEdits();
  const std::vector<tPoints> outlines = session.Rois().Cells;
  ASSERT_NE(session.LabelCellsInForce(), nullptr);

  // One more outline: the cells are no longer the label image's.
  session.AddCell({{40, 35}, {50, 35}, {50, 45}, {40, 45}});
  EXPECT_EQ(session.LabelCellsInForce(), nullptr);
  std::string cellsCsv = FileOf(Export(), "cells.csv");
  EXPECT_EQ(Column(cellsCsv, "label"), std::vector<std::string>{"(no column label)"});
  // B on label 3's right edge and C in its hole go to label 3's outline;
  // D lies in label 5 and the new square, and goes to the first.
  EXPECT_EQ(Column(cellsCsv, "adhesions"), (std::vector<std::string>{"2", "1", "1", "1", "0"}));

  // Undone, the outlines are the label image's again, and so is the lookup.
  session.RestoreRoiEdits(opened);
  EXPECT_EQ(Column(FileOf(Export(), "cells.csv"), "adhesions"), (std::vector<std::string>{"0", "1", "1", "2"}));

  // A disabled cell is an edit too.
  session.Pointer().CellBoundaries()[1]->SetEnabled(false);
  EXPECT_EQ(session.LabelCellsInForce(), nullptr);
  session.Pointer().CellBoundaries()[1]->SetEnabled(true);
  ASSERT_NE(session.LabelCellsInForce(), nullptr);

  // Saved and opened again, the outlines keep their corners on the far
  // edges; cleared first, the label plane is gone with them.
  const std::string file = Dir() + "/labels.rois.txt";
  session.SaveRois(file);
  EXPECT_FALSE(session.HasUnsavedWork());
  session.ClearRois();
  session.OpenRois(file);
  EXPECT_EQ(session.Rois().Cells, outlines);
  EXPECT_EQ(session.LabelCellsInForce(), nullptr);
  std::remove(file.c_str());
}

TEST_F(SessionLabels, WhatCannotBeOpenedChangesNothing) {
  session.AddCell({{1, 1}, {9, 1}, {9, 9}});
  const std::string small = Dir() + "/small.tif", renamed = Dir() + "/small.roi";
  fociscope::test::WriteTiff16(small, 32, 48, tUInt16s(32 * 48, 1));
  fociscope::test::WriteTiff16(renamed, 32, 48, tUInt16s(32 * 48, 1));
  const std::string pipeTif = Dir() + "/pipe.tif", pipeRois = Dir() + "/pipe.rois.txt";
  for (const std::string &pipe : {pipeTif, pipeRois}) {
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  }
  const struct {
    std::string file, message;
  } cases[] = {
      {small, "The label image " + small + " is 32 x 48, the channels 64 x 48."},
      // A TIFF is a label image by its content, whatever its name.
      {renamed, "The label image " + renamed + " is 32 x 48, the channels 64 x 48."},
      // Pipes are refused without blocking, by the name or by the content.
      {pipeTif, "Failed to open label image " + pipeTif + ".\nIt is not a readable regular file."},
      {pipeRois, "Cannot open file \"" + pipeRois + "\". Is a named pipe, not a regular file"},
  };
  for (const auto &c : cases) {
    try {
      session.OpenRois(c.file);
      ADD_FAILURE() << c.file << " opened";
    } catch (const EError &error) {
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(session.Pointer().CellBoundaries().size(), 1u) << c.file;
  }
  // Background only: nothing to add, and the user is told so.
  const std::string empty = Dir() + "/empty.tif";
  fociscope::test::WriteTiff16(empty, 64, 48, tUInt16s(64 * 48, 0));
  session.OpenRois(empty);
  EXPECT_EQ(frontEnd.Informations, std::vector<std::string>{"The label image " + empty + " holds no cell."});
  EXPECT_EQ(session.Pointer().CellBoundaries().size(), 1u);
  for (const std::string &file : {small, renamed, pipeTif, pipeRois, empty})
    std::remove(file.c_str());
}

} // namespace
