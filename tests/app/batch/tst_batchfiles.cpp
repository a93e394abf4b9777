// The manifest's refusals, each naming its line, and what a good one gives;
// the join of tables with different channels; the shard of a Slurm array
// task; atomic writes leave no temporary file; the join streamed field by
// field writes the bytes of the join of all the files; a table written in
// pieces on several threads is CsvText's bytes; files a run replaces leave
// at once and are deleted aside.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <thread>

#include <gtest/gtest.h>

#include "Batch.h"
#include "BatchFiles.h"
#include "Manifest.h"
#include "ResultTables.h"
#include "TestPaths.h"

namespace {

// A case passes when the parser throws and its message starts with the expected text. Only the
// start is compared, so a case may stop early, as the pixel_size one does after "must be a
// positive".
TEST(Manifest, RefusesBeforeAnyWorkNamingTheLine) {
  struct tCase {
    const char *name;
    std::string text;
    std::string message; // after "m.csv "
  };
  const std::string header = "field,red,rois\n";
  const tCase cases[] = {
      {"unknown column", "field,red,rois,colour\n", "line 1: unknown column \"colour\""},
      {"column twice", "field,red,red,rois\n", "line 1: the column \"red\" is given twice"},
      {"no field column", "red,rois\n", "line 1: the column \"field\" is missing"},
      {"no channel column", "field,rois\n", "line 1: no channel column"},
      {"no cells column", "field,red\n", "line 1: no column for the cells"},
      {"duplicate field", header + "a,r.tif,a.txt\nb,r.tif,b.txt\n\na,r2.tif,c.txt\n",
       "line 5: the field \"a\" is also on line 2"},
      {"same folder name", header + "a b,r.tif,a.txt\na/b,r.tif,b.txt\n",
       "line 3: the field \"a/b\" has the folder name \"a_b\" of the field on line 2"},
      {"empty name", header + ",r.tif,a.txt\n", "line 2: the field has no name"},
      {"short row", header + "a,r.tif\n", "line 2: 2 values for 3 columns"},
      {"no channel file", header + "a,,a.txt\n", "line 2: no channel file"},
      {"no cells", header + "a,r.tif,\n", "line 2: no cells or points"},
      {"factor", "field,red,rois,factor\na,r.tif,a.txt,5\n", "line 2: factor must be an integer from 10 to 210"},
      {"background", "field,red,rois,background\na,r.tif,a.txt,\"1,2,3\"\n", "line 2: background must be L,T,R,B"},
      {"background order", "field,red,rois,background\na,r.tif,a.txt,\"5,0,1,1\"\n",
       "line 2: background must be L,T,R,B"},
      {"pixel size", "field,red,rois,pixel_size\na,r.tif,a.txt,-0.2\n", "line 2: pixel_size must be a positive"},
      {"z", "field,red,rois,z\na,r.tif,a.txt,top\n", "line 2: z must be a plane number from 1 or max"},
      {"image and channel files", "field,red,image,rois\na,r.tif,i.tif,a.txt\n",
       "line 2: both an image and single channel files"},
      {"channel without image", "field,red,red_channel,rois\na,r.tif,2,a.txt\n",
       "line 2: red_channel is given without an image"},
      {"unclosed quote", header + "a,\"r.tif,a.txt\n", "line 2: a quoted field is not closed"},
      {"empty file", "", ": no header row"},
  };
  for (const tCase &c : cases) {
    try {
      ParseManifest(c.text, "m.csv");
      // A non-fatal failure, so the cases after an accepted text still run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const EManifestError &e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("m.csv" + std::string(c.message[0] == ':' ? "" : " ") + c.message, 0), 0u)
          << c.name << ": " << message;
    }
  }
}

TEST(Manifest, ReadsRowsWithPathsFromItsFolder) {
  // The text carries what spreadsheet programs tend to write: a UTF-8 byte order mark, CRLF line
  // ends, and quotes around values that hold commas. The header also has blanks around " red ",
  // which must not become part of the column's name.
  const tManifest manifest = ParseManifest("\xEF\xBB\xBF"
                                           "field, red ,green,rois,labels,factor,background,pixel_size,z\r\n"
                                           "w1,w1/r.tif,/abs/g.tif,w1.txt,,60,\"0, 0, 9, 9\",0.065,max\r\n"
                                           "\"w,2\",r2.tif,,,l2.tif,,,,3\r\n",
                                           "exp/m.csv");
  ASSERT_EQ(manifest.Fields.size(), 2u);
  const tManifestField &a = manifest.Fields[0];
  EXPECT_EQ(a.Line, 2);
  EXPECT_EQ(a.Position, 0);
  // Channels is indexed by slot, not by column order: red comes before green in the header but is
  // slot 1, and green is slot 0. The relative path gets the manifest's folder "exp" in front; the
  // absolute one stays as written.
  EXPECT_EQ(a.Channels[1], "exp/w1/r.tif");
  EXPECT_EQ(a.Channels[0], "/abs/g.tif");
  EXPECT_EQ(a.Rois, "exp/w1.txt");
  EXPECT_EQ(a.Factor, 60);
  // An ASSERT, because the next check dereferences the optional.
  ASSERT_TRUE(a.Background);
  EXPECT_EQ(a.Background->Right, 9);
  EXPECT_EQ(a.PixelSize, 0.065);
  // "max" is stored as 0, which cannot clash with a plane number since those start at 1.
  EXPECT_EQ(a.Z, 0);
  const tManifestField &b = manifest.Fields[1];
  EXPECT_EQ(b.Field, "w,2");
  // The comma is kept in the name but replaced in the folder name, so two different fields can end
  // with one folder name; the parser refuses that case.
  EXPECT_EQ(b.SafeName, "w_2");
  EXPECT_EQ(b.Labels, "exp/l2.tif");
  EXPECT_EQ(b.Z, 3);
  EXPECT_FALSE(b.Factor);
  // Used as a folder name, ".." would mean the parent folder, hence the underscore in front.
  EXPECT_EQ(SafeFieldName(".."), "_..");
}

TEST(BatchFiles, JoinTakesTheUnionOfTheChannelsAndKeepsExtraColumns) {
  // Tables as fa --out writes them: a Red-only field, a Green-Red one with
  // the label columns of a label image.
  const auto cells = [](const std::vector<std::size_t> &channelSlots) {
    tTable table;
    for (const char *column : {"field", "cell", "enabled"})
      table.Columns.push_back(column);
    // The key of each slot names its column, so slot 1 gives "red_mean_adhesion_sum".
    for (const std::size_t s : channelSlots)
      table.Columns.push_back(std::string(SlotKey(s)) + "_mean_adhesion_sum");
    return table;
  };
  // In the result tables' own layout, with the label column appended to one.
  tTable red = JoinTables({cells({1})});
  tTable greenRed = JoinTables({cells({0, 1})});
  // Copied before the label column is added, so that the expected header below holds only the
  // columns the result tables know.
  const tTable plainGreenRed = greenRed;
  greenRed.Columns.push_back("label");
  tTableRow &a = red.AddRow();
  a[0] = std::string("a");
  // The column is looked up by name because its position depends on the layout JoinTables chose.
  a[static_cast<std::size_t>(red.ColumnIndex("red_mean_adhesion_sum"))] = 2.5;
  tTableRow &b = greenRed.AddRow();
  b[0] = std::string("b,1");
  b[static_cast<std::size_t>(greenRed.ColumnIndex("red_mean_adhesion_sum"))] = 4.0;
  // The label column was appended last, so its value is the last cell of the row.
  b.back() = std::int64_t{7};
  const std::string joined = JoinCsvTables({CsvText(red), CsvText(greenRed)});
  // Only the header of this text is used. The copy has no rows, but its columns still take part in
  // the union.
  const std::string expected = CsvText(JoinTables({red, plainGreenRed}));
  // The known columns as the result tables join them, the label after them.
  const std::string header = joined.substr(0, joined.find('\n'));
  EXPECT_EQ(header, expected.substr(0, expected.find('\n')) + ",label");
  const std::size_t bRow = joined.find("\n\"b,1\",");
  // The checks below index from bRow, so the test has to stop if the row was not found.
  ASSERT_NE(bRow, std::string::npos) << joined;
  EXPECT_EQ(joined.substr(joined.size() - 3), ",7\n");
  EXPECT_EQ(joined[bRow - 1], ','); // a's label is empty
  // A single table comes back byte for byte, the extra column included, and no tables at all give
  // an empty text rather than an error.
  EXPECT_EQ(JoinCsvTables({CsvText(greenRed)}), CsvText(greenRed));
  EXPECT_EQ(JoinCsvTables({}), "");
}

// K counts from 1: it is the task's id minus MIN plus 1. N is COUNT, or MAX minus MIN plus 1 when
// COUNT is absent. Id 7 in the range 5 to 8 is thus shard 3 of 4. An id beyond the count, an id
// without COUNT or MAX, and an id that is no number are refused.
TEST(Batch, ShardOfASlurmArrayTask) {
  struct tCase {
    std::map<std::string, std::string> env;
    int k, n; // 0: no shard; -1: refused
  };
  const tCase cases[] = {
      {{}, 0, 0},
      {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, 1, 3},
      {{{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "5"}, {"SLURM_ARRAY_TASK_MAX", "8"}}, 3, 4},
      {{{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 3, 4}, // MIN absent: 0
      {{{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MAX", "2"}}, 3, 3},
      {{{"SLURM_ARRAY_TASK_ID", "9"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, -1, 0},
      {{{"SLURM_ARRAY_TASK_ID", "1"}}, -1, 0},
      {{{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, -1, 0},
  };
  for (const tCase &c : cases) {
    // Answers as getenv does, with null for a variable that is not set. The pointer leads into the
    // case's own map, which outlives the call.
    const auto env = [&c](const char *name) -> const char * {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    if (c.k < 0) {
      EXPECT_THROW(SlurmArrayShard(env), EError);
      continue;
    }
    const std::optional<tShard> shard = SlurmArrayShard(env);
    // Without the variables there must be no shard at all, which is different from shard 1 of 1.
    ASSERT_EQ(shard.has_value(), c.k > 0);
    if (shard) {
      EXPECT_EQ(shard->K, c.k);
      EXPECT_EQ(shard->N, c.n);
    }
  }
}

TEST(BatchFiles, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  const std::string dir = fociscope::test::BinaryDir("tests/app/batch/files");
  // The folder is removed first, so the first write below also has to create "w" and "sub".
  std::filesystem::remove_all(dir + "/w");
  WriteFileAtomically(dir + "/w/sub/t.csv", "old");
  WriteFileAtomically(dir + "/w/sub/t.csv", "new\n");
  EXPECT_EQ(ReadFileBytes(dir + "/w/sub/t.csv"), "new\n");
  int files = 0;
  // A temporary file left beside the target would be counted here and make the sum 2.
  for (const auto &entry : std::filesystem::directory_iterator(dir + "/w/sub"))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
  // The well-known SHA-256 test value for "abc".
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Folders cannot be created under /proc, not even by root, so this write fails under every
  // account.
  EXPECT_THROW(WriteFileAtomically("/proc/none/t.csv", "x"), EError);
}

// What a run replaces leaves the folder at once, folders of files included;
// the deleting, and that of a hidden folder a killed run left, is done when
// the object goes; the rest of the folder stays.
TEST(BatchFiles, ReplacedFilesLeaveAtOnceAndAreDeleted) {
  namespace fs = std::filesystem;
  const std::string dir = fociscope::test::BinaryDir("tests/app/batch/files") + "/replaced";
  fs::remove_all(dir);
  WriteFileAtomically(dir + "/points.csv", "old\n");
  WriteFileAtomically(dir + "/fields/a/done", "x");
  WriteFileAtomically(dir + "/keep.txt", "mine");
  WriteFileAtomically(dir + "/.replaced-KILLED/cells.csv", "older\n");
  // Sorted because the directory iterator gives no fixed order. Hidden entries are listed too, so
  // a leftover folder would show up in the comparison.
  const auto names = [&dir]() {
    std::vector<std::string> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  {
    // The list mixes a file, a folder with a file in it and a name that does not exist; the last
    // one must not be an error.
    const tReplacedFiles replaced(dir, {"points.csv", "fields", "cells.csv"});
    EXPECT_FALSE(fs::exists(dir + "/points.csv"));
    EXPECT_FALSE(fs::exists(dir + "/fields"));
    // The new file takes the old name while the object still lives. Its destructor must delete
    // what was set aside, not whatever now bears the listed name.
    WriteFileAtomically(dir + "/points.csv", "new\n");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"keep.txt", "points.csv"}));
  EXPECT_EQ(ReadFileBytes(dir + "/points.csv"), "new\n");
  // Nothing to replace: nothing left behind either.
  { const tReplacedFiles none(dir, {"cells.csv"}); }
  EXPECT_EQ(names(), (std::vector<std::string>{"keep.txt", "points.csv"}));
}

TEST(BatchFiles, StreamedJoinWritesTheJoinOfItsFiles) {
  // Gives a CSV text of three rows. Values are set by position: with a label inserted at index 1
  // the row number lands under "label". That is harmless, as the test compares bytes with the
  // plain join and not meanings.
  const auto cells = [](const std::vector<std::size_t> &channelSlots, const std::string &field, bool label,
                        bool layout = true) {
    tTable columns;
    for (const char *column : {"field", "cell", "enabled"})
      columns.Columns.push_back(column);
    for (const std::size_t s : channelSlots)
      columns.Columns.push_back(std::string(SlotKey(s)) + "_mean_adhesion_sum");
    // Passing one table through JoinTables puts its columns in the join's order; without it they
    // stay in the order listed above.
    tTable table = layout ? JoinTables({columns}) : columns;
    if (label)
      table.Columns.insert(table.Columns.begin() + 1, "label");
    for (int r = 0; r < 3; ++r) {
      tTableRow &row = table.AddRow();
      row[0] = field;
      row[1] = std::int64_t{r + 1};
      row.back() = 0.5 * r;
    }
    return CsvText(table);
  };
  const std::string red = cells({1}, "a", false), red2 = cells({1}, "b,2", false);
  const std::string greenRed = cells({0, 1}, "c", false), labelled = cells({1}, "d", true);
  const std::string ownOrder = cells({1}, "e", false, false);
  // Copied while every header is the join's; otherwise joined at the end.
  const std::vector<std::pair<const char *, std::vector<std::string>>> cases = {
      {"same header", {red, red2, red}},
      {"one table", {red2}},
      {"a later header has more channels", {red, red2, greenRed, red}},
      {"the first header has an extra column", {labelled, red}},
      {"a later header has an extra column", {red, labelled}},
      {"the first header is not in the join's order", {ownOrder, ownOrder}},
  };
  const std::string dir = fociscope::test::BinaryDir("tests/app/batch/files") + "/stream";
  for (const auto &[name, tables] : cases) {
    SCOPED_TRACE(name);
    // Each case starts with an empty folder, otherwise the inputs of a longer case before it would
    // upset the count of entries.
    std::filesystem::remove_all(dir);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < tables.size(); ++i) {
      files.push_back(dir + "/in" + std::to_string(i) + ".csv");
      WriteFileAtomically(files.back(), tables[i]);
    }
    tCsvJoinStream stream(dir + "/joined.csv");
    for (const std::string &file : files)
      stream.Add(file);
    // The target name appears only with Finish, so nobody can take a half-written join for a
    // complete one.
    EXPECT_FALSE(std::filesystem::exists(dir + "/joined.csv"));
    stream.Finish();
    EXPECT_EQ(ReadFileBytes(dir + "/joined.csv"), JoinCsvTables(tables));
    // The inputs and the join, and no temporary file of the stream.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), static_cast<long>(files.size()) + 1);
  }
  // Dropped unfinished (an interrupted batch): no file, no temporary, the
  // old join kept; finished without files: the old join removed.
  {
    tCsvJoinStream stream(dir + "/joined.csv");
    stream.Add(dir + "/in0.csv");
  }
  EXPECT_EQ(ReadFileBytes(dir + "/joined.csv"), JoinCsvTables(cases.back().second));
  // The last case's two inputs and its join.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3);
  tCsvJoinStream none(dir + "/joined.csv");
  none.Finish();
  EXPECT_FALSE(std::filesystem::exists(dir + "/joined.csv"));
}

TEST(BatchFiles, TableWrittenInPiecesIsTheWholeTablesText) {
  // Every kind of cell, texts that need quotes, empty cells and rows.
  tTable table;
  table.Columns = {"field", "n", "x", "flag", "note"};
  // 9001 is divisible by none of 2, 3, 4 and 7, so these pieces cannot all have the same number of
  // rows.
  for (int r = 0; r < 9001; ++r) {
    tTableRow &row = table.AddRow();
    // Row 0 and each 97th row after it keep the empty cells AddRow gave them.
    if (r % 97 == 0)
      continue;
    row[0] = std::string(r % 5 == 0 ? "a,\"b\"" : "f") + std::to_string(r % 13);
    row[1] = std::int64_t{r * 7919 % 1000 - 500};
    row[2] = r * 0.37 - 100;
    row[3] = r % 3 == 0;
    if (r % 11 == 0)
      row[4] = std::string("line\nbreak");
  }
  const std::string whole = CsvText(table);
  tWorkShare share;
  std::thread helper([&share]() { share.Help(); });
  // A null share must give the same text as one with a helper thread. The cast gives both list
  // elements one type, which the loop needs to deduce the list.
  for (tWorkShare *s : {&share, static_cast<tWorkShare *>(nullptr)})
    for (const std::size_t pieces : {1, 2, 3, 4, 7}) {
      SCOPED_TRACE(pieces);
      EXPECT_EQ(CsvTextInPieces(table, pieces, s), whole);
    }
  // A small table again: 10 rows do not divide evenly into 4 pieces.
  table.Rows.resize(10);
  EXPECT_EQ(CsvTextInPieces(table, 4, &share), CsvText(table));
  share.Close();
  // join waits until Help has returned, so the share is closed first.
  helper.join();
}

} // namespace
