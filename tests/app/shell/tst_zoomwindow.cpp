#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QWheelEvent>
#include <QtTest>

#include "ImageView.h"
#include "MainWindow.h"
#include "OffscreenMain.h"
#include "RunProcess.h"
#include "ShellFixtures.h"
#include "ScriptedUserInterface.h"
#include "ShellInput.h"
#include "TestWindow.h"
#include "WindowTest.h"
#include "UserInterface.h"

namespace {

/// A wheel turned by whole notches over the widget, with the keys held.
void Wheel(QWidget *widget, QPoint pos, int notches, Qt::KeyboardModifiers modifiers = {}) {
  QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

/// A move with the buttons held, as a drag gives it.
void DragTo(QWidget *widget, QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
  QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons, modifiers);
  QApplication::sendEvent(widget, &move);
}

/// The sample the status bar reads out under the pointer: "(x, y)".
QString ReadOutAt(tTestWindow &w, QPoint view) {
  Hover(w.Image1, view);
  const QString text = w.SBar->currentMessage();
  return text.left(text.indexOf(')') + 1);
}

/// A click on the tool button of a command.
void ClickTool(tToolBar *bar, QAction *action) {
  for (const auto &button : bar->Buttons())
    if (button && button->defaultAction() == action) {
      QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
      return;
    }
  qFatal("no tool button for %s", qPrintable(action->objectName()));
}

/// Flat 100 with bright 3 x 3 squares of 1000, some inside the outline the
/// equivalence test draws; Green a gradient.
constexpr int SceneWidth = 128;
constexpr int SceneHeight = 96;
std::vector<std::uint16_t> RedScene() {
  std::vector<std::uint16_t> samples(SceneWidth * SceneHeight, 100);
  for (const auto &[left, top] : {std::pair{20, 20}, {61, 50}, {101, 71}, {110, 40}, {30, 90}})
    for (int y = top; y < top + 3; ++y)
      for (int x = left; x < left + 3; ++x)
        samples[static_cast<std::size_t>(y * SceneWidth + x)] = 1000;
  return samples;
}

} // namespace

/// \brief Zooming and panning as a user does it: Ctrl+wheel, the wheel and
/// Shift+wheel, the zoom keys, the scroll bars, middle and Space drags, and
/// what the status bar and the picture show; and measuring at other zooms
/// giving what fociscope-cli gives.
class TestZoomWindow : public tWindowTest {
  Q_OBJECT

  /// A 2400 x 2000 gradient at full size: the view scrolls down to 1/4.
  tTestWindow &StartLarge() { return StartWith(files_->Write16("g.tif", 2400, 2000, 100, 10)); }

  /// A 600 x 500 field whose neighbouring samples all differ strongly.
  tTestWindow &StartSpeckled() {
    std::vector<std::uint16_t> samples(600 * 500);
    for (int y = 0; y < 500; ++y)
      for (int x = 0; x < 600; ++x)
        samples[static_cast<std::size_t>(y * 600 + x)] = static_cast<std::uint16_t>(1000 + (x * 7 + y * 13) % 50 * 800);
    return StartWith(files_->WriteSamples("g.tif", 600, 500, samples));
  }

  tTestWindow &StartWith(const std::string &file) {
    OpenWindow({file});
    QTest::keyClick(&window_->Form(), Qt::Key_1, Qt::ControlModifier);
    // Scrolled back to the top left, as the user drags the bars there.
    window_->SBox->HorizontalBar()->setValue(0);
    window_->SBox->VerticalBar()->setValue(0);
    return *window_;
  }

  /// Where the user points at image pixel (x, y): the middle of its block,
  /// or the view pixel that starts with it; scrolled into view first.
  QPoint ViewOf(tTestWindow &w, int x, int y) {
    auto at = [&w, x, y] {
      const tqvViewTransform &view = w.RoiGroup->View();
      return view.Enlarges() ? QPoint(view.ImageToViewX(x), view.ImageToViewY(y))
                             : QPoint(view.ImageEdgeToViewX(x), view.ImageEdgeToViewY(y));
    };
    QPoint view = at();
    if (!w.Image1->rect().adjusted(8, 8, -8, -8).contains(view)) {
      // As the user drags the bars to bring the place to the middle.
      const tqvViewTransform &t = w.RoiGroup->View();
      w.SBox->HorizontalBar()->setValue(view.x() - t.OriginX - w.Image1->width() / 2);
      w.SBox->VerticalBar()->setValue(view.y() - t.OriginY - w.Image1->height() / 2);
      view = at();
    }
    int imageX = view.x(), imageY = view.y();
    w.RoiGroup->ViewToImage(imageX, imageY);
    if (imageX != x || imageY != y || !w.Image1->rect().contains(view))
      qWarning("image pixel (%d, %d) cannot be pointed at: view (%d, %d)", x, y, view.x(), view.y());
    return view;
  }

private slots:
  void init() { StartTest(); }
  void cleanup() { FinishTest(); }

  void ctrlWheelZoomsAboutThePixelUnderThePointer() {
    tTestWindow &w = StartLarge();
    QCOMPARE(w.lbZoom->text(), QString("Zoom 100%"));
    const QPoint pointer(123, 77);
    const QString pixel = ReadOutAt(w, pointer);
    QCOMPARE(pixel, QString("(123, 77)"));
    const QStringList zooms{"150%", "200%", "300%", "400%", "600%", "800%", "600%", "400%"};
    for (int step = 0; step < zooms.size(); ++step) {
      Wheel(w.Image1, pointer, step < 6 ? 1 : -1, Qt::ControlModifier);
      QCOMPARE(w.lbZoom->text(), "Zoom " + zooms[step]);
      QCOMPARE(ReadOutAt(w, pointer), pixel);
      // The picture under the pointer is that pixel's.
      QCOMPARE(w.Image1->Canvas().pixel(pointer), w.Display.Composite().pixel(123, 77));
    }
    // Below 1:1 a view pixel shows two samples a side: the one read out is
    // the even one, and the point stays near the pointer.
    QTest::keyClick(&w.Form(), Qt::Key_1, Qt::ControlModifier);
    w.SBox->HorizontalBar()->setValue(600 - pointer.x());
    w.SBox->VerticalBar()->setValue(500 - pointer.y());
    const QStringList full = ReadOutAt(w, pointer).mid(1).chopped(1).split(", ");
    QCOMPARE(full, QStringList({"600", "500"}));
    Wheel(w.Image1, pointer, -2, Qt::ControlModifier);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 50%"));
    const QStringList half = ReadOutAt(w, pointer).mid(1).chopped(1).split(", ");
    for (int axis = 0; axis < 2; ++axis) {
      QCOMPARE(half[axis].toInt() % 2, 0);
      QVERIFY2(std::abs(half[axis].toInt() - full[axis].toInt()) <= 2, qPrintable(half.join(",")));
    }
  }

  void enlargedPixelsAreSquareBlocks() {
    tTestWindow &w = StartSpeckled();
    for (int step = 0; step < 6; ++step)
      QTest::keyClick(&w.Form(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 800%"));
    const QImage &canvas = w.Image1->Canvas();
    const QImage &composite = w.Display.Composite();
    const tqvViewTransform &view = w.RoiGroup->View();
    // Two neighbouring samples that differ on the screen, in the view's row 100.
    const int y = view.ViewToImageY(100);
    int x = view.ViewToImageX(0);
    while (composite.pixel(x, y) == composite.pixel(x + 1, y) && view.ImageEdgeToViewX(x + 2) < canvas.width())
      ++x;
    QVERIFY(composite.pixel(x, y) != composite.pixel(x + 1, y));
    const int edge = view.ImageEdgeToViewX(x + 1), top = view.ImageEdgeToViewY(y);
    QVERIFY(edge >= 8 && edge + 8 <= canvas.width());
    // Each is an 8 x 8 square of its own colour, the edge between them sharp.
    for (int dy = 0; dy < 8; ++dy)
      for (int dx = 0; dx < 8; ++dx) {
        QCOMPARE(canvas.pixel(edge - 8 + dx, top + dy), composite.pixel(x, y));
        QCOMPARE(canvas.pixel(edge + dx, top + dy), composite.pixel(x + 1, y));
      }
    QTest::keyClick(&w.Form(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 600%"));
  }

  void wheelScrollBarsAndShiftWheelScroll() {
    tTestWindow &w = StartLarge();
    const QPoint pointer(200, 150);
    QScrollBar *across = w.SBox->HorizontalBar(), *down = w.SBox->VerticalBar();
    QVERIFY(across->isVisible() && down->isVisible());
    QCOMPARE(ReadOutAt(w, pointer), QString("(200, 150)"));
    Wheel(w.Image1, pointer, -1);
    QCOMPARE(down->value(), 60);
    QCOMPARE(ReadOutAt(w, pointer), QString("(200, 210)"));
    Wheel(w.Image1, pointer, -2, Qt::ShiftModifier);
    QCOMPARE(across->value(), 120);
    QCOMPARE(ReadOutAt(w, pointer), QString("(320, 210)"));
    Wheel(w.Image1, pointer, 5);
    QCOMPARE(down->value(), 0);
    // A click in the bar's trough pages, as the bar does anywhere.
    QTest::mouseClick(across, Qt::LeftButton, {}, QPoint(across->width() - 30, across->height() / 2));
    QCOMPARE(across->value(), 120 + across->pageStep());
    QCOMPARE(ReadOutAt(w, pointer), QString("(%1, 150)").arg(320 + across->pageStep()));
    QCOMPARE(w.Image1->Canvas().pixel(pointer), w.Display.Composite().pixel(320 + across->pageStep(), 150));
  }

  void pansMoveTheImageAndNoRoi() {
    tTestWindow &w = StartLarge();
    QTest::keyClick(&w.Form(), Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(&w.Form(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 200%"));
    const QPoint roi = ViewOf(w, 300, 250);
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, roi);
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(1));
    const QString before = ReadOutAt(w, roi);
    const int x0 = w.SBox->HorizontalBar()->value(), y0 = w.SBox->VerticalBar()->value();

    // The middle button, pressed on the ROI.
    QTest::mousePress(w.Image1, Qt::MiddleButton, {}, roi);
    DragTo(w.Image1, roi + QPoint(-20, -10), Qt::MiddleButton);
    DragTo(w.Image1, roi + QPoint(-30, -25), Qt::MiddleButton);
    // Released further on than the last move reported.
    QTest::mouseRelease(w.Image1, Qt::MiddleButton, {}, roi + QPoint(-40, -30));
    QCOMPARE(w.SBox->HorizontalBar()->value(), x0 + 40);
    QCOMPARE(w.SBox->VerticalBar()->value(), y0 + 30);
    // The image moved with the pointer: the pixel under it is the one pressed on.
    QCOMPARE(ReadOutAt(w, roi + QPoint(-40, -30)), before);

    // The left button with Space held, even with Shift, and pressed beside the ROI.
    QTest::keyPress(&w.Form(), Qt::Key_Space);
    QTest::mousePress(w.Image1, Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 100));
    DragTo(w.Image1, QPoint(130, 120), Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseRelease(w.Image1, Qt::LeftButton, Qt::ShiftModifier, QPoint(130, 120));
    QTest::keyRelease(&w.Form(), Qt::Key_Space);
    QCOMPARE(w.SBox->HorizontalBar()->value(), x0 + 10);
    QCOMPARE(w.SBox->VerticalBar()->value(), y0 + 10);

    QCOMPARE(w.Measure->Measurements().size(), std::size_t(1));
    QCOMPARE(w.Measure->Measurements()[0].X, 300);
    QCOMPARE(w.Measure->Measurements()[0].Y, 250);
    QCOMPARE(w.RoiGroup->Count(), 1);
    // Without Space the left button is the ROIs' again.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 100));
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(2));
  }

  void fitToWindowFollowsTheWindowUntilAnotherZoom() {
    tTestWindow &w = StartLarge();
    QTest::keyClick(&w.Form(), Qt::Key_0, Qt::ControlModifier);
    QVERIFY(w.acZoomFit->isChecked());
    const QSize view = w.Image1->size();
    QVERIFY(!w.SBox->HorizontalBar()->isVisible() && !w.SBox->VerticalBar()->isVisible());
    // The whole image, touching the view on one side.
    const int shownWidth = w.Display.Zoom().ContentWidth(), shownHeight = w.Display.Zoom().ContentHeight();
    QVERIFY(shownWidth <= view.width() && shownHeight <= view.height());
    QVERIFY(shownWidth == view.width() || shownHeight == view.height());
    QVERIFY(ReadOutAt(w, QPoint(shownWidth - 1, shownHeight - 1)).startsWith("(239"));
    const QString fitted = w.lbZoom->text();

    w.resize(w.width() + 120, w.height() + 100);
    QTRY_VERIFY(w.Image1->size() != view);
    QVERIFY(w.lbZoom->text() != fitted);
    QVERIFY(w.Display.Zoom().ContentWidth() == w.Image1->width() ||
            w.Display.Zoom().ContentHeight() == w.Image1->height());

    QTest::keyClick(&w.Form(), Qt::Key_1, Qt::ControlModifier);
    QVERIFY(!w.acZoomFit->isChecked());
    QCOMPARE(w.lbZoom->text(), QString("Zoom 100%"));
    const QSize before = w.Image1->size();
    w.resize(w.width() - 100, w.height() - 80);
    QTRY_VERIFY(w.Image1->size() != before);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 100%"));
  }

  void halfSizeLaysTheWindowOutFromTheImagesCorner() {
    // 1400 x 1000: at half size the window is wider than its minimum, and
    // the view scrolls at full size.
    const std::string image = files_->Write16("g.tif", 1400, 1000, 100, 10);
    tTestWindow &w = OpenWindow({image});
    QVERIFY(w.acZoomHalf->isChecked());
    const QSize firstLoad = w.Form().size();

    // Full size from the image's first sample, with nothing hidden.
    ClickTool(w.ToolBar1, w.acZoomHalf);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 100%"));
    QVERIFY(w.SBox->VerticalBar()->isVisible());
    QCOMPARE(w.SBox->HorizontalBar()->value(), 0);
    QCOMPARE(w.SBox->VerticalBar()->value(), 0);
    QCOMPARE(ReadOutAt(w, {0, 0}), QString("(0, 0)"));
    QCOMPARE(w.Image1->Canvas().pixel(0, 0), w.Display.Composite().pixel(0, 0));

    // Two steps out reach 50 % in the window as it is: the command is not
    // checked, and its next click lays the half-size window out.
    ClickTool(w.ToolBar2, w.acZoomOut);
    ClickTool(w.ToolBar2, w.acZoomOut);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 50%"));
    QVERIFY(!w.acZoomHalf->isChecked());
    QVERIFY(w.Form().size() != firstLoad);
    ClickTool(w.ToolBar1, w.acZoomHalf);
    QVERIFY(w.acZoomHalf->isChecked());
    QCOMPARE(w.lbZoom->text(), QString("Zoom 50%"));
    QCOMPARE(w.Form().size(), firstLoad);
    ClickTool(w.ToolBar1, w.acZoomHalf);
    QVERIFY(!w.acZoomHalf->isChecked());
    QCOMPARE(w.lbZoom->text(), QString("Zoom 100%"));

    // Closed while fitting, the next image is laid out as the first one was.
    ClickTool(w.ToolBar2, w.acZoomFit);
    QVERIFY(w.acZoomFit->isChecked());
    ClickTool(w.ToolBar1, w.acCloseFile);
    QCOMPARE(w.Model.LoadCount(), 0);
    QVERIFY(w.Form().size() != firstLoad);
    ui_.FileNames = {image};
    ClickTool(w.ToolBar1, w.acLoadGreen);
    QCOMPARE(w.Model.LoadCount(), 1);
    QVERIFY(!w.acZoomFit->isChecked());
    QVERIFY(w.acZoomHalf->isChecked());
    QCOMPARE(w.lbZoom->text(), QString("Zoom 50%"));
    QCOMPARE(w.Form().size(), firstLoad);
  }

  void aRoiIsGrabbedWhereItIsDrawnAtAnyZoom() {
    tTestWindow &w = StartLarge();
    for (int step = 0; step < 4; ++step)
      QTest::keyClick(&w.Form(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 400%"));
    // Round ROIs of size 8 are 16 pixels wide: 64 screen pixels at 400 %.
    const QPoint first = ViewOf(w, 300, 250);
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, first);
    // 40 screen pixels right is beside the marker: a second ROI, the first untouched.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, first + QPoint(40, 0));
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(2));
    QVERIFY(w.Measure->Measurements()[0].ROI->Enabled());
    // Inside the first marker, a click selects it.
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, first + QPoint(-20, 0));
    QCOMPARE(w.Measure->SelectedMeasurement(), 0);

    // At 1/32 a marker is one screen pixel, and grabbed a pixel or two around it.
    QTest::keyClick(&w.Form(), Qt::Key_1, Qt::ControlModifier);
    for (int step = 0; step < 10; ++step)
      QTest::keyClick(&w.Form(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 3.1%"));
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 30));
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(3));
    QCOMPARE(w.Measure->Measurements()[2].X, 1600);
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, QPoint(20, 50));
    QCOMPARE(w.Measure->SelectedMeasurement(), -1);
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, QPoint(52, 31));
    QCOMPARE(w.Measure->SelectedMeasurement(), 2);
    // A right click where the marker is drawn deletes it.
    QTest::mouseClick(w.Image1, Qt::RightButton, {}, QPoint(52, 31));
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(2));
  }

  void measuringAtAnyZoomGivesWhatTheToolGives_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("zoom");
    QTest::newRow("1:1") << 0 << "Zoom 100%";
    QTest::newRow("4x") << 4 << "Zoom 400%";
    QTest::newRow("1/4") << -4 << "Zoom 25%";
  }
  void measuringAtAnyZoomGivesWhatTheToolGives() {
    QFETCH(int, steps);
    QFETCH(QString, zoom);
    const std::string green = files_->Write16("g.tif", SceneWidth, SceneHeight, 300, 7);
    const std::string red = files_->WriteSamples("r.tif", SceneWidth, SceneHeight, RedScene());
    tTestWindow &w = OpenWindow({green, red});
    w.acZoomActual->trigger();
    const QPoint middle(w.Image1->width() / 2, w.Image1->height() / 2);
    for (int step = 0; step < std::abs(steps); ++step)
      Wheel(w.Image1, middle, steps > 0 ? 1 : -1, Qt::ControlModifier);
    QCOMPARE(w.lbZoom->text(), zoom);

    // Two Shift-clicks, then the first ROI dragged from (40, 32) to (52, 40).
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, ViewOf(w, 40, 32));
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, ViewOf(w, 100, 60));
    QTest::mousePress(w.Image1, Qt::LeftButton, {}, ViewOf(w, 40, 32));
    for (const QPoint &p : {QPoint(44, 36), QPoint(48, 36), QPoint(52, 40)})
      DragTo(w.Image1, ViewOf(w, p.x(), p.y()), Qt::LeftButton);
    QTest::mouseRelease(w.Image1, Qt::LeftButton, {}, ViewOf(w, 52, 40));
    // A cell outline: Ctrl-click, clicks, a double click.
    const std::vector<QPoint> outline{{8, 8}, {120, 8}, {120, 88}, {8, 88}};
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ControlModifier, ViewOf(w, 8, 8));
    for (std::size_t i = 1; i < outline.size(); ++i) {
      const QPoint at = ViewOf(w, outline[i].x(), outline[i].y());
      Hover(w.Image1, at);
      if (i + 1 < outline.size())
        QTest::mouseClick(w.Image1, Qt::LeftButton, {}, at);
      else
        DoubleClick(w.Image1, at);
    }
    QCOMPARE(w.CellBoundaries().size(), std::size_t(1));

    w.acCopyToClipboard->trigger();
    const std::string measured = ui_.Clipboard;
    w.acExportFA->trigger();
    const std::string report = ui_.Clipboard;

    const std::string dir = files_->Path("cli");
    QVERIFY(QDir().mkpath(QString::fromStdString(dir)));
    const std::string points = files_->Path("points.txt"), cells = files_->Path("cells.txt");
    {
      std::ofstream(points) << "52,40\n100,60\n";
      std::ofstream(cells) << "8,8 120,8 120,88 8,88\n";
    }
    const auto measure =
        fociscope::test::RunCli("measure --green '" + green + "' --red '" + red + "' --points '" + points + "'", dir);
    QCOMPARE(measure.exitCode, 0);
    QCOMPARE(measured, measure.out);
    const auto fa =
        fociscope::test::RunCli("fa --green '" + green + "' --red '" + red + "' --cells '" + cells + "'", dir);
    QCOMPARE(fa.exitCode, 0);
    QCOMPARE(report, fa.out);
    QVERIFY(report.find("\r\n\r\n") != std::string::npos); // both tables, some particles found
  }
};

FOCISCOPE_QTEST_MAIN(TestZoomWindow)
#include "tst_zoomwindow.moc"
