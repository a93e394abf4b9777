// "Export results..." and "Open analysis..." through the window: the five
// files of a session with points and cells; opening them again gives the
// same clipboard texts and, exported again, the same files; an existing set
// is replaced only when the user agrees, and a failed export says why.

#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "MainWindow.h"
#include "OffscreenMain.h"
#include "RunProcess.h"
#include "ScriptedUserInterface.h"
#include "ShellInput.h"
#include "TestPaths.h"
#include "TestWindow.h"

namespace {

using fociscope::test::ReadFileBytes;

std::string Demo(const char *channel) {
  return fociscope::test::BinaryPath(std::string("demo/") + channel + ".tif");
}

// Ctrl-click starts the outline, clicks add the middle vertices and a double click sets the last.
// The loop stops one short of the end to leave that last point to the double click; the list must
// not be empty, because front() and back() need a point.
void DrawOutline(tTestWindow &w, const std::vector<QPoint> &view) {
  QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ControlModifier, view.front());
  for (std::size_t i = 1; i + 1 < view.size(); ++i) {
    Hover(w.Image1, view[i]);
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, view[i]);
  }
  Hover(w.Image1, view.back());
  DoubleClick(w.Image1, view.back());
}

// Cuts from the "created" key to the end of its line, so two analysis files that differ just in
// that entry compare equal. Text without the key comes back unchanged.
std::string WithoutCreated(std::string text) {
  const std::size_t at = text.find("\"created\"");
  if (at != std::string::npos)
    text.erase(at, text.find('\n', at) - at);
  return text;
}

const char *const Files[] = {"points.csv", "cells.csv", "adhesions.csv", "analysis.json", "overlay.png"};

} // namespace

// Runs export and reopening with real files in a temporary folder, while the scripted interface
// answers the dialogs from lists the test fills beforehand. ui_ is declared before window_, so it
// outlives the window that was built on it.
class TestResultsWindow : public QObject {
  Q_OBJECT

  tScriptedUserInterface ui_;
  std::unique_ptr<tTestWindow> window_;
  std::unique_ptr<QTemporaryDir> dir_;

  // Replaces the window, so a reference from an earlier call is dangling afterwards.
  tTestWindow &Start(const std::vector<std::string> &arguments) {
    window_ = std::make_unique<tTestWindow>(ui_, arguments);
    ShowActive(&window_->Form());
    return *window_;
  }
  std::string Path(const char *name) const { return dir_->filePath(name).toStdString(); }
  QAction *Action(tTestWindow &w, const char *name) { return w.Form().findChild<QAction *>(name); }

  // Three points and two outlines in view pixels; just the first point, (40, 95), falls inside an
  // outline.
  static void DrawRois(tTestWindow &w) {
    for (const QPoint &p : {QPoint{40, 95}, QPoint{95, 90}, QPoint{300, 150}})
      QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, p);
    DrawOutline(w, {{20, 70}, {60, 60}, {65, 110}, {25, 115}});
    DrawOutline(w, {{150, 40}, {200, 40}, {200, 90}, {150, 90}});
    // The second outline disabled by a Shift-click on its edge.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {175, 40});
  }

  // Both commands write the same clipboard, so the first text is saved before the second runs. The
  // notes are cleared to let a later check see just those raised after this call.
  std::pair<std::string, std::string> Copies(tTestWindow &w) {
    w.acCopyToClipboard->trigger();
    const std::string results = ui_.Clipboard;
    w.acExportFA->trigger();
    ui_.Informations.clear();
    return {results, ui_.Clipboard};
  }

private slots:
  void init() {
    ui_ = tScriptedUserInterface();
    dir_ = std::make_unique<QTemporaryDir>();
  }
  // The window goes first, so anything it asks while closing is still caught by the checks. A test
  // that provokes an error has to clear Errors itself.
  void cleanup() {
    window_.reset();
    QCOMPARE(ui_.Unexpected, std::vector<std::string>());
    QCOMPARE(ui_.Errors, std::vector<std::string>());
  }

  void exportedAndOpenedAgainGivesTheSameResults() {
    tTestWindow &w = Start({Demo("green"), Demo("red"), Demo("blue")});
    QCOMPARE(Action(w, "acExportResults")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    DrawRois(w);
    QCOMPARE(w.CellBoundaries().size(), std::size_t(2));
    QVERIFY(!w.CellBoundaries()[1]->Enabled());
    const auto [results, report] = Copies(w);

    // Neither folder level exists yet, so the export has to create both.
    const std::string first = Path("first/set");
    ui_.FolderNames = {first};
    QTest::keyClick(&w.Form(), Qt::Key_E, Qt::ControlModifier);
    for (const char *name : Files)
      QVERIFY2(QFile::exists(QString::fromStdString(first + "/" + name)), name);
    // The disabled outline is listed, without a report number.
    const std::string cells = ReadFileBytes(first + "/cells.csv");
    QVERIFY2(cells.find("\nred,,2,false,4,") != std::string::npos, cells.c_str());

    // Opened again in a window that has nothing yet.
    window_.reset();
    tTestWindow &again = Start({});
    // Only the analysis file is chosen; the three images and both outlines have to come back
    // through it, the second still disabled.
    ui_.FileNames = {first + "/analysis.json"};
    Action(again, "acOpenAnalysis")->trigger();
    QCOMPARE(again.Model.LoadCount(), 3);
    QCOMPARE(again.CellBoundaries().size(), std::size_t(2));
    QVERIFY(!again.CellBoundaries()[1]->Enabled());
    QCOMPARE(ui_.Informations, std::vector<std::string>());
    const auto [resultsAgain, reportAgain] = Copies(again);
    QCOMPARE(resultsAgain, results);
    QCOMPARE(reportAgain, report);

    const std::string second = Path("second");
    ui_.FolderNames = {second};
    QTest::keyClick(&again.Form(), Qt::Key_E, Qt::ControlModifier);
    // analysis.json is left out here because its "created" entry may differ between exports; it is
    // compared below without that entry.
    for (const char *name : {"points.csv", "cells.csv", "adhesions.csv", "overlay.png"})
      QVERIFY2(ReadFileBytes(second + "/" + name) == ReadFileBytes(first + "/" + name), name);
    QCOMPARE(WithoutCreated(ReadFileBytes(second + "/analysis.json")),
             WithoutCreated(ReadFileBytes(first + "/analysis.json")));
  }

  void anExistingSetIsReplacedOnlyWhenTheUserAgrees() {
    tTestWindow &w = Start({Demo("green"), Demo("red")});
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {300, 150});
    const std::string folder = Path("set");
    QDir().mkpath(QString::fromStdString(folder));
    // An older set with cells, which this session no longer has.
    for (const char *name : {"points.csv", "cells.csv"})
      QFile(QString::fromStdString(folder + "/" + name)).open(QIODevice::WriteOnly);

    // The two files are empty, which lets the next checks tell a kept file from a written one.
    ui_.FolderNames = {folder};
    ui_.Answers = {false};
    QTest::keyClick(&w.Form(), Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(ui_.Questions,
             std::vector<std::string>{folder + " already holds results (points.csv, cells.csv). Do you want to "
                                               "replace them?"});
    QCOMPARE(ReadFileBytes(folder + "/points.csv"), std::string());

    ui_.FolderNames = {folder};
    ui_.Answers = {true};
    QTest::keyClick(&w.Form(), Qt::Key_E, Qt::ControlModifier);
    // Agreed, so the set is written anew: points.csv now starts with its header, and the old
    // cells.csv is gone because this session has no outlines.
    QVERIFY(ReadFileBytes(folder + "/points.csv").rfind("field,point,", 0) == 0);
    QVERIFY(!QFile::exists(QString::fromStdString(folder + "/cells.csv")));
    QVERIFY(QFile::exists(QString::fromStdString(folder + "/overlay.png")));
  }

  void aFailedExportSaysWhy() {
    tTestWindow &w = Start({Demo("red")});
    // A plain file stands where the folder should be, so the export cannot create anything under
    // that path.
    const std::string notAFolder = Path("file");
    QFile(QString::fromStdString(notAFolder)).open(QIODevice::WriteOnly);
    ui_.FolderNames = {notAFolder};
    QTest::keyClick(&w.Form(), Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(ui_.Errors.size(), std::size_t(1));
    QVERIFY2(ui_.Errors[0].rfind("Failed to write results.\n" + notAFolder, 0) == 0, ui_.Errors[0].c_str());
    ui_.Errors.clear();
  }

  void aChangedInputIsNamedWhenOpened() {
    // A copy is used because the test alters the image, and the demo file is shared with the other
    // tests.
    QFile::copy(QString::fromStdString(Demo("red")), QString::fromStdString(Path("red.tif")));
    tTestWindow &w = Start({Path("red.tif")});
    ui_.FolderNames = {Path("set")};
    QTest::keyClick(&w.Form(), Qt::Key_E, Qt::ControlModifier);
    {
      // The block closes the file, which flushes the added byte before the analysis is opened.
      QFile red(QString::fromStdString(Path("red.tif")));
      QVERIFY(red.open(QIODevice::Append));
      red.write("x");
    }
    ui_.FileNames = {Path("set/analysis.json")};
    Action(w, "acOpenAnalysis")->trigger();
    QCOMPARE(ui_.Informations, std::vector<std::string>{"These input files have changed since the analysis was "
                                                        "saved:\n" +
                                                        Path("red.tif")});
  }
};

FOCISCOPE_QTEST_MAIN(TestResultsWindow)
#include "tst_resultswindow.moc"
