#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include <QWidget>

class tFileDialog;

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
  virtual void SetClipboardText(const std::string &Text) = 0;
  virtual std::string ClipboardText() = 0;
  /// A list to pick one item from, the first preselected; its index, or
  /// nothing when the user cancels. Without a dialog the first is taken.
  virtual std::optional<int> ChooseItem(const std::string &Question, const std::vector<std::string> &Items) {
    (void)Question;
    return Items.empty() ? std::nullopt : std::optional<int>(0);
  }
  /// A line of text to type, starting from `Text`; nothing for Cancel.
  virtual std::optional<std::string> AskText(const std::string &Question, const std::string &Text) {
    (void)Question;
    (void)Text;
    return std::nullopt;
  }
};

/// The filter of a "Description|patterns|..." text in Qt's syntax:
/// "TIFF files (*.tif *.tiff *.stk);;All files (*)". "*.*" matches every name.
QString QtFileFilter(const std::string &Filter);

/// \brief Real dialogs, modal to the window they are given. The file
/// dialogs are tFileDialog, which keeps file names as their bytes.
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
  void SetClipboardText(const std::string &Text) override;
  std::string ClipboardText() override;
  std::optional<int> ChooseItem(const std::string &Question, const std::vector<std::string> &Items) override;
  std::optional<std::string> AskText(const std::string &Question, const std::string &Text) override;

private:
  /// Where the next file dialog opens: where the last one was left, at
  /// first the working folder.
  std::string StartFolder();
  std::optional<std::string> RunFileDialog(tFileDialog &Dialog);

  QPointer<QWidget> window_;
  std::string folder_;
};
