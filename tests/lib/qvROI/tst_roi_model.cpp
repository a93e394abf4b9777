/*
 * Checks the ROI objects and their group through state alone, without drawing anything. The first
 * tests build ROIs with a null group and look at points, bounds and hit tests. A parameterized
 * table then runs failing calls and compares error number, text and unchanged state. The group
 * tests use RecordingGroup, whose Invalidated refers to the group's own list of repaint
 * rectangles, so they usually clear it after the set-up and compare what the next calls add.
 * Selection and ROI changes wait in a second list until they are taken.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "RoiTestSupport.h"
#include "qvROI.h"

namespace {

// ---- ROI objects without a group ----

TEST(RoiObject, NewObjectsHaveTheirStartValues) {
  tqvROIPoint Point(nullptr);
  EXPECT_EQ(Point.Points(), (tPoints{{0, 0}}));
  EXPECT_EQ(Point.PointCount(), 1);
  EXPECT_TRUE(Point.FixedPointCount());
  EXPECT_EQ(Point.HandleMargin(), 1);
  // Computed while Size and PenWidth were still 0: no margin yet.
  EXPECT_EQ(Point.Bounds(), (TRect{0, 0, 1, 1}));
  // Without a group no flush has ended the change, so the saved mark is still set; a ROI added to
  // a group outside a bracket reads false here, see AddingOutsideABracketRepaintsOnce.
  EXPECT_TRUE(Point.BoundsSaved());
  EXPECT_EQ(Point.Size(), 2);
  EXPECT_EQ(Point.Shape(), 0);
  EXPECT_EQ(Point.Color(), clRed);
  EXPECT_EQ(Point.FillColor(), clRed);
  EXPECT_EQ(Point.DisabledColor(), clNone);
  EXPECT_EQ(Point.PenWidth(), 1);
  EXPECT_EQ(Point.ActivePoint(), -1);
  EXPECT_TRUE(Point.Enabled() && Point.Visible() && Point.Closed() && Point.SkipDuplicatePoints());
  EXPECT_FALSE(Point.Filled() || Point.Selected());
  EXPECT_EQ(Point.PendingChange(), 0);

  tqvROIPolyline Line(nullptr);
  EXPECT_TRUE(Line.Points().empty());
  EXPECT_EQ(Line.PointCount(), 0);
  EXPECT_FALSE(Line.FixedPointCount());
  EXPECT_EQ(Line.HandleMargin(), 4);
  EXPECT_EQ(Line.Bounds(), (TRect{0, 0, 0, 0}));
  EXPECT_EQ(Line.Shape(), 2);
}

TEST(RoiObject, SettersKeepPenWidthAndSizeAtLeastOne) {
  tqvROIPoint Point(nullptr);
  Point.SetSize(0);
  Point.SetPenWidth(-3);
  EXPECT_EQ(Point.Size(), 1);
  EXPECT_EQ(Point.PenWidth(), 1);
  // A negative index becomes -1, which means no active point. An index past the last point is not
  // clamped but raises, as the SetActivePoint row of the error table shows.
  Point.SetActivePoint(-7);
  EXPECT_EQ(Point.ActivePoint(), -1);
}

TEST(RoiObject, BoundsReachOneMarkerWidthBeyondThePoint) {
  tqvROIPoint Point(nullptr);
  Point.SetSize(16);
  Point.SetPoint(0, 100, 50);
  // Size 16 + PenWidth 1 - 1 = 16 on every side of the one-pixel box (100, 50, 101, 51), which
  // gives 100 - 16 = 84 and 101 + 16 = 117.
  EXPECT_EQ(Point.Bounds(), (TRect{84, 34, 117, 67}));
  // Selecting is an appearance change: the handle margin enters at the next
  // geometry change.
  Point.SetSelected(true);
  EXPECT_EQ(Point.Bounds(), (TRect{84, 34, 117, 67}));
  // Setting the point to where it already lies reports no change, so it is moved away and back to
  // have the bounds computed again. Now the handle margin 1 counts too: 16 + 1 = 17, hence 100 -
  // 17 = 83 and 101 + 17 = 118.
  Point.SetPoint(0, 100, 51);
  Point.SetPoint(0, 100, 50);
  EXPECT_EQ(Point.Bounds(), (TRect{83, 33, 118, 68}));
}

TEST(RoiObject, PolylineBoundsIncludePenAndHandleSizes) {
  tqvROIPolyline Line(nullptr);
  Line.SetPoints({{10, 20}, {30, 25}, {15, 40}}, 2);
  // Size 2 + PenWidth 1 - 1 = 2 on every side of (10, 20, 31, 41).
  EXPECT_EQ(Line.Bounds(), (TRect{8, 18, 33, 43}));
  Line.SetSelected(true);
  Line.SetPenWidth(3);
  // A new pen width recomputes the bounds, and the selection set just before enters with them:
  // Size 2 + PenWidth 3 - 1 + HandleMargin 4 = 8 around (10, 20, 31, 41).
  EXPECT_EQ(Line.Bounds(), (TRect{2, 12, 39, 49}));
}

TEST(RoiObject, DuplicatesOfANeighbourAreNotInserted) {
  tqvROIPolyline Line(nullptr);
  Line.SetPoints({{5, 5}, {9, 9}}, 1);
  // A new point is compared with both neighbours of its place: here with point 0 before it, in the
  // AddPoint call with the last point, and in the insertion at 0 with the point that would follow
  // it. A match is dropped silently, not raised as an error.
  Line.InsertPoint(1, 5, 5);
  Line.AddPoint(9, 9);
  Line.InsertPoint(0, 5, 5);
  EXPECT_EQ(Line.Points(), (tPoints{{5, 5}, {9, 9}}));
  Line.InsertPoint(1, 7, 1);
  Line.AddPoint(5, 5); // equal to point 0, but that is no neighbour of the end
  EXPECT_EQ(Line.Points(), (tPoints{{5, 5}, {7, 1}, {9, 9}, {5, 5}}));
  EXPECT_EQ(Line.PointCount(), 4);
}

TEST(RoiObject, PointOperations) {
  tqvROIPolyline Line(nullptr);
  Line.SetPoints({{0, 0}, {4, 0}, {4, 4}}, 2);
  Line.SetActivePoint(2);
  Line.DeletePoint(0);
  EXPECT_EQ(Line.Points(), (tPoints{{4, 0}, {4, 4}}));
  EXPECT_EQ(Line.ActivePoint(), 2); // DeletePoint leaves it alone
  Line.MovePointBy(1, -4, 1);
  Line.SetLastPoint({7, 7});
  // DuplicateLastPoint stores its copy although SkipDuplicatePoints is on, the setting under which
  // InsertPoint and AddPoint drop an equal neighbour. RemoveDuplicatePoints later reduces the run
  // of (7, 7) to one point.
  Line.DuplicateLastPoint();
  EXPECT_EQ(Line.Points(), (tPoints{{4, 0}, {7, 7}, {7, 7}}));
  Line.AddPoint(7, 7);
  Line.AddPoint(1, 1);
  Line.RemoveDuplicatePoints();
  EXPECT_EQ(Line.Points(), (tPoints{{4, 0}, {7, 7}, {1, 1}}));
  EXPECT_EQ(Line.PointCount(), 3);
  Line.MoveBy(1, 2);
  EXPECT_EQ(Line.Points(), (tPoints{{5, 2}, {8, 9}, {2, 3}}));
  EXPECT_EQ(Line.GetPointX(1), 8);
  EXPECT_EQ(Line.GetPointY(2), 3);
  Line.ResetPoints();
  EXPECT_EQ(Line.PointCount(), 0);
  EXPECT_EQ(Line.Bounds(), (TRect{0, 0, 0, 0}));
  // High beyond the source is cut at its end.
  Line.SetPoints({{1, 1}, {2, 2}}, 5);
  EXPECT_EQ(Line.Points(), (tPoints{{1, 1}, {2, 2}}));
}

TEST(RoiObject, ScaleRoundsTiesToEven) {
  tqvROIPolyline Line(nullptr);
  // The first two arguments of Scale are the point that stays in place, the last two the factors
  // for x and y. Ties go to the even neighbour on both sides of zero, so mirrored points such as
  // (3, 5) and (-3, -5) stay mirrored.
  Line.SetPoints({{3, 5}, {-3, -5}, {10, 1}}, 2);
  Line.Scale(0, 0, 0.5, 0.5);
  // 1.5 -> 2, 2.5 -> 2, -1.5 -> -2, -2.5 -> -2, 0.5 -> 0.
  EXPECT_EQ(Line.Points(), (tPoints{{2, 2}, {-2, -2}, {5, 0}}));
  Line.Scale(2, 2, 2.5, 1);
  // (2-2)*2.5+2 = 2; (-2-2)*2.5+2 = -8; (5-2)*2.5+2 = 9.5 -> 10.
  EXPECT_EQ(Line.Points(), (tPoints{{2, 2}, {-8, -2}, {10, 0}}));
}

TEST(RoiObject, PointHitTestUsesTheWholeMarkerWidthLessOne) {
  tqvROIPoint Point(nullptr);
  Point.SetPoint(0, 10, 10);
  struct Case {
    int Size, X, Y;
    std::uint8_t Kind;
  };
  // The reach of a point marker is a radius. At size 2 it is 4: (14, 10) hits, while (13, 13) at
  // about 4.24 misses. At size 16 it is 15: (19, 22) lies 9 and 12 away, exactly 15, and hits;
  // (20, 22) at about 15.6 misses.
  const Case Cases[] = {
      {2, 14, 10, hkPoint},  {2, 15, 10, hkNone},  {2, 13, 13, hkNone},   {2, 10, 6, hkPoint},
      {16, 25, 10, hkPoint}, {16, 26, 10, hkNone}, {16, 19, 22, hkPoint}, {16, 20, 22, hkNone},
  };
  for (const Case &C : Cases) {
    Point.SetSize(C.Size);
    int Index = -5;
    EXPECT_EQ(Point.HitTest(C.X, C.Y, Index), C.Kind) << C.Size << " " << C.X << "," << C.Y;
    // The index is written on a miss as well, so callers must go by the returned kind and not by
    // the index.
    EXPECT_EQ(Index, 0);
  }
}

TEST(RoiObject, PolylineHitTestKindsAndTolerances) {
  tqvROIPolyline Line(nullptr);
  Line.SetPoints({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 3);
  struct Case {
    const char *Name;
    int X, Y;
    std::uint8_t Kind;
    int Index;
  };
  // A vertex is matched per axis, not by radius: (3, -4) is 5 away from (0, 0) and still hits.
  // With neither vertex nor edge in reach, Index holds the number of edges crossed to the left of
  // the position. From (10, 10) that is the left side alone, 1 and odd, so inside; from (30, 10)
  // it is both sides, 2 and even, so outside.
  const Case Cases[] = {
      {"vertex within 4", 3, -4, hkPoint, 0},
      {"vertex tolerance ends", 5, -3, hkEdge, 0},
      {"edge within 3", 10, 3, hkEdge, 0},
      {"closing edge", -3, 10, hkEdge, 3},
      {"inside: crossing count", 10, 10, hkBody, 1},
      {"outside left: no crossing", -10, 10, hkNone, 0},
      {"outside right: two crossings", 30, 10, hkNone, 2},
  };
  for (const Case &C : Cases) {
    int Index = -5;
    EXPECT_EQ(Line.HitTest(C.X, C.Y, Index), C.Kind) << C.Name;
    EXPECT_EQ(Index, C.Index) << C.Name;
  }
  // Selected widens the vertex tolerance by the handle margin.
  Line.SetSelected(true);
  int Index = -1;
  EXPECT_EQ(Line.HitTest(6, 0, Index), hkPoint);
  // The position lies on edge 0 in both calls, so the vertex test must come before the edge test.
  // At x = 6 the widened vertex still wins; at x = 7 it is out of reach and the edge is reported.
  EXPECT_EQ(Line.HitTest(7, 0, Index), hkEdge);
  // Open: no closing edge and no body.
  Line.SetClosed(false);
  EXPECT_EQ(Line.HitTest(10, 10, Index), hkNone);
  EXPECT_EQ(Line.HitTest(-3, 10, Index), hkNone);
}

TEST(RoiObject, TwoPointPolylineIsNeverClosed) {
  tqvROIPolyline Line(nullptr);
  Line.SetPoints({{0, 0}, {20, 20}}, 1);
  // The flag stays set with two points, but the hit test must also look at the point count: two
  // points enclose no area, so (15, 5) beside the line is neither edge nor body.
  ASSERT_TRUE(Line.Closed());
  int Index = 0;
  EXPECT_EQ(Line.HitTest(15, 5, Index), hkNone);
  EXPECT_EQ(Line.HitTest(10, 10, Index), hkEdge);
}

TEST(RoiObject, AssignCopiesPointsAndStyleButNotShape) {
  tqvROIPoint Point(nullptr);
  Point.SetPoint(0, 30, 40);
  Point.SetSize(12);
  Point.SetColor(0x00FFFF00);
  Point.SetShape(1);
  Point.SetSelected(true);

  tqvROIPolyline Line(nullptr);
  Line.SetPoints({{1, 1}, {5, 5}, {1, 9}}, 2);
  Line.SetActivePoint(2);
  Line.Assign(&Point);
  EXPECT_EQ(Line.Points(), (tPoints{{30, 40}}));
  EXPECT_EQ(Line.Size(), 12);
  EXPECT_EQ(Line.Color(), 0x00FFFF00u);
  EXPECT_EQ(Line.FillColor(), 0x00FFFF00u);
  EXPECT_EQ(Line.HandleMargin(), 1);
  EXPECT_EQ(Line.Shape(), 2);
  EXPECT_FALSE(Line.Selected());
  EXPECT_EQ(Line.ActivePoint(), -1);
  // Size 12 on every side of (30, 40, 31, 41). The source was selected, but its selection is not
  // taken over, so no handle margin is added; with it the box would begin at 17.
  EXPECT_EQ(Line.Bounds(), (TRect{18, 28, 43, 53}));

  tqvROIPoint Other(nullptr);
  Other.Assign(&Point);
  EXPECT_EQ(Other.Points(), (tPoints{{30, 40}}));
  EXPECT_EQ(Other.Size(), 12);
  EXPECT_EQ(Other.Shape(), 0);
  EXPECT_FALSE(Other.Selected());

  Other.Assign(&Other);
  EXPECT_EQ(Other.Points(), (tPoints{{30, 40}}));
  // A null source resets the ROI. The point count of a point ROI is fixed, so its single point
  // goes back to (0, 0) instead of being removed.
  Other.Assign(nullptr);
  EXPECT_EQ(Other.Points(), (tPoints{{0, 0}}));
}

// ---- errors ----

struct ErrorCase {
  // Becomes part of the test name once characters other than letters and digits are replaced, so
  // names must still differ after that.
  const char *Name;
  std::function<void(tqvROIPoint &, tqvROIPolyline &, tqvRegionOfInterestGroup &)> Call;
  // 0 stands for a point index out of range, 1 for a fixed number of points, 2 for classes that
  // cannot be assigned, 3 for a ROI not in the group and 4 for a ROI index out of range.
  int ErrorNo;
  const char *Message;
};

class RoiErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RoiErrors, RaiseTheTableMessageAndChangeNothing) {
  const ErrorCase &C = GetParam();
  RecordingGroup G;
  auto *Point = G.AddPoint(7, 8, 4);
  auto *Empty = new tqvROIPolyline(&G.Group);
  // The set-up itself asked for repaints. Emptying the list here lets the last check see just what
  // the failing call adds.
  G.Invalidated.clear();
  const tPoints Before = Point->Points();
  try {
    C.Call(*Point, *Empty, G.Group);
    FAIL() << "no error";
  } catch (const EROIError &E) {
    EXPECT_EQ(E.ErrorNo(), C.ErrorNo);
    EXPECT_STREQ(E.what(), C.Message);
  }
  EXPECT_EQ(Point->Points(), Before);
  EXPECT_EQ(Point->PointCount(), 1);
  EXPECT_EQ(Empty->PointCount(), 0);
  EXPECT_EQ(G.Group.Count(), 2);
  // A call that raises must close the update brackets it opened. A count left above 0 would hold
  // back the repaint requests of later changes.
  EXPECT_EQ(G.Group.UpdateCount(), 0);
  EXPECT_TRUE(G.Invalidated.empty());
}

// The arguments are chosen by the set-up: P has one point, so 1 is its first index out of range; L
// has none, so its last index is -1; the group holds two ROIs, so 2 is the first index Delete
// refuses. The "fixed" rows use P, whose points can be moved but not added or removed.
INSTANTIATE_TEST_SUITE_P(
    Table, RoiErrors,
    ::testing::Values(
        ErrorCase{"GetPointX", [](auto &P, auto &, auto &) { (void)P.GetPointX(1); }, 0,
                  "Point index (1) is out of range."},
        ErrorCase{"GetPointY", [](auto &P, auto &, auto &) { (void)P.GetPointY(-1); }, 0,
                  "Point index (-1) is out of range."},
        ErrorCase{"SetPoint", [](auto &P, auto &, auto &) { P.SetPoint(3, 1, 1); }, 0,
                  "Point index (3) is out of range."},
        ErrorCase{"MovePointBy", [](auto &P, auto &, auto &) { P.MovePointBy(1, 1, 1); }, 0,
                  "Point index (1) is out of range."},
        ErrorCase{"InsertPoint range", [](auto &, auto &L, auto &) { L.InsertPoint(1, 1, 1); }, 0,
                  "Point index (1) is out of range."},
        ErrorCase{"DeletePoint range", [](auto &, auto &L, auto &) { L.DeletePoint(0); }, 0,
                  "Point index (0) is out of range."},
        ErrorCase{"SetActivePoint", [](auto &P, auto &, auto &) { P.SetActivePoint(1); }, 0,
                  "Point index (1) is out of range."},
        ErrorCase{"SetLastPoint", [](auto &, auto &L, auto &) { L.SetLastPoint({1, 1}); }, 0,
                  "Point index (-1) is out of range."},
        ErrorCase{"DuplicateLastPoint", [](auto &, auto &L, auto &) { L.DuplicateLastPoint(); }, 0,
                  "Point index (0) is out of range."},
        ErrorCase{"InsertPoint fixed", [](auto &P, auto &, auto &) { P.InsertPoint(0, 1, 1); }, 1,
                  "This ROI has fixed number of points."},
        ErrorCase{"DeletePoint fixed", [](auto &P, auto &, auto &) { P.DeletePoint(0); }, 1,
                  "This ROI has fixed number of points."},
        ErrorCase{"SetPointCount fixed", [](auto &P, auto &, auto &) { P.SetPointCount(3); }, 1,
                  "This ROI has fixed number of points."},
        ErrorCase{"RemoveDuplicatePoints fixed", [](auto &P, auto &, auto &) { P.RemoveDuplicatePoints(); }, 1,
                  "This ROI has fixed number of points."},
        ErrorCase{"DuplicateLastPoint fixed", [](auto &P, auto &, auto &) { P.DuplicateLastPoint(); }, 1,
                  "This ROI has fixed number of points."},
        ErrorCase{"Assign", [](auto &P, auto &L, auto &) { P.Assign(&L); }, 2,
                  "Class tqvROIPolyline cannot be assigned to class tqvROIPoint."},
        ErrorCase{"Remove", [](auto &, auto &, auto &G) {
                    tqvROIPoint Stranger(nullptr);
                    G.Remove(&Stranger);
                  },
                  3, "Object is not found in the ROI group."},
        ErrorCase{"Insert", [](auto &, auto &, auto &G) {
                    tqvROIPoint Stranger(nullptr);
                    G.Insert(3, &Stranger);
                  },
                  4, "ROI index (3) is out of range."},
        ErrorCase{"Delete", [](auto &, auto &, auto &G) { G.Delete(2); }, 4, "ROI index (2) is out of range."},
        ErrorCase{"ChangedAt", [](auto &, auto &, auto &G) { G.ChangedAt(-1); }, 4,
                  "ROI index (-1) is out of range."}),
    [](const auto &Info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so
      // "InsertPoint range" becomes "InsertPoint_range". The cast to unsigned char is needed
      // because std::isalnum is undefined for negative values other than EOF.
      std::string Name = Info.param.Name;
      for (char &C : Name)
        if (!std::isalnum(static_cast<unsigned char>(C)))
          C = '_';
      return Name;
    });

TEST(RoiErrors, SelectWithActivePointOutOfRangeHasDeselectedFirst) {
  RecordingGroup G;
  auto *Point = G.AddPoint(7, 8, 4);
  Point->Select();
  ASSERT_TRUE(Point->Selected());
  try {
    // This case is kept out of the table, which demands that a failing call changes nothing. Here
    // the old selection is already cleared when the index is checked, but the bracket must still
    // be closed.
    G.Group.SelectWithActivePoint(1, 0);
    FAIL() << "no error";
  } catch (const EROIError &E) {
    EXPECT_STREQ(E.what(), "ROI index (1) is out of range.");
  }
  EXPECT_FALSE(Point->Selected());
  EXPECT_EQ(G.Group.UpdateCount(), 0);
}

// ---- change protocol and the group's repaint requests ----

TEST(RoiGroup, AddingOutsideABracketRepaintsOnce) {
  RecordingGroup G;
  auto *Point = new tqvROIPoint(&G.Group);
  ASSERT_EQ(G.Invalidated.size(), 1u);
  // The constructor joins the group and reports at once, with the start bounds computed before
  // Size and PenWidth have their values.
  EXPECT_EQ(G.Invalidated[0], (TRect{0, 0, 1, 1}));
  EXPECT_EQ(Point->Group(), &G.Group);
  EXPECT_EQ(G.Group.Count(), 1);
  EXPECT_FALSE(Point->BoundsSaved());
}

TEST(RoiGroup, ChangesInsideAHostBracketRepaintOnceAtItsEnd) {
  RecordingGroup G;
  G.Group.BeginUpdate();
  auto *Point = new tqvROIPoint(&G.Group);
  Point->SetPoint(0, 100, 50);
  Point->SetSize(16);
  Point->SetShape(2);
  Point->SetColor(0x00FFFF00);
  EXPECT_TRUE(G.Invalidated.empty());
  G.Group.EndUpdate();
  ASSERT_EQ(G.Invalidated.size(), 1u);
  // The rectangle does not reach back to the start position at (0, 0). A ROI added within the
  // bracket was not shown before, so its final bounds alone count.
  EXPECT_EQ(G.Invalidated[0], (TRect{84, 34, 117, 67}));
}

TEST(RoiGroup, ARoiBracketReportsOnceWithTheBoundsFromBeforeItsFirstChange) {
  RecordingGroup G;
  auto *Point = G.AddPoint(10, 10, 2);
  G.Invalidated.clear();
  Point->BeginUpdate();
  Point->SetSelected(true);
  // An appearance change such as the selection is pending as 1, a geometry change such as a moved
  // point raises it to 2, and EndUpdate sets it back to 0.
  EXPECT_EQ(Point->PendingChange(), 1);
  Point->SetPoint(0, 20, 10);
  Point->SetPoint(0, 30, 10);
  EXPECT_EQ(Point->PendingChange(), 2);
  EXPECT_TRUE(G.Invalidated.empty());
  Point->EndUpdate();
  EXPECT_EQ(Point->PendingChange(), 0);
  ASSERT_EQ(G.Invalidated.size(), 1u);
  // Old (8, 8, 13, 13) and new (30 +- 3 with the handle margin).
  EXPECT_EQ(G.Invalidated[0], (TRect{8, 7, 34, 14}));
  // The saved bounds are those from before the first change in the bracket, not those of the stop
  // at x = 20. Uniting them with the final bounds (27, 7, 34, 14) covers what was shown and what
  // is to be shown.
  EXPECT_EQ(Point->OldBounds(), (TRect{8, 8, 13, 13}));
}

TEST(RoiGroup, PointSetColorIsOneReport) {
  RecordingGroup G;
  auto *Point = G.AddPoint(10, 10, 2);
  G.Invalidated.clear();
  // SetColor on a point changes the fill colour as well; both must fall into one bracket, or the
  // group would get two requests.
  Point->SetColor(0x00FFFF00);
  EXPECT_EQ(Point->FillColor(), 0x00FFFF00u);
  EXPECT_EQ(G.Invalidated.size(), 1u);
}

TEST(RoiGroup, NoOpOperationsReportNothing) {
  RecordingGroup G;
  auto *Line = G.AddPolyline({{1, 1}, {9, 1}, {9, 9}}, true);
  G.Invalidated.clear();
  // Each call up to SetScale passes what already holds: factors of 1, offsets of 0, the same
  // position, and the start values for size, closing, colour and scale. The setters must compare
  // before they report.
  Line->Scale(0, 0, 1, 1);
  Line->MoveBy(0, 0);
  Line->MovePointBy(0, 0, 0);
  Line->SetPoint(1, 9, 1);
  Line->SetSize(2);
  Line->SetClosed(true);
  Line->SetColor(clRed);
  G.Group.SetScale(1.0);
  EXPECT_TRUE(G.Invalidated.empty());
}

TEST(RoiGroup, FlushUnitesOldAndNewAreasOfEveryChangedRoi) {
  RecordingGroup G;
  auto *A = G.AddPoint(10, 10, 2); // bounds (8, 8, 13, 13)
  auto *B = G.AddPoint(50, 50, 2); // (48, 48, 53, 53)
  G.AddPoint(200, 200, 2);         // untouched
  G.Invalidated.clear();
  G.Group.BeginUpdate();
  A->MoveBy(0, 20); // now (8, 28, 13, 33)
  B->SetEnabled(false);
  G.Group.EndUpdate();
  ASSERT_EQ(G.Invalidated.size(), 1u);
  // A contributes its old and new box, B its box at (48, 48, 53, 53). The ROI at (200, 200) did
  // not change, so it must not stretch the union to 203.
  EXPECT_EQ(G.Invalidated[0], (TRect{8, 8, 53, 53}));
  for (int I = 0; I < G.Group.Count(); ++I)
    EXPECT_FALSE(G.Group.Items(I)->BoundsSaved());
}

TEST(RoiGroup, DeleteRepaintsTheDeletedAreasAndAccumulatesInABracket) {
  RecordingGroup G;
  auto *A = G.AddPoint(10, 10, 2);
  auto *B = G.AddPoint(50, 50, 2);
  auto *C = G.AddPoint(90, 10, 2);
  G.Invalidated.clear();
  G.Group.Delete(0);
  ASSERT_EQ(G.Invalidated.size(), 1u);
  EXPECT_EQ(G.Invalidated[0], (TRect{8, 8, 13, 13}));
  // Delete takes the ROI out of the group but does not destroy it. It belongs to the caller from
  // here on, as do those passed to Remove.
  EXPECT_EQ(A->Group(), nullptr);
  delete A;

  G.Invalidated.clear();
  G.Group.BeginUpdate();
  C->MoveBy(0, 10); // shown at (88, 8, 93, 13) until the flush
  G.Group.Remove(B);
  G.Group.Remove(C);
  G.Group.EndUpdate();
  ASSERT_EQ(G.Invalidated.size(), 1u);
  EXPECT_EQ(G.Invalidated[0], (TRect{48, 8, 93, 53}));
  EXPECT_EQ(G.Group.Count(), 0);
  delete B;
  delete C;
}

TEST(RoiGroup, AssignRepaintsTheAreaTheRoiLeaves) {
  RecordingGroup G;
  auto *Target = G.AddPoint(10, 10, 2); // (8, 8, 13, 13)
  tqvROIPoint Source(nullptr);
  Source.SetPoint(0, 60, 60);
  Source.SetSize(2);
  G.Invalidated.clear();
  Target->Assign(&Source);
  ASSERT_EQ(G.Invalidated.size(), 1u);
  // The union of the box being left and the new one, (58, 58, 63, 63). With the new box alone, the
  // old marker would stay on the screen.
  EXPECT_EQ(G.Invalidated[0], (TRect{8, 8, 63, 63}));
}

TEST(RoiGroup, DestroyingARoiTakesItOutOfItsGroup) {
  RecordingGroup G;
  auto *A = G.AddPoint(10, 10, 2);
  auto *B = G.AddPoint(30, 30, 2);
  G.Group.SelectOnly(A);
  G.Invalidated.clear();
  delete A;
  EXPECT_EQ(G.Group.Count(), 1);
  EXPECT_EQ(G.Group.Items(0), B);
  // The destructor must also clear the group's selected ROI, which would otherwise point to freed
  // memory.
  EXPECT_EQ(G.Group.SelectedROI(), nullptr);
  ASSERT_EQ(G.Invalidated.size(), 1u);
  EXPECT_EQ(G.Invalidated[0], (TRect{8, 8, 13, 13}));
}

TEST(RoiGroup, ClearLeavesTheRoisWithoutAGroupAndAsksNoRepaint) {
  RecordingGroup G;
  auto *A = G.AddPoint(10, 10, 2);
  auto *B = G.AddPolyline({{1, 1}, {5, 5}}, false);
  G.Group.SelectOnly(A);
  G.Invalidated.clear();
  // Clear only detaches the ROIs, so the caller must delete them, whereas FreeAll destroys them.
  // Neither asks for a repaint; whoever calls them has to see to that.
  G.Group.Clear();
  EXPECT_TRUE(G.Invalidated.empty());
  EXPECT_EQ(G.Group.Count(), 0);
  EXPECT_EQ(G.Group.SelectedROI(), nullptr);
  EXPECT_EQ(A->Group(), nullptr);
  EXPECT_EQ(B->Group(), nullptr);
  A->MoveBy(1, 1); // reports to nobody
  EXPECT_TRUE(G.Invalidated.empty());
  delete A;
  delete B;
}

TEST(RoiGroup, FreeAllDestroysEveryRoiWithoutRepaint) {
  RecordingGroup G;
  G.AddPoint(10, 10, 2);
  G.AddPolyline({{1, 1}, {5, 5}}, false);
  G.Invalidated.clear();
  G.Group.FreeAll();
  EXPECT_EQ(G.Group.Count(), 0);
  EXPECT_EQ(G.Group.UpdateCount(), 0);
  EXPECT_TRUE(G.Invalidated.empty());
  new tqvROIPoint(&G.Group); // the group still works afterwards
  EXPECT_EQ(G.Group.Count(), 1);
}

TEST(RoiGroup, InsertPlacesAtTheIndexAndListInsertClamps) {
  RecordingGroup G;
  auto *A = G.AddPoint(10, 10, 2);
  auto *B = G.AddPoint(20, 10, 2);
  auto *C = new tqvROIPoint(nullptr);
  G.Group.Insert(1, C);
  EXPECT_EQ(C->Group(), &G.Group);
  ASSERT_EQ(G.Group.Count(), 3);
  EXPECT_EQ(G.Group.Items(0), A);
  EXPECT_EQ(G.Group.Items(1), C);
  EXPECT_EQ(G.Group.Items(2), B);

  tqvRegionOfInterests List;
  tqvROIPoint X(nullptr), Y(nullptr), Z(nullptr);
  // The list clamps a bad index where the group's Insert raises error 4: 5 into the empty list
  // lands at 0, and -2 goes to the front. Its Delete raises nothing for an index past the end
  // either.
  List.Insert(5, &X);
  List.Insert(-2, &Y);
  List.Insert(1, &Z);
  ASSERT_EQ(List.Length(), 3);
  EXPECT_EQ(List[0], &Y);
  EXPECT_EQ(List[1], &Z);
  EXPECT_EQ(List[2], &X);
  List.Delete(7);
  List.Delete(0);
  EXPECT_EQ(List.IndexOf(&Z), 0);
  EXPECT_EQ(List.IndexOf(&Y), -1);
}

TEST(RoiGroup, AReportWithNothingToRepaintStaysPending) {
  RecordingGroup G;
  auto *Line = new tqvROIPolyline(&G.Group); // empty bounds
  G.Invalidated.clear();
  // The only ROI has empty bounds, so there is no rectangle to request. The request stays pending
  // until a later change brings an area, here the first point of the line.
  G.Group.Changed(nullptr);
  EXPECT_TRUE(G.Invalidated.empty());
  EXPECT_TRUE(G.Group.InvalidatePending());
  Line->SetPoints({{4, 4}}, 0);
  ASSERT_EQ(G.Invalidated.size(), 1u);
  EXPECT_FALSE(G.Group.InvalidatePending());
}

TEST(RoiGroup, RepaintRectanglesWaitUntilTheyAreTaken) {
  RecordingGroup G;
  auto *Point = G.AddPoint(10, 10, 2);
  Point->MoveBy(1, 0);
  G.Group.SelectOnly(Point);
  EXPECT_FALSE(G.Group.InvalidatePending());
  const std::vector<TRect> Taken = G.Group.TakeInvalidRects();
  EXPECT_EQ(Taken.size(), 3u); // the point added, moved, selected: one bracket each
  EXPECT_TRUE(G.Group.InvalidRects().empty());
  Point->MoveBy(1, 0);
  EXPECT_EQ(G.Group.TakeInvalidRects().size(), 1u);
}

TEST(RoiGroup, ChangesWaitUntilTheyAreTaken) {
  using tChange = tqvROIGroupChange;
  RecordingGroup G;
  auto *A = G.AddPoint(10, 10, 8);
  auto *B = G.AddPoint(40, 10, 8);
  EXPECT_TRUE(G.Group.Changes().empty()); // adding and drawing report nothing
  // A Shift press toggles A, a drag moves B, a press beside both clears.
  tqvPointerSender *const NoSender = nullptr;
  ASSERT_TRUE(G.Group.MouseDown(NoSender, mbLeft, ssShift | ssLeft, 10, 10));
  ASSERT_TRUE(G.Group.MouseDown(NoSender, mbLeft, ssLeft, 40, 10));
  G.Group.MouseMove(NoSender, ssLeft, 45, 10);
  G.Group.MouseUp(NoSender, mbLeft, 0, 45, 10);
  // The result tells whether a ROI was hit. A press beside both returns false but still clears the
  // selection, which adds the last expected entry, the one without a ROI.
  EXPECT_FALSE(G.Group.MouseDown(NoSender, mbLeft, ssLeft, 90, 90));
  const std::vector<tChange> Expected = {
      {tChange::ckSelectionChanged, A, -1},      {tChange::ckSelectionChanged, A, -1}, {tChange::ckROIChanged, A, 0},
      {tChange::ckSelectionChanged, B, -1},      {tChange::ckSelectionChanged, B, -1}, {tChange::ckROIChanged, B, 0},
      {tChange::ckSelectionChanged, nullptr, -1}};
  EXPECT_EQ(G.Group.Changes(), Expected);
  EXPECT_EQ(G.Group.TakeChanges(), Expected);
  EXPECT_TRUE(G.Group.Changes().empty());

  // A ROI that leaves the group takes its changes along: none may reach it.
  B->Select();
  A->Select();
  delete A;
  // The entry for A is gone with A, since its pointer would be left dangling for whoever takes the
  // changes. The entry for B stays.
  EXPECT_EQ(G.Group.Changes(), (std::vector<tChange>{{tChange::ckSelectionChanged, B, -1}}));
  G.Group.ClearSelection();
  G.Group.FreeAll();
  EXPECT_TRUE(G.Group.Changes().empty());
}

TEST(RoiGroup, GetBoundsFollowsFlushes) {
  RecordingGroup G;
  EXPECT_EQ(G.Group.GetBounds(), (TRect{0, 0, 0, 0}));
  G.AddPoint(10, 10, 2);
  G.AddPolyline({{40, 5}, {60, 30}}, false);
  new tqvROIPolyline(&G.Group); // empty bounds count for nothing
  // The point gives (8, 8, 13, 13) and the polyline (38, 3, 63, 33). Uniting the empty (0, 0, 0,
  // 0) as if it were a real box would pull left and top to 0.
  EXPECT_EQ(G.Group.GetBounds(), (TRect{8, 3, 63, 33}));
}

TEST(RoiGroup, SetScaleRepaintsTheUnionOfAllBounds) {
  RecordingGroup G;
  G.AddPoint(10, 10, 2);
  G.AddPoint(50, 40, 2);
  G.Invalidated.clear();
  G.Group.SetScale(0.5);
  ASSERT_EQ(G.Invalidated.size(), 1u);
  // Bounds and repaint rectangles are in image coordinates, so the new scale does not halve them;
  // the ROI's own bounds stay as they were.
  EXPECT_EQ(G.Invalidated[0], (TRect{8, 8, 53, 43}));
  EXPECT_EQ(G.Group.Items(0)->Bounds(), (TRect{8, 8, 13, 13}));
}

TEST(RoiGroup, ColourSettingsRepaintOnlyWhenTheyChange) {
  RecordingGroup G;
  G.AddPoint(10, 10, 2);
  G.Invalidated.clear();
  G.Group.SetSelectionColor(clBlack);
  G.Group.SetDisabledColor(clSilver);
  EXPECT_TRUE(G.Invalidated.empty());
  G.Group.SetSelectionColor(0x0000FFFF);
  G.Group.SetDisabledColor(0x00303030);
  EXPECT_EQ(G.Invalidated.size(), 2u);
}

TEST(RoiGroup, ScaleConversionsRoundTiesToEven) {
  tqvRegionOfInterestGroup Group;
  Group.SetScale(0.5);
  struct Case {
    int X, Y, ToViewX, ToViewY;
  };
  // At half scale 1.5 -> 2, 2.5 -> 2, 0.5 -> 0, 3.5 -> 4, -1.5 -> -2, -0.5 -> 0 and 25.5 -> 26.
  const Case ToView[] = {{3, 5, 2, 2}, {1, 7, 0, 4}, {-3, -1, -2, 0}, {100, 51, 50, 26}};
  for (const Case &C : ToView) {
    int X = C.X, Y = C.Y;
    Group.ImageToView(X, Y);
    EXPECT_EQ((TPoint{X, Y}), (TPoint{C.ToViewX, C.ToViewY}));
  }
  int X = 3, Y = 5;
  Group.ViewToImage(X, Y);
  EXPECT_EQ((TPoint{X, Y}), (TPoint{6, 10}));

  Group.SetView(tqvViewTransform{1, 2, 10, -4});
  X = 3, Y = 5;
  Group.ImageToView(X, Y);
  EXPECT_EQ((TPoint{X, Y}), (TPoint{12, -2}));
  Group.ViewToImage(X, Y);
  // Rounding loses the odd coordinates, so the way back need not end at the start: (12 - 10) * 2 =
  // 4 and (-2 + 4) * 2 = 4, where (3, 5) went in.
  EXPECT_EQ((TPoint{X, Y}), (TPoint{4, 4}));

  // A ROI converts only when the group has an origin or a scale.
  tqvRegionOfInterestGroup Plain;
  auto *Point = new tqvROIPoint(&Plain);
  Point->SetPoint(0, 7, 9);
  EXPECT_EQ(Point->ViewPoints(), (tPoints{{7, 9}}));
  Plain.SetScale(0.5);
  EXPECT_EQ(Point->ViewPoints(), (tPoints{{4, 4}}));
  EXPECT_EQ(Point->ScaledSize(0), 0);
  // Half of 1 would round to 0 and the marker would vanish, so a size of 1 stays 1. Other sizes
  // round ties to even: 2.5 -> 2 and 3.5 -> 4.
  EXPECT_EQ(Point->ScaledSize(1), 1);
  EXPECT_EQ(Point->ScaledSize(5), 2);
  EXPECT_EQ(Point->ScaledSize(7), 4);
}

TEST(RoiGroup, HitTestPriority) {
  RecordingGroup G;
  auto *Lower = G.AddPoint(10, 10, 8);
  auto *Upper = G.AddPoint(12, 10, 8);
  int P = -5, I = -5;
  EXPECT_EQ(G.Group.HitTestAny(11, 10, P, I), hkPoint);
  // Both markers reach (11, 10). Among unselected ROIs the later one wins, but once Lower is
  // selected it comes first although Upper lies above it.
  EXPECT_EQ(I, 1);
  EXPECT_EQ(P, 0);

  Lower->Select();
  EXPECT_EQ(G.Group.HitTestAny(11, 10, P, I), hkPoint);
  EXPECT_EQ(I, 0);
  // HitTestAll looks at one selection state only.
  EXPECT_EQ(G.Group.HitTestAll(11, 10, false, true, P, I), hkPoint);
  EXPECT_EQ(I, 1);
  I = 0;
  EXPECT_EQ(G.Group.HitTestFrom(30, 10, false, true, P, I), hkNone);
  EXPECT_EQ(I, -1);

  G.Group.Enabled = false;
  EXPECT_EQ(G.Group.HitTestAny(11, 10, P, I), hkNone);
  EXPECT_EQ(P, -1);
  EXPECT_EQ(I, -1);
  I = 99;
  EXPECT_EQ(G.Group.HitTestFrom(11, 10, true, true, P, I), hkPoint);
  EXPECT_EQ(I, 0);
  (void)Upper;
}

TEST(RoiGroup, SelectionOperationsReportTheSelectedRoi) {
  RecordingGroup G;
  auto *A = G.AddPoint(10, 10, 2);
  auto *B = G.AddPoint(30, 10, 2);
  G.Invalidated.clear();
  G.TakeChanges();
  G.SelectionReports.clear();
  {
    // What the owner does on the changes, inside its bracket, is repainted
    // with the selection.
    tGroupUpdate Update(G.Group);
    A->Select();
    // Changes can be taken while the bracket is still open. The repaint rectangle appears when
    // Update goes out of scope, and by then it covers B as well.
    G.TakeChanges();
    EXPECT_EQ(G.LastSelectionPointIndex, -1);
    B->SetEnabled(false);
  }
  EXPECT_TRUE(A->Selected());
  EXPECT_EQ(G.Group.SelectedROI(), A);
  EXPECT_EQ(G.SelectionReports, (std::vector<tqvRegionOfInterest *>{A}));
  ASSERT_EQ(G.Invalidated.size(), 1u);
  EXPECT_EQ(G.Invalidated[0], (TRect{8, 8, 33, 13}));

  G.SelectionReports.clear();
  G.Group.SelectWithActivePoint(1, 0);
  G.TakeChanges();
  EXPECT_FALSE(A->Selected());
  EXPECT_TRUE(B->Selected());
  EXPECT_EQ(B->ActivePoint(), 0);
  // Selecting B and setting its active point are reported separately, so an owner must cope with
  // the same ROI twice in a row.
  EXPECT_EQ(G.SelectionReports, (std::vector<tqvRegionOfInterest *>{B, B}));

  G.SelectionReports.clear();
  G.Group.ClearSelection();
  G.TakeChanges();
  EXPECT_FALSE(B->Selected());
  EXPECT_EQ(G.Group.SelectedROI(), B); // kept
  EXPECT_EQ(G.SelectionReports, (std::vector<tqvRegionOfInterest *>{nullptr}));

  // An index out of range selects nothing and raises no error, unlike in SelectWithActivePoint. It
  // also drops the selected ROI that ClearSelection had kept.
  G.Group.SelectIndex(5);
  EXPECT_EQ(G.Group.SelectedROI(), nullptr);
}

TEST(RoiGroup, ShapeAndSizeOfAClass) {
  RecordingGroup G;
  auto *A = G.AddPoint(10, 10, 2);
  auto *Line = G.AddPolyline({{0, 0}, {5, 5}}, false);
  auto *B = G.AddPoint(30, 10, 2);
  EXPECT_EQ(G.Group.SetSizeOf(ROIClass<tqvROIPoint>, 12), 2);
  EXPECT_EQ(A->Size(), 12);
  EXPECT_EQ(B->Size(), 12);
  EXPECT_EQ(Line->Size(), 2);
  // The result counts the ROIs of the class. The 0x80 bit of the argument does not reach the
  // stored shape, which reads 2.
  EXPECT_EQ(G.Group.SetShapeOf(ROIClass<tqvROIPoint>, 0x82), 2);
  EXPECT_EQ(A->Shape(), 2);
  EXPECT_EQ(Line->Shape(), 2);
  // A null class matches all ROIs, and the base class given to ForEachROI below matches the
  // derived ones too, so both count 3.
  EXPECT_EQ(G.Group.SetShapeOf(nullptr, 1), 3);
  EXPECT_EQ(G.Group.ForEachROI(ROIClass<tqvRegionOfInterest>, [](tqvRegionOfInterest *) {}), 3);
  EXPECT_EQ(G.Group.ForEachROI(ROIClass<tqvROIPolyline>, [](tqvRegionOfInterest *) {}), 1);
}

} // namespace
