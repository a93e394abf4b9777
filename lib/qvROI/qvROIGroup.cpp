#include "qvROI.h"

#include "qvROIPrivate.h"

using namespace qvroi;

// ---- list ----

int tqvRegionOfInterests::IndexOf(const tqvRegionOfInterest *ROI) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I] == ROI)
      return static_cast<int>(I);
  return -1;
}

void tqvRegionOfInterests::Insert(int I, tqvRegionOfInterest *ROI) {
  if (IndexOf(ROI) < 0)
    FItems.push_back(ROI);
  // A new ROI now stands last and is moved to I, which is clamped to the list: C put at 0 into A,
  // B gives C, A, B.
  const int Last = Length() - 1;
  I = Max(0, Min(I, Last));
  tqvRegionOfInterest *Moved = FItems[static_cast<size_t>(Last)];
  FItems.erase(FItems.begin() + Last);
  FItems.insert(FItems.begin() + I, Moved);
}

void tqvRegionOfInterests::Delete(int I) {
  if (I >= 0 && I < Length())
    FItems.erase(FItems.begin() + I);
}

// ---- group: construction ----

tqvRegionOfInterestGroup::tqvRegionOfInterestGroup() = default;

tqvRegionOfInterestGroup::~tqvRegionOfInterestGroup() {
  // The view may already be gone: a drag ends with the group, not with it.
  FDragSender = nullptr;
  // With the sender cleared, the EndDrag inside FreeAll resets the drag without calling
  // ReleasePointer.
  FreeAll();
}

void tqvRegionOfInterestGroup::Insert(int I, tqvRegionOfInterest *ROI) {
  if (I < 0 || I > Count())
    RaiseROIIndex(I);
  // A ROI is listed exactly while it belongs to the group: one joining at
  // the end is appended without searching the list, so that adding N ROIs
  // costs N steps, not N^2.
  if (ROI->FGroup != this && I == Count())
    FItems.Append(ROI);
  else
    FItems.Insert(I, ROI);
  ROI->FGroup = this;
  if (ROI->Visible())
    ChangedAt(I);
}

void tqvRegionOfInterestGroup::Remove(tqvRegionOfInterest *ROI) {
  // FreeAll sets this flag, so a ROI that calls back while being deleted cannot change the list
  // under the loop.
  if (FFreeing)
    return;
  const int I = FItems.IndexOf(ROI);
  if (I < 0)
    RaiseNotInGroup();
  Delete(I);
}

void tqvRegionOfInterestGroup::Delete(int I) {
  if (FFreeing)
    return;
  if (I < 0 || I >= Count())
    RaiseROIIndex(I);
  tqvRegionOfInterest *ROI = FItems[I];
  if (ROI == FSelectedROI)
    FSelectedROI = nullptr;
  if (ROI == FDragROI)
    EndDrag();
  // Several deletions inside one bracket each leave an area to repaint, and
  // a ROI changed since the last flush is still shown at its old bounds.
  FPendingRect = UnionRect(FPendingRect, ROI->FBounds);
  if (ROI->FBoundsSaved)
    FPendingRect = UnionRect(FPendingRect, ROI->FOldBounds);
  ROI->FGroup = nullptr;
  FItems.Delete(I);
  // Nothing may reach a ROI that may be gone through a change not yet taken.
  std::erase_if(FChanges, [ROI](const tqvROIGroupChange &Change) { return Change.ROI == ROI; });
  Changed(nullptr);
}

void tqvRegionOfInterestGroup::Clear() {
  tGroupUpdate update(*this);
  for (int I = 0; I < Count(); ++I)
    FItems[I]->FGroup = nullptr;
  EndDrag();
  FItems.Clear();
  FChanges.clear();
  FSelectedROI = nullptr;
  FPendingRect = {};
}

void tqvRegionOfInterestGroup::FreeAll() {
  tGroupUpdate update(*this);
  FFreeing = true;
  EndDrag();
  // Destructors do not throw, so Freeing is always cleared again.
  for (int I = Count() - 1; I >= 0; --I)
    delete FItems[I];
  FItems.Clear();
  FChanges.clear();
  FSelectedROI = nullptr;
  FPendingRect = {};
  FFreeing = false;
}

// ---- update bracket ----

void tqvRegionOfInterestGroup::EndUpdate() {
  // The count stops at zero, and the flush itself returns while an outer bracket is still open.
  if (FUpdateCount > 0)
    --FUpdateCount;
  FlushInvalidation();
}

void tqvRegionOfInterestGroup::Changed(tqvRegionOfInterest *ROI) {
  tGroupUpdate update(*this);
  if (ROI)
    ROI->SaveBounds();
  FInvalidatePending = true;
}

void tqvRegionOfInterestGroup::ChangedAt(int I) {
  tGroupUpdate update(*this);
  if (I < 0 || I >= Count())
    RaiseROIIndex(I);
  FItems[I]->SaveBounds();
  FInvalidatePending = true;
}

void tqvRegionOfInterestGroup::ChangedAll() {
  tGroupUpdate update(*this);
  for (int I = 0; I < Count(); ++I) {
    FItems[I]->SaveBounds();
    // Set inside the loop, so an empty group asks for no repaint.
    FInvalidatePending = true;
  }
}

void tqvRegionOfInterestGroup::FlushInvalidation() {
  if (FUpdateCount > 0 || !FInvalidatePending)
    return;
  FBoundsStale = true;
  TRect R;
  int First = 0;
  if (IsRectEmpty(FPendingRect)) {
    while (First < Count() && !FItems[First]->FBoundsSaved)
      ++First;
    // Nothing to repaint yet: the request stays pending for the next flush.
    if (First >= Count())
      return;
    R = UnionRect(FItems[First]->FBounds, FItems[First]->FOldBounds);
    ++First;
  } else {
    R = FPendingRect;
    FPendingRect = {};
  }
  for (int I = First; I < Count(); ++I) {
    const tqvRegionOfInterest *ROI = FItems[I];
    if (ROI->FBoundsSaved)
      R = UnionRect(UnionRect(R, ROI->FOldBounds), ROI->FBounds);
  }
  for (int I = 0; I < Count(); ++I)
    FItems[I]->FBoundsSaved = false;
  FInvalidatePending = false;
  FInvalidRects.push_back(R);
}

// ---- queries ----

TRect tqvRegionOfInterestGroup::GetBounds() {
  if (FBoundsStale) {
    FBoundsStale = false;
    FCachedBounds = {};
    if (Count() > 0) {
      FCachedBounds = FItems[0]->FBounds;
      for (int I = 1; I < Count(); ++I)
        FCachedBounds = UnionRect(FCachedBounds, FItems[I]->FBounds);
      // Matters for a single ROI: no UnionRect has run then, and empty bounds such as (5, 5, 5, 9)
      // would be returned as they are.
      if (IsRectEmpty(FCachedBounds))
        FCachedBounds = {};
    }
  }
  return FCachedBounds;
}

// ROIIndex is both the start of the downward search and its result, so a caller can resume below
// an earlier hit by lowering it by one. A start past the end is clamped; a miss sets it to -1 but
// does not reset PointIndex, which HitTestAny and HitTestForAction do themselves.
std::uint8_t tqvRegionOfInterestGroup::HitTestFrom(int X, int Y, bool SelectedWanted, bool VisibleWanted,
                                                   int &PointIndex, int &ROIIndex) {
  if (ROIIndex >= Count())
    ROIIndex = Count() - 1;
  for (int I = ROIIndex; I >= 0; --I) {
    const tqvRegionOfInterest *ROI = FItems[I];
    if (ROI->Visible() != VisibleWanted || ROI->Selected() != SelectedWanted)
      continue;
    const std::uint8_t K = ROI->HitTest(X, Y, PointIndex);
    if (K != hkNone) {
      ROIIndex = I;
      return K;
    }
  }
  ROIIndex = -1;
  return hkNone;
}

std::uint8_t tqvRegionOfInterestGroup::HitTestAll(int X, int Y, bool SelectedWanted, bool VisibleWanted,
                                                  int &PointIndex, int &ROIIndex) {
  ROIIndex = Count() - 1;
  return HitTestFrom(X, Y, SelectedWanted, VisibleWanted, PointIndex, ROIIndex);
}

std::uint8_t tqvRegionOfInterestGroup::HitTestAny(int X, int Y, int &PointIndex, int &ROIIndex) {
  if (Enabled) {
    // A selected ROI wins over an unselected one drawn above it.
    std::uint8_t K = HitTestAll(X, Y, true, true, PointIndex, ROIIndex);
    if (K == hkNone)
      K = HitTestAll(X, Y, false, true, PointIndex, ROIIndex);
    if (K != hkNone)
      return K;
  }
  PointIndex = -1;
  ROIIndex = -1;
  return hkNone;
}

// ---- selection ----

void tqvRegionOfInterestGroup::SelectOnly(tqvRegionOfInterest *ROI) {
  tGroupUpdate update(*this);
  FSelectedROI = nullptr;
  for (int I = 0; I < Count(); ++I) {
    tqvRegionOfInterest *Item = FItems[I];
    if (Item == ROI) {
      Item->SetSelected(true);
      FSelectedROI = Item;
    } else {
      Item->SetSelected(false);
    }
  }
  SelectionChanged(FSelectedROI);
}

void tqvRegionOfInterestGroup::SelectIndex(int I) {
  // An index out of range means no selection here, not an error.
  SelectOnly(I >= 0 && I < Count() ? FItems[I] : nullptr);
}

void tqvRegionOfInterestGroup::SelectWithActivePoint(int I, int P) {
  tGroupUpdate update(*this);
  SelectIndex(I);
  if (I < 0 || I >= Count())
    RaiseROIIndex(I);
  FItems[I]->SetActivePoint(P);
  SelectionChanged(FItems[I]);
}

void tqvRegionOfInterestGroup::ClearSelection() {
  tGroupUpdate update(*this);
  for (int I = 0; I < Count(); ++I)
    FItems[I]->SetSelected(false);
  SelectionChanged(nullptr);
}

// ---- settings ----

void tqvRegionOfInterestGroup::SetSelectionColor(TColor C) {
  if (C == FSelectionColor)
    return;
  FSelectionColor = C;
  ChangedAll();
}

void tqvRegionOfInterestGroup::SetDisabledColor(TColor C) {
  if (C == FDisabledColor)
    return;
  FDisabledColor = C;
  ChangedAll();
}

void tqvRegionOfInterestGroup::SetScale(double S) {
  tqvViewTransform View = tqvViewTransform::OfScale(S);
  // Compares the ratios, so 2/4 counts as 1/2 and causes no repaint. OfScale starts with a zero
  // origin, hence the copy of the old one below.
  if (View.SameScale(FView))
    return;
  View.OriginX = FView.OriginX;
  View.OriginY = FView.OriginY;
  FView = View;
  ChangedAll();
}

// A null filter takes every ROI. No bracket is opened here, so a caller wanting one repaint for
// all changes opens its own.
int tqvRegionOfInterestGroup::ForEachROI(tqvROIClassFilter ClassFilter,
                                         const std::function<void(tqvRegionOfInterest *)> &Proc) {
  int Calls = 0;
  for (int I = 0; I < Count(); ++I) {
    tqvRegionOfInterest *ROI = FItems[I];
    if (ClassFilter && !ClassFilter(ROI))
      continue;
    Proc(ROI);
    ++Calls;
  }
  return Calls;
}

int tqvRegionOfInterestGroup::SetShapeOf(tqvROIClassFilter ClassFilter, std::uint8_t S) {
  // Drops the top bit: 0x83 becomes 3.
  const std::uint8_t Shape = S & 0x7F;
  return ForEachROI(ClassFilter, [Shape](tqvRegionOfInterest *ROI) { ROI->SetShape(Shape); });
}

int tqvRegionOfInterestGroup::SetSizeOf(tqvROIClassFilter ClassFilter, int N) {
  return ForEachROI(ClassFilter, [N](tqvRegionOfInterest *ROI) { ROI->SetSize(N); });
}

// ---- coordinates ----

void tqvRegionOfInterestGroup::ImageToView(int &X, int &Y) const {
  X = FView.ImageToViewX(X);
  Y = FView.ImageToViewY(Y);
}

void tqvRegionOfInterestGroup::ViewToImage(int &X, int &Y) const {
  // The pixel under the view pixel: at 1:1 and at half size the same as
  // rounding, and under the pointer at every other scale.
  X = FView.ViewToImageX(X);
  Y = FView.ViewToImageY(Y);
}

// ---- where drawing reaches ----

void tqvRegionOfInterestGroup::UpdateViewMargin() {
  for (int I = 0; I < Count(); ++I) {
    const tqvRegionOfInterest *ROI = FItems[I];
    // A selection ring is 2 x HandleMargin view pixels wider than its
    // marker, the marker's centre sits one pixel off its point, and the
    // pen and the scale's rounding add a pixel each.
    FViewMargin = Max(FViewMargin, ROI->HandleMargin() + ROI->ViewSize(ROI->PenWidth()) + 2);
  }
}

TRect tqvRegionOfInterestGroup::ViewRectWithMargin(const TRect &Rect) const {
  int L = Min(Rect.Left, Rect.Right), T = Min(Rect.Top, Rect.Bottom);
  int R = Max(Rect.Left, Rect.Right), B = Max(Rect.Top, Rect.Bottom);
  if (FView.Enlarges()) {
    // Bounds reach a whole marker beyond the points, in image pixels, which
    // holds the handles and pens of full-size width at any enlargement.
    L = FView.ImageEdgeToViewX(L);
    T = FView.ImageEdgeToViewY(T);
    R = FView.ImageEdgeToViewX(R) - 1;
    B = FView.ImageEdgeToViewY(B) - 1;
  } else {
    ImageToView(L, T);
    ImageToView(R, B);
  }
  return {L - FViewMargin, T - FViewMargin, R + FViewMargin + 1, B + FViewMargin + 1};
}

TRect tqvRegionOfInterestGroup::ViewBoundsOf(const TRect &Rect) {
  UpdateViewMargin();
  return ViewRectWithMargin(Rect);
}
