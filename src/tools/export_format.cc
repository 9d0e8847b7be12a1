/*
 * Turns table rows into CSV, TSV or JSON text, appending to a string the caller owns, so rows can
 * pile up in one buffer. The row writer picks the format once, puts the separators and the final
 * newline itself, and hands each value to that format's value writer. The CSV and TSV writers deal
 * with null first, then try the shared number formatter, and switch on the kind only when it
 * declines. The JSON writer switches on the kind at once, because booleans, currency, decimals and
 * non-finite reals look different there. Nothing is kept between calls.
 */
#include "tools/export_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tools {
namespace {

using jet::Value;
using jet::ValueKind;

// printf's "%.<digits>g" of v. to_chars gives printf's text for a finite
// value, without printf's cost; what is not finite keeps printf's words.
void AppendGeneral(std::string* out, double v, int digits) {
  char buf[64];
  if (!std::isfinite(v)) {
    int n = std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (n > 0) out->append(buf, static_cast<size_t>(n));
    return;
  }
  // to_chars writes no terminating zero, so the length comes from the returned end pointer, here
  // and in the other helpers.
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  out->append(buf, static_cast<size_t>(r.ptr - buf));
}

// The shortest text that reads back (correctly rounded, as from_chars
// reads) to exactly v: a Double as a double, a Single as a float, so a
// Single 0.1 is "0.1", not the digits of its double widening. -0 keeps its
// sign. REQUIRES: v is finite.
template <typename Real>
void AppendShortest(std::string* out, Real v) {
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, static_cast<size_t>(r.ptr - buf));
}

// A Single or Double value's text: printf's "%.8g" / "%.16g" (as
// mdb-export) unless exact, then the shortest exact form.
void AppendReal(const Value& v, bool exact, std::string* out) {
  const double d = v.as_double();
  const bool single = v.kind() == ValueKind::kFloat;
  if (!exact || !std::isfinite(d)) {
    AppendGeneral(out, d, single ? 8 : 16);
  } else if (single) {
    // The cast back to float picks the float overload; as a double, a Single 0.1 would come out as
    // 0.10000000149011612.
    AppendShortest(out, static_cast<float>(d));
  } else {
    // The two modes differ for 0.1 + 0.2: 16 digits give 0.3, the exact form 0.30000000000000004.
    AppendShortest(out, d);
  }
}

void AppendInteger(std::string* out, int64_t v) {
  // The longest value, the smallest int64_t, takes 20 characters with its sign.
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, static_cast<size_t>(r.ptr - buf));
}

std::string CurrencyText(int64_t v) {
  std::string out;
  AppendCurrencyText(v, &out);
  return out;
}

void AppendHex(const std::string& bytes, std::string* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  // The byte must be unsigned: a negative char shifted right would index before the table. 0xAF
  // becomes "AF".
  for (unsigned char c : bytes) {
    out->push_back(kDigits[c >> 4]);
    out->push_back(kDigits[c & 15]);
  }
}

void AppendQuoted(std::string_view s, std::string* out) {
  out->push_back('"');
  // Whole stretches up to each quote, which goes out twice.
  for (size_t quote = s.find('"'); quote != std::string_view::npos; quote = s.find('"')) {
    // The piece copied includes the quote found, and the next line adds its double: a"b goes out
    // as a"" and then b, between the outer quotes.
    out->append(s.substr(0, quote + 1));
    out->push_back('"');
    s.remove_prefix(quote + 1);
  }
  out->append(s);
  out->push_back('"');
}

void AppendTsvEscaped(std::string_view s, std::string* out) {
  for (char c : s) {
    switch (c) {
      case '\t': out->append("\\t"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      // Escaping the backslash also keeps a text consisting of \N apart from the null marker: it
      // is written as \\N.
      case '\\': out->append("\\\\"); break;
      default: out->push_back(c);
    }
  }
}

void AppendJsonString(std::string_view s, std::string* out) {
  out->push_back('"');
  // Unsigned, so that bytes from 0x80 up do not fall under the 0x20 test below; UTF-8 sequences
  // pass through unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out->append(buf);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

// The value's bare text for numeric kinds (shared by every format);
// exact: Single and Double in their shortest exact form.
bool NumberText(const Value& v, bool exact, std::string* out) {
  switch (v.kind()) {
    case ValueKind::kBool: out->append(v.as_bool() ? "1" : "0"); return true;
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32: AppendInteger(out, v.as_int()); return true;
    // as_int() holds ten-thousandths here, so a currency must not share the plain integer case:
    // 123400 means 12.3400.
    case ValueKind::kCurrency: AppendCurrencyText(v.as_int(), out); return true;
    case ValueKind::kFloat:
    case ValueKind::kDouble: AppendReal(v, exact, out); return true;
    case ValueKind::kDecimal: out->append(v.as_decimal().ToString()); return true;
    default: return false;
  }
}

void AppendCsvValue(const Value& v, const ExportStyle& style, std::string* out) {
  // A null leaves the field wholly empty, while an empty text reaches AppendQuoted and becomes a
  // pair of quotes, so the two stay distinct.
  if (v.is_null() || NumberText(v, style.exact, out)) return;
  switch (v.kind()) {
    case ValueKind::kDateTime: AppendQuoted(FormatDateShort(v.as_double()), out); break;
    case ValueKind::kText: AppendQuoted(v.as_text(), out); break;
    case ValueKind::kGuid: AppendQuoted(v.GuidString(), out); break;
    case ValueKind::kBinary:
      if (style.binary == BinaryMode::kHex) {
        // Hex digits never contain a quote, so the plain quotes suffice and the doubling scan is
        // skipped.
        out->push_back('"');
        AppendHex(v.as_bytes(), out);
        out->push_back('"');
      } else {
        AppendQuoted(v.as_bytes(), out);
      }
      break;
    default: break;
  }
}

void AppendTsvValue(const Value& v, const ExportStyle& style, std::string* out) {
  if (v.is_null()) {
    out->append("\\N");
    return;
  }
  // Numbers hold no tab, line break or backslash, so they need no escaping.
  if (NumberText(v, style.exact, out)) return;
  switch (v.kind()) {
    case ValueKind::kDateTime: out->append(FormatDateIso(v.as_double())); break;
    case ValueKind::kText: AppendTsvEscaped(v.as_text(), out); break;
    case ValueKind::kGuid: out->append(v.GuidString()); break;
    case ValueKind::kBinary:
      if (style.binary == BinaryMode::kHex) {
        AppendHex(v.as_bytes(), out);
      } else {
        AppendTsvEscaped(v.as_bytes(), out);
      }
      break;
    default: break;
  }
}

void AppendJsonValue(const Value& v, std::string* out) {
  switch (v.kind()) {
    case ValueKind::kNull: out->append("null"); return;
    // Handled before the default case because NumberText would write 1 or 0 instead of a JSON
    // boolean.
    case ValueKind::kBool: out->append(v.as_bool() ? "true" : "false"); return;
    // A string keeps all four decimals even in a reader that parses JSON numbers as doubles.
    case ValueKind::kCurrency: AppendJsonString(CurrencyText(v.as_int()), out); return;
    case ValueKind::kDecimal: AppendJsonString(v.as_decimal().ToString(), out); return;
    case ValueKind::kFloat:
    case ValueKind::kDouble:
      // JSON has no number for these; import reads the strings back.
      if (std::isnan(v.as_double())) {
        out->append("\"NaN\"");
      } else if (std::isinf(v.as_double())) {
        out->append(v.as_double() < 0 ? "\"-Infinity\"" : "\"Infinity\"");
      } else {
        // Always exact, whatever the style says; the non-finite values NumberText would spell as
        // bare words were taken out above.
        NumberText(v, true, out);
      }
      return;
    case ValueKind::kDateTime: AppendJsonString(FormatDateIso(v.as_double()), out); return;
    case ValueKind::kText: AppendJsonString(v.as_text(), out); return;
    case ValueKind::kGuid: AppendJsonString(v.GuidString(), out); return;
    case ValueKind::kBinary: {
      std::string hex;
      AppendHex(v.as_bytes(), &hex);
      AppendJsonString(hex, out);
      return;
    }
    // The integer kinds end up here and are written as bare numbers.
    default: NumberText(v, true, out); return;
  }
}

}  // namespace

std::string FormatDateShort(double days) {
  jet::CivilTime t;
  if (!jet::DateTimeToCivil(days, &t)) return "01/00/00 00:00:00";
  char buf[64];
  // The remainder of a negative year is negative in C++, so 100 is added and the remainder taken
  // again: 2024 gives 24, and -5 gives 95.
  int64_t yy = ((t.year % 100) + 100) % 100;
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", t.month, t.day,
                static_cast<int>(yy), t.hour, t.minute, t.second);
  return buf;
}

std::string FormatDateIso(double days) {
  std::string out;
  AppendDateIso(days, &out);
  return out;
}

bool AppendDateIso(double days, std::string* out) {
  jet::CivilTime t;
  // Returns before touching *out, so FormatDateIso yields an empty string for such a value.
  if (!jet::DateTimeToCivil(days, &t)) return false;
  if (t.year < 0 || t.year > 9999) {  // years printf writes with a sign or a fifth digit
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d",
                                static_cast<int>(t.year), t.month, t.day, t.hour, t.minute, t.second);
    if (n > 0) out->append(buf, static_cast<size_t>(n));
    return true;
  }
  // "YYYY-MM-DD HH:MM:SS" digit by digit: printf's cost is most of a date's.
  char buf[19];
  // Fills the field from its last digit backwards, which pads with zeros on the left: month 6 at
  // offset 5 becomes "06". The value must not be negative, and digits beyond the width would be
  // dropped, hence the year check above.
  auto put = [&buf](size_t at, int value, size_t digits) {
    for (size_t i = digits; i > 0; --i, value /= 10) {
      buf[at + i - 1] = static_cast<char>('0' + value % 10);
    }
  };
  put(0, static_cast<int>(t.year), 4);
  buf[4] = '-';
  put(5, t.month, 2);
  buf[7] = '-';
  put(8, t.day, 2);
  buf[10] = ' ';
  put(11, t.hour, 2);
  buf[13] = ':';
  put(14, t.minute, 2);
  buf[16] = ':';
  put(17, t.second, 2);
  out->append(buf, sizeof buf);
  return true;
}

void AppendCurrencyText(int64_t v, std::string* out) {
  // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose magnitude does
  // not fit the signed type.
  const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char buf[32];
  char* p = buf;
  // The sign is written separately because the whole part can be zero: -5 is "-0.0005".
  if (v < 0) *p++ = '-';
  // p ends up just past the whole part, where the point goes. For -123400 the whole part is 12 and
  // the fraction 3400, giving "-12.3400".
  p = std::to_chars(p, buf + sizeof buf, mag / 10000).ptr;
  *p = '.';
  uint64_t fraction = mag % 10000;
  // Fills p[4] down to p[1], so leading zeros of the fraction are kept.
  for (int i = 4; i > 0; --i, fraction /= 10) p[i] = static_cast<char>('0' + fraction % 10);
  // The 5 counts the point and the four decimals.
  out->append(buf, static_cast<size_t>(p + 5 - buf));
}

void AppendHeader(const jet::TableDef& table, const ExportStyle& style, std::string* out) {
  // JSON lines carry the column names as keys in each row instead.
  if (!style.header || style.format == ExportFormat::kJsonLines) return;
  char sep = style.format == ExportFormat::kTsv ? '\t' : ',';
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i) out->push_back(sep);
    out->append(table.columns[i].name);
  }
  out->push_back('\n');
}

void AppendRow(const jet::TableDef& table, const std::vector<Value>& values,
               const ExportStyle& style, std::string* out) {
  switch (style.format) {
    case ExportFormat::kCsv:
      for (size_t i = 0; i < values.size(); ++i) {
        if (i) out->push_back(',');
        AppendCsvValue(values[i], style, out);
      }
      break;
    case ExportFormat::kTsv:
      for (size_t i = 0; i < values.size(); ++i) {
        if (i) out->push_back('\t');
        AppendTsvValue(values[i], style, out);
      }
      break;
    case ExportFormat::kJsonLines:
      out->push_back('{');
      for (size_t i = 0; i < values.size(); ++i) {
        if (i) out->push_back(',');
        // This is the only format that reads the table, and it does so by value index, so values
        // must not outnumber the columns.
        AppendJsonString(table.columns[i].name, out);
        out->push_back(':');
        AppendJsonValue(values[i], out);
      }
      out->push_back('}');
      break;
  }
  // Ends the line in all three formats; line breaks inside a JSON or TSV text were escaped, but a
  // quoted CSV text may still span lines.
  out->push_back('\n');
}

}  // namespace tools
