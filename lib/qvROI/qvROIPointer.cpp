/*
 * Turns pointer presses, moves and releases into edits of the group's ROIs: selecting, enabling,
 * inserting, deleting and dragging. A press is converted to image coordinates, hit-tested and
 * matched with the actions permitted for the part it met. If it begins a drag, StartDrag fills the
 * FDrag fields and MouseMove works from them until MouseUp or EndDrag clears FDragROI, the field
 * that marks a drag as running. A move without a drag only picks the cursor.
 */
#include "qvROI.h"

#include <cstdlib>

#include "qvROIPrivate.h"

using namespace qvroi;

tROIActions tROIActionManager::Lookup(TShiftState, TMouseButton, const tqvRegionOfInterest *ROI, std::uint8_t,
                                      bool) const {
  tROIActions Actions = DefaultROIActions;
  if (ROI && ROI->FixedPointCount())
    Actions &= static_cast<tROIActions>(~(raDeletePoint | raInsertPoint));
  return Actions;
}

// With several buttons held, left wins over right and right over middle. With none held the answer
// is left, so hovering asks for the actions a left press would get.
TMouseButton tqvRegionOfInterestGroup::ButtonFromShift(TShiftState Shift) {
  if (Shift & ssLeft)
    return mbLeft;
  if (Shift & ssRight)
    return mbRight;
  if (Shift & ssMiddle)
    return mbMiddle;
  return mbLeft;
}

void tqvRegionOfInterestGroup::QueryActions(TMouseButton Button, TShiftState Shift, tROIActions &Actions,
                                            std::uint8_t Kind, int PointIndex, int ROIIndex) {
  // For a body hit PointIndex is a crossing count: a count not below the
  // point count gets no actions.
  if (ROIIndex >= 0 && ROIIndex < Count() && PointIndex < FItems[ROIIndex]->PointCount()) {
    const tqvRegionOfInterest *ROI = FItems[ROIIndex];
    Actions = FActionManager.Lookup(Shift, Button, ROI, Kind, (Shift & ssDouble) != 0);
    // The first rule whose class test accepts the ROI replaces Lookup's answer outright, and later
    // rules are not consulted.
    for (const tROIActionRule &Rule : ActionRules) {
      if (Rule.Class == nullptr || !Rule.Class(ROI))
        continue;
      Actions = IsPointKind(Kind) ? Rule.OnPoint : IsEdgeKind(Kind) ? Rule.OnEdge : Rule.OnBody;
      // With KeepPoints at 3, a ROI of four points may lose one, and a ROI of three may not.
      if (ROI->PointCount() <= Rule.KeepPoints)
        Actions &= static_cast<tROIActions>(~raDeletePoint);
      break;
    }
  } else {
    Actions = 0;
  }
}

std::uint8_t tqvRegionOfInterestGroup::HitTestForAction(int X, int Y, tROIActions Required, TShiftState Shift,
                                                        TMouseButton Button, tROIActions &Actions, int &PointIndex,
                                                        int &ROIIndex) {
  if (Enabled) {
    // Selected ROIs get the first full pass, so one of them wins over an unselected ROI with a
    // higher index. Each pass runs from the last index down.
    for (const bool SelectedWanted : {true, false}) {
      ROIIndex = Count() - 1;
      while (ROIIndex >= 0) {
        const std::uint8_t K = HitTestFrom(X, Y, SelectedWanted, true, PointIndex, ROIIndex);
        if (K == hkNone)
          break;
        QueryActions(Button, Shift, Actions, K, PointIndex, ROIIndex);
        if (Actions & Required)
          return K;
        // Hit without the required action: transparent, try the ROIs below.
        --ROIIndex;
      }
    }
  }
  ROIIndex = -1;
  PointIndex = -1;
  return hkNone;
}

bool tqvRegionOfInterestGroup::MouseDown(tqvPointerSender *Sender, TMouseButton Button, TShiftState Shift, int X,
                                         int Y) {
  // ViewToImage overwrites X and Y, while MouseMove does its own conversion and so needs the view
  // position.
  const int ViewX = X;
  const int ViewY = Y;
  ViewToImage(X, Y);
  if (Button != mbLeft)
    return false;
  tROIActions Actions = 0;
  int P = -1;
  int I = -1;
  std::uint8_t K = HitTestForAction(X, Y, raHit, Shift, Button, Actions, P, I);
  if (K == hkNone || I < 0) {
    ClearSelection();
    return false;
  }
  tqvRegionOfInterest *ROI = FItems[I];
  tGroupUpdate update(*this);
  // The modifiers are compared as a whole: a combination that equals none of the cases below
  // changes nothing, yet the press still counts as handled.
  const TShiftState M = Shift & ssModifiers;
  const bool DoubleClick = (Shift & ssDouble) != 0;
  if (M == 0) {
    if (K == hkBody) {
      if (DoubleClick) {
        ROI->SetEnabled(!ROI->Enabled());
        ROIChanged(ROI, P);
        SelectWithActivePoint(I, P);
      } else if (ROI->Selected()) {
        ClearSelection();
      } else {
        SelectWithActivePoint(I, P);
      }
    } else if (IsEdgeKind(K) && (Actions & raInsertPoint) && ROI->Selected() && AllowPointInsert) {
      // The new point follows the pointer at once.
      ROI->InsertPoint(P + 1, X, Y);
      // An insert on edge 2 puts the new point at index 3. P and K must follow it before the
      // actions are queried again, since a point's actions can differ from its edge's.
      ++P;
      K = hkPoint;
      QueryActions(Button, Shift, Actions, K, P, I);
      ROIChanged(ROI, P);
      StartDrag(Sender, I, P, K, Actions, X, Y);
    } else if (IsPointKind(K) && DoubleClick && (Actions & raDeletePoint) && ROI->Selected()) {
      ROI->DeletePoint(P);
      ROIChanged(ROI, P);
      // Index P now belongs to the next point or to none, so no point stays active.
      SelectWithActivePoint(I, -1);
    } else {
      StartDrag(Sender, I, P, K, Actions, X, Y);
    }
  } else if (M == ssCtrl) {
    bool Edited = false;
    if (IsPointKind(K) && (Actions & raDeletePoint)) {
      ROI->DeletePoint(P);
      SelectWithActivePoint(I, -1);
      Edited = true;
    } else if (IsEdgeKind(K) && (Actions & raInsertPoint)) {
      // Unlike the plain press, Ctrl needs neither a selected ROI nor AllowPointInsert.
      ROI->InsertPoint(P + 1, X, Y);
      ++P;
      K = hkPoint;
      SelectWithActivePoint(I, P);
      QueryActions(Button, Shift, Actions, K, P, I);
      StartDrag(Sender, I, P, K, Actions, X, Y);
      Edited = true;
    }
    if (Edited) {
      ROIChanged(ROI, P);
      MouseMove(Sender, Shift, ViewX, ViewY);
    }
  } else if (M == ssShift) {
    SelectWithActivePoint(I, P);
    ROI->SetEnabled(!ROI->Enabled());
    ROIChanged(ROI, P);
    MouseMove(Sender, Shift, ViewX, ViewY);
  }
  return true;
}

void tqvRegionOfInterestGroup::StartDrag(tqvPointerSender *Sender, int I, int P, std::uint8_t K, tROIActions Actions,
                                         int X, int Y) {
  SelectWithActivePoint(I, P);
  tqvRegionOfInterest *ROI = FItems[I];
  if (Sender)
    Sender->CapturePointer();
  FDragSender = Sender;
  FDragROI = ROI;
  FDragPointIndex = P;
  FDownX = X;
  FDownY = Y;
  if (K == hkPoint) {
    // The point's start position lets MouseMove place it by total offset from the press.
    FOrigX = ROI->GetPointX(P);
    FOrigY = ROI->GetPointY(P);
  }
  FDragMoved = false;
  FDragKind = K;
  FDragActions = Actions;
}

void tqvRegionOfInterestGroup::EndDrag() {
  if (!FDragROI)
    return;
  tqvPointerSender *Sender = FDragSender;
  // The drag fields are cleared before the release, so a call back into the group from there finds
  // no drag running.
  FDragROI = nullptr;
  FDragSender = nullptr;
  FDragMoved = false;
  if (Sender)
    Sender->ReleasePointer();
}

bool tqvRegionOfInterestGroup::MouseMove(tqvPointerSender *Sender, TShiftState Shift, int X, int Y) {
  ViewToImage(X, Y);
  if (X == FLastX && Y == FLastY)
    return true;
  if (!FDragROI) {
    int P = -1;
    int I = -1;
    const std::uint8_t K = HitTestAny(X, Y, P, I);
    tROIActions Actions = 0;
    QueryActions(ButtonFromShift(Shift), Shift, Actions, K, P, I);
    if (Sender)
      Sender->SetCursor((Actions & raHit) && K < HitCursors.size() ? HitCursors[K] : crDefault);
    return true;
  }
  if (!(FDragActions & raMove))
    return true;
  if (!FDragMoved) {
    // Dead zone: a press with a trembling hand moves nothing.
    if (std::abs(X - FDownX) + std::abs(Y - FDownY) <= 1)
      return true;
    FDragMoved = true;
    // A move of the whole ROI counts from here: pressed at x 10 and moved to 12, it shifts by 0,
    // then by 1 at 13. A dragged point takes the full offset of 2 at once.
    FLastX = X;
    FLastY = Y;
  }
  if (IsPointKind(FDragKind))
    FDragROI->SetPoint(FDragPointIndex, FOrigX + X - FDownX, FOrigY + Y - FDownY);
  else
    FDragROI->MoveBy(X - FLastX, Y - FLastY);
  ROIChanged(FDragROI, FDragPointIndex);
  FLastX = X;
  FLastY = Y;
  return true;
}

bool tqvRegionOfInterestGroup::MouseUp(tqvPointerSender *Sender, TMouseButton Button, TShiftState, int, int) {
  if (Button != mbLeft || !FDragROI)
    return false;
  FDragROI = nullptr;
  FDragSender = nullptr;
  FDragMoved = false;
  if (Sender)
    Sender->ReleasePointer();
  return true;
}
