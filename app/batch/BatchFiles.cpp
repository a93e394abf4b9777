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

const char *const ChannelPrefixes[3] = {"green_", "red_", "blue_"};

// The channel of a column named "green_...", "red_..." or "blue_...", and
// the rest of its name; -1 for other columns.
int ChannelOfColumn(const std::string &name, std::string &rest) {
  for (int c = 0; c < 3; ++c)
    if (name.rfind(ChannelPrefixes[c], 0) == 0) {
      rest = name.substr(std::strlen(ChannelPrefixes[c]));
      return c;
    }
  return -1;
}

// Where a column new to the join goes: beside its twins of the other
// channels in the order green, red, blue; otherwise right after the column
// before it in its own table.
std::ptrdiff_t NewColumnPlace(const std::vector<std::string> &joined, const std::vector<std::string> &header,
                              std::size_t c) {
  std::string rest;
  const int channel = ChannelOfColumn(header[c], rest);
  if (channel >= 0) {
    std::ptrdiff_t afterLower = -1, beforeHigher = -1;
    for (std::size_t j = 0; j < joined.size(); ++j) {
      std::string otherRest;
      const int other = ChannelOfColumn(joined[j], otherRest);
      if (other < 0 || otherRest != rest)
        continue;
      if (other < channel)
        afterLower = static_cast<std::ptrdiff_t>(j) + 1;
      else if (beforeHigher < 0)
        beforeHigher = static_cast<std::ptrdiff_t>(j);
    }
    if (afterLower >= 0)
      return afterLower;
    if (beforeHigher >= 0)
      return beforeHigher;
  }
  if (c == 0)
    return 0;
  const auto before = std::find(joined.begin(), joined.end(), header[c - 1]);
  return before == joined.end() ? static_cast<std::ptrdiff_t>(joined.size()) : (before - joined.begin()) + 1;
}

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
  std::vector<std::vector<tCsvRecord>> parsed;
  parsed.reserve(Tables.size());
  tTable joined;
  for (const std::string &text : Tables) {
    parsed.push_back(ParseCsv(text));
    if (parsed.back().empty())
      continue;
    const std::vector<std::string> &header = parsed.back().front().Fields;
    for (std::size_t c = 0; c < header.size(); ++c)
      if (joined.ColumnIndex(header[c]) < 0)
        joined.Columns.insert(joined.Columns.begin() + NewColumnPlace(joined.Columns, header, c), header[c]);
  }
  for (const std::vector<tCsvRecord> &records : parsed) {
    if (records.empty())
      continue;
    std::vector<int> place;
    for (const std::string &name : records.front().Fields)
      place.push_back(joined.ColumnIndex(name));
    for (std::size_t r = 1; r < records.size(); ++r) {
      tTableRow &row = joined.AddRow();
      const std::vector<std::string> &fields = records[r].Fields;
      for (std::size_t c = 0; c < fields.size() && c < place.size(); ++c)
        if (!fields[c].empty())
          row[static_cast<std::size_t>(place[c])] = fields[c];
    }
  }
  return CsvText(joined);
}
