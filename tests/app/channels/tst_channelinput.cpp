#include "ChannelFixtures.h"

#include <functional>
#include <set>

#include <sys/stat.h>

#include "ShellLinkFixture.h"
#include "qvStream.h"

// Inputs that must neither hang a load nor leave it halfway: named pipes,
// shortcuts that point nowhere, and Red images whose detection fails.

namespace {

const char *const DetectionError = "Too many particles.";

} // namespace

/// A Red load whose particle detection fails: the hook stands for the
/// detection, failing for the files named in `failing`.
class MaskFailureTest : public ModelTest {
protected:
  void SetUp() override {
    ModelTest::SetUp();
    hooks.UpdateParticleMask = [this](const tUInt16s &samples, tUInt16s &mask) {
      log.push_back("mask R");
      if (failing.count(model.Channel(ChannelRed).FileName))
        throw EError(DetectionError);
      mask.assign(samples.size(), 0xFFFF);
    };
    model.SetHooks(hooks);
  }
  std::set<std::string> failing;
};

TEST_F(ModelTest, ANamedPipeIsRefusedAtOnceAndChangesNothing) {
  const std::string pipe = files.Path("pipe.tif");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  model.LoadChannel(files.Ramp("g.tif", 8, 6), ChannelGreen);
  log.clear();
  EXPECT_EQ(MessageOf([&] { model.LoadChannel(pipe, ChannelRed); }),
            "Cannot open file \"" + pipe + "\". Is a named pipe, not a regular file");
  EXPECT_FALSE(model.Channel(ChannelRed).Loaded);
  EXPECT_EQ(model.LoadCount(), 1);
  EXPECT_EQ(log, (Log{"drops off", "drops on"}));
  EXPECT_EQ(model.UpdateDepth(), 0);
}

TEST_F(MaskFailureTest, TheLoadCompletesWithoutAMaskAndThenReportsTheError) {
  const std::string good = files.Ramp("good.tif", 8, 6), bad = files.Ramp("bad.tif", 8, 6, 2000);
  failing = {bad};
  model.LoadChannel(good, ChannelRed);
  model.SetBackgroundFromRect(TRect{0, 0, 1, 1});
  log.clear();
  model.LoadChannel(good, ChannelRed);
  const Log goodLoad = log;
  ASSERT_EQ(model.Channel(ChannelRed).ParticleMask.size(), 48u);
  log.clear();

  EXPECT_EQ(MessageOf([&] { model.LoadChannel(bad, ChannelRed); }), DetectionError);
  const TChannel &red = model.Channel(ChannelRed);
  EXPECT_TRUE(red.Loaded);
  EXPECT_EQ(red.FileName, bad);
  EXPECT_EQ(red.Samples.front(), 2000);
  EXPECT_EQ(red.MinLevel, 2000);
  EXPECT_EQ(model.LoadCount(), 3);
  // The old image's mask is gone; every later step of a good load ran, the
  // background area included, and the view was put on the screen.
  EXPECT_TRUE(red.ParticleMask.empty());
  EXPECT_GE(red.SubtractedBackground, 2000);
  EXPECT_EQ(log, goodLoad);
  EXPECT_EQ(log.back(), "drops on");
  EXPECT_EQ(Count("paint"), 1);
  EXPECT_EQ(model.UpdateDepth(), 0);

  // The first load after a start or a close lays the view out as usual.
  model.CloseImages();
  log.clear();
  EXPECT_EQ(MessageOf([&] { model.LoadChannel(bad, ChannelRed); }), DetectionError);
  EXPECT_EQ(log, (Log{"drops off", "mask R", "commands on", "layout", "measure", "label", "paint", "drops on"}));
  EXPECT_TRUE(model.Channel(ChannelRed).Loaded);
}

// The detection's failure ends no list: the files after it load too and its
// error comes at the end, unless a load error ends the list first.
TEST_F(MaskFailureTest, ListsGoOnPastAFailedDetection) {
  const std::string g = files.Ramp("g.tif", 4, 4), r = files.Ramp("r.tif", 4, 4), b = files.Ramp("b.tif", 4, 4);
  failing = {r};
  EXPECT_EQ(MessageOf([&] { model.LoadDroppedFiles({g, r, b}); }), DetectionError);
  EXPECT_EQ(model.LoadCount(), 3);
  EXPECT_EQ(model.Channel(ChannelBlue).FileName, b);

  model.CloseImages();
  EXPECT_EQ(MessageOf([&] {
              model.LoadDroppedFiles({g, r, files.Path("missing.tif")});
            }),
            "Cannot open file \"" + files.Path("missing.tif") + "\". No such file or directory");
  EXPECT_TRUE(model.Channel(ChannelRed).Loaded);

  // Start-up loads stay silent about their own failures, not about the detection.
  model.CloseImages();
  int loaded = -1;
  EXPECT_EQ(MessageOf([&] { loaded = model.LoadStartupFiles({g, r, b}); }), DetectionError);
  EXPECT_EQ(model.LoadCount(), 3);
  model.CloseImages();
  EXPECT_EQ(MessageOf([&] { loaded = model.LoadStartupFiles({g, r, files.Path("missing.tif")}); }), DetectionError);
  EXPECT_EQ(model.LoadCount(), 2);
  model.CloseImages();
  EXPECT_EQ(MessageOf([&] { loaded = model.LoadStartupFiles({g, files.Path("missing.tif"), b}); }), "(no error)");
  EXPECT_EQ(loaded, 1);
}

// The drop target hands on a shortcut it could not resolve under its own name;
// its load names it, at its turn in the list.
TEST_F(ModelTest, ADroppedShortcutThatPointsNowhereIsNamed) {
  using fociscope::test::MakeShellLink;
  using fociscope::test::ShellLinkParts;
  const std::string image = files.Ramp("a.tif", 4, 4);
  ShellLinkParts gone;
  gone.Base = files.Path("gone.tif");
  const std::string goneLink = files.Path("gone.lnk");
  fociscope::test::WriteBytes(goneLink, MakeShellLink(gone));
  const std::string pipeLink = files.Path("pipe.lnk");
  ASSERT_EQ(mkfifo(pipeLink.c_str(), 0600), 0);
  ShellLinkParts good;
  good.Base = image;
  const std::string goodLink = files.Path("good.LNK");
  fociscope::test::WriteBytes(goodLink, MakeShellLink(good));

  EXPECT_EQ(MessageOf([&] {
              model.LoadDroppedFiles({goodLink, goneLink, image});
            }),
            "Cannot open file \"" + goneLink + "\". Its target \"" + files.Path("gone.tif") + "\" does not exist");
  EXPECT_EQ(model.Channel(ChannelGreen).FileName, image);
  EXPECT_FALSE(model.Channel(ChannelRed).Loaded);

  EXPECT_EQ(MessageOf([&] { model.LoadDroppedFiles({pipeLink}); }),
            "Cannot open file \"" + pipeLink + "\". Is a named pipe, not a regular file");
  EXPECT_FALSE(model.Channel(ChannelRed).Loaded);
  EXPECT_EQ(model.LoadCount(), 1);
}
