#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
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

/// The rows the user sees highlighted.
QList<int> HighlightedRows(const tResultsView &table) {
  QList<int> rows;
  for (const QModelIndex &index : table.selectionModel()->selectedRows())
    rows << index.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

/// A click on a row of the table, as the user's pointer gives it.
void ClickRow(tResultsView &table, int row, Qt::KeyboardModifiers modifiers = {}) {
  const QRect cell = table.visualRect(table.model()->index(row, 0));
  QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, cell.center());
}

/// Gives a box the focus by clicking into its text, and selects that text.
void ClickIntoBox(QComboBox &box) {
  QTest::mouseClick(box.lineEdit(), Qt::LeftButton, {}, box.lineEdit()->rect().center());
  QTest::keyClick(box.lineEdit(), Qt::Key_A, Qt::ControlModifier);
}

/// The text of a line edit is shown whole: drawn with the cursor at its end
/// (where typing leaves it), it looks as it does from its first character.
bool ShowsWholeText(QLineEdit &edit) {
  edit.setCursorPosition(0);
  const QImage fromStart = edit.grab().toImage();
  edit.setCursorPosition(static_cast<int>(edit.text().size()));
  return edit.grab().toImage() == fromStart;
}

} // namespace

/// \brief The window as a user meets it: focus given by real clicks and Tab,
/// keys typed into the real boxes, the pointer moved and pressed with real
/// modifiers; what is checked is what the user sees. The image is 200 x 160
/// in three channels, shown at half size: view pixel (X, Y) is sample (2X, 2Y).
class TestWindowInput : public tWindowTest {
  Q_OBJECT

  tTestWindow &Start(bool withImages = true) {
    std::vector<std::string> arguments;
    if (withImages)
      arguments = {files_->Write16("g.tif", 200, 160), files_->Write16("r.tif", 200, 160, 300, 20),
                   files_->Write16("b.tif", 200, 160, 2000, 3)};
    return OpenWindow(arguments);
  }

  static void ShiftClick(tTestWindow &w, QPoint view) {
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, view);
  }

  static bool FocusInEditBox() {
    const QWidget *focused = QApplication::focusWidget();
    return qobject_cast<const QLineEdit *>(focused) || qobject_cast<const QComboBox *>(focused);
  }

private slots:
  void init() { StartTest(); }
  void cleanup() { FinishTest(); }

  // ---- typing ----

  void typedTextCountsAtEveryKey_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("value");
    // Inline completion once made "6" 60 %, "0.0" 0.01 % and "1" 10 px.
    QTest::newRow("percent 6") << "cbGreen"
                               << "6" << 0.06;
    QTest::newRow("percent 7") << "cbRed"
                               << "7" << 0.07;
    QTest::newRow("percent 3") << "cbBlue"
                               << "3" << 0.03;
    QTest::newRow("percent 0.0") << "cbGreen"
                                 << "0.0" << 0.0;
    QTest::newRow("percent 12.5") << "cbGreen"
                                  << "12.5" << 0.125;
    QTest::newRow("size 1") << "cbROISize"
                            << "1" << 1.0;
    QTest::newRow("size 25 px") << "cbROISize"
                                << "25 px" << 25.0;
  }
  void typedTextCountsAtEveryKey() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(double, value);
    tTestWindow &w = Start();
    auto *combo = w.findChild<QComboBox *>(box);
    ClickIntoBox(*combo);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(combo));
    QTest::keyClicks(combo->lineEdit(), typed);
    QCOMPARE(combo->currentText(), typed);
    auto inForce = [&] {
      if (box == "cbROISize")
        return double(w.RoiSize());
      return w.Model.Channel(static_cast<std::size_t>(combo->property("Tag").toInt())).BackgroundFraction;
    };
    QCOMPARE(inForce(), value);
    // Leaving the box keeps what was typed in force and shows it.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != combo);
    QCOMPARE(inForce(), value);
    const QString shown =
        box == "cbROISize" ? QString("%1 px").arg(int(value)) : QString::fromStdString(FormatPercentText(value));
    QCOMPARE(combo->currentText(), shown);
  }

  void aTextNotInForceIsMarkedUntilCorrectedOrLeft_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("inForce");
    QTest::addColumn<QString>("shownAfterLeaving");
    // Each key still counts where the text is valid: "10" before "100".
    QTest::newRow("100 %") << "cbGreen"
                           << "100" << 0.10 << "10 %";
    QTest::newRow("1e9 %") << "cbRed"
                           << "1e9" << 0.01 << "1 %";
    QTest::newRow("a letter") << "cbBlue"
                              << "2x" << 0.02 << "2 %";
    QTest::newRow("500 px") << "cbROISize"
                            << "500" << 50.0 << "50 px";
    QTest::newRow("0 px") << "cbROISize"
                          << "0" << 8.0 << "8 px";
    QTest::newRow("25 PX") << "cbROISize"
                           << "25 PX" << 25.0 << "25 px";
  }
  void aTextNotInForceIsMarkedUntilCorrectedOrLeft() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(double, inForce);
    QFETCH(QString, shownAfterLeaving);
    tTestWindow &w = Start();
    auto *combo = w.findChild<QComboBox *>(box);
    QLineEdit *edit = combo->lineEdit();
    const QColor normal = edit->palette().color(QPalette::Base);
    auto value = [&] {
      if (box == "cbROISize")
        return double(w.RoiSize());
      return w.Model.Channel(static_cast<std::size_t>(combo->property("Tag").toInt())).BackgroundFraction;
    };
    auto marked = [&] { return edit->palette().color(QPalette::Base) != normal; };
    ClickIntoBox(*combo);
    QTest::keyClicks(edit, typed);
    QCOMPARE(combo->currentText(), typed);
    QCOMPARE(value(), inForce);
    QVERIFY(marked());
    const QString why = w.SBar->currentMessage();
    QVERIFY2(why.startsWith("Not a "), qPrintable(why));
    QVERIFY2(why.contains(shownAfterLeaving), qPrintable(why));

    // Left, the box shows what is in force, unmarked.
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != combo);
    QCOMPARE(combo->currentText(), shownAfterLeaving);
    QCOMPARE(value(), inForce);
    QVERIFY(!marked());
    // Marked again, then corrected: the mark and the reason go.
    ClickIntoBox(*combo);
    QTest::keyClicks(edit, typed);
    QVERIFY(marked());
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, "3");
    QVERIFY(!marked());
    QCOMPARE(w.SBar->currentMessage(), QString());
    QCOMPARE(value(), box == "cbROISize" ? 3.0 : 0.03);
  }

  void deleteInABoxEditsTheBoxOnly() {
    tTestWindow &w = Start();
    ShiftClick(w, {20, 30});
    QCOMPARE(w.Measure->SelectedMeasurement(), 0);
    ClickIntoBox(*w.cbROISize);
    QTest::keyClick(w.cbROISize->lineEdit(), Qt::Key_End);
    QTest::keyClick(w.cbROISize->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(w.cbROISize->lineEdit(), Qt::Key_Home);
    QTest::keyClick(w.cbROISize->lineEdit(), Qt::Key_Delete);
    QCOMPARE(w.cbROISize->currentText(), QString(" p"));
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(1));
    // Ctrl+arrow still moves the selected ROI while the box has the focus.
    QTest::keyClick(w.cbROISize->lineEdit(), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(w.Measure->Measurements()[0].X, 42);
    // Without a box, Delete removes the selected measurement.
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {21, 30});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QVERIFY(w.Measure->Measurements().empty());
  }

  // ---- the highlighted row ----

  void exactlyTheSelectedRowIsHighlighted() {
    tTestWindow &w = Start();
    const QList<QPoint> points{{10, 10}, {30, 10}, {50, 10}, {70, 10}};
    for (int i = 0; i < points.size(); ++i) {
      ShiftClick(w, points[i]);
      QCOMPARE(HighlightedRows(*w.SG), QList<int>{i});
    }
    // A click on a ROI highlights its row alone.
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {31, 10});
    QCOMPARE(w.Measure->SelectedMeasurement(), 1);
    QCOMPARE(HighlightedRows(*w.SG), QList<int>{1});
    // A click on a row, with or without Shift, selects exactly that ROI.
    ClickRow(*w.SG, 3, Qt::ShiftModifier);
    QCOMPARE(HighlightedRows(*w.SG), QList<int>{3});
    QCOMPARE(w.RoiGroup->SelectedROI(), w.Measure->Measurements()[3].ROI);
    ClickRow(*w.SG, 0);
    QCOMPARE(HighlightedRows(*w.SG), QList<int>{0});
    QCOMPARE(w.RoiGroup->SelectedROI(), w.Measure->Measurements()[0].ROI);
    // A click beside every ROI selects none, and no row stays highlighted.
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {90, 60});
    QCOMPARE(w.Measure->SelectedMeasurement(), -1);
    QCOMPARE(HighlightedRows(*w.SG), QList<int>{});
    // Deleting a record above the selected one keeps the highlight on it.
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {71, 10});
    QTest::mouseClick(w.Image1, Qt::RightButton, {}, {10, 10});
    QCOMPARE(w.Measure->SelectedMeasurement(), 2);
    QCOMPARE(HighlightedRows(*w.SG), QList<int>{2});
  }

  void afterClearingTheFirstRecordsRowIsHighlighted() {
    tTestWindow &w = Start();
    ShiftClick(w, {10, 10});
    ShiftClick(w, {40, 10});
    ui_.Answers = {true};
    w.acClearROIs->trigger();
    ShiftClick(w, {60, 40});
    QCOMPARE(HighlightedRows(*w.SG), QList<int>{0});
    ShiftClick(w, {20, 40});
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {61, 40});
    QCOMPARE(HighlightedRows(*w.SG), QList<int>{0});
  }

  void theHighlightedRowIsScrolledIntoView() {
    tTestWindow &w = Start();
    // Ten to a row, farther apart than a ROI's size.
    for (int i = 0; i < 40; ++i)
      ShiftClick(w, {5 + 10 * (i % 10), 5 + 20 * (i / 10)});
    QCOMPARE(w.SG->rowCount(), 40);
    const QRect last = w.SG->visualRect(w.SG->model()->index(39, 0));
    QVERIFY(w.SG->viewport()->rect().contains(last));
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {6, 5});
    const QRect first = w.SG->visualRect(w.SG->model()->index(0, 0));
    QVERIFY(w.SG->viewport()->rect().contains(first));
  }

  // ---- keyboard focus ----

  void theWindowStartsAndStaysWithoutAnEditBoxFocused() {
    tTestWindow &w = Start();
    QVERIFY(!FocusInEditBox());
    // A box the user was typing in shows what "Auto background" sets.
    ClickIntoBox(*w.cbGreen);
    QVERIFY(FocusInEditBox());
    w.acAutoBackground->trigger();
    QVERIFY(!FocusInEditBox());
    const double fraction = w.Model.Channel(ChannelGreen).BackgroundFraction;
    QVERIFY(fraction != 0.05);
    QCOMPARE(w.cbGreen->currentText(), QString::fromStdString(FormatPercentText(fraction)));
    // "Close image" disables the boxes without sending the focus to the next one.
    ClickIntoBox(*w.cbRed);
    w.acCloseFile->trigger();
    QVERIFY(!FocusInEditBox());
    QCOMPARE(w.cbROISize->lineEdit()->selectedText(), QString());
  }

  void aTextTheWindowWritesIsNotReadBackAsAPercentage() {
    // 37 pixels of 300 below the dark class's top, where "Auto background" sets the level:
    // 12.333.. %, which the box shows as "12.33 %".
    std::vector<std::uint16_t> samples(300, 1000);
    std::fill_n(samples.begin(), 37, 100);
    samples[37] = 110;
    std::fill_n(samples.begin() + 168, 132, 1500);
    tTestWindow &w = OpenWindow({files_->WriteSamples("dark.tif", 30, 10, samples)});
    w.acAutoBackground->trigger();
    const TChannel &g = w.Model.Channel(ChannelGreen);
    QCOMPARE(g.BackgroundLevel, YenThreshold(g.Histogram));
    QCOMPARE(w.cbGreen->currentText(), QString("12.33 %"));
    // The level and its exact share stay.
    QCOMPARE(g.BackgroundFraction, 37.0 / 300);
  }

  void onlyBoxesAndTheTableTakeTheFocus() {
    tTestWindow &w = Start();
    ShiftClick(w, {20, 30});
    // The grey area around the image keeps the arrows for the selected ROI.
    const QPoint beside(w.Image1->width() - 2, w.Image1->height() - 2);
    QVERIFY(!w.Image1->ImageArea().contains(beside));
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, beside);
    QTest::mouseClick(w.TrackBar1, Qt::LeftButton, {}, w.TrackBar1->rect().center());
    QVERIFY(!FocusInEditBox());
    QVERIFY(QApplication::focusWidget() != w.SBox && QApplication::focusWidget() != w.TrackBar1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(w.Measure->Measurements()[0].Y, 62);
    // Tab visits the four boxes and the table, nothing else.
    QSet<QObject *> visited;
    for (int i = 0; i < 12; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget *focused = QApplication::focusWidget();
      visited << (qobject_cast<QLineEdit *>(focused) ? focused->parent() : focused);
    }
    const QSet<QObject *> expected{w.cbGreen, w.cbRed, w.cbBlue, w.cbROISize, w.SG};
    QCOMPARE(visited, expected);
  }

  // ---- legibility at the minimum size ----

  void everyTextIsReadableAtTheMinimumSize() {
    tTestWindow &w = Start();
    w.resize(w.minimumSize());
    QTest::qWait(1);
    for (const QPoint &p : {QPoint{10, 10}, QPoint{90, 70}, QPoint{99, 79}})
      ShiftClick(w, p);
    // Values of 100 and more in every column, whole: Qt's own width for the
    // column's contents is no wider than the column.
    QVERIFY(w.SG->CellText(2, 2).toDouble() >= 100);
    for (int column = 0; column < w.SG->columnCount(); ++column) {
      const int width = w.SG->columnWidth(column);
      w.SG->resizeColumnToContents(column);
      const int needed = w.SG->columnWidth(column);
      w.SG->setColumnWidth(column, width);
      QVERIFY2(needed <= width, qPrintable(QString("column %1: %2 > %3").arg(column).arg(needed).arg(width)));
    }
    // Every column of three channels is in view beside the image.
    QVERIFY(w.SG->horizontalHeader()->length() <= w.SG->viewport()->width());

    // The longest texts the boxes and labels show.
    w.lbBG->setText("BG-Sub: 65535, 65535, 65535");
    for (QComboBox *box : {w.cbGreen, w.cbRed, w.cbBlue})
      box->setEditText("49.46 %");
    w.cbROISize->setEditText("499 px");
    w.lbFactor->setText("20");
    QTest::qWait(1);
    for (QComboBox *box : {w.cbGreen, w.cbRed, w.cbBlue, w.cbROISize}) {
      QVERIFY2(ShowsWholeText(*box->lineEdit()), qPrintable(box->objectName()));
      for (int item = 0; item < box->count(); ++item) {
        box->setEditText(box->itemText(item));
        QVERIFY2(ShowsWholeText(*box->lineEdit()), qPrintable(box->itemText(item)));
      }
    }
    for (QLabel *label : {w.Label1, w.Label2, w.Label3, w.Label4, w.lbFactor, w.lbBG})
      QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));

    // The pointer read-out, whole.
    QTest::mouseMove(w.Image1, {90, 70});
    const QString readOut = w.SBar->currentMessage();
    QVERIFY(readOut.contains("B = "));
    QVERIFY(w.SBar->fontMetrics().horizontalAdvance(readOut) + 8 <= w.SBar->width());
  }

  void fullSizeKeepsTheWholeWindowOnTheScreen() {
    tTestWindow &w = OpenWindow({files_->Write16("g.tif", 900, 1300)});
    w.acZoomHalf->trigger();
    QVERIFY(!w.Display.HalfSize());
    // Top to bottom, frame and menu bar included (this screen is no wider
    // than the window's minimum width, so only the height can tell).
    const QRect work = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    QVERIFY2(frame.top() >= work.top() && frame.bottom() <= work.bottom(),
             qPrintable(QString("%1 high at %2 on %3").arg(frame.height()).arg(frame.top()).arg(work.height())));
    QVERIFY(w.height() > 700);
    QVERIFY(w.SBar->isVisible());
  }

  // ---- hints ----

  void aControlWithoutHintClearsTheReadOut() {
    tTestWindow &w = Start();
    QTest::mouseMove(w.Image1, {20, 30});
    QVERIFY(w.SBar->currentMessage().startsWith("(40, 60)"));
    QWidget *showMask = nullptr;
    for (const auto &button : w.ToolBar1->Buttons())
      if (button->defaultAction() == w.acShowMask)
        showMask = button;
    QVERIFY(showMask);
    QTest::mouseMove(showMask, showMask->rect().center());
    QCOMPARE(w.SBar->currentMessage(), QString());
    // A control with a hint shows it.
    QWidget *load = w.ToolBar1->Buttons().at(0);
    QTest::mouseMove(load, load->rect().center());
    QCOMPARE(w.SBar->currentMessage(), QString("Open image of green channel"));
  }
};

FOCISCOPE_QTEST_MAIN(TestWindowInput)
#include "tst_windowinput.moc"
