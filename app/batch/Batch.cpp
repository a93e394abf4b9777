/*
 * Runs the analysis over the fields of a manifest on several threads and writes one set of joined
 * results, either for the whole run or for one shard of it. RunBatch hands fields to workers, each
 * of which leaves a folder with a done record, while the calling thread appends the finished
 * tables in manifest order. MergeShards later checks the shards' folders and rebuilds the same
 * list of statuses from them, so both end in WriteJoined. A shard's shard.txt is written last and
 * tells MergeShards that the shard is complete.
 */
#include "Batch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "BatchFiles.h"
#include "CsvRead.h"
#include "Table.h"
#include "qvWorkShare.h"

namespace fs = std::filesystem;

namespace {

// The tables joined from every field, in this order.
const char *const TableNames[3] = {"points.csv", "cells.csv", "adhesions.csv"};

// The files a run writes beside the fields' folders.
std::vector<std::string> JoinedNames() {
  return {TableNames[0], TableNames[1], TableNames[2], "analysis.json", "fields.csv"};
}

std::string ShardFolderName(const tShard &shard) {
  return std::to_string(shard.K) + "-of-" + std::to_string(shard.N);
}

// The SHA-256 of the field's inputs and its settings. Digests already made
// (the analysis hashes the channel files it loads) are taken by absolute path.
std::string Fingerprint(const tManifestField &field, const tFieldSettings &settings,
                        const std::map<std::string, std::string> &known = {}) {
  std::string text = FieldSettingsText(field, settings) + "\n";
  for (const std::string &file : FieldInputFiles(field)) {
    if (file.empty()) {
      text += "-\n";
      continue;
    }
    const auto it = known.find(fs::absolute(file).lexically_normal().string());
    text += file + " " + (it != known.end() ? it->second : Sha256OfFile(file)) + "\n";
  }
  return Sha256Hex(text);
}

// A field's `done` record: its fingerprint and counts, written after its
// other files, so its presence says the field's files are whole.
std::string DoneText(const std::string &fingerprint, const tFieldOutput &output) {
  return "fingerprint " + fingerprint + "\ncells " + std::to_string(output.Cells) + "\nadhesions " +
         std::to_string(output.Adhesions) + "\npoints " + std::to_string(output.Points) + "\n";
}

// Returns true, with the counts filled in, only when the record carries this fingerprint;
// otherwise status is left untouched and the field has to be analysed again.
bool ReadDone(const std::string &path, const std::string &fingerprint, tFieldStatus &status) {
  std::error_code error;
  if (!fs::is_regular_file(path, error))
    return false;
  std::map<std::string, std::string> values;
  const std::string text = ReadFileBytes(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    // Split at the first blank: "cells 12" gives the key "cells" and the value "12". Lines without
    // a blank are skipped.
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos)
      values[line.substr(0, blank)] = line.substr(blank + 1);
    start = end + 1;
  }
  if (values["fingerprint"] != fingerprint)
    return false;
  // A count that is absent or does not parse is taken as 0; it does not make the record invalid.
  const auto count = [&values](const char *name) { return ParseInteger(values[name], 0, INT64_MAX).value_or(0); };
  status.Cells = count("cells");
  status.Adhesions = count("adhesions");
  status.Points = count("points");
  return true;
}

// Standard exceptions end up as the field's message, so one failing field does not stop the worker
// or the run.
tFieldStatus RunField(const tManifestField &field, const tBatchOptions &options, const std::string &fieldDir,
                      tFieldWorkspace &workspace) {
  const auto start = std::chrono::steady_clock::now();
  tFieldStatus status;
  status.Field = field.Field;
  status.SafeName = field.SafeName;
  status.Position = field.Position;
  try {
    std::string fingerprint;
    std::error_code error;
    // The inputs are hashed up front only when there is a record to compare with. Otherwise the
    // fingerprint is made after the analysis, from the digests it already has.
    if (options.Resume && fs::is_regular_file(fieldDir + "/done", error)) {
      try {
        fingerprint = Fingerprint(field, options.Settings);
      } catch (const std::exception &) {
        // An input that cannot be read: the analysis names it.
      }
    }
    if (!fingerprint.empty() && ReadDone(fieldDir + "/done", fingerprint, status)) {
      status.Ok = true;
      status.Reused = true;
    } else {
      // Clears the old folder, its done record included, before new files go in; a run broken off
      // half-way then leaves no record that vouches for a mixture of old and new files.
      fs::remove_all(fieldDir, error);
      const tFieldOutput output = AnalyseField(field, options.Settings, workspace);
      for (const auto &[name, bytes] : output.Files)
        WriteFileAtomically(std::string(fieldDir).append("/").append(name), bytes);
      if (fingerprint.empty())
        fingerprint = Fingerprint(field, options.Settings, output.Digests);
      WriteFileAtomically(fieldDir + "/done", DoneText(fingerprint, output));
      status.Ok = true;
      status.Cells = output.Cells;
      status.Adhesions = output.Adhesions;
      status.Points = output.Points;
    }
  } catch (const std::exception &e) {
    status.Ok = false;
    status.Message = e.what();
  }
  status.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status;
}

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    // A quote or backslash gets a backslash in front and is then appended by the branch below.
    if (c == '"' || c == '\\')
      out += '\\';
    if (static_cast<unsigned char>(c) < 0x20)
      out += Format("\\u%04x", static_cast<unsigned>(c));
    else
      out += c;
  }
  return out + "\"";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

// The joined tables of a run, fed field by field in manifest order.
struct tJoinStreams {
  explicit tJoinStreams(const std::string &base)
      : Tables{tCsvJoinStream(base + "/" + TableNames[0]), tCsvJoinStream(base + "/" + TableNames[1]),
               tCsvJoinStream(base + "/" + TableNames[2])} {}
  // Rows land in the order of the calls, so the caller must add fields in manifest order. A failed
  // field, or a table the field did not write, adds nothing.
  void Add(const tFieldStatus &status, const std::string &fieldDir) {
    if (!status.Ok)
      return;
    for (std::size_t t = 0; t < 3; ++t) {
      const std::string path = fieldDir + "/" + TableNames[t];
      std::error_code error;
      if (fs::is_regular_file(path, error))
        Tables[t].Add(path);
    }
  }
  tCsvJoinStream Tables[3];
};

// The files of the whole run in `base`, from the fields' own files: the
// same bytes whether the fields ran here or in shards. The tables come from
// `streams` when a run fed them already. fields.csv last.
void WriteJoined(const std::string &base, const std::vector<tFieldStatus> &statuses,
                 const std::vector<std::string> &fieldDirs, tJoinStreams *streams = nullptr) {
  std::optional<tJoinStreams> own;
  // MergeShards passes no streams, so they are made here and fed from all the fields' folders; own
  // keeps them alive until the function returns.
  if (streams == nullptr) {
    streams = &own.emplace(base);
    for (std::size_t i = 0; i < statuses.size(); ++i)
      streams->Add(statuses[i], fieldDirs[i]);
  }
  for (tCsvJoinStream &table : streams->Tables)
    table.Finish();
  std::string json = "{\n\"program\": \"fociscope\",\n\"fields\": [";
  bool first = true;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    const std::string path = fieldDirs[i] + "/analysis.json";
    std::error_code error;
    if (!statuses[i].Ok || !fs::is_regular_file(path, error))
      continue;
    // The comma depends on what was written before, not on i, because skipped fields leave no
    // entry: with field 0 failed, field 1 is still the first.
    json += first ? "\n" : ",\n";
    first = false;
    json += "{\"field\": " + JsonString(statuses[i].Field) + ", \"analysis\": " + Trimmed(ReadFileBytes(path)) + "}";
  }
  json += "\n]\n}\n";
  WriteFileAtomically(base + "/analysis.json", json);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    const std::string path = fieldDirs[i] + "/overlay.png";
    std::error_code error;
    if (statuses[i].Ok && fs::is_regular_file(path, error)) {
      tAtomicFile overlay(base + "/overlays/" + statuses[i].SafeName + ".png");
      overlay.CopyFrom(path);
      overlay.Commit();
    }
  }
  WriteFileAtomically(base + "/fields.csv", FieldsCsvText(statuses));
}

// Threads joined when it goes, however the scope is left.
class tThreads {
public:
  tThreads() = default;
  tThreads(const tThreads &) = delete;
  tThreads &operator=(const tThreads &) = delete;
  // Destroying a joinable std::thread ends the program, so the threads are joined here even when
  // an exception unwinds the scope.
  ~tThreads() {
    for (std::thread &thread : threads_)
      thread.join();
  }
  template <class tBody> void Start(tBody Body) { threads_.emplace_back(std::move(Body)); }

private:
  std::vector<std::thread> threads_;
};

int ExitStatusOf(const std::vector<tFieldStatus> &statuses) {
  for (const tFieldStatus &status : statuses)
    if (!status.Ok)
      return BatchFieldsFailed;
  return BatchOk;
}

// Unset and empty variables both count as absent; text that is not a number throws instead of
// being ignored.
std::optional<long long> EnvNumber(const std::function<const char *(const char *)> &getEnv, const char *name) {
  const char *value = getEnv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  const auto number = ParseInteger(value, INT32_MIN, INT32_MAX);
  if (!number)
    throw EError(std::string(name) + " is not a number: \"" + value + "\"");
  return *number;
}

} // namespace

// Turns the task's place in a Slurm array into a shard numbered from 1. For tasks 10 to 13, task
// 12 gives 12 - 10 + 1 = 3 of 4. Without a task ID there is no shard, and no error.
std::optional<tShard> SlurmArrayShard(const std::function<const char *(const char *)> &GetEnv) {
  const std::optional<long long> id = EnvNumber(GetEnv, "SLURM_ARRAY_TASK_ID");
  if (!id)
    return std::nullopt;
  const long long min = EnvNumber(GetEnv, "SLURM_ARRAY_TASK_MIN").value_or(0);
  std::optional<long long> count = EnvNumber(GetEnv, "SLURM_ARRAY_TASK_COUNT");
  if (!count) {
    const std::optional<long long> max = EnvNumber(GetEnv, "SLURM_ARRAY_TASK_MAX");
    if (!max)
      throw EError("SLURM_ARRAY_TASK_ID is set without SLURM_ARRAY_TASK_COUNT or SLURM_ARRAY_TASK_MAX");
    // Tasks 10 to 13 give 13 - 10 + 1 = 4.
    count = *max - min + 1;
  }
  const long long k = *id - min + 1;
  if (*count < 1 || k < 1 || k > *count)
    throw EError(Format("The Slurm array task %lld (from %lld, %lld tasks) gives no shard", *id, min, *count));
  return tShard{static_cast<int>(k), static_cast<int>(*count)};
}

std::string FieldsCsvText(const std::vector<tFieldStatus> &Statuses) {
  tTable table;
  // MergeShards reads these columns back by index, including the words \"ok\" and \"true\", so a
  // change of order or wording has to be made there too.
  table.Columns = {"field", "status", "message", "reused", "cells", "adhesions", "points", "seconds"};
  for (const tFieldStatus &status : Statuses) {
    tTableRow &row = table.AddRow();
    row[0] = status.Field;
    row[1] = std::string(status.Ok ? "ok" : "error");
    row[2] = status.Message;
    row[3] = status.Reused;
    // The counts of a failed field stay blank, which keeps them apart from a real 0.
    if (status.Ok) {
      row[4] = status.Cells;
      row[5] = status.Adhesions;
      row[6] = status.Points;
    }
    // Rounded to milliseconds: 1.23456 becomes 1.235.
    row[7] = std::round(status.Seconds * 1000) / 1000;
  }
  return CsvText(table);
}

// Returns BatchOk, BatchFieldsFailed when a field failed, or BatchInterrupted when Stop was set.
// Trouble with the run's own files is thrown, not returned.
int RunBatch(const tManifest &Manifest, const tBatchOptions &Options, const std::atomic<bool> &Stop,
             const tFieldDone &Done) {
  const std::string base =
      Options.Shard ? Options.OutDir + "/shards/" + ShardFolderName(*Options.Shard) : Options.OutDir;
  std::vector<const tManifestField *> fields;
  // Fields are dealt out in turn: of 3 shards, shard 2 takes positions 1, 4, 7 and so on.
  // MergeShards relies on this rule to find each field again.
  for (const tManifestField &field : Manifest.Fields)
    if (!Options.Shard || field.Position % Options.Shard->N == Options.Shard->K - 1)
      fields.push_back(&field);
  std::vector<std::string> fieldDirs;
  fieldDirs.reserve(fields.size());
  for (const tManifestField *field : fields)
    fieldDirs.push_back(base + "/fields/" + field->SafeName);

  std::error_code error;
  fs::create_directories(base, error);
  if (error)
    throw EError("Cannot create " + base + ": " + error.message());
  // Taken away before any work, so that a rerun that breaks off cannot pass for a complete shard
  // on the strength of the earlier record.
  if (Options.Shard)
    fs::remove(base + "/shard.txt", error);
  // Replaced at the end, a large old table had its blocks freed there, on
  // one thread: a quarter of a second at twelve jobs. A run that starts
  // over moves the old fields' folders too, rather than have its workers
  // wait on one another deleting them.
  std::vector<std::string> replacedNames = JoinedNames();
  if (!Options.Resume)
    replacedNames.emplace_back("fields");
  const tReplacedFiles replaced(base, replacedNames);

  // Full size from the start: each worker writes its own element while others are in use, so the
  // vector must not grow.
  std::vector<tFieldStatus> statuses(fields.size());
  std::atomic<std::size_t> next{0};
  std::mutex doneMutex;
  std::condition_variable fieldFinished;
  std::vector<char> finished(fields.size(), 0);
  bool workersEnded = false;
  int doneCount = 0;
  // More workers than fields help the fields from the start, up to the cores.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // With 12 jobs asked for, 3 fields and 8 cores, min(12, max(3, 8)) gives 8 workers; with 20
  // fields it gives 12. At least one is started even for no fields, since the run's end is
  // announced by a worker.
  const int jobs = std::max(1, std::min(Options.Jobs, std::max(static_cast<int>(fields.size()), cores)));
  // A worker that finds no field waiting lends itself to the fields still
  // running, until the last of them is done.
  tWorkShare share;
  std::atomic<int> busy{jobs};
  const auto runFields = [&](tFieldWorkspace &workspace) {
    for (;;) {
      // Stop is looked at before a field is taken, so a field whose RunField has begun still gets
      // its status recorded.
      if (Stop.load())
        return;
      // The atomic increment gives each index to one worker only.
      const std::size_t i = next.fetch_add(1);
      if (i >= fields.size())
        return;
      statuses[i] = RunField(*fields[i], Options, fieldDirs[i], workspace);
      // The status is stored before the lock is taken and the flag set under it, so the joining
      // thread sees a whole status once it sees the flag. Done is called under the same lock:
      // calls come one at a time with a rising count, and a slow one holds up the other workers.
      const std::lock_guard<std::mutex> lock(doneMutex);
      finished[i] = 1;
      fieldFinished.notify_one();
      ++doneCount;
      if (Done)
        Done(statuses[i], doneCount, static_cast<int>(fields.size()));
    }
  };
  // Told by the last worker to leave its fields: no field will finish now.
  const auto fieldsEnded = [&]() {
    {
      const std::lock_guard<std::mutex> lock(doneMutex);
      workersEnded = true;
    }
    fieldFinished.notify_one();
    share.Close();
  };
  const auto work = [&]() {
    {
      tFieldWorkspace workspace;
      if (jobs > 1)
        workspace.Share = &share;
      runFields(workspace);
      // The last one frees its buffers after telling, while the joined
      // files are written.
      if (busy.fetch_sub(1) == 1) {
        fieldsEnded();
        return;
      }
    } // freed before helping: no field will want them again
    // Returns once fieldsEnded has closed the share; without that call the helpers would not be
    // released and the joins would wait for them.
    share.Help();
  };
  // This thread joins the tables in manifest order while the workers go on,
  // so that little is left to do once the last field is done; the workers
  // are joined last, whichever way the run ends.
  tJoinStreams streams(base);
  // Declared after everything the workers refer to, so it is destroyed first and they are joined
  // while share, statuses and the mutex still exist.
  tThreads workers;
  for (int j = 0; j < jobs; ++j)
    workers.Start(work);
  std::exception_ptr joinError;
  try {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::unique_lock<std::mutex> lock(doneMutex);
      // The second condition is needed after a stop: fields never started will not set their flag,
      // and waiting for it alone would not end.
      fieldFinished.wait(lock, [&]() { return finished[i] != 0 || workersEnded; });
      if (finished[i] == 0)
        break;
      // The table files are read without the lock, so workers can report finished fields
      // meanwhile.
      lock.unlock();
      streams.Add(statuses[i], fieldDirs[i]);
    }
  } catch (...) {
    // Kept for later so that an interruption is reported first, as BatchInterrupted, even if
    // joining failed too.
    joinError = std::current_exception();
  }
  // Leaves before WriteJoined, so a stopped run writes neither fields.csv nor shard.txt; done
  // records of finished fields remain for a later run with Resume.
  if (Stop.load())
    return BatchInterrupted;
  if (joinError)
    std::rethrow_exception(joinError);

  WriteJoined(base, statuses, fieldDirs, &streams);
  // Records the size of the whole manifest, not of this shard; MergeShards works out from it how
  // many fields each shard must list.
  if (Options.Shard)
    WriteFileAtomically(base + "/shard.txt", Format("fociscope shard\nshard %d of %d\nfields %zu\n", Options.Shard->K,
                                                    Options.Shard->N, Manifest.Fields.size()));
  // Stopped while joining: the files are whole, the run was still interrupted.
  return Stop.load() ? BatchInterrupted : ExitStatusOf(statuses);
}

namespace {

struct tShardRecord {
  int K = 0;
  int N = 0;
  long long Fields = 0;
};

std::optional<tShardRecord> ReadShardRecord(const std::string &path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error))
    return std::nullopt;
  const std::string text = ReadFileBytes(path);
  tShardRecord record;
  // All three numbers must be read; a file cut short or of another form counts as no record.
  if (std::sscanf(text.c_str(), "fociscope shard\nshard %d of %d\nfields %lld", &record.K, &record.N, &record.Fields) !=
      3)
    return std::nullopt;
  return record;
}

} // namespace

// Returns BatchFailed with the reason in Message when the shards do not form one complete set; the
// joined files in Dir are replaced only after all checks have passed.
int MergeShards(const std::string &Dir, std::string &Message) {
  const std::string shardsDir = Dir + "/shards";
  std::error_code error;
  // The shard counts present: "K-of-N" folders.
  std::map<int, std::vector<int>> byCount;
  if (fs::is_directory(shardsDir, error))
    for (const fs::directory_entry &entry : fs::directory_iterator(shardsDir, error)) {
      int k = 0, n = 0;
      char rest = 0;
      // The trailing %c detects leftover text: "2-of-4" converts two values and is taken,
      // "2-of-4.old" converts three and is passed over.
      if (std::sscanf(entry.path().filename().c_str(), "%d-of-%d%c", &k, &n, &rest) == 2 && k >= 1 && k <= n)
        byCount[n].push_back(k);
    }
  if (byCount.empty()) {
    Message = "No shards in " + shardsDir + ".";
    return BatchFailed;
  }
  if (byCount.size() > 1) {
    Message = "Shards of different counts lie in " + shardsDir + ":";
    for (const auto &[n, ks] : byCount)
      Message += Format(" %zu of %d", ks.size(), n);
    Message += ".";
    return BatchFailed;
  }
  const int n = byCount.begin()->first;

  // Every shard checked before anything is written.
  std::vector<std::vector<tCsvRecord>> rows(static_cast<std::size_t>(n));
  long long total = -1;
  for (int k = 1; k <= n; ++k) {
    const std::string shardDir = shardsDir + "/" + ShardFolderName(tShard{k, n});
    const std::optional<tShardRecord> record = ReadShardRecord(shardDir + "/shard.txt");
    // The record must agree with the folder's name, so a renamed or copied shard folder is
    // refused.
    if (!record || record->K != k || record->N != n) {
      Message = Format("Shard %d of %d is missing or incomplete: %s has no shard record.", k, n, shardDir.c_str());
      return BatchFailed;
    }
    if (total >= 0 && record->Fields != total) {
      Message = Format("Shard %d of %d comes from a manifest of %lld fields, not %lld.", k, n, record->Fields, total);
      return BatchFailed;
    }
    total = record->Fields;
    std::vector<tCsvRecord> records = ParseCsv(ReadFileBytes(shardDir + "/fields.csv"));
    // The number of positions p below total with p % n == k - 1. For 10 fields in 3 shards this
    // gives 4, 3 and 3; a shard beyond the last field, such as the third of 2 fields, gets 0.
    const long long expected = total > k - 1 ? (total - k) / n + 1 : 0;
    if (records.empty() || static_cast<long long>(records.size()) - 1 != expected) {
      Message = Format("Shard %d of %d is incomplete: %s lists %zu fields, not %lld.", k, n,
                       (shardDir + "/fields.csv").c_str(), records.empty() ? 0 : records.size() - 1, expected);
      return BatchFailed;
    }
    // Without the header, the index of a row is the field's place within its shard.
    records.erase(records.begin());
    rows[static_cast<std::size_t>(k - 1)] = std::move(records);
  }

  std::vector<tFieldStatus> statuses;
  std::vector<std::string> fieldDirs;
  for (long long p = 0; p < total; ++p) {
    // Undoes the dealing in RunBatch: with 3 shards, position 7 is in shard 7 % 3 + 1 = 2, at row
    // 7 / 3 = 2.
    const int k = static_cast<int>(p % n) + 1;
    const tCsvRecord &row = rows[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(p / n)];
    if (row.Fields.size() < 8) {
      Message = Format("Shard %d of %d is incomplete: fields.csv line %d is short.", k, n, row.Line);
      return BatchFailed;
    }
    tFieldStatus status;
    status.Field = row.Fields[0];
    // fields.csv holds no folder name, so it is derived again from the field's name and must come
    // out as it did in the shard's run.
    status.SafeName = SafeFieldName(status.Field);
    status.Position = static_cast<int>(p);
    status.Ok = row.Fields[1] == "ok";
    status.Message = row.Fields[2];
    status.Reused = row.Fields[3] == "true";
    status.Cells = ParseInteger(row.Fields[4], 0, INT64_MAX).value_or(0);
    status.Adhesions = ParseInteger(row.Fields[5], 0, INT64_MAX).value_or(0);
    status.Points = ParseInteger(row.Fields[6], 0, INT64_MAX).value_or(0);
    status.Seconds = std::strtod(row.Fields[7].c_str(), nullptr);
    const std::string fieldDir = shardsDir + "/" + ShardFolderName(tShard{k, n}) + "/fields/" + status.SafeName;
    // Asked only of fields marked ok; a failed one has no results to show and is carried over with
    // its message.
    if (status.Ok && !fs::is_regular_file(fieldDir + "/analysis.json", error)) {
      Message = Format("Shard %d of %d is incomplete: the results of the field \"%s\" are missing.", k, n,
                       status.Field.c_str());
      return BatchFailed;
    }
    statuses.push_back(std::move(status));
    fieldDirs.push_back(fieldDir);
  }
  const tReplacedFiles replaced(Dir, JoinedNames());
  // No streams are passed, so WriteJoined reads the tables from the shards' field folders in the
  // order rebuilt above.
  WriteJoined(Dir, statuses, fieldDirs);
  return ExitStatusOf(statuses);
}
