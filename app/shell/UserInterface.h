#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include <QWidget>

/// \brief The window's dialogs and clipboard: message boxes, the open-file
/// dialog and putting text on the clipboard. The program uses the Qt
/// implementation; tests answer and read them through a scripted one of their own.
class tUserInterface {
public:
  virtual ~tUserInterface() = default;

  /// A warning box with the buttons Yes and No; true for Yes.
  virtual bool AskWarningYesNo(const std::string &Text) = 0;
  virtual void ShowInformation(const std::string &Text) = 0;
  virtual void ShowError(const std::string &Text) = 0;
  /// A plain message with an OK button.
  virtual void ShowMessage(const std::string &Text) = 0;
  /// The open-file dialog: an existing file, or nothing when the user cancels.
  /// `Filter` is written "Description|patterns|Description|patterns" with
  /// patterns separated by ';'.
  virtual std::optional<std::string> OpenFileName(const std::string &Filter, const std::string &DefaultExtension) = 0;
  /// The save-file dialog: the file to write, or nothing when the user
  /// cancels. `SelectedFilter` is the index of the filter the user chose.
  virtual std::optional<std::string> SaveFileName(const std::string &Filter, int &SelectedFilter) = 0;
  /// The folder dialog, in which the user may also make a new folder; nothing when the user cancels.
  virtual std::optional<std::string> FolderName(const std::string &Caption) = 0;
  virtual void SetClipboardText(const std::string &Text) = 0;
  virtual std::string ClipboardText() = 0;
};

/// The filter of a "Description|patterns|..." text in Qt's syntax:
/// "TIFF files (*.tif *.tiff *.stk);;All files (*)". "*.*" matches every name.
QString QtFileFilter(const std::string &Filter);

/// \brief Real dialogs, modal to the window they are given.
class tQtUserInterface : public tUserInterface {
public:
  explicit tQtUserInterface(QWidget *Window = nullptr) : window_(Window) {}
  void SetWindow(QWidget *Window) { window_ = Window; }

  bool AskWarningYesNo(const std::string &Text) override;
  void ShowInformation(const std::string &Text) override;
  void ShowError(const std::string &Text) override;
  void ShowMessage(const std::string &Text) override;
  std::optional<std::string> OpenFileName(const std::string &Filter, const std::string &DefaultExtension) override;
  std::optional<std::string> SaveFileName(const std::string &Filter, int &SelectedFilter) override;
  std::optional<std::string> FolderName(const std::string &Caption) override;
  void SetClipboardText(const std::string &Text) override;
  std::string ClipboardText() override;

private:
  QPointer<QWidget> window_;
};
