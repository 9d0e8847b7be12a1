/*
 * Turns stored column values into readable forms: Decimal text and doubles, Guid text and calendar
 * dates. The functions work on their object or arguments alone and keep no state between calls.
 * DateTimeToCivil is the one with a helper: it checks the range, splits the day count into whole
 * days and seconds, and passes the day, rebased to 1970, to CivilFromDays.
 */
#include "jet/value/value.h"

#include <cmath>
#include <cstdio>

#include "jet/file/byte_order.h"

namespace jet {
namespace {

constexpr uint32_t kLongValueLengthMask = 0x3FFFFFFF;
constexpr double kSecondsPerDay = 86400.0;
// Date/Time values Access accepts: years 100..9999; allow a margin.
constexpr double kMinDays = -700000.0;
constexpr double kMaxDays = 3000000.0;

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar, inverted.
void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  // Counts from 0000-03-01 instead, so that a leap day falls at the end of its year. Day 11017
  // becomes 730485, which is era 5 with remainder 0: 2000-03-01.
  z += 719468;
  // Rounds down for negative z too, which keeps doe within 0..146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

}  // namespace

uint32_t LongValueRef::length() const { return LoadU32(field.data()) & kLongValueLengthMask; }

std::string Decimal::ToString() const {
  // Magnitude to decimal digits by repeated division of the 128-bit number.
  uint32_t w[4] = {static_cast<uint32_t>(high >> 32), static_cast<uint32_t>(high),
                   static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(low)};
  std::string digits;
  bool zero = false;
  while (!zero) {
    uint64_t rem = 0;
    zero = true;
    for (uint32_t& word : w) {
      // The words run from the most significant down, and rem is below 10, so cur / 10 still fits
      // 32 bits.
      uint64_t cur = (rem << 32) | word;
      word = static_cast<uint32_t>(cur / 10);
      rem = cur % 10;
      if (word != 0) zero = false;
    }
    digits.push_back(static_cast<char>('0' + rem));
  }
  while (digits.size() <= scale) digits.push_back('0');
  std::string out;
  if (negative) out.push_back('-');
  for (size_t i = digits.size(); i > 0; --i) {
    // The padding above guarantees a digit before the point: magnitude 5 with scale 3 gives
    // "0.005".
    if (i == scale && scale > 0) out.push_back('.');
    out.push_back(digits[i - 1]);
  }
  return out;
}

double Decimal::ToDouble() const {
  double m = static_cast<double>(high) * 18446744073709551616.0 + static_cast<double>(low);
  double v = m / std::pow(10.0, scale);
  return negative ? -v : v;
}

std::string Value::GuidString() const {
  if (s_.size() != 16) return std::string();
  auto b = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(s_[i])); };
  char buf[40];
  std::snprintf(buf, sizeof buf,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b(3),
                b(2), b(1), b(0), b(5), b(4), b(7), b(6), b(8), b(9), b(10), b(11), b(12), b(13),
                b(14), b(15));
  return buf;
}

bool DateTimeToCivil(double days, CivilTime* out) {
  // Must come before the cast to int64_t, which is undefined for a double out of its range.
  if (!std::isfinite(days) || days < kMinDays || days > kMaxDays) return false;
  // Negative values: the integer part counts days back, the fraction still
  // runs forward from midnight.
  double whole = std::trunc(days);
  // For -1.25 this gives day -1 and 0.25, which is 1899-12-29 06:00.
  double fraction = std::fabs(days - whole);
  int64_t day = static_cast<int64_t>(whole);
  int64_t seconds = static_cast<int64_t>(std::llround(fraction * kSecondsPerDay));
  // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes day 2 at 00:00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    day += 1;
  }
  // 1899-12-30 is day -25569 relative to 1970-01-01.
  CivilFromDays(day - 25569, &out->year, &out->month, &out->day);
  out->hour = static_cast<int>(seconds / 3600);
  out->minute = static_cast<int>((seconds / 60) % 60);
  out->second = static_cast<int>(seconds % 60);
  return true;
}

}  // namespace jet
