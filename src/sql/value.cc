/*
 * Builds typed SQL values through static factories, compares them and renders them as text. A
 * factory starts from a null value and sets the type tag with the payload that belongs to it,
 * leaving the other fields at their defaults. One string field serves text, binary bytes and a
 * real's literal spelling, so the tag decides how it is read.
 */
#include "sql/value.h"

#include <cstdio>
#include <utility>

namespace sql {

const char* ValueTypeName(ValueType type) {
  switch (type) {
    case ValueType::kNull: return "null";
    case ValueType::kInteger: return "integer";
    case ValueType::kReal: return "real";
    case ValueType::kText: return "text";
    case ValueType::kBinary: return "binary";
  }
  return "unknown";
}

Value Value::Integer(int64_t v) {
  Value value;
  value.type_ = ValueType::kInteger;
  value.integer_ = v;
  return value;
}

Value Value::Real(double v) {
  Value value;
  value.type_ = ValueType::kReal;
  value.real_ = v;
  return value;
}

Value Value::Decimal(double approx, std::string digits) {
  // A non-empty spelling is what marks a real as exact; with an empty one the result equals a
  // plain Real.
  Value value = Real(approx);
  value.bytes_ = std::move(digits);
  return value;
}

Value Value::Text(std::string bytes) {
  Value value;
  value.type_ = ValueType::kText;
  value.bytes_ = std::move(bytes);
  return value;
}

Value Value::Binary(std::string bytes) {
  Value value;
  value.type_ = ValueType::kBinary;
  value.bytes_ = std::move(bytes);
  return value;
}

Value Value::BinaryFrom(std::shared_ptr<jet::LongValueSource> source) {
  Value value;
  value.type_ = ValueType::kBinary;
  value.source_ = std::move(source);
  return value;
}

bool operator==(const Value& a, const Value& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    // Two nulls are equal here, unlike under SQL's = operator.
    case ValueType::kNull: return true;
    case ValueType::kInteger: return a.integer_ == b.integer_;
    // Real(1.5) and Decimal(1.5, "1.5") differ because only the second has a spelling; a NaN is
    // unequal even to itself.
    case ValueType::kReal: return a.real_ == b.real_ && a.bytes_ == b.bytes_;
    case ValueType::kText: return a.bytes_ == b.bytes_;
    // Sources compare by pointer, not by content.
    case ValueType::kBinary: return a.source_ == b.source_ && a.bytes_ == b.bytes_;
  }
  return false;
}

std::string DescribeValue(const Value& value) {
  switch (value.type()) {
    case ValueType::kNull: return "NULL";
    case ValueType::kInteger: return std::to_string(value.integer());
    case ValueType::kReal: {
      if (value.has_exact_digits()) return value.bytes();
      char buffer[40];
      // 17 significant digits tell any two finite doubles apart, so 0.1 shows as
      // 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", value.real());
      return buffer;
    }
    case ValueType::kText: return QuoteText(value.bytes());
    case ValueType::kBinary: return "<binary " + std::to_string(value.binary_size()) + " bytes>";
  }
  return "?";
}

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

}  // namespace sql
