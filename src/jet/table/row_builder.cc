/*
 * Builds the stored bytes of one row, the inverse of DecodeRow. EncodeRow first passes over the
 * columns to size the null mask, fixed area and variable slots, then over the values to fill them.
 * Fixed values go straight into the row, while variable ones wait in var_data by slot, because
 * their offsets are known only once the data is appended in slot order. The trailer and the mask
 * come last. EncodeFixed and EncodeVariable check each value's kind and, where a limit applies,
 * its range or length, so a bad value ends the build with InvalidArgument.
 */
#include "jet/table/row_builder.h"

#include <algorithm>
#include <cmath>

#include "jet/file/byte_store.h"
#include "jet/value/text.h"

namespace jet {

using platform::Status;

namespace {

// This offset and the decimal constants below repeat those in row.cc; both sides must change
// together or rows no longer read back.
constexpr size_t kRowFixedAreaOffset = 2;
constexpr size_t kGuidSize = 16;
constexpr uint8_t kDecimalNegative = 0x80;
constexpr size_t kDecimalMagnitudeOffset = 1;

Status BadValue(const TableDef& def, const ColumnDef& c, const std::string& what) {
  return Status::InvalidArgument("table '" + def.name + "' column '" + c.name + "': " + what);
}

// The kinds whose payload EncodeFixed and EncodeRow read through as_int().
bool IsInteger(ValueKind k) {
  return k == ValueKind::kByte || k == ValueKind::kInt16 || k == ValueKind::kInt32 ||
         k == ValueKind::kBool || k == ValueKind::kCurrency;
}

bool IsReal(ValueKind k) {
  return k == ValueKind::kFloat || k == ValueKind::kDouble || k == ValueKind::kDateTime;
}

// Writes the fixed-size encoding of v for column c at p (FixedSizeOf bytes).
Status EncodeFixed(const TableDef& def, const ColumnDef& c, const Value& v, uint8_t* p) {
  // Checks the range before the caller narrows the value: 300 for a Byte column is an error and is
  // not cut down to 44.
  auto integer = [&](int64_t lo, int64_t hi, int64_t* out) -> Status {
    if (!IsInteger(v.kind())) return BadValue(def, c, "needs an integer value");
    if (v.as_int() < lo || v.as_int() > hi) {
      return BadValue(def, c, "value " + std::to_string(v.as_int()) + " is out of range");
    }
    *out = v.as_int();
    return Status::Ok();
  };
  // Integer kinds are accepted and converted; past 2^53 in magnitude the conversion to double may
  // round.
  auto real = [&](double* out) -> Status {
    if (IsReal(v.kind())) *out = v.as_double();
    else if (IsInteger(v.kind())) *out = static_cast<double>(v.as_int());
    else return BadValue(def, c, "needs a number");
    return Status::Ok();
  };
  int64_t i = 0;
  double d = 0;
  switch (c.type) {
    case ColumnType::kByte:
      PLATFORM_RETURN_IF_ERROR(integer(0, 255, &i));
      p[0] = static_cast<uint8_t>(i);
      return Status::Ok();
    case ColumnType::kInt16:
      PLATFORM_RETURN_IF_ERROR(integer(INT16_MIN, INT16_MAX, &i));
      // Going through the signed type keeps the two's complement bits: -1 is stored as 0xFFFF,
      // which LoadI16 reads back as -1.
      StoreU16(p, static_cast<uint16_t>(static_cast<int16_t>(i)));
      return Status::Ok();
    case ColumnType::kInt32:
      PLATFORM_RETURN_IF_ERROR(integer(INT32_MIN, INT32_MAX, &i));
      StoreU32(p, static_cast<uint32_t>(static_cast<int32_t>(i)));
      return Status::Ok();
    case ColumnType::kCurrency:
      // No range check is needed, as every int64_t fits the 8-byte field.
      if (!IsInteger(v.kind())) return BadValue(def, c, "needs a currency value");
      StoreU64(p, static_cast<uint64_t>(v.as_int()));
      return Status::Ok();
    case ColumnType::kFloat: {
      PLATFORM_RETURN_IF_ERROR(real(&d));
      float f = static_cast<float>(d);
      uint32_t bits;
      // Copies the bit pattern, since a cast to an integer would convert the number instead.
      std::memcpy(&bits, &f, sizeof bits);
      StoreU32(p, bits);
      return Status::Ok();
    }
    case ColumnType::kDouble:
    case ColumnType::kDateTime: {
      PLATFORM_RETURN_IF_ERROR(real(&d));
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      StoreU64(p, bits);
      return Status::Ok();
    }
    case ColumnType::kGuid:
      // The copy below writes as many bytes as the value holds, so the size must be exact to stay
      // within the field.
      if (v.kind() != ValueKind::kGuid || v.as_bytes().size() != kGuidSize) {
        return BadValue(def, c, "needs a 16-byte GUID");
      }
      std::copy(v.as_bytes().begin(), v.as_bytes().end(), p);
      return Status::Ok();
    case ColumnType::kDecimal: {
      if (v.kind() != ValueKind::kDecimal) return BadValue(def, c, "needs a decimal value");
      const Decimal& dec = v.as_decimal();
      p[0] = dec.negative ? kDecimalNegative : 0;
      uint8_t* m = p + kDecimalMagnitudeOffset;
      // Same word order as DecodeFixed reads: the high half first, and within each half the upper
      // 32 bits first.
      StoreU32(m, static_cast<uint32_t>(dec.high >> 32));
      StoreU32(m + 4, static_cast<uint32_t>(dec.high));
      StoreU32(m + 8, static_cast<uint32_t>(dec.low >> 32));
      StoreU32(m + 12, static_cast<uint32_t>(dec.low));
      return Status::Ok();
    }
    default:
      return BadValue(def, c, std::string("cannot store a ") + ColumnTypeName(c.type) +
                                  " column in the fixed area");
  }
}

// The stored bytes of a variable column's value.
Status EncodeVariable(const TableDef& def, const ColumnDef& c, const Value& v, std::string* out) {
  switch (c.type) {
    case ColumnType::kText: {
      if (v.kind() != ValueKind::kText) return BadValue(def, c, "needs a text value");
      *out = EncodeJetText(v.as_text());
      // c.length counts bytes, and each UTF-16 unit takes two. With a length of 100, a text of 51
      // units is 102 bytes and is refused, and the message gives 51 and 50. A length of 0 means no
      // limit.
      if (c.length != 0 && out->size() > c.length) {
        return BadValue(def, c, "text of " + std::to_string(out->size() / 2) +
                                    " characters is longer than the column's " +
                                    std::to_string(c.length / 2));
      }
      return Status::Ok();
    }
    case ColumnType::kBinary:
      if (v.kind() != ValueKind::kBinary) return BadValue(def, c, "needs a binary value");
      if (c.length != 0 && v.as_bytes().size() > c.length) {
        return BadValue(def, c, std::to_string(v.as_bytes().size()) +
                                    " bytes are more than the column's " +
                                    std::to_string(c.length));
      }
      *out = v.as_bytes();
      return Status::Ok();
    default: {
      // A type the engine does not know (0x11 in MSysAccessObjects) reads
      // as its raw bytes; they go back as they came.
      if (!IsKnownColumnType(static_cast<uint8_t>(c.type)) && v.kind() == ValueKind::kBinary) {
        *out = v.as_bytes();
        return Status::Ok();
      }
      // A fixed-size type kept in the variable area is written at its full size, which DecodeRow
      // needs there to decode it. Long value types do not come this way from EncodeRow, which
      // takes their bytes from long_fields.
      size_t size = FixedSizeOf(c.type);
      if (size == 0) {
        return BadValue(def, c, std::string("cannot store a ") + ColumnTypeName(c.type) + " column");
      }
      out->assign(size, '\0');
      return EncodeFixed(def, c, v, reinterpret_cast<uint8_t*>(out->data()));
    }
  }
}

}  // namespace

// Each UTF-16 unit becomes two bytes, with no terminator or length. A character outside the Basic
// Multilingual Plane becomes a surrogate pair, so it takes four bytes and counts as two against a
// column's length.
std::string EncodeJetText(std::string_view utf8) {
  std::u16string units = Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) AppendU16(&out, static_cast<uint16_t>(u));
  return out;
}

// Both vectors are indexed by column position, so long_fields needs an entry for every column,
// though only those of non-null long value columns are read. After a failure past the size check,
// *row may hold a partly built row.
Status EncodeRow(const TableDef& def, const std::vector<Value>& values,
                 const std::vector<std::string>& long_fields, std::string* row) {
  if (values.size() != def.columns.size() || long_fields.size() != def.columns.size()) {
    return Status::InvalidArgument("table '" + def.name + "': a row needs " +
                                   std::to_string(def.columns.size()) + " values, not " +
                                   std::to_string(values.size()));
  }
  size_t column_count = def.max_columns;
  size_t fixed_size = 0;
  size_t var_count = def.variable_column_count;
  for (const ColumnDef& c : def.columns) {
    // Null bits can be numbered beyond the column total, so the highest one also counts. With
    // max_columns 3 and a null bit of 8, the row is written with 9 columns and a 2-byte mask.
    column_count = std::max<size_t>(column_count, c.null_bit + 1u);
    // Yes/No columns live in the mask alone and take no room in either area.
    if (c.type == ColumnType::kBoolean) continue;
    if (c.is_fixed()) {
      size_t size = FixedSizeOf(c.type);
      if (size == 0) size = c.length;
      // The area must reach the end of the furthest column, whatever the order or gaps. A 4-byte
      // column at offset 4 makes it 8 bytes, so the row starts out 10 bytes long.
      fixed_size = std::max<size_t>(fixed_size, c.fixed_offset + size);
    } else {
      var_count = std::max<size_t>(var_count, c.var_slot + 1u);
    }
  }
  const size_t mask_size = (column_count + 7) / 8;
  std::vector<uint8_t> mask(mask_size, 0);
  std::vector<std::string> var_data(var_count);

  // The zero fill matters: it is what a null fixed column leaves behind, and the padding after a
  // short fixed-length value.
  row->assign(kRowFixedAreaOffset + fixed_size, '\0');
  StoreU16(reinterpret_cast<uint8_t*>(row->data()), static_cast<uint16_t>(column_count));
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnDef& c = def.columns[i];
    const Value& v = values[i];
    auto set_bit = [&] { mask[c.null_bit / 8] |= static_cast<uint8_t>(1u << (c.null_bit % 8)); };
    if (c.type == ColumnType::kBoolean) {
      // A null Yes/No value is stored like false and reads back as 0.
      if (v.is_null()) continue;
      if (!IsInteger(v.kind())) return BadValue(def, c, "needs a Yes/No value");
      if (v.as_int() != 0) set_bit();
      continue;
    }
    // A null variable column leaves its var_data entry empty, so its slot still gets an offset and
    // later slots keep their numbers.
    if (v.is_null()) continue;
    set_bit();
    if (IsLongValueType(c.type)) {
      // The caller has already built these bytes, the 12-byte field and any inline data after it,
      // and they are stored unchanged. The Value decides only whether the column is null.
      var_data[c.var_slot] = long_fields[i];
      continue;
    }
    if (c.is_fixed()) {
      size_t size = FixedSizeOf(c.type);
      if (size == 0) {
        // Fixed-size Text or Binary: padded to the declared length.
        std::string bytes;
        PLATFORM_RETURN_IF_ERROR(EncodeVariable(def, c, v, &bytes));
        std::copy(bytes.begin(), bytes.end(), row->begin() + static_cast<std::ptrdiff_t>(kRowFixedAreaOffset + c.fixed_offset));
        continue;
      }
      PLATFORM_RETURN_IF_ERROR(EncodeFixed(
          def, c, v, reinterpret_cast<uint8_t*>(row->data()) + kRowFixedAreaOffset + c.fixed_offset));
      continue;
    }
    PLATFORM_RETURN_IF_ERROR(EncodeVariable(def, c, v, &var_data[c.var_slot]));
  }
  if (def.variable_column_count > 0 || var_count > 0) {
    std::vector<uint16_t> offsets(var_count + 1);
    for (size_t k = 0; k < var_count; ++k) {
      // With 8 fixed bytes and variable values of 6 and 4 bytes, the offsets are 10 and 16 and the
      // end marker is 20.
      offsets[k] = static_cast<uint16_t>(row->size());
      row->append(var_data[k]);
    }
    offsets[var_count] = static_cast<uint16_t>(row->size());
    // The offsets above were narrowed to 16 bits before this check, but an oversized row returns
    // here before any of them is written.
    if (row->size() > kMaxRowSize) {
      return Status::InvalidArgument("table '" + def.name + "': the row's " +
                                     std::to_string(row->size()) + " bytes exceed the " +
                                     std::to_string(kMaxRowSize) + " a row may have");
    }
    // Counts down from the end marker to offset 0, the order var_offset in DecodeRow expects. The
    // example above writes 20, 16, 10 and then the count 2.
    for (size_t k = var_count + 1; k-- > 0;) AppendU16(row, offsets[k]);
    AppendU16(row, static_cast<uint16_t>(var_count));
  }
  // The mask must be the last thing in the row, because DecodeRow finds it by counting back from
  // the end.
  row->append(reinterpret_cast<const char*>(mask.data()), mask.size());
  // Checked again because the trailer and mask have grown the row since the first check, and a row
  // without variable columns has not been checked at all.
  if (row->size() > kMaxRowSize) {
    return Status::InvalidArgument("table '" + def.name + "': the row's " +
                                   std::to_string(row->size()) + " bytes exceed the " +
                                   std::to_string(kMaxRowSize) + " a row may have");
  }
  return Status::Ok();
}

}  // namespace jet
