// Index key encoding; the layout is in index_key.h.
#include "jet/value/index_key.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "jet/value/sort_general.h"

namespace jet {
namespace {

using platform::Status;

constexpr std::uint8_t kAscendingValueFlag = 0x7F;
constexpr std::uint8_t kAscendingNullFlag = 0x00;
constexpr std::uint8_t kDescendingValueFlag = 0x80;
constexpr std::uint8_t kDescendingNullFlag = 0xFF;
constexpr std::uint8_t kYes = 0x00;  // ascending form
constexpr std::uint8_t kNo = 0xFF;
constexpr std::size_t kBinaryChunk = 8;
constexpr std::uint8_t kBinaryMoreChunks = 0x09;
constexpr std::uint8_t kTopBit = 0x80;

void Invert(KeyBytes* bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes->size(); ++i) (*bytes)[i] = static_cast<std::uint8_t>(~(*bytes)[i]);
}

void AppendBigEndian(std::uint64_t v, int width, KeyBytes* out) {
  for (int i = width - 1; i >= 0; --i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

int IntegerWidth(KeyColumnType type) {
  switch (type) {
    case KeyColumnType::kByte: return 1;
    case KeyColumnType::kInteger: return 2;
    case KeyColumnType::kLong: return 4;
    default: return 8;
  }
}

bool InRange(KeyColumnType type, std::int64_t v) {
  switch (type) {
    case KeyColumnType::kByte: return v >= 0 && v <= 0xFF;
    case KeyColumnType::kInteger: return v >= INT16_MIN && v <= INT16_MAX;
    case KeyColumnType::kLong: return v >= INT32_MIN && v <= INT32_MAX;
    default: return true;
  }
}

const char* TypeName(KeyColumnType type) {
  switch (type) {
    case KeyColumnType::kYesNo: return "Yes/No";
    case KeyColumnType::kByte: return "Byte";
    case KeyColumnType::kInteger: return "Integer";
    case KeyColumnType::kLong: return "Long Integer";
    case KeyColumnType::kCurrency: return "Currency";
    case KeyColumnType::kSingle: return "Single";
    case KeyColumnType::kDouble: return "Double";
    case KeyColumnType::kDateTime: return "Date/Time";
    case KeyColumnType::kText: return "Text";
    case KeyColumnType::kBinary: return "Binary";
    case KeyColumnType::kGuid: return "Replication ID";
  }
  return "unknown";
}

Status Mismatch(KeyColumnType type) {
  return Status::InvalidArgument(std::string("value does not fit a ") + TypeName(type) +
                                 " key column");
}

// Ascending-form value bytes (no flag) of a non-null value.
Status AppendValue(KeyColumnType type, const KeyValue& value, KeyBytes* out) {
  switch (type) {
    case KeyColumnType::kYesNo: {
      const bool* b = std::get_if<bool>(&value);
      if (b == nullptr) return Mismatch(type);
      out->push_back(*b ? kYes : kNo);
      return Status::Ok();
    }
    case KeyColumnType::kByte:
    case KeyColumnType::kInteger:
    case KeyColumnType::kLong:
    case KeyColumnType::kCurrency: {
      const std::int64_t* v = std::get_if<std::int64_t>(&value);
      if (v == nullptr) return Mismatch(type);
      if (!InRange(type, *v)) {
        return Status::InvalidArgument(std::to_string(*v) + " is out of range for a " +
                                       TypeName(type) + " key column");
      }
      const std::size_t start = out->size();
      AppendBigEndian(static_cast<std::uint64_t>(*v), IntegerWidth(type), out);
      if (type != KeyColumnType::kByte) (*out)[start] ^= kTopBit;  // Byte is unsigned
      return Status::Ok();
    }
    case KeyColumnType::kSingle:
    case KeyColumnType::kDouble:
    case KeyColumnType::kDateTime: {
      const double* d = std::get_if<double>(&value);
      if (d == nullptr) return Mismatch(type);
      const std::size_t start = out->size();
      if (type == KeyColumnType::kSingle) {
        AppendBigEndian(std::bit_cast<std::uint32_t>(static_cast<float>(*d)), 4, out);
      } else {
        AppendBigEndian(std::bit_cast<std::uint64_t>(*d), 8, out);
      }
      if (((*out)[start] & kTopBit) != 0) {
        Invert(out, start);
      } else {
        (*out)[start] ^= kTopBit;
      }
      return Status::Ok();
    }
    case KeyColumnType::kText: {
      const std::u16string* s = std::get_if<std::u16string>(&value);
      if (s == nullptr) return Mismatch(type);
      return AppendGeneralTextKey(*s, out);
    }
    case KeyColumnType::kBinary:
    case KeyColumnType::kGuid:
      break;  // AppendChunked
  }
  return Status::NotSupported("column type cannot be encoded in an index key");
}

// Binary and Replication ID values: chunks of 8 with a byte after each.
Status AppendChunked(std::span<const std::uint8_t> data, bool ascending, KeyBytes* out) {
  if (data.empty()) return Status::NotSupported("keys of empty Binary values are not supported");
  for (std::size_t at = 0; at < data.size(); at += kBinaryChunk) {
    const std::size_t n = std::min(kBinaryChunk, data.size() - at);
    for (std::size_t i = 0; i < kBinaryChunk; ++i) {
      const std::uint8_t b = i < n ? data[at + i] : std::uint8_t{0};
      out->push_back(ascending ? b : static_cast<std::uint8_t>(~b));
    }
    if (at + kBinaryChunk < data.size()) {
      out->push_back(kBinaryMoreChunks);
    } else {
      const auto count = static_cast<std::uint8_t>(n);
      out->push_back(ascending ? count : static_cast<std::uint8_t>(~count));
    }
  }
  return Status::Ok();
}

}  // namespace

bool IsEncodableKeyType(std::uint8_t type_code) {
  switch (static_cast<KeyColumnType>(type_code)) {
    case KeyColumnType::kYesNo:
    case KeyColumnType::kByte:
    case KeyColumnType::kInteger:
    case KeyColumnType::kLong:
    case KeyColumnType::kCurrency:
    case KeyColumnType::kSingle:
    case KeyColumnType::kDouble:
    case KeyColumnType::kDateTime:
    case KeyColumnType::kText:
    case KeyColumnType::kBinary:
    case KeyColumnType::kGuid:
      return true;
  }
  return false;
}

Status AppendKeyColumn(const KeyColumn& column, const KeyValue& value, KeyBytes* key) {
  const bool is_null = std::holds_alternative<std::monostate>(value);
  if (is_null && column.type != KeyColumnType::kYesNo) {
    key->push_back(column.ascending ? kAscendingNullFlag : kDescendingNullFlag);
    return Status::Ok();
  }
  KeyBytes bytes;
  if (column.type == KeyColumnType::kGuid || column.type == KeyColumnType::kBinary) {
    const Guid* g = std::get_if<Guid>(&value);
    const BinaryValue* b = std::get_if<BinaryValue>(&value);
    if (column.type == KeyColumnType::kGuid ? g == nullptr : b == nullptr) {
      return Mismatch(column.type);
    }
    const std::span<const std::uint8_t> data =
        g != nullptr ? std::span<const std::uint8_t>(*g) : std::span<const std::uint8_t>(*b);
    PLATFORM_RETURN_IF_ERROR(AppendChunked(data, column.ascending, &bytes));
    key->push_back(column.ascending ? kAscendingValueFlag : kDescendingValueFlag);
    key->insert(key->end(), bytes.begin(), bytes.end());
    return Status::Ok();
  }
  Status st = AppendValue(column.type, is_null ? KeyValue(false) : value, &bytes);
  if (!st.ok()) return st;
  key->push_back(column.ascending ? kAscendingValueFlag : kDescendingValueFlag);
  const std::size_t start = key->size();
  key->insert(key->end(), bytes.begin(), bytes.end());
  if (!column.ascending) Invert(key, start);
  return Status::Ok();
}

Status EncodeKey(std::span<const KeyColumn> columns, std::span<const KeyValue> values,
                 KeyBytes* key) {
  if (columns.size() != values.size()) {
    return Status::InvalidArgument("index has " + std::to_string(columns.size()) +
                                   " key columns but " + std::to_string(values.size()) +
                                   " values were given");
  }
  KeyBytes out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    Status st = AppendKeyColumn(columns[i], values[i], &out);
    if (!st.ok()) return st.WithContext("key column " + std::to_string(i + 1));
  }
  key->insert(key->end(), out.begin(), out.end());
  return Status::Ok();
}

int CompareKeys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace jet
