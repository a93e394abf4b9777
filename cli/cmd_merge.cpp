/*
 * Joins a batch's shards by passing the one folder argument to MergeShards and returning its
 * status unchanged as the exit code.
 */
#include <iostream>
#include <string>

#include "Batch.h"
#include "CliCommon.h"

namespace {

int RunMerge(const cli::ParsedArgs &parsed) {
  const std::string dir = cli::OneFile(parsed);
  std::string message;
  const int status = MergeShards(dir, message);
  // Other statuses, including nonzero ones, are returned without printing the message here.
  if (status == BatchFailed)
    std::cerr << message << "\n";
  return status;
}

const cli::Registrar reg{
    {.name = "merge",
     .synopsis = "merge DIR",
     .description = "Joins the shards in DIR/shards/ (from batch --shard K/N) into the files one batch over the whole "
                    "manifest writes in DIR. A shard missing or incomplete gives exit 1, naming it, and nothing is "
                    "written; exit 3 when a field failed.",
     .arguments = {{"DIR", "", "The batch's --out folder."}},
     .run = &RunMerge}};

} // namespace
