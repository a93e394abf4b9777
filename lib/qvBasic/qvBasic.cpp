#include "qvBasic.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0)
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

std::int64_t RoundHalfEven(double value) {
  // nearbyint follows the current rounding mode; the program never changes
  // it from the default, which is to nearest with ties to even.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

std::string FormatFixed2(double value, char decimalSeparator) {
  // to_chars formats as printf does in the C locale. snprintf would follow
  // the user's LC_NUMERIC, which the GUI toolkit sets from the environment.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  std::string text = error == std::errc() ? std::string(buffer, end) : std::string("nan");
  if (text.size() < 4)
    text.insert(0, 4 - text.size(), ' ');
  if (decimalSeparator != '.')
    for (char &c : text)
      if (c == '.')
        c = decimalSeparator;
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> ParseInteger(std::string_view text, std::int64_t low, std::int64_t high) {
  const char *first = text.data();
  const char *last = first + text.size();
  // from_chars takes a '-' but not a '+'; one sign at most.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-')
      return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last || value < low || value > high)
    return std::nullopt;
  return value;
}
