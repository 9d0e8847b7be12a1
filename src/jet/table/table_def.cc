#include "jet/table/table_def.h"

#include <algorithm>
#include <unordered_set>

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/table/table_def_layout.h"
#include "jet/value/text.h"

namespace jet {
namespace {

using platform::Status;

// Longest chain of definition pages accepted (Access tables fit in a few).
constexpr size_t kMaxTdefPages = 1024;

class Parser {
 public:
  Parser(const std::vector<uint8_t>& bytes, std::string where)
      : bytes_(bytes.data(), bytes.size()), where_(std::move(where)) {}

  Status Need(size_t length, const char* what) const {
    if (!bytes_.Has(pos_, length)) {
      return Status::Corrupt(where_ + ": table definition ends inside the " + what +
                             " (offset " + std::to_string(pos_) + ")");
    }
    return Status::Ok();
  }
  const uint8_t* At() const { return bytes_.data() + pos_; }
  void Skip(size_t n) { pos_ += n; }
  size_t pos() const { return pos_; }

  Status Name(const char* what, std::string* out) {
    PLATFORM_RETURN_IF_ERROR(Need(2, what));
    uint16_t len = LoadU16(At());
    Skip(2);
    PLATFORM_RETURN_IF_ERROR(Need(len, what));
    out->clear();
    AppendUtf16LeAsUtf8(At(), len / 2, out);
    Skip(len);
    return Status::Ok();
  }

 private:
  Bytes bytes_;
  std::string where_;
  size_t pos_ = 0;
};

}  // namespace

const ColumnDef* TableDef::FindColumn(std::string_view column_name) const {
  int i = ColumnIndex(column_name);
  return i < 0 ? nullptr : &columns[static_cast<size_t>(i)];
}

int TableDef::ColumnIndex(std::string_view column_name) const {
  std::string folded = FoldName(column_name);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (FoldName(columns[i].name) == folded) return static_cast<int>(i);
  }
  return -1;
}

const LogicalIndexDef* TableDef::FindIndex(std::string_view index_name) const {
  std::string folded = FoldName(index_name);
  for (const LogicalIndexDef& index : indexes) {
    if (FoldName(index.name) == folded) return &index;
  }
  return nullptr;
}

const LogicalIndexDef* TableDef::PrimaryKey() const {
  for (const LogicalIndexDef& index : indexes) {
    if (index.is_primary_key()) return &index;
  }
  return nullptr;
}

namespace {

// The definition's bytes over its page chain; *pages gets the chain.
Status GatherDefinitionBytes(Pager* pager, PageNumber page, const std::string& where,
                             std::vector<PageNumber>* pages, std::vector<uint8_t>* bytes) {
  std::unordered_set<PageNumber> seen;
  PageNumber next = page;
  while (next != 0) {
    if (!seen.insert(next).second || seen.size() > kMaxTdefPages) {
      return Status::Corrupt(where + ": definition page chain loops at page " +
                             std::to_string(next));
    }
    PageRef p;
    PLATFORM_RETURN_IF_ERROR(pager->ReadPage(next, &p));
    if (p->type() != tdef::kPageType) {
      return Status::Corrupt(where + ": page " + std::to_string(next) +
                             " is not a table definition page (type " +
                             std::to_string(p->type()) + ")");
    }
    pages->push_back(next);
    size_t from = bytes->empty() ? 0 : tdef::kPageHeaderSize;
    bytes->insert(bytes->end(), p->bytes.begin() + static_cast<std::ptrdiff_t>(from), p->bytes.end());
    next = LoadU32(p->bytes.data() + tdef::kNextPageOffset);
  }
  return Status::Ok();
}

// The column entries and then their names, in column-number order.
Status ReadColumns(Parser* in, const std::string& at, uint16_t column_count,
                   std::vector<ColumnDef>* out) {
  std::vector<ColumnDef> columns(column_count);
  for (ColumnDef& c : columns) {
    PLATFORM_RETURN_IF_ERROR(in->Need(tdef::kColumnEntrySize, "column entries"));
    const uint8_t* e = in->At();
    uint8_t code = e[tdef::kColumnTypeOffset];
    c.number = LoadU16(e + tdef::kColumnNumberOffset);
    // Codes outside ColumnType (seen in system tables) are kept as they
    // are; their values read as raw bytes.
    c.type = static_cast<ColumnType>(code);
    c.var_slot = LoadU16(e + tdef::kColumnVarSlotOffset);
    c.null_bit = c.number;
    c.column_index = LoadU16(e + tdef::kColumnIndexOffset);
    c.flags = e[tdef::kColumnFlagsOffset];
    c.extra_flags = e[tdef::kColumnExtraFlagsOffset];
    c.fixed_offset = LoadU16(e + tdef::kColumnFixedOffsetOffset);
    c.length = LoadU16(e + tdef::kColumnLengthOffset);
    if (c.type == ColumnType::kDecimal) {
      c.precision = e[tdef::kColumnPrecisionOffset];
      c.scale = e[tdef::kColumnScaleOffset];
    }
    if (c.type == ColumnType::kText || c.type == ColumnType::kMemo) {
      c.sort_order = LoadU16(e + tdef::kColumnSortOrderOffset);
      c.sort_order_version = e[tdef::kColumnSortVersionOffset];
    }
    in->Skip(tdef::kColumnEntrySize);
  }
  for (ColumnDef& c : columns) PLATFORM_RETURN_IF_ERROR(in->Name("column names", &c.name));
  std::stable_sort(columns.begin(), columns.end(),
                   [](const ColumnDef& a, const ColumnDef& b) { return a.number < b.number; });
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnDef& c = columns[i];
    if (c.is_fixed() && c.type != ColumnType::kBoolean) {
      size_t size = FixedSizeOf(c.type);
      if (size == 0) size = c.length;  // fixed Text and Binary
      if (size == 0) {
        return Status::Corrupt(at + ": fixed column '" + c.name + "' has no size");
      }
    }
  }
  *out = std::move(columns);
  return Status::Ok();
}

// The real index entries; real_rows[i] is index i's row count.
Status ReadRealIndexes(Parser* in, const std::string& at, const std::vector<uint32_t>& real_rows,
                       TableDef* def) {
  const size_t real_count = real_rows.size();
  def->real_indexes.resize(real_count);
  for (uint32_t i = 0; i < real_count; ++i) {
    PLATFORM_RETURN_IF_ERROR(in->Need(tdef::kRealIndexEntrySize, "index entries"));
    const uint8_t* e = in->At();
    RealIndexDef& r = def->real_indexes[i];
    r.number = i;
    r.row_count = real_rows[i];
    for (size_t k = 0; k < kMaxIndexColumns; ++k) {
      const uint8_t* slot = e + tdef::kRealIndexKeysOffset + k * tdef::kRealIndexKeySlotSize;
      uint16_t number = LoadU16(slot);
      if (number == tdef::kNoColumn) continue;
      IndexColumn key;
      key.column_number = number;
      key.ascending = (slot[2] & tdef::kKeyOrderAscending) != 0;
      auto it = std::find_if(def->columns.begin(), def->columns.end(),
                             [&](const ColumnDef& c) { return c.number == number; });
      if (it == def->columns.end()) {
        return Status::Corrupt(at + ": real index " + std::to_string(i) +
                               " names column number " + std::to_string(number) +
                               ", which the table does not have");
      }
      key.column = static_cast<size_t>(it - def->columns.begin());
      r.columns.push_back(key);
    }
    r.usage_map = LoadU32(e + tdef::kRealIndexUsageMapOffset);
    r.root_page = LoadU32(e + tdef::kRealIndexRootOffset);
    r.flags = e[tdef::kRealIndexFlagsOffset];
    in->Skip(tdef::kRealIndexEntrySize);
  }
  return Status::Ok();
}

// The logical index entries and then their names.
Status ReadLogicalIndexes(Parser* in, const std::string& at, uint32_t logical_count,
                          TableDef* def) {
  const size_t real_count = def->real_indexes.size();
  def->indexes.resize(logical_count);
  for (uint32_t i = 0; i < logical_count; ++i) {
    PLATFORM_RETURN_IF_ERROR(in->Need(tdef::kLogicalIndexEntrySize, "logical index entries"));
    const uint8_t* e = in->At();
    LogicalIndexDef& l = def->indexes[i];
    l.index_number = LoadU32(e + tdef::kLogicalIndexNumberOffset);
    uint32_t real = LoadU32(e + tdef::kLogicalIndexRealOffset);
    if (real >= real_count) {
      return Status::Corrupt(at + ": logical index " + std::to_string(i) + " uses real index " +
                             std::to_string(real) + " of " + std::to_string(real_count));
    }
    l.real_index = real;
    l.related_table_type = e[tdef::kLogicalIndexRelTypeOffset];
    l.related_index = LoadI32(e + tdef::kLogicalIndexRelIndexOffset);
    l.related_table_page = LoadU32(e + tdef::kLogicalIndexRelTableOffset);
    l.cascade_updates = e[tdef::kLogicalIndexCascadeUpdOffset] != 0;
    l.cascade_deletes = e[tdef::kLogicalIndexCascadeDelOffset] != 0;
    l.type = e[tdef::kLogicalIndexTypeOffset];
    in->Skip(tdef::kLogicalIndexEntrySize);
  }
  for (LogicalIndexDef& l : def->indexes) {
    PLATFORM_RETURN_IF_ERROR(in->Name("index names", &l.name));
  }
  return Status::Ok();
}

// Long-value column maps: an optional trailer, read while it is there.
void ReadLongValueMaps(Parser* in, TableDef* def) {
  while (in->Need(2, "").ok()) {
    uint16_t number = LoadU16(in->At());
    if (number == tdef::kNoColumn) break;
    if (!in->Need(tdef::kLongValueMapEntrySize, "").ok()) break;
    LongValueColumnMaps m;
    m.column_number = number;
    m.usage_map = LoadU32(in->At() + 2);
    m.free_map = LoadU32(in->At() + 6);
    def->long_value_maps.push_back(m);
    in->Skip(tdef::kLongValueMapEntrySize);
  }
}

}  // namespace

Status ReadTableDef(Pager* pager, PageNumber page, const std::string& name, TableDef* out) {
  const std::string where = pager->path() + ": table '" + name + "'";
  TableDef def;
  def.name = name;
  def.page = page;

  std::vector<uint8_t> bytes;
  PLATFORM_RETURN_IF_ERROR(GatherDefinitionBytes(pager, page, where, &def.pages, &bytes));
  const std::string at = where + " (definition page " + std::to_string(page) + ")";
  Parser in(bytes, at);
  PLATFORM_RETURN_IF_ERROR(in.Need(tdef::kFixedSize, "header"));
  const uint8_t* h = bytes.data();
  def.row_count = LoadU32(h + tdef::kRowCountOffset);
  def.next_autonumber = LoadU32(h + tdef::kAutonumberOffset);
  def.autonumber_flag = h[tdef::kAutonumberFlagOffset];
  def.table_type = h[tdef::kTableTypeOffset];
  def.max_columns = LoadU16(h + tdef::kMaxColumnsOffset);
  def.variable_column_count = LoadU16(h + tdef::kVarColumnsOffset);
  uint16_t column_count = LoadU16(h + tdef::kColumnCountOffset);
  uint32_t logical_count = LoadU32(h + tdef::kLogicalIndexCountOffset);
  uint32_t real_count = LoadU32(h + tdef::kRealIndexCountOffset);
  def.usage_map = LoadU32(h + tdef::kUsageMapOffset);
  def.free_map = LoadU32(h + tdef::kFreeMapOffset);
  in.Skip(tdef::kFixedSize);

  // Bound every count by what the bytes can hold before allocating.
  if (static_cast<uint64_t>(real_count) * tdef::kRealIndexCountEntrySize > bytes.size() ||
      static_cast<uint64_t>(logical_count) * tdef::kLogicalIndexEntrySize > bytes.size() ||
      static_cast<uint64_t>(column_count) * tdef::kColumnEntrySize > bytes.size()) {
    return Status::Corrupt(at + ": column or index counts (" + std::to_string(column_count) +
                           ", " + std::to_string(real_count) + ", " +
                           std::to_string(logical_count) + ") exceed the definition's size");
  }

  std::vector<uint32_t> real_rows(real_count);
  for (uint32_t i = 0; i < real_count; ++i) {
    PLATFORM_RETURN_IF_ERROR(in.Need(tdef::kRealIndexCountEntrySize, "index counts"));
    real_rows[i] = LoadU32(in.At() + tdef::kRealIndexCountRowsOffset);
    in.Skip(tdef::kRealIndexCountEntrySize);
  }
  PLATFORM_RETURN_IF_ERROR(ReadColumns(&in, at, column_count, &def.columns));
  PLATFORM_RETURN_IF_ERROR(ReadRealIndexes(&in, at, real_rows, &def));
  PLATFORM_RETURN_IF_ERROR(ReadLogicalIndexes(&in, at, logical_count, &def));
  ReadLongValueMaps(&in, &def);

  *out = std::move(def);
  return Status::Ok();
}

void StoreTableCounters(const TableDef& def, uint8_t* first_page) {
  StoreU32(first_page + kTableDefRowCountOffset, def.row_count);
  StoreU32(first_page + kTableDefAutonumberOffset, def.next_autonumber);
}

bool IsSystemTable(const TableDef& def) {
  static const std::string kPrefix = FoldName("MSys");
  return def.table_type == kTableTypeSystem || FoldName(def.name).rfind(kPrefix, 0) == 0;
}

}  // namespace jet
