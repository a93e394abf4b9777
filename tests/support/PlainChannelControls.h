#pragma once

#include <string>

#include "Channels.h"

/// \brief A slot's controls kept as plain state, for tests of the channel
/// model. `Focused` stands for the box having the keyboard focus.
class tPlainChannelControls : public tChannelControls {
public:
  bool ComboEnabled = false;
  bool Focused = false;
  std::string Text;
  bool ShowEnabled = false;
  bool ShowChecked = false;
  int TextWrites = 0;

  void SetComboEnabled(bool Value) override { ComboEnabled = Value; }
  bool ComboHasFocus() const override { return Focused; }
  std::string ComboText() const override { return Text; }
  void SetComboText(const std::string &NewText) override {
    Text = NewText;
    ++TextWrites;
  }
  void SetShowEnabled(bool Value) override { ShowEnabled = Value; }
  void SetShowChecked(bool Value) override { ShowChecked = Value; }
};
