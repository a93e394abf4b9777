/*
 * Writes files under a temporary name that takes the target's place only on Commit, clears away
 * the results of earlier runs, hashes bytes and joins CSV tables. A join first settles the columns
 * from the headers, then appends the rows table by table: as they stand where the header text
 * equals the joined one, parsed and rearranged otherwise. tCsvJoinStream copies rows early as long
 * as the headers agree, and keeps the list of files so that WriteJoinedCsvFiles can start over
 * when they do not. Reading and writing report faults as EError, while the clearing away passes
 * over them.
 */
#include "BatchFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <cstdint>

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include "CsvRead.h"
#include "ResultTables.h"
#include "Table.h"
#include "qvBasic.h"

tAtomicFile::tAtomicFile(std::string Path) : path_(std::move(Path)) {
  const std::filesystem::path path(path_);
  std::error_code error;
  // The error is dropped here: a folder that could not be made shows up as the failure of the open
  // below, which reports its reason.
  if (path.has_parent_path())
    std::filesystem::create_directories(path.parent_path(), error);
  // The pid and an address tell apart the writers of one name, also when
  // several processes of a batch write beside each other.
  temporary_ = path_ + Format(".tmp-%ld-%p", static_cast<long>(getpid()), static_cast<const void *>(this));
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0)
    throw EError("Cannot write " + path_ + ": " + std::strerror(errno));
}

// An open descriptor means Commit was not reached, so the temporary file goes. After Commit fd_ is
// -1 and nothing is left to do.
tAtomicFile::~tAtomicFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temporary_.c_str());
  }
}

void tAtomicFile::Write(const char *Data, std::size_t Size) {
  std::size_t done = 0;
  while (done < Size) {
    // One call may take only part of the bytes, so the loop goes on from what was written. Of 10
    // bytes with 4 taken, the next call gets the 6 from Data + 4.
    const ssize_t n = ::write(fd_, Data + done, Size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw EError("Cannot write " + path_ + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

void tAtomicFile::CopyFrom(const std::string &Path, std::size_t Offset) {
  const int in = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw EError("Cannot read " + Path + ": " + std::strerror(errno));
  // Closes the source on each way out of the function, the throws included.
  struct tClose {
    int Fd;
    ~tClose() { ::close(Fd); }
  } const closeIn{in};
  // The joined tables are the bulk of a batch's output: copied inside the
  // kernel they never pass through this process's memory.
  auto offset = static_cast<off_t>(Offset);
  for (;;) {
    // The kernel advances `offset` for the source and, given nullptr, the file position of fd_ for
    // the target. Each round therefore continues where the last one ended, and the bytes land
    // behind those of earlier Write calls.
    const ssize_t n = ::copy_file_range(in, &offset, fd_, nullptr, std::size_t{1} << 30, 0);
    if (n == 0)
      return;
    if (n > 0)
      continue;
    if (errno == EINTR)
      continue;
    // These errors say that the kernel cannot copy between these two files, not that the data is
    // at fault. The loop below takes over at `offset`, which already counts what was copied, so no
    // byte is doubled or skipped.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
      break;
    throw EError("Cannot write " + path_ + ": " + std::strerror(errno));
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::pread(in, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw EError("Cannot read " + Path + ": " + std::strerror(errno));
    if (n == 0)
      return;
    Write(buffer.data(), static_cast<std::size_t>(n));
    offset += n;
  }
}

void tAtomicFile::Commit() {
  const int fd = fd_;
  // Cleared before the close, so that the destructor neither closes the number a second time, when
  // it may belong to another file, nor unlinks the temporary name.
  fd_ = -1;
  // A delayed write error can surface in close, so the rename happens only once close has
  // succeeded. On either failure the file at path_ is still the old one.
  if (::close(fd) != 0 || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    // Saved first, as unlink may overwrite errno.
    const int why = errno;
    ::unlink(temporary_.c_str());
    throw EError("Cannot write " + path_ + ": " + std::strerror(why));
  }
}

void WriteFileAtomically(const std::string &Path, const std::string &Bytes) {
  tAtomicFile file(Path);
  file.Write(Bytes);
  file.Commit();
}

namespace {

// Hidden folders are recognised by this prefix, which is how a run finds those left by a killed
// one.
constexpr const char *ReplacedPrefix = ".replaced-";

} // namespace

tReplacedFiles::tReplacedFiles(const std::string &Dir, const std::vector<std::string> &Names) {
  namespace fs = std::filesystem;
  // With this error code a folder that cannot be opened gives no entries instead of a throw. The
  // listing comes before mkdtemp, so the new folder is not found as a leftover and listed twice.
  std::error_code error;
  std::vector<fs::path> sweep;
  for (const fs::directory_entry &entry : fs::directory_iterator(Dir, error))
    if (entry.path().filename().string().rfind(ReplacedPrefix, 0) == 0)
      sweep.push_back(entry.path());
  // mkdtemp replaces the six X in place, so afterwards `hidden` holds the real name.
  std::string hidden = Dir + "/" + ReplacedPrefix + "XXXXXX";
  if (mkdtemp(hidden.data()) != nullptr) {
    bool moved = false;
    for (const std::string &name : Names) {
      const std::string from = std::string(Dir).append("/").append(name);
      const std::string to = std::string(hidden).append("/").append(name);
      // The rename stands left of `||` so that it runs for each name, even after one has moved. A
      // name that does not exist just fails and is passed over.
      moved = std::rename(from.c_str(), to.c_str()) == 0 || moved;
    }
    if (moved)
      sweep.emplace_back(hidden);
    else
      fs::remove(hidden, error);
  }
  if (sweep.empty())
    return;
  // The list is moved into the thread's function, so the thread uses no member of this object.
  deleting_ = std::thread([sweep = std::move(sweep)]() {
    std::error_code ignored;
    for (const fs::path &folder : sweep)
      fs::remove_all(folder, ignored);
  });
}

tReplacedFiles::~tReplacedFiles() {
  // No thread was started when there was nothing to sweep. One that was started must be joined, as
  // destroying a joinable std::thread ends the program.
  if (deleting_.joinable())
    deleting_.join();
}

std::string ReadFileBytes(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary | std::ios::ate);
  if (!in)
    throw EError("Cannot read " + Path + ": " + std::strerror(errno));
  // The file was opened at its end, so the position is its size.
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    throw EError("Cannot read " + Path + ".");
  return bytes;
}

namespace {

std::string Hex(const unsigned char *digest, unsigned int size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte comes first: 0xA5 gives "a5".
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

// A running SHA-256: pieces added one after the other give the digest of their concatenation, so a
// file need not be in memory whole.
struct tDigest {
  sha256_ctx Context{};
  tDigest() { sha256_init(&Context); }
  void Add(const char *data, std::size_t size) {
    sha256_update(&Context, size, reinterpret_cast<const std::uint8_t *>(data));
  }
  std::string Finish() {
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&Context, SHA256_DIGEST_SIZE, digest);
    return Hex(digest, SHA256_DIGEST_SIZE);
  }
};

} // namespace

std::string Sha256OfFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in)
    throw EError("Cannot read " + Path + ": " + std::strerror(errno));
  tDigest digest;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and ends the loop, but gcount still tells how many
    // bytes it brought, and they are added before the stream is tested again.
    digest.Add(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad())
    throw EError("Cannot read " + Path + ".");
  return digest.Finish();
}

std::string Sha256Hex(const std::string &Bytes) {
  tDigest digest;
  digest.Add(Bytes.data(), Bytes.size());
  return digest.Finish();
}

namespace {

// Takes the first record as the header. Fields beyond the row's width are dropped, and a missing
// or empty field leaves its cell as AddRow made it.
tTable TableOfRecords(const std::vector<tCsvRecord> &records) {
  tTable table;
  if (records.empty())
    return table;
  table.Columns = records.front().Fields;
  for (std::size_t r = 1; r < records.size(); ++r) {
    tTableRow &row = table.AddRow();
    for (std::size_t c = 0; c < row.size() && c < records[r].Fields.size(); ++c)
      if (!records[r].Fields[c].empty())
        row[c] = records[r].Fields[c];
  }
  return table;
}

// The joined columns of tables with these headers: the result tables' own
// join, then the columns beyond their layout (a label image's cells have
// `label` and `touches_border`) in the order they are first met.
std::vector<std::string> JoinedColumns(const std::vector<std::vector<std::string>> &headers) {
  std::vector<tTable> tables;
  tables.reserve(headers.size());
  for (const std::vector<std::string> &header : headers)
    tables.push_back(tTable{header, {}});
  std::vector<std::string> columns = JoinTables(tables).Columns;
  for (const std::vector<std::string> &header : headers)
    for (const std::string &name : header)
      if (std::find(columns.begin(), columns.end(), name) == columns.end())
        columns.push_back(name);
  return columns;
}

// The rows of one table under the joined columns, as CsvText writes them
// (without the header). A table whose header is the join's is copied as it is.
std::string JoinedRows(const std::string &text, const std::vector<std::string> &columns, const std::string &header) {
  const std::size_t firstLineEnd = text.find('\n');
  if (firstLineEnd == std::string::npos)
    return {};
  // The comparison takes in the line end, so a header that merely begins like the joined one does
  // not match.
  if (text.compare(0, firstLineEnd + 1, header) == 0)
    return text.substr(firstLineEnd + 1);
  const tTable table = TableOfRecords(ParseCsv(text));
  tTable joined{columns, {}};
  // For each joined column its place in this table, negative where the table lacks it. Joined
  // columns a,b,c and a table with c,a give 1, -1, 0.
  std::vector<int> from;
  from.reserve(columns.size());
  for (const std::string &name : columns)
    from.push_back(table.ColumnIndex(name));
  for (const tTableRow &source : table.Rows) {
    tTableRow &row = joined.AddRow();
    for (std::size_t k = 0; k < from.size(); ++k)
      if (from[k] >= 0)
        row[k] = source[static_cast<std::size_t>(from[k])];
  }
  const std::string all = CsvText(joined);
  return all.substr(all.find('\n') + 1);
}

std::vector<std::string> HeaderOf(const std::string &text) {
  // Without a line end find gives npos, and npos + 1 wraps to 0: the text parsed is empty and so
  // is the header.
  const std::vector<tCsvRecord> records = ParseCsv(text.substr(0, text.find('\n') + 1));
  return records.empty() ? std::vector<std::string>{} : records.front().Fields;
}

} // namespace

std::string JoinCsvTables(const std::vector<std::string> &Tables) {
  std::vector<std::vector<std::string>> headers;
  for (const std::string &text : Tables)
    if (std::vector<std::string> header = HeaderOf(text); !header.empty())
      headers.push_back(std::move(header));
  if (headers.empty())
    return {};
  const std::vector<std::string> columns = JoinedColumns(headers);
  const std::string header = CsvText(tTable{columns, {}});
  std::string joined = header;
  for (const std::string &text : Tables)
    joined += JoinedRows(text, columns, header);
  return joined;
}

namespace {

// The first line of a file with its line end; empty when it has none.
std::string FirstLineOf(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // Reaching the end of the file means the line has no line end, and such a file counts as having
  // no header, as in HeaderOf.
  if (!std::getline(in, line) || in.eof())
    return {};
  return line + "\n";
}

} // namespace

void WriteJoinedCsvFiles(const std::string &Path, const std::vector<std::string> &Files) {
  // The headers first, from each file's first line; then the rows file by file.
  std::vector<std::string> lines;
  // Holds only the headers found, while `lines` has one entry for each file and so shares its
  // index with Files below.
  std::vector<std::vector<std::string>> headers;
  for (const std::string &file : Files) {
    lines.push_back(FirstLineOf(file));
    if (std::vector<std::string> header = HeaderOf(lines.back()); !header.empty())
      headers.push_back(std::move(header));
  }
  const std::vector<std::string> columns = JoinedColumns(headers);
  const std::string header = CsvText(tTable{columns, {}});
  tAtomicFile out(Path);
  out.Write(header);
  for (std::size_t i = 0; i < Files.size(); ++i)
    if (lines[i] == header)
      out.CopyFrom(Files[i], header.size());
    else
      out.Write(JoinedRows(ReadFileBytes(Files[i]), columns, header));
  out.Commit();
}

tCsvJoinStream::tCsvJoinStream(std::string Path) : path_(std::move(Path)) {
}

void tCsvJoinStream::Add(const std::string &File) {
  files_.push_back(File);
  // Once the headers have differed, files are only collected for Finish, so they must stay in
  // place until then.
  if (!copying_)
    return;
  const std::string line = FirstLineOf(File);
  if (files_.size() == 1) {
    header_ = line;
    // A header that the join would write otherwise (columns beyond the
    // layout, another order) is left to the join at the end.
    const std::vector<std::string> header = HeaderOf(line);
    // Compares bytes, not names: a header that is quoted or ordered differently from the join's
    // own text also ends the copying.
    copying_ = !header.empty() && CsvText(tTable{JoinedColumns({header}), {}}) == line;
    if (copying_) {
      out_ = std::make_unique<tAtomicFile>(path_);
      out_->Write(header_);
    }
  } else if (line != header_) {
    copying_ = false;
  }
  if (!copying_) {
    // Drops the temporary file with the rows copied so far. Finish reads them again from files_.
    out_.reset();
    return;
  }
  out_->CopyFrom(File, header_.size());
}

void tCsvJoinStream::Finish() {
  if (files_.empty()) {
    std::error_code error;
    // Removes a join that an earlier run may have left at this path.
    std::filesystem::remove(path_, error);
  } else if (copying_) {
    out_->Commit();
  } else {
    WriteJoinedCsvFiles(path_, files_);
  }
  out_.reset();
}

std::string CsvTextInPieces(const tTable &Table, std::size_t Pieces, tWorkShare *Share) {
  const std::size_t rows = Table.Rows.size();
  if (Pieces < 2 || rows < 4096)
    return CsvText(Table);
  std::vector<std::string> texts(Pieces);
  tTable header;
  header.Columns = Table.Columns;
  // The header goes into the first piece before the parts run, and that piece's rows are appended
  // behind it.
  texts[0] = CsvText(header);
  // Each part appends to its own string only, so the parts need no lock, and joining the strings
  // by index restores the row order.
  ForEachPart(Share, Pieces, [&](std::size_t p) {
    const tPartRange range = PartRange(rows, p, Pieces);
    AppendCsvRows(texts[p], Table, range.First, range.End);
  });
  std::size_t size = 0;
  for (const std::string &piece : texts)
    size += piece.size();
  std::string text;
  text.reserve(size);
  for (const std::string &piece : texts)
    text += piece;
  return text;
}
