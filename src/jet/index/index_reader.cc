// Index reads over the engine: keys from row values, pages from the pager.
#include "jet/index/index_reader.h"

#include "jet/file/header.h"
#include "jet/value/sort_general.h"
#include "jet/value/text.h"

namespace jet {
namespace {

using platform::Status;

// Sort order version of the Jet 4 General order (Access 2010's new General
// order has version 1 and other keys).
constexpr std::uint8_t kGeneralSortOrderVersion = 0;

std::string Where(const TableDef& table, const std::string& index_name) {
  return "table " + table.name + ", index " + index_name;
}

// The column's type, not the value's kind, picks the key form, and null is settled before the type
// is looked at. Cases that cannot convert leave the switch by break and share the InvalidArgument
// at the end.
Status ToKeyValue(const ColumnDef& column, const Value& value, KeyValue* out) {
  if (value.is_null()) {
    *out = std::monostate{};
    return Status::Ok();
  }
  switch (column.type) {
    case ColumnType::kBoolean:
      *out = value.as_bool();
      return Status::Ok();
    // Whole numbers of these types share one 64-bit form; the column type passed to
    // AppendKeyColumn in the KeyColumn tells them apart.
    case ColumnType::kByte:
    case ColumnType::kInt16:
    case ColumnType::kInt32:
    case ColumnType::kCurrency:
      *out = static_cast<std::int64_t>(value.as_int());
      return Status::Ok();
    case ColumnType::kFloat:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      *out = value.as_double();
      return Status::Ok();
    case ColumnType::kText:
      if (value.kind() != ValueKind::kText) break;
      *out = Utf8ToUtf16(value.as_text());
      return Status::Ok();
    case ColumnType::kBinary: {
      const std::string& bytes = value.as_bytes();
      *out = BinaryValue(bytes.begin(), bytes.end());
      return Status::Ok();
    }
    case ColumnType::kGuid: {
      const std::string& bytes = value.as_bytes();
      Guid g{};
      // The length must match exactly, since the copy below writes as many bytes as the value has
      // into a fixed array.
      if (bytes.size() != g.size()) break;
      std::copy(bytes.begin(), bytes.end(), g.begin());
      *out = g;
      return Status::Ok();
    }
    default:
      break;
  }
  return Status::InvalidArgument("value of column " + column.name + " does not fit its type " +
                                 ColumnTypeName(column.type));
}

// Two layouts of `values` are served. For an index over table columns 3 and 0, per_table_column
// reads values[3], then values[0]; otherwise values[0] and values[1] are already in key order. The
// key is appended to *key, not assigned, so a caller wanting just this key passes an empty one.
Status KeyFromValues(const TableDef& table, const RealIndexDef& index,
                     const std::string& index_name, std::span<const Value> values,
                     bool per_table_column, KeyBytes* key) {
  std::vector<KeyColumn> columns;
  // This also proves every ic.column in range, which the table.columns lookups below rely on, and
  // gives one KeyColumn per index column in the same order.
  PLATFORM_RETURN_IF_ERROR(KeyColumnsOf(table, index, index_name, &columns));
  // Fewer values than key columns give a shorter key: one value for a three-column index encodes
  // the first column alone, a prefix of the full keys.
  const std::size_t count = per_table_column ? columns.size() : values.size();
  if (count > columns.size()) {
    return Status::InvalidArgument(Where(table, index_name) + ": " + std::to_string(values.size()) +
                                   " key values for " + std::to_string(columns.size()) + " key columns");
  }
  // The key is built aside so that a failure at a later column leaves *key untouched.
  KeyBytes out;
  for (std::size_t i = 0; i < count; ++i) {
    const IndexColumn& ic = index.columns[i];
    const ColumnDef& column = table.columns[ic.column];
    const std::size_t at = per_table_column ? ic.column : i;
    // Only the per-table-column layout can get here, when the row has too few values; in the other
    // layout i stays below values.size().
    if (at >= values.size()) {
      return Status::InvalidArgument(Where(table, index_name) + ": no value for column " + column.name);
    }
    KeyValue kv;
    Status st = ToKeyValue(column, values[at], &kv);
    if (st.ok()) st = AppendKeyColumn(columns[i], kv, &out);
    if (!st.ok()) return st.WithContext(Where(table, index_name) + ", column " + column.name);
  }
  key->insert(key->end(), out.begin(), out.end());
  return Status::Ok();
}

}  // namespace

Status PagerIndexPageSource::ReadIndexPage(std::uint32_t page_number, IndexPage* out) {
  PageRef page;
  PLATFORM_RETURN_IF_ERROR(pager_->ReadPage(page_number, &page));
  Status st = DecodeIndexPage(page_number, page->bytes, out);
  if (!st.ok()) return st.WithContext(pager_->path());
  return st;
}

Status PagerIndexPageSource::LoadIndexPage(std::uint32_t page_number, std::vector<std::uint8_t>* bytes,
                                           IndexPageReader* reader) {
  PageRef hold;
  std::span<const std::uint8_t> page;
  std::uint64_t version = 0;
  PLATFORM_RETURN_IF_ERROR(pager_->ViewPage(page_number, &hold, &page, &version));
  // The caller gets its own copy because `hold` ends with this call, while the reader goes on
  // pointing at the bytes. *bytes must therefore stay unchanged for as long as the reader is used.
  bytes->assign(page.begin(), page.end());
  Status st;
  if (cache_ != nullptr) {
    // The kept reader's findings hold for the copy: the same bytes.
    const IndexPageReader* kept = nullptr;
    st = cache_->Open(page_number, version, page, &kept);
    if (st.ok()) {
      *reader = *kept;
      // Assigning *kept also copied its page span, so the reader has to be turned to the copy
      // before `hold` lets the pager's view go.
      reader->Rebind(*bytes);
    }
  } else {
    st = reader->Open(page_number, *bytes);
  }
  if (!st.ok()) return st.WithContext(pager_->path());
  return st;
}

// No copy of the page is made here, unlike LoadIndexPage: the choice holds plain values and
// nothing in it points into the page once `hold` is gone.
Status PagerIndexPageSource::ChooseChild(std::uint32_t page_number, std::span<const std::uint8_t> key,
                                         IndexDescent descent, IndexChildChoice* out) {
  PageRef hold;
  std::span<const std::uint8_t> page;
  std::uint64_t version = 0;
  PLATFORM_RETURN_IF_ERROR(pager_->ViewPage(page_number, &hold, &page, &version));
  Status st;
  if (cache_ != nullptr) {
    const IndexPageReader* reader = nullptr;
    st = cache_->Open(page_number, version, page, &reader);
    if (st.ok()) ChooseIndexChild(*reader, key, descent, out);
  } else {
    // Without a cache each call reopens the one member reader, so what it found on the previous
    // page is lost.
    st = ChooseIndexChild(page_number, page, key, descent, &reader_, out);
  }
  if (!st.ok()) return st.WithContext(pager_->path());
  return st;
}

// On an error *out keeps the columns accepted before the offending one.
Status KeyColumnsOf(const TableDef& table, const RealIndexDef& index, const std::string& index_name,
                    std::vector<KeyColumn>* out) {
  out->clear();
  for (const IndexColumn& ic : index.columns) {
    if (ic.column >= table.columns.size()) {
      return Status::Corrupt(Where(table, index_name) + ": key column out of range");
    }
    const ColumnDef& column = table.columns[ic.column];
    // The same code is checked here and then cast to KeyColumnType, so the two enums must agree on
    // the values of encodable types.
    const auto code = static_cast<std::uint8_t>(column.type);
    if (!IsEncodableKeyType(code)) {
      return Status::NotSupported(Where(table, index_name) + ": keys of " +
                                  ColumnTypeName(column.type) + " column " + column.name +
                                  " are not supported");
    }
    // Both the order and its version must match: a General column of version 1 is refused, as its
    // stored keys would not compare with version 0 keys computed here.
    if (column.type == ColumnType::kText &&
        (column.sort_order != kSortOrderGeneral || column.sort_order_version != kGeneralSortOrderVersion)) {
      return Status::NotSupported(Where(table, index_name) + ": column " + column.name +
                                  " uses sort order " + std::to_string(column.sort_order) +
                                  " version " + std::to_string(column.sort_order_version) +
                                  "; only the General order is supported");
    }
    out->push_back(KeyColumn{static_cast<KeyColumnType>(code), ic.ascending});
  }
  return Status::Ok();
}

Status RowIndexKey(const TableDef& table, const RealIndexDef& index, const std::string& index_name,
                   std::span<const Value> row_values, KeyBytes* key) {
  return KeyFromValues(table, index, index_name, row_values, /*per_table_column=*/true, key);
}

// No values at all give an empty key, which SeekRange takes as no lower bound.
Status PartialIndexKey(const TableDef& table, const RealIndexDef& index,
                       const std::string& index_name, std::span<const Value> key_values,
                       KeyBytes* key) {
  return KeyFromValues(table, index, index_name, key_values, /*per_table_column=*/false, key);
}

// cursor_ keeps the address of source_, so a scan must stay where it was built, and source_ must
// be declared before cursor_. index_ points into the TableDef that table_ keeps alive.
IndexScan::IndexScan(RowSource* rows, std::shared_ptr<const TableDef> table, const RealIndexDef* index,
                     std::string name, const ReadOptions& options)
    : rows_(rows),
      table_(std::move(table)),
      index_(index),
      name_(std::move(name)),
      options_(options),
      source_(rows->pager(), rows->index_pages()),
      cursor_(&source_, index->root_page) {}

Status IndexScan::Open(RowSource* rows, std::shared_ptr<const TableDef> table,
                       const LogicalIndexDef& index, std::unique_ptr<IndexScan>* out,
                       const ReadOptions& options) {
  if (index.real_index >= table->real_indexes.size()) {
    return Status::Corrupt(Where(*table, index.name) + ": no such real index");
  }
  const RealIndexDef* real = &table->real_indexes[index.real_index];
  // The columns are dropped again; computing them makes an index with unsupported keys fail here
  // instead of at the first seek.
  std::vector<KeyColumn> columns;
  PLATFORM_RETURN_IF_ERROR(KeyColumnsOf(*table, *real, index.name, &columns));
  out->reset(new IndexScan(rows, std::move(table), real, index.name, options));
  return Status::Ok();
}

// upper_ may keep an old key, but it is not read while bounded_ is false.
Status IndexScan::SeekFirst() {
  bounded_ = false;
  past_upper_ = false;
  return cursor_.SeekFirst();
}

Status IndexScan::SeekLast() {
  bounded_ = false;
  past_upper_ = false;
  return cursor_.SeekLast();
}

// One prefix serves as both ends: the scan starts at the first key not less than it and runs on
// while keys begin with it.
Status IndexScan::SeekEqual(std::span<const Value> key_values) {
  return SeekRange(key_values, key_values);
}

Status IndexScan::SeekRange(std::span<const Value> first, std::span<const Value> last) {
  KeyBytes lower;
  // Encoded before any state changes, so bad `first` values leave the earlier range and position
  // in force.
  PLATFORM_RETURN_IF_ERROR(PartialIndexKey(*table_, *index_, name_, first, &lower));
  upper_.clear();
  past_upper_ = false;
  bounded_ = !last.empty();
  if (bounded_) PLATFORM_RETURN_IF_ERROR(PartialIndexKey(*table_, *index_, name_, last, &upper_));
  return lower.empty() ? cursor_.SeekFirst() : cursor_.Seek(lower);
}

Status IndexScan::NextEntry(bool* has_entry) {
  *has_entry = false;
  if (past_upper_) return Status::Ok();
  PLATFORM_RETURN_IF_ERROR(cursor_.Next(has_entry));
  if (*has_entry && bounded_) {
    const KeyBytes& key = cursor_.entry().key;
    // A key longer than the bound compares greater yet may belong to the range. With upper_ 01 02,
    // key 01 02 05 is kept because it starts with the bound, while 01 03 ends the scan.
    if (CompareKeys(key, upper_) > 0 && !KeyHasPrefix(key, upper_)) {
      *has_entry = false;
      // The cursor already stands beyond the range; this flag stops later calls from moving it
      // further until a new seek clears it.
      past_upper_ = true;
    }
  }
  return Status::Ok();
}

Status IndexScan::Next(bool* has_row) {
  PLATFORM_RETURN_IF_ERROR(NextEntry(has_row));
  if (!*has_row) return Status::Ok();
  Status st = rows_->ReadRow(*table_, row_id(), options_, &values_);
  // The entry has been consumed although its row failed, so calling Next again goes on from the
  // entry after it.
  if (!st.ok()) {
    *has_row = false;
    return st.WithContext(Where(*table_, name_) + ", entry for " + row_id().ToString());
  }
  return Status::Ok();
}

}  // namespace jet
