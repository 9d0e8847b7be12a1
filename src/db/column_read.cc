/*
 * Converts one stored column value to text, an integer or a real by switching on its kind. Each
 * function either fills the output and returns true, or returns false with the output untouched.
 * Single, Double and Decimal become text through Gcvt; a Decimal passes through CellToReal first,
 * so its text and real forms come from the same double. No state is kept between calls.
 */
#include "db/column_read.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace db {
namespace {

using jet::ValueKind;

// The runtime computes at most this many significant digits exactly.
constexpr int kComputedDigits = 17;
constexpr int kExponentDigits = 3;

}  // namespace

std::string Gcvt(double value, int digits) {
  if (digits < 1) digits = 1;
  // Infinity and NaN must leave here: their printed form has no 'e', so the scan for the exponent
  // below would run past the buffer.
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  std::string sign = std::signbit(value) && value != 0 ? "-" : "";
  const double magnitude = std::fabs(value);
  std::string mantissa;  // `digits` significant digits
  int exponent = 0;      // decimal exponent of the first digit
  if (magnitude == 0) {
    mantissa.assign(static_cast<size_t>(digits), '0');
  } else {
    const int computed = digits < kComputedDigits ? digits : kComputedDigits;
    char buf[64];
    // One digit goes before the point, hence computed - 1 after it.
    std::snprintf(buf, sizeof buf, "%.*e", computed - 1, magnitude);
    const char* e = buf;
    while (*e != 'e') {
      if (*e >= '0' && *e <= '9') mantissa += *e;
      ++e;
    }
    // Taking the exponent from the printed text accounts for rounding: 9.99 with 2 digits prints
    // as 1.0e+01, so the exponent is 1, not 0.
    exponent = std::atoi(e + 1);
    // Pads to the full width so the substr calls below stay in range: with 20 digits, 17 are
    // computed and 3 are zeros.
    mantissa.resize(static_cast<size_t>(digits), '0');
  }
  std::string out = sign;
  if (exponent < -1 || exponent > digits - 1) {
    out += mantissa[0];
    out += '.';
    out += mantissa.substr(1);
    while (out.back() == '0') out.pop_back();
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%0*d", exponent < 0 ? '-' : '+', kExponentDigits,
                  std::abs(exponent));
    return out + exp;
  }
  // Only -1 gets here, so no zeros are needed between the point and the mantissa.
  if (exponent < 0) {
    out += "0.";
    out += mantissa;
  } else {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    out += mantissa.substr(0, whole);
    // The point also stops the trimming of zeros: 100 ends as "100.", not "1".
    out += '.';
    out += mantissa.substr(whole);
  }
  while (out.back() == '0') out.pop_back();
  return out;
}

bool CellToText(const jet::Value& v, std::string* out) {
  switch (v.kind()) {
    case ValueKind::kNull: out->clear(); return true;
    case ValueKind::kText: *out = std::string(v.as_text()); return true;
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32: *out = std::to_string(v.as_int()); return true;
    case ValueKind::kFloat: *out = Gcvt(v.as_double(), kSingleDigits); return true;
    case ValueKind::kDouble: *out = Gcvt(v.as_double(), kDoubleDigits); return true;
    case ValueKind::kDecimal: {
      double d = 0;
      CellToReal(v, &d);
      *out = Gcvt(d, kDoubleDigits);
      return true;
    }
    case ValueKind::kDateTime: {
      jet::CivilTime t;
      if (!jet::DateTimeToCivil(v.as_double(), &t)) return false;
      char buf[48];
      std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d",
                    static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
      *out = buf;
      return true;
    }
    case ValueKind::kGuid: *out = v.GuidString(); return true;
    default: return false;  // Yes/No, Currency, binary
  }
}

bool CellToInt32(const jet::Value& v, int32_t* out) {
  switch (v.kind()) {
    // NULL succeeds as 0, so the result alone cannot tell it from a stored 0.
    case ValueKind::kNull: *out = 0; return true;
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32: *out = static_cast<int32_t>(v.as_int()); return true;
    default: return false;
  }
}

bool CellToInt16(const jet::Value& v, int* out) {
  switch (v.kind()) {
    case ValueKind::kNull: *out = 0; return true;
    case ValueKind::kByte:
    case ValueKind::kInt16:
    // Keeps the low 16 bits and reads them as signed: 40000 gives -25536, 70000 gives 4464.
    case ValueKind::kInt32:
      *out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v.as_int()) & 0xFFFF));
      return true;
    default: return false;
  }
}

bool CellToReal(const jet::Value& v, double* out) {
  switch (v.kind()) {
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32: *out = static_cast<double>(v.as_int()); return true;
    case ValueKind::kFloat:
    case ValueKind::kDouble: *out = v.as_double(); return true;
    case ValueKind::kDecimal: {
      // A mantissa of 12345 with scale 2 and the negative flag gives -123.45.
      const jet::Decimal& d = v.as_decimal();
      double x = static_cast<double>(d.low & 0xFFFFFFFFu);
      if (d.negative) x = -x;
      *out = x / std::pow(10.0, d.scale);
      return true;
    }
    // Unlike the integer conversions, this one never refuses, so true does not prove the column
    // held a number.
    default: *out = 0; return true;  // NULL, text, dates, Yes/No, Currency, binary
  }
}

}  // namespace db
