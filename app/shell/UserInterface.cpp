/*
 * Asks the user through modal Qt dialogs and exchanges text with the clipboard, converting between
 * std::string and QString on the way. The three file choices take the same path: StartFolder()
 * gives the folder to open in, and RunFileDialog() runs the dialog and remembers in folder_ where
 * it was left. Questions that can be cancelled return nullopt then, which keeps a cancel apart
 * from an empty answer.
 */
#include "UserInterface.h"

#include <unistd.h>

#include "FileDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

// Turns "Images (*.tif;*.stk)|*.tif;*.stk|All files|*.*" into "Images (*.tif *.stk);;All files
// (*)".
QString QtFileFilter(const std::string &Filter) {
  const QStringList parts = QString::fromStdString(Filter).split('|');
  QStringList filters;
  // Takes description and patterns in pairs; a last description without patterns is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // The description may name its patterns in parentheses already; Qt reads
    // the patterns from there, so they are written once, its way.
    if (description.endsWith(')')) {
      // Only the last parenthesis is cut: "Stack (16 bit) (*.tif)" keeps "Stack (16 bit)".
      const qsizetype open = description.lastIndexOf('(');
      if (open >= 0)
        description = description.left(open).trimmed();
    }
    QStringList patterns;
    for (const QString &pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      const QString trimmed = pattern.trimmed();
      // To Qt "*.*" requires a dot in the name, so files without an extension would be hidden.
      patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
    }
    filters << description + " (" + patterns.join(' ') + ")";
  }
  return filters.join(";;");
}

bool tQtUserInterface::AskWarningYesNo(const std::string &Text) {
  // No is the preselected button, so pressing Enter at once does not confirm. Every result other
  // than Yes counts as a refusal.
  return QMessageBox::warning(window_, QApplication::applicationName(), QString::fromStdString(Text),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void tQtUserInterface::ShowInformation(const std::string &Text) {
  QMessageBox::information(window_, QApplication::applicationName(), QString::fromStdString(Text));
}

void tQtUserInterface::ShowError(const std::string &Text) {
  QMessageBox::critical(window_, QApplication::applicationName(), QString::fromStdString(Text));
}

void tQtUserInterface::ShowMessage(const std::string &Text) {
  // Built by hand because QMessageBox's ready-made calls each bring an icon.
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QString::fromStdString(Text), QMessageBox::Ok,
                  window_);
  box.exec();
}

std::string tQtUserInterface::StartFolder() {
  // The working folder is looked up only while no folder is remembered; "/" serves when getcwd()
  // fails, for example on a path longer than the buffer.
  if (folder_.empty()) {
    std::string cwd(4096, '\0');
    // Copying through c_str() ends the text at the terminator; the buffer itself would carry its
    // trailing null bytes along.
    folder_ = getcwd(cwd.data(), cwd.size()) ? std::string(cwd.c_str()) : std::string("/");
  }
  return folder_;
}

std::optional<std::string> tQtUserInterface::RunFileDialog(tFileDialog &Dialog) {
  // A cancelled dialog, or one accepted without a file, leaves folder_ unchanged, so the next one
  // opens in the same place as this one.
  if (Dialog.exec() != QDialog::Accepted || Dialog.SelectedFile().empty())
    return std::nullopt;
  // The next dialog opens where this one was left.
  folder_ = Dialog.Folder();
  return Dialog.SelectedFile();
}

std::optional<std::string> tQtUserInterface::OpenFileName(const std::string &Filter,
                                                          const std::string &DefaultExtension) {
  // QtFileFilter() joins the filters with ";;", and splitting there again gives the dialog one
  // entry for each, in the order of Filter.
  tFileDialog dialog(window_, tFileDialog::tMode::Open, QtFileFilter(Filter).split(QStringLiteral(";;")),
                     StartFolder());
  dialog.DefaultSuffix = QString::fromStdString(DefaultExtension);
  return RunFileDialog(dialog);
}

std::optional<std::string> tQtUserInterface::SaveFileName(const std::string &Filter, int &SelectedFilter) {
  tFileDialog dialog(window_, tFileDialog::tMode::Save, QtFileFilter(Filter).split(QStringLiteral(";;")),
                     StartFolder());
  std::optional<std::string> chosen = RunFileDialog(dialog);
  // Written only when a file was chosen; after a cancel the caller's variable keeps its value.
  if (chosen)
    SelectedFilter = dialog.SelectedFilter();
  return chosen;
}

std::optional<std::string> tQtUserInterface::FolderName(const std::string &Caption) {
  tFileDialog dialog(window_, tFileDialog::tMode::Folder, {}, StartFolder());
  dialog.setWindowTitle(QString::fromStdString(Caption));
  // RunFileDialog() has already stored dialog.Folder() in folder_; the chosen folder replaces it
  // below.
  std::optional<std::string> chosen = RunFileDialog(dialog);
  // The next dialog opens in the folder chosen.
  if (chosen)
    folder_ = *chosen;
  return chosen;
}

void tQtUserInterface::SetClipboardText(const std::string &Text) {
  QApplication::clipboard()->setText(QString::fromStdString(Text));
}

std::string tQtUserInterface::ClipboardText() {
  return QApplication::clipboard()->text().toStdString();
}

std::optional<int> tQtUserInterface::ChooseItem(const std::string &Question, const std::vector<std::string> &Items) {
  QStringList items;
  for (const std::string &item : Items)
    items << QString::fromStdString(item);
  bool ok = false;
  // The list is not editable and starts at item 0. The returned text alone does not tell a cancel
  // from a choice, so ok decides.
  const QString chosen = QInputDialog::getItem(window_, QApplication::applicationName(),
                                               QString::fromStdString(Question), items, 0, false, &ok);
  if (!ok)
    return std::nullopt;
  // The dialog returns the text, not its position, so items with equal text all give the index of
  // the first. With no items nothing is found and the result is nullopt.
  const qsizetype index = items.indexOf(chosen);
  return index < 0 ? std::nullopt : std::optional<int>(static_cast<int>(index));
}

std::optional<std::string> tQtUserInterface::AskText(const std::string &Question, const std::string &Text) {
  bool ok = false;
  const QString text = QInputDialog::getText(window_, QApplication::applicationName(), QString::fromStdString(Question),
                                             QLineEdit::Normal, QString::fromStdString(Text), &ok);
  // OK on an empty line returns an empty string, not nullopt.
  if (!ok)
    return std::nullopt;
  return text.toStdString();
}
