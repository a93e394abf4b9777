#include "ChannelFixtures.h"

#include <functional>

#include "qvStream.h"

namespace {

/// What a refused load must leave as it was.
struct Snapshot {
  // Everything is held by value, so a later change in the model cannot reach a snapshot already
  // taken.
  std::int32_t LoadCount, ImageWidth, ImageHeight;
  std::vector<bool> Loaded;
  std::vector<std::string> FileNames;
  std::vector<tUInt16s> Samples;
  std::vector<std::uint16_t> Levels;
  // Only the number of counted samples per channel is kept, not the single bins.
  std::vector<std::uint32_t> HistogramTotals;

  explicit Snapshot(const ChannelModel &m)
      : LoadCount(m.LoadCount()), ImageWidth(m.ImageWidth()), ImageHeight(m.ImageHeight()) {
    for (const TChannel &c : m.Channels()) {
      Loaded.push_back(c.Loaded);
      FileNames.push_back(c.FileName);
      Samples.push_back(c.Samples);
      // One flat list with four entries per channel, in channel order.
      Levels.insert(Levels.end(), {c.MinLevel, c.MaxLevel, c.BackgroundLevel, c.SubtractedBackground});
      HistogramTotals.push_back(static_cast<std::uint32_t>(HistogramTotal(c.Histogram)));
    }
  }
  // Compares member by member, so a field added to the struct is included without further work.
  bool operator==(const Snapshot &) const = default;
};

} // namespace

TEST_F(ModelTest, BindingSetsTheStartState) {
  for (int i = 0; i < ChannelCount; ++i) {
    const TChannel &c = model.Channel(i);
    // Picks one letter by index, which also fixes the channel order: Green, Red, Blue.
    EXPECT_EQ(c.Name, std::string(1, "GRB"[i]));
    EXPECT_EQ(c.Index, i);
    EXPECT_FALSE(c.Loaded);
    EXPECT_TRUE(c.Visible);
    EXPECT_EQ(c.BackgroundFraction, 0.05);
    // An empty channel spans the full 16-bit range until an image brings its own highest level.
    EXPECT_EQ(c.MaxLevel, 65535);
    EXPECT_EQ(controls[i].Text, "5 %");
    EXPECT_FALSE(controls[i].ComboEnabled);
    EXPECT_FALSE(controls[i].ShowEnabled);
    EXPECT_TRUE(controls[i].ShowChecked);
  }
  EXPECT_EQ(model.LoadCount(), 0);
  EXPECT_EQ(model.BackgroundRect(), TRect{});
}

TEST_F(ModelTest, LoadFillsTheSlotAndRunsTheStepsInOrder) {
  const std::string path = files.Ramp("g.tif", 8, 6); // samples 100 .. 147
  LoadChannel(path, ChannelGreen);

  const TChannel &g = model.Channel(ChannelGreen);
  EXPECT_TRUE(g.Loaded);
  EXPECT_EQ(g.FileName, path);
  ASSERT_EQ(g.Samples.size(), 48u);
  EXPECT_EQ(g.Samples.front(), 100);
  EXPECT_EQ(g.Samples[8], 108); // row 1 follows row 0
  EXPECT_EQ(HistogramTotal(g.Histogram), 48u);
  EXPECT_EQ(g.MinLevel, 100);
  EXPECT_EQ(g.MaxLevel, 147);
  // round(48 x 0.05) = 2 samples counted from the level above the lowest.
  EXPECT_EQ(g.BackgroundLevel, 102);
  EXPECT_EQ(model.ImageWidth(), 8);
  EXPECT_EQ(model.ImageHeight(), 6);
  EXPECT_EQ(model.LoadCount(), 1);
  EXPECT_TRUE(controls[ChannelGreen].ComboEnabled);
  EXPECT_TRUE(controls[ChannelGreen].ShowEnabled);
  EXPECT_FALSE(controls[ChannelRed].ComboEnabled);

  // The first load lays the view out and measures; the caption and the
  // picture reach the front end once, at the end, before drops are accepted.
  EXPECT_EQ(log, (Log{"drops off", "apply layout", "table", "label", "paint", "drops on"}));
  EXPECT_TRUE(States().ImageCommands);
}

TEST_F(ModelTest, ReloadReplacesTheImageAndOnlyRenders) {
  const TChannel &g = model.Channel(ChannelGreen);
  LoadChannel(files.Ramp("a.tif", 8, 6, 100), ChannelGreen);
  session.SetChannelVisible(ChannelGreen, false);
  log.clear();

  const std::string second = files.Ramp("b.tif", 8, 6, 1000);
  LoadChannel(second, ChannelGreen);
  EXPECT_EQ(model.LoadCount(), 2);
  EXPECT_EQ(g.FileName, second);
  EXPECT_EQ(g.Samples.front(), 1000);
  EXPECT_EQ(g.MinLevel, 1000);
  EXPECT_EQ(HistogramTotal(g.Histogram), 48u);
  EXPECT_TRUE(g.Visible);
  EXPECT_TRUE(controls[ChannelGreen].ShowChecked);
  // Not laid out again: the window keeps its size.
  EXPECT_EQ(log, (Log{"drops off", "table", "label", "paint", "drops on"}));
}

TEST_F(ModelTest, OnlyTheRedLoadComputesTheParticleMask) {
  LoadChannel(files.Ramp("g.tif", 8, 6), ChannelGreen);
  EXPECT_TRUE(model.Channel(ChannelGreen).ParticleMask.empty());
  LoadChannel(files.Ramp("r.tif", 8, 6), ChannelRed);
  EXPECT_EQ(model.Channel(ChannelRed).ParticleMask.size(), 48u);
}

TEST_F(ModelTest, RefusedFilesLeaveTheStateAsItWas) {
  LoadChannel(files.Ramp("g.tif", 8, 6), ChannelGreen);

  // A header whose first directory claims 5 entries and ends after 2 bytes.
  const std::vector<std::uint8_t> truncated = {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 1, 1};
  struct Case {
    const char *name;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"not a TIFF", files.WriteBytes("text.tif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}),
       "Failed to open file.\nIt is not a TIFF file: it does not start with \"II\" or \"MM\"."},
      {"shorter than a header", files.WriteBytes("tiny.tif", {'I', 'I', 42, 0}),
       "Failed to open file.\nThe file is too short for a TIFF header (4 bytes)."},
      {"empty", files.WriteBytes("empty.tif", {}), ""},
      {"ends inside its directory", files.WriteBytes("cut.tif", truncated),
       "Stream read error\nThe file ends inside its directory chain."},
      {"other height", files.Ramp("h.tif", 8, 5), "Error: Image must have the same dimension."},
      {"other width", files.Ramp("w.tif", 7, 6), "Error: Image must have the same dimension."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before(model);
    log.clear();
    // An empty file is named: its size is all there is to say.
    const std::string message =
        c.message.empty() ? "Failed to open file.\n\"" + c.path + "\" is empty (0 bytes)." : c.message;
    EXPECT_EQ(MessageOf([&] { LoadChannel(c.path, ChannelRed); }), message);
    EXPECT_EQ(Snapshot(model), before);
    EXPECT_EQ(log, (Log{"drops off", "drops on"}));
  }

  const Snapshot before(model);
  EXPECT_THROW(LoadChannel(files.Path("missing.tif"), ChannelRed), EFOpenError);
  EXPECT_EQ(Snapshot(model), before);
  EXPECT_TRUE(frontEnd.DropsAccepted);
}

/// A front end whose picture cannot be put on the screen, and whose drop
/// target may fail too.
class tFailingFrontEnd : public tLoggingFrontEnd {
public:
  using tLoggingFrontEnd::tLoggingFrontEnd;
  bool FailDrops = false;
  void PaintView(tqvGroupPicture &Picture) override {
    tLoggingFrontEnd::PaintView(Picture);
    throw EError("painting failed");
  }
  void SetDropsAccepted(bool Accept) override {
    tLoggingFrontEnd::SetDropsAccepted(Accept);
    if (Accept && FailDrops)
      throw EError("drops failed");
  }
};

TEST_F(ModelTest, AFailureAtTheEndStillTellsTheRestAndIsReported) {
  tFailingFrontEnd failing(log);
  tSession painted(failing, image1);
  // Outside any other failure, a failing paint is reported, after the
  // drops are accepted again and the states told.
  EXPECT_EQ(MessageOf([&] { painted.LoadChannel(ChannelGreen, files.Ramp("g.tif", 8, 6)); }), "painting failed");
  EXPECT_EQ(Count("paint"), 1);
  EXPECT_EQ(log.back(), "drops on");
  EXPECT_EQ(failing.States.size(), 1u);
  // The state the load had reached stays.
  EXPECT_EQ(painted.Channels().LoadCount(), 1);
  EXPECT_TRUE(painted.Channels().Channel(ChannelGreen).Loaded);

  // A second failure while the command ends must not hide the first.
  failing.FailDrops = true;
  log.clear();
  EXPECT_EQ(MessageOf([&] { painted.LoadChannel(ChannelGreen, files.Ramp("h.tif", 8, 5)); }),
            "Error: Image must have the same dimension.");
  EXPECT_EQ(log, (Log{"drops off", "drops on"}));
  EXPECT_EQ(failing.States.size(), 2u);
}

TEST_F(ModelTest, DroppedFilesFillTheFreeSlotsInOrder) {
  const std::vector<std::string> names = {files.Ramp("1.tif", 4, 4), files.Ramp("2.tif", 4, 4),
                                          files.Ramp("3.tif", 4, 4)};
  session.LoadDroppedFiles(names);
  for (int i = 0; i < ChannelCount; ++i)
    EXPECT_EQ(model.Channel(i).FileName, names[i]);
  EXPECT_EQ(model.LoadCount(), 3);
}

TEST_F(ModelTest, ADropWithoutAFreeSlotKeepsWhatItLoaded) {
  LoadChannel(files.Ramp("g.tif", 4, 4), ChannelGreen);
  LoadChannel(files.Ramp("r.tif", 4, 4), ChannelRed);
  const std::string first = files.Ramp("b1.tif", 4, 4), second = files.Ramp("b2.tif", 4, 4);
  EXPECT_EQ(MessageOf([&] {
              session.LoadDroppedFiles({first, second});
            }),
            "All channels are in use. Please use menu to load channel.");
  EXPECT_EQ(model.Channel(ChannelBlue).FileName, first);
  EXPECT_EQ(model.LoadCount(), 3);
}

TEST_F(ModelTest, StartupLoadsEndSilentlyAtTheFirstFailure) {
  EXPECT_EQ(session.LoadStartupFiles({files.Path("missing.tif"), files.Ramp("r.tif", 4, 4)}), 0);
  EXPECT_EQ(model.LoadCount(), 0);
  EXPECT_FALSE(model.Channel(ChannelRed).Loaded);

  const std::string g = files.Ramp("g.tif", 4, 4), r = files.Ramp("r2.tif", 4, 4), b = files.Ramp("b.tif", 4, 4);
  EXPECT_EQ(session.LoadStartupFiles({g, r, b, files.Ramp("x.tif", 4, 4)}), 3);
  EXPECT_EQ(model.Channel(ChannelBlue).FileName, b);
}

TEST_F(ModelTest, CloseImagesEmptiesEverySlotAndTheImageState) {
  LoadChannel(files.Ramp("g.tif", 10, 10, 0), ChannelGreen);
  LoadChannel(files.Ramp("r.tif", 10, 10, 0), ChannelRed);
  session.SetPercentText(ChannelGreen, "50 %");
  session.SetBackgroundArea(TRect{1, 1, 3, 3});
  model.ParticleMask(ChannelRed).assign(100, 0xFFFF);
  log.clear();

  session.CloseImages();
  EXPECT_EQ(model.LoadCount(), 0);
  EXPECT_EQ(model.ImageWidth(), 0);
  EXPECT_EQ(model.ImageHeight(), 0);
  EXPECT_EQ(model.BackgroundRect(), TRect{});
  for (int i = 0; i < ChannelCount; ++i) {
    const TChannel &c = model.Channel(i);
    EXPECT_FALSE(c.Loaded);
    EXPECT_TRUE(c.FileName.empty());
    EXPECT_TRUE(c.Samples.empty());
    EXPECT_EQ(c.BackgroundFraction, 0.05);
    EXPECT_EQ(c.SubtractedBackground, 0);
    EXPECT_EQ(controls[i].Text, "5 %");
    EXPECT_FALSE(controls[i].ComboEnabled);
    EXPECT_FALSE(controls[i].ShowEnabled);
  }
  // The mask stays with the slot until Red is loaded again.
  EXPECT_EQ(model.Channel(ChannelRed).ParticleMask.size(), 100u);
  EXPECT_EQ(frontEnd.Label, "BG-Sub: 0, 0, 0");
  EXPECT_FALSE(States().NoBackgroundSubtraction);
  EXPECT_FALSE(States().ImageCommands);
  // The table is emptied and the empty view laid out; nothing is painted.
  EXPECT_EQ(log, (Log{"table", "apply layout", "label"}));
  EXPECT_TRUE(frontEnd.Applied.Empty);

  // After a close the next image may have any size and is laid out again.
  log.clear();
  LoadChannel(files.Ramp("small.tif", 3, 2), ChannelBlue);
  EXPECT_EQ(model.ImageWidth(), 3);
  EXPECT_EQ(Count("apply layout"), 1);
}

TEST_F(ModelTest, ACommandPutsThePictureOnTheScreenOnceAtItsEnd) {
  session.LoadSamples(ChannelGreen, 2, 2, tUInt16s(4, 1), "g.tif");
  log.clear();
  // Each command paints once, however many levels it changes.
  session.AutoBackground();
  session.SetPercentText(ChannelGreen, "30 %");
  EXPECT_EQ(Count("paint"), 2);
  // A dropped ROI file inside a drop is one command: the states come once.
  frontEnd.States.clear();
  const std::string rois = files.Path("a.rois.txt");
  session.AddMeasurement(1, 1);
  session.SaveRois(rois);
  frontEnd.States.clear();
  log.clear();
  session.LoadDroppedFiles({rois});
  EXPECT_EQ(frontEnd.States.size(), 1u);

  // With nothing loaded the view is left as it is.
  session.CloseImages();
  log.clear();
  session.SetShowMask(true);
  session.SetHalfSize(false);
  EXPECT_EQ(Count("paint"), 0);
}
