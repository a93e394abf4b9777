#include "UserInterface.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

QString QtFileFilter(const std::string &Filter) {
  const QStringList parts = QString::fromStdString(Filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // The description may name its patterns in parentheses already; Qt reads
    // the patterns from there, so they are written once, its way.
    if (description.endsWith(')')) {
      const qsizetype open = description.lastIndexOf('(');
      if (open >= 0)
        description = description.left(open).trimmed();
    }
    QStringList patterns;
    for (const QString &pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      const QString trimmed = pattern.trimmed();
      patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
    }
    filters << description + " (" + patterns.join(' ') + ")";
  }
  return filters.join(";;");
}

bool tQtUserInterface::AskWarningYesNo(const std::string &Text) {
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
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QString::fromStdString(Text), QMessageBox::Ok,
                  window_);
  box.exec();
}

namespace {

/// Runs Qt's own file dialog, not the desktop's, which would add the file to
/// its recent documents; the chosen file, if any.
std::optional<std::string> RunFileDialog(QFileDialog &Dialog) {
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setSizeGripEnabled(true);
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return QFile::encodeName(Dialog.selectedFiles().constFirst()).toStdString();
}

} // namespace

std::optional<std::string> tQtUserInterface::OpenFileName(const std::string &Filter,
                                                          const std::string &DefaultExtension) {
  QFileDialog dialog(window_);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(QtFileFilter(Filter));
  dialog.setDefaultSuffix(QString::fromStdString(DefaultExtension));
  return RunFileDialog(dialog);
}

std::optional<std::string> tQtUserInterface::SaveFileName(const std::string &Filter, int &SelectedFilter) {
  QFileDialog dialog(window_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString filters = QtFileFilter(Filter);
  dialog.setNameFilter(filters);
  std::optional<std::string> chosen = RunFileDialog(dialog);
  if (chosen)
    SelectedFilter = static_cast<int>(filters.split(QStringLiteral(";;")).indexOf(dialog.selectedNameFilter()));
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
  const QString chosen = QInputDialog::getItem(window_, QApplication::applicationName(),
                                               QString::fromStdString(Question), items, 0, false, &ok);
  if (!ok)
    return std::nullopt;
  const qsizetype index = items.indexOf(chosen);
  return index < 0 ? std::nullopt : std::optional<int>(static_cast<int>(index));
}

std::optional<std::string> tQtUserInterface::AskText(const std::string &Question, const std::string &Text) {
  bool ok = false;
  const QString text = QInputDialog::getText(window_, QApplication::applicationName(), QString::fromStdString(Question),
                                             QLineEdit::Normal, QString::fromStdString(Text), &ok);
  if (!ok)
    return std::nullopt;
  return text.toStdString();
}
