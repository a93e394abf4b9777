#pragma once

#include <Qt>

#include "qvROI.h"

class QMouseEvent;

/// \brief Pointer input as the ROI engine takes it: the button of a press or
/// release and the shift state (modifier keys, held buttons, double click).
struct TPointerInput {
  TMouseButton Button = mbLeft;
  TShiftState Shift = 0;
};

/// Button: the event's button; for a move (no button of its own) the one
/// ButtonFromShift picks. Buttons: the buttons held after the event.
TPointerInput PointerInputFromQt(Qt::MouseButton Button, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers,
                                 bool DoubleClick);
/// A Qt double-click event becomes a press with the double-click mark.
TPointerInput PointerInputFromEvent(const QMouseEvent &Event);

/// The Qt cursor shape of a standard cursor.
Qt::CursorShape CursorShapeOf(TCursor Cursor);
