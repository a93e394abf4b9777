#pragma once

#include <filesystem>
#include <string>

namespace fociscope::test {

// Files checked in under tests/ (fixtures) and files made by the build
// (demo images, generated fixtures).
inline std::string SourcePath(const std::string &relative) {
  return std::string(FOCISCOPE_SOURCE_DIR) + "/" + relative;
}
inline std::string BinaryPath(const std::string &relative) {
  return std::string(FOCISCOPE_BINARY_DIR) + "/" + relative;
}

/// A folder of the build tree for a test's files, made when missing.
inline std::string BinaryDir(const std::string &relative) {
  const std::string dir = BinaryPath(relative);
  std::filesystem::create_directories(dir);
  return dir;
}

} // namespace fociscope::test
