#pragma once

#include <string>
#include <vector>

/// \brief Writing a set of result files so that a failure leaves the old
/// ones whole: each file goes to a temporary name in the folder first, and
/// only when all are written and flushed are they renamed over the old ones.

struct tResultFile {
  /// A plain file name inside the folder ("cells.csv").
  std::string Name;
  std::string Bytes;
};

/// Creates Folder (and its parents) when missing, then writes the files as
/// above; once all are in place the Obsolete files (names in the folder) are
/// removed. EError "Failed to write results." with a second line naming the
/// file and the system's reason; the temporary files are removed again.
void WriteResultFiles(const std::string &Folder, const std::vector<tResultFile> &Files,
                      const std::vector<std::string> &Obsolete = {});

/// The names of the files that would be replaced: those of Files that exist in Folder.
std::vector<std::string> ExistingResultFiles(const std::string &Folder, const std::vector<std::string> &Names);
