#pragma once

#include <cstdlib>

#include <QApplication>
#include <QtTest>

// Widget tests run without a display. The platform must be chosen before the
// application exists, and test discovery may start the binary without the
// test's environment, so it is set here rather than by the runner.
#define FOCISCOPE_QTEST_MAIN(TestClass)                                                                                \
  int main(int argc, char **argv) {                                                                                    \
    if (!std::getenv("FOCISCOPE_REAL_DISPLAY"))                                                                        \
      qputenv("QT_QPA_PLATFORM", "offscreen");                                                                         \
    QApplication app(argc, argv);                                                                                      \
    app.setAttribute(Qt::AA_Use96Dpi, true);                                                                           \
    TestClass tc;                                                                                                      \
    QTEST_SET_MAIN_SOURCE_PATH                                                                                         \
    return QTest::qExec(&tc, argc, argv);                                                                              \
  }
