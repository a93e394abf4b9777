#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qvBasic.h"

/// \brief A readable byte stream with position and size: what the TIFF reader
/// reads from. Reads are exact: a read that would pass the end fails with
/// EReadError and leaves the position where it was.
class tStream {
public:
  virtual ~tStream() = default;
  virtual std::uint64_t Size() const = 0;
  virtual std::uint64_t Position() const = 0;
  virtual void SetPosition(std::uint64_t position) = 0;
  /// Reads exactly `count` bytes or throws EReadError.
  virtual void ReadBuffer(void *buffer, std::size_t count) = 0;
  /// Reads up to `count` bytes and returns how many were read.
  virtual std::size_t Read(void *buffer, std::size_t count) = 0;
};

/// The stream's own read error ("Stream read error").
class EReadError : public EError {
public:
  EReadError() : EError("Stream read error") {}
};

/// Opening a file failed; the message names the file and the system's reason.
class EFOpenError : public EError {
public:
  using EError::EError;
};

/// A file opened for reading; throws EFOpenError when it cannot be opened.
class tFileStream final : public tStream {
public:
  explicit tFileStream(const std::string &fileName);
  ~tFileStream() override;
  tFileStream(const tFileStream &) = delete;
  tFileStream &operator=(const tFileStream &) = delete;

  std::uint64_t Size() const override { return size_; }
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override;
  void ReadBuffer(void *buffer, std::size_t count) override;
  std::size_t Read(void *buffer, std::size_t count) override;

private:
  std::FILE *file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  bool seekPending_ = false;
};

/// Bytes held in memory (tests, the fuzzer).
class tMemoryStream final : public tStream {
public:
  tMemoryStream(const void *data, std::size_t size);
  explicit tMemoryStream(std::vector<std::uint8_t> bytes);

  std::uint64_t Size() const override { return bytes_.size(); }
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override { position_ = position; }
  void ReadBuffer(void *buffer, std::size_t count) override;
  std::size_t Read(void *buffer, std::size_t count) override;

private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};
