/*
 * Turns a key release into a change of the selected measurement and translates Qt keys and
 * modifiers into the codes that decision uses. FormKeyUp rejects the key when no image or record
 * is available, works out a step in samples, and leaves clamping, measuring and redrawing to the
 * model.
 */
#include "MeasureKeys.h"

namespace {

// Writes only the axis the key moves along, so the caller must have zeroed both steps.
bool ArrowStep(TKey Key, std::int64_t &DX, std::int64_t &DY) {
  switch (Key) {
  case vkLeft:
    DX = -1;
    return true;
  case vkRight:
    DX = 1;
    return true;
  case vkUp:
    DY = -1;
    return true;
  case vkDown:
    DY = 1;
    return true;
  default:
    return false;
  }
}

// Keeps a point near the 32-bit limit from wrapping to the opposite side before MoveMeasurement
// clamps it to the image.
std::int32_t Saturate(std::int64_t V) {
  return static_cast<std::int32_t>(Max<std::int64_t>(Min<std::int64_t>(V, INT32_MAX), INT32_MIN));
}

} // namespace

bool FormKeyUp(MeasurementModel &Measure, TKey Key, TShiftState Shift, tKeyFocus Focus, std::int32_t Step) {
  const int selected = Measure.SelectedMeasurement();
  if (Measure.Channels().LoadCount() == 0 || selected < 0 ||
      selected >= static_cast<int>(Measure.Measurements().size()))
    return false;
  const TShiftState modifiers = Shift & ssModifiers;
  std::int64_t dx = 0, dy = 0;
  if (modifiers == 0) {
    if (Key == vkDelete) {
      // The user is editing a number, not discarding a result.
      if (Focus == tKeyFocus::EditBox)
        return false;
      Measure.DeleteMeasurement(selected);
      return true;
    }
    if (Focus != tKeyFocus::None || !ArrowStep(Key, dx, dy))
      return false;
  } else if (modifiers == ssCtrl) {
    if (!ArrowStep(Key, dx, dy))
      return false;
  }
  // A Step below 1 counts as 1; with Step 2, Left gives dx = -2. Other modifier sets arrive here
  // with both steps still 0.
  dx *= Max(Step, 1);
  dy *= Max(Step, 1);
  const TROIInfo &record = Measure.Measurements()[static_cast<std::size_t>(selected)];
  Measure.MoveMeasurement(selected, Saturate(record.X + dx), Saturate(record.Y + dy));
  return true;
}

TKey KeyFromQt(int QtKey) {
  switch (QtKey) {
  case Qt::Key_Left:
    return vkLeft;
  case Qt::Key_Up:
    return vkUp;
  case Qt::Key_Right:
    return vkRight;
  case Qt::Key_Down:
    return vkDown;
  case Qt::Key_Delete:
    return vkDelete;
  default:
    return vkOther;
  }
}

TShiftState ShiftFromQt(Qt::KeyboardModifiers Modifiers) {
  TShiftState shift = 0;
  if (Modifiers & Qt::ShiftModifier)
    shift |= ssShift;
  if (Modifiers & Qt::AltModifier)
    shift |= ssAlt;
  if (Modifiers & Qt::ControlModifier)
    shift |= ssCtrl;
  return shift;
}
