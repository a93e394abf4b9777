/*
 * Checks the particle mask of the Red channel through a whole session: samples go in by a load, a
 * track bar position becomes a threshold factor, and the resulting mask is compared with one
 * computed directly from the same samples. The window fixture passes commands on to the session
 * and reads back the mask, the caption and the composite picture. Its render count restarts at
 * each load, so a test reads it as the repaints caused by its own later steps. Several tests rely
 * on the factor surviving a new load.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "Channels.h"
#include "ImagePointer.h"
#include "RecordingFrontEnd.h"
#include "Session.h"
#include "Composite.h"
#include "FAScene.h"
#include "ParticleDetection.h"
#include "ParticleMaskDisplay.h"
#include "SyntheticRed.h"
#include "qvMathHistogram.h"

namespace {

// Detects from scratch with no session involved, so a mismatch shows that the session carried
// something over from an earlier image or factor.
tUInt16s ExpectedMask(const tUInt16s &samples, std::int32_t width, std::int32_t height, std::uint32_t factor) {
  tUInt16s labels, mask;
  tParticleObjects particles;
  DetectParticles(samples, width, height, factor, labels, particles);
  ComputeParticleMask(labels, mask);
  return mask;
}

/// \brief A session's front end that counts the pictures put on the screen
/// and keeps the factor's caption.
class tMaskFrontEnd : public tRecordingFrontEnd {
public:
  int Paints = 0;
  // Starts as the caption of position 4, which agrees with the initial factor of 50 (4 * 10 + 10).
  std::string FactorText = "4";
  void PaintView(tqvGroupPicture &) override { ++Paints; }
  void SetFactorText(const std::string &Text) override { FactorText = Text; }
};

/// \brief The window as the mask display meets it: a session whose slots
/// are loaded from samples, driven by its commands. `Renders` counts the
/// pictures put on the screen since the last load.
struct tWindow {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  // The order of these members matters: the session is built from FrontEnd and Image1, and the
  // references below it bind to objects that must already exist.
  tMaskFrontEnd FrontEnd;
  tPictureImageControl Image1;
  tSession Session{FrontEnd, Image1};
  const tParticleMaskDisplay &Mask = Session.Mask();
  std::string &FactorText = FrontEnd.FactorText;
  int &Renders = FrontEnd.Paints;

  tWindow(std::int32_t width, std::int32_t height) : Width(width), Height(height) {}
  void LoadRed(tUInt16s samples) { Load(ChannelRed, std::move(samples)); }
  void Load(int slot, tUInt16s samples) {
    Session.LoadSamples(slot, Width, Height, std::move(samples), "img.tif");
    // Cleared after the load, so a repaint made by the load itself is not counted.
    Renders = 0;
  }
  void TrackBar1Change(int position) { Session.SetThresholdPosition(position); }
  void acShowMaskExecute() { Session.SetShowMask(!Mask.ShowMask()); }
  const QImage &Composite() const { return Session.Display().Composite(); }
  // Returns a reference, so a test that compares the mask before and after a step has to copy it
  // first.
  const tUInt16s &RedMask() { return Session.Channels().Channel(ChannelRed).ParticleMask; }
};

TEST(ParticleMask, ParticlePixelsAreFullAndTheRestZero) {
  const fa_scene::tScene scene;
  tWindow window(fa_scene::Width, fa_scene::Height);
  window.LoadRed(scene.Red);
  const tUInt16s &mask = window.RedMask();
  ASSERT_EQ(mask.size(), scene.Red.size());
  std::size_t full = 0;
  for (std::uint16_t v : mask) {
    EXPECT_TRUE(v == 0 || v == 65535);
    full += v == 65535;
  }
  // The comparison above adds 1 for a full pixel and 0 otherwise, so this is a pixel count: 5 * 6
  // = 30.
  EXPECT_EQ(full, 30u); // five particles of 6 pixels
  auto at = [&](int x, int y) { return mask[y * fa_scene::Width + x]; };
  EXPECT_EQ(at(10, 10), 65535); // the particle numbered 1
  EXPECT_EQ(at(57, 41), 65535); // in no cell: the mask shows every particle
  EXPECT_EQ(at(40, 25), 0);     // the 5-pixel plus
  EXPECT_EQ(at(39, 25), 0);
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(mask, ExpectedMask(scene.Red, fa_scene::Width, fa_scene::Height, 50));
}

TEST(ParticleMask, TrackBarStepsGiveTheDetectionAtTheirFactor) {
  constexpr std::int32_t size = 256;
  const tUInt16s red = synthetic::MakeRedChannel(size, size, 7);
  tWindow window(size, size);
  window.LoadRed(red);
  EXPECT_EQ(window.Mask.ThresholdFactor(), 50);
  struct tStep {
    int position;
    std::uint8_t factor;
    const char *text;
  };
  // Positions go up, down and to both ends, so a detection follows both lower and higher factors.
  // The factor is position * 10 + 10: position 13 gives 140, and the largest, 210, still fits in 8
  // bits.
  const tStep steps[] = {{5, 60, "5"}, {0, 10, "0"}, {20, 210, "20"}, {3, 40, "3"}, {4, 50, "4"}, {13, 140, "13"}};
  for (const tStep &step : steps) {
    window.TrackBar1Change(step.position);
    EXPECT_EQ(window.Mask.ThresholdFactor(), step.factor) << step.position;
    EXPECT_EQ(window.FactorText, step.text) << step.position;
    EXPECT_EQ(window.RedMask(), ExpectedMask(red, size, size, step.factor)) << step.position;
  }
  EXPECT_EQ(window.Renders, 0); // the mask is not shown

  // A new Red image is detected afresh, not from the previous top-hat.
  const tUInt16s other = synthetic::MakeRedChannel(size, size, 8);
  window.LoadRed(other);
  // The factor 140 is left from the last step, position 13; loading an image does not reset it.
  EXPECT_EQ(window.RedMask(), ExpectedMask(other, size, size, 140));
  window.TrackBar1Change(6);
  EXPECT_EQ(window.RedMask(), ExpectedMask(other, size, size, 70));
}

TEST(ParticleMask, TrackBarWithoutRedChangesOnlyFactorAndLabel) {
  constexpr std::int32_t size = 256;
  tWindow window(size, size);
  window.TrackBar1Change(7);
  EXPECT_EQ(window.Mask.ThresholdFactor(), 80);
  EXPECT_EQ(window.FactorText, "7");
  EXPECT_TRUE(window.RedMask().empty());
  EXPECT_EQ(window.Renders, 0);
  // The next Red load uses the new factor.
  const tUInt16s red = synthetic::MakeRedChannel(size, size, 7);
  window.LoadRed(red);
  EXPECT_EQ(window.RedMask(), ExpectedMask(red, size, size, 80));
  // The same position again: nothing happens.
  window.TrackBar1Change(7);
  EXPECT_EQ(window.Renders, 0);
  EXPECT_EQ(window.RedMask(), ExpectedMask(red, size, size, 80));
}

TEST(ParticleMask, ShowMaskSwapsTheRedComponentForTheMask) {
  const fa_scene::tScene scene;
  tWindow window(fa_scene::Width, fa_scene::Height);
  window.Load(ChannelGreen, scene.Green);
  window.LoadRed(scene.Red);
  // A deep copy is needed because Composite() returns a reference to the picture that later
  // commands redraw.
  const QImage plain = window.Composite().copy();

  window.acShowMaskExecute();
  EXPECT_TRUE(window.Mask.ShowMask());
  EXPECT_TRUE(window.Session.CommandStates().ShowMaskChecked);
  EXPECT_EQ(window.Renders, 1);
  const tUInt16s &mask = window.RedMask();
  for (int y = 0; y < fa_scene::Height; ++y)
    for (int x = 0; x < fa_scene::Width; ++x) {
      const QRgb shown = window.Composite().pixel(x, y);
      // A mask value of 65535 appears as 255 and 0 stays 0, so the mask is shown without grey
      // levels. ASSERT stops at the first wrong pixel instead of reporting thousands.
      ASSERT_EQ(qRed(shown), mask[y * fa_scene::Width + x] ? 255 : 0) << x << "," << y;
      ASSERT_EQ(qGreen(shown), qGreen(plain.pixel(x, y))) << x << "," << y;
      ASSERT_EQ(qBlue(shown), 0);
    }
  // Sets the state directly, because acShowMaskExecute would toggle it and hide the mask.
  window.Session.SetShowMask(true); // already shown: nothing
  EXPECT_EQ(window.Renders, 1);

  // Hiding and showing twice: the same pictures, and the mask stays.
  const QImage masked = window.Composite().copy();
  const tUInt16s shownMask = window.RedMask();
  for (int round = 0; round < 2; ++round) {
    window.acShowMaskExecute();
    EXPECT_FALSE(window.Mask.ShowMask());
    EXPECT_EQ(window.Composite(), plain);
    window.acShowMaskExecute();
    EXPECT_EQ(window.Composite(), masked);
  }
  EXPECT_EQ(window.RedMask(), shownMask);
}

TEST(ParticleMask, HiddenRedIsRemaskedWithoutRendering) {
  constexpr std::int32_t size = 256;
  const tUInt16s red = synthetic::MakeRedChannel(size, size, 7);
  tWindow window(size, size);
  window.LoadRed(red);
  window.Session.SetShowMask(true);
  window.TrackBar1Change(9);
  // One render comes from showing the mask and one from the new factor.
  EXPECT_EQ(window.Renders, 2); // shown and visible: rendered
  window.Session.SetChannelVisible(ChannelRed, false);
  // The baseline is taken after hiding the channel, since that step may paint too.
  const int renders = window.Renders;
  window.TrackBar1Change(2);
  EXPECT_EQ(window.Renders, renders);
  EXPECT_EQ(window.RedMask(), ExpectedMask(red, size, size, 30));
}

TEST(ParticleMask, DetectionErrorKeepsTheOldMask) {
  // 3 x 2 blocks of levels 100 ... 1999 one pixel apart, 87,296 of them:
  // at factor 50 too many are kept for 16-bit labels, at 210 they fit.
  constexpr std::int32_t size = 1024;
  tUInt16s red(size * size, 0);
  // Blocks start at 341 rows and 256 columns, 341 * 256 = 87,296, more than the 65,535 nonzero
  // values of a 16-bit label. The level is 100 plus the remainder of k * 37 by 1900: block 1 gets
  // 137 and block 52 gets 100 + 24 = 124. Neighbouring blocks thus differ, and a higher threshold
  // drops part of them.
  int k = 0;
  for (int by = 0; by + 2 <= size; by += 3)
    for (int bx = 0; bx + 3 <= size; bx += 4, ++k)
      for (int y = by; y < by + 2; ++y)
        for (int x = bx; x < bx + 3; ++x)
          red[y * size + x] = static_cast<std::uint16_t>(100 + k * 37 % 1900);
  tWindow window(size, size);
  // Moved before the load so that the first detection already runs at 210; at the initial 50 the
  // load would meet the error.
  window.TrackBar1Change(20);
  window.LoadRed(red);
  const tUInt16s before = window.RedMask();
  ASSERT_EQ(before, ExpectedMask(red, size, size, 210));

  try {
    window.TrackBar1Change(4);
    FAIL() << "no error";
  } catch (const EError &error) {
    EXPECT_STREQ(error.what(), "Too many particles.\nA higher threshold factor lowers the number of particles.");
  }
  // The factor and the caption have moved to the new position although the detection failed; the
  // mask alone stays at the last good result.
  EXPECT_EQ(window.Mask.ThresholdFactor(), 50);
  EXPECT_EQ(window.FactorText, "4");
  EXPECT_EQ(window.RedMask(), before);

  // A detection after the error works again, at 8 * 10 + 10 = 90.
  window.TrackBar1Change(8);
  EXPECT_EQ(window.RedMask(), ExpectedMask(red, size, size, 90));
}

TEST(ParticleMask, FactorOfEveryPosition) {
  for (int position = 0; position <= 20; ++position) {
    EXPECT_EQ(tParticleMaskDisplay::FactorOfPosition(position), position * 10 + 10);
    EXPECT_EQ(tParticleMaskDisplay::FactorText(position), std::to_string(position));
  }
}

} // namespace
