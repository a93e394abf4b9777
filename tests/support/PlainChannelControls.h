#pragma once

#include <string>

#include "Channels.h"

/// \brief A slot's percentage box and show command kept as plain state, told
/// the command states as the window's widgets are. `Focused` stands for the
/// box having the keyboard focus: its text is then the user's.
class tPlainChannelControls {
public:
  bool ComboEnabled = false;
  bool Focused = false;
  std::string Text;
  bool ShowEnabled = false;
  bool ShowChecked = false;
  int TextWrites = 0;

  void Show(const tChannelControlStates &States) {
    ComboEnabled = States.PercentEnabled;
    if (!Focused && Text != States.PercentText) {
      Text = States.PercentText;
      ++TextWrites;
    }
    ShowEnabled = States.ShowEnabled;
    ShowChecked = States.ShowChecked;
  }
};
