// Value: one column value of one row, as the engine hands it to the SQL and
// database-access layers.
//
// Text is UTF-8 (see text.h). Date/Time stays the stored double (days since
// 1899-12-30, the fraction the time of day; negative days count back with
// the time still added forwards). Currency is the stored count of 1/10000.
// A Memo or OLE value is either loaded (Text / Binary) or, when the reader
// asked for references, a LongValueRef to be read later through the table.
// A value to be written into an OLE column may also stay where its bytes
// are (BinarySource: a file), for the writer to read piece by piece.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "jet/value/long_value_source.h"

namespace jet {

enum class ValueKind : uint8_t {
  kNull,
  kBool,
  kByte,
  kInt16,
  kInt32,
  kCurrency,   // int64 count of 1/10000
  kFloat,
  kDouble,
  kDateTime,   // double, see above
  kText,       // UTF-8
  kBinary,     // bytes
  kLongValue,  // reference to a Memo / OLE value not yet read
  kGuid,       // 16 bytes as stored
  kDecimal,
  // Bytes a LongValueSource delivers when the value is written: only the
  // long-value writer reads them (OLE columns take such a value).
  kBinarySource,
};

// A Decimal column value: sign, 96..128-bit magnitude, scale and precision.
struct Decimal {
  bool negative = false;
  uint8_t precision = 0;
  uint8_t scale = 0;   // digits after the decimal point
  uint64_t high = 0;   // magnitude = high * 2^64 + low
  uint64_t low = 0;

  // Decimal text: "-12.340" for magnitude 12340, scale 3.
  std::string ToString() const;
  // Nearest double.
  double ToDouble() const;
  bool operator==(const Decimal&) const = default;
};

// Where a long value lives: the 12-byte field the row stores.
//
//   offset  size  meaning
//   0       4     low 30 bits: length of the value in bytes; top two bits
//                 the kind: 0x80 (in byte 3) inline, the bytes follow this
//                 field; 0x40 in one row of a long-value page; 0x00 in a
//                 chain of long-value rows
//   4       4     row pointer to the first long-value row (not inline)
//   8       4     unused
struct LongValueRef {
  std::array<uint8_t, 12> field{};  // the stored field
  bool is_text = false;             // Memo (decode as text) or OLE (bytes)
  std::string inline_bytes;         // inline values: the bytes after the field

  uint32_t length() const;
  uint8_t kind() const { return field[3] & 0xC0; }
};

class Value {
 public:
  Value() = default;
  static Value Null() { return Value(); }
  static Value Bool(bool b) { Value v(ValueKind::kBool); v.i_ = b ? 1 : 0; return v; }
  static Value Byte(uint8_t b) { Value v(ValueKind::kByte); v.i_ = b; return v; }
  static Value Int16(int16_t i) { Value v(ValueKind::kInt16); v.i_ = i; return v; }
  static Value Int32(int32_t i) { Value v(ValueKind::kInt32); v.i_ = i; return v; }
  static Value Currency(int64_t ten_thousandths) {
    Value v(ValueKind::kCurrency); v.i_ = ten_thousandths; return v;
  }
  static Value Float(float f) { Value v(ValueKind::kFloat); v.d_ = f; return v; }
  static Value Double(double d) { Value v(ValueKind::kDouble); v.d_ = d; return v; }
  static Value DateTime(double days) { Value v(ValueKind::kDateTime); v.d_ = days; return v; }
  static Value Text(std::string utf8) { Value v(ValueKind::kText); v.s_ = std::move(utf8); return v; }
  static Value Binary(std::string bytes) {
    Value v(ValueKind::kBinary); v.s_ = std::move(bytes); return v;
  }
  static Value Guid(const std::array<uint8_t, 16>& g) {
    Value v(ValueKind::kGuid); v.s_.assign(reinterpret_cast<const char*>(g.data()), g.size());
    return v;
  }
  static Value FromDecimal(const Decimal& d) { Value v(ValueKind::kDecimal); v.dec_ = d; return v; }
  static Value LongValue(LongValueRef ref) {
    Value v(ValueKind::kLongValue); v.lv_ = std::move(ref); return v;
  }
  // Binary bytes that source delivers when the row is written; copies of
  // the value share the source. REQUIRES: source is non-null.
  static Value BinaryFrom(std::shared_ptr<LongValueSource> source) {
    Value v(ValueKind::kBinarySource); v.source_ = std::move(source); return v;
  }

  ValueKind kind() const { return kind_; }
  bool is_null() const { return kind_ == ValueKind::kNull; }

  // Accessors. REQUIRES: the kind matches (as_int: any integer kind, Bool
  // and Currency; as_double: Float, Double, DateTime). A number asked of a
  // value of another kind reads 0.
  bool as_bool() const { return as_int() != 0; }
  int64_t as_int() const { return is_real() ? 0 : i_; }
  double as_double() const { return is_real() ? d_ : 0; }
  // Text (UTF-8), Binary bytes, or the 16 Guid bytes.
  const std::string& as_bytes() const { return s_; }
  std::string_view as_text() const { return s_; }
  const Decimal& as_decimal() const { return dec_; }
  const LongValueRef& as_long_value() const { return lv_; }
  LongValueSource* as_source() const { return source_.get(); }

  // Reuse in place (keeps string capacity): the row decoder's fast path.
  void SetNull() { kind_ = ValueKind::kNull; }
  void SetInt(ValueKind kind, int64_t i) { kind_ = kind; i_ = i; }
  void SetDouble(ValueKind kind, double d) { kind_ = kind; d_ = d; }
  std::string* MutableBytes(ValueKind kind) { kind_ = kind; return &s_; }
  void SetDecimal(const Decimal& d) { kind_ = ValueKind::kDecimal; dec_ = d; }
  LongValueRef* MutableLongValue() { kind_ = ValueKind::kLongValue; return &lv_; }

  // Guid text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with the first three
  // groups read little-endian, as Access shows it.
  std::string GuidString() const;

 private:
  explicit Value(ValueKind k) : kind_(k) {}
  // Whether the number slot holds d_ (else i_).
  bool is_real() const {
    return kind_ == ValueKind::kFloat || kind_ == ValueKind::kDouble ||
           kind_ == ValueKind::kDateTime;
  }

  ValueKind kind_ = ValueKind::kNull;
  // An integer or a real, by the kind, in one slot: a row set holds many
  // values (the accessors read 0 for the other).
  union {
    int64_t i_ = 0;
    double d_;
  };
  std::string s_;
  Decimal dec_;
  LongValueRef lv_;
  std::shared_ptr<LongValueSource> source_;
};

// Calendar form of a Date/Time value, rounded to the second.
struct CivilTime {
  int64_t year = 1899;
  int month = 12;   // 1..12
  int day = 30;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};
// False when days is not finite or lies outside years 1..9999 (+ margin).
bool DateTimeToCivil(double days, CivilTime* out);

}  // namespace jet
