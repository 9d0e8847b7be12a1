// New table and index definitions (layout of the result: table_def.h).
#include "jet/schema/schema_definition.h"

#include <algorithm>

#include "jet/file/header.h"
#include "jet/value/index_key.h"
#include "jet/value/text.h"

namespace jet {

using platform::Status;

namespace {

constexpr uint16_t kMaxTextCharacters = 255;
constexpr uint16_t kMaxBinaryBytes = 510;
constexpr uint8_t kMaxDecimalPrecision = 28;
constexpr uint16_t kBytesPerCharacter = 2;
constexpr size_t kMaxColumns = 255;
constexpr unsigned char kFirstPrintable = 0x20;

Status CheckName(const std::string& where, const char* kind, const std::string& name) {
  // Length is counted in UTF-16 units, not in UTF-8 bytes. An empty name gives 0 and is refused
  // here, so name.front() below runs on a non-empty string.
  const size_t units = Utf8ToUtf16(name).size();
  if (units == 0 || units > kMaxObjectNameLength) {
    return Status::InvalidArgument(where + ": " + kind + " name '" + name + "' is empty or longer than " +
                                   std::to_string(kMaxObjectNameLength) + " characters");
  }
  // Jet's rules for object names.
  for (char ch : name) {
    // The cast keeps UTF-8 bytes of 0x80 and above from turning negative where char is signed and
    // being taken for control characters. Testing single bytes is enough, since no byte of a
    // multi-byte UTF-8 character equals an ASCII one.
    const auto c = static_cast<unsigned char>(ch);
    if (c < kFirstPrintable || c == '.' || c == '!' || c == '`' || c == '[' || c == ']') {
      return Status::InvalidArgument(where + ": " + kind + " name '" + name +
                                     "' holds a control character or one of . ! ` [ ]");
    }
  }
  if (name.front() == ' ') {
    return Status::InvalidArgument(where + ": " + kind + " name '" + name + "' starts with a blank");
  }
  return Status::Ok();
}

// fixed_offset and var_slot carry over from column to column, so columns have to be defined in
// order. On an error they and *c may be partly updated; DefineTable then gives up the whole table.
Status DefineColumn(const std::string& where, const NewColumn& in, uint16_t number,
                    uint16_t* fixed_offset, uint16_t* var_slot, ColumnDef* c) {
  PLATFORM_RETURN_IF_ERROR(CheckName(where, "column", in.name));
  const std::string column = where + ": column '" + in.name + "'";
  if (!IsKnownColumnType(static_cast<uint8_t>(in.type))) {
    return Status::InvalidArgument(column + " has an unknown type");
  }
  if (in.autonumber && in.type != ColumnType::kInt32) {
    return Status::InvalidArgument(where + ": autonumber column '" + in.name + "' must be a Long Integer");
  }
  c->name = in.name;
  c->type = in.type;
  c->number = number;
  c->null_bit = number;
  c->column_index = number;
  // Access sets this flag on every column, required ones too (Required is
  // a column property, kept outside the definition).
  c->flags = kColumnFlagNullable;
  if (in.autonumber) c->flags |= kColumnFlagAutoLong;
  const size_t fixed = FixedSizeOf(in.type);
  // A Boolean gets no offset and does not advance the counter: with the columns Int32, Boolean and
  // Int16, the Int16 lands at offset 4, right after the Int32.
  if (in.type == ColumnType::kBoolean) {
    c->flags |= kColumnFlagFixed;
    c->length = 1;
  } else if (fixed > 0) {
    c->flags |= kColumnFlagFixed;
    c->fixed_offset = *fixed_offset;
    c->length = static_cast<uint16_t>(fixed);
    *fixed_offset = static_cast<uint16_t>(*fixed_offset + fixed);
  } else {
    c->var_slot = (*var_slot)++;
  }
  switch (in.type) {
    case ColumnType::kText:
      if (in.text_length == 0 || in.text_length > kMaxTextCharacters) {
        return Status::InvalidArgument(where + ": Text column '" + in.name +
                                       "' must hold 1 to 255 characters");
      }
      // A column of 50 characters gets a length of 100 bytes, and the maximum of 255 gives 510.
      // For Binary below, the same text_length field counts bytes and is not doubled.
      c->length = static_cast<uint16_t>(kBytesPerCharacter * in.text_length);
      break;
    case ColumnType::kBinary:
      if (in.text_length == 0 || in.text_length > kMaxBinaryBytes) {
        return Status::InvalidArgument(where + ": Binary column '" + in.name +
                                       "' must hold 1 to 510 bytes");
      }
      c->length = in.text_length;
      break;
    case ColumnType::kDecimal:
      // A scale equal to the precision is accepted and puts all digits after the decimal point:
      // precision 5 with scale 5 passes, with scale 6 it is refused.
      if (in.precision == 0 || in.precision > kMaxDecimalPrecision || in.scale > in.precision) {
        return Status::InvalidArgument(where + ": Decimal column '" + in.name +
                                       "' needs a precision of 1 to 28 and a scale up to it");
      }
      c->precision = in.precision;
      c->scale = in.scale;
      break;
    default: break;
  }
  if (in.type == ColumnType::kText || in.type == ColumnType::kMemo) {
    c->sort_order = kSortOrderGeneral;
    c->sort_order_version = 0;
  }
  return Status::Ok();
}

}  // namespace

// def is read as it stands, with its columns and earlier indexes, and is not changed; the caller
// appends both results before defining another index. The root page and usage map are also left
// for the caller to assign.
Status DefineIndex(const TableDef& def, const NewIndex& index, RealIndexDef* real,
                   LogicalIndexDef* logical) {
  const std::string where = "table '" + def.name + "'";
  PLATFORM_RETURN_IF_ERROR(CheckName(where, "index", index.name));
  if (def.FindIndex(index.name) != nullptr) {
    return Status::InvalidArgument(where + ": index '" + index.name + "' appears twice");
  }
  if (index.primary_key && def.PrimaryKey() != nullptr) {
    return Status::InvalidArgument(where + ": index '" + index.name + "' is a second primary key");
  }
  if (index.columns.empty() || index.columns.size() > kMaxIndexColumns) {
    return Status::InvalidArgument(where + ": index '" + index.name + "' needs 1 to 10 columns");
  }
  *real = RealIndexDef{};
  real->number = def.real_indexes.size();
  for (size_t k = 0; k < index.columns.size(); ++k) {
    const std::string& name = index.columns[k];
    const int at = def.ColumnIndex(name);
    if (at < 0) {
      return Status::InvalidArgument(where + ": index '" + index.name + "' names no column '" + name + "'");
    }
    const ColumnDef& c = def.columns[static_cast<size_t>(at)];
    if (!IsEncodableKeyType(static_cast<uint8_t>(c.type))) {
      return Status::InvalidArgument(where + ": index '" + index.name + "': column '" + name +
                                     "' is of a type that cannot be indexed");
    }
    // Positions are compared rather than names, so two spellings that ColumnIndex resolves to the
    // same column are caught.
    for (const IndexColumn& other : real->columns) {
      if (other.column == static_cast<size_t>(at)) {
        return Status::InvalidArgument(where + ": index '" + index.name + "' names column '" +
                                       name + "' twice");
      }
    }
    // The descending list may be shorter than the column list; missing entries mean ascending.
    // With three columns and {false, true}, the second is descending and the third ascending.
    const bool descending = k < index.descending.size() && index.descending[k];
    real->columns.push_back(IndexColumn{c.number, static_cast<size_t>(at), !descending});
  }
  // The options add up, so a primary key is unique and required even when those two options are
  // off.
  if (index.primary_key) real->flags |= kIndexFlagUnique | kIndexFlagRequired;
  if (index.unique) real->flags |= kIndexFlagUnique;
  if (index.ignore_nulls) real->flags |= kIndexFlagIgnoreNulls;
  if (index.required) real->flags |= kIndexFlagRequired;
  *logical = LogicalIndexDef{};
  logical->name = index.name;
  // The real index's number where it is free (readers pair them), else
  // one past the highest.
  uint32_t number = static_cast<uint32_t>(real->number);
  uint32_t highest = 0;
  bool taken = false;
  for (const LogicalIndexDef& l : def.indexes) {
    taken = taken || l.index_number == number;
    highest = std::max(highest, l.index_number + 1);
  }
  // With existing logical numbers 0 and 2 and two real indexes, the new real number 2 is taken, so
  // the logical number becomes 3. With 0 and 1 in use it is 2, the same as the real one.
  logical->index_number = taken ? highest : number;
  logical->real_index = real->number;
  logical->type = index.primary_key ? kIndexTypePrimary : kIndexTypeNormal;
  return Status::Ok();
}

// The definition is built in a local and moved to *out at the end, so a failed call leaves *out
// untouched. Page numbers, map pointers and index roots are not assigned here.
Status DefineTable(const NewTable& table, TableDef* out) {
  const std::string where = "table '" + table.name + "'";
  PLATFORM_RETURN_IF_ERROR(CheckName(where, "table", table.name));
  if (table.columns.empty() || table.columns.size() > kMaxColumns) {
    return Status::InvalidArgument(where + " needs 1 to 255 columns");
  }
  TableDef def;
  def.name = table.name;
  def.table_type = kTableTypeUser;
  uint16_t fixed_offset = 0;
  uint16_t var_slot = 0;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const NewColumn& in = table.columns[i];
    if (def.FindColumn(in.name) != nullptr) {
      return Status::InvalidArgument(where + ": column '" + in.name + "' appears twice");
    }
    ColumnDef c;
    PLATFORM_RETURN_IF_ERROR(
        DefineColumn(where, in, static_cast<uint16_t>(i), &fixed_offset, &var_slot, &c));
    // As Access marks a table with a counter column.
    if (in.autonumber) def.autonumber_flag = 1;
    def.columns.push_back(std::move(c));
  }
  def.max_columns = static_cast<uint16_t>(def.columns.size());
  def.variable_column_count = var_slot;
  // Indexes come after all columns because DefineIndex looks their names up in def. Each is
  // appended before the next is defined, which makes a repeated name or second primary key visible
  // and moves the real index number on.
  for (const NewIndex& index : table.indexes) {
    RealIndexDef real;
    LogicalIndexDef logical;
    PLATFORM_RETURN_IF_ERROR(DefineIndex(def, index, &real, &logical));
    def.real_indexes.push_back(std::move(real));
    def.indexes.push_back(std::move(logical));
  }
  *out = std::move(def);
  return Status::Ok();
}

}  // namespace jet
