#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UserInterface.h"

/// \brief Answers questions and file dialogs from queues the test fills and
/// records every text shown. Never blocks: a question nobody prepared an
/// answer for is recorded in `Unexpected` and answered No (or Cancel).
class tScriptedUserInterface : public tUserInterface {
public:
  std::deque<bool> Answers;
  /// nullopt stands for Cancel.
  std::deque<std::optional<std::string>> FileNames;
  /// The save dialog's answers: the file and the filter chosen; nullopt for Cancel.
  std::deque<std::optional<std::pair<std::string, int>>> SaveFileNames;
  /// The folder dialog's answers; nullopt for Cancel.
  std::deque<std::optional<std::string>> FolderNames;

  std::vector<std::string> Questions;
  std::vector<std::string> Informations;
  std::vector<std::string> Errors;
  std::vector<std::string> Messages;
  std::vector<std::string> Unexpected;
  std::string LastFilter;
  std::string LastSaveFilter;
  std::string LastDefaultExtension;
  std::string Clipboard;

  bool AskWarningYesNo(const std::string &Text) override {
    Questions.push_back(Text);
    if (Answers.empty()) {
      Unexpected.push_back(Text);
      return false;
    }
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void ShowInformation(const std::string &Text) override { Informations.push_back(Text); }
  void ShowError(const std::string &Text) override { Errors.push_back(Text); }
  void ShowMessage(const std::string &Text) override { Messages.push_back(Text); }
  std::optional<std::string> OpenFileName(const std::string &Filter, const std::string &DefaultExtension) override {
    LastFilter = Filter;
    LastDefaultExtension = DefaultExtension;
    if (FileNames.empty()) {
      Unexpected.push_back("open dialog");
      return std::nullopt;
    }
    std::optional<std::string> name = FileNames.front();
    FileNames.pop_front();
    return name;
  }
  std::optional<std::string> SaveFileName(const std::string &Filter, int &SelectedFilter) override {
    LastSaveFilter = Filter;
    if (SaveFileNames.empty()) {
      Unexpected.push_back("save dialog");
      return std::nullopt;
    }
    const std::optional<std::pair<std::string, int>> answer = SaveFileNames.front();
    SaveFileNames.pop_front();
    if (!answer)
      return std::nullopt;
    SelectedFilter = answer->second;
    return answer->first;
  }
  std::optional<std::string> FolderName(const std::string &) override {
    if (FolderNames.empty()) {
      Unexpected.push_back("folder dialog");
      return std::nullopt;
    }
    std::optional<std::string> name = FolderNames.front();
    FolderNames.pop_front();
    return name;
  }
  void SetClipboardText(const std::string &Text) override { Clipboard = Text; }
  std::string ClipboardText() override { return Clipboard; }
};
