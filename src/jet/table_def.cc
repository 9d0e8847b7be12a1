#include "jet/table_def.h"

#include <algorithm>
#include <unordered_set>

#include "jet/byte_order.h"
#include "jet/text.h"

namespace jet {
namespace {

using platform::Status;

constexpr uint8_t kPageTypeTableDef = 0x02;
constexpr size_t kTdefNextPageOffset = 4;
constexpr size_t kTdefPageHeaderSize = 8;
constexpr size_t kTdefRowCountOffset = 16;
constexpr size_t kTdefAutonumberOffset = 20;
constexpr size_t kTdefAutonumberFlagOffset = 24;
constexpr size_t kTdefTableTypeOffset = 40;
constexpr size_t kTdefMaxColumnsOffset = 41;
constexpr size_t kTdefVarColumnsOffset = 43;
constexpr size_t kTdefColumnCountOffset = 45;
constexpr size_t kTdefLogicalIndexCountOffset = 47;
constexpr size_t kTdefRealIndexCountOffset = 51;
constexpr size_t kTdefUsageMapOffset = 55;
constexpr size_t kTdefFreeMapOffset = 59;
constexpr size_t kTdefFixedSize = 63;

constexpr size_t kRealIndexCountEntrySize = 12;
constexpr size_t kRealIndexCountRowsOffset = 4;

constexpr size_t kColumnEntrySize = 25;
constexpr size_t kColumnTypeOffset = 0;
constexpr size_t kColumnNumberOffset = 5;
constexpr size_t kColumnVarSlotOffset = 7;
constexpr size_t kColumnIndexOffset = 9;
constexpr size_t kColumnPrecisionOffset = 11;
constexpr size_t kColumnScaleOffset = 12;
constexpr size_t kColumnSortOrderOffset = 11;
constexpr size_t kColumnSortVersionOffset = 14;
constexpr size_t kColumnFlagsOffset = 15;
constexpr size_t kColumnExtraFlagsOffset = 16;
constexpr size_t kColumnFixedOffsetOffset = 21;
constexpr size_t kColumnLengthOffset = 23;

constexpr size_t kRealIndexEntrySize = 52;
constexpr size_t kRealIndexKeysOffset = 4;
constexpr size_t kRealIndexKeySlotSize = 3;
constexpr size_t kRealIndexUsageMapOffset = 34;
constexpr size_t kRealIndexRootOffset = 38;
constexpr size_t kRealIndexFlagsOffset = 46;
constexpr uint16_t kNoColumn = 0xFFFF;
constexpr uint8_t kKeyOrderAscending = 0x01;

constexpr size_t kLogicalIndexEntrySize = 28;
constexpr size_t kLogicalIndexNumberOffset = 4;
constexpr size_t kLogicalIndexRealOffset = 8;
constexpr size_t kLogicalIndexRelTypeOffset = 12;
constexpr size_t kLogicalIndexRelIndexOffset = 13;
constexpr size_t kLogicalIndexRelTableOffset = 17;
constexpr size_t kLogicalIndexCascadeUpdOffset = 21;
constexpr size_t kLogicalIndexCascadeDelOffset = 22;
constexpr size_t kLogicalIndexTypeOffset = 23;

constexpr size_t kLongValueMapEntrySize = 10;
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

Status ReadTableDef(Pager* pager, PageNumber page, const std::string& name, TableDef* out) {
  const std::string where = pager->path() + ": table '" + name + "'";
  TableDef def;
  def.name = name;
  def.page = page;

  // Gather the definition bytes over the page chain.
  std::vector<uint8_t> bytes;
  std::unordered_set<PageNumber> seen;
  PageNumber next = page;
  while (next != 0) {
    if (!seen.insert(next).second || seen.size() > kMaxTdefPages) {
      return Status::Corrupt(where + ": definition page chain loops at page " +
                             std::to_string(next));
    }
    PageRef p;
    PLATFORM_RETURN_IF_ERROR(pager->ReadPage(next, &p));
    if (p->type() != kPageTypeTableDef) {
      return Status::Corrupt(where + ": page " + std::to_string(next) +
                             " is not a table definition page (type " +
                             std::to_string(p->type()) + ")");
    }
    def.pages.push_back(next);
    size_t from = bytes.empty() ? 0 : kTdefPageHeaderSize;
    bytes.insert(bytes.end(), p->bytes.begin() + static_cast<std::ptrdiff_t>(from), p->bytes.end());
    next = LoadU32(p->bytes.data() + kTdefNextPageOffset);
  }
  const std::string at = where + " (definition page " + std::to_string(page) + ")";
  Parser in(bytes, at);
  PLATFORM_RETURN_IF_ERROR(in.Need(kTdefFixedSize, "header"));
  const uint8_t* h = bytes.data();
  def.row_count = LoadU32(h + kTdefRowCountOffset);
  def.next_autonumber = LoadU32(h + kTdefAutonumberOffset);
  def.autonumber_flag = h[kTdefAutonumberFlagOffset];
  def.table_type = h[kTdefTableTypeOffset];
  def.max_columns = LoadU16(h + kTdefMaxColumnsOffset);
  def.variable_column_count = LoadU16(h + kTdefVarColumnsOffset);
  uint16_t column_count = LoadU16(h + kTdefColumnCountOffset);
  uint32_t logical_count = LoadU32(h + kTdefLogicalIndexCountOffset);
  uint32_t real_count = LoadU32(h + kTdefRealIndexCountOffset);
  def.usage_map = LoadU32(h + kTdefUsageMapOffset);
  def.free_map = LoadU32(h + kTdefFreeMapOffset);
  in.Skip(kTdefFixedSize);

  // Bound every count by what the bytes can hold before allocating.
  if (static_cast<uint64_t>(real_count) * kRealIndexCountEntrySize > bytes.size() ||
      static_cast<uint64_t>(logical_count) * kLogicalIndexEntrySize > bytes.size() ||
      static_cast<uint64_t>(column_count) * kColumnEntrySize > bytes.size()) {
    return Status::Corrupt(at + ": column or index counts (" + std::to_string(column_count) +
                           ", " + std::to_string(real_count) + ", " +
                           std::to_string(logical_count) + ") exceed the definition's size");
  }

  std::vector<uint32_t> real_rows(real_count);
  for (uint32_t i = 0; i < real_count; ++i) {
    PLATFORM_RETURN_IF_ERROR(in.Need(kRealIndexCountEntrySize, "index counts"));
    real_rows[i] = LoadU32(in.At() + kRealIndexCountRowsOffset);
    in.Skip(kRealIndexCountEntrySize);
  }

  std::vector<ColumnDef> columns(column_count);
  for (ColumnDef& c : columns) {
    PLATFORM_RETURN_IF_ERROR(in.Need(kColumnEntrySize, "column entries"));
    const uint8_t* e = in.At();
    uint8_t code = e[kColumnTypeOffset];
    c.number = LoadU16(e + kColumnNumberOffset);
    // Codes outside ColumnType (seen in system tables) are kept as they
    // are; their values read as raw bytes.
    c.type = static_cast<ColumnType>(code);
    c.var_slot = LoadU16(e + kColumnVarSlotOffset);
    c.null_bit = c.number;
    c.column_index = LoadU16(e + kColumnIndexOffset);
    c.flags = e[kColumnFlagsOffset];
    c.extra_flags = e[kColumnExtraFlagsOffset];
    c.fixed_offset = LoadU16(e + kColumnFixedOffsetOffset);
    c.length = LoadU16(e + kColumnLengthOffset);
    if (c.type == ColumnType::kDecimal) {
      c.precision = e[kColumnPrecisionOffset];
      c.scale = e[kColumnScaleOffset];
    }
    if (c.type == ColumnType::kText || c.type == ColumnType::kMemo) {
      c.sort_order = LoadU16(e + kColumnSortOrderOffset);
      c.sort_order_version = e[kColumnSortVersionOffset];
    }
    in.Skip(kColumnEntrySize);
  }
  for (ColumnDef& c : columns) PLATFORM_RETURN_IF_ERROR(in.Name("column names", &c.name));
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
  def.columns = std::move(columns);

  def.real_indexes.resize(real_count);
  for (uint32_t i = 0; i < real_count; ++i) {
    PLATFORM_RETURN_IF_ERROR(in.Need(kRealIndexEntrySize, "index entries"));
    const uint8_t* e = in.At();
    RealIndexDef& r = def.real_indexes[i];
    r.number = i;
    r.row_count = real_rows[i];
    for (size_t k = 0; k < kMaxIndexColumns; ++k) {
      const uint8_t* slot = e + kRealIndexKeysOffset + k * kRealIndexKeySlotSize;
      uint16_t number = LoadU16(slot);
      if (number == kNoColumn) continue;
      IndexColumn key;
      key.column_number = number;
      key.ascending = (slot[2] & kKeyOrderAscending) != 0;
      auto it = std::find_if(def.columns.begin(), def.columns.end(),
                             [&](const ColumnDef& c) { return c.number == number; });
      if (it == def.columns.end()) {
        return Status::Corrupt(at + ": real index " + std::to_string(i) +
                               " names column number " + std::to_string(number) +
                               ", which the table does not have");
      }
      key.column = static_cast<size_t>(it - def.columns.begin());
      r.columns.push_back(key);
    }
    r.usage_map = LoadU32(e + kRealIndexUsageMapOffset);
    r.root_page = LoadU32(e + kRealIndexRootOffset);
    r.flags = e[kRealIndexFlagsOffset];
    in.Skip(kRealIndexEntrySize);
  }

  def.indexes.resize(logical_count);
  for (uint32_t i = 0; i < logical_count; ++i) {
    PLATFORM_RETURN_IF_ERROR(in.Need(kLogicalIndexEntrySize, "logical index entries"));
    const uint8_t* e = in.At();
    LogicalIndexDef& l = def.indexes[i];
    l.index_number = LoadU32(e + kLogicalIndexNumberOffset);
    uint32_t real = LoadU32(e + kLogicalIndexRealOffset);
    if (real >= real_count) {
      return Status::Corrupt(at + ": logical index " + std::to_string(i) + " uses real index " +
                             std::to_string(real) + " of " + std::to_string(real_count));
    }
    l.real_index = real;
    l.related_table_type = e[kLogicalIndexRelTypeOffset];
    l.related_index = LoadI32(e + kLogicalIndexRelIndexOffset);
    l.related_table_page = LoadU32(e + kLogicalIndexRelTableOffset);
    l.cascade_updates = e[kLogicalIndexCascadeUpdOffset] != 0;
    l.cascade_deletes = e[kLogicalIndexCascadeDelOffset] != 0;
    l.type = e[kLogicalIndexTypeOffset];
    in.Skip(kLogicalIndexEntrySize);
  }
  for (LogicalIndexDef& l : def.indexes) {
    PLATFORM_RETURN_IF_ERROR(in.Name("index names", &l.name));
  }

  // Long-value column maps: optional trailer, read while it is there.
  while (in.Need(2, "").ok()) {
    uint16_t number = LoadU16(in.At());
    if (number == kNoColumn) break;
    if (!in.Need(kLongValueMapEntrySize, "").ok()) break;
    LongValueColumnMaps m;
    m.column_number = number;
    m.usage_map = LoadU32(in.At() + 2);
    m.free_map = LoadU32(in.At() + 6);
    def.long_value_maps.push_back(m);
    in.Skip(kLongValueMapEntrySize);
  }

  *out = std::move(def);
  return Status::Ok();
}

void StoreTableCounters(const TableDef& def, uint8_t* first_page) {
  for (int i = 0; i < 4; ++i) {
    first_page[kTableDefRowCountOffset + static_cast<size_t>(i)] =
        static_cast<uint8_t>(def.row_count >> (8 * i));
    first_page[kTableDefAutonumberOffset + static_cast<size_t>(i)] =
        static_cast<uint8_t>(def.next_autonumber >> (8 * i));
  }
}

}  // namespace jet
