#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "PlainChannelControls.h"
#include "Session.h"

/// \brief A session's front end that records what it is told: the command
/// states and the slots' controls of each command's end, the clipboard and
/// the notes; each slot's box and show command follow them as the window's do.
class tRecordingFrontEnd : public tSessionFrontEnd {
public:
  std::vector<tCommandStates> States;
  std::string Clipboard;
  std::vector<std::string> Informations;
  std::vector<tChannelsControlStates> ChannelControls;
  std::array<tPlainChannelControls, ChannelCount> Controls;

  void ShowCommandStates(const tCommandStates &Value) override { States.push_back(Value); }
  void ShowChannelControls(const tChannelsControlStates &Value) override {
    ChannelControls.push_back(Value);
    for (std::size_t i = 0; i < Controls.size(); ++i)
      Controls[i].Show(Value[i]);
  }
  void SetClipboardText(const std::string &Text) override { Clipboard = Text; }
  void ShowInformation(const std::string &Text) override { Informations.push_back(Text); }
};
