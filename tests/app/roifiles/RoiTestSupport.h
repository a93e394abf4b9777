#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RoiFiles.h"
#include "qvBasic.h"

// Points print as "x,y" in failure messages.
inline void PrintTo(const TPoint &p, std::ostream *out) {
  *out << p.X << "," << p.Y;
}

namespace fociscope::test {

/// "x,y x,y ..." as points.
inline tPoints Pts(const std::string &text) {
  tPoints points;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string token = text.substr(at, end - at);
    if (!token.empty()) {
      const std::size_t comma = token.find(',');
      points.push_back({std::stoi(token.substr(0, comma)), std::stoi(token.substr(comma + 1))});
    }
    at = end + 1;
  }
  return points;
}

/// Expects `f()` to throw ERoiFileError whose message holds every one of `parts`.
template <class F> void ExpectRoiError(F f, const std::vector<std::string> &parts) {
  try {
    f();
    ADD_FAILURE() << "no error, expected one with \"" << parts.front() << "\"";
  } catch (const ERoiFileError &e) {
    for (const std::string &part : parts)
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what() << "\nlacks: " << part;
  }
}

} // namespace fociscope::test
