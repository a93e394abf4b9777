/*
 * Translates Qt mouse events into the button and shift flags the ROI engine works with, and engine
 * cursors into Qt shapes. It keeps no state.
 */
#include "qvROIInput.h"

#include <QMouseEvent>

TPointerInput PointerInputFromQt(Qt::MouseButton Button, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers,
                                 bool DoubleClick) {
  TPointerInput Input;
  if (Modifiers & Qt::ShiftModifier)
    Input.Shift |= ssShift;
  if (Modifiers & Qt::AltModifier)
    Input.Shift |= ssAlt;
  if (Modifiers & Qt::ControlModifier)
    Input.Shift |= ssCtrl;
  // Held buttons come from Buttons alone, so a released button shows up in Input.Button but not in
  // Shift.
  if (Buttons & Qt::LeftButton)
    Input.Shift |= ssLeft;
  if (Buttons & Qt::RightButton)
    Input.Shift |= ssRight;
  if (Buttons & Qt::MiddleButton)
    Input.Shift |= ssMiddle;
  if (DoubleClick)
    Input.Shift |= ssDouble;
  switch (Button) {
  case Qt::LeftButton:
    Input.Button = mbLeft;
    break;
  case Qt::RightButton:
    Input.Button = mbRight;
    break;
  case Qt::MiddleButton:
    Input.Button = mbMiddle;
    break;
  case Qt::BackButton:
    Input.Button = mbExtra1;
    break;
  case Qt::ForwardButton:
    Input.Button = mbExtra2;
    break;
  default:
    // Needs the finished Shift. A move with left and right held counts as mbLeft, and so does one
    // with no button held.
    Input.Button = tqvRegionOfInterestGroup::ButtonFromShift(Input.Shift);
    break;
  }
  return Input;
}

TPointerInput PointerInputFromEvent(const QMouseEvent &Event) {
  return PointerInputFromQt(Event.button(), Event.buttons(), Event.modifiers(),
                            Event.type() == QEvent::MouseButtonDblClick);
}

Qt::CursorShape CursorShapeOf(TCursor Cursor) {
  switch (Cursor) {
  case crCross:
    return Qt::CrossCursor;
  case crSizeNESW:
    return Qt::SizeBDiagCursor;
  case crSizeNS:
    return Qt::SizeVerCursor;
  case crSizeNWSE:
    return Qt::SizeFDiagCursor;
  case crSizeWE:
    return Qt::SizeHorCursor;
  case crHandPoint:
    return Qt::PointingHandCursor;
  case crSizeAll:
    return Qt::SizeAllCursor;
  // A cursor without a case of its own falls back to the arrow.
  default:
    return Qt::ArrowCursor;
  }
}
