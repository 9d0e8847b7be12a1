// Index keys: the bytes a Jet 4 index stores for the values of a row's key
// columns. Keys compare as plain byte strings (memcmp order, shorter first on
// a tie), which is the order of the index; the encoder below produces bytes
// that sort that way.
//
// Per key column, in index column order:
//
//   flag  1 byte   0x7F value follows (ascending)   0x00 null (ascending)
//                  0x80 value follows (descending)  0xFF null (descending)
//   value n bytes  only after 0x7F / 0x80; descending columns store every
//                  byte of the ascending form inverted, except where noted
//
// Values, ascending form:
//   Byte           the byte itself (it is unsigned)
//   Integer, Long, Currency  big-endian two's complement of the stored
//                  integer (2, 4, 8 bytes; Currency is the value * 10000)
//                  with the top bit inverted
//   Single, Double, Date/Time      big-endian IEEE bits; positive: top bit
//                  inverted, negative: every bit inverted
//   Yes/No         one byte, 0x00 for Yes and 0xFF for No (descending: 0xFF
//                  Yes, 0x00 No); a Yes/No column is never null in an index,
//                  a null counts as No
//   Binary         the bytes in chunks of 8, the last chunk padded with
//                  zeros; after each chunk one byte: 0x09 when another chunk
//                  follows, else how many bytes of the last chunk are data
//                  (1-8). Descending inverts the chunks and the final count
//                  but keeps the 0x09 bytes. An empty value is refused (its
//                  form is not known here).
//   Replication ID the 16 bytes as stored in the row, as Binary: 8 | 0x09 |
//                  8 | 0x08 (descending ends with 0xF7)
//   Text           the General sort order key (sort_general.h)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/status.h"

namespace jet {

// Column types that can take part in an index key; the values are the type
// codes of the table definition.
enum class KeyColumnType : std::uint8_t {
  kYesNo = 0x01,
  kByte = 0x02,
  kInteger = 0x03,
  kLong = 0x04,
  kCurrency = 0x05,
  kSingle = 0x06,
  kDouble = 0x07,
  kDateTime = 0x08,
  kBinary = 0x09,
  kText = 0x0A,
  kGuid = 0x0F,
};

// Whether a table-definition type code is one this encoder handles.
bool IsEncodableKeyType(std::uint8_t type_code);

// One column of an index as the key encoder needs it.
struct KeyColumn {
  KeyColumnType type = KeyColumnType::kLong;
  bool ascending = true;
};

using Guid = std::array<std::uint8_t, 16>;  // as stored in the row

// A column value for a key. Which alternative is used:
//   null            std::monostate (any type)
//   Yes/No          bool
//   Byte..Currency  std::int64_t (Currency: the stored scaled integer)
//   Single..Date    double (Date/Time: days since 1899-12-30, as stored)
//   Text            std::u16string
//   Binary          BinaryValue
//   Replication ID  Guid
using BinaryValue = std::vector<std::uint8_t>;
using KeyValue =
    std::variant<std::monostate, bool, std::int64_t, double, std::u16string, Guid, BinaryValue>;

using KeyBytes = std::vector<std::uint8_t>;

// Appends the flag and value bytes of one key column to `key`.
// Errors (key unchanged): InvalidArgument when the value's alternative does
// not fit the column type or an integer is out of the type's range;
// NotSupported naming the character when text has a surrogate (a character
// outside the Basic Multilingual Plane has no General sort order key,
// sort_general.h), or for an empty Binary value.
platform::Status AppendKeyColumn(const KeyColumn& column, const KeyValue& value, KeyBytes* key);

// The whole key of a row: every column in order. REQUIRES columns.size() ==
// values.size() (else InvalidArgument). On error `key` is unchanged.
platform::Status EncodeKey(std::span<const KeyColumn> columns, std::span<const KeyValue> values,
                           KeyBytes* key);

// Memcmp order of two keys, shorter first on a common prefix: <0, 0, >0.
int CompareKeys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace jet
