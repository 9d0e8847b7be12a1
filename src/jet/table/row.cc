/*
 * Turns one stored row into Values, working from both ends of the buffer. The column count at the
 * front gives the size of the null mask at the back, and the start of the mask locates the
 * variable column trailer in front of it. DecodeRow checks those bounds before its column loop,
 * which then uses table_start as the upper limit for fixed and variable data alike. Each column is
 * settled by its null bit first, then by its storage area. DecodeFixed turns the bytes into a
 * value and relies on the caller for the bounds check.
 */
#include "jet/table/row.h"

#include <array>

#include "jet/value/text.h"

namespace jet {
namespace {

using platform::Status;

constexpr size_t kRowColumnCountSize = 2;
constexpr size_t kRowFixedAreaOffset = 2;
constexpr size_t kLongValueFieldSize = 12;
constexpr uint8_t kLongValueInlineFlag = 0x80;
constexpr uint8_t kDecimalNegative = 0x80;
constexpr size_t kDecimalMagnitudeOffset = 1;

Status RowError(const TableDef& def, const std::string& path, RowId where, const std::string& what) {
  return Status::Corrupt(path + ": table '" + def.name + "' " + where.ToString() + ": " + what);
}

// Reads as many bytes as the type needs without comparing that to size, so the caller must have
// checked the room. Only Text and the raw-bytes default use size.
void DecodeFixed(const ColumnDef& c, const uint8_t* p, size_t size, Value* v) {
  switch (c.type) {
    case ColumnType::kByte: v->SetInt(ValueKind::kByte, p[0]); break;
    case ColumnType::kInt16: v->SetInt(ValueKind::kInt16, LoadI16(p)); break;
    case ColumnType::kInt32: v->SetInt(ValueKind::kInt32, LoadI32(p)); break;
    case ColumnType::kCurrency: v->SetInt(ValueKind::kCurrency, LoadI64(p)); break;
    case ColumnType::kFloat: v->SetDouble(ValueKind::kFloat, LoadF32(p)); break;
    case ColumnType::kDouble: v->SetDouble(ValueKind::kDouble, LoadF64(p)); break;
    case ColumnType::kDateTime: v->SetDouble(ValueKind::kDateTime, LoadF64(p)); break;
    case ColumnType::kGuid: v->MutableBytes(ValueKind::kGuid)->assign(reinterpret_cast<const char*>(p), 16); break;
    case ColumnType::kDecimal: {
      Decimal d;
      d.negative = (p[0] & kDecimalNegative) != 0;
      // Precision and scale come from the column definition; the row holds only the sign byte and
      // the 16 magnitude bytes.
      d.precision = c.precision;
      d.scale = c.scale;
      const uint8_t* m = p + kDecimalMagnitudeOffset;
      // The magnitude is four 32-bit words, most significant first. A magnitude of 5 has zeros in
      // the first three words and 5 in the word at m + 12.
      d.high = (static_cast<uint64_t>(LoadU32(m)) << 32) | LoadU32(m + 4);
      d.low = (static_cast<uint64_t>(LoadU32(m + 8)) << 32) | LoadU32(m + 12);
      v->SetDecimal(d);
      break;
    }
    case ColumnType::kText: DecodeJetText(Bytes(p, size), v->MutableBytes(ValueKind::kText)); break;
    default:  // Binary, and codes outside ColumnType: raw bytes
      v->MutableBytes(ValueKind::kBinary)->assign(reinterpret_cast<const char*>(p), size);
      break;
  }
}

}  // namespace

Status DecodeRow(const TableDef& def, Bytes row, const std::string& path, RowId where,
                 std::vector<Value>* values) {
  // On an error return, the columns before the failing one already hold this row's values, so the
  // caller must not use the vector.
  values->resize(def.columns.size());
  const uint8_t* base = row.data();
  const size_t size = row.size();
  if (size < kRowColumnCountSize) return RowError(def, path, where, "row is shorter than 2 bytes");
  const size_t column_count = LoadU16(base);
  // Rounds up to whole bytes: 8 columns take 1 byte, 9 take 2.
  const size_t mask_size = (column_count + 7) / 8;
  if (kRowColumnCountSize + mask_size > size) {
    return RowError(def, path, where, "null mask of " + std::to_string(column_count) +
                                          " columns does not fit in a row of " +
                                          std::to_string(size) + " bytes");
  }
  const uint8_t* mask = base + size - mask_size;
  size_t var_count = 0;
  size_t table_start = size - mask_size;  // first byte of the trailer
  if (def.variable_column_count > 0) {
    if (table_start < kRowColumnCountSize + 2) {
      return RowError(def, path, where, "no room for the variable column count");
    }
    var_count = LoadU16(base + table_start - 2);
    // The count itself, plus one offset per variable column and the end marker. With 3 variable
    // columns that is 2 + 2 * 4 = 10 bytes. The check above leaves table_start at 4 or more, so
    // the subtraction below cannot wrap.
    size_t trailer = 2 + 2 * (var_count + 1);
    if (trailer > table_start - kRowColumnCountSize) {
      return RowError(def, path, where, std::to_string(var_count) +
                                            " variable columns do not fit in the row");
    }
    table_start -= trailer;
  }
  // Offset k of the variable table (k == var_count: end marker).
  auto var_offset = [&](size_t k) -> size_t {
    // Offsets run backwards from the count. In a 40-byte row with a 2-byte mask and 3 variable
    // columns, offset 0 is at byte 34 and the end marker at byte 28, which is also table_start.
    return LoadU16(base + size - mask_size - 2 - 2 * (k + 1));
  };

  for (size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnDef& c = def.columns[i];
    Value& v = (*values)[i];
    // A column the row does not have must not index the mask, since its bit could lie past the
    // mask's end; the && below stops that read.
    bool present = c.null_bit < column_count;
    bool not_null = present && (mask[c.null_bit / 8] & (1u << (c.null_bit % 8))) != 0;
    if (c.type == ColumnType::kBoolean) {
      // A Yes/No column never reads as null: a clear bit, or a column missing from the row, gives
      // 0.
      v.SetInt(ValueKind::kBool, not_null ? 1 : 0);
      continue;
    }
    if (!not_null) {
      v.SetNull();
      continue;
    }
    if (c.is_fixed()) {
      size_t fsize = FixedSizeOf(c.type);
      // Types without a size of their own, such as fixed-length Text, take the declared length.
      if (fsize == 0) fsize = c.length;
      size_t start = kRowFixedAreaOffset + c.fixed_offset;
      if (start + fsize > table_start) {
        return RowError(def, path, where, "fixed column '" + c.name + "' at offset " +
                                              std::to_string(start) + " lies outside the row");
      }
      DecodeFixed(c, base + start, fsize, &v);
      continue;
    }
    // The row can hold fewer variable columns than the definition has; a slot past its count has
    // no offset to read, whatever the mask says.
    if (c.var_slot >= var_count) {
      v.SetNull();
      continue;
    }
    size_t start = var_offset(c.var_slot);
    size_t end = var_offset(c.var_slot + 1u);
    // Equal offsets are valid and mean an empty value. An end equal to table_start is valid too,
    // as the data may run right up to the trailer.
    if (start > end || end > table_start || start < kRowFixedAreaOffset) {
      return RowError(def, path, where, "variable column '" + c.name + "' spans " +
                                            std::to_string(start) + ".." + std::to_string(end) +
                                            ", outside the row");
    }
    const uint8_t* p = base + start;
    size_t len = end - start;
    switch (c.type) {
      case ColumnType::kText: DecodeJetText(Bytes(p, len), v.MutableBytes(ValueKind::kText)); break;
      case ColumnType::kBinary:
        v.MutableBytes(ValueKind::kBinary)->assign(reinterpret_cast<const char*>(p), len);
        break;
      case ColumnType::kMemo:
      case ColumnType::kLongBinary: {
        // Builds the field an empty inline value would have, so readers of the reference need no
        // special case. The Value may be reused from an earlier row, so every part is overwritten.
        if (len == 0) {  // an empty long value: no reference at all
          LongValueRef* ref = v.MutableLongValue();
          ref->field.fill(0);
          ref->field[3] = kLongValueInlineFlag;
          ref->is_text = c.type == ColumnType::kMemo;
          ref->inline_bytes.clear();
          break;
        }
        if (len < kLongValueFieldSize) {
          return RowError(def, path, where, "long value field of column '" + c.name + "' has " +
                                                std::to_string(len) + " bytes, not 12");
        }
        LongValueRef* ref = v.MutableLongValue();
        std::copy(p, p + kLongValueFieldSize, ref->field.begin());
        ref->is_text = c.type == ColumnType::kMemo;
        ref->inline_bytes.assign(reinterpret_cast<const char*>(p + kLongValueFieldSize),
                                 len - kLongValueFieldSize);
        break;
      }
      default:
        // A fixed-size type stored in the variable area: decode if it fits;
        // codes outside ColumnType: raw bytes.
        if (FixedSizeOf(c.type) == 0 || len >= FixedSizeOf(c.type)) {
          DecodeFixed(c, p, len, &v);
        } else {
          // DecodeFixed would read past the end of the column's data here.
          v.SetNull();
        }
        break;
    }
  }
  return Status::Ok();
}

}  // namespace jet
