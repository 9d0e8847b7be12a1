/*
 * Turns the text of one input field into a typed engine value, and guesses column types from
 * fields. FieldToValue settles NULL first, then picks a parser by the column's type; the parsers
 * return false on bad text, some with a reason, and Bad builds the message with column, type and
 * value. ColumnGuess goes the other way: Add rules out types that a field does not fit, and Column
 * picks from what is left. Both rest on the same whole-number, real and date parsers. Add must see
 * the fields before Column is asked.
 */
#include "tools/import_values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "jet/value/column_type.h"

namespace tools {
namespace {

using jet::ColumnType;
using jet::Value;
using platform::Status;

constexpr int kCurrencyDecimals = 4;
constexpr int kTwoDigitYearPivot = 30;  // 00..29: 2000s, 30..99: 1900s
// Added to a day count from 1970, this makes 1899-12-30 day 0 and 1970-01-01 day 25569.
constexpr int64_t kDaysFrom1970To1899_12_30 = 25569;
constexpr double kSecondsPerDay = 86400.0;
constexpr size_t kGuidBytes = 16;
constexpr size_t kLongestText = 255;  // UTF-16 code units of a Text column

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds ASCII letters only; other bytes must be equal.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// from_chars takes a leading '-' but no '+', so one '+' is dropped first. The check of the end
// pointer refuses trailing text such as "12x", and a number beyond int64_t fails through r.ec.
bool ParseWhole(std::string_view text, int64_t* out) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The range is that of Real: "1e39" parses as a double but not as a float. from_chars ignores the
// locale, so the decimal point is always '.'.
template <typename Real>
bool ParseReal(std::string_view text, Real* out) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Export writes a Double with 16 significant digits, so the largest ones
// come out a little beyond the largest Double (1.797693134862316e+308):
// such a number is taken as the largest.
bool ParseDouble(std::string_view text, double* out) {
  if (ParseReal(text, out)) return true;
  constexpr long double kLargestShown = 1.797693134862316e308L;
  long double wide = 0;
  // The second attempt needs a long double wider than double; where the two are the same size,
  // such a number is refused.
  if (sizeof(long double) == sizeof(double) || !ParseReal(text, &wide)) return false;
  if (wide > kLargestShown || wide < -kLargestShown) return false;
  *out = wide < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  // Only a number really beyond the largest Double is taken as the largest. Anything else that
  // failed above still fails, so *out counts only when true is returned.
  return std::fabs(wide) > static_cast<long double>(std::numeric_limits<double>::max());
}

// A plain decimal number: sign, digits, optional point and digits.
struct DecimalText {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

// "-12.5" gives negative, "12" and "5". One side may be empty (".5", "5."), but "." or a bare sign
// fails, and so does an exponent, as 'e' is no digit. The parts are views into text, and *out must
// be fresh because negative is set only when a sign is there.
bool SplitDecimal(std::string_view text, DecimalText* out) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    out->negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  out->whole = text.substr(0, point);
  out->fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (out->whole.empty() && out->fraction.empty()) return false;
  if (point != std::string_view::npos && out->fraction.empty() && out->whole.empty()) return false;
  for (char c : out->whole) {
    if (!IsDigit(c)) return false;
  }
  for (char c : out->fraction) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Builds the amount as an integer count of 1/10000, so no binary rounding comes in. The magnitude
// is unsigned because the lowest value, -2^63, has no positive int64_t counterpart.
bool ParseCurrency(std::string_view text, int64_t* out, std::string* why) {
  DecimalText d;
  if (!SplitDecimal(text, &d)) return false;
  if (d.fraction.size() > kCurrencyDecimals) {
    *why = " (Currency keeps 4 decimals)";
    return false;
  }
  // Magnitude in 1/10000, up to 2^63 for a negative value.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) +
                         (d.negative ? 1u : 0u);
  uint64_t m = 0;
  auto push = [&](char c) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests m * 10 + digit <= limit without computing it, since the product itself could wrap.
    if (m > (limit - digit) / 10) return false;
    m = m * 10 + digit;
    return true;
  };
  for (char c : d.whole) {
    if (!push(c)) return false;
  }
  // Missing decimals are pushed as zeros: 12.5 pushes 1, 2, 5, 0, 0, 0 and gives 125000.
  for (size_t i = 0; i < kCurrencyDecimals; ++i) {
    if (!push(i < d.fraction.size() ? d.fraction[i] : '0')) {
      *why = " (out of Currency's range)";
      return false;
    }
  }
  *out = d.negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
  return true;
}

// Writes the number as one integer scaled by the column's scale, checks its digit count against
// the precision, then converts it to 128 bits. *out is filled only on success.
bool ParseDecimal(std::string_view text, const jet::ColumnDef& c, jet::Decimal* out,
                  std::string* why) {
  DecimalText d;
  if (!SplitDecimal(text, &d)) return false;
  if (d.fraction.size() > c.scale) {
    *why = " (the column keeps " + std::to_string(c.scale) + " decimals)";
    return false;
  }
  std::string digits(d.whole);
  digits.append(d.fraction);
  // The check above keeps this subtraction from wrapping. With scale 2, "1.5" becomes "150".
  digits.append(c.scale - d.fraction.size(), '0');
  // Leading zeros do not count towards the precision; the last digit stays, so "000" is still one
  // zero.
  size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  // A lone zero passes whatever the precision, even 0.
  if (digits.size() - lead > c.precision && !(digits.size() - lead == 1 && digits[lead] == '0')) {
    *why = " (the column holds " + std::to_string(c.precision) + " digits)";
    return false;
  }
  // The magnitude as four 32-bit words, most significant first.
  std::array<uint32_t, 4> w{};
  // Long multiplication: for each digit the whole number is multiplied by 10 and the digit added,
  // from the lowest word up, the upper half of cur carrying into the next word.
  for (size_t i = lead; i < digits.size(); ++i) {
    uint64_t carry = static_cast<uint64_t>(digits[i] - '0');
    for (size_t k = w.size(); k > 0; --k) {
      const uint64_t cur = static_cast<uint64_t>(w[k - 1]) * 10 + carry;
      w[k - 1] = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
    // A carry out of the top word means the number needs more than 128 bits.
    if (carry != 0) return false;
  }
  out->negative = d.negative;
  out->precision = c.precision;
  out->scale = c.scale;
  out->high = (static_cast<uint64_t>(w[0]) << 32) | w[1];
  out->low = (static_cast<uint64_t>(w[2]) << 32) | w[3];
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too, so yoe stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (m + 9) % 12;
  // Days before the month, counted from March: for April mp is 1 and (153 + 2) / 5 = 31.
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years. For 1970-01-01, era 4 and doe 135080 give 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, as it indexes the table; ParseDateTime tests the month before it calls this.
int DaysInMonth(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits (1..4) at text[*i].
bool Digits(std::string_view text, size_t* i, size_t min, size_t max, int* out) {
  size_t n = 0;
  int v = 0;
  while (*i + n < text.size() && n < max && IsDigit(text[*i + n])) {
    v = v * 10 + (text[*i + n] - '0');
    ++n;
  }
  // With too few digits neither the position nor *out changes. Digits past max are left for the
  // caller's next step to refuse.
  if (n < min) return false;
  *i += n;
  *out = v;
  return true;
}

// A mismatch leaves the position alone, so it also serves for optional characters.
bool Take(std::string_view text, size_t* i, char c) {
  if (*i < text.size() && text[*i] == c) {
    ++*i;
    return true;
  }
  return false;
}

std::string ShownValue(const InputField& field) {
  return field.kind == FieldKind::kBare || field.kind == FieldKind::kBool
             ? field.text
             : QuoteForMessage(field.text);
}

// what completes the phrase "is not ...", so callers pass words like "a whole number" or "in the
// range 0..255". A type the engine has no name for is shown by its code.
Status Bad(const jet::ColumnDef& c, const InputField& field, const std::string& what) {
  return Status::InvalidArgument("column '" + c.name + "' (" +
                                 (jet::IsKnownColumnType(static_cast<uint8_t>(c.type))
                                      ? jet::ColumnTypeName(c.type)
                                      : "type code " + std::to_string(static_cast<int>(c.type))) +
                                 "): " + ShownValue(field) + " is not " + what);
}

// Takes either case and no separators. On a bad digit *out holds the bytes decoded so far.
bool Hex(std::string_view text, std::string* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  out->reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

bool ParseGuid(std::string_view text, std::array<uint8_t, kGuidBytes>* out) {
  if (!text.empty() && text.front() == '{') {
    // A lone '{' fails here too, so the size below is at least 2 and the subtraction cannot wrap.
    if (text.back() != '}') return false;
    text = text.substr(1, text.size() - 2);
  }
  static const size_t kGroups[] = {8, 4, 4, 4, 12};
  std::string digits;
  size_t i = 0;
  for (size_t g = 0; g < 5; ++g) {
    if (g > 0 && !Take(text, &i, '-')) return false;
    for (size_t k = 0; k < kGroups[g]; ++k, ++i) {
      if (i >= text.size() || HexDigit(text[i]) < 0) return false;
      digits.push_back(text[i]);
    }
  }
  if (i != text.size()) return false;
  std::string bytes;
  if (!Hex(digits, &bytes)) return false;
  // The first three groups are little-endian in the stored bytes.
  static const size_t kOrder[kGuidBytes] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  // Byte k of the text goes to place kOrder[k]: a first group of 01020304 is stored as 04 03 02
  // 01.
  for (size_t k = 0; k < kGuidBytes; ++k) (*out)[kOrder[k]] = static_cast<uint8_t>(bytes[k]);
  return true;
}

size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    // Continuation bytes add nothing. A lead byte from 0xF0 up starts a four-byte character, which
    // takes a surrogate pair in UTF-16.
    if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

}  // namespace

bool ParseDateTime(std::string_view text, double* days) {
  size_t i = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  int64_t full_year = 0;
  // A '-' at index 4 means year first. The slash form cannot have one there, so the choice needs
  // no backtracking.
  if (text.size() >= 5 && text[4] == '-') {
    if (!Digits(text, &i, 4, 4, &year) || !Take(text, &i, '-') ||
        !Digits(text, &i, 1, 2, &month) || !Take(text, &i, '-') || !Digits(text, &i, 1, 2, &day)) {
      return false;
    }
    full_year = year;
  } else {
    const size_t year_start = (Digits(text, &i, 1, 2, &month) && Take(text, &i, '/') &&
                               Digits(text, &i, 1, 2, &day) && Take(text, &i, '/'))
                                  ? i
                                  : std::string_view::npos;
    if (year_start == std::string_view::npos || !Digits(text, &i, 2, 4, &year)) return false;
    const size_t year_digits = i - year_start;
    // Only two or four digits make a year. Two are widened around the pivot: 29 gives 2029, 30
    // gives 1930.
    if (year_digits == 3) return false;
    full_year = year_digits == 2 ? (year < kTwoDigitYearPivot ? 2000 + year : 1900 + year) : year;
  }
  int hour = 0;
  int minute = 0;
  int second = 0;
  // The time is optional, and so are its seconds; but a ':' after the minutes must be followed by
  // two digits.
  if (i < text.size()) {
    if (!Take(text, &i, ' ') && !Take(text, &i, 'T')) return false;
    if (!Digits(text, &i, 1, 2, &hour) || !Take(text, &i, ':') || !Digits(text, &i, 2, 2, &minute)) {
      return false;
    }
    if (Take(text, &i, ':') && !Digits(text, &i, 2, 2, &second)) return false;
  }
  if (i != text.size()) return false;
  // The order matters: the month is known to be 1..12 before DaysInMonth uses it.
  if (full_year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(full_year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  const int64_t whole = DaysFromCivil(full_year, month, day) + kDaysFrom1970To1899_12_30;
  // The time is added to the size of the day number, not to its value: 1899-12-29 06:00 is day -1
  // with a fraction of 0.25, stored as -1.25.
  const double fraction = (hour * 3600 + minute * 60 + second) / kSecondsPerDay;
  // Before 1899-12-30 the day counts back and the time still runs forward.
  *days = whole < 0 ? static_cast<double>(whole) - fraction : static_cast<double>(whole) + fraction;
  return true;
}

Status FieldToValue(const jet::ColumnDef& c, const InputField& field, bool binary_hex,
                    Value* out) {
  // Only kNull gives NULL. An empty quoted field goes on as text: it is valid for a Text column
  // and fails for a number. After this the kind no longer affects parsing, so a quoted "12" fits a
  // number column.
  if (field.kind == FieldKind::kNull) {
    *out = Value::Null();
    return Status::Ok();
  }
  const std::string& text = field.text;
  int64_t whole = 0;
  // Leaves the number in whole. The integer cases narrow it only after an ok status, so their
  // casts lose nothing.
  auto whole_in = [&](int64_t lo, int64_t hi) -> Status {
    if (!ParseWhole(text, &whole)) return Bad(c, field, "a whole number");
    if (whole < lo || whole > hi) {
      return Bad(c, field, "in the range " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    return Status::Ok();
  };
  switch (c.type) {
    case ColumnType::kBoolean:
      if (text == "1" || text == "-1" || EqualsIgnoringCase(text, "true")) {
        *out = Value::Bool(true);
      } else if (text == "0" || EqualsIgnoringCase(text, "false")) {
        *out = Value::Bool(false);
      } else {
        return Bad(c, field, "a Yes/No value (0, 1, true or false)");
      }
      return Status::Ok();
    case ColumnType::kByte: {
      Status s = whole_in(0, UINT8_MAX);
      if (s.ok()) *out = Value::Byte(static_cast<uint8_t>(whole));
      return s;
    }
    case ColumnType::kInt16: {
      Status s = whole_in(INT16_MIN, INT16_MAX);
      if (s.ok()) *out = Value::Int16(static_cast<int16_t>(whole));
      return s;
    }
    case ColumnType::kInt32: {
      Status s = whole_in(INT32_MIN, INT32_MAX);
      if (s.ok()) *out = Value::Int32(static_cast<int32_t>(whole));
      return s;
    }
    case ColumnType::kCurrency: {
      int64_t v = 0;
      std::string why;
      if (!ParseCurrency(text, &v, &why)) return Bad(c, field, "an amount" + why);
      *out = Value::Currency(v);
      return Status::Ok();
    }
    case ColumnType::kFloat: {
      float f = 0;
      if (!ParseReal(text, &f)) return Bad(c, field, "a number in Single's range");
      *out = Value::Float(f);
      return Status::Ok();
    }
    case ColumnType::kDouble: {
      double d = 0;
      if (!ParseDouble(text, &d)) return Bad(c, field, "a number in Double's range");
      *out = Value::Double(d);
      return Status::Ok();
    }
    case ColumnType::kDateTime: {
      double days = 0;
      if (!ParseDateTime(text, &days)) {
        return Bad(c, field, "a date (MM/DD/YY HH:MM:SS or YYYY-MM-DD HH:MM:SS)");
      }
      *out = Value::DateTime(days);
      return Status::Ok();
    }
    case ColumnType::kText:
    case ColumnType::kMemo:
      *out = Value::Text(text);
      return Status::Ok();
    case ColumnType::kGuid: {
      std::array<uint8_t, kGuidBytes> g{};
      if (!ParseGuid(text, &g)) {
        return Bad(c, field, "a GUID ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})");
      }
      *out = Value::Guid(g);
      return Status::Ok();
    }
    case ColumnType::kDecimal: {
      jet::Decimal d;
      std::string why;
      if (!ParseDecimal(text, c, &d, &why)) return Bad(c, field, "a decimal number" + why);
      *out = Value::FromDecimal(d);
      return Status::Ok();
    }
    default: {
      // Binary, OLE, and the raw bytes of types the engine does not know.
      if (!binary_hex) {
        *out = Value::Binary(text);
        return Status::Ok();
      }
      // With binary_hex the text must be hex digits; without it the field's bytes were stored as
      // they stand above.
      std::string bytes;
      if (!Hex(text, &bytes)) return Bad(c, field, "hex digits (two per byte)");
      *out = Value::Binary(std::move(bytes));
      return Status::Ok();
    }
  }
}

void ColumnGuess::Add(const InputField& field) {
  // NULL fits each type, so it rules nothing out and does not count as evidence.
  if (field.kind == FieldKind::kNull) return;
  any_ = true;
  longest_ = std::max(longest_, Utf16Length(field.text));
  // Each flag can only go from true to false, so the order of the fields does not matter.
  all_bool_ = all_bool_ && field.kind == FieldKind::kBool;
  const bool number = field.kind == FieldKind::kBare;
  int64_t whole = 0;
  double real = 0;
  // A whole number beyond 32 bits, such as 3000000000, clears this flag but not all_number_, and
  // the column becomes a Double.
  all_long_ = all_long_ && number && ParseWhole(field.text, &whole) && whole >= INT32_MIN &&
              whole <= INT32_MAX;
  all_number_ = all_number_ && number && ParseReal(field.text, &real);
  // Only quoted text can be a date; an unquoted CSV date clears this flag. real is mere scratch
  // space here.
  all_date_ = all_date_ && field.kind == FieldKind::kString && ParseDateTime(field.text, &real);
}

jet::NewColumn ColumnGuess::Column(const std::string& name) const {
  jet::NewColumn c;
  c.name = name;
  c.type = ColumnType::kText;
  c.text_length = kLongestText;
  // With nothing but NULLs seen the flags prove nothing, so the column stays Text.
  if (!any_) return c;
  // The order goes from narrow to wide: whole numbers also pass as reals, so all_long_ must be
  // tested before all_number_. Length matters only when no other type fits, and 256 UTF-16 units
  // already make it a Memo.
  if (all_bool_) {
    c.type = ColumnType::kBoolean;
  } else if (all_long_) {
    c.type = ColumnType::kInt32;
  } else if (all_number_) {
    c.type = ColumnType::kDouble;
  } else if (all_date_) {
    c.type = ColumnType::kDateTime;
  } else if (longest_ > kLongestText) {
    c.type = ColumnType::kMemo;
  }
  return c;
}

}  // namespace tools
