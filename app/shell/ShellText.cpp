/*
 * Turns the size box's text into an integer ROI size and back.
 */
#include "ShellText.h"

#include <climits>

std::optional<int> ParseRoiSizeText(const std::string &Text) {
  std::string text(TrimBlanks(Text));
  if (text.empty())
    return std::nullopt;
  // The suffix order is fixed: "25 px" loses x, p, then the blank, while "25 xp" keeps its x and
  // is refused.
  if (text.back() == 'x')
    text.pop_back();
  if (text.empty())
    return std::nullopt;
  if (text.back() == 'p')
    text.pop_back();
  text = std::string(TrimBlanks(text));
  if (text.empty())
    return std::nullopt;
  // A sign and decimal digits, nothing else.
  const std::optional<std::int64_t> value = ParseInteger(text, INT_MIN, INT_MAX);
  if (!value)
    return std::nullopt;
  return static_cast<int>(*value);
}

std::string RoiSizeText(int N) {
  return Format("%d px", N);
}
