// Datum: one typed SQL value, as a literal of a statement or as the value
// bound to a `?` parameter.
//
// Five types: null, integer (64-bit signed), real (double), text (UTF-8
// bytes) and binary (raw bytes). A real that was written as a decimal literal
// also keeps the literal's exact spelling, so that a fixed-point column
// (Currency, Decimal) can take 12.345678 digit for digit instead of through
// the nearest double. A binary value may also stay where its bytes are (a
// file): it carries the engine's LongValueSource, and a Long Binary (OLE)
// column takes it as it is, for the engine's writer to read piece by piece.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "jet/value/long_value_source.h"

namespace sql {

enum class DatumType { kNull, kInteger, kReal, kText, kBinary };

// "null", "integer", "real", "text" or "binary".
const char* DatumTypeName(DatumType type);

class Datum {
 public:
  // A null value.
  Datum() = default;

  static Datum Null() { return Datum(); }
  static Datum Integer(int64_t v);
  static Datum Real(double v);
  // A real written as a decimal literal: `approx` is its nearest double and
  // `digits` its exact spelling with an optional leading '-', e.g. "-12.345678"
  // or "1.5e3". REQUIRES: digits is such a spelling and approx is finite.
  static Datum Decimal(double approx, std::string digits);
  // REQUIRES: bytes are UTF-8 (the parser checks statement text; a caller
  // binding a parameter is trusted).
  static Datum Text(std::string bytes);
  static Datum Binary(std::string bytes);
  // Binary bytes that source delivers when they are written (or, for a
  // column that is not Long Binary, when the value is converted); copies
  // share the source. REQUIRES: source is non-null.
  static Datum BinaryFrom(std::shared_ptr<jet::LongValueSource> source);

  DatumType type() const { return type_; }
  bool is_null() const { return type_ == DatumType::kNull; }

  // REQUIRES: type() == kInteger.
  int64_t integer() const { return integer_; }
  // REQUIRES: type() == kReal.
  double real() const { return real_; }
  // kText, kBinary: the bytes (empty for a binary value with a source).
  // kReal: the exact decimal spelling when the value came from a literal,
  // else empty. Empty for the other types.
  const std::string& bytes() const { return bytes_; }
  // The source of a binary value made by BinaryFrom; nullptr otherwise.
  const std::shared_ptr<jet::LongValueSource>& source() const { return source_; }
  // kBinary: how many bytes the value has, from its source or its bytes.
  uint64_t binary_size() const { return source_ != nullptr ? source_->size() : bytes_.size(); }
  // True for a real that carries its literal spelling.
  bool has_exact_digits() const { return type_ == DatumType::kReal && !bytes_.empty(); }

  // Same type and same content. Reals compare by value and by spelling, so a
  // decimal literal differs from a bound real of the same value; binary
  // values with a source are equal when they share it.
  friend bool operator==(const Datum& a, const Datum& b);

 private:
  DatumType type_ = DatumType::kNull;
  int64_t integer_ = 0;
  double real_ = 0;
  std::string bytes_;
  std::shared_ptr<jet::LongValueSource> source_;
};

// A short human form for messages and test output: NULL, 42, 1.5, 'it''s',
// <binary 3 bytes>.
std::string DescribeDatum(const Datum& value);

// Text as an SQL literal: in single quotes, each quote doubled ('it''s').
// The one quoting rule of every statement text built in code.
std::string QuoteText(std::string_view text);

}  // namespace sql
