// The column types a Jet 4 table stores, with their on-disk sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

// Values are the type codes of the table definition.
enum class ColumnType : uint8_t {
  kBoolean = 0x01,     // Yes/No: no data bytes, the value is the null-mask bit
  kByte = 0x02,        // unsigned 8-bit
  kInt16 = 0x03,       // Integer
  kInt32 = 0x04,       // Long Integer
  kCurrency = 0x05,    // signed 64-bit count of 1/10000
  kFloat = 0x06,       // Single, IEEE 32-bit
  kDouble = 0x07,      // Double, IEEE 64-bit
  kDateTime = 0x08,    // Double: days since 1899-12-30, fraction = time of day
  kBinary = 0x09,      // Binary, up to 255 bytes
  kText = 0x0A,        // Text, up to 255 characters, UTF-16LE or compressed
  kLongBinary = 0x0B,  // OLE Object: long value
  kMemo = 0x0C,        // Memo: long value holding text
  kGuid = 0x0F,        // Replication ID, 16 bytes
  kDecimal = 0x10,     // Decimal: sign byte + 128-bit magnitude, 17 bytes
};

// True for the codes above. Other codes occur in some system tables (0x11)
// and in later formats; such columns read as raw bytes (ValueKind::kBinary).
bool IsKnownColumnType(uint8_t code);
// Bytes a fixed-size column of that type occupies in a row's fixed area
// (0 for Yes/No and for variable-size types).
size_t FixedSizeOf(ColumnType type);
// True for Memo and OLE Object, whose row field is a long-value reference.
bool IsLongValueType(ColumnType type);
// True for the types whose values are numbers: Yes/No, the integers,
// Currency, Single, Double, Date/Time and Decimal.
bool IsNumericType(ColumnType type);
// Access's name for the type: "Yes/No", "Long Integer", "Memo", ...
const char* ColumnTypeName(ColumnType type);

}  // namespace jet
