#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FieldAnalysis.h"
#include "Manifest.h"

/// \brief A run of a manifest's fields on a pool of workers, each with its
/// own buffers. Results go to files only: each field's in
/// `<out>/fields/<name>/` (or `<out>/shards/K-of-N/fields/<name>/` for a
/// shard), then the joined tables, `analysis.json` and `fields.csv` beside
/// them, in manifest order whatever the number of workers.

/// Shard K of N (1 <= K <= N): the fields whose position p has p mod N = K - 1.
struct tShard {
  int K = 1;
  int N = 1;
};

/// The shard a Slurm array task runs, from the environment's
/// SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN (0 when absent) and
/// SLURM_ARRAY_TASK_COUNT (or MAX - MIN + 1); none outside an array.
/// EError for values that give no shard.
std::optional<tShard> SlurmArrayShard(const std::function<const char *(const char *)> &GetEnv);

struct tBatchOptions {
  std::string OutDir;
  int Jobs = 1;
  std::optional<tShard> Shard;
  bool Resume = false;
  tFieldSettings Settings;
};

/// One row of fields.csv.
struct tFieldStatus {
  std::string Field;
  std::string SafeName;
  int Position = 0;
  bool Ok = false;
  std::string Message;
  bool Reused = false;
  std::int64_t Cells = 0;
  std::int64_t Adhesions = 0;
  std::int64_t Points = 0;
  double Seconds = 0;
};

/// Exit statuses of a batch and of a merge.
enum : int { BatchOk = 0, BatchFailed = 1, BatchUsage = 2, BatchFieldsFailed = 3, BatchInterrupted = 130 };

/// Called on the worker that finished a field, one call at a time.
using tFieldDone = std::function<void(const tFieldStatus &Status, int Done, int Total)>;

/// Runs the fields of the manifest (or of its shard) with Options.Jobs
/// workers. With Resume, a field whose `done` record holds the fingerprint
/// (the SHA-256 of its input files and its settings) of this run is kept as
/// it is. When Stop becomes true the workers take no further field and the
/// joined files are not written: BatchInterrupted. Otherwise BatchOk, or
/// BatchFieldsFailed when a field failed (its message is in fields.csv).
int RunBatch(const tManifest &Manifest, const tBatchOptions &Options, const std::atomic<bool> &Stop,
             const tFieldDone &Done);

/// Joins the shards of `<Dir>/shards/` into the files a single run writes
/// in Dir. BatchFailed (Message names it) when a shard is missing or
/// incomplete, or shards of different counts lie there: nothing is written
/// then. BatchFieldsFailed when a field failed, BatchOk otherwise.
int MergeShards(const std::string &Dir, std::string &Message);

/// The fields.csv text of the statuses, in their order.
std::string FieldsCsvText(const std::vector<tFieldStatus> &Statuses);
