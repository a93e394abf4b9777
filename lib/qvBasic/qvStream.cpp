#include "qvStream.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

tFileStream::tFileStream(const std::string &fileName) {
  file_ = std::fopen(fileName.c_str(), "rb");
  if (!file_)
    throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
  // fopen accepts a folder on this system; reading it would only fail later
  // with a confusing read error.
  struct stat info {};
  if (fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file_);
    file_ = nullptr;
    throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName.c_str(), std::strerror(EISDIR)));
  }
  if (std::fseek(file_, 0, SEEK_END) == 0) {
    const long end = std::ftell(file_);
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  std::fseek(file_, 0, SEEK_SET);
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
    : bytes_(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size) {}

tMemoryStream::tMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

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
