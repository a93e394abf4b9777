#include "qvStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowOpenError(const std::string &fileName, const char *reason) {
  throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName.c_str(), reason));
}

/// Why a file of this kind cannot be read as an image, or nullptr for a
/// regular file. Reading a pipe or a device would wait for a writer or
/// never end, and opening some devices already acts on them.
const char *NotRegularReason(mode_t mode) {
  if (S_ISREG(mode))
    return nullptr;
  if (S_ISDIR(mode))
    return std::strerror(EISDIR);
  if (S_ISFIFO(mode))
    return "Is a named pipe, not a regular file";
  if (S_ISSOCK(mode))
    return "Is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "Is a device, not a regular file";
  return "Not a regular file";
}

} // namespace

tFileStream::tFileStream(const std::string &fileName) {
  // Checked before opening, so that nothing but a regular file is ever opened.
  struct stat info {};
  if (stat(fileName.c_str(), &info) != 0)
    ThrowOpenError(fileName, std::strerror(errno));
  if (const char *reason = NotRegularReason(info.st_mode))
    ThrowOpenError(fileName, reason);
  // The name may have been replaced by a pipe since: opening without blocking
  // and checking the opened file again keeps that from hanging.
  const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    ThrowOpenError(fileName, std::strerror(errno));
  const char *reason = nullptr;
  if (fstat(fd, &info) != 0)
    reason = std::strerror(errno);
  else
    reason = NotRegularReason(info.st_mode);
  if (!reason) {
    file_ = fdopen(fd, "rb");
    if (!file_)
      reason = std::strerror(errno);
  }
  if (!file_) {
    close(fd);
    ThrowOpenError(fileName, reason);
  }
  size_ = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

tFileStream::~tFileStream() {
  if (file_)
    std::fclose(file_);
}

void tFileStream::SetPosition(std::uint64_t position) {
  if (position != position_) {
    position_ = position;
    seekPending_ = true;
  }
}

std::size_t tFileStream::Read(void *buffer, std::size_t count) {
  if (count == 0 || position_ >= size_)
    return 0;
  if (seekPending_) {
    if (std::fseek(file_, static_cast<long>(position_), SEEK_SET) != 0)
      return 0;
    seekPending_ = false;
  }
  const std::size_t got = std::fread(buffer, 1, count, file_);
  position_ += got;
  return got;
}

void tFileStream::ReadBuffer(void *buffer, std::size_t count) {
  if (count > size_ || position_ > size_ - count)
    throw EReadError();
  if (Read(buffer, count) != count)
    throw EReadError();
}

tMemoryStream::tMemoryStream(const void *data, std::size_t size)
    : bytes_(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size) {
}

tMemoryStream::tMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
}

std::size_t tMemoryStream::Read(void *buffer, std::size_t count) {
  if (position_ >= bytes_.size())
    return 0;
  const std::size_t available = static_cast<std::size_t>(bytes_.size() - position_);
  const std::size_t n = count < available ? count : available;
  if (n > 0)
    std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void tMemoryStream::ReadBuffer(void *buffer, std::size_t count) {
  if (count > bytes_.size() || position_ > bytes_.size() - count)
    throw EReadError();
  Read(buffer, count);
}
