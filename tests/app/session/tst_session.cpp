#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagePointer.h"
#include "PlainResultsTable.h"
#include "RecordingFrontEnd.h"
#include "Session.h"

namespace {

constexpr int Width = 64;
constexpr int Height = 48;

/// Samples 10 * y + x.
tUInt16s Ramp() {
  tUInt16s samples(static_cast<std::size_t>(Width) * Height);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      samples[static_cast<std::size_t>(y) * Width + x] = static_cast<std::uint16_t>(10 * y + x);
  return samples;
}

class Session : public testing::Test {
protected:
  Session() {
    image.Width = Width;
    image.Height = Height;
    session.Measure().SetResultsTable(&table);
  }
  void Load() { session.LoadSamples(ChannelGreen, Width, Height, Ramp(), "g.tif"); }
  /// A Shift-click at full size, where view and image pixels agree.
  void ShiftClick(int X, int Y) {
    session.PointerDown(mbLeft, ssShift | ssLeft, X, Y);
    session.PointerUp(mbLeft, ssShift, X, Y);
  }

  tRecordingFrontEnd frontEnd;
  tPictureImageControl image;
  tSession session{frontEnd, image};
  tPlainResultsTable table;
};

const tPoints Square{{10, 10}, {30, 10}, {30, 30}, {10, 30}};

TEST_F(Session, EveryCommandTellsTheStatesOnceAtItsEnd) {
  Load();
  frontEnd.States.clear();
  ShiftClick(5, 5);
  ASSERT_EQ(frontEnd.States.size(), 2u); // press and release
  EXPECT_TRUE(frontEnd.States.back().CopyResults);
  EXPECT_EQ(frontEnd.States.back(), session.CommandStates());
  // A command that fails still tells them.
  frontEnd.States.clear();
  EXPECT_THROW(session.LoadChannel(ChannelRed, "/nonexistent/r.tif"), std::exception);
  EXPECT_EQ(frontEnd.States.size(), 1u);
  // A ROI file dropped with nothing else: one command, one report.
  const std::string file = testing::TempDir() + "session-once.rois.txt";
  session.SaveRois(file);
  frontEnd.States.clear();
  session.LoadDroppedFiles({file});
  EXPECT_EQ(frontEnd.States.size(), 1u);
  EXPECT_EQ(session.Measure().Measurements().size(), 2u);
  std::remove(file.c_str());
}

TEST_F(Session, EachCommandTellsTheSlotsControlsOnceAtItsEnd) {
  Load();
  session.LoadSamples(ChannelRed, Width, Height, Ramp(), "r.tif");
  ASSERT_EQ(frontEnd.ChannelControls.size(), 2u);
  const tBackgroundEdits before = session.BackgroundEdits();
  frontEnd.ChannelControls.clear();

  // One command changing two slots: both boxes' texts come in one report.
  session.AutoBackground();
  ASSERT_EQ(frontEnd.ChannelControls.size(), 1u);
  const TChannel &green = session.Channels().Channel(ChannelGreen);
  const tChannelControlStates &shown = frontEnd.ChannelControls.back()[ChannelGreen];
  EXPECT_NE(shown.PercentText, "5 %");
  EXPECT_EQ(shown.PercentText, FormatPercentText(green.BackgroundFraction));
  EXPECT_EQ(frontEnd.ChannelControls.back()[ChannelRed].PercentText, shown.PercentText);
  EXPECT_TRUE(shown.PercentEnabled && shown.ShowEnabled && shown.ShowChecked);
  const tChannelControlStates &blue = frontEnd.ChannelControls.back()[ChannelBlue];
  EXPECT_EQ(blue.PercentText, "5 %");
  EXPECT_FALSE(blue.PercentEnabled || blue.ShowEnabled);
  EXPECT_EQ(frontEnd.Controls[ChannelGreen].Text, shown.PercentText);

  // The box being typed in keeps the user's text until it is left.
  frontEnd.Controls[ChannelGreen].Focused = true;
  frontEnd.Controls[ChannelGreen].Text = "12";
  session.SetPercentText(ChannelGreen, "12");
  EXPECT_EQ(frontEnd.ChannelControls.back()[ChannelGreen].PercentText, "12 %");
  EXPECT_EQ(frontEnd.Controls[ChannelGreen].Text, "12");
  frontEnd.Controls[ChannelGreen].Focused = false;
  session.LeavePercentBox(ChannelGreen);
  EXPECT_EQ(frontEnd.Controls[ChannelGreen].Text, "12 %");

  // Undone, hidden, closed: each one report with what the command left.
  frontEnd.ChannelControls.clear();
  session.RestoreBackgroundEdits(before);
  session.SetChannelVisible(ChannelRed, false);
  session.CloseImages();
  ASSERT_EQ(frontEnd.ChannelControls.size(), 3u);
  EXPECT_EQ(frontEnd.ChannelControls[0][ChannelGreen].PercentText, "5 %");
  EXPECT_EQ(frontEnd.ChannelControls[0][ChannelRed].PercentText, "5 %");
  EXPECT_FALSE(frontEnd.ChannelControls[1][ChannelRed].ShowChecked);
  EXPECT_TRUE(frontEnd.ChannelControls[1][ChannelRed].ShowEnabled);
  for (const tChannelControlStates &slot : frontEnd.ChannelControls[2]) {
    EXPECT_EQ(slot.PercentText, "5 %");
    EXPECT_FALSE(slot.PercentEnabled || slot.ShowEnabled);
  }
}

TEST_F(Session, StatesFollowImagesPointsAndOutlines) {
  // At start-up "Show mask" and "No background subtraction" stay as the window starts.
  tCommandStates start = session.CommandStates();
  EXPECT_FALSE(start.ImageCommands || start.CopyResults || start.ClearRois);
  EXPECT_TRUE(start.ShowMask && start.NoBackgroundSubtraction);

  Load();
  tCommandStates loaded = session.CommandStates();
  EXPECT_TRUE(loaded.ImageCommands && loaded.ShowMask);
  EXPECT_FALSE(loaded.CopyResults || loaded.ClearRois || loaded.NoBackgroundSubtraction);

  // Outlines alone can be cleared, but there is nothing to copy.
  session.AddCell(Square);
  EXPECT_TRUE(session.CommandStates().ClearRois);
  EXPECT_FALSE(session.CommandStates().CopyResults);
  session.AddMeasurement(50, 40);
  EXPECT_TRUE(session.CommandStates().CopyResults);

  session.ClearRois();
  EXPECT_FALSE(session.CommandStates().ClearRois || session.CommandStates().CopyResults);
  session.CloseImages();
  const tCommandStates closed = session.CommandStates();
  EXPECT_FALSE(closed.ImageCommands || closed.ShowMask || closed.NoBackgroundSubtraction);
}

TEST_F(Session, UnsavedWorkCountsOutlinesAndTheirChanges) {
  Load();
  EXPECT_FALSE(session.HasUnsavedWork());
  session.AddCell(Square);
  EXPECT_TRUE(session.HasUnsavedWork());
  // Copying the results saves no outline.
  session.AddMeasurement(50, 40);
  session.CopyResults();
  EXPECT_TRUE(session.HasUnsavedWork());

  const std::string file = testing::TempDir() + "session-unsaved.rois.txt";
  session.SaveRois(file);
  EXPECT_FALSE(session.HasUnsavedWork());
  // A moved vertex is a change.
  tqvRegionOfInterest *cell = session.Pointer().CellBoundaries().front();
  cell->SetPoint(0, 12, 12);
  EXPECT_TRUE(session.HasUnsavedWork());
  cell->SetPoint(0, 10, 10);
  EXPECT_FALSE(session.HasUnsavedWork());
  session.MoveMeasurement(0, 51, 40);
  EXPECT_TRUE(session.HasUnsavedWork());
  session.ClearRois();
  EXPECT_FALSE(session.HasUnsavedWork());
  std::remove(file.c_str());
}

// Restoring N points writes each table cell once and selects once, so that
// a file of many points opens in linear time; it ends as N appends in turn
// would, with the last point selected and every point kept.
TEST_F(Session, RestoringIsLinearAndEndsAsAppendingInTurn) {
  Load();
  tRoiSet set;
  for (int i = 0; i < 3000; ++i)
    set.Points.push_back({i % Width, (i / Width) % Height});
  set.Points.push_back({3, 0}); // inside the first point's area: kept
  set.Cells.push_back(Square);
  table.CellWrites = 0;
  session.RestoreRois(set);

  const int rows = static_cast<int>(set.Points.size());
  // x, y and one channel per row, plus the header row and a last rewrite of the current one.
  EXPECT_LE(table.CellWrites, 3 * (rows + 2));
  ASSERT_EQ(session.Measure().Measurements().size(), set.Points.size());
  EXPECT_EQ(session.Measure().SelectedMeasurement(), rows - 1);
  EXPECT_EQ(session.Group().SelectedROI(), session.Measure().Measurements().back().ROI);
  EXPECT_EQ(table.CurrentRow(), rows);
  EXPECT_EQ(session.Pointer().CellBoundaries().size(), 1u);

  // The same values as points appended one by one.
  tRecordingFrontEnd otherFrontEnd;
  tSession other(otherFrontEnd, image);
  other.LoadSamples(ChannelGreen, Width, Height, Ramp(), "g.tif");
  for (const TPoint &point : set.Points)
    other.Measure().AppendMeasurement(point.X, point.Y);
  EXPECT_EQ(session.Measure().ResultsText(), other.Measure().ResultsText());
  EXPECT_EQ(table.Cell(2, rows), session.Measure().FormatValue(session.Measure().Measurements().back().Values[0]));
}

/// \brief A front end that logs, in order, what it is shown.
class tOrderFrontEnd : public tRecordingFrontEnd {
public:
  std::vector<std::string> Shown;
  void ShowZoom(const tViewZoom &Zoom) override { Shown.push_back("zoom " + Zoom.PercentText()); }
  void SetStatusText(const std::string &Text) override { Shown.push_back("status " + Text); }
  void PaintView(tqvGroupPicture &) override { Shown.push_back("paint"); }
  void ShowCommandStates(const tCommandStates &Value) override {
    tRecordingFrontEnd::ShowCommandStates(Value);
    Shown.push_back("states");
  }
};

TEST(SessionFrontEnd, WhatTheUserSeesComesOnceAtTheCommandsEnd) {
  tOrderFrontEnd frontEnd;
  tPictureImageControl image;
  image.Width = Width;
  image.Height = Height;
  tSession session(frontEnd, image);
  session.LoadSamples(ChannelGreen, Width, Height, Ramp(), "g.tif");
  session.SetViewArea(400, 300, 17);
  frontEnd.Shown.clear();
  // Three wheel notches: one zoom, one picture, before the states.
  session.ZoomSteps(3, 0, 0);
  EXPECT_EQ(frontEnd.Shown, (std::vector<std::string>{"zoom 300%", "paint", "states"}));
  // A move shows the samples under the pointer; nothing is painted.
  session.ActualSize(0, 0);
  frontEnd.Shown.clear();
  session.PointerMove(0, 12, 3);
  EXPECT_EQ(frontEnd.Shown, (std::vector<std::string>{"status (12, 3) G = 42", "states"}));

  // A refused load changes nothing to show, but still tells the states;
  // nothing it left pending leaks into the next command.
  frontEnd.Shown.clear();
  EXPECT_THROW(session.LoadSamples(ChannelRed, Width + 1, Height, tUInt16s((Width + 1) * Height), "r.tif"), EError);
  EXPECT_EQ(frontEnd.Shown, (std::vector<std::string>{"states"}));
  frontEnd.Shown.clear();
  EXPECT_THROW(session.LoadChannel(ChannelRed, "/nonexistent/r.tif"), std::exception);
  session.ZoomIn(0, 0);
  EXPECT_EQ(frontEnd.Shown, (std::vector<std::string>{"states", "zoom 150%", "paint", "states"}));
}

// Every way into the group: the measurements follow before the command ends.
TEST_F(Session, TheSelectedRecordFollowsTheGroupOnEveryPath) {
  Load();
  ShiftClick(5, 5);
  ShiftClick(20, 10);
  session.AddCell({{44, 30}, {60, 30}, {60, 46}, {44, 46}});
  const auto expectSelected = [this](int Record, const char *Path) {
    EXPECT_EQ(session.Measure().SelectedMeasurement(), Record) << Path;
    EXPECT_EQ(table.Row, Record + 1) << Path;
    tqvRegionOfInterest *const roi =
        Record >= 0 ? session.Measure().Measurements()[static_cast<std::size_t>(Record)].ROI : nullptr;
    if (roi) {
      EXPECT_EQ(session.Group().SelectedROI(), roi) << Path;
    }
  };

  // A press on a record's ROI, and one beside every ROI.
  session.PointerDown(mbLeft, ssLeft, 5, 5);
  session.PointerUp(mbLeft, 0, 5, 5);
  expectSelected(0, "press on a point");
  session.PointerDown(mbLeft, ssLeft, 2, 20);
  session.PointerUp(mbLeft, 0, 2, 20);
  expectSelected(-1, "press beside");

  // The Cells tab selects an outline: no record is.
  table.Row = 2;
  session.PickResultRow();
  expectSelected(1, "results grid");
  session.SelectCell(0);
  expectSelected(-1, "Cells tab");
  EXPECT_EQ(session.Group().SelectedROI(), session.Pointer().CellBoundaries()[0]);

  // Undo's restore selects as the edits say, not the last point appended.
  session.PointerDown(mbLeft, ssLeft, 5, 5);
  session.PointerUp(mbLeft, 0, 5, 5);
  const tRoiEdits edits = session.RoiEdits();
  session.RestoreRoiEdits(edits);
  expectSelected(0, "restore");

  // An outline too short to keep is selected on closing and then dropped:
  // the record chosen while it was drawn is no longer selected.
  session.PointerDown(mbLeft, ssCtrl | ssLeft, 10, 40);
  session.PointerUp(mbLeft, ssCtrl, 10, 40);
  ASSERT_TRUE(session.Pointer().Drawing());
  table.Row = 2;
  session.PickResultRow();
  expectSelected(1, "grid while drawing");
  session.PointerDown(mbLeft, ssLeft | ssDouble, 10, 40);
  session.PointerUp(mbLeft, 0, 10, 40);
  EXPECT_FALSE(session.Pointer().Drawing());
  EXPECT_EQ(session.Measure().SelectedMeasurement(), -1);
  EXPECT_EQ(table.Row, 0);
}

} // namespace
