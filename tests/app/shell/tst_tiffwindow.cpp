/*
 * Loads microscope TIFF files into the real main window and compares the slots with a reference
 * decoding of the same files. The fixtures are written once per run, and Fixture and Plane look up
 * a file or one decoded plane by name. Each test queues the file names, choices and texts that the
 * scripted user interface will hand out, then triggers commands or drops files. The queues are
 * used up in order, so their entries must follow the order in which the window asks. Choices are
 * zero-based, whereas the texts shown count from 1.
 */
#include <map>
#include <string>
#include <vector>

#include <QLabel>
#include <QStatusBar>
#include <QtTest>

#include "MainWindow.h"
#include "OffscreenMain.h"
#include "ScriptedUserInterface.h"
#include "ShellDrop.h"
#include "ShellInput.h"
#include "TestWindow.h"
#include "TiffFixtures.h"
#include "WindowTest.h"
#include "qvBasic.h"

namespace {

// The static is filled on the first call and lives until the program ends, so the references
// handed out by Fixture stay valid throughout. A failure to write the files is kept in the result
// and examined in Start.
const fociscope::test::tTiffFixtures &Fixtures() {
  static const fociscope::test::tTiffFixtures fixtures =
      fociscope::test::WriteTiffFixtures(fociscope::test::BinaryPath("tests/app/shell/tifffile"));
  return fixtures;
}

// An unknown name is a mistake in the test itself, so it aborts the run; qFatal does not return,
// which is why no value follows it.
const fociscope::test::tTiffFixture &Fixture(const std::string &name) {
  for (const auto &f : Fixtures().Files)
    if (f.Name == name)
      return f;
  qFatal("no fixture %s", name.c_str());
}

/// tifffile's decoding of a plane, as the slots hold samples.
tUInt16s Plane(const std::string &name, int channel, int z, int t) {
  // Channel, z and t count from 0; a z of -1 names the maximum projection over Z. The samples are
  // copied into the slots' own type so that the two can be compared directly.
  for (const auto &plane : Fixture(name).Planes)
    if (plane.Channel == channel && plane.Z == z && plane.T == t)
      return tUInt16s(plane.Samples.begin(), plane.Samples.end());
  qFatal("no plane %d %d %d of %s", channel, z, t, name.c_str());
}

} // namespace

/// \brief Microscope files in the window: a multi-channel file fills the free
/// slots when dropped and asks which channel when loaded by command; Z
/// stacks offer a plane or the projection; the pixel size is shown, set by
/// "Pixel size..." and read out in µm under the pointer.
class TestTiffWindow : public tWindowTest {
  Q_OBJECT

  tTestWindow &Start() {
    // Without fixtures no test here can say anything, so the whole run stops with the reason.
    if (!Fixtures().Failure.empty())
      qFatal("%s", Fixtures().Failure.c_str());
    return OpenWindow({});
  }

  // The label is found by its object name, which therefore has to stay "lbFile".
  QString FileNote(tTestWindow &w) { return w.findChild<QLabel *>("lbFile")->text(); }

private slots:
  // Qt Test calls init before and cleanup after each test function, so every test gets a fresh
  // start.
  void init() { StartTest(); }
  void cleanup() { FinishTest(); }

  void aDroppedThreeChannelFileFillsTheSlots() {
    tTestWindow &w = Start();
    const tDropResult drop = DropFiles(*w.Image1, {Fixture("ome_3c").File});
    QVERIFY(drop.DropAccepted);
    // The file's channel c must land in slot c, with the samples and file name that belong to it.
    for (int c = 0; c < ChannelCount; ++c) {
      QVERIFY(w.Model.Channel(c).Loaded);
      QCOMPARE(w.Model.Channel(c).Samples, Plane("ome_3c", c, 0, 0));
      QCOMPARE(w.Model.Channel(c).FileName, Fixture("ome_3c").File);
    }
    // The file names its channels DAPI, GFP and mCherry; the red slot took the second one and
    // keeps the file's name for it, whatever its display colour.
    QCOMPARE(w.Model.Channel(ChannelRed).ChannelName, std::string("GFP"));
    // The bytes C2 B5 are the micro sign in UTF-8. The escape ends at the m because m is no
    // hexadecimal digit.
    QCOMPARE(FileNote(w), QString::fromUtf8("Pixel size 0.1625 x 0.1625 \xc2\xb5m (ome)"));
    // Three channels for three free slots leave nothing to ask.
    QVERIFY(ui_.Lists.empty());
  }

  void aLoadCommandAsksWhichChannel() {
    tTestWindow &w = Start();
    ui_.FileNames = {Fixture("ome_3c").File, Fixture("ome_3c").File};
    // The first load is cancelled at the question and must change nothing. The second picks index
    // 2, shown as "Channel 3: mCherry". Each attempt uses up a file name, hence the same name
    // twice.
    ui_.Choices = {std::nullopt, 2};
    w.acLoadRed->trigger();
    QCOMPARE(w.Model.LoadCount(), 0);
    w.acLoadRed->trigger();
    QCOMPARE(ui_.Lists.size(), std::size_t(2));
    // The first entry recorded is the question, the rest are the choices offered.
    QCOMPARE(ui_.Lists[1], std::vector<std::string>({"Which channel of ome_3c.tif goes to the Red channel?",
                                                     "Channel 1: DAPI", "Channel 2: GFP", "Channel 3: mCherry"}));
    QCOMPARE(w.Model.Channel(ChannelRed).Samples, Plane("ome_3c", 2, 0, 0));
    QVERIFY(!w.Model.Channel(ChannelGreen).Loaded);
  }

  void aHyperstackOffersChannelPlaneOrProjectionAndFrame() {
    tTestWindow &w = Start();
    // Channel 2, the maximum over Z, frame 3.
    ui_.FileNames = {Fixture("imagej_tzc").File, Fixture("imagej_tzc").File};
    // Three answers per load. For green, 1 is channel 2, 5 is the entry after the five planes,
    // that is the projection, and 2 is frame 3. For blue, 0, 3, 0 are channel 1, plane 4 and frame
    // 1.
    ui_.Choices = {1, 5, 2, 0, 3, 0};
    w.acLoadGreen->trigger();
    QCOMPARE(ui_.Lists.size(), std::size_t(3));
    QCOMPARE(ui_.Lists[1],
             std::vector<std::string>({"imagej_tzc.tif has 5 Z planes:", "Z plane 1", "Z plane 2", "Z plane 3",
                                       "Z plane 4", "Z plane 5", "Maximum projection over Z"}));
    QCOMPARE(w.Model.Channel(ChannelGreen).Samples, Plane("imagej_tzc", 1, -1, 2));
    // Channel 1, plane 4, frame 1.
    w.acLoadBlue->trigger();
    QCOMPARE(w.Model.Channel(ChannelBlue).Samples, Plane("imagej_tzc", 0, 3, 0));
    // Width and height differ in this file, so a swap of the two would show.
    QCOMPARE(FileNote(w), QString::fromUtf8("Pixel size 0.2 x 0.3 \xc2\xb5m (imagej)"));
  }

  void thePointerReadsOutMicrons() {
    tTestWindow &w = Start();
    ui_.FileNames = {Fixture("calib_cm").File};
    w.acLoadGreen->trigger();
    Hover(w.Image1, {10, 6});
    const QString readOut = w.SBar->currentMessage();
    // "(X, Y) (X * 0.5, Y * 0.5 µm) G = v"
    int x = -1, y = -1;
    // The image position is read back from the message instead of being computed from the pointer,
    // so the test does not depend on how the view is scaled.
    QVERIFY(std::sscanf(readOut.toStdString().c_str(), "(%d, %d)", &x, &y) == 2);
    // Samples lie row by row in an image 40 wide: (20, 12) is sample 12 * 40 + 20 = 500 and reads
    // out as 10.0000, 6.0000 µm.
    const unsigned v = w.Model.Channel(ChannelGreen).Samples[static_cast<std::size_t>(y * 40 + x)];
    QCOMPARE(readOut,
             QString::fromStdString(Format("(%d, %d) (%.4f, %.4f \xc2\xb5m) G = %u", x, y, x * 0.5, y * 0.5, v)));
  }

  void pixelSizeSetsOverridesAndClears() {
    tTestWindow &w = Start();
    // With no image loaded there is nothing to give a size to.
    QVERIFY(!w.findChild<QAction *>("acPixelSize")->isEnabled());
    ui_.FileNames = {Fixture("calib_cm").File};
    w.acLoadGreen->trigger();
    QAction *command = w.findChild<QAction *>("acPixelSize");
    QVERIFY(command->isEnabled());
    // One text for each trigger: a number sets the size, an empty text removes it, "file" returns
    // to the size in the file, and a decimal comma is refused.
    ui_.Texts = {"0.325", "", "file", "1,5"};
    command->trigger();
    QCOMPARE(FileNote(w), QString::fromUtf8("Pixel size 0.325 x 0.325 \xc2\xb5m (user)"));
    command->trigger();
    QCOMPARE(FileNote(w), QString("No pixel size"));
    Hover(w.Image1, {4, 4});
    // Without a pixel size the read-out leaves out the micrometres.
    QVERIFY(!w.SBar->currentMessage().contains(QString::fromUtf8("\xc2\xb5m")));
    command->trigger();
    QCOMPARE(FileNote(w), QString::fromUtf8("Pixel size 0.5 x 0.5 \xc2\xb5m (tiff)"));
    command->trigger();
    QCOMPARE(ui_.Errors, std::vector<std::string>({"The pixel size must be a positive number of micrometres, not "
                                                   "\"1,5\"."}));
    ui_.Errors.clear();
    // The bracket holds the size in force when the question was asked: the file's 0.5, restored by
    // the trigger before.
    QCOMPARE(ui_.Questions.back(),
             std::string("Pixel size in micrometres (empty: none; \"file\": as the files say): [0.5]"));
  }

  void channelsThatDisagreeWarnAndTheFirstHolds() {
    tTestWindow &w = Start();
    ui_.FileNames = {Fixture("calib_cm").File, Fixture("calib_inch").File};
    // Green is loaded first and has the size that must hold; red then brings a different one.
    w.acLoadGreen->trigger();
    w.acLoadRed->trigger();
    QCOMPARE(ui_.Informations,
             std::vector<std::string>({"The channels' pixel sizes disagree: G has 0.5 x 0.5 \xc2\xb5m, "
                                       "R has 1 x 2 \xc2\xb5m; G's holds."}));
    QCOMPARE(FileNote(w), QString::fromUtf8("Pixel size 0.5 x 0.5 \xc2\xb5m (tiff)"));
  }

  void signedSamplesShowTheirMapping() {
    tTestWindow &w = Start();
    ui_.FileNames = {Fixture("signed16").File};
    // One answer is enough, as only the Z plane is asked for; index 1 is the second plane.
    ui_.Choices = {1};
    w.acLoadRed->trigger();
    // The expected range comes from the fixture, and is formatted with six significant digits as
    // in the label.
    const auto &mapping = Fixture("signed16").Mappings.at(0);
    QCOMPARE(FileNote(w),
             QString::fromStdString(Format("No pixel size; R: %.6g to %.6g", mapping.first, mapping.second)));
    QCOMPARE(w.Model.Channel(ChannelRed).Samples, Plane("signed16", 0, 1, 0));
  }
};

FOCISCOPE_QTEST_MAIN(TestTiffWindow)
#include "tst_tiffwindow.moc"
