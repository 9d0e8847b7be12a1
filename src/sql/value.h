// Value: one typed SQL value, as a literal of a statement or as the value
// bound to a `?` parameter.
//
// Five types: null, integer (64-bit signed), real (double), text (UTF-8
// bytes) and binary (raw bytes). A real that was written as a decimal literal
// also keeps the literal's exact spelling, so that a fixed-point column
// (Currency, Decimal) can take 12.345678 digit for digit instead of through
// the nearest double.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sql {

enum class ValueType { kNull, kInteger, kReal, kText, kBinary };

// "null", "integer", "real", "text" or "binary".
const char* ValueTypeName(ValueType type);

class Value {
 public:
  // A null value.
  Value() = default;

  static Value Null() { return Value(); }
  static Value Integer(int64_t v);
  static Value Real(double v);
  // A real written as a decimal literal: `approx` is its nearest double and
  // `digits` its exact spelling with an optional leading '-', e.g. "-12.345678"
  // or "1.5e3". REQUIRES: digits is such a spelling and approx is finite.
  static Value Decimal(double approx, std::string digits);
  // REQUIRES: bytes are UTF-8 (the parser checks statement text; a caller
  // binding a parameter is trusted).
  static Value Text(std::string bytes);
  static Value Binary(std::string bytes);

  ValueType type() const { return type_; }
  bool is_null() const { return type_ == ValueType::kNull; }

  // REQUIRES: type() == kInteger.
  int64_t integer() const { return integer_; }
  // REQUIRES: type() == kReal.
  double real() const { return real_; }
  // kText, kBinary: the bytes. kReal: the exact decimal spelling when the
  // value came from a literal, else empty. Empty for the other types.
  const std::string& bytes() const { return bytes_; }
  // True for a real that carries its literal spelling.
  bool has_exact_digits() const { return type_ == ValueType::kReal && !bytes_.empty(); }

  // Same type and same content. Reals compare by value and by spelling, so a
  // decimal literal differs from a bound real of the same value.
  friend bool operator==(const Value& a, const Value& b);

 private:
  ValueType type_ = ValueType::kNull;
  int64_t integer_ = 0;
  double real_ = 0;
  std::string bytes_;
};

// A short human form for messages and test output: NULL, 42, 1.5, 'it''s',
// <binary 3 bytes>.
std::string DescribeValue(const Value& value);

// Text as an SQL literal: in single quotes, each quote doubled ('it''s').
// The one quoting rule of every statement text built in code.
std::string QuoteText(std::string_view text);

}  // namespace sql
