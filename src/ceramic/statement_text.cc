/*
 * Small text and key helpers without shared state, used to build statements and to match column
 * names. None of them consults the locale.
 */
#include "ceramic/statement_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace ceramic {

namespace {
constexpr int kFixedDecimals = 6;
constexpr char kKeyPlaceholder[] = "%d";

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string FormatKeyStatement(const char* format, int32_t value) {
  std::string text = format;
  const size_t at = text.find(kKeyPlaceholder);
  // Only the first placeholder is replaced, and a format without one comes back unchanged.
  if (at != std::string::npos) text.replace(at, std::strlen(kKeyPlaceholder), std::to_string(value));
  return text;
}

std::string FixedSixDecimals(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double has 309 integer digits; 6 decimals, sign and point.
  std::array<char, 400> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::fixed, kFixedDecimals);
  // Not expected with this buffer: the longest result takes 309 digits, a point, 6 decimals and a
  // sign, 317 characters in all.
  if (ec != std::errc()) return "nan";
  std::string text(buffer.data(), end);
  // "-0.000000" is a negative value that rounded to zero: the insert stores 0.
  if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);
  return text;
}

bool SameColumnName(const std::string& column, const char* field) {
  const size_t n = std::strlen(field);
  // Comparing lengths first keeps "id" from matching a longer name such as "idx", and bounds the
  // loop for both strings.
  if (column.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (FoldAscii(column[i]) != FoldAscii(field[i])) return false;
  }
  return true;
}

bool NextKey(int32_t largest, int32_t* next) {
  // Tested before adding, because signed overflow is undefined. At 2147483647 the result is false
  // and *next is not touched.
  if (largest == std::numeric_limits<int32_t>::max()) return false;
  *next = largest + 1;
  return true;
}

}  // namespace ceramic
