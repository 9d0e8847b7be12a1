/*
 * Builds Datum values, compares them and renders them for messages and SQL text. Each factory
 * starts from a null Datum and sets the type plus the members that type uses; the comparison and
 * DescribeDatum then switch on the type to decide which members count.
 */
#include "sql/datum.h"

#include <cstdio>
#include <utility>

namespace sql {

const char* DatumTypeName(DatumType type) {
  switch (type) {
    case DatumType::kNull: return "null";
    case DatumType::kInteger: return "integer";
    case DatumType::kReal: return "real";
    case DatumType::kText: return "text";
    case DatumType::kBinary: return "binary";
  }
  return "unknown";
}

Datum Datum::Integer(int64_t v) {
  Datum value;
  value.type_ = DatumType::kInteger;
  value.integer_ = v;
  return value;
}

Datum Datum::Real(double v) {
  Datum value;
  value.type_ = DatumType::kReal;
  value.real_ = v;
  return value;
}

Datum Datum::Decimal(double approx, std::string digits) {
  // The type stays kReal; a non-empty spelling in bytes_ is all that sets a decimal literal apart
  // from a plain real.
  Datum value = Real(approx);
  value.bytes_ = std::move(digits);
  return value;
}

Datum Datum::Text(std::string bytes) {
  Datum value;
  value.type_ = DatumType::kText;
  value.bytes_ = std::move(bytes);
  return value;
}

Datum Datum::Binary(std::string bytes) {
  Datum value;
  value.type_ = DatumType::kBinary;
  value.bytes_ = std::move(bytes);
  return value;
}

Datum Datum::BinaryFrom(std::shared_ptr<jet::LongValueSource> source) {
  Datum value;
  value.type_ = DatumType::kBinary;
  // Only the pointer is kept and bytes_ stays empty, so the size has to be asked of the source.
  value.source_ = std::move(source);
  return value;
}

bool operator==(const Datum& a, const Datum& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case DatumType::kNull: return true;
    case DatumType::kInteger: return a.integer_ == b.integer_;
    case DatumType::kReal: return a.real_ == b.real_ && a.bytes_ == b.bytes_;
    case DatumType::kText: return a.bytes_ == b.bytes_;
    // Sources compare by pointer and are not read, so two sources with identical content are
    // unequal.
    case DatumType::kBinary: return a.source_ == b.source_ && a.bytes_ == b.bytes_;
  }
  return false;
}

std::string DescribeDatum(const Datum& value) {
  switch (value.type()) {
    case DatumType::kNull: return "NULL";
    case DatumType::kInteger: return std::to_string(value.integer());
    case DatumType::kReal: {
      if (value.has_exact_digits()) return value.bytes();
      char buffer[40];
      // Seventeen significant digits are enough to read back the same double, so 0.1 shows as
      // 0.10000000000000001. The longest such output fits the buffer.
      std::snprintf(buffer, sizeof buffer, "%.17g", value.real());
      return buffer;
    }
    case DatumType::kText: return QuoteText(value.bytes());
    case DatumType::kBinary: return "<binary " + std::to_string(value.binary_size()) + " bytes>";
  }
  return "?";
}

std::string QuoteText(std::string_view text) {
  std::string out;
  // Room for the text and its two outer quotes; doubled quotes may make the string grow further.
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
