#include "BatchFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdint>

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include "CsvRead.h"
#include "ResultTables.h"
#include "Table.h"
#include "qvBasic.h"

void WriteFileAtomically(const std::string &Path, const std::string &Bytes) {
  const std::filesystem::path path(Path);
  std::error_code error;
  if (path.has_parent_path())
    std::filesystem::create_directories(path.parent_path(), error);
  // The pid and an address tell apart the writers of one name, also when
  // several processes of a batch write beside each other.
  const std::string temporary =
      Path + Format(".tmp-%ld-%p", static_cast<long>(getpid()), static_cast<const void *>(&Bytes));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw EError("Cannot write " + Path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int why = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw EError("Cannot write " + Path + ": " + std::strerror(why));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || std::rename(temporary.c_str(), Path.c_str()) != 0) {
    const int why = errno;
    ::unlink(temporary.c_str());
    throw EError("Cannot write " + Path + ": " + std::strerror(why));
  }
}

std::string ReadFileBytes(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in)
    throw EError("Cannot read " + Path + ": " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw EError("Cannot read " + Path + ".");
  return bytes;
}

namespace {

std::string Hex(const unsigned char *digest, unsigned int size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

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

std::string JoinCsvTables(const std::vector<std::string> &Tables) {
  if (Tables.empty())
    return {};
  // Read back as texts: each cell's bytes stay as they were written.
  std::vector<tTable> tables;
  for (const std::string &text : Tables) {
    const std::vector<tCsvRecord> records = ParseCsv(text);
    if (records.empty())
      continue;
    tTable &table = tables.emplace_back();
    table.Columns = records.front().Fields;
    for (std::size_t r = 1; r < records.size(); ++r) {
      tTableRow &row = table.AddRow();
      for (std::size_t c = 0; c < row.size() && c < records[r].Fields.size(); ++c)
        if (!records[r].Fields[c].empty())
          row[c] = records[r].Fields[c];
    }
  }
  if (tables.empty())
    return {};
  tTable joined = JoinTables(tables);
  // Columns beyond the tables' own layout (a label image's cells have
  // `label` and `touches_border`) follow, in the order they are first met.
  std::vector<std::string> extra;
  for (const tTable &table : tables)
    for (const std::string &name : table.Columns)
      if (joined.ColumnIndex(name) < 0 && std::find(extra.begin(), extra.end(), name) == extra.end())
        extra.push_back(name);
  if (!extra.empty()) {
    const std::size_t known = joined.Columns.size();
    joined.Columns.insert(joined.Columns.end(), extra.begin(), extra.end());
    std::size_t r = 0;
    for (const tTable &table : tables)
      for (const tTableRow &source : table.Rows) {
        tTableRow &row = joined.Rows[r++];
        row.resize(joined.Columns.size());
        for (std::size_t e = 0; e < extra.size(); ++e)
          if (const int from = table.ColumnIndex(extra[e]); from >= 0)
            row[known + e] = source[static_cast<std::size_t>(from)];
      }
  }
  return CsvText(joined);
}
