/*
 * Fits statement values into a column's storage kind and puts stored values in order.
 * ConvertToColumn switches on the column's type, takes a number, a scaled integer, a day count or
 * GUID bytes from the helpers, checks the range or length where there is one, and builds the
 * jet::Value. A type the column does not take leaves the switch by break and gets the general
 * mismatch reason, while a value of the right type that does not fit sets its own. CompareCells
 * tries text keys, then integers, then doubles, then raw bytes. No state is kept between calls.
 */
#include "sql/column_value.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "jet/value/index_key.h"
#include "jet/value/sort_general.h"
#include "jet/value/text.h"

namespace sql {
namespace {

using jet::ColumnType;
using jet::ValueKind;

// Currency is held as a count of ten-thousandths, so 1.5 is stored as 15000. The scale of 4 that
// ConvertToColumn passes to ScaledOf has to agree with this.
constexpr int64_t kCurrencyScale = 10000;
// Day counts of the civil-date algorithm: 1970-01-01 is day 719468 from
// 0000-03-01; Jet's day 0, 1899-12-30, lies 25569 days before 1970-01-01.
constexpr int64_t kUnixEpochFromCivil = 719468;
constexpr int64_t kJetDaysBeforeUnix = 25569;

// Bool counts as an integer kind here, so CompareCells has to exclude it itself before comparing
// integers.
bool IsIntegerKind(ValueKind k) {
  return k == ValueKind::kBool || k == ValueKind::kByte || k == ValueKind::kInt16 ||
         k == ValueKind::kInt32;
}

// The number a statement value stands for; false for text, binary, NULL.
bool NumberOf(const Datum& v, double* out) {
  if (v.type() == DatumType::kInteger) {
    *out = static_cast<double>(v.integer());
    return true;
  }
  if (v.type() == DatumType::kReal) {
    *out = v.real();
    return true;
  }
  return false;
}

// An integral value for an integer column: integers as they are, reals
// rounded half away from zero as Jet stores them.
bool IntegerOf(const Datum& v, int64_t* out) {
  if (v.type() == DatumType::kInteger) {
    *out = v.integer();
    return true;
  }
  // The bound of 9.2e18 lies just under 2^63 (about 9.223e18), so llround cannot overflow. 2.5
  // becomes 3 and -2.5 becomes -3.
  if (v.type() == DatumType::kReal && std::isfinite(v.real()) && std::fabs(v.real()) < 9.2e18) {
    *out = std::llround(v.real());
    return true;
  }
  return false;
}

// Fixed-point value of a decimal spelling ("-12.345", "1.5e3") with `scale`
// decimals, rounded half away from zero. False when it does not fit 63 bits.
bool ScaledOf(const Datum& v, int scale, int64_t* out) {
  if (v.type() == DatumType::kInteger) {
    int64_t x = v.integer();
    for (int i = 0; i < scale; ++i) {
      // Integers are scaled without passing through a double, so every digit survives: 5 with
      // scale 4 gives 50000.
      if (__builtin_mul_overflow(x, int64_t{10}, &x)) return false;
    }
    *out = x;
    return true;
  }
  if (v.type() != DatumType::kReal) return false;
  std::string digits = v.has_exact_digits() ? v.bytes() : std::string();
  // A real without a literal spelling has only its double to scale, so its result is as exact as
  // that double.
  if (digits.empty()) {
    double scaled = v.real() * std::pow(10.0, scale);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return false;
    *out = std::llround(scaled);
    return true;
  }
  bool negative = false;
  size_t i = 0;
  if (i < digits.size() && (digits[i] == '-' || digits[i] == '+')) negative = digits[i++] == '-';
  std::string mantissa;
  int exponent = 0;
  bool point = false;
  for (; i < digits.size(); ++i) {
    char c = digits[i];
    if (c >= '0' && c <= '9') {
      mantissa += c;
      // The point is dropped from the mantissa and remembered in the exponent: "12.345" becomes
      // 12345 with exponent -3.
      if (point) --exponent;
    } else if (c == '.') {
      point = true;
    } else if (c == 'e' || c == 'E') {
      // The written exponent adds to the one counted from the decimals, so "1.5e3" gives mantissa
      // 15 and exponent -1 + 3 = 2. Everything after the e is consumed here, hence the break.
      exponent += std::atoi(digits.c_str() + i + 1);
      break;
    }
  }
  exponent += scale;
  // mantissa * 10^exponent, rounded to an integer.
  // The magnitude only grows digit by digit, so any overflow on the way
  // means the whole value does not fit either.
  uint64_t x = 0;
  int round_digit = 0;
  // How many digits, counted from the front of the mantissa, form the integer result. With scale
  // 4, "12.34567" has 7 digits and exponent -5 + 4 = -1, so keep is 6: 123456 is kept, the next
  // digit 7 rounds it up to 123457. "12.345" has 5 digits and exponent 1, so keep is 6 and one
  // zero is appended: 123450.
  const int keep = static_cast<int>(mantissa.size()) + exponent;
  if (keep > 30) return false;
  for (int k = 0; k < std::max(keep, 0); ++k) {
    // Positions past the end of the mantissa stand for the zeros that a positive exponent appends.
    const uint64_t digit =
        k < static_cast<int>(mantissa.size()) ? static_cast<uint64_t>(mantissa[k] - '0') : 0;
    if (__builtin_mul_overflow(x, uint64_t{10}, &x) || __builtin_add_overflow(x, digit, &x)) {
      return false;
    }
  }
  // The first dropped digit alone decides rounding half away from zero, because x is a magnitude
  // and the sign is applied later. With a negative keep the value is below a tenth of the last
  // place, so the digit stays 0 and the result is 0.
  if (keep >= 0 && keep < static_cast<int>(mantissa.size())) round_digit = mantissa[keep] - '0';
  if (round_digit >= 5 && __builtin_add_overflow(x, uint64_t{1}, &x)) return false;
  // Keeps both the cast and the negation below within int64_t.
  if (x > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  *out = negative ? -static_cast<int64_t>(x) : static_cast<int64_t>(x);
  return true;
}

std::string Mismatch(const Datum& v, const jet::ColumnDef& c) {
  return std::string(DatumTypeName(v.type())) + " does not fit a " + jet::ColumnTypeName(c.type) +
         " column";
}

bool ParseGuid(std::string_view text, std::string* bytes) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, first three groups little-endian.
  std::string hex;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    else if (c != '{' && c != '}' && c != '-') return false;
  }
  // Braces and dashes were skipped wherever they stood, so the count of hex digits is what decides
  // whether the text is a GUID.
  if (hex.size() != 32) return false;
  uint8_t raw[16];
  for (int i = 0; i < 16; ++i) {
    raw[i] = static_cast<uint8_t>(std::stoi(hex.substr(static_cast<size_t>(i) * 2, 2), nullptr, 16));
  }
  // Reverses the bytes within the first three groups and leaves the last eight in place:
  // 00112233-4455-6677 is stored as 33 22 11 00 55 44 77 66.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  bytes->clear();
  for (int i : order) bytes->push_back(static_cast<char>(raw[i]));
  return true;
}

}  // namespace

bool ParseDateTime(std::string_view text, double* days) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::string t(text);
  int n = std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  // sscanf returns how many fields it filled: 3 for a date alone, 5 with hours and minutes, 6 with
  // seconds. A count of 4 is an hour without minutes and is refused.
  if (n != 3 && n != 5 && n != 6) return false;
  if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59) {
    return false;
  }
  // Days from civil (Howard Hinnant's algorithm), shifted to Jet's epoch.
  const int yy = y - (mo <= 2 ? 1 : 0);
  const int era = yy / 400;
  const int yoe = yy - era * 400;
  // Days since 1 March. Years are counted from March so that a leap day comes last, which is why
  // January and February belong to the year before. 1899-12-30 gives doy 304, doe 109511 and, with
  // era 4, 584388 + 109511 = 693899 days, which the two epoch constants bring to 0.
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t day = static_cast<int64_t>(era) * 146097 + doe - kUnixEpochFromCivil + kJetDaysBeforeUnix;
  // The part of the day that has passed; on a negative day it is subtracted below, so 1899-12-29
  // 06:00 becomes -1.25, not -0.75.
  const double fraction = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
  // Jet counts the time forwards also on negative days.
  *days = day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
  return true;
}

bool ConvertToColumn(const Datum& value, const jet::ColumnDef& column, jet::Value* out,
                     std::string* why) {
  // NULL is settled before the switch, so it converts even for a column type that the switch does
  // not handle.
  if (value.is_null()) {
    *out = jet::Value::Null();
    return true;
  }
  double number = 0;
  int64_t integer = 0;
  switch (column.type) {
    case ColumnType::kBoolean:
      // Any nonzero number is true, 0.5 included, as nothing is rounded first.
      if (!NumberOf(value, &number)) break;
      *out = jet::Value::Bool(number != 0);
      return true;
    case ColumnType::kByte:
    case ColumnType::kInt16:
    case ColumnType::kInt32: {
      if (!IntegerOf(value, &integer)) break;
      const int64_t lo = column.type == ColumnType::kByte    ? 0
                         : column.type == ColumnType::kInt16 ? INT16_MIN
                                                             : INT32_MIN;
      const int64_t hi = column.type == ColumnType::kByte    ? 255
                         : column.type == ColumnType::kInt16 ? INT16_MAX
                                                             : INT32_MAX;
      // The check is made on the 64-bit value, before the narrowing casts below could wrap it: 300
      // for a Byte column is refused instead of becoming 44.
      if (integer < lo || integer > hi) {
        *why = DescribeDatum(value) + " is out of the range of a " +
               jet::ColumnTypeName(column.type) + " column";
        return false;
      }
      if (column.type == ColumnType::kByte) *out = jet::Value::Byte(static_cast<uint8_t>(integer));
      else if (column.type == ColumnType::kInt16) *out = jet::Value::Int16(static_cast<int16_t>(integer));
      else *out = jet::Value::Int32(static_cast<int32_t>(integer));
      return true;
    }
    case ColumnType::kCurrency:
      // ScaledOf returns false both for a non-number and for an overflow. Sorting out the type
      // first lets a failure below be reported as out of range.
      if (value.type() != DatumType::kInteger && value.type() != DatumType::kReal) break;
      if (!ScaledOf(value, 4, &integer)) {
        *why = DescribeDatum(value) + " is out of the range of a Currency column";
        return false;
      }
      *out = jet::Value::Currency(integer);
      return true;
    case ColumnType::kFloat:
      if (!NumberOf(value, &number)) break;
      // Checked as a double, because a finite number beyond the float range has no defined
      // conversion to float.
      if (std::fabs(number) > std::numeric_limits<float>::max()) {
        *why = DescribeDatum(value) + " is out of the range of a Single column";
        return false;
      }
      *out = jet::Value::Float(static_cast<float>(number));
      return true;
    case ColumnType::kDouble:
      if (!NumberOf(value, &number)) break;
      *out = jet::Value::Double(number);
      return true;
    case ColumnType::kDateTime:
      // A number is taken directly as Jet's day count; only text is parsed as a calendar date.
      if (NumberOf(value, &number)) {
        *out = jet::Value::DateTime(number);
        return true;
      }
      if (value.type() == DatumType::kText) {
        if (!ParseDateTime(value.bytes(), &number)) {
          *why = DescribeDatum(value) + " is not a date (YYYY-MM-DD HH:MM:SS)";
          return false;
        }
        *out = jet::Value::DateTime(number);
        return true;
      }
      break;
    case ColumnType::kText:
    case ColumnType::kMemo:
      if (value.type() != DatumType::kText) break;
      // The column's length is in bytes and the text is measured in UTF-16 units of two bytes, so
      // a length of 100 allows 50 units. A character outside the Basic Multilingual Plane uses two
      // of them. A length of 0 sets no limit, and Memo is not checked.
      if (column.type == ColumnType::kText && column.length > 0 &&
          jet::Utf8ToUtf16(value.bytes()).size() > column.length / 2u) {
        *why = "text of " + std::to_string(jet::Utf8ToUtf16(value.bytes()).size()) +
               " characters is longer than the column's " + std::to_string(column.length / 2u);
        return false;
      }
      *out = jet::Value::Text(value.bytes());
      return true;
    case ColumnType::kBinary:
    case ColumnType::kLongBinary: {
      // Text is accepted too and contributes its UTF-8 bytes unchanged.
      if (value.type() != DatumType::kBinary && value.type() != DatumType::kText) break;
      const uint64_t size = value.type() == DatumType::kBinary ? value.binary_size()
                                                                : value.bytes().size();
      // For a value with a source the size comes from the source, so a value too long for a Binary
      // column is refused before its bytes are read.
      if (column.type == ColumnType::kBinary && column.length > 0 && size > column.length) {
        *why = "value of " + std::to_string(size) + " bytes is longer than the column's " +
               std::to_string(column.length);
        return false;
      }
      if (value.source() == nullptr) {
        *out = jet::Value::Binary(value.bytes());
        return true;
      }
      // An OLE value stays with its source until the writer stores it; a
      // Binary column's few bytes are read now.
      if (column.type == ColumnType::kLongBinary) {
        *out = jet::Value::BinaryFrom(value.source());
        return true;
      }
      std::string bytes(static_cast<size_t>(size), '\0');
      const platform::Status read = value.source()->ReadAt(
          0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
      if (!read.ok()) {
        *why = read.message();
        return false;
      }
      *out = jet::Value::Binary(std::move(bytes));
      return true;
    }
    case ColumnType::kGuid: {
      std::string bytes;
      // Sixteen raw bytes are taken as already in stored order; only the text form goes through
      // ParseGuid's reordering. Either way exactly 16 bytes reach the copy into g.
      if (value.type() == DatumType::kBinary && value.bytes().size() == 16) {
        bytes = value.bytes();
      } else if (value.type() != DatumType::kText || !ParseGuid(value.bytes(), &bytes)) {
        break;
      }
      std::array<uint8_t, 16> g{};
      std::copy(bytes.begin(), bytes.end(), g.begin());
      *out = jet::Value::Guid(g);
      return true;
    }
    case ColumnType::kDecimal: {
      if (value.type() != DatumType::kInteger && value.type() != DatumType::kReal) break;
      if (!ScaledOf(value, column.scale, &integer)) {
        *why = DescribeDatum(value) + " is out of the range of a Decimal column";
        return false;
      }
      jet::Decimal d;
      d.negative = integer < 0;
      d.precision = column.precision;
      d.scale = column.scale;
      // Decimal keeps sign and magnitude apart. Adding 1 before negating avoids overflow for the
      // smallest int64_t, which an integer with scale 0 can produce; -500 gives 499 + 1 = 500.
      d.low = integer < 0 ? static_cast<uint64_t>(-(integer + 1)) + 1 : static_cast<uint64_t>(integer);
      *out = jet::Value::FromDecimal(d);
      return true;
    }
    default:
      break;
  }
  *why = Mismatch(value, column);
  return false;
}

namespace {

// Moves the surrogates of `text` (halves of characters outside the Basic
// Multilingual Plane, which have no General key) to *moved, in order.
void MoveSurrogates(std::u16string* text, std::u16string* moved) {
  // In the usual case nothing has to move, and the text stays as it is without a copy.
  if (jet::FindUnsupportedGeneralChar(*text) == std::u16string::npos) return;
  std::u16string rest;
  for (char16_t c : *text) (jet::GeneralSortSupports(c) ? rest : *moved) += c;
  text->swap(rest);
}

}  // namespace

int CompareText(std::string_view a_utf8, std::string_view b_utf8) {
  if (a_utf8 == b_utf8) return 0;  // the same text has the same key
  std::u16string a = jet::Utf8ToUtf16(a_utf8);
  std::u16string b = jet::Utf8ToUtf16(b_utf8);
  std::u16string a_moved, b_moved;
  MoveSurrogates(&a, &a_moved);
  MoveSurrogates(&b, &b_moved);
  std::vector<uint8_t> ka, kb;
  // Without surrogates every text has a key.
  platform::IgnoreResult(jet::AppendGeneralTextKey(a, &ka));
  platform::IgnoreResult(jet::AppendGeneralTextKey(b, &kb));
  const int by_key = jet::CompareKeys(ka, kb);
  // The moved surrogates matter only when the keys are equal. A text that has some then sorts
  // after one that has none, since the empty string is the smallest.
  if (by_key != 0) return by_key;
  if (a_moved == b_moved) return 0;
  return a_moved < b_moved ? -1 : 1;
}

bool CellAsDouble(const jet::Value& v, double* out) {
  switch (v.kind()) {
    // True is -1, so it sorts before false and differs from the number 1.
    case ValueKind::kBool: *out = v.as_bool() ? -1.0 : 0.0; return true;
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32: *out = static_cast<double>(v.as_int()); return true;
    case ValueKind::kCurrency:
      *out = static_cast<double>(v.as_int()) / static_cast<double>(kCurrencyScale);
      return true;
    case ValueKind::kFloat:
    case ValueKind::kDouble:
    case ValueKind::kDateTime: *out = v.as_double(); return true;
    case ValueKind::kDecimal: *out = v.as_decimal().ToDouble(); return true;
    default: return false;
  }
}

int CompareCells(const jet::Value& a, const jet::Value& b) {
  if (a.kind() == ValueKind::kText && b.kind() == ValueKind::kText) {
    return CompareText(a.as_text(), b.as_text());
  }
  // Bool is left to CellAsDouble, which gives it the value -1 or 0 when it meets another number.
  if (IsIntegerKind(a.kind()) && IsIntegerKind(b.kind()) && a.kind() != ValueKind::kBool &&
      b.kind() != ValueKind::kBool) {
    return a.as_int() < b.as_int() ? -1 : (a.as_int() > b.as_int() ? 1 : 0);
  }
  // Both sides carry the same scale, so the raw integers compare exactly, where doubles could
  // merge neighbouring amounts above 2^53. Currency against another numeric kind has different
  // units and goes through CellAsDouble.
  if (a.kind() == ValueKind::kCurrency && b.kind() == ValueKind::kCurrency) {
    return a.as_int() < b.as_int() ? -1 : (a.as_int() > b.as_int() ? 1 : 0);
  }
  double x = 0, y = 0;
  if (CellAsDouble(a, &x) && CellAsDouble(b, &y)) return x < y ? -1 : (x > y ? 1 : 0);
  // Reached when at least one side has no numeric value, such as GUID or binary; the order is then
  // that of the bytes.
  const std::string& p = a.as_bytes();
  const std::string& q = b.as_bytes();
  return p < q ? -1 : (p > q ? 1 : 0);
}

}  // namespace sql
