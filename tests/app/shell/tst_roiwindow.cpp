#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "FileDialog.h"
#include "ImageView.h"
#include "LabelScene.h"
#include "MainWindow.h"
#include "NextDialog.h"
#include "OffscreenMain.h"
#include "RunProcess.h"
#include "ScriptedUserInterface.h"
#include "ShellDrop.h"
#include "ShellInput.h"
#include "TestPaths.h"
#include "TestWindow.h"

namespace {

/// The demo field of view the build writes: 1024 x 1024, shown at half size.
std::string Demo(const char *channel) {
  return fociscope::test::BinaryPath(std::string("demo/") + channel + ".tif");
}

/// Ctrl-click starts an outline, clicks add vertices, a double click ends it;
/// the points are view pixels.
void DrawOutline(tTestWindow &w, const std::vector<QPoint> &view) {
  // The list must not be empty, and its last point is reserved for the double click. With four
  // points the loop clicks the two middle ones, and the double click adds the fourth as it ends
  // the outline.
  QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ControlModifier, view.front());
  for (std::size_t i = 1; i + 1 < view.size(); ++i) {
    Hover(w.Image1, view[i]);
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, view[i]);
  }
  Hover(w.Image1, view.back());
  DoubleClick(w.Image1, view.back());
}

/// What fociscope-cli prints for the demo images and a ROI file.
std::string Cli(const std::string &command, const std::string &rois, const std::string &dir) {
  // Appended piece by piece: GCC 12 warns falsely on "text" + temporary string.
  std::string line = "'";
  // Paths are wrapped in single quotes for the shell, so blanks in them do no harm, but a path
  // containing a single quote would break the command line.
  line += fociscope::test::BinaryPath("cli/fociscope-cli") + "' " + command + " --green '" + Demo("green") +
          "' --red '" + Demo("red") + "' --blue '" + Demo("blue") + "' --rois '" + rois + "'";
  const fociscope::test::Outcome outcome = fociscope::test::RunShell(line, dir);
  // A failed run returns its exit code and error text in place of the report, so the caller's
  // comparison fails and prints the reason.
  return outcome.exitCode == 0 ? outcome.out : "exit " + std::to_string(outcome.exitCode) + ": " + outcome.err;
}

/// The real dialogs, with errors and notes recorded instead of shown.
class tRealDialogs : public tQtUserInterface {
public:
  std::vector<std::string> Shown;
  void ShowError(const std::string &Text) override { Shown.push_back(Text); }
  void ShowInformation(const std::string &Text) override { Shown.push_back(Text); }
};

} // namespace

/// \brief Point ROIs and cell outlines kept in ROI files through the window:
/// saved, opened again after the images were closed, dropped, and refused
/// whole when a file has a fault.
class TestRoiWindow : public QObject {
  Q_OBJECT

  tScriptedUserInterface ui_;
  // Declared after ui_, which the window works with, so that ui_ is destroyed later than the
  // window.
  std::unique_ptr<tTestWindow> window_;
  std::unique_ptr<QTemporaryDir> dir_;

  tTestWindow &Start(const std::vector<std::string> &arguments) {
    window_ = std::make_unique<tTestWindow>(ui_, arguments);
    ShowActive(&window_->Form());
    return *window_;
  }
  std::string Path(const char *name) const { return dir_->filePath(name).toStdString(); }

  /// Three points and two cell outlines around demo cells.
  static void DrawRois(tTestWindow &w) {
    // The points are view pixels: (40, 95) is sample (80, 190). It falls inside the first outline
    // drawn below, while the other two points lie outside both outlines.
    for (const QPoint &p : {QPoint{40, 95}, QPoint{95, 90}, QPoint{300, 150}})
      QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, p);
    DrawOutline(w, {{20, 70}, {60, 60}, {65, 110}, {25, 115}});
    DrawOutline(w, {{150, 40}, {200, 40}, {200, 90}, {150, 90}});
  }

  /// The two texts a user copies: the results table and the FA report.
  std::pair<std::string, std::string> Copies(tTestWindow &w) {
    // Both commands write to the same clipboard, so the first text is kept in a local before the
    // second command replaces it.
    w.acCopyToClipboard->trigger();
    const std::string results = ui_.Clipboard;
    w.acExportFA->trigger();
    return {results, ui_.Clipboard};
  }

private slots:
  void init() {
    // Runs before each test and each data row, so answers, recorded messages and files from one
    // row cannot reach the next.
    ui_ = tScriptedUserInterface();
    dir_ = std::make_unique<QTemporaryDir>();
  }
  void cleanup() {
    // The window goes first, so messages it gives while closing are still counted by the checks
    // below.
    window_.reset();
    QCOMPARE(ui_.Unexpected, std::vector<std::string>());
    QCOMPARE(ui_.Errors, std::vector<std::string>());
  }

  void theCommandsNeedAnImage() {
    tTestWindow &w = Start({});
    QVERIFY(!w.acOpenROIs->isEnabled() && !w.acSaveROIs->isEnabled());
    QCOMPARE(w.acOpenROIs->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(w.acSaveROIs->shortcut(), QKeySequence(QKeySequence::Save));
  }

  // Outlines are work too: Exit, "Close image" and "Clear all ROIs" ask
  // while any is unsaved, also after the results were copied; saving them
  // (or exporting them) is what makes them safe to lose.
  void unsavedOutlinesAskBeforeTheyGo() {
    const std::string demo[] = {Demo("green"), Demo("red"), Demo("blue")};
    tTestWindow &w = Start({demo[0], demo[1], demo[2]});
    DrawOutline(w, {{20, 70}, {60, 60}, {65, 110}, {25, 115}});
    DrawOutline(w, {{150, 40}, {200, 40}, {200, 90}, {150, 90}});
    QCOMPARE(w.CellBoundaries().size(), std::size_t(2));
    QVERIFY(w.acClearROIs->isEnabled());
    QVERIFY(!w.acCopyToClipboard->isEnabled());

    // No keeps everything: the window, the images and the outlines.
    ui_.Answers = {false, false, false};
    w.acExit->trigger();
    QVERIFY(w.isVisible());
    w.acCloseFile->trigger();
    QCOMPARE(w.Model.LoadCount(), 3);
    w.acClearROIs->trigger();
    QCOMPARE(w.CellBoundaries().size(), std::size_t(2));
    QCOMPARE(ui_.Questions.size(), std::size_t(3));

    // Copying the results saves no outline.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {300, 150});
    w.acCopyToClipboard->trigger();
    ui_.Answers = {false};
    w.acExit->trigger();
    QVERIFY(w.isVisible());
    QCOMPARE(ui_.Questions.size(), std::size_t(4));

    // Saved: nothing to ask until an outline changes again.
    ui_.SaveFileNames = {std::pair<std::string, int>{Path("cells.rois.txt"), 0}};
    w.acSaveROIs->trigger();
    QVERIFY(w.Form().FormCloseQuery());
    DrawOutline(w, {{250, 40}, {300, 40}, {300, 90}});
    ui_.Answers = {true};
    w.acClearROIs->trigger();
    QCOMPARE(ui_.Questions.size(), std::size_t(5));
    QVERIFY(w.CellBoundaries().empty() && w.Measure->Measurements().empty());
    QVERIFY(!w.acClearROIs->isEnabled());
    QVERIFY(w.Form().FormCloseQuery());
    QCOMPARE(ui_.Questions.size(), std::size_t(5));
  }

  void savedAndOpenedAgainGivesTheSameResults_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::newRow("ours") << "cells.rois.txt" << 0 << "cells.rois.txt";
    QTest::newRow("ours, ending added") << "cells" << 0 << "cells.rois.txt";
    QTest::newRow("ImageJ set") << "RoiSet.zip" << 1 << "RoiSet.zip";
    QTest::newRow("ImageJ set, ending added") << "RoiSet" << 1 << "RoiSet.zip";
  }
  void savedAndOpenedAgainGivesTheSameResults() {
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(QString, written);
    tTestWindow &w = Start({Demo("green"), Demo("red"), Demo("blue")});
    DrawRois(w);
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(3));
    QCOMPARE(w.CellBoundaries().size(), std::size_t(2));
    const auto [results, report] = Copies(w);
    QVERIFY(report.find("FA") != std::string::npos || report.size() > 100);
    ui_.Informations.clear();

    ui_.SaveFileNames = {std::pair{Path(name.toUtf8().constData()), filter}};
    QTest::keyClick(&w.Form(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(ui_.LastSaveFilter, std::string("Fociscope ROIs (*.rois.txt)|*.rois.txt|ImageJ ROIs (*.roi *.zip)|"
                                             "*.roi;*.zip"));
    const std::string file = Path(written.toUtf8().constData());
    QVERIFY(QFile::exists(QString::fromStdString(file)));

    // The images closed and opened again, and the ROI file with them.
    w.acCloseFile->trigger();
    QVERIFY(w.Measure->Measurements().empty() && w.CellBoundaries().empty());
    ui_.FileNames = {Demo("green"), Demo("red"), Demo("blue"), file};
    w.acLoadGreen->trigger();
    w.acLoadRed->trigger();
    w.acLoadBlue->trigger();
    QTest::keyClick(&w.Form(), Qt::Key_O, Qt::ControlModifier);
    // Opening offers label images beside the kinds saving writes.
    QCOMPARE(ui_.LastFilter, ui_.LastSaveFilter + "|Label images (*.tif *.tiff)|*.tif;*.tiff");
    QCOMPARE(w.CellBoundaries().size(), std::size_t(2));
    QVERIFY(w.CellBoundaries()[0]->Closed());
    QCOMPARE(w.SG->rowCount(), 3);
    const auto [resultsAgain, reportAgain] = Copies(w);
    QCOMPARE(resultsAgain, results);
    QCOMPARE(reportAgain, report);

    // fociscope-cli restores the same file the same way.
    const std::string out = dir_->filePath("out").toStdString();
    QDir().mkpath(QString::fromStdString(out));
    QCOMPARE(Cli("measure", file, out), results);
    QCOMPARE(Cli("fa", file, out), report);
  }

  void aDroppedRoiFileOpensAsRois() {
    const std::string file = Path("drop.rois.txt");
    std::ofstream(file) << "# fociscope rois 1\npoint 100,200\n# two points a pixel apart stay two\npoint 101,200\n"
                           "cell 10,10 90,10 90,90\n";
    tTestWindow &w = Start({});
    const tDropResult drop = DropFiles(w, {Demo("green"), Demo("red"), file});
    QVERIFY(drop.DropAccepted);
    QCOMPARE(w.Model.LoadCount(), 2);
    QVERIFY(!w.Model.Channel(ChannelBlue).Loaded);
    QCOMPARE(w.SG->rowCount(), 2);
    QCOMPARE(w.SG->CellText(1, 0), QString("101"));
    QCOMPARE(w.CellBoundaries().size(), std::size_t(1));
    QCOMPARE(w.CellBoundaries()[0]->Points(), (tPoints{{10, 10}, {90, 10}, {90, 90}}));
  }

  void filesDropFromAFolderNamedInAnotherEncoding() {
    // The desktop sends the names' bytes percent-encoded; Qt's own decoding
    // would turn "caf\xe9" into "caf\uFFFD", which names no file.
    const std::string folder = dir_->path().toStdString() + "/caf\xe9";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    QVERIFY(QFile::copy(QString::fromStdString(Demo("green")), QString::fromStdString(Path("green.tif"))));
    QVERIFY(std::rename(Path("green.tif").c_str(), (folder + "/green.tif").c_str()) == 0);
    std::ofstream(folder + "/cells.rois.txt") << "# fociscope rois 1\npoint 100,200\n";
    tTestWindow &w = Start({});
    QMimeData data;
    const QByteArray base = QUrl::fromLocalFile(dir_->path()).toEncoded();
    data.setData("text/uri-list", base + "/caf%E9/green.tif\r\n" + base + "/caf%E9/cells.rois.txt\r\n");
    const QPoint centre(w.Form().width() / 2, w.Form().height() / 2);
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.Form(), &enter);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.Form(), &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY2(ui_.Errors.empty(), ui_.Errors.empty() ? "" : ui_.Errors[0].c_str());
    QCOMPARE(w.Model.LoadCount(), 1);
    QCOMPARE(w.Model.Channel(ChannelGreen).FileName, folder + "/green.tif");
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(1));
    // QTemporaryDir cannot remove what Qt cannot list.
    for (const char *name : {"/green.tif", "/cells.rois.txt"})
      std::remove((folder + name).c_str());
    std::remove(folder.c_str());
  }

  void aFileOfAnotherImageSizeAsksFirst() {
    const std::string file = Path("other.rois.txt");
    std::ofstream(file) << "# fociscope rois 1\n# image 2048 x 2048\npoint 100,200\ncell 10,10 90,10 90,90\n";
    tTestWindow &w = Start({Demo("green")});
    // No: nothing opens.
    ui_.FileNames = {file};
    ui_.Answers = {false};
    QTest::keyClick(&w.Form(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(ui_.Questions.size(), std::size_t(1));
    const QString asked = QString::fromStdString(ui_.Questions[0]);
    QVERIFY2(asked.contains("other.rois.txt") && asked.contains("2048 x 2048") && asked.contains("1024 x 1024"),
             qPrintable(asked));
    QVERIFY(w.Measure->Measurements().empty());
    QVERIFY(w.CellBoundaries().empty());
    // Yes: the ROIs are opened.
    ui_.FileNames = {file};
    ui_.Answers = {true};
    QTest::keyClick(&w.Form(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(ui_.Questions.size(), std::size_t(2));
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(1));
    QCOMPARE(w.CellBoundaries().size(), std::size_t(1));
  }

  // The user picks the label images' filter in the real dialog, sees the
  // TIFFs of the folder, clicks the label image and opens it: its labels
  // are outlined, along the image's right edge too, and Undo takes them away.
  void aLabelImageOpensThroughTheDialog() {
    const QString dir = dir_->path();
    label_scene::tScene().Write(dir.toStdString());
    tRealDialogs ui;
    tTestWindow w(ui, {Path("green.tif"), Path("red.tif")});
    ShowActive(&w.Form());
    w.acZoomActual->trigger();
    const QImage before = w.Image1->grab().toImage();

    QStringList filters, listed;
    tNextDialog next([&](QWidget *widget) {
      auto *dialog = qobject_cast<tFileDialog *>(widget);
      QVERIFY(dialog);
      filters = dialog->NameFilters();
      GoToFolder(*dialog, dir);
      QTest::keyClick(dialog->FilterBox(), Qt::Key_Down);
      QTest::keyClick(dialog->FilterBox(), Qt::Key_Down);
      listed = ListedNames(*dialog);
      const QList<QListWidgetItem *> found = dialog->List()->findItems("labels.tif", Qt::MatchExactly);
      QVERIFY(found.size() == 1);
      QTest::mouseClick(dialog->List()->viewport(), Qt::LeftButton, {},
                        dialog->List()->visualItemRect(found[0]).center());
      QTest::keyClick(dialog->NameEdit(), Qt::Key_Return);
    });
    QTest::keyClick(&w.Form(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(next.Answered());
    QCOMPARE(ui.Shown, std::vector<std::string>());
    QCOMPARE(filters,
             QStringList({"Fociscope ROIs (*.rois.txt)", "ImageJ ROIs (*.roi *.zip)", "Label images (*.tif *.tiff)"}));
    QCOMPARE(listed, QStringList({"green.tif", "labels.tif", "red.tif"}));

    // Labels 3, 5, 7 and 12, each one outline.
    QCOMPARE(w.CellBoundaries().size(), std::size_t(4));
    QCOMPARE(w.CellBoundaries()[3]->Points(), (tPoints{{36, 0}, {64, 0}, {64, 31}, {36, 31}}));
    QVERIFY(w.acClearROIs->isEnabled());
    // Label 12 reaches the right edge: its outline is drawn in the last column.
    const QImage after = w.Image1->grab().toImage();
    for (const int y : {5, 15, 25})
      QVERIFY2(after.pixel(63, y) != before.pixel(63, y), qPrintable(QString::number(y)));
    QCOMPARE(after.pixel(62, 15), before.pixel(62, 15));

    // The "Cells" tab counts the adhesions as the label plane assigns them:
    // none in label 3, whose hole holds one and whose right edge another.
    auto *tabs = w.findChild<QTabWidget *>("ResultsTabs");
    QTabBar *bar = tabs->tabBar();
    for (int k = 0; k < bar->count(); ++k)
      if (bar->tabText(k) == "Cells")
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(k).center());
    auto *cellsTab = w.findChild<QTableWidget *>("SGCells");
    QCOMPARE(tabs->currentWidget(), cellsTab);
    QStringList counts;
    for (int row = 0; row < cellsTab->rowCount(); ++row)
      counts << cellsTab->item(row, 3)->text();
    QCOMPARE(counts, QStringList({"0", "1", "1", "2"}));

    QAction *undo = w.findChild<QAction *>("acUndo");
    QCOMPARE(undo->text(), QString("Undo Open ROIs"));
    for (const auto &button : w.ToolBar2->Buttons())
      if (button->defaultAction() == undo)
        QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(w.CellBoundaries().empty());
  }

  void aFaultyFileChangesNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown keyword") << "# fociscope rois 1\npoint 5,5\nline 1,1 2,2\n"
                                     << "line 3";
    // The demo image is 1024 samples wide, so x runs from 0 to 1023 and 1024 is the first value
    // outside.
    QTest::newRow("outside the image") << "# fociscope rois 1\npoint 5,5\npoint 1024,5\n"
                                       << "line 3";
    QTest::newRow("newer version") << "# fociscope rois 2\npoint 5,5\n"
                                   << "line 1";
  }
  void aFaultyFileChangesNothing() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    const std::string file = Path("bad.rois.txt");
    std::ofstream(file) << text.toStdString();
    tTestWindow &w = Start({Demo("green")});
    // This point was there before the faulty file. One measurement afterwards shows that the file
    // neither added to the ROIs nor replaced them.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {40, 40});
    ui_.FileNames = {file};
    w.acOpenROIs->trigger();
    QCOMPARE(ui_.Errors.size(), std::size_t(1));
    const QString shown = QString::fromStdString(ui_.Errors[0]);
    QVERIFY2(shown.contains("bad.rois.txt") && shown.contains(message), qPrintable(shown));
    ui_.Errors.clear();
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(1));
    QCOMPARE(w.SG->rowCount(), 1);
  }
};

FOCISCOPE_QTEST_MAIN(TestRoiWindow)
#include "tst_roiwindow.moc"
