#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QtTest>

#include "ScriptedUserInterface.h"
#include "ShellFixtures.h"
#include "ShellInput.h"
#include "TestWindow.h"

/// \brief What a window test class holds: TIFF files in a folder of the
/// test's own, the scripted dialogs and clipboard, and the window under
/// test. A test class derives from it, calls StartTest() from init() and
/// FinishTest() from cleanup().
class tWindowTest : public QObject {
protected:
  std::unique_ptr<tTiffFixtures> files_;
  tScriptedUserInterface ui_;
  std::unique_ptr<tTestWindow> window_;

  void StartTest() {
    files_ = std::make_unique<tTiffFixtures>();
    ui_ = tScriptedUserInterface();
  }

  /// Closes the window and checks that no dialog came that the test did not
  /// script, nor an error box unless errors are what the test is about.
  void FinishTest(bool errorsChecked = true) {
    window_.reset();
    QCOMPARE(ui_.Unexpected, std::vector<std::string>());
    if (errorsChecked)
      QCOMPARE(ui_.Errors, std::vector<std::string>());
    files_.reset();
  }

  /// The window as the program starts it with these arguments, not yet shown.
  tTestWindow &CreateWindow(const std::vector<std::string> &arguments) {
    window_ = std::make_unique<tTestWindow>(ui_, arguments);
    return *window_;
  }

  /// The same, shown and active, as the user meets it.
  tTestWindow &OpenWindow(const std::vector<std::string> &arguments) {
    CreateWindow(arguments);
    ShowActive(&window_->Form());
    return *window_;
  }
};
