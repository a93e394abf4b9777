#pragma once

#include <optional>
#include <string>

#include <QUndoStack>

#include "EditState.h"

class tSession;

/// \brief Undo and Redo of the edits of ROIs, measurements, cells and the
/// background area, on a `QUndoStack`. The front end brackets each user
/// command that may edit them with Begin and End; End records one step when
/// the ROIs or the background area changed, named after what changed ("Move
/// ROI", "Add Cell Outline") or after the command. A step holds the session's
/// edits before and after it as plain data: undo and redo restore them
/// through the session, exactly. An outline or band being drawn is one step,
/// recorded when the drawing ends. Consecutive arrow-key moves of one ROI
/// merge into one step.
class tUndoHistory {
public:
  explicit tUndoHistory(tSession &Session);
  tUndoHistory(const tUndoHistory &) = delete;
  tUndoHistory &operator=(const tUndoHistory &) = delete;

  QUndoStack &Stack() { return stack_; }
  /// A command began and has not ended yet (a press not released, an outline being drawn).
  bool StepUnderWay() const { return pending_.has_value(); }
  /// Before a command that may edit: remembers the edits, unless a step
  /// already began (a press while an outline is drawn).
  void Begin();
  /// After the command; `Name` names the step (a menu command's caption),
  /// otherwise what changed does. A key's move of one point ROI merges with
  /// the key moves of the same ROI just before it.
  void End(const std::string &Name = {}, bool KeyCommand = false);
  /// Loading and closing images start a new history.
  void Clear();
  /// Nothing happens while a step is under way (a press not yet released,
  /// an outline being drawn).
  void Undo();
  void Redo();

private:
  struct tPending {
    tRoiEdits Rois;
    tBackgroundEdits Background;
  };
  tSession &session_;
  QUndoStack stack_;
  std::optional<tPending> pending_;
};

/// Begin and End around one command, End also when the command fails.
class tUndoStep {
public:
  tUndoStep(tUndoHistory &History, std::string Name) : history_(History), name_(std::move(Name)) { history_.Begin(); }
  ~tUndoStep() {
    try {
      history_.End(name_);
    } catch (...) {
      // A step that cannot be recorded is not undoable; the edit stands.
    }
  }
  tUndoStep(const tUndoStep &) = delete;
  tUndoStep &operator=(const tUndoStep &) = delete;

private:
  tUndoHistory &history_;
  std::string name_;
};

/// What a step that changed the ROIs from Before to After is called.
std::string EditName(const tRoiEdits &Before, const tRoiEdits &After);
