#pragma once

#include <string>
#include <vector>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

/// What became of a drag of local files onto a widget, sent as the desktop
/// sends it: the drag entering, then the drop (sent even when the enter was
/// refused, as a drop that still arrives).
struct tDropResult {
  bool EnterAccepted = false;
  bool DropAccepted = false;
  Qt::DropAction Action = Qt::IgnoreAction;
};

inline tDropResult DropFiles(QWidget &target, const std::vector<std::string> &files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string &file : files)
    urls << QUrl::fromLocalFile(QString::fromStdString(file));
  data.setUrls(urls);
  const QPoint centre(target.width() / 2, target.height() / 2);
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(centre, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  QDropEvent drop(centre, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
  return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}
