#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "FocalAdhesionReport.h"
#include "HistogramView.h"
#include "MainWindow.h"
#include "OffscreenMain.h"
#include "ShellFixtures.h"
#include "ShellInput.h"
#include "TestWindow.h"
#include "WindowTest.h"

namespace {

constexpr int W = 64;
constexpr int H = 48;

/// Flat 100 with noise of 0 ... Noise - 1 and bright squares: A (9 px) and C
/// (6 px) inside the first outline below, B (9 px, dimmer) too, D (9 px) in
/// the second one.
std::vector<std::uint16_t> RedScene(int Noise) {
  std::vector<std::uint16_t> samples(W * H, 100);
  std::uint32_t seed = 12345;
  for (std::uint16_t &sample : samples) {
    seed = seed * 1103515245u + 12345u;
    sample = static_cast<std::uint16_t>(100 + (seed >> 16) % static_cast<std::uint32_t>(Noise));
  }
  auto square = [&](int left, int top, int width, int height, std::uint16_t value) {
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x)
        samples[static_cast<std::size_t>(y * W + x)] = value;
  };
  square(11, 11, 3, 3, 1000);
  square(23, 13, 3, 3, 600);
  square(11, 29, 2, 3, 1000);
  square(51, 35, 3, 3, 1000);
  return samples;
}

const tPoints FirstOutline{{4, 4}, {36, 4}, {36, 40}, {4, 40}};
const tPoints SecondOutline{{60, 44}, {60, 30}, {46, 30}, {46, 44}};

/// Ctrl-click starts the outline, clicks add vertices, a double click ends
/// it; image pixels, shown at half size.
void DrawOutline(tTestWindow &w, const tPoints &image) {
  auto view = [](const TPoint &p) { return QPoint(p.X / 2, p.Y / 2); };
  QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ControlModifier, view(image.front()));
  for (std::size_t i = 1; i + 1 < image.size(); ++i) {
    Hover(w.Image1, view(image[i]));
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, view(image[i]));
  }
  Hover(w.Image1, view(image.back()));
  DoubleClick(w.Image1, view(image.back()));
}

void ClickRow(QTableWidget &table, int row) {
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(table.model()->index(row, 0)).center());
}

void ClickTab(QTabWidget &tabs, const QString &caption) {
  QTabBar *bar = tabs.tabBar();
  for (int k = 0; k < bar->count(); ++k)
    if (bar->tabText(k) == caption)
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(k).center());
}

QStringList RowTexts(const QTableWidget &table, int row) {
  QStringList texts;
  for (int col = 0; col < table.columnCount(); ++col)
    texts << (table.item(row, col) ? table.item(row, col)->text() : QString());
  return texts;
}

/// What the report says of each enabled cell, as the tab shows it.
QStringList ReportRow(const TDataRec &cell, int number) {
  return {QString::number(number), "yes", QString::number(cell.Area), QString::number(cell.FACount),
          cell.FACount ? QString::fromStdString(FormatFixed2(cell.MeanSize)) : QString()};
}

/// Counts the paint events a widget receives.
class tPaintCounter : public QObject {
public:
  explicit tPaintCounter(QWidget *Widget) { Widget->installEventFilter(this); }
  int Count = 0;

protected:
  bool eventFilter(QObject *, QEvent *Event) override {
    if (Event->type() == QEvent::Paint)
      ++Count;
    return false;
  }
};

/// Presses on the plot at X0, drags through the steps to X1 and releases there.
void DragPlot(tHistogramPlot *plot, int x0, int x1) {
  const int y = plot->height() / 2;
  QTest::mousePress(plot, Qt::LeftButton, {}, {x0, y});
  for (int k = 1; k <= 4; ++k) {
    const QPoint at(x0 + (x1 - x0) * k / 4, y);
    QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
  }
  QTest::mouseRelease(plot, Qt::LeftButton, {}, {x1, y});
}

} // namespace

/// \brief The "Cells" tab and the histogram under the results, used with
/// real clicks, drags and typing. Red is a noisy field with bright squares,
/// Green a gradient; both 64 x 48, shown at half size.
class TestCellsAndHistogram : public tWindowTest {
  Q_OBJECT

  std::vector<std::uint16_t> red_ = RedScene(40);

  tTestWindow &Start() {
    tTestWindow &w = OpenWindow({files_->Write16("g.tif", W, H, 200, 30), files_->WriteSamples("r.tif", W, H, red_)});
    return w;
  }
  QTableWidget *Cells(tTestWindow &w) { return w.findChild<QTableWidget *>("SGCells"); }
  QTabWidget *Tabs(tTestWindow &w) { return w.findChild<QTabWidget *>("ResultsTabs"); }
  tHistogramView *Histogram(tTestWindow &w) { return w.findChild<tHistogramView *>("HistogramView"); }

  /// The report of the window's outlines at its factor, built from the images themselves.
  tFocalAdhesionReport Report(tTestWindow &w) { return BuildFocalAdhesionReport(w.session.FocalAdhesionInput()); }

  /// Where the report finds no adhesion at all, each enabled cell counts 0.
  void CompareWithReport(tTestWindow &w, const std::vector<int> &enabledRows) {
    tFocalAdhesionReport report;
    try {
      report = Report(w);
    } catch (const EFocalAdhesionCheck &) {
      report.Cells = MakeCells(w.session.FocalAdhesionInput());
    }
    QCOMPARE(report.Cells.size(), enabledRows.size());
    for (std::size_t k = 0; k < enabledRows.size(); ++k)
      QCOMPARE(RowTexts(*Cells(w), enabledRows[k]), ReportRow(report.Cells[k], static_cast<int>(k) + 1));
  }

private slots:
  void init() { StartTest(); }
  void cleanup() { FinishTest(); }

  void cellsTabShowsTheReportsNumbersAndFollowsTheTrackBar() {
    tTestWindow &w = Start();
    ClickTab(*Tabs(w), "Cells");
    QCOMPARE(Tabs(w)->currentWidget(), Cells(w));
    QCOMPARE(Cells(w)->rowCount(), 0);
    DrawOutline(w, FirstOutline);
    DrawOutline(w, SecondOutline);
    QCOMPARE(Cells(w)->rowCount(), 2);
    QCOMPARE(Cells(w)->horizontalHeaderItem(3)->text(), QString("FAs"));
    CompareWithReport(w, {0, 1});
    const QStringList atStart = RowTexts(*Cells(w), 0);

    // Each step of the track bar lists the report at the new factor: at 50
    // the noise joins into areas too large to be adhesions, at 180 only the
    // squares stand out, and one step down lets a speck of noise in.
    for (int step = 0; step < 13; ++step)
      QTest::mouseClick(w.TrackBar1, Qt::LeftButton, {}, {w.TrackBar1->width() - 2, w.TrackBar1->height() / 2});
    QCOMPARE(int(w.Mask.ThresholdFactor()), 180);
    CompareWithReport(w, {0, 1});
    QCOMPARE(RowTexts(*Cells(w), 0).mid(3), QStringList({"3", "8.00"}));
    QTest::mouseClick(w.TrackBar1, Qt::LeftButton, {}, {2, w.TrackBar1->height() / 2});
    QCOMPARE(int(w.Mask.ThresholdFactor()), 170);
    CompareWithReport(w, {0, 1});
    QCOMPARE(RowTexts(*Cells(w), 0).mid(3), QStringList({"4", "7.75"}));
    QVERIFY(RowTexts(*Cells(w), 0) != atStart);

    // Shift-click on the first outline's vertex disables it: it keeps its
    // row and area, loses its number, and the second becomes cell 1.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {2, 2});
    QVERIFY(!w.CellBoundaries()[0]->Enabled());
    QCOMPARE(RowTexts(*Cells(w), 0), QStringList({"", "no", "1152", "", ""}));
    CompareWithReport(w, {1});

    // Closing the images takes the outlines and their rows.
    ui_.Answers = {true};
    w.acCloseFile->trigger();
    QCOMPARE(Cells(w)->rowCount(), 0);
  }

  void rowsAndOutlinesSelectEachOther() {
    tTestWindow &w = Start();
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {10, 10});
    DrawOutline(w, FirstOutline);
    DrawOutline(w, SecondOutline);
    ClickTab(*Tabs(w), "Cells");
    // The second outline, the last drawn, is selected and its row with it.
    QCOMPARE(Cells(w)->currentRow(), 1);

    ClickRow(*Cells(w), 0);
    QCOMPARE(w.RoiGroup->SelectedROI(), static_cast<tqvRegionOfInterest *>(w.CellBoundaries()[0]));
    QCOMPARE(w.Measure->SelectedMeasurement(), -1);

    // Selecting the measurement leaves no cell row; a vertex of the second outline selects its row.
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {10, 10});
    QCOMPARE(w.Measure->SelectedMeasurement(), 0);
    QVERIFY(Cells(w)->selectionModel()->selectedRows().isEmpty());
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {30, 22});
    QCOMPARE(w.RoiGroup->SelectedROI(), static_cast<tqvRegionOfInterest *>(w.CellBoundaries()[1]));
    QCOMPARE(Cells(w)->currentRow(), 1);
    QCOMPARE(Cells(w)->selectionModel()->selectedRows().size(), 1);
  }

  void draggingTheLineSetsThePercentageAsTypingWould() {
    tTestWindow &w = Start();
    tHistogramPlot *plot = Histogram(w)->Plot();
    const TChannel &green = w.Model.Channel(ChannelGreen);
    QCOMPARE(plot->Shown().Channel, ChannelGreen);
    QVERIFY(plot->Shown().Loaded);

    const int release = plot->width() * 3 / 5;
    DragPlot(plot, plot->width() / 5, release);
    const QString text = w.cbGreen->currentText();
    QVERIFY(text != "5 %");
    // The level is the one typing the box's text gives, and the line is drawn
    // where the pointer let go of it.
    const std::uint16_t dragged = green.BackgroundLevel;
    w.cbGreen->setEditText("5 %");
    QVERIFY(green.BackgroundLevel != dragged);
    QTest::mouseClick(w.cbGreen->lineEdit(), Qt::LeftButton);
    QTest::keyClick(w.cbGreen->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.cbGreen->lineEdit(), text);
    QCOMPARE(int(green.BackgroundLevel), int(dragged));
    QVERIFY(std::abs(plot->LineX() - release) <= 2);

    // The share left of the line is shaded: the same empty top row is darker there.
    const QImage shown = plot->grab().toImage();
    QVERIFY(qGray(shown.pixel(plot->LineX() - 5, 2)) < qGray(shown.pixel(plot->LineX() + 5, 2)));

    // Nothing here took the keyboard from the window but the box typed in.
    DragPlot(plot, 0, 0);
    QVERIFY(QApplication::focusWidget() != plot);
    QCOMPARE(w.cbGreen->currentText(), QString("0 %"));
    QCOMPARE(int(green.BackgroundFraction * 100), 0);
  }

  void theHistogramIsDrawnOnlyWhenWhatItShowsChanges() {
    tTestWindow &w = Start();
    tHistogramView *view = Histogram(w);
    tPaintCounter paints(view->Plot());
    QTest::qWait(20);
    paints.Count = 0;

    // ROIs, pointer moves and the other channels' percentages leave it alone.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {10, 10});
    Hover(w.Image1, {20, 20});
    w.cbRed->setEditText("1 %");
    QTest::qWait(20);
    QCOMPARE(paints.Count, 0);

    // Its channel's percentage draws it once.
    const int line = view->Plot()->LineX();
    w.cbGreen->setEditText("50 %");
    QTest::qWait(20);
    QCOMPARE(paints.Count, 1);
    QVERIFY(view->Plot()->LineX() > line);

    // Choosing Red from the list, with the pointer, shows Red's.
    paints.Count = 0;
    QTest::mouseClick(view->ChannelBox(), Qt::LeftButton);
    QAbstractItemView *list = view->ChannelBox()->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(view->Plot()->Shown().Channel, ChannelRed);
    QTest::qWait(20);
    QVERIFY(paints.Count >= 1);
    QVERIFY(QApplication::focusWidget() != view->ChannelBox());

    // The arrow keys still move the selected ROI.
    const std::int32_t x = w.Measure->Measurements()[0].X;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(w.Measure->Measurements()[0].X, x + 2);
  }
};

FOCISCOPE_QTEST_MAIN(TestCellsAndHistogram)
#include "tst_cellshistogram.moc"
