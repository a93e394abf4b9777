// Writing a set of result files: a failure part-way (the disk full, a
// directory in the way) leaves the old files whole and no temporary behind;
// analysis.json reads back as written and refuses what is not one.

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Analysis.h"
#include "ResultFiles.h"
#include "RunProcess.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using fociscope::test::ReadFileBytes;

// Clears what an earlier run left but does not create the folder: WriteResultFiles has to do that,
// and a test that writes its own files first creates it itself.
std::string FreshDir(const std::string &name) {
  const std::string dir = fociscope::test::BinaryDir("tests/app/results/files") + "/" + name;
  fs::remove_all(dir);
  return dir;
}

// Takes in every entry, directories and leftover temporaries too, so comparing the whole list
// shows that nothing extra was left behind. Sorted because the iterator's order is unspecified.
std::vector<std::string> Listing(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The file size limit stands in for a full disk: a write past it fails
// with EFBIG (the signal it would raise is ignored).
class tFileSizeLimit {
public:
  // Lowers only the soft limit. The hard limit stays as it was, so the destructor can raise the
  // soft one again without privileges. Both the limit and the signal's handling apply to the whole
  // process, so they hold for every file written while the object lives.
  explicit tFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back before the signal's handling does; the other way round, a write in between
  // could still hit the low limit and end the process.
  ~tFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  // A copy would restore the limit when it is destroyed, while the original is still meant to hold
  // it down.
  tFileSizeLimit(const tFileSizeLimit &) = delete;
  tFileSizeLimit &operator=(const tFileSizeLimit &) = delete;

private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

// Neither "a" nor "b" exists at first. The second call names only cells.csv, so adhesions.csv must
// keep its old text: writing a set does not clear the folder.
TEST(ResultFiles, CreatesTheFolderAndReplacesTheFiles) {
  const std::string dir = FreshDir("create") + "/a/b";
  WriteResultFiles(dir, {{"cells.csv", "old cells\n"}, {"adhesions.csv", "old adhesions\n"}});
  WriteResultFiles(dir, {{"cells.csv", "new\n"}});
  EXPECT_EQ(ReadFileBytes(dir + "/cells.csv"), "new\n");
  EXPECT_EQ(ReadFileBytes(dir + "/adhesions.csv"), "old adhesions\n");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"adhesions.csv", "cells.csv"}));
}

TEST(ResultFiles, AFailedWriteLeavesTheOldFilesWhole) {
  const std::string dir = FreshDir("full");
  WriteResultFiles(dir, {{"cells.csv", "old cells\n"}, {"adhesions.csv", "old adhesions\n"}});
  std::string message;
  {
    // With 64 bytes allowed, the 10 bytes of the new cells.csv fit and the 1000 of adhesions.csv
    // do not, so the failure comes at the second file. The block lifts the limit again before the
    // checks.
    const tFileSizeLimit full(64);
    try {
      WriteResultFiles(dir, {{"cells.csv", "new cells\n"}, {"adhesions.csv", std::string(1000, 'x')}});
    } catch (const EError &error) {
      message = error.what();
    }
  }
  // The message names the file that failed and gives the system's text for EFBIG. If nothing was
  // thrown it is still empty, and this check fails.
  EXPECT_EQ(message, "Failed to write results.\n" + dir + "/adhesions.csv: File too large");
  // The new cells.csv had fitted, yet the old one must still be there: no file may be replaced
  // before the whole set is written.
  EXPECT_EQ(ReadFileBytes(dir + "/cells.csv"), "old cells\n");
  EXPECT_EQ(ReadFileBytes(dir + "/adhesions.csv"), "old adhesions\n");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"adhesions.csv", "cells.csv"}));
}

TEST(ResultFiles, ADirectoryInTheWayStopsBeforeAnyFileChanges) {
  const std::string dir = FreshDir("directory");
  WriteResultFiles(dir, {{"cells.csv", "old cells\n"}});
  // A file cannot be renamed onto a directory. Replacing the files one after the other would find
  // that out only after cells.csv had changed. The directory itself counts as "adhesions.csv" in
  // the listing below.
  fs::create_directory(dir + "/adhesions.csv");
  EXPECT_THROW(WriteResultFiles(dir, {{"cells.csv", "new\n"}, {"adhesions.csv", "new\n"}}), EError);
  EXPECT_EQ(ReadFileBytes(dir + "/cells.csv"), "old cells\n");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"adhesions.csv", "cells.csv"}));
}

// The tests below search the JSON for values set here, such as "t": 2, "roi_size": 3, "z": "max"
// and "enabled": false, so a change here needs the same change there.
tAnalysis SampleAnalysis() {
  tAnalysis a;
  a.Version = "0.60";
  a.Created = "2027-01-02T15:04:05+01:00";
  a.Field = "f1";
  a.Inputs.push_back({"red", "/data/a b.tif", 1234, std::string(64, 'a'), 1, "max", 2});
  a.Inputs.push_back({"green", "/data/g.tif", 99, std::string(64, 'b'), 0, "3", 0});
  a.Calibration = tCalibration{0.1625, 0.2, "um", "file"};
  a.Channels[0] = {true, 12.5, 300};
  a.Channels[1] = {true, 5, 0};
  a.BackgroundArea = TRect{1, 2, 30, 40};
  a.RoiShape = "square";
  a.RoiSize = 3;
  a.ThresholdFactor = 120;
  a.Points = {{1, 2}, {3, 4}};
  a.PointsEnabled = {true, false};
  a.Cells.push_back({{{0, 0}, {10, 0}, {10, 10}}, false});
  return a;
}

TEST(AnalysisJson, ReadsBackAsWritten) {
  const std::string text = AnalysisJson(SampleAnalysis());
  // Compares text with text, so no comparison of tAnalysis is needed: what the reader drops or
  // alters shows up when it is written again.
  EXPECT_EQ(AnalysisJson(ParseAnalysisJson(text)), text);
  tAnalysis bare;
  bare.Version = "0.60";
  // An analysis with nothing set but its version must survive the trip as well.
  EXPECT_EQ(AnalysisJson(ParseAnalysisJson(AnalysisJson(bare))), AnalysisJson(bare));
  // The pinned keys, in order.
  std::size_t at = 0;
  for (const char *key : {"\"program\": \"fociscope\"", "\"version\"", "\"created\"", "\"inputs\"", "\"slot\"",
                          "\"path\"", "\"size\"", "\"sha256\"", "\"channel\"", "\"z\": \"max\"", "\"t\": 2",
                          "\"calibration\"", "\"settings\"", "\"percentages\"", "\"black_levels\"",
                          "\"background_area\"", "\"roi_shape\"", "\"roi_size\"", "\"threshold_factor\"",
                          "\"points\"", "\"cells\"", "\"vertices\"", "\"enabled\": false"}) {
    // Each search starts at the previous hit, so a key that exists but comes too early is not
    // found and the order is checked along with the presence.
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
}

TEST(AnalysisJson, RefusesWhatIsNoAnalysis) {
  const std::string good = AnalysisJson(SampleAnalysis());
  // Changes the first occurrence only. The text to replace must occur, because otherwise find()
  // gives npos and replace() throws std::out_of_range, which fails the test.
  auto replaced = [&good](const std::string &from, const std::string &to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"[1, 2]", ""},
      {replaced("\"fociscope\"", "\"other\""), "\"program\" is not \"fociscope\"."},
      {replaced("\"roi_size\": 3", "\"roi_size\": 500"), "\"roi_size\" is out of range."},
      {replaced("\"roi_shape\": \"square\"", "\"roi_shape\": \"oval\""), "\"roi_shape\" is neither round nor square."},
      {replaced("\"z\": \"max\"", "\"z\": \"top\""), "\"z\" is neither a number nor \"max\"."},
      {replaced("\"slot\": \"red\"", "\"slot\": \"cyan\""), "\"slot\" is not green, red or blue."},
      {replaced("\"threshold_factor\"", "\"factor\""), "\"threshold_factor\" is missing."},
      {replaced("\"enabled\": false", "\"enabled\": 0"), "\"enabled\" is not true or false."},
  };
  // Each text must be refused with a two-line message: a fixed first line, then the reason. An
  // empty reason means that only the first line is checked, as for the JSON array, which is valid
  // JSON but no object.
  for (const auto &[text, why] : cases) {
    try {
      ParseAnalysisJson(text);
      ADD_FAILURE() << "accepted: " << why;
    } catch (const EError &error) {
      const std::string message = error.what();
      EXPECT_EQ(message.substr(0, message.find('\n')), "Not a Fociscope analysis file.");
      if (!why.empty()) {
        EXPECT_EQ(message.substr(message.find('\n') + 1), why);
      }
    }
  }
  // JSON cut off in the middle must end in EError as well, not in some other exception.
  EXPECT_THROW(ParseAnalysisJson("{\"program\": "), EError);
}

TEST(AnalysisJson, DigestsNameTheChangedInputs) {
  const std::string dir = FreshDir("digest");
  fs::create_directories(dir);
  std::ofstream(dir + "/abc.tif", std::ios::binary) << "abc";
  const tFileDigest digest = FileDigest(dir + "/abc.tif");
  EXPECT_EQ(digest.Size, 3u);
  // The well-known SHA-256 test value for the three bytes "abc".
  EXPECT_EQ(digest.Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  tAnalysis a;
  a.Inputs.push_back({"red", dir + "/abc.tif", 3, digest.Sha256, 0, "0", 0});
  // This file is never created: a missing input counts as changed, although FileDigest itself
  // throws for it, as the last line checks.
  a.Inputs.push_back({"green", dir + "/gone.tif", 3, digest.Sha256, 0, "0", 0});
  EXPECT_EQ(ChangedInputsWarning(a), dir + "/gone.tif");
  // Still three bytes, so the size cannot give the change away; the digest has to. The warning
  // then lists both paths in the order of the inputs, with a line break between them and none at
  // the end.
  std::ofstream(dir + "/abc.tif", std::ios::binary) << "abd";
  EXPECT_EQ(ChangedInputsWarning(a), dir + "/abc.tif\n" + dir + "/gone.tif");
  EXPECT_THROW(FileDigest(dir + "/gone.tif"), EError);
}

} // namespace
