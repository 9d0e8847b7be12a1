// ReadColumn's conversions: a column value to text, 32-bit integer, 16-bit
// integer or real.
//
//   column type        as text               as 32-bit     as 16-bit     as real
//   any, NULL          ""                    0             0             0
//   Text, Memo         the text              -             -             0
//   Byte, Integer      decimal               the value     the value     the value
//   Long Integer       decimal               the value     low 16 bits,  the value
//                                                          sign-extended
//   Single             Gcvt, 10 digits       -             -             the value
//   Double             Gcvt, 20 digits       -             -             the value
//   Decimal            Gcvt of the double    -             -             the double
//                      (low 32 bits of the mantissa, signed, / 10^scale), 20 digits
//   Date/Time          "%Y-%m-%d %H:%M:%S"   -             -             0
//   Yes/No, Currency,  refused               -             -             0
//   binary
//   Replication ID     "{XXXXXXXX-...}"      -             -             0
//
// "-" is refused (false). A refused conversion leaves the output unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "jet/value/value.h"

namespace db {

// The text the Windows runtime's _gcvt writes for `value` with `digits`
// significant digits (as the C runtime of the product's era does it: at
// most 17 significant digits are computed, the rest are zeros):
//   fixed notation when the decimal exponent e satisfies -1 <= e < digits,
//   else d.ddde+XXX with a sign and three exponent digits; trailing zeros
//   after the point are dropped but the point stays:
//   2.0 -> "2.", 0.1 -> "0.10000000000000001", -5.0 -> "-5.",
//   1e21 -> "1.e+021", 0.01 -> "1.e-002", 2.5 -> "2.5".
std::string Gcvt(double value, int digits);

// Significant digits of Single and Double (and Decimal) as text.
inline constexpr int kSingleDigits = 10;
inline constexpr int kDoubleDigits = 20;

// The conversions of the table above; text is UTF-8. REQUIRES: value is loaded or a
// long-value reference (which only "as real" accepts, giving 0).
bool CellToText(const jet::Value& value, std::string* out);
bool CellToInt32(const jet::Value& value, int32_t* out);
bool CellToInt16(const jet::Value& value, int* out);
bool CellToReal(const jet::Value& value, double* out);

}  // namespace db
