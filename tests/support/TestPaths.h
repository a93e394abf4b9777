#pragma once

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

} // namespace fociscope::test
