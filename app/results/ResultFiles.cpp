#include "ResultFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "qvBasic.h"

namespace {

[[noreturn]] void Fail(const std::string &path, const std::string &reason) {
  throw EError("Failed to write results.\n" + path + ": " + reason);
}

// Writes the bytes to a new file and flushes them to the disk, so that a
// rename afterwards never exposes a half-written file. Failures name the
// file it stands in for.
void WriteNewFile(const std::string &path, const std::string &bytes, const std::string &target) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    Fail(target, std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      const int error = errno;
      ::close(fd);
      Fail(target, std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(target, std::strerror(error));
  }
  if (::close(fd) != 0)
    Fail(target, std::strerror(errno));
}

} // namespace

void WriteResultFiles(const std::string &Folder, const std::vector<tResultFile> &Files,
                      const std::vector<std::string> &Obsolete) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(Folder, error);
  if (error)
    Fail(Folder, error.message());
  const fs::path folder(Folder);
  // A target that cannot be replaced by a file is found before anything is
  // written, so the renames at the end do not stop half-way.
  for (const tResultFile &file : Files)
    if (fs::is_directory(folder / file.Name, error))
      Fail((folder / file.Name).string(), "Is a directory");
  std::vector<fs::path> temporaries;
  auto removeTemporaries = [&temporaries] {
    std::error_code ignored;
    for (const fs::path &t : temporaries)
      fs::remove(t, ignored);
  };
  try {
    for (const tResultFile &file : Files) {
      fs::path temporary = folder / ("." + file.Name + ".tmp" + std::to_string(::getpid()));
      std::error_code ignored;
      fs::remove(temporary, ignored);
      temporaries.push_back(temporary);
      WriteNewFile(temporary.string(), file.Bytes, (folder / file.Name).string());
    }
    for (std::size_t i = 0; i < Files.size(); ++i) {
      const fs::path target = folder / Files[i].Name;
      fs::rename(temporaries[i], target, error);
      if (error)
        Fail(target.string(), error.message());
    }
  } catch (...) {
    removeTemporaries();
    throw;
  }
  for (const std::string &name : Obsolete) {
    fs::remove(folder / name, error);
    if (error)
      Fail((folder / name).string(), error.message());
  }
}

std::vector<std::string> ExistingResultFiles(const std::string &Folder, const std::vector<std::string> &Names) {
  std::vector<std::string> existing;
  std::error_code error;
  for (const std::string &name : Names)
    if (std::filesystem::exists(std::filesystem::path(Folder) / name, error))
      existing.push_back(name);
  return existing;
}
