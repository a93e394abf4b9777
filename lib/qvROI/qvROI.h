#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qvMath.h"
#include "qvBasic.h"
#include "qvBracket.h"
#include "qvROIView.h"

/// \brief The ROI engine: point and polyline regions of interest, the group
/// that owns, repaints, selects and hit-tests them, and their editing with
/// the pointer. No Qt here: drawing them over the composite is qvROIDraw's.
///
/// Geometry is kept in image pixels; the group converts to view pixels with
/// its scale.

class tqvRegionOfInterest;
class tqvRegionOfInterestGroup;

/// Colour values laid out 0x00BBGGRR (red in the low byte).
using TColor = std::uint32_t;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clBlack = 0x00000000;
constexpr TColor clGray = 0x00808080;
constexpr TColor clSilver = 0x00C0C0C0;
constexpr TColor clNone = 0x1FFFFFFF;

/// Pen styles (one byte): 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none.
constexpr std::uint8_t psSolid = 0;
constexpr std::uint8_t psClear = 5;
/// Brush styles (one byte): 0 solid, 1 none, 2-7 hatches.
constexpr std::uint8_t bsSolid = 0;
constexpr std::uint8_t bsClear = 1;

/// Hit kinds beyond those of the geometry (hkNone, hkPoint, hkEdge, hkBody):
/// 1-5 count as point kinds, 6-10 as edge kinds.
constexpr bool IsPointKind(std::uint8_t Kind) {
  return Kind >= 1 && Kind <= 5;
}
constexpr bool IsEdgeKind(std::uint8_t Kind) {
  return Kind >= 6 && Kind <= 10;
}

/// Standard cursors of the view.
using TCursor = std::int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crCross = -3;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

/// The view's cursor for each hit kind.
constexpr std::array<TCursor, 12> HitCursors = {crDefault, crHandPoint, crSizeNWSE, crSizeNESW, crSizeNESW, crSizeNWSE,
                                                crCross,   crSizeNS,    crSizeWE,   crSizeWE,   crSizeNS,   crSizeAll};

/// Pointer buttons.
using TMouseButton = std::uint8_t;
constexpr TMouseButton mbLeft = 0;
constexpr TMouseButton mbRight = 1;
constexpr TMouseButton mbMiddle = 2;
constexpr TMouseButton mbExtra1 = 3;
constexpr TMouseButton mbExtra2 = 4;

/// Shift state: modifier keys, held buttons and the double-click mark, one bit each.
using TShiftState = std::uint8_t;
constexpr TShiftState ssShift = 1 << 0;
constexpr TShiftState ssAlt = 1 << 1;
constexpr TShiftState ssCtrl = 1 << 2;
constexpr TShiftState ssLeft = 1 << 3;
constexpr TShiftState ssRight = 1 << 4;
constexpr TShiftState ssMiddle = 1 << 5;
constexpr TShiftState ssDouble = 1 << 6;
constexpr TShiftState ssModifiers = ssShift | ssAlt | ssCtrl;

/// Pointer actions a ROI allows at a hit (bits 2 and 3 are carried, never tested).
using tROIActions = std::uint8_t;
constexpr tROIActions raHit = 1 << 0;
constexpr tROIActions raMove = 1 << 1;
/// Carried in a ROI's answer for its host's own use; the engine never tests it.
constexpr tROIActions raCarried = 1 << 3;
constexpr tROIActions raDeletePoint = 1 << 4;
constexpr tROIActions raInsertPoint = 1 << 5;
constexpr tROIActions DefaultROIActions = 0x3F;

/// Error of the ROI engine; ErrorNo() is the entry of the shared table.
class EROIError : public EError {
public:
  EROIError(int ErrorNo, const std::string &Message) : EError(Message), FErrorNo(ErrorNo) {}
  int ErrorNo() const { return FErrorNo; }

private:
  int FErrorNo;
};

/// \brief The view that the group edits ROIs in: pointer capture during a
/// drag and the hover cursor. A widget implements it; tests record the calls.
class tqvPointerSender {
public:
  virtual ~tqvPointerSender() = default;
  virtual void CapturePointer() = 0;
  virtual void ReleasePointer() = 0;
  virtual void SetCursor(TCursor Cursor) = 0;
};

/// \brief A region of interest: points in image pixels, style, state flags
/// and bounds. Every change is reported to the owning group, once per
/// BeginUpdate/EndUpdate bracket, so that the group can repaint the old and
/// the new area.
class tqvRegionOfInterest {
  friend class tqvRegionOfInterestGroup;

public:
  virtual ~tqvRegionOfInterest();
  tqvRegionOfInterest(const tqvRegionOfInterest &) = delete;
  tqvRegionOfInterest &operator=(const tqvRegionOfInterest &) = delete;

  virtual const char *ClassName() const { return "tqvRegionOfInterest"; }

  // Virtual operations, in slot order (Create is the constructor).
  virtual TColor GetColor() const;
  virtual void SetColor(TColor C);
  virtual void UpdateBounds();
  virtual void PointChanged(int Index);
  virtual void Reset();
  virtual void Assign(const tqvRegionOfInterest *Source);
  virtual void DeletePoint(int Index);
  virtual void InsertPoint(int Index, int X, int Y);
  virtual std::uint8_t HitTest(int X, int Y, int &PointIndex) const = 0;
  virtual void SetPoint(int Index, int X, int Y);
  virtual void MovePointBy(int Index, int DX, int DY);
  virtual void Scale(int CX, int CY, double FX, double FY);
  virtual void MoveBy(int DX, int DY);

  // Fields, read-only here; the setters below change them.
  tqvRegionOfInterestGroup *Group() const { return FGroup; }
  const tPoints &Points() const { return FPoints; }
  bool Filled() const { return FFilled; }
  bool Selected() const { return FSelected; }
  TColor FillColor() const { return FFillColor; }
  bool Enabled() const { return FEnabled; }
  bool Visible() const { return FVisible; }
  int ActivePoint() const { return FActivePoint; }
  TColor Color() const { return FColor; }
  int PenWidth() const { return FPenWidth; }
  std::uint8_t PenStyle() const { return FPenStyle; }
  std::uint8_t BrushStyle() const { return FBrushStyle; }
  const TRect &OldBounds() const { return FOldBounds; }
  const TRect &Bounds() const { return FBounds; }
  bool FixedPointCount() const { return FFixedPointCount; }
  int PointCount() const { return FPointCount; }
  bool Closed() const { return FClosed; }
  int UpdateLock() const { return FUpdateLock; }
  int PendingChange() const { return FPendingChange; }
  int HandleMargin() const { return FHandleMargin; }
  TColor DisabledColor() const { return FDisabledColor; }
  bool SkipDuplicatePoints() const { return FSkipDuplicatePoints; }
  int Size() const { return FSize; }
  std::uint8_t Shape() const { return FShape; }
  bool BoundsSaved() const { return FBoundsSaved; }

  // Point access.
  int GetPointX(int Index) const;
  int GetPointY(int Index) const;
  void SetPoint(int Index, TPoint Point) { SetPoint(Index, Point.X, Point.Y); }
  void SetLastPoint(TPoint Point);
  void AddPoint(int X, int Y) { InsertPoint(FPointCount, X, Y); }
  void DuplicateLastPoint();
  void RemoveDuplicatePoints();
  void SetPointCount(int N);

  // Setters; each does nothing when the value is unchanged.
  void SetPenWidth(int N);
  void SetSize(int N);
  void SetFillColor(TColor C);
  void SetShape(std::uint8_t S);
  void SetClosed(bool B);
  void SetEnabled(bool B);
  void SetSelected(bool B);
  void SetActivePoint(int I);

  void Select();
  void ClearState();
  void ResetPoints();
  void CopyStyle(const tqvRegionOfInterest &Source);
  TColor GetSelectionColor() const;
  TColor GetDisabledColor() const;
  int ScaledSize(int N) const;
  /// Pens and handles: as ScaledSize at or below 1:1; enlarged they keep
  /// their full-size width in view pixels, so that a thin outline and small
  /// handles still show the pixels they lie on.
  int ViewSize(int N) const;
  void ImageToView(int &X, int &Y) const;
  tPoints ViewPoints() const;

  // Change protocol.
  void BeginUpdate();
  void EndUpdate();
  void SaveBounds();

  static constexpr int MinPointTolerance = 4;
  static constexpr int MinEdgeTolerance = 3;

protected:
  /// FixedOnePoint makes a ROI of exactly one point. The most derived
  /// constructor joins the group with JoinGroup() once the object is whole,
  /// since joining may repaint it at once.
  explicit tqvRegionOfInterest(bool FixedOnePoint);
  void JoinGroup(tqvRegionOfInterestGroup *Group);

  void AppearanceChanged();
  void GeometryChanged();
  void PointMoved(int Index);
  void ApplyChange();
  void CheckPointIndex(int Index) const;
  void CheckVariablePointCount() const;

  tqvRegionOfInterestGroup *FGroup = nullptr;
  tPoints FPoints;
  bool FFilled = false;
  bool FSelected = false;
  TColor FFillColor = 0;
  bool FEnabled = false;
  bool FVisible = false;
  int FActivePoint = 0;
  TColor FColor = 0;
  int FPenWidth = 0;
  std::uint8_t FPenStyle = 0;
  std::uint8_t FBrushStyle = 0;
  TRect FOldBounds;
  TRect FBounds;
  bool FFixedPointCount = false;
  int FPointCount = 0;
  bool FClosed = false;
  int FUpdateLock = 0;
  int FPendingChange = 0;
  int FHandleMargin = 0;
  TColor FDisabledColor = 0;
  bool FSkipDuplicatePoints = false;
  int FSize = 0;
  std::uint8_t FShape = 0;
  bool FBoundsSaved = false;
};

/// \brief A measurement spot: one point drawn as a marker of width Size.
class tqvROIPoint : public tqvRegionOfInterest {
public:
  explicit tqvROIPoint(tqvRegionOfInterestGroup *Group);
  const char *ClassName() const override { return "tqvROIPoint"; }
  void SetColor(TColor C) override;
  std::uint8_t HitTest(int X, int Y, int &PointIndex) const override;
};

/// \brief An open or closed outline of any number of points (a cell boundary).
class tqvROIPolyline : public tqvRegionOfInterest {
public:
  explicit tqvROIPolyline(tqvRegionOfInterestGroup *Group);
  const char *ClassName() const override { return "tqvROIPolyline"; }
  void Assign(const tqvRegionOfInterest *Source) override;
  std::uint8_t HitTest(int X, int Y, int &PointIndex) const override;
  /// Takes Source[0 ... High].
  void SetPoints(const tPoints &Source, int High);
};

/// \brief The ordered list of ROI references of a group (index 0 drawn first).
class tqvRegionOfInterests {
public:
  int Length() const { return static_cast<int>(FItems.size()); }
  tqvRegionOfInterest *operator[](int I) const { return FItems[static_cast<size_t>(I)]; }
  int IndexOf(const tqvRegionOfInterest *ROI) const;
  void Insert(int I, tqvRegionOfInterest *ROI);
  /// Insert at the end for a ROI known not to be listed.
  void Append(tqvRegionOfInterest *ROI) { FItems.push_back(ROI); }
  void Delete(int I);
  void Clear() { FItems.clear(); }

private:
  std::vector<tqvRegionOfInterest *> FItems;
};

/// Class filter of ForEachROI: true for the ROIs it accepts.
using tqvROIClassFilter = bool (*)(const tqvRegionOfInterest *);
/// The filter for class T and the classes derived from it.
template <class T> bool ROIClass(const tqvRegionOfInterest *ROI) {
  return dynamic_cast<const T *>(ROI) != nullptr;
}

/// \brief Pointer-action rules. No rule is ever installed, so every lookup
/// gives the default actions (without point insertion and deletion for ROIs
/// of a fixed point count).
class tROIActionManager {
public:
  tROIActions Lookup(TShiftState Shift, TMouseButton Button, const tqvRegionOfInterest *ROI, std::uint8_t Kind,
                     bool DoubleClick) const;
};

/// \brief Which pointer actions the host allows on the ROIs of one class, by
/// what a press hits. The group's first rule whose class takes the ROI
/// replaces the action manager's defaults; a ROI no rule takes keeps them.
struct tROIActionRule {
  tqvROIClassFilter Class = nullptr;
  /// A vertex or a handle.
  tROIActions OnPoint = 0;
  tROIActions OnEdge = 0;
  /// Anything else: the inside, the body.
  tROIActions OnBody = 0;
  /// raDeletePoint is withdrawn while the ROI has at most this many points.
  int KeepPoints = 0;
};

/// What the group did that its owner may follow: the pointer changed a ROI
/// (its points or its enabled state; PointIndex the vertex, or -1), or the
/// selection moved (ROI: the ROI selected, none when it was cleared).
struct tqvROIGroupChange {
  enum tKind : std::uint8_t { ckROIChanged, ckSelectionChanged };
  tKind Kind = ckROIChanged;
  tqvRegionOfInterest *ROI = nullptr;
  int PointIndex = -1;
  bool operator==(const tqvROIGroupChange &) const = default;
};

/// \brief Owns the ROIs of one image in drawing order; turns their change
/// reports into one repaint rectangle per update bracket (kept until its
/// owner takes them, `TakeInvalidRects`), records what it changed for its
/// owner in order (`TakeChanges`), keeps the selection, hit-tests, converts
/// image and view pixels and edits the ROIs with the pointer. `tqvGroupPicture` (qvROIDraw) draws them.
class tqvRegionOfInterestGroup {
  friend class tqvRegionOfInterest;

public:
  tqvRegionOfInterestGroup();
  ~tqvRegionOfInterestGroup();
  tqvRegionOfInterestGroup(const tqvRegionOfInterestGroup &) = delete;
  tqvRegionOfInterestGroup &operator=(const tqvRegionOfInterestGroup &) = delete;

  bool AllowPointInsert = false;
  bool Enabled = true;
  /// The host's pointer actions, by ROI class; none: the defaults everywhere.
  std::vector<tROIActionRule> ActionRules;

  // List.
  int Count() const { return FItems.Length(); }
  tqvRegionOfInterest *Items(int I) const { return FItems[I]; }
  void Add(tqvRegionOfInterest *ROI) { Insert(Count(), ROI); }
  void Insert(int I, tqvRegionOfInterest *ROI);
  void Remove(tqvRegionOfInterest *ROI);
  void Delete(int I);
  void Clear();
  void FreeAll();

  // Update bracket and change reports.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void Changed(tqvRegionOfInterest *ROI);
  void ChangedAt(int I);
  void ChangedAll();
  void FlushInvalidation();
  int UpdateCount() const { return FUpdateCount; }
  bool InvalidatePending() const { return FInvalidatePending; }
  /// The repaint rectangles (image pixels) of the update brackets closed
  /// since they were last taken, one per bracket, in order.
  std::vector<TRect> &InvalidRects() { return FInvalidRects; }
  std::vector<TRect> TakeInvalidRects() { return std::exchange(FInvalidRects, {}); }
  const TRect &PendingRect() const { return FPendingRect; }

  /// The ROI and selection changes since they were last taken, in the order
  /// they happened. Whoever calls into the group takes them right after the
  /// call; a ROI that leaves the group takes its changes with it.
  const std::vector<tqvROIGroupChange> &Changes() const { return FChanges; }
  std::vector<tqvROIGroupChange> TakeChanges() { return std::exchange(FChanges, {}); }

  // Queries.
  TRect GetBounds();
  std::uint8_t HitTestFrom(int X, int Y, bool SelectedWanted, bool VisibleWanted, int &PointIndex, int &ROIIndex);
  std::uint8_t HitTestAll(int X, int Y, bool SelectedWanted, bool VisibleWanted, int &PointIndex, int &ROIIndex);
  std::uint8_t HitTestAny(int X, int Y, int &PointIndex, int &ROIIndex);

  // Selection.
  tqvRegionOfInterest *SelectedROI() const { return FSelectedROI; }
  void SelectOnly(tqvRegionOfInterest *ROI);
  void SelectIndex(int I);
  void SelectWithActivePoint(int I, int P);
  void ClearSelection();

  // Settings.
  TColor SelectionColor() const { return FSelectionColor; }
  TColor DisabledColor() const { return FDisabledColor; }
  double Scale() const { return FView.Scale(); }
  void SetSelectionColor(TColor C);
  void SetDisabledColor(TColor C);
  /// A new scale repaints every ROI; the view origin stays.
  void SetScale(double S);
  /// The view's scale and origin (the view position of image pixel (0, 0)).
  const tqvViewTransform &View() const { return FView; }
  /// Takes a new scale and origin without a repaint request: the host draws
  /// the whole view again after zooming or scrolling.
  void SetView(const tqvViewTransform &View) { FView = View; }
  /// The size of the image the ROIs lie on (0 x 0: not known). An outline
  /// traced along pixel edges has corners on its right and bottom edge
  /// (x = Width, y = Height), where no pixel is: on the view they are taken
  /// to lie in the image's last column and row, so that they show and can
  /// be grabbed where they show.
  void SetImageSize(std::int32_t Width, std::int32_t Height) {
    FImageWidth = Width;
    FImageHeight = Height;
  }
  std::int32_t ImageWidth() const { return FImageWidth; }
  std::int32_t ImageHeight() const { return FImageHeight; }
  /// Calls Proc for each ROI in index order that passes ClassFilter (all
  /// when it is null); returns the number of calls.
  int ForEachROI(tqvROIClassFilter ClassFilter, const std::function<void(tqvRegionOfInterest *)> &Proc);
  int SetShapeOf(tqvROIClassFilter ClassFilter, std::uint8_t S);
  int SetSizeOf(tqvROIClassFilter ClassFilter, int N);

  // Image and view pixels.
  void ImageToView(int &X, int &Y) const;
  void ViewToImage(int &X, int &Y) const;

  // Where drawing reaches.
  /// The view pixels that drawing ROIs within the image rectangle Rect may
  /// touch: rings, handles and pens reach a few view pixels beyond a ROI's
  /// bounds at any scale, and the scale rounds. Right and Bottom exclusive.
  TRect ViewBoundsOf(const TRect &Rect);
  /// Grows the margin to what every ROI's drawing may reach now.
  void UpdateViewMargin();
  /// A ROI's bounds (image pixels) in view pixels, with the margin.
  TRect ViewRectWithMargin(const TRect &Rect) const;

  // Pointer editing; X, Y in view pixels except for HitTestForAction.
  const tROIActionManager &ActionManager() const { return FActionManager; }
  bool MouseDown(tqvPointerSender *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  bool MouseMove(tqvPointerSender *Sender, TShiftState Shift, int X, int Y);
  bool MouseUp(tqvPointerSender *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  std::uint8_t HitTestForAction(int X, int Y, tROIActions Required, TShiftState Shift, TMouseButton Button,
                                tROIActions &Actions, int &PointIndex, int &ROIIndex);
  void QueryActions(TMouseButton Button, TShiftState Shift, tROIActions &Actions, std::uint8_t Kind, int PointIndex,
                    int ROIIndex);
  static TMouseButton ButtonFromShift(TShiftState Shift);

  tqvRegionOfInterest *DragROI() const { return FDragROI; }
  int DragPointIndex() const { return FDragPointIndex; }
  std::uint8_t DragKind() const { return FDragKind; }
  bool DragMoved() const { return FDragMoved; }
  tROIActions DragActions() const { return FDragActions; }

private:
  void StartDrag(tqvPointerSender *Sender, int I, int P, std::uint8_t K, tROIActions Actions, int X, int Y);
  // Ends a drag and releases the pointer; also when the dragged ROI leaves
  // the group, so that no later move reaches a ROI that may be gone.
  void EndDrag();
  void ROIChanged(tqvRegionOfInterest *ROI, int PointIndex) {
    FChanges.push_back({tqvROIGroupChange::ckROIChanged, ROI, PointIndex});
  }
  void SelectionChanged(tqvRegionOfInterest *ROI) {
    FChanges.push_back({tqvROIGroupChange::ckSelectionChanged, ROI, -1});
  }

  tqvRegionOfInterests FItems;

  TColor FSelectionColor = clBlack;
  TColor FDisabledColor = clSilver;
  TRect FCachedBounds;
  bool FBoundsStale = false;
  bool FFreeing = false;
  int FUpdateCount = 0;
  bool FInvalidatePending = false;
  std::vector<TRect> FInvalidRects;
  std::vector<tqvROIGroupChange> FChanges;
  TRect FPendingRect;
  tqvRegionOfInterest *FDragROI = nullptr;
  tqvPointerSender *FDragSender = nullptr;
  int FDragPointIndex = 0;
  std::uint8_t FDragKind = 0;
  int FDownX = 0;
  int FDownY = 0;
  int FLastX = 0;
  int FLastY = 0;
  int FOrigX = 0;
  int FOrigY = 0;
  bool FDragMoved = false;
  tROIActions FDragActions = 0;
  tqvViewTransform FView;
  std::int32_t FImageWidth = 0;
  std::int32_t FImageHeight = 0;
  /// The largest reach, in view pixels, of any ROI's drawing beyond its
  /// bounds seen so far: ROIs already deleted must still be repainted whole.
  int FViewMargin = 2;
  tROIActionManager FActionManager;
  tqvRegionOfInterest *FSelectedROI = nullptr;
};

using tROIUpdate = tUpdateBracket<tqvRegionOfInterest>;
using tGroupUpdate = tUpdateBracket<tqvRegionOfInterestGroup>;
