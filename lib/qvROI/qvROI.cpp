#include "qvROI.h"

#include <cmath>
#include <typeinfo>

#include "qvROIPrivate.h"

using namespace qvroi;

namespace qvroi {

void RaisePointIndex(int Index) {
  throw EROIError(ePointIndex, Format("Point index (%d) is out of range.", Index));
}
void RaiseFixedPointCount() {
  throw EROIError(eFixedPointCount, "This ROI has fixed number of points.");
}
void RaiseClassMismatch(const char *SourceClass, const char *TargetClass) {
  throw EROIError(eClassMismatch, Format("Class %s cannot be assigned to class %s.", SourceClass, TargetClass));
}
void RaiseNotInGroup() {
  throw EROIError(eNotInGroup, "Object is not found in the ROI group.");
}
void RaiseROIIndex(int Index) {
  throw EROIError(eROIIndex, Format("ROI index (%d) is out of range.", Index));
}

} // namespace qvroi

// ---- construction ----

tqvRegionOfInterest::tqvRegionOfInterest(bool FixedOnePoint) {
  // The single point is made directly, because SetPointCount raises once FFixedPointCount is set.
  if (FixedOnePoint) {
    FPoints.resize(1);
    FPointCount = 1;
    FFixedPointCount = true;
  }
  FHandleMargin = 4;
  // Reset runs while Size and PenWidth are still 0, so its bounds carry no
  // margin: a new point ROI has Bounds (0, 0, 1, 1).
  Reset();
  FSkipDuplicatePoints = true;
  FColor = clRed;
  FPenStyle = psSolid;
  FBrushStyle = bsSolid;
  FDisabledColor = clNone;
  FPenWidth = 1;
  FFilled = false;
  FFillColor = clRed;
  FSize = 2;
}

void tqvRegionOfInterest::JoinGroup(tqvRegionOfInterestGroup *Group) {
  // The group sets FGroup as it lists the ROI.
  if (Group)
    Group->Add(this);
}

tqvRegionOfInterest::~tqvRegionOfInterest() {
  if (!FGroup)
    return;
  // A destructor cannot pass errors on; the ROI is in its group's list by
  // construction, and a failing repaint handler must not end the program.
  try {
    FGroup->Remove(this);
  } catch (...) {
  }
}

tqvROIPoint::tqvROIPoint(tqvRegionOfInterestGroup *Group) : tqvRegionOfInterest(true) {
  FHandleMargin = 1;
  JoinGroup(Group);
}

tqvROIPolyline::tqvROIPolyline(tqvRegionOfInterestGroup *Group) : tqvRegionOfInterest(false) {
  FShape = 2;
  JoinGroup(Group);
}

// ---- change protocol ----

void tqvRegionOfInterest::AppearanceChanged() {
  // A pending 2 is kept: lowering it to 1 would skip UpdateBounds when one bracket mixes point and
  // colour changes.
  if (FPendingChange == 0)
    FPendingChange = 1;
  ApplyChange();
}

void tqvRegionOfInterest::GeometryChanged() {
  FPendingChange = 2;
  ApplyChange();
}

void tqvRegionOfInterest::PointMoved(int Index) {
  PointChanged(Index);
  GeometryChanged();
}

void tqvRegionOfInterest::ApplyChange() {
  if (FUpdateLock > 0 || FPendingChange == 0)
    return;
  // Must come before UpdateBounds overwrites FBounds, or the area the ROI has left would be lost.
  SaveBounds();
  if (FPendingChange == 2)
    UpdateBounds();
  if (FGroup)
    FGroup->Changed(this);
  // Cleared only after the report, so PendingChange still tells the level during Changed, and an
  // exception from the group leaves the change pending.
  FPendingChange = 0;
}

void tqvRegionOfInterest::SaveBounds() {
  // The first save wins: while FBoundsSaved is set, further changes keep the rectangle from before
  // the first of them.
  if (FBoundsSaved)
    return;
  FBoundsSaved = true;
  FOldBounds = FBounds;
}

void tqvRegionOfInterest::BeginUpdate() {
  ++FUpdateLock;
}

void tqvRegionOfInterest::EndUpdate() {
  // A surplus call leaves the lock at 0. In nested brackets 2 becomes 1 and ApplyChange returns at
  // once; the outermost call applies the change.
  if (FUpdateLock > 0)
    --FUpdateLock;
  ApplyChange();
}

// ---- virtual slots ----

TColor tqvRegionOfInterest::GetColor() const {
  return FColor;
}

void tqvRegionOfInterest::SetColor(TColor C) {
  if (C == FColor)
    return;
  FColor = C;
  AppearanceChanged();
}

void tqvROIPoint::SetColor(TColor C) {
  // Fill and outline colour change under one lock, so the group gets one report for both.
  tROIUpdate update(*this);
  SetFillColor(C);
  tqvRegionOfInterest::SetColor(C);
}

void tqvRegionOfInterest::UpdateBounds() {
  PointsBounds(FPoints, FBounds);
  // Without points there is nothing to widen, and a margin would give an empty ROI an area.
  if (FPointCount <= 0)
    return;
  // The whole marker width, not half of it: a point ROI's bounds reach one
  // marker width beyond its point.
  int D = FSize + FPenWidth - 1;
  // With size 2 and pen width 1, D is 2, so a point at (10, 10) with (10, 10, 11, 11) grows to (8,
  // 8, 13, 13). Selected, a point ROI's handle margin of 1 makes that (7, 7, 14, 14).
  if (FSelected)
    D += FHandleMargin;
  if (D > 0) {
    FBounds.Left -= D;
    FBounds.Top -= D;
    FBounds.Right += D;
    FBounds.Bottom += D;
  }
}

void tqvRegionOfInterest::PointChanged(int) {
}

void tqvRegionOfInterest::Reset() {
  FEnabled = true;
  FVisible = true;
  FClosed = true;
  ClearState();
  // Runs last because its GeometryChanged also reports the flags set above, which are written
  // without a report.
  ResetPoints();
}

void tqvRegionOfInterest::Assign(const tqvRegionOfInterest *Source) {
  if (Source == this)
    return;
  if (!Source) {
    Reset();
    return;
  }
  // Exact classes are compared, so a derived class is refused too. The test precedes every write,
  // so a mismatch leaves this ROI unchanged.
  if (typeid(*Source) != typeid(*this))
    RaiseClassMismatch(Source->ClassName(), ClassName());
  // The copied Bounds replace this ROI's own: keep those for the repaint.
  SaveBounds();
  if (!FFixedPointCount)
    SetPointCount(Source->FPointCount);
  FPoints = Source->FPoints;
  FBounds = Source->FBounds;
  CopyStyle(*Source);
  ClearState();
  // Computes the bounds afresh from the copied points, size and pen width; under an update lock
  // the copied Bounds stand until the bracket ends.
  GeometryChanged();
}

void tqvROIPolyline::Assign(const tqvRegionOfInterest *Source) {
  // Only a point ROI is converted, into an outline of one point. The base handles null, self and
  // same-class sources and raises for other classes.
  if (!Source || typeid(*Source) != typeid(tqvROIPoint)) {
    tqvRegionOfInterest::Assign(Source);
    return;
  }
  SaveBounds();
  SetPointCount(1);
  FPoints[0] = Source->Points()[0];
  FBounds = Source->Bounds();
  CopyStyle(*Source);
  ClearState();
  GeometryChanged();
}

void tqvRegionOfInterest::DeletePoint(int Index) {
  CheckVariablePointCount();
  CheckPointIndex(Index);
  FPoints.erase(FPoints.begin() + Index);
  FPointCount = static_cast<int>(FPoints.size());
  GeometryChanged();
}

void tqvRegionOfInterest::InsertPoint(int Index, int X, int Y) {
  CheckVariablePointCount();
  // An Index equal to FPointCount is valid and appends.
  if (Index < 0 || Index > FPointCount)
    RaisePointIndex(Index);
  const TPoint P{X, Y};
  // Only the two future neighbours are compared: inserting (5, 5) at 1 into (1, 1), (5, 5) is
  // dropped silently, while an equal point elsewhere in the list does not matter.
  if (FSkipDuplicatePoints && ((Index > 0 && FPoints[Index - 1] == P) || (Index < FPointCount && FPoints[Index] == P)))
    return;
  FPoints.insert(FPoints.begin() + Index, P);
  FPointCount = static_cast<int>(FPoints.size());
  PointMoved(Index);
}

void tqvRegionOfInterest::SetPoint(int Index, int X, int Y) {
  CheckPointIndex(Index);
  TPoint &P = FPoints[Index];
  if (P.X == X && P.Y == Y)
    return;
  P = {X, Y};
  PointMoved(Index);
}

void tqvRegionOfInterest::MovePointBy(int Index, int DX, int DY) {
  CheckPointIndex(Index);
  if (DX == 0 && DY == 0)
    return;
  FPoints[Index].X += DX;
  FPoints[Index].Y += DY;
  PointMoved(Index);
}

void tqvRegionOfInterest::Scale(int CX, int CY, double FX, double FY) {
  if (FX == 1 && FY == 1)
    return;
  // Each point keeps its direction from the fixed centre (CX, CY): with CX 10 and FX 1.5, X 14
  // becomes 4 * 1.5 + 10 = 16. Rounding makes repeated scaling inexact.
  for (TPoint &P : FPoints)
    P = {Round((P.X - CX) * FX + CX), Round((P.Y - CY) * FY + CY)};
  GeometryChanged();
}

void tqvRegionOfInterest::MoveBy(int DX, int DY) {
  if (DX == 0 && DY == 0)
    return;
  OffsetPoints(FPoints, DX, DY);
  GeometryChanged();
}

// ---- hit tests ----

namespace {

/// How far beyond what is drawn a ROI still takes the pointer, in view
/// pixels, zoomed in or out.
constexpr int GrabMargin = 2;

/// At full and half size the hit rules are in image pixels; zoomed in or
/// out, image pixels would make the zones grow and shrink with the picture
/// while pens and handles keep their size on the screen.
bool HitsInImagePixels(const tqvRegionOfInterestGroup *Group) {
  if (!Group)
    return true;
  const tqvViewTransform &View = Group->View();
  return View.SameScale(tqvViewTransform{1, 1, 0, 0}) || View.SameScale(tqvViewTransform{1, 2, 0, 0});
}

/// The view pixel under the pointer, from the image pixel ViewToImage gave
/// for it: reduced, the one view pixel that starts with that image pixel;
/// enlarged, the middle of its block.
TPoint PointerInView(const tqvViewTransform &View, int X, int Y) {
  if (View.Enlarges())
    return {View.ImageToViewX(X), View.ImageToViewY(Y)};
  return {View.ImageEdgeToViewX(X), View.ImageEdgeToViewY(Y)};
}

/// Enlarged, the pointer is known to its image pixel only: anywhere in the
/// block it may be half a block from the middle.
int GrabReach(const tqvViewTransform &View) {
  return GrabMargin + (View.Enlarges() ? static_cast<int>(CeilDiv(View.Num, 2 * std::int64_t{View.Den})) : 0);
}

} // namespace

std::uint8_t tqvROIPoint::HitTest(int X, int Y, int &PointIndex) const {
  PointIndex = 0;
  if (HitsInImagePixels(FGroup)) {
    // The whole marker width less one, not half of it.
    const std::int64_t R = Max(MinPointTolerance + 1, FSize) - 1;
    const std::int64_t DX = std::int64_t{X} - FPoints[0].X;
    const std::int64_t DY = std::int64_t{Y} - FPoints[0].Y;
    return DX * DX + DY * DY <= R * R ? hkPoint : hkNone;
  }
  // The marker's box as Draw puts it on the view, right and bottom exclusive.
  const tqvViewTransform &View = FGroup->View();
  double L = 0, T = 0, R = 0, B = 0;
  if (View.Enlarges() && FSize >= 2) {
    const std::int64_t Left = std::int64_t{FPoints[0].X} + 1 - FSize / 2;
    const std::int64_t Top = std::int64_t{FPoints[0].Y} + 1 - FSize / 2;
    L = View.ImageEdgeToViewX(Left);
    R = View.ImageEdgeToViewX(Left + FSize);
    T = View.ImageEdgeToViewY(Top);
    B = View.ImageEdgeToViewY(Top + FSize);
  } else {
    const double XV = View.ImageToViewX(FPoints[0].X), YV = View.ImageToViewY(FPoints[0].Y);
    const int W = FSize < 2 ? 1 : ScaledSize(FSize);
    if (W < 2) {
      L = XV, T = YV, R = XV + 1, B = YV + 1;
    } else {
      // As DrawShapeOfWidth: a box of W from half of W (rounded down) before the point.
      const int H = W / 2;
      L = XV + 1 - H, T = YV + 1 - H;
      R = L + W, B = T + W;
    }
  }
  const TPoint P = PointerInView(View, X, Y);
  const double DX = std::fabs(P.X + 0.5 - (L + R) / 2), DY = std::fabs(P.Y + 0.5 - (T + B) / 2);
  const double Reach = (R - L) / 2 + GrabReach(View);
  if (FShape == 0)
    return DX * DX + DY * DY <= Reach * Reach ? hkPoint : hkNone;
  return DX <= Reach && DY <= Reach ? hkPoint : hkNone;
}

std::uint8_t tqvROIPolyline::HitTest(int X, int Y, int &PointIndex) const {
  if (HitsInImagePixels(FGroup)) {
    const int PointTol = FSelected ? Max(MinPointTolerance, FSize + FHandleMargin) : Max(MinPointTolerance, FSize);
    const int EdgeTol = Max(MinEdgeTolerance, FSize);
    return PolygonHitTest(FPoints, X, Y, FFilled || FClosed, PointTol, EdgeTol, PointIndex);
  }
  // On the view as drawn: the pen, and the handles of a selected outline.
  const tqvViewTransform &View = FGroup->View();
  const int Pen = Max(ViewSize(FPenWidth), 1);
  const int EdgeTol = Pen / 2 + GrabReach(View);
  const int PointTol = FSelected ? Max(ViewSize(FSize + FHandleMargin), Pen) / 2 + GrabReach(View) : EdgeTol;
  const TPoint P = PointerInView(View, X, Y);
  return PolygonHitTest(ViewPoints(), P.X, P.Y, FFilled || FClosed, PointTol, EdgeTol, PointIndex);
}

// ---- point access ----

void tqvRegionOfInterest::CheckPointIndex(int Index) const {
  if (Index < 0 || Index >= FPointCount)
    RaisePointIndex(Index);
}

void tqvRegionOfInterest::CheckVariablePointCount() const {
  if (FFixedPointCount)
    RaiseFixedPointCount();
}

int tqvRegionOfInterest::GetPointX(int Index) const {
  CheckPointIndex(Index);
  return FPoints[Index].X;
}

int tqvRegionOfInterest::GetPointY(int Index) const {
  CheckPointIndex(Index);
  return FPoints[Index].Y;
}

// On an empty ROI the index becomes -1, which SetPoint rejects with a point index error.
void tqvRegionOfInterest::SetLastPoint(TPoint Point) {
  SetPoint(FPointCount - 1, Point);
}

void tqvRegionOfInterest::DuplicateLastPoint() {
  if (FPointCount <= 0)
    RaisePointIndex(0);
  // Copied by value because resizing may move the storage. InsertPoint is bypassed since its
  // duplicate test would drop the new point.
  const TPoint Last = FPoints[FPointCount - 1];
  SetPointCount(FPointCount + 1);
  FPoints[FPointCount - 1] = Last;
  PointMoved(FPointCount - 1);
}

void tqvRegionOfInterest::RemoveDuplicatePoints() {
  CheckVariablePointCount();
  if (FPointCount < 2 || !RemoveRepeatedPoints(FPoints))
    return;
  FPointCount = static_cast<int>(FPoints.size());
  GeometryChanged();
}

// Reports nothing itself, so callers here follow it with GeometryChanged once the points are
// filled in. A negative N empties the list.
void tqvRegionOfInterest::SetPointCount(int N) {
  CheckVariablePointCount();
  FPoints.resize(static_cast<size_t>(Max(N, 0)));
  FPointCount = static_cast<int>(FPoints.size());
}

void tqvROIPolyline::SetPoints(const tPoints &Source, int High) {
  // Never read past the source, whatever High says.
  High = Max(Min(High, static_cast<int>(Source.size()) - 1), -1);
  // With 3 source points, High 10 is cut to 2 and all three are taken; a negative High becomes -1
  // and empties the ROI.
  SetPointCount(High + 1);
  std::copy(Source.begin(), Source.begin() + (High + 1), FPoints.begin());
  GeometryChanged();
}

// ---- setters ----

void tqvRegionOfInterest::SetPenWidth(int N) {
  // Clamped before the comparison, so 0 on a ROI of width 1 counts as unchanged.
  N = Max(N, 1);
  if (N == FPenWidth)
    return;
  FPenWidth = N;
  GeometryChanged();
}

void tqvRegionOfInterest::SetSize(int N) {
  N = Max(N, 1);
  if (N == FSize)
    return;
  FSize = N;
  // Size is part of the margin in UpdateBounds, so the bounds must be computed again, not just
  // repainted.
  GeometryChanged();
}

void tqvRegionOfInterest::SetFillColor(TColor C) {
  if (C == FFillColor)
    return;
  FFillColor = C;
  AppearanceChanged();
}

void tqvRegionOfInterest::SetShape(std::uint8_t S) {
  if (S == FShape)
    return;
  FShape = S;
  AppearanceChanged();
}

void tqvRegionOfInterest::SetClosed(bool B) {
  if (B == FClosed)
    return;
  FClosed = B;
  GeometryChanged();
}

void tqvRegionOfInterest::SetEnabled(bool B) {
  if (B == FEnabled)
    return;
  FEnabled = B;
  AppearanceChanged();
}

void tqvRegionOfInterest::SetSelected(bool B) {
  if (B == FSelected)
    return;
  FSelected = B;
  AppearanceChanged();
}

void tqvRegionOfInterest::SetActivePoint(int I) {
  // -1 means no active point and is the only value accepted when the ROI has no points.
  if (I < -1)
    I = -1;
  if (I >= FPointCount)
    RaisePointIndex(I);
  if (I == FActivePoint)
    return;
  FActivePoint = I;
  AppearanceChanged();
}

// ---- other operations ----

void tqvRegionOfInterest::Select() {
  if (FSelected)
    return;
  // The group keeps its own pointer to the selected ROI, so a grouped ROI asks it instead of
  // setting only its flag.
  if (FGroup)
    FGroup->SelectOnly(this);
  else
    SetSelected(true);
}

void tqvRegionOfInterest::ClearState() {
  const bool WasActive = FSelected && FActivePoint > 0;
  FSelected = false;
  FActivePoint = -1;
  if (WasActive)
    AppearanceChanged();
}

void tqvRegionOfInterest::ResetPoints() {
  // A fixed ROI keeps its point, which the loop moves to (0, 0); otherwise the list is emptied and
  // the loop does nothing.
  if (!FFixedPointCount)
    SetPointCount(0);
  for (TPoint &P : FPoints)
    P = {};
  GeometryChanged();
}

// Writes the fields without a report, so the caller must call GeometryChanged afterwards, as pen
// width, size and handle margin affect the bounds. Shape and the duplicate-point setting are not
// copied.
void tqvRegionOfInterest::CopyStyle(const tqvRegionOfInterest &Source) {
  FFilled = Source.FFilled;
  FFillColor = Source.FFillColor;
  FDisabledColor = Source.FDisabledColor;
  FBrushStyle = Source.FBrushStyle;
  FColor = Source.FColor;
  FPenWidth = Source.FPenWidth;
  FPenStyle = Source.FPenStyle;
  FEnabled = Source.FEnabled;
  FVisible = Source.FVisible;
  FClosed = Source.FClosed;
  FSize = Source.FSize;
  FHandleMargin = Source.FHandleMargin;
}

TColor tqvRegionOfInterest::GetSelectionColor() const {
  return FGroup ? FGroup->SelectionColor() : clBlack;
}

TColor tqvRegionOfInterest::GetDisabledColor() const {
  // The ROI's own colour wins; clNone defers to the group, and gray serves a ROI without one.
  if (FDisabledColor != clNone)
    return FDisabledColor;
  return FGroup ? FGroup->DisabledColor() : clGray;
}

int tqvRegionOfInterest::ScaledSize(int N) const {
  if (N == 0)
    return 0;
  if (!FGroup)
    return N;
  // A nonzero size never vanishes: 4 at scale 0.1 rounds to 0 and is raised to 1.
  return Max(Round(N * FGroup->Scale()), 1);
}

int tqvRegionOfInterest::ViewSize(int N) const {
  if (FGroup && FGroup->View().Enlarges())
    return N;
  return ScaledSize(N);
}

void tqvRegionOfInterest::ImageToView(int &X, int &Y) const {
  if (FGroup)
    FGroup->ImageToView(X, Y);
}

tPoints tqvRegionOfInterest::ViewPoints() const {
  tPoints Result = FPoints;
  for (TPoint &P : Result)
    ImageToView(P.X, P.Y);
  if (!FGroup || FGroup->ImageWidth() <= 0 || FGroup->ImageHeight() <= 0)
    return Result;
  // Corners on the far edges, into the last view column and row; vertices
  // past the edge stay off the image.
  const tqvViewTransform &View = FGroup->View();
  const std::int32_t LastX = View.OriginX + View.ContentLength(FGroup->ImageWidth()) - 1;
  const std::int32_t LastY = View.OriginY + View.ContentLength(FGroup->ImageHeight()) - 1;
  for (std::size_t I = 0; I < Result.size(); ++I) {
    if (FPoints[I].X == FGroup->ImageWidth())
      Result[I].X = Min(Result[I].X, LastX);
    if (FPoints[I].Y == FGroup->ImageHeight())
      Result[I].Y = Min(Result[I].Y, LastY);
  }
  return Result;
}
