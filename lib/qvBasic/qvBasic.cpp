#include "qvBasic.h"

#include <cfenv>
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
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%4.2f", value);
  std::string text(buffer);
  if (decimalSeparator != '.')
    for (char &c : text)
      if (c == '.')
        c = decimalSeparator;
  return text;
}
