#include "ShellText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(const std::string &Text) {
  std::size_t first = 0;
  std::size_t last = Text.size();
  while (first < last && IsBlankOrControl(Text[first]))
    ++first;
  while (last > first && IsBlankOrControl(Text[last - 1]))
    --last;
  return Text.substr(first, last - first);
}

} // namespace

std::optional<int> ParseRoiSizeText(const std::string &Text) {
  std::string text = Trim(Text);
  if (text.empty())
    return std::nullopt;
  if (text.back() == 'x')
    text.pop_back();
  if (text.empty())
    return std::nullopt;
  if (text.back() == 'p')
    text.pop_back();
  text = Trim(text);
  if (text.empty())
    return std::nullopt;
  // A sign and decimal digits, nothing else.
  std::size_t digits = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits == text.size())
    return std::nullopt;
  for (std::size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9')
      return std::nullopt;
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
    return std::nullopt;
  return static_cast<int>(value);
}

std::string RoiSizeText(int N) {
  return Format("%d px", N);
}
