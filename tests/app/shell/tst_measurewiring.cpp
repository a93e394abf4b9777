/*
 * Simulates mouse and keyboard input on a test window and compares the ROIs, the results table,
 * the action states and the clipboard with values worked out by hand. Each test opens its window
 * through Start() between init() and cleanup(). Events are sent in view pixels while the expected
 * positions are in samples, twice as large. The order of the clicks matters, because a ROI's index
 * is also its table row.
 */
#include <memory>
#include <string>
#include <vector>

#include <QStatusBar>
#include <QtTest>

#include "ImageView.h"
#include "MainWindow.h"
#include "TestWindow.h"
#include "WindowTest.h"
#include "OffscreenMain.h"
#include "ShellFixtures.h"
#include "ShellInput.h"
#include "ScriptedUserInterface.h"
#include "UserInterface.h"

namespace {

QStringList Row(const tResultsView &table, int row) {
  QStringList cells;
  for (int column = 0; column < table.columnCount(); ++column)
    cells << table.CellText(row, column);
  return cells;
}

} // namespace

/// \brief The window's side of measuring: Image1's pointer events, the
/// results table SG, "Copy result to clipbaord" and the keys, driven as a
/// user would. The image is 200 x 160 with samples 100 + 40 (x + y), shown
/// at half size: view pixel (X, Y) is sample (2X, 2Y).
class TestMeasureWiring : public tWindowTest {
  Q_OBJECT

  tTestWindow &Start(bool withImage = true) {
    std::vector<std::string> arguments;
    if (withImage)
      arguments.push_back(files_->Write16("cell1.tif", 200, 160));
    return OpenWindow(arguments);
  }

  void ShiftClick(tTestWindow &w, QPoint view) { QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, view); }

private slots:
  void init() { StartTest(); }
  void cleanup() { FinishTest(); }

  void shiftClickAddsARowAndCopyPutsTheText() {
    tTestWindow &w = Start();
    QVERIFY(!w.acCopyToClipboard->isEnabled());
    ShiftClick(w, {20, 30});
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(1));
    QCOMPARE(w.SG->rowCount(), 1);
    // View pixel (20, 30) is sample (40, 60), and 100 + 40 x (40 + 60) = 4100.
    QCOMPARE(Row(*w.SG, 0), QStringList({"40", "60", "4100.00"}));
    QVERIFY(w.acCopyToClipboard->isEnabled() && w.acClearROIs->isEnabled());
    QVERIFY(w.Measure->ResultsChanged());

    // Inside the first area: nothing added.
    ShiftClick(w, {22, 30});
    ShiftClick(w, {60, 30});
    QCOMPARE(w.SG->rowCount(), 2);
    QCOMPARE(w.SG->currentRow(), 1);

    w.acCopyToClipboard->trigger();
    // The header takes the image's file name without its ending, cells are split by tabs, and rows
    // by CRLF with none after the last.
    QCOMPARE(ui_.Clipboard, std::string("x\ty\tcell1\r\n40\t60\t4100.00\r\n120\t60\t7300.00"));
    // Copying clears the changed flag, and the window then agrees to close.
    QVERIFY(!w.Measure->ResultsChanged());
    QVERIFY(w.FormCloseQuery());
  }

  void copyReportsItsErrors() {
    tTestWindow &w = Start(false);
    // trigger() does nothing on a disabled QAction, so the action is forced on to reach its own
    // checks; the same is done again after loading an image.
    w.acCopyToClipboard->setEnabled(true);
    w.acCopyToClipboard->trigger();
    ui_.FileNames = {files_->Write16("g.tif", 200, 160)};
    w.acLoadGreen->trigger();
    w.acCopyToClipboard->setEnabled(true);
    w.acCopyToClipboard->trigger();
    QCOMPARE(ui_.Errors,
             std::vector<std::string>({"No opened image.", "Click and create some ROIs before exporting."}));
    QCOMPARE(ui_.Clipboard, std::string());
    ui_.Errors.clear();
  }

  void dragMovesTheRoiAndRewritesItsRow() {
    tTestWindow &w = Start();
    ShiftClick(w, {20, 30});
    ShiftClick(w, {60, 30});
    // The press takes hold of the first ROI, and 5 view pixels move it by 10 samples: x goes from
    // 40 to 50, the value to 100 + 40 x 110 = 4500. The dragged ROI becomes the selected one
    // although the other was added last.
    QTest::mousePress(w.Image1, Qt::LeftButton, {}, {20, 30});
    QTest::mouseMove(w.Image1, {25, 30});
    QTest::mouseRelease(w.Image1, Qt::LeftButton, {}, {25, 30});
    QCOMPARE(Row(*w.SG, 0), QStringList({"50", "60", "4500.00"}));
    QCOMPARE(Row(*w.SG, 1), QStringList({"120", "60", "7300.00"}));
    QCOMPARE(w.Measure->SelectedMeasurement(), 0);
    QCOMPARE(w.SG->currentRow(), 0);
  }

  void statusBarReadsTheSamples() {
    tTestWindow &w = Start();
    Hover(w.Image1, {20, 30});
    QCOMPARE(w.SBar->currentMessage(), QString("(40, 60) G = 4100"));
  }

  void rightClickDeletes() {
    tTestWindow &w = Start();
    ShiftClick(w, {20, 30});
    QTest::mouseClick(w.Image1, Qt::RightButton, {}, {50, 50});
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(1));
    // Sample (44, 62) is 4 and 2 samples from the centre, still a hit.
    QTest::mouseClick(w.Image1, Qt::RightButton, {}, {22, 31});
    QVERIFY(w.Measure->Measurements().empty());
    QCOMPARE(w.RoiGroup->Count(), 0);
    // With the last ROI gone the table still has its three columns, and row 0 reads blank.
    QCOMPARE(Row(*w.SG, 0), QStringList({"", "", ""}));
    QVERIFY(!w.acCopyToClipboard->isEnabled());
  }

  void tableAndRoisSelectEachOther() {
    tTestWindow &w = Start();
    ShiftClick(w, {20, 30});
    ShiftClick(w, {60, 30});
    // visualRect() gives viewport coordinates, so the click must go to the viewport and not to the
    // table itself.
    const QRect first = w.SG->visualRect(w.SG->model()->index(0, 1));
    QTest::mouseClick(w.SG->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(w.Measure->SelectedMeasurement(), 0);
    QVERIFY(w.Measure->Measurements()[0].ROI->Selected());
    QVERIFY(!w.Measure->Measurements()[1].ROI->Selected());
    // A press on the second ROI makes its row current.
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {60, 30});
    QCOMPARE(w.SG->currentRow(), 1);
    QCOMPARE(w.Measure->SelectedMeasurement(), 1);
  }

  void keysMoveAndDeleteTheSelectedRoi() {
    tTestWindow &w = Start();
    ShiftClick(w, {20, 30});
    // One screen pixel is two samples at half size.
    QTest::keyClick(&w.Form(), Qt::Key_Right);
    // x goes from 40 to 42, so the value becomes 100 + 40 x 102 = 4180.
    QCOMPARE(w.Measure->Measurements()[0].X, 42);
    QCOMPARE(Row(*w.SG, 0), QStringList({"42", "60", "4180.00"}));
    QTest::keyClick(&w.Form(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(w.Measure->Measurements()[0].Y, 60);

    // A focused control keeps its plain arrows; Ctrl+arrow moves anyway.
    w.SG->setFocus();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.SG));
    QTest::keyClick(w.SG, Qt::Key_Left);
    QCOMPARE(w.Measure->Measurements()[0].X, 42);
    QTest::keyClick(w.SG, Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(w.Measure->Measurements()[0].X, 40);

    // A press on the image takes the focus from the controls: the window holds it.
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {20, 30});
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(&w.Form()));
    QTest::keyClick(&w.Form(), Qt::Key_Down);
    QCOMPARE(w.Measure->Measurements()[0].Y, 62);
    QTest::keyClick(&w.Form(), Qt::Key_Delete);
    QVERIFY(w.Measure->Measurements().empty());
  }

  void cellOutlineAndBackgroundBand() {
    tTestWindow &w = Start();
    // Ctrl-click sets the first vertex, the plain click the second, and the double click the third
    // while closing the outline; it must add that vertex once, so three points remain.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ControlModifier, {10, 10});
    Hover(w.Image1, {50, 10});
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {50, 10});
    Hover(w.Image1, {50, 40});
    DoubleClick(w.Image1, {50, 40});
    QCOMPARE(w.CellBoundaries().size(), std::size_t(1));
    const tqvROIPolyline *outline = w.CellBoundaries()[0];
    QCOMPARE(outline->Points(), (tPoints{{20, 20}, {100, 20}, {100, 80}}));
    QVERIFY(outline->Closed() && outline->Selected());
    QVERIFY(!w.Pointer->Drawing());

    w.acSelectBackground->trigger();
    QVERIFY(w.acSelectBackground->isChecked());
    // Dragged up and to the left, from sample (160, 140) to (150, 130), yet the rectangle has its
    // smaller corner first. One band ends the mode: the action is unchecked and the pointer mode
    // is 0.
    QTest::mousePress(w.Image1, Qt::LeftButton, {}, {80, 70});
    QTest::mouseMove(w.Image1, {75, 65});
    QTest::mouseRelease(w.Image1, Qt::LeftButton, {}, {75, 65});
    QCOMPARE(w.Model.BackgroundRect(), (TRect{150, 130, 160, 140}));
    QVERIFY(!w.acSelectBackground->isChecked());
    QCOMPARE(int(w.Pointer->PointerMode()), 0);
  }
};

FOCISCOPE_QTEST_MAIN(TestMeasureWiring)
#include "tst_measurewiring.moc"
