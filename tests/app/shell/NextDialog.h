#pragma once

#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "FileDialog.h"

/// Answers the next modal dialog from inside its event loop; gives up after
/// the time-out, closing whatever dialog is open, so a test never hangs.
class tNextDialog {
public:
  tNextDialog(std::function<void(QWidget *)> Answer, int TimeoutMs = 5000) : answer_(std::move(Answer)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this, TimeoutMs] {
      if (QWidget *dialog = QApplication::activeModalWidget()) {
        timer_.stop();
        answered_ = true;
        answer_(dialog);
      } else if (clock_.elapsed() > TimeoutMs) {
        timer_.stop();
      }
    });
    clock_.start();
    timer_.start();
  }
  ~tNextDialog() {
    // A dialog still open after the time-out would block the next test.
    while (QWidget *dialog = QApplication::activeModalWidget())
      dialog->close();
  }
  bool Answered() const { return answered_; }

private:
  std::function<void(QWidget *)> answer_;
  QTimer timer_;
  QElapsedTimer clock_;
  bool answered_ = false;
};

/// Types a folder into the file dialog's folder box and goes there.
inline void GoToFolder(tFileDialog &Dialog, const QString &Folder) {
  Dialog.FolderEdit()->selectAll();
  QTest::keyClicks(Dialog.FolderEdit(), Folder);
  QTest::keyClick(Dialog.FolderEdit(), Qt::Key_Return);
}

/// The names the file dialog lists, in order.
inline QStringList ListedNames(const tFileDialog &Dialog) {
  QStringList names;
  for (int i = 0; i < Dialog.List()->count(); ++i)
    names << Dialog.List()->item(i)->text();
  return names;
}
