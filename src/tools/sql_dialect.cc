/*
 * Turns names and values into SQL tokens that the chosen dialect reads back as the same data.
 * AppendValueLiteral picks a form by value kind and hands strings, dates and GUIDs to
 * AppendStringLiteral and bytes to AppendBinaryLiteral. The writers append to the caller's buffer
 * without clearing it, so a statement can be built up piece by piece, and they keep no state
 * between calls.
 */
#include "tools/sql_dialect.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "tools/export_format.h"

namespace tools {
namespace {

// Iterating as unsigned char keeps bytes from 0x80 up non-negative, so both subscripts stay within
// 0 to 15; 0xAF gives "AF".
void AppendHex(std::string_view bytes, std::string* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    out->push_back(kDigits[c >> 4]);
    out->push_back(kDigits[c & 15]);
  }
}

void AppendQuotedDoubling(std::string_view s, char quote, std::string* out) {
  out->push_back(quote);
  for (char c : s) {
    if (c == quote) out->push_back(quote);
    out->push_back(c);
  }
  out->push_back(quote);
}

// The 64-byte buffer is ample for %.17g, whose longest finite output is 24 characters, as in
// -1.7976931348623157e+308.
void AppendNumber(const char* format, double v, std::string* out) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, format, v);
  if (n > 0) out->append(buf, static_cast<size_t>(n));
}

void AppendNonFinite(double v, SqlDialect dialect, std::string* out) {
  if (dialect == SqlDialect::kPostgres) {
    out->append(std::isnan(v) ? "'NaN'" : v > 0 ? "'Infinity'" : "'-Infinity'");
  } else if (dialect == SqlDialect::kSqlite && !std::isnan(v)) {
    // SQLite has no infinity keyword, but a literal too large for a double overflows to infinity
    // when parsed.
    out->append(v > 0 ? "9e999" : "-9e999");
  } else {
    out->append("NULL");
  }
}

}  // namespace

bool ParseSqlDialect(std::string_view name, SqlDialect* out) {
  if (name == "sqlite") {
    *out = SqlDialect::kSqlite;
  } else if (name == "postgres") {
    *out = SqlDialect::kPostgres;
  } else if (name == "mysql") {
    *out = SqlDialect::kMysql;
  } else {
    return false;
  }
  return true;
}

std::string QuoteIdentifier(std::string_view name, SqlDialect dialect) {
  std::string out;
  AppendQuotedDoubling(name, dialect == SqlDialect::kMysql ? '`' : '"', &out);
  return out;
}

// Each case returns early only when the text needs its special form; otherwise it breaks out to
// the plain quoted form at the end.
void AppendStringLiteral(std::string_view utf8, SqlDialect dialect, std::string* out) {
  switch (dialect) {
    case SqlDialect::kSqlite:
      if (utf8.find('\0') != std::string_view::npos) {
        out->append("CAST(X'");
        AppendHex(utf8, out);
        out->append("' AS TEXT)");
        return;
      }
      break;
    case SqlDialect::kPostgres:
      if (utf8.find('\\') != std::string_view::npos) {
        out->append("E'");
        for (char c : utf8) {
          // Inside E'' both the quote and the backslash are doubled, so a\b'c becomes E'a\\b''c'.
          if (c == '\'' || c == '\\') out->push_back(c);
          out->push_back(c);
        }
        out->push_back('\'');
        return;
      }
      break;
    case SqlDialect::kMysql:
      for (char c : utf8) {
        // One such character switches the whole string to hex. Nothing has been appended before
        // this point, so the scan leaves no partial literal behind.
        if (c == '\\' || c == '\0' || c == '\x1a') {
          out->append("_utf8mb4 X'");
          AppendHex(utf8, out);
          out->push_back('\'');
          return;
        }
      }
      break;
  }
  AppendQuotedDoubling(utf8, '\'', out);
}

void AppendBinaryLiteral(std::string_view bytes, SqlDialect dialect, std::string* out) {
  if (dialect == SqlDialect::kPostgres) {
    out->append("decode('");
    AppendHex(bytes, out);
    out->append("','hex')");
    return;
  }
  out->append("X'");
  AppendHex(bytes, out);
  out->push_back('\'');
}

void AppendValueLiteral(const jet::Value& v, SqlDialect dialect, std::string* out) {
  using jet::ValueKind;
  switch (v.kind()) {
    case ValueKind::kNull:
    case ValueKind::kLongValue:
    case ValueKind::kBinarySource:  // never read from a file, only written
      out->append("NULL");
      return;
    case ValueKind::kBool:
      if (dialect == SqlDialect::kPostgres) {
        out->append(v.as_bool() ? "TRUE" : "FALSE");
      } else {
        out->append(v.as_bool() ? "1" : "0");
      }
      return;
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32:
      out->append(std::to_string(v.as_int()));
      return;
    case ValueKind::kCurrency: {
      const int64_t i = v.as_int();
      // Negating in unsigned arithmetic gives the lowest int64 a valid magnitude, where a signed
      // negation would overflow. The sign is printed separately because the whole part may be
      // zero: -5 becomes -0.0005, and -12345 becomes -1.2345.
      const uint64_t mag = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%04" PRIu64, i < 0 ? "-" : "", mag / 10000,
                    mag % 10000);
      out->append(buf);
      return;
    }
    case ValueKind::kFloat:
    case ValueKind::kDouble:
      // This test has to come first, since printf would write inf or nan, which are not numeric
      // literals in SQL.
      if (!std::isfinite(v.as_double())) {
        AppendNonFinite(v.as_double(), dialect, out);
      } else {
        AppendNumber("%.17g", v.as_double(), out);
      }
      return;
    case ValueKind::kDecimal:
      out->append(v.as_decimal().ToString());
      return;
    case ValueKind::kDateTime: {
      // An empty string from FormatDateIso marks a date it could not express, which becomes NULL
      // rather than an empty literal.
      const std::string iso = FormatDateIso(v.as_double());
      if (iso.empty()) {
        out->append("NULL");
      } else {
        AppendStringLiteral(iso, dialect, out);
      }
      return;
    }
    case ValueKind::kGuid:
      AppendStringLiteral(v.GuidString(), dialect, out);
      return;
    case ValueKind::kText:
      AppendStringLiteral(v.as_text(), dialect, out);
      return;
    case ValueKind::kBinary:
      AppendBinaryLiteral(v.as_bytes(), dialect, out);
      return;
  }
}

}  // namespace tools
