#include "ChannelFixtures.h"

#include <functional>

#include <sys/stat.h>

#include "ShellLinkFixture.h"
#include "qvStream.h"

// Inputs that must neither hang a load nor leave it halfway: named pipes,
// shortcuts that point nowhere, and Red images whose detection fails.

namespace {

const char *const DetectionError = "Too many particles.\nA higher threshold factor lowers the number of particles.";

} // namespace

/// Red loads whose particle detection fails, with the real detection: 2 x 3
/// blocks on a 4-pixel grid are 65536 particles, one more than labels hold.
class MaskFailureTest : public ModelTest {
protected:
  static constexpr int Side = 1024;
  static tUInt16s Crowded(std::uint16_t base) {
    tUInt16s samples(static_cast<std::size_t>(Side) * Side, base);
    for (int y = 0; y < Side; y += 4)
      for (int x = 0; x < Side; x += 4)
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 3; ++dx)
            samples[static_cast<std::size_t>(y + dy) * Side + x + dx] = static_cast<std::uint16_t>(base + 1000);
    return samples;
  }
  std::string Good(const std::string &name) { return files.Write16(name, Side, Side, tUInt16s(Side * Side, 100)); }
  std::string Bad(const std::string &name, std::uint16_t base = 0) {
    return files.Write16(name, Side, Side, Crowded(base));
  }
};

TEST_F(ModelTest, ANamedPipeIsRefusedAtOnceAndChangesNothing) {
  const std::string pipe = files.Path("pipe.tif");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  LoadChannel(files.Ramp("g.tif", 8, 6), ChannelGreen);
  log.clear();
  EXPECT_EQ(MessageOf([&] { LoadChannel(pipe, ChannelRed); }),
            "Cannot open file \"" + pipe + "\". Is a named pipe, not a regular file");
  EXPECT_FALSE(model.Channel(ChannelRed).Loaded);
  EXPECT_EQ(model.LoadCount(), 1);
  EXPECT_EQ(log, (Log{"drops off", "drops on"}));
}

TEST_F(MaskFailureTest, TheLoadCompletesWithoutAMaskAndThenReportsTheError) {
  const std::string good = Good("good.tif"), bad = Bad("bad.tif", 2000);
  LoadChannel(good, ChannelRed);
  session.SetBackgroundArea(TRect{0, 0, 1, 1});
  log.clear();
  LoadChannel(good, ChannelRed);
  const Log goodLoad = log;
  ASSERT_EQ(model.Channel(ChannelRed).ParticleMask.size(), static_cast<std::size_t>(Side) * Side);
  log.clear();

  EXPECT_EQ(MessageOf([&] { LoadChannel(bad, ChannelRed); }), DetectionError);
  const TChannel &red = model.Channel(ChannelRed);
  EXPECT_TRUE(red.Loaded);
  EXPECT_EQ(red.FileName, bad);
  EXPECT_EQ(red.Samples.back(), 2000);
  EXPECT_EQ(red.MinLevel, 2000);
  EXPECT_EQ(model.LoadCount(), 3);
  // The old image's mask is gone; every later step of a good load ran, the
  // background area included, and the view was put on the screen.
  EXPECT_TRUE(red.ParticleMask.empty());
  EXPECT_GE(red.SubtractedBackground, 2000);
  EXPECT_EQ(log, goodLoad);
  EXPECT_EQ(log.back(), "drops on");
  EXPECT_EQ(Count("paint"), 1);

  // The first load after a start or a close lays the view out as usual.
  session.CloseImages();
  log.clear();
  EXPECT_EQ(MessageOf([&] { LoadChannel(bad, ChannelRed); }), DetectionError);
  EXPECT_EQ(log, (Log{"drops off", "apply layout", "table", "label", "paint", "drops on"}));
  EXPECT_TRUE(model.Channel(ChannelRed).Loaded);
}

// The detection's failure ends no list: the files after it load too and its
// error comes at the end, unless a load error ends the list first.
TEST_F(MaskFailureTest, ListsGoOnPastAFailedDetection) {
  const std::string g = Good("g.tif"), r = Bad("r.tif"), b = Good("b.tif");
  EXPECT_EQ(MessageOf([&] { session.LoadDroppedFiles({g, r, b}); }), DetectionError);
  EXPECT_EQ(model.LoadCount(), 3);
  EXPECT_EQ(model.Channel(ChannelBlue).FileName, b);

  session.CloseImages();
  EXPECT_EQ(MessageOf([&] {
              session.LoadDroppedFiles({g, r, files.Path("missing.tif")});
            }),
            "Cannot open file \"" + files.Path("missing.tif") + "\". No such file or directory");
  EXPECT_TRUE(model.Channel(ChannelRed).Loaded);

  // Start-up loads stay silent about their own failures, not about the detection.
  session.CloseImages();
  int loaded = -1;
  EXPECT_EQ(MessageOf([&] { loaded = session.LoadStartupFiles({g, r, b}); }), DetectionError);
  EXPECT_EQ(model.LoadCount(), 3);
  session.CloseImages();
  EXPECT_EQ(MessageOf([&] { loaded = session.LoadStartupFiles({g, r, files.Path("missing.tif")}); }), DetectionError);
  EXPECT_EQ(model.LoadCount(), 2);
  session.CloseImages();
  EXPECT_EQ(MessageOf([&] { loaded = session.LoadStartupFiles({g, files.Path("missing.tif"), b}); }), "(no error)");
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
              session.LoadDroppedFiles({goodLink, goneLink, image});
            }),
            "Cannot open file \"" + goneLink + "\". Its target \"" + files.Path("gone.tif") + "\" does not exist");
  EXPECT_EQ(model.Channel(ChannelGreen).FileName, image);
  EXPECT_FALSE(model.Channel(ChannelRed).Loaded);

  EXPECT_EQ(MessageOf([&] { session.LoadDroppedFiles({pipeLink}); }),
            "Cannot open file \"" + pipeLink + "\". Is a named pipe, not a regular file");
  EXPECT_FALSE(model.Channel(ChannelRed).Loaded);
  EXPECT_EQ(model.LoadCount(), 1);
}
