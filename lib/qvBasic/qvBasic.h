#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// \brief Shared types and small helpers of the in-house library: sample
/// arrays, points and rectangles, the general error class, rounding and the
/// fixed number format of the clipboard texts. No Qt here.

using tUInt16s = std::vector<std::uint16_t>;
using tUInt32s = std::vector<std::uint32_t>;
using tInt32s = std::vector<std::int32_t>;

struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend bool operator==(const TPoint &, const TPoint &) = default;
};
using tPoints = std::vector<TPoint>;

/// Right and Bottom are exclusive everywhere except the background area.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  friend bool operator==(const TRect &, const TRect &) = default;
};

/// The general error: carries one of the system's fixed messages.
class EError : public std::runtime_error {
public:
  explicit EError(const std::string &message) : std::runtime_error(message) {}
};

/// printf-style formatting into a std::string ("ROI index (%d) is out of range.").
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// Real to integer, to nearest with ties to even (2.5 -> 2, 3.5 -> 4).
std::int64_t RoundHalfEven(double value);

/// "%4.2f" with the given decimal separator in place of '.'.
std::string FormatFixed2(double value, char decimalSeparator = '.');

/// The text without the blanks and control characters at its ends.
std::string_view TrimBlanks(std::string_view text);

/// A whole decimal integer, with at most one sign, in [low, high]; nothing
/// otherwise (no blanks, no other characters, no overflow).
std::optional<std::int64_t> ParseInteger(std::string_view text, std::int64_t low, std::int64_t high);

template <typename T> constexpr T Min(T a, T b) {
  return b < a ? b : a;
}
template <typename T> constexpr T Max(T a, T b) {
  return a < b ? b : a;
}
