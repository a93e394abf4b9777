#include "UndoHistory.h"

#include <algorithm>

#include <QUndoCommand>

#include "Session.h"

namespace {

int CountOf(const tRoiEdits &Edits, bool Cells) {
  return static_cast<int>(std::count_if(Edits.Rois.begin(), Edits.Rois.end(),
                                        [Cells](const tRoiEdit &Edit) { return Edit.Cell == Cells; }));
}

/// The one point ROI that moved from Before to After, its index in the
/// group; -1 when the change was anything else.
int MovedPoint(const tRoiEdits &Before, const tRoiEdits &After) {
  if (Before.Rois.size() != After.Rois.size())
    return -1;
  int moved = -1;
  for (std::size_t k = 0; k < Before.Rois.size(); ++k) {
    const tRoiEdit &b = Before.Rois[k];
    const tRoiEdit &a = After.Rois[k];
    if (b.SameRoi(a))
      continue;
    if (moved >= 0 || b.Cell || a.Cell || b.Enabled != a.Enabled)
      return -1;
    moved = static_cast<int>(k);
  }
  return moved;
}

constexpr int KeyMoveId = 1;

/// \brief One step: the edits before and after it. Pushing it does nothing,
/// since the edit has happened; redo and undo restore.
class tEditCommand : public QUndoCommand {
public:
  tEditCommand(tSession &Session, const std::string &Name, tRoiEdits RoisBefore, tRoiEdits RoisAfter,
               const tBackgroundEdits &BackgroundBefore, const tBackgroundEdits &BackgroundAfter, int KeyMovedRoi)
      : QUndoCommand(QString::fromStdString(Name)), session_(Session), roisBefore_(std::move(RoisBefore)),
        roisAfter_(std::move(RoisAfter)), backgroundBefore_(BackgroundBefore), backgroundAfter_(BackgroundAfter),
        keyMovedRoi_(KeyMovedRoi) {}

  void undo() override { Restore(roisBefore_, backgroundBefore_); }
  void redo() override {
    if (pushed_) {
      pushed_ = false;
      return;
    }
    Restore(roisAfter_, backgroundAfter_);
  }
  int id() const override { return keyMovedRoi_ >= 0 ? KeyMoveId : -1; }
  bool mergeWith(const QUndoCommand *Other) override {
    const auto *other = static_cast<const tEditCommand *>(Other);
    // Only presses one after the other: a click in between (another ROI
    // selected and this one again) starts a new step.
    if (other->keyMovedRoi_ != keyMovedRoi_ || !(other->roisBefore_ == roisAfter_) ||
        !(other->backgroundBefore_ == backgroundAfter_))
      return false;
    roisAfter_ = other->roisAfter_;
    backgroundAfter_ = other->backgroundAfter_;
    // Moved there and back: nothing left to undo.
    if (roisBefore_ == roisAfter_ && backgroundBefore_ == backgroundAfter_)
      setObsolete(true);
    return true;
  }

private:
  void Restore(const tRoiEdits &Rois, const tBackgroundEdits &Background) {
    // The ROIs as they were, selection included, whatever happened to the
    // selection since; the background only where this step changed it, so
    // that a percentage set later stays.
    if (!(session_.RoiEdits() == Rois))
      session_.RestoreRoiEdits(Rois);
    if (!(backgroundBefore_ == backgroundAfter_))
      session_.RestoreBackgroundEdits(Background);
  }

  tSession &session_;
  tRoiEdits roisBefore_, roisAfter_;
  tBackgroundEdits backgroundBefore_, backgroundAfter_;
  int keyMovedRoi_;
  bool pushed_ = true;
};

} // namespace

std::string EditName(const tRoiEdits &Before, const tRoiEdits &After) {
  const int cells = CountOf(After, true) - CountOf(Before, true);
  const int points = CountOf(After, false) - CountOf(Before, false);
  if (cells == 1 && points == 0)
    return "Add Cell Outline";
  if (cells == -1 && points == 0)
    return "Delete Cell Outline";
  if (points == 1 && cells == 0)
    return "Add ROI";
  if (points == -1 && cells == 0)
    return "Delete ROI";
  if (cells != 0 || points != 0)
    return "Edit ROIs";
  for (std::size_t k = 0; k < Before.Rois.size(); ++k) {
    const tRoiEdit &b = Before.Rois[k];
    const tRoiEdit &a = After.Rois[k];
    if (b.SameRoi(a))
      continue;
    if (b.Enabled != a.Enabled)
      return std::string(a.Enabled ? "Enable " : "Disable ") + (a.Cell ? "Cell" : "ROI");
    if (!a.Cell)
      return "Move ROI";
    if (a.Points.size() == b.Points.size() + 1)
      return "Insert Vertex";
    if (a.Points.size() + 1 == b.Points.size())
      return "Delete Vertex";
    return "Move Vertex";
  }
  return "Edit ROIs";
}

tUndoHistory::tUndoHistory(tSession &Session) : session_(Session) {
}

void tUndoHistory::Begin() {
  if (!pending_)
    pending_ = tPending{session_.RoiEdits(), session_.BackgroundEdits()};
}

void tUndoHistory::End(const std::string &Name, bool KeyCommand) {
  if (!pending_ || session_.Pointer().Drawing())
    return;
  tPending before = std::move(*pending_);
  pending_.reset();
  tRoiEdits rois = session_.RoiEdits();
  tBackgroundEdits background = session_.BackgroundEdits();
  const bool roisChanged = !before.Rois.SameRois(rois);
  const bool backgroundChanged = !(before.Background == background);
  // A selection alone is no edit.
  if (!roisChanged && !backgroundChanged)
    return;
  std::string name = Name;
  if (name.empty())
    name = roisChanged ? EditName(before.Rois, rois) : "Set Background Area";
  const int keyMoved = KeyCommand && !backgroundChanged ? MovedPoint(before.Rois, rois) : -1;
  stack_.push(new tEditCommand(session_, name, std::move(before.Rois), std::move(rois), before.Background, background,
                               keyMoved));
}

void tUndoHistory::Clear() {
  pending_.reset();
  stack_.clear();
}

void tUndoHistory::Undo() {
  if (pending_ || session_.Pointer().Drawing())
    return;
  stack_.undo();
}

void tUndoHistory::Redo() {
  if (pending_ || session_.Pointer().Drawing())
    return;
  stack_.redo();
}
