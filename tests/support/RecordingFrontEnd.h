#pragma once

#include <string>
#include <vector>

#include "Session.h"

/// \brief A session's front end that records what it is told: the command
/// states of each command's end, the clipboard and the notes.
class tRecordingFrontEnd : public tSessionFrontEnd {
public:
  std::vector<tCommandStates> States;
  std::string Clipboard;
  std::vector<std::string> Informations;

  void ShowCommandStates(const tCommandStates &Value) override { States.push_back(Value); }
  void SetClipboardText(const std::string &Text) override { Clipboard = Text; }
  void ShowInformation(const std::string &Text) override { Informations.push_back(Text); }
};
