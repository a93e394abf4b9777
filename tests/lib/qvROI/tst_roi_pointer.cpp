/*
 * Drives a ROI group with simulated mouse input and checks selection, dragging, point editing,
 * cursors and capture, then the translation of Qt events, then hit zones against drawn pixels. The
 * fixture's helpers send a press, move or release to the group together with a recording view, and
 * then collect the change reports, so a test reads results after each step. Group state carries
 * over from one call to the next: a release ends the drag its press began, and a second press on a
 * ROI can act differently because the first one selected it. The last part needs no mouse
 * sequence: it paints a ROI into an image and asks the hit test about every pixel of it.
 */
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>

#include <gtest/gtest.h>

#include "RoiTestSupport.h"
#include "qvROI.h"
#include "qvROIInput.h"

namespace {

/// Records what the group asks of the view.
struct RecordingSender : tqvPointerSender {
  int Captures = 0;
  int Releases = 0;
  std::vector<TCursor> Cursors;
  void CapturePointer() override { ++Captures; }
  void ReleasePointer() override { ++Releases; }
  void SetCursor(TCursor Cursor) override { Cursors.push_back(Cursor); }
};

/// The window's action rules: point ROIs hit and move; polylines hit, move
/// and delete on vertices (not below 4 points), hit and insert on edges,
/// nothing inside.
const std::vector<tROIActionRule> HostPolicy = {{ROIClass<tqvROIPoint>, 11, 11, 11, 0},
                                                {ROIClass<tqvROIPolyline>, 27, 41, 0, 3}};

// Vertices are indexed in this order and edge N starts at vertex N: (30, 10) lies on edge 0, (50,
// 30) on edge 1 and (30, 50) on edge 2. The expected active points below follow from that.
const tPoints Square = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};

struct PointerFixture : ::testing::Test {
  RecordingGroup G;
  RecordingSender View;
  // Bound to a member of G, so G has to stay declared before it.
  std::vector<std::pair<tqvRegionOfInterest *, int>> &Changes = G.ROIChanges;

  void UseHostPolicy() { G.Group.ActionRules = HostPolicy; }
  // A left press gets ssLeft added, so tests pass only the modifiers. Other buttons get no
  // held-button bit. The result tells whether the group took the press.
  bool Down(int X, int Y, TShiftState Shift = 0, TMouseButton Button = mbLeft) {
    const bool Taken = G.Group.MouseDown(&View, Button, Shift | (Button == mbLeft ? ssLeft : 0), X, Y);
    G.TakeChanges();
    return Taken;
  }
  // The left button counts as held unless a test passes another Shift; pass 0 for a hover move.
  bool Move(int X, int Y, TShiftState Shift = ssLeft) {
    const bool Taken = G.Group.MouseMove(&View, Shift, X, Y);
    G.TakeChanges();
    return Taken;
  }
  bool Up(int X, int Y, TMouseButton Button = mbLeft) {
    const bool Taken = G.Group.MouseUp(&View, Button, 0, X, Y);
    G.TakeChanges();
    return Taken;
  }
};

// ---- presses that the group declines ----

TEST_F(PointerFixture, OnlyALeftPressOnARoiIsTaken) {
  // Declined presses differ in effect: the right and middle buttons leave the selection alone,
  // while a left press on empty ground clears it and reports a null selection.
  auto *Point = G.AddPoint(50, 50, 8);
  Point->Select();
  EXPECT_FALSE(Down(50, 50, 0, mbRight));
  EXPECT_FALSE(Down(50, 50, 0, mbMiddle));
  EXPECT_TRUE(Point->Selected());
  // Drops what Select() may have reported, so that the comparison below sees the empty press
  // alone.
  G.SelectionReports.clear();
  EXPECT_FALSE(Down(150, 150));
  EXPECT_FALSE(Point->Selected());
  EXPECT_EQ(G.SelectionReports, (std::vector<tqvRegionOfInterest *>{nullptr}));
  EXPECT_EQ(G.Group.DragROI(), nullptr);
  EXPECT_EQ(View.Captures, 0);
}

TEST_F(PointerFixture, MouseUpWithoutADragIsDeclined) {
  G.AddPoint(50, 50, 8);
  EXPECT_FALSE(Up(50, 50));
  ASSERT_TRUE(Down(50, 50));
  // A release of another button neither ends the drag nor gives up the capture; the left release
  // after it is still taken.
  EXPECT_FALSE(Up(50, 50, mbRight));
  EXPECT_TRUE(Up(50, 50));
  EXPECT_FALSE(Up(50, 50));
  EXPECT_EQ(View.Captures, 1);
  EXPECT_EQ(View.Releases, 1);
}

// ---- drag sequences ----

struct DragCase {
  const char *Name;
  // View pixels per image pixel. Press and Moves are in view pixels, Expected in image pixels, so
  // at 0.5 a press at (40, 20) meets the point at (80, 40).
  double Scale;
  bool Polyline; // else a point ROI of size 8 at (80, 40)
  TPoint Press;  // view pixels
  std::vector<TPoint> Moves;
  tPoints Expected;
  // Counts the moves that must report a change; moves inside the dead zone report none.
  int ChangeReports;
};

// PointerFixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DragSequences : public PointerFixture, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragSequences, MoveTheRoiAsSpecified) {
  const DragCase &C = GetParam();
  // The rules have to be in place before the press, as they decide whether an edge hit may move
  // the ROI.
  UseHostPolicy();
  G.Group.SetScale(C.Scale);
  tqvRegionOfInterest *ROI = nullptr;
  if (C.Polyline)
    ROI = G.AddPolyline(Square, true);
  else
    ROI = G.AddPoint(80, 40, 8);
  ASSERT_TRUE(Down(C.Press.X, C.Press.Y));
  EXPECT_TRUE(ROI->Selected());
  EXPECT_EQ(G.Group.DragROI(), ROI);
  EXPECT_FALSE(G.Group.DragMoved());
  EXPECT_EQ(View.Captures, 1);
  for (const TPoint &M : C.Moves)
    EXPECT_TRUE(Move(M.X, M.Y));
  EXPECT_EQ(ROI->Points(), C.Expected);
  EXPECT_EQ(static_cast<int>(Changes.size()), C.ChangeReports);
  // Runs before the release, while the group still holds the index of the dragged point.
  for (const auto &[Changed, P] : Changes) {
    EXPECT_EQ(Changed, ROI);
    EXPECT_EQ(P, G.Group.DragPointIndex());
  }
  // The release is far from the last move on purpose: during a drag it is taken wherever it
  // happens.
  EXPECT_TRUE(Up(0, 0));
  EXPECT_EQ(G.Group.DragROI(), nullptr);
  EXPECT_EQ(View.Releases, 1);
}

// The dead zone is measured in image pixels. At scale 1 a step of one pixel to (81, 40) changes
// nothing and (82, 40) moves the point, giving two reports for three moves. At half scale one view
// pixel is already two image pixels, so both moves count. Off centre, a press at (83, 42) on the
// point at (80, 40) keeps the offset (3, 2), so the pointer at (86, 30) puts the point at (83,
// 28).
INSTANTIATE_TEST_SUITE_P(
    Table, DragSequences,
    ::testing::Values(
        DragCase{"PointDeadZone", 1, false, {80, 40}, {{81, 40}, {80, 41}}, {{80, 40}}, 0},
        DragCase{"PointThreeRight", 1, false, {80, 40}, {{81, 40}, {82, 40}, {83, 40}}, {{83, 40}}, 2},
        // The point keeps its distance to the pointer from the press.
        DragCase{"PointPressedOffCentre", 1, false, {83, 42}, {{86, 42}, {86, 30}}, {{83, 28}}, 2},
        DragCase{"PointAtHalfScale", 0.5, false, {40, 20}, {{41, 20}, {42, 21}}, {{84, 42}}, 2},
        DragCase{"PolylineVertex", 1, true, {50, 12}, {{52, 12}, {60, 5}}, {{10, 10}, {60, 3}, {50, 50}, {10, 50}}, 2},
        DragCase{"PolylineVertexAtHalfScale",
                 0.5,
                 true,
                 {5, 5},
                 {{6, 5}, {7, 6}},
                 {{14, 12}, {50, 10}, {50, 50}, {10, 50}},
                 2},
        // Edges allow no move here: the drag selects and moves nothing.
        DragCase{"PolylineEdgeWithoutMove", 1, true, {30, 10}, {{30, 20}, {40, 30}}, Square, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(PointerFixture, AWholeRoiTrailsThePointerByTheFirstStep) {
  // Default actions: an edge press drags the whole polyline.
  auto *Line = G.AddPolyline(Square, true);
  // No host policy is set here, so the edge may be dragged, unlike in the table above.
  ASSERT_TRUE(Down(30, 10));
  EXPECT_EQ(G.Group.DragKind(), hkEdge);
  EXPECT_EQ(Line->ActivePoint(), 0);
  Move(30, 11); // dead zone
  Move(30, 13); // leaves it: no movement yet
  EXPECT_EQ(Line->Points(), Square);
  // The shift counts from (30, 13), where the dead zone was left, and not from the press: (32, 15)
  // moves every vertex by (2, 2). Two changes are expected although the points shift only in this
  // step.
  Move(32, 15);
  EXPECT_EQ(Line->Points(), (tPoints{{12, 12}, {52, 12}, {52, 52}, {12, 52}}));
  EXPECT_EQ(Changes.size(), 2u);
}

TEST_F(PointerFixture, EachDragStepIsFlushedOnItsOwn) {
  auto *Point = G.AddPoint(80, 40, 2); // bounds (78, 38, 83, 43)
  ASSERT_TRUE(Down(80, 40));
  // Forgets the areas invalidated by adding and selecting the point, leaving those of the move.
  G.Invalidated.clear();
  Move(83, 40);
  // One rectangle covers old and new place: the old bounds (78, 38, 83, 43) joined with the new
  // ones (81, 38, 86, 43) grown by a margin of 1 to (80, 37, 87, 44), which gives (78, 37, 87,
  // 44).
  ASSERT_EQ(G.Invalidated.size(), 1u);
  // Selected: the handle margin enters with the first geometry change.
  EXPECT_EQ(G.Invalidated[0], (TRect{78, 37, 87, 44}));
  EXPECT_EQ(Point->Points(), (tPoints{{83, 40}}));
}

// ---- modifiers and double clicks ----

TEST_F(PointerFixture, CtrlOnAnEdgeInsertsAPointAndDragsIt) {
  UseHostPolicy();
  auto *Line = G.AddPolyline(Square, true);
  // The press is one pixel off the edge, and the new vertex lands on the pointer at (30, 11), not
  // on the line. It goes in after the edge's first vertex, hence index 1, and the same press
  // starts dragging it.
  ASSERT_TRUE(Down(30, 11, ssCtrl));
  EXPECT_EQ(Line->Points(), (tPoints{{10, 10}, {30, 11}, {50, 10}, {50, 50}, {10, 50}}));
  EXPECT_TRUE(Line->Selected());
  EXPECT_EQ(Line->ActivePoint(), 1);
  EXPECT_EQ(G.Group.DragROI(), Line);
  EXPECT_EQ(G.Group.DragKind(), hkPoint);
  EXPECT_EQ(G.Group.DragPointIndex(), 1);
  EXPECT_TRUE(G.Group.DragActions() & raMove);
  EXPECT_EQ(Changes, (std::vector<std::pair<tqvRegionOfInterest *, int>>{{Line, 1}}));
  Move(30, 20, ssLeft | ssCtrl);
  EXPECT_EQ(Line->Points()[1], (TPoint{30, 20}));
}

TEST_F(PointerFixture, CtrlOnAVertexDeletesItDownToThreePoints) {
  UseHostPolicy();
  auto *Line = G.AddPolyline(Square, true);
  // Deleting leaves no active point and starts no drag, since the vertex under the pointer is
  // gone; the polyline itself stays selected.
  ASSERT_TRUE(Down(50, 50, ssCtrl));
  EXPECT_EQ(Line->Points(), (tPoints{{10, 10}, {50, 10}, {10, 50}}));
  EXPECT_TRUE(Line->Selected());
  EXPECT_EQ(Line->ActivePoint(), -1);
  EXPECT_EQ(G.Group.DragROI(), nullptr);
  EXPECT_EQ(Changes.size(), 1u);
  // Three points left: no deletion, but the press is still taken.
  EXPECT_TRUE(Down(10, 50, ssCtrl));
  EXPECT_EQ(Line->PointCount(), 3);
  EXPECT_EQ(Changes.size(), 1u);
}

TEST_F(PointerFixture, CtrlOnAPointRoiIsTakenAndChangesNothing) {
  UseHostPolicy();
  auto *Point = G.AddPoint(80, 40, 8);
  // Ctrl has nothing to insert or delete on a point ROI, but the press is still taken, so it must
  // not fall through to a ROI below or clear the selection.
  EXPECT_TRUE(Down(80, 40, ssCtrl));
  EXPECT_FALSE(Point->Selected());
  EXPECT_EQ(G.Group.DragROI(), nullptr);
  EXPECT_TRUE(Changes.empty());
}

TEST_F(PointerFixture, DoubleClickOnAVertexDeletesOnlyWhenSelected) {
  UseHostPolicy();
  auto *Line = G.AddPolyline(Square, true);
  // On an unselected polyline the double click acts as a plain press: it selects, makes vertex 1
  // active and starts a drag. The release below ends that drag before the second double click,
  // which finds the polyline selected and deletes.
  ASSERT_TRUE(Down(50, 10, ssDouble));
  EXPECT_EQ(Line->PointCount(), 4);
  EXPECT_TRUE(Line->Selected());
  EXPECT_EQ(Line->ActivePoint(), 1);
  EXPECT_EQ(G.Group.DragROI(), Line);
  Up(50, 10);
  ASSERT_TRUE(Down(50, 10, ssDouble));
  EXPECT_EQ(Line->Points(), (tPoints{{10, 10}, {50, 50}, {10, 50}}));
  EXPECT_EQ(Line->ActivePoint(), -1);
  EXPECT_EQ(G.Group.DragROI(), nullptr);
  // The report names the index the deleted vertex had, although the active point is already -1.
  EXPECT_EQ(Changes, (std::vector<std::pair<tqvRegionOfInterest *, int>>{{Line, 1}}));
}

TEST_F(PointerFixture, PlainPressOnAnEdgeInsertsOnlyOnASelectedPolylineWhenAllowed) {
  // Insertion needs both a polyline that was selected before the press and AllowPointInsert. The
  // three presses go through the cases in order and rely on the selection left by the first.
  UseHostPolicy();
  auto *Line = G.AddPolyline(Square, true);
  // Unselected: selected with the edge's first point active.
  G.Group.AllowPointInsert = true;
  ASSERT_TRUE(Down(50, 30));
  EXPECT_EQ(Line->PointCount(), 4);
  EXPECT_EQ(Line->ActivePoint(), 1);
  EXPECT_EQ(G.Group.DragKind(), hkEdge);
  Up(50, 30);
  // Selected, but insertion not allowed.
  G.Group.AllowPointInsert = false;
  ASSERT_TRUE(Down(30, 50));
  EXPECT_EQ(Line->PointCount(), 4);
  EXPECT_EQ(Line->ActivePoint(), 2);
  Up(30, 50);
  // Selected and allowed: the new point follows the pointer at once.
  G.Group.AllowPointInsert = true;
  ASSERT_TRUE(Down(30, 50));
  EXPECT_EQ(Line->Points(), (tPoints{{10, 10}, {50, 10}, {50, 50}, {30, 50}, {10, 50}}));
  EXPECT_EQ(Line->ActivePoint(), 3);
  EXPECT_EQ(G.Group.DragKind(), hkPoint);
  Move(30, 60);
  EXPECT_EQ(Line->Points()[3], (TPoint{30, 60}));
  // One report comes from the insertion and one from the move; the first two presses only select
  // and report nothing.
  EXPECT_EQ(Changes, (std::vector<std::pair<tqvRegionOfInterest *, int>>{{Line, 3}, {Line, 3}}));
}

TEST_F(PointerFixture, ShiftTogglesEnabledAndSelects) {
  UseHostPolicy();
  auto *Point = G.AddPoint(80, 40, 8);
  auto *Line = G.AddPolyline(Square, true);
  // Each Shift press flips Enabled, reports a change and selects, but starts no drag, so no
  // release is needed between the presses. Selecting the polyline later deselects the point.
  ASSERT_TRUE(Down(80, 40, ssShift));
  EXPECT_FALSE(Point->Enabled());
  EXPECT_TRUE(Point->Selected());
  EXPECT_EQ(G.Group.DragROI(), nullptr);
  ASSERT_TRUE(Down(80, 40, ssShift));
  EXPECT_TRUE(Point->Enabled());
  ASSERT_TRUE(Down(30, 10, ssShift)); // a boundary's edge
  EXPECT_FALSE(Line->Enabled());
  EXPECT_TRUE(Line->Selected());
  EXPECT_FALSE(Point->Selected());
  EXPECT_EQ(Changes.size(), 3u);
  // The press ends with a hover update at its position.
  ASSERT_FALSE(View.Cursors.empty());
  EXPECT_EQ(View.Cursors.back(), crCross);
}

TEST_F(PointerFixture, OtherModifierCombinationsAreTakenWithoutEffect) {
  UseHostPolicy();
  auto *Point = G.AddPoint(80, 40, 8);
  for (TShiftState Shift : {ssAlt, static_cast<TShiftState>(ssCtrl | ssShift)}) {
    EXPECT_TRUE(Down(80, 40, Shift));
    EXPECT_FALSE(Point->Selected());
    EXPECT_TRUE(Point->Enabled());
  }
  // The early way out for unsupported modifiers has to leave no update open on the group.
  EXPECT_EQ(G.Group.UpdateCount(), 0);
}

TEST_F(PointerFixture, AHitWithoutTheRequiredActionIsTransparent) {
  UseHostPolicy();
  // The point lies inside the square and below it. The policy gives a polyline's body no actions,
  // so the press passes through to the point.
  auto *Point = G.AddPoint(30, 30, 8);
  G.AddPolyline(Square, true); // drawn above the point ROI
  ASSERT_TRUE(Down(30, 30));
  EXPECT_TRUE(Point->Selected());
  EXPECT_EQ(G.Group.DragROI(), Point);
  Up(30, 30);
  // Inside the boundary away from any ROI: declined, selection cleared.
  EXPECT_FALSE(Down(20, 40));
  EXPECT_FALSE(Point->Selected());
}

TEST_F(PointerFixture, BodyPressesWithTheDefaultActions) {
  auto *Line = G.AddPolyline(Square, true);
  // On a body, plain presses toggle the selection and a double click toggles Enabled and selects.
  // Only the toggle of Enabled is reported, which leaves one change after three presses.
  ASSERT_TRUE(Down(30, 30));
  EXPECT_TRUE(Line->Selected());
  EXPECT_EQ(Line->ActivePoint(), 1); // the crossing count of the hit test
  EXPECT_EQ(G.Group.DragROI(), nullptr);
  ASSERT_TRUE(Down(30, 30));
  EXPECT_FALSE(Line->Selected());
  ASSERT_TRUE(Down(30, 30, ssDouble));
  EXPECT_FALSE(Line->Enabled());
  EXPECT_TRUE(Line->Selected());
  EXPECT_EQ(Changes, (std::vector<std::pair<tqvRegionOfInterest *, int>>{{Line, 1}}));
}

TEST_F(PointerFixture, HoverCursorsFollowTheHitKind) {
  UseHostPolicy();
  G.AddPolyline(Square, true);
  G.AddPoint(100, 100, 8);
  struct Case {
    int X, Y;
    TCursor Cursor;
  };
  const Case Cases[] = {
      {50, 12, crHandPoint}, {30, 10, crCross}, {30, 30, crDefault}, {99, 102, crHandPoint}, {200, 200, crDefault},
  };
  for (const Case &C : Cases) {
    View.Cursors.clear();
    // With no button held, each move sets the cursor once, even where nothing is hit. The body at
    // (30, 30) gives the default cursor because the policy allows nothing there.
    EXPECT_TRUE(Move(C.X, C.Y, 0));
    ASSERT_EQ(View.Cursors.size(), 1u) << C.X << "," << C.Y;
    EXPECT_EQ(View.Cursors[0], C.Cursor) << C.X << "," << C.Y;
  }
  // No hover update where the last drag ended.
  ASSERT_TRUE(Down(100, 100));
  Move(104, 100);
  Up(104, 100);
  View.Cursors.clear();
  // The pointer has not moved since the release at (104, 100), so this move must leave the cursor
  // alone.
  Move(104, 100, 0);
  EXPECT_TRUE(View.Cursors.empty());
}

TEST_F(PointerFixture, ADraggedRoiThatLeavesTheGroupEndsTheDrag) {
  auto *Point = G.AddPoint(80, 40, 8);
  ASSERT_TRUE(Down(80, 40));
  // Deleting the ROI in the middle of a drag has to clear the group's pointer to it and release
  // the capture. Later moves are still accepted, but the release is declined because no drag is
  // left.
  delete Point;
  EXPECT_EQ(G.Group.DragROI(), nullptr);
  EXPECT_EQ(View.Releases, 1);
  EXPECT_TRUE(Move(90, 40));
  EXPECT_FALSE(Up(90, 40));
}

TEST(RoiPointer, ButtonFromShift) {
  // Left wins over right and right over middle. With no button bit at all the answer is mbLeft,
  // whatever the modifiers.
  const std::pair<TShiftState, TMouseButton> Cases[] = {
      {0, mbLeft},          {ssShift | ssCtrl, mbLeft}, {ssLeft | ssRight, mbLeft}, {ssRight | ssMiddle, mbRight},
      {ssMiddle, mbMiddle},
  };
  for (const auto &[Shift, Button] : Cases)
    EXPECT_EQ(tqvRegionOfInterestGroup::ButtonFromShift(Shift), Button) << int(Shift);
}

TEST(RoiPointer, LookupRemovesPointEditingForAFixedPointCount) {
  // Has no rules added, so both lookups give built-in answers; Shift and the right button do not
  // change the polyline's.
  tROIActionManager Manager;
  tqvROIPoint Point(nullptr);
  tqvROIPolyline Line(nullptr);
  EXPECT_EQ(Manager.Lookup(0, mbLeft, &Point, hkPoint, false), raHit | raMove | 4 | 8);
  EXPECT_EQ(Manager.Lookup(ssShift, mbRight, &Line, hkBody, true), DefaultROIActions);
}

// ---- Qt's pointer events ----

TEST(RoiPointerInput, QtEventsBecomeButtonsAndShiftBits) {
  struct Case {
    const char *Name;
    Qt::MouseButton Button;
    Qt::MouseButtons Buttons;
    Qt::KeyboardModifiers Modifiers;
    bool DoubleClick;
    TMouseButton ExpectedButton;
    TShiftState ExpectedShift;
  };
  // Qt names no button in a move event, so the button then comes from those held, and is mbLeft if
  // none is. A release keeps its button but has no ssLeft, since Qt no longer lists it as held.
  // The Meta key and the back button add no shift bit.
  const Case Cases[] = {
      {"left press", Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, false, mbLeft, ssLeft},
      {"ctrl right press", Qt::RightButton, Qt::RightButton, Qt::ControlModifier, false, mbRight, ssCtrl | ssRight},
      {"shift alt middle", Qt::MiddleButton, Qt::MiddleButton, Qt::ShiftModifier | Qt::AltModifier, false, mbMiddle,
       ssShift | ssAlt | ssMiddle},
      {"double click", Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, true, mbLeft, ssLeft | ssDouble},
      {"left release", Qt::LeftButton, Qt::NoButton, Qt::NoModifier, false, mbLeft, 0},
      {"move with right held", Qt::NoButton, Qt::RightButton, Qt::NoModifier, false, mbRight, ssRight},
      {"move, nothing held", Qt::NoButton, Qt::NoButton, Qt::MetaModifier, false, mbLeft, 0},
      {"back button", Qt::BackButton, Qt::BackButton, Qt::NoModifier, false, mbExtra1, 0},
  };
  for (const Case &C : Cases) {
    const TPointerInput Input = PointerInputFromQt(C.Button, C.Buttons, C.Modifiers, C.DoubleClick);
    EXPECT_EQ(Input.Button, C.ExpectedButton) << C.Name;
    EXPECT_EQ(Input.Shift, C.ExpectedShift) << C.Name;
  }
}

TEST(RoiPointerInput, ADoubleClickEventCarriesTheMark) {
  // A device of the test's own: without an application Qt would make a
  // process-wide one that nobody frees.
  const QPointingDevice Mouse;
  const QPointF At(3, 4);
  // The mark comes from the event type alone; the ordinary press below has the same button and
  // lacks it.
  const QMouseEvent Double(QEvent::MouseButtonDblClick, At, At, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier,
                           &Mouse);
  const TPointerInput Input = PointerInputFromEvent(Double);
  EXPECT_EQ(Input.Button, mbLeft);
  EXPECT_EQ(Input.Shift, ssShift | ssLeft | ssDouble);
  const QMouseEvent Press(QEvent::MouseButtonPress, At, At, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, &Mouse);
  EXPECT_EQ(PointerInputFromEvent(Press).Shift, ssLeft);
}

TEST(RoiPointerInput, CursorShapes) {
  // The table is indexed by hit kind. A body has the move cursor here, although hovering shows it
  // only where the actions allow it.
  EXPECT_EQ(CursorShapeOf(HitCursors[hkNone]), Qt::ArrowCursor);
  EXPECT_EQ(CursorShapeOf(HitCursors[hkPoint]), Qt::PointingHandCursor);
  EXPECT_EQ(CursorShapeOf(HitCursors[hkEdge]), Qt::CrossCursor);
  EXPECT_EQ(CursorShapeOf(HitCursors[hkBody]), Qt::SizeAllCursor);
  EXPECT_EQ(CursorShapeOf(HitCursors[2]), Qt::SizeFDiagCursor);
  EXPECT_EQ(CursorShapeOf(HitCursors[3]), Qt::SizeBDiagCursor);
  EXPECT_EQ(CursorShapeOf(HitCursors[7]), Qt::SizeVerCursor);
  EXPECT_EQ(CursorShapeOf(HitCursors[8]), Qt::SizeHorCursor);
}

} // namespace

// ---- hit zones at other scales than full and half size ----

namespace {

/// Pixels of a view, true where set.
struct tViewMask {
  // Stored row by row. At and Mark do not check their arguments, so callers keep X and Y inside
  // the mask.
  int Width, Height;
  std::vector<bool> Set;
  tViewMask(int W, int H) : Width(W), Height(H), Set(static_cast<std::size_t>(W * H)) {}
  bool At(int X, int Y) const { return Set[static_cast<std::size_t>(Y * Width + X)]; }
  void Mark(int X, int Y) { Set[static_cast<std::size_t>(Y * Width + X)] = true; }
  /// Every pixel within Chebyshev distance R of a set one.
  tViewMask Grown(int R) const {
    // Grows along the rows first and then grows that result along the columns, which together fill
    // a square: with R = 1 a single pixel becomes three in a row, then a 3 by 3 block. The second
    // pass must read Rows and write Out, or pixels just marked would spread further. With R = 0
    // the result equals the mask.
    tViewMask Rows(Width, Height), Out(Width, Height);
    for (int Y = 0; Y < Height; ++Y)
      for (int X = 0; X < Width; ++X)
        for (int D = -R; D <= R && !Rows.At(X, Y); ++D)
          if (X + D >= 0 && X + D < Width && At(X + D, Y))
            Rows.Mark(X, Y);
    for (int Y = 0; Y < Height; ++Y)
      for (int X = 0; X < Width; ++X)
        for (int D = -R; D <= R && !Out.At(X, Y); ++D)
          if (Y + D >= 0 && Y + D < Height && Rows.At(X, Y + D))
            Out.Mark(X, Y);
    return Out;
  }
  /// Also the pixels the set ones enclose: a marker is grabbed inside its ring.
  tViewMask Filled() const {
    // Floods the outside from all four borders; whatever the flood cannot reach is set or
    // enclosed. It steps to the four direct neighbours only, so an outline whose pixels touch just
    // at corners still holds it back.
    tViewMask Outside(Width, Height);
    std::vector<TPoint> Stack;
    for (int X = 0; X < Width; ++X)
      Stack.insert(Stack.end(), {TPoint{X, 0}, TPoint{X, Height - 1}});
    for (int Y = 0; Y < Height; ++Y)
      Stack.insert(Stack.end(), {TPoint{0, Y}, TPoint{Width - 1, Y}});
    while (!Stack.empty()) {
      const TPoint P = Stack.back();
      Stack.pop_back();
      // The range tests come first because At may not be called outside the mask. Pixels pushed
      // more than once, such as the corners, are dropped here on their second visit, which also
      // ends the loop.
      if (P.X < 0 || P.Y < 0 || P.X >= Width || P.Y >= Height || At(P.X, P.Y) || Outside.At(P.X, P.Y))
        continue;
      Outside.Mark(P.X, P.Y);
      Stack.insert(Stack.end(),
                   {TPoint{P.X + 1, P.Y}, TPoint{P.X - 1, P.Y}, TPoint{P.X, P.Y + 1}, TPoint{P.X, P.Y - 1}});
    }
    tViewMask Out(Width, Height);
    for (int Y = 0; Y < Height; ++Y)
      for (int X = 0; X < Width; ++X)
        if (!Outside.At(X, Y))
          Out.Mark(X, Y);
    return Out;
  }
  /// The first set pixel that Other does not have, or (-1, -1).
  TPoint NotIn(const tViewMask &Other) const {
    for (int Y = 0; Y < Height; ++Y)
      for (int X = 0; X < Width; ++X)
        if (At(X, Y) && !Other.At(X, Y))
          return {X, Y};
    return {-1, -1};
  }
};

struct tHitZoneCase {
  const char *Name;
  // The scale as a fraction, view pixels over image pixels: 3 and 2 enlarge by 1.5, 1 and 32
  // reduce to a thirty-second.
  std::int32_t Num, Den;
};

class HitZones : public ::testing::TestWithParam<tHitZoneCase> {};

} // namespace

// Zoomed in or out, a ROI is grabbed where it is drawn, give or take a few
// view pixels (enlarged, the pointer is known to the image pixel only, so
// one block more): the drawing and the hit test of every view pixel are
// compared pixel by pixel.
TEST_P(HitZones, WhatIsGrabbedIsWhatIsDrawn) {
  const tHitZoneCase C = GetParam();
  const tqvViewTransform View{C.Num, C.Den, 0, 0};
  // A vertex grabs a square; its rounded handle leaves the corners out.
  const int Slack = 4 + (View.Enlarges() ? static_cast<int>(CeilDiv(C.Num, C.Den)) : 0);
  // Turns view positions into image ones, so the ROI covers about the same part of the canvas at
  // each scale. It serves X and Y alike.
  auto ToImage = [&View](int V) { return View.ViewToImageX(V); };
  struct tLook {
    const char *Name;
    bool Outline, Selected;
    std::uint8_t Shape;
  };
  for (const tLook Look : {tLook{"round point", false, false, 0}, tLook{"square point", false, false, 2},
                           tLook{"selected point", false, true, 0}, tLook{"outline", true, false, 1},
                           tLook{"selected outline", true, true, 1}}) {
    SCOPED_TRACE(std::string(C.Name) + ", " + Look.Name);
    // A new group for each look, so nothing from the previous one is drawn or hit.
    RecordingGroup G;
    G.Group.SetView(View);
    tqvRegionOfInterest *ROI = nullptr;
    if (Look.Outline) {
      // As the window draws a cell outline.
      ROI =
          G.AddPolyline({{ToImage(40), ToImage(50)}, {ToImage(200), ToImage(70)}, {ToImage(120), ToImage(190)}}, true);
      G.Group.BeginUpdate();
      ROI->SetColor(0x0000FFFF);
      ROI->SetSize(6);
      ROI->SetPenWidth(1);
      ROI->SetEnabled(true);
      ROI->SetShape(Look.Shape);
    } else {
      ROI = G.AddPoint(ToImage(120), ToImage(110), 16);
      G.Group.BeginUpdate();
      ROI->SetColor(0x00FFFF00);
      ROI->SetEnabled(true);
      ROI->SetShape(Look.Shape);
    }
    ROI->SetSelected(Look.Selected);
    // Closes the update that either branch opened, before anything is painted or hit.
    G.Group.EndUpdate();

    QImage Canvas(240, 240, QImage::Format_RGB32);
    Canvas.fill(Qt::black);
    {
      // The inner block ends the painter before the pixels are read.
      QPainter Painter(&Canvas);
      tqvGroupPicture(G.Group).DrawAll(Painter);
    }
    tViewMask Drawn(Canvas.width(), Canvas.height()), Grabbed(Canvas.width(), Canvas.height());
    for (int Y = 0; Y < Canvas.height(); ++Y)
      for (int X = 0; X < Canvas.width(); ++X) {
        // Any pixel that is not black counts as drawn, so the ROI colours above must differ from
        // the background.
        if (Canvas.pixel(X, Y) != QColor(Qt::black).rgb())
          Drawn.Mark(X, Y);
        int P = 0, I = 0;
        // The hit test works in image coordinates. At 8x, 8 by 8 view pixels share one image pixel
        // and so one answer, which is why the comparisons allow for a block.
        const std::uint8_t K = G.Group.HitTestAny(View.ViewToImageX(X), View.ViewToImageY(Y), P, I);
        // The inside of an outline answers no press in the window.
        if (K != hkNone && K != hkBody)
          Grabbed.Mark(X, Y);
      }
    // The inside of an outline is its body; a point marker is grabbed inside its ring.
    if (!Look.Outline)
      Drawn = Drawn.Filled();
    // Each mask is compared with the other one grown, never with itself grown, so a deviation up
    // to Slack passes and a larger one shows up at a definite pixel.
    const TPoint Ungrabbable = Drawn.NotIn(Grabbed.Grown(Slack));
    EXPECT_EQ(Ungrabbable.X, -1) << "drawn, not grabbed near (" << Ungrabbable.X << ", " << Ungrabbable.Y << ")";
    const TPoint Undrawn = Grabbed.NotIn(Drawn.Grown(Slack));
    EXPECT_EQ(Undrawn.X, -1) << "grabbed, nothing drawn near (" << Undrawn.X << ", " << Undrawn.Y << ")";
    // Nor only at a pixel here and there: all of it and a pixel around.
    const int Block = View.Enlarges() ? static_cast<int>(CeilDiv(C.Num, C.Den)) : 0;
    // Stricter than the first comparison: at reduced scales Block is 0, so each drawn pixel and
    // its direct neighbours must be grabbed exactly there.
    const TPoint Missed = Drawn.Grown(1).NotIn(Grabbed.Grown(Block));
    EXPECT_EQ(Missed.X, -1) << "not grabbed beside what is drawn at (" << Missed.X << ", " << Missed.Y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, HitZones,
                         ::testing::Values(tHitZoneCase{"8x", 8, 1}, tHitZoneCase{"4x", 4, 1},
                                           tHitZoneCase{"1.5x", 3, 2}, tHitZoneCase{"2/3", 2, 3},
                                           tHitZoneCase{"1/4", 1, 4}, tHitZoneCase{"1/8", 1, 8},
                                           tHitZoneCase{"1/32", 1, 32}),
                         [](const auto &Info) {
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, so "1.5x" becomes "1_5x" and "2/3" becomes "2_3". The names
                           // must still differ after this. The cast is needed because isalnum is
                           // undefined for negative char values.
                           std::string Name = Info.param.Name;
                           for (char &c : Name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return Name;
                         });
