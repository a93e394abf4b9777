#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <QtTest>

#include "FocalAdhesionReport.h"
#include "ImageView.h"
#include "MainWindow.h"
#include "TestWindow.h"
#include "WindowTest.h"
#include "OffscreenMain.h"
#include "ParticleDetection.h"
#include "ShellFixtures.h"
#include "ShellInput.h"
#include "ScriptedUserInterface.h"
#include "UserInterface.h"

namespace {

constexpr int W = 64;
constexpr int H = 48;

/// Flat 100 with bright squares: A (9 px, 1000) at (11..13, 11..13), B (9 px,
/// 600) at (23..25, 13..15), C (6 px, 1000) at (11..12, 29..31) inside the
/// outline below; D (9 px, 1000) at (51..53, 35..37) outside it; E (4 px,
/// 1000) at (44..45, 10..11), too small for the size filter. With Noise, each
/// other sample is 100 + 0 ... Noise - 1.
std::vector<std::uint16_t> RedScene(int Noise = 0) {
  std::vector<std::uint16_t> samples(W * H, 100);
  std::uint32_t seed = 12345;
  for (std::uint16_t &sample : samples) {
    seed = seed * 1103515245u + 12345u;
    sample = static_cast<std::uint16_t>(100 + (Noise ? (seed >> 16) % static_cast<std::uint32_t>(Noise) : 0));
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
  square(44, 10, 2, 2, 1000);
  return samples;
}

/// The outline around A, B and C, in image pixels; drawn at half size.
const tPoints CellOutline{{4, 4}, {36, 4}, {36, 40}, {4, 40}};

tUInt16s ExpectedMask(const std::vector<std::uint16_t> &samples, std::uint32_t factor) {
  tUInt16s labels, mask;
  tParticleObjects particles;
  DetectParticles(tUInt16s(samples.begin(), samples.end()), W, H, factor, labels, particles);
  ComputeParticleMask(labels, mask);
  return mask;
}

/// Ctrl-click starts the outline, clicks add vertices, a double click ends it.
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

QRgb CompositeAt(const tTestWindow &w, int x, int y) {
  return w.Display.Composite().pixel(x, y);
}

} // namespace

/// \brief The focal adhesion export, the particle mask, the track bar and
/// "Show mask", driven through the window. The Red image is a flat field with
/// a few bright squares (RedScene), Green a gradient; both 64 x 48, shown at
/// half size.
class TestAdhesionWiring : public tWindowTest {
  Q_OBJECT

  std::vector<std::uint16_t> red_;

  std::string GreenFile() const { return files_->Write16("g.tif", W, H, 200, 30); }
  std::string RedFile() const { return files_->WriteSamples("r.tif", W, H, red_); }

  tTestWindow &Start(const std::vector<std::string> &arguments) { return OpenWindow(arguments); }

private slots:
  void init() {
    StartTest();
    ui_.Clipboard = "left alone";
    red_ = RedScene();
  }
  void cleanup() {
    FinishTest();
    QLocale::setDefault(QLocale::c());
  }

  // Every check is an information box, with nothing copied.
  void exportChecks_data() {
    QTest::addColumn<bool>("withRed");
    QTest::addColumn<bool>("flatRed");
    QTest::addColumn<bool>("outline");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("message");
    QTest::newRow("no Red") << false << false << true << true << "Focal adhesion channel (RED) is missing.";
    QTest::newRow("no outline") << true << false << false << true << "Please draw the boundaries of cells.";
    QTest::newRow("outline disabled") << true << false << true << false
                                      << "All cells are disabled. Use Shift-Click to enabled them.";
    QTest::newRow("no particle") << true << true << true << true << "Whoa! No particle can be identified. My bad.";
  }
  void exportChecks() {
    QFETCH(bool, withRed);
    QFETCH(bool, flatRed);
    QFETCH(bool, outline);
    QFETCH(bool, enabled);
    QFETCH(QString, message);
    if (flatRed)
      red_.assign(red_.size(), 100);
    std::vector<std::string> files{GreenFile()};
    if (withRed)
      files.push_back(RedFile());
    tTestWindow &w = Start(files);
    QVERIFY(w.acExportFA->isEnabled());
    if (outline) {
      DrawOutline(w, CellOutline);
      QCOMPARE(w.CellBoundaries().size(), std::size_t(1));
      w.CellBoundaries()[0]->SetEnabled(enabled);
    }
    w.acExportFA->trigger();
    QCOMPARE(ui_.Informations, std::vector<std::string>({message.toStdString()}));
    QCOMPARE(ui_.Clipboard, std::string("left alone"));
  }

  void exportCopiesTheReportOfTheDrawnCells() {
    // The user's decimal separator reaches the numbers of the report.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string green = GreenFile();
    tTestWindow &w = Start({green, RedFile()});
    // Background from the area (0, 0)-(3, 3): Green 290, Red 100.
    w.session.SetBackgroundArea({0, 0, 3, 3});
    QCOMPARE(int(w.Model.Channel(ChannelGreen).SubtractedBackground), 290);
    QCOMPARE(int(w.Model.Channel(ChannelRed).SubtractedBackground), 100);
    DrawOutline(w, CellOutline);
    // A second, disabled outline around D: its particle is not reported.
    // Started away from the first outline's vertices, which a Ctrl-click there would delete.
    const tPoints outer{{60, 44}, {60, 30}, {46, 30}, {46, 44}};
    DrawOutline(w, outer);
    QCOMPARE(w.CellBoundaries().size(), std::size_t(2));
    QCOMPARE(w.CellBoundaries()[0]->Points(), CellOutline);
    w.CellBoundaries()[1]->SetEnabled(false);

    w.acExportFA->trigger();

    // The same report as the one built from the images, outlines, backgrounds and factor themselves.
    const tUInt16s greenSamples = w.Model.Channel(ChannelGreen).Samples;
    const tUInt16s redSamples(red_.begin(), red_.end());
    tFAInput input;
    input.Channels[ChannelGreen] = {true, "G", &greenSamples, 290};
    input.Channels[ChannelRed] = {true, "R", &redSamples, 100};
    input.Channels[ChannelBlue] = {false, "B", nullptr, 0};
    input.ImageWidth = W;
    input.ImageHeight = H;
    input.CellBoundaries = {{&CellOutline, true}, {&outer, false}};
    input.ThresholdFactor = 50;
    input.DecimalSeparator = ',';
    const tFocalAdhesionReport expected = BuildFocalAdhesionReport(input);
    QCOMPARE(expected.FACount, 3);
    // A by hand: Red (1000 - 100) x 9; Green 200 + 30 (x + y) over x, y = 11 ... 13 is 920 on average, less 290.
    QVERIFY(expected.Text.find("\r\n1\t1\t12\t12\t9\t5670\t8100\t12,81\t8,00\r\n") != std::string::npos);
    QCOMPARE(ui_.Clipboard, expected.Text);
    QCOMPARE(ui_.Informations, std::vector<std::string>({"Measurements of 3 FAs have been copied to the clipboard."}));

    // Enabling the second outline adds D as cell 2; the window runs afresh.
    w.CellBoundaries()[1]->SetEnabled(true);
    w.acExportFA->trigger();
    input.CellBoundaries[1].Enabled = true;
    QCOMPARE(ui_.Clipboard, BuildFocalAdhesionReport(input).Text);
    QCOMPARE(ui_.Informations.back(), std::string("Measurements of 4 FAs have been copied to the clipboard."));
  }

  void trackBarSetsTheFactorAndTheMask() {
    // The noise gives the automatic threshold a value of its own: at a low
    // factor the noise joins into one area too large to be a particle, at a
    // high one only the squares stand out.
    red_ = RedScene(40);
    tTestWindow &w = Start({GreenFile(), RedFile()});
    const TChannel &red = w.Model.Channel(ChannelRed);
    QCOMPARE(int(w.Mask.ThresholdFactor()), 50);
    QCOMPARE(red.ParticleMask, ExpectedMask(red_, 50));
    w.TrackBar1->setValue(5);
    QCOMPARE(int(w.Mask.ThresholdFactor()), 60);
    QCOMPARE(w.lbFactor->text(), QString("5"));
    QCOMPARE(red.ParticleMask, ExpectedMask(red_, 60));
    w.TrackBar1->setValue(20);
    QCOMPARE(int(w.Mask.ThresholdFactor()), 210);
    QCOMPARE(red.ParticleMask, ExpectedMask(red_, 210));
    QVERIFY(ExpectedMask(red_, 210) != ExpectedMask(red_, 50));
    w.TrackBar1->setValue(0);
    QCOMPARE(int(w.Mask.ThresholdFactor()), 10);
    QCOMPARE(w.lbFactor->text(), QString("0"));
    QCOMPARE(red.ParticleMask, ExpectedMask(red_, 10));
  }

  void showMaskSwapsTheRedSamplesForTheMask() {
    tTestWindow &w = Start({GreenFile(), RedFile()});
    // Without the mask the small square E is as red as the others. The flat
    // background holds more than the 5 % of the percentage box, which puts
    // the black point at the top; 0 % puts it at the background.
    w.cbRed->setEditText("0");
    QCOMPARE(int(w.Model.Channel(ChannelRed).BackgroundLevel), 100);
    QCOMPARE(qRed(CompositeAt(w, 44, 10)), 255);
    const QImage samplesShown = w.Display.Composite();
    const QImage viewBefore = w.Image1->Canvas();

    w.acShowMask->trigger();
    QVERIFY(w.acShowMask->isChecked());
    QVERIFY(w.Mask.ShowMask());
    const tUInt16s &mask = w.Model.Channel(ChannelRed).ParticleMask;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        QCOMPARE(qRed(CompositeAt(w, x, y)), mask[static_cast<std::size_t>(y * W + x)] ? 255 : 0);
    QCOMPARE(qRed(CompositeAt(w, 24, 14)), 255);
    QCOMPARE(qRed(CompositeAt(w, 44, 10)), 0);
    // Green is shown as before, and the view shows the new picture.
    QCOMPARE(qGreen(CompositeAt(w, 30, 30)), qGreen(samplesShown.pixel(30, 30)));
    QVERIFY(w.Image1->Canvas() != viewBefore);

    w.acShowMask->trigger();
    QVERIFY(!w.acShowMask->isChecked());
    QVERIFY(!w.Mask.ShowMask());
    QCOMPARE(w.Display.Composite(), samplesShown);
    QCOMPARE(w.Image1->Canvas(), viewBefore);
  }

  void maskFollowsRedLoads() {
    tTestWindow &w = Start({GreenFile()});
    const TChannel &red = w.Model.Channel(ChannelRed);
    // No Red: the factor and the label change, no mask is made.
    w.TrackBar1->setValue(0);
    QCOMPARE(int(w.Mask.ThresholdFactor()), 10);
    QVERIFY(red.ParticleMask.empty());
    // The Red load makes the mask at the factor in force.
    ui_.FileNames = {RedFile()};
    w.acLoadRed->trigger();
    QCOMPARE(red.ParticleMask, ExpectedMask(red_, 10));
    // Another Red image: the next step works on its samples, not the first one's.
    const std::vector<std::uint16_t> first = red_;
    const std::vector<std::uint16_t> second(first.rbegin(), first.rend());
    red_ = second;
    ui_.FileNames = {files_->WriteSamples("r2.tif", W, H, second)};
    w.acLoadRed->trigger();
    QCOMPARE(red.ParticleMask, ExpectedMask(second, 10));
    w.TrackBar1->setValue(1);
    QCOMPARE(red.ParticleMask, ExpectedMask(second, 20));
    QVERIFY(ExpectedMask(second, 20) != ExpectedMask(first, 20));
    // Shown, the mask goes to the composite at each step.
    w.acShowMask->trigger();
    w.TrackBar1->setValue(20);
    QCOMPARE(red.ParticleMask, ExpectedMask(second, 210));
    QCOMPARE(qRed(CompositeAt(w, W - 1 - 24, H - 1 - 14)), 255); // B, turned round
    QCOMPARE(qRed(CompositeAt(w, W - 1 - 44, H - 1 - 10)), 0);   // E, turned round
  }
};

FOCISCOPE_QTEST_MAIN(TestAdhesionWiring)
#include "tst_adhesionwiring.moc"
