#pragma once

#include <cstdint>

#include <Qt>

#include "Measurements.h"
#include "qvROI.h"

/// Key codes of the measuring keys; every other key is vkOther.
using TKey = std::uint16_t;
constexpr TKey vkOther = 0;
constexpr TKey vkLeft = 0x25;
constexpr TKey vkUp = 0x26;
constexpr TKey vkRight = 0x27;
constexpr TKey vkDown = 0x28;
constexpr TKey vkDelete = 0x2E;

/// What has the keyboard focus when a key is released.
enum class tKeyFocus : std::uint8_t {
  /// The window itself, or the image.
  None,
  /// A control that takes no typing (the results table).
  Control,
  /// A box the user types in: Delete edits its text, never a measurement.
  EditBox,
};

/// The window's key release, seen before the focused control: Delete
/// removes the selected measurement (unless an edit box has the focus), the
/// arrows (plain while no control has the focus, or with Ctrl whatever has
/// it) move it one screen pixel: Step samples, the samples one view pixel
/// covers (2 at half size, 1 at full size and enlarged). Any other set of
/// Shift, Alt and Ctrl is swallowed and only keeps the point inside the
/// image. Returns true when the key is consumed.
bool FormKeyUp(MeasurementModel &Measure, TKey Key, TShiftState Shift, tKeyFocus Focus, std::int32_t Step);

/// A Qt key as one of the codes above.
TKey KeyFromQt(int QtKey);
/// Shift, Alt and Ctrl of a Qt key event (the keypad mark and others are dropped).
TShiftState ShiftFromQt(Qt::KeyboardModifiers Modifiers);
