#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

// Pointer input and window showing as the shell tests send them.

/// A move with no button held, sent straight to the widget.
inline void Hover(QWidget *widget, QPoint pos) {
  QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

/// The two clicks of a double click: Qt marks the second press as such.
inline void DoubleClick(QWidget *widget, QPoint pos) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

/// Shows the window and waits until it has the keyboard, as a user's window would.
inline void ShowActive(QWidget *window) {
  window->show();
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window))
    qWarning("the window did not become active");
}
