#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QtTest>

#include <sys/stat.h>

#include "CrowdedRed.h"
#include "ImageView.h"
#include "MainWindow.h"
#include "TestWindow.h"
#include "WindowTest.h"
#include "OffscreenMain.h"
#include "ShellDrop.h"
#include "ShellFixtures.h"
#include "ShellInput.h"
#include "ShellLinkFixture.h"
#include "ScriptedUserInterface.h"
#include "UserInterface.h"
#include "qvMessages.h"

using fociscope::test::CrowdedRedError;
using fociscope::test::CrowdedRedHeight;
using fociscope::test::CrowdedRedSamples;
using fociscope::test::CrowdedRedWidth;

namespace {

constexpr int W = CrowdedRedWidth;
constexpr int H = CrowdedRedHeight;

/// A particle pixel and a background pixel of the crowded Red image.
const QPoint Particle(0, 0);
const QPoint Gap(2, 0);

/// The tab-separated field `column` of line `line` of a results text.
std::string Field(const std::string &text, int line, int column) {
  const QStringList lines = QString::fromStdString(text).split("\r\n");
  return lines.value(line).split('\t').value(column).toStdString();
}

/// \brief Error boxes that are modal as the real ones are: while one is
/// open, events go on being handled (timers among them) and the pointer's
/// release goes to the box, not to the control that was pressed.
class tModalErrors : public tScriptedUserInterface {
public:
  void ShowError(const std::string &Text) override {
    tScriptedUserInterface::ShowError(Text);
    QTest::qWait(800);
  }
};

} // namespace

/// \brief Inputs that used to leave the window stuck: a Red image whose
/// particle detection fails (crowded with more particles than the labels can
/// number), named pipes, and shortcuts that point nowhere, through the menu,
/// the start-up arguments and real drops.
class TestInputWindow : public tWindowTest {
  Q_OBJECT

  tTestWindow &Start(const std::vector<std::string> &arguments = {}) { return OpenWindow(arguments); }

  std::string Crowded() const { return files_->WriteSamples("crowded.tif", W, H, CrowdedRedSamples()); }

  /// Shift-click at the view point (100, 100): a round ROI at image (200, 200).
  static void AddMeasurement(tTestWindow &w) {
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 100));
  }

  /// The crowded image's measured value at the ROI of AddMeasurement, taken
  /// from a window where it is the Green channel, which runs no detection.
  std::string CrowdedValue() {
    tScriptedUserInterface ui;
    tTestWindow other(ui, {Crowded()});
    ShowActive(&other.Form());
    AddMeasurement(other);
    other.acCopyToClipboard->trigger();
    if (!ui.Errors.empty())
      return "error: " + ui.Errors.front();
    return Field(ui.Clipboard, 1, 2);
  }

private slots:
  void init() { StartTest(); }
  // Errors are what these tests are about: each checks its own.
  void cleanup() { FinishTest(false); }

  // The image is good, so the load completes as any other; its mask is
  // emptied (the old one belonged to another image); then the error shows.
  void aRedImageWhoseDetectionFailsLoadsCompletely_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("menu") << "menu";
    QTest::newRow("start-up") << "start-up";
    QTest::newRow("drop") << "drop";
  }
  void aRedImageWhoseDetectionFailsLoadsCompletely() {
    QFETCH(QString, path);
    const std::string expectedValue = CrowdedValue();
    QVERIFY2(QString::fromStdString(expectedValue).contains(QRegularExpression("^[0-9]+\\.[0-9]{2}$")),
             expectedValue.c_str());
    const std::string green = files_->Write16("g.tif", W, H, 100, 1);
    const std::string blue = files_->Write16("b.tif", W, H, 300, 2);
    const std::string crowded = Crowded();
    const int redColumn = 3; // x, y, Green, Red
    if (path == "menu") {
      // A Red image with particles first, its mask shown.
      std::vector<std::uint16_t> spots(static_cast<std::size_t>(W) * H, 100);
      for (int y = 10; y < 13; ++y)
        for (int x = 10; x < 13; ++x)
          spots[static_cast<std::size_t>(y) * W + x] = 5000;
      tTestWindow &w = Start({green, files_->WriteSamples("spots.tif", W, H, spots)});
      w.acShowMask->trigger();
      QCOMPARE(w.Model.Channel(ChannelRed).ParticleMask.size(), std::size_t(W) * H);
      AddMeasurement(w);
      ui_.FileNames = {crowded};
      w.acLoadRed->trigger();
    } else if (path == "start-up") {
      Start({green, crowded, blue});
    } else {
      tTestWindow &w = Start({green});
      AddMeasurement(w);
      const tDropResult drop = DropFiles(w, {crowded, blue});
      QVERIFY(drop.DropAccepted);
    }
    tTestWindow &w = *window_;
    QCOMPARE(ui_.Errors, std::vector<std::string>({CrowdedRedError}));

    // The slot and the files after it in the same list.
    const TChannel &red = w.Model.Channel(ChannelRed);
    QVERIFY(red.Loaded);
    QCOMPARE(red.FileName, crowded);
    QCOMPARE(red.Samples.size(), std::size_t(W) * H);
    QVERIFY(red.ParticleMask.empty());
    QCOMPARE(w.Model.Channel(ChannelBlue).Loaded, path != "menu");
    QCOMPARE(w.Model.LoadCount(), 3);
    QVERIFY(w.cbRed->isEnabled() && w.acShowRed->isEnabled());

    // Laid out at half size and rendered with the new Red, also while "Show
    // mask" is on (from before the load on the menu's path): there is no
    // mask, so the Red samples show.
    QCOMPARE(QSize(w.Display.Zoom().ContentWidth(), w.Display.Zoom().ContentHeight()), QSize(W / 2, H / 2));
    QCOMPARE(w.RoiPicture->BackgroundPicture().size(), QSize(W, H));
    const QImage composite = w.Display.Composite();
    QCOMPARE(composite.size(), QSize(W, H));
    QCOMPARE(qRed(composite.pixel(Particle)), 255);
    QCOMPARE(qRed(composite.pixel(Gap)), 0);
    w.acShowMask->trigger();
    QCOMPARE(w.Display.Composite(), composite);
    w.acShowMask->trigger();
    QCOMPARE(w.Display.Composite(), composite);

    for (QAction *action : {w.acSelectBackground, w.acAutoBackground, w.acCloseFile, w.acExportFA, w.acShowMask})
      QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
    QVERIFY(w.DropTarget->AcceptDrops());

    // The measurements pair the new file's name with its values.
    if (path == "start-up")
      AddMeasurement(w);
    QCOMPARE(w.Measure->Measurements().size(), std::size_t(1));
    w.acCopyToClipboard->trigger();
    QCOMPARE(Field(ui_.Clipboard, 0, redColumn), std::string("crowded"));
    QCOMPARE(Field(ui_.Clipboard, 1, redColumn), expectedValue);

    // Nothing is stuck: the images close and any size loads next.
    w.acCloseFile->trigger();
    QCOMPARE(w.Model.LoadCount(), 0);
    ui_.FileNames = {files_->Write16("small.tif", 64, 48)};
    w.acLoadRed->trigger();
    QCOMPARE(w.Model.ImageWidth(), 64);
    QCOMPARE(w.Model.Channel(ChannelRed).ParticleMask.size(), std::size_t(64 * 48));
    QCOMPARE(ui_.Errors.size(), std::size_t(1));
  }

  // A named pipe is refused at once, as are shortcuts that are pipes; a
  // shortcut to a pipe reaches the pipe and is refused there. (The test's
  // time-out catches a load that blocks.)
  void namedPipesAreRefusedWithoutBlocking() {
    const QString root = QDir(QString::fromStdString(files_->Path(""))).absolutePath();
    const std::string pipe = (root + "/pipe.tif").toStdString();
    const std::string pipeLink = (root + "/pipe.lnk").toStdString();
    QCOMPARE(mkfifo(pipe.c_str(), 0600), 0);
    QCOMPARE(mkfifo(pipeLink.c_str(), 0600), 0);
    fociscope::test::ShellLinkParts toPipe;
    toPipe.Base = pipe;
    const std::string linkToPipe = (root + "/to-pipe.lnk").toStdString();
    fociscope::test::WriteBytes(linkToPipe, fociscope::test::MakeShellLink(toPipe));
    const std::string green = files_->Write16("g.tif", 64, 48);

    tTestWindow &w = Start();
    ui_.FileNames = {pipe};
    w.acLoadGreen->trigger();
    QVERIFY(DropFiles(w, {pipe}).DropAccepted);
    QVERIFY(DropFiles(w, {green, pipeLink}).DropAccepted);
    QVERIFY(DropFiles(w, {linkToPipe}).DropAccepted);
    const std::string pipeError = "Is a named pipe, not a regular file";
    QCOMPARE(ui_.Errors, std::vector<std::string>({
                             "Cannot open file \"" + pipe + "\". " + pipeError,
                             "Cannot open file \"" + pipe + "\". " + pipeError,
                             "Cannot open file \"" + pipeLink + "\". " + pipeError,
                             "Cannot open file \"" + pipe + "\". " + pipeError,
                         }));
    // The file dropped before the pipe's shortcut stays loaded; nothing else.
    QCOMPARE(w.Model.LoadCount(), 1);
    QCOMPARE(w.Model.Channel(ChannelGreen).FileName, green);
    QVERIFY(!w.Model.Channel(ChannelRed).Loaded);
    QVERIFY(w.DropTarget->AcceptDrops());

    // Start-up arguments fail silently, and do not hang either.
    ui_.Errors.clear();
    Start({pipe, green});
    QCOMPARE(window_->Model.LoadCount(), 0);
    QVERIFY(ui_.Errors.empty());
  }

  void aTrackBarClickOnAFailingRedGivesOneStepAndOneBox() {
    tModalErrors ui;
    tTestWindow w(ui, {files_->Write16("g.tif", W, H), Crowded()});
    ShowActive(&w.Form());
    QCOMPARE(ui.Errors, std::vector<std::string>({CrowdedRedError}));
    ui.Errors.clear();
    QCOMPARE(w.TrackBar1->value(), 4);
    // On the groove near its right end: one page step.
    const QPoint groove(w.TrackBar1->width() - 4, w.TrackBar1->height() / 2);
    QTest::mousePress(w.TrackBar1, Qt::LeftButton, {}, groove);
    // The user lets go at once; a box already open would take the release.
    if (ui.Errors.empty())
      QTest::mouseRelease(w.TrackBar1, Qt::LeftButton, {}, groove);
    QTest::qWait(50);
    QCOMPARE(ui.Errors, std::vector<std::string>({CrowdedRedError}));
    QCOMPARE(w.TrackBar1->value(), 5);
    QCOMPARE(w.lbFactor->text(), QString("5"));
    QCOMPARE(int(w.Mask.ThresholdFactor()), 60);
    // Nothing goes on stepping once the box is closed.
    QTest::qWait(700);
    QCOMPARE(w.TrackBar1->value(), 5);
    QCOMPARE(ui.Errors.size(), std::size_t(1));
  }

  void aDroppedShortcutThatPointsNowhereIsNamed() {
    const QString root = QDir(QString::fromStdString(files_->Path(""))).absolutePath();
    fociscope::test::ShellLinkParts gone;
    gone.Base = (root + "/gone.tif").toStdString();
    const std::string link = (root + "/gone.lnk").toStdString();
    fociscope::test::WriteBytes(link, fociscope::test::MakeShellLink(gone));
    const std::string desktop = (root + "/nowhere.desktop").toStdString();
    fociscope::test::WriteText(desktop, "[Desktop Entry]\nType=Link\nURL=file:relative.tif\n");

    tTestWindow &w = Start();
    DropFiles(w, {link});
    DropFiles(w, {desktop});
    QCOMPARE(ui_.Errors, std::vector<std::string>({
                             "Cannot open file \"" + link + "\". Its target \"" + gone.Base + "\" does not exist",
                             "Cannot open file \"" + desktop + "\". Does not point to a local file",
                         }));
    QCOMPARE(w.Model.LoadCount(), 0);
  }
};

FOCISCOPE_QTEST_MAIN(TestInputWindow)
#include "tst_inputwindow.moc"
