#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Table.h"
#include "qvWorkShare.h"

/// \brief The files of a batch: written whole or not at all, their SHA-256,
/// and tables of several fields joined into one.

/// Writes Bytes to a temporary name beside Path and renames it over Path,
/// so a reader sees the old file or the new one, never a part. Creates the
/// folders on the way. EError naming the file and the reason on failure.
void WriteFileAtomically(const std::string &Path, const std::string &Bytes);

/// \brief A file written under a temporary name beside its own and renamed
/// over it by Commit; dropped without a trace otherwise.
class tAtomicFile {
public:
  explicit tAtomicFile(std::string Path);
  ~tAtomicFile();
  tAtomicFile(const tAtomicFile &) = delete;
  tAtomicFile &operator=(const tAtomicFile &) = delete;
  void Write(const char *Data, std::size_t Size);
  void Write(const std::string &Bytes) { Write(Bytes.data(), Bytes.size()); }
  /// Appends the bytes of the file at Path from Offset to its end, copied by
  /// the kernel where it can. EError naming the file that failed.
  void CopyFrom(const std::string &Path, std::size_t Offset = 0);
  void Commit();

private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

/// \brief Files of an earlier run that this one replaces: moved at once into
/// a hidden folder of Dir, and deleted there on a thread of their own while
/// the run goes on. Hidden folders an earlier run left behind (it was
/// killed) go the same way. The destructor waits for the deleting; faults
/// of the deleting are ignored, as the files are out of the run's way.
class tReplacedFiles {
public:
  tReplacedFiles(const std::string &Dir, const std::vector<std::string> &Names);
  ~tReplacedFiles();
  tReplacedFiles(const tReplacedFiles &) = delete;
  tReplacedFiles &operator=(const tReplacedFiles &) = delete;

private:
  std::thread deleting_;
};

/// Every byte of a file; EError naming it when it cannot be read.
std::string ReadFileBytes(const std::string &Path);

/// The SHA-256 of a file's bytes, 64 lower-case hex digits.
std::string Sha256OfFile(const std::string &Path);
/// The SHA-256 of bytes in memory.
std::string Sha256Hex(const std::string &Bytes);

/// Joins CSV tables with a header row (each as CsvText writes it, possibly
/// with different columns) into one: its columns are the union, each in the
/// place the tables give it, and a table's rows have empty cells in the
/// columns it lacks. The rows keep their order, table after table. Empty
/// when no table is given.
std::string JoinCsvTables(const std::vector<std::string> &Tables);

/// JoinCsvTables of the files, written to Path as a tAtomicFile one table at
/// a time, so that memory holds one table, not the join.
void WriteJoinedCsvFiles(const std::string &Path, const std::vector<std::string> &Files);

/// CsvText of the table, its rows written in `Pieces` parts through the
/// share: a row's text depends on that row alone, so the bytes are
/// CsvText's. Small tables are written in one piece.
std::string CsvTextInPieces(const tTable &Table, std::size_t Pieces, tWorkShare *Share);

/// \brief WriteJoinedCsvFiles fed one file at a time, as a batch's fields
/// finish in order, so that the join is written while the fields are still
/// analysed. Rows are copied as they come while every file has the header
/// of the join; a file with another header leaves the join to Finish.
class tCsvJoinStream {
public:
  explicit tCsvJoinStream(std::string Path);
  void Add(const std::string &File);
  /// Commits the join of the files added (WriteJoinedCsvFiles of them);
  /// without any, Path is removed. Dropped without Finish, nothing is written.
  void Finish();

private:
  std::string path_;
  std::vector<std::string> files_;
  std::string header_;
  std::unique_ptr<tAtomicFile> out_;
  bool copying_ = true;
};
