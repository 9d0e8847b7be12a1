// Reading a table through one of its indexes: index keys of rows, pages from
// the pager, and IndexScan, which walks an index (whole, from a key, over a
// key range or one key) and yields the rows the entries point at.
//
//   std::unique_ptr<IndexScan> scan;
//   Status s = IndexScan::Open(db, table, *table->FindIndex("PrimaryKey"), &scan);
//   s = scan->SeekEqual({Value::Int32(42)});
//   for (bool row; (s = scan->Next(&row)).ok() && row;) { ... scan->values() ... }
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/index/index_cursor.h"
#include "jet/index/index_tree.h"
#include "jet/table/row_source.h"
#include "jet/table/table_def.h"
#include "jet/value/index_key.h"
#include "jet/value/value.h"

namespace jet {

// Index pages read through the pager.
class PagerIndexPageSource : public IndexPageSource {
 public:
  // Descents look at the pages through `cache` when given (kept open there
  // between descents, by page version), else open each page anew.
  // REQUIRES: pager (and cache) outlive this source.
  explicit PagerIndexPageSource(Pager* pager, IndexPageCache* cache = nullptr)
      : pager_(pager), cache_(cache) {}
  platform::Status ReadIndexPage(std::uint32_t page_number, IndexPage* out) override;
  platform::Status LoadIndexPage(std::uint32_t page_number, std::vector<std::uint8_t>* bytes,
                                 IndexPageReader* reader) override;
  std::uint32_t page_count() const override { return pager_->page_count(); }
  platform::Status ChooseChild(std::uint32_t page_number, std::span<const std::uint8_t> key,
                               IndexDescent descent, IndexChildChoice* out) override;

 private:
  Pager* pager_;
  IndexPageCache* cache_;
  IndexPageReader reader_;  // kept between pages: no allocation per page
};

// The key columns of a real index, for the key encoder. NotSupported naming
// the table, index and column when a column's type cannot be in a key this
// engine computes (Memo, OLE, Decimal) or a text column uses a sort order
// other than General.
platform::Status KeyColumnsOf(const TableDef& table, const RealIndexDef& index,
                              const std::string& index_name, std::vector<KeyColumn>* out);

// The key of a row of `table` in `index`: row_values holds one value per
// table column (TableCursor::values order). Errors name the table, index and
// the offending column or character (NotSupported for a character outside
// the supported General sort order ranges).
platform::Status RowIndexKey(const TableDef& table, const RealIndexDef& index,
                             const std::string& index_name, std::span<const Value> row_values,
                             KeyBytes* key);

// A key from values for the leading columns of `index` (1..all of them),
// e.g. to seek. Same errors as RowIndexKey; InvalidArgument for more values
// than key columns.
platform::Status PartialIndexKey(const TableDef& table, const RealIndexDef& index,
                                 const std::string& index_name, std::span<const Value> key_values,
                                 KeyBytes* key);

class IndexScan {
 public:
  // A scan over `index` (a logical index of `table`), not positioned yet.
  // Errors as KeyColumnsOf.
  // REQUIRES: rows (the Database) outlives the scan.
  static platform::Status Open(RowSource* rows, std::shared_ptr<const TableDef> table,
                               const LogicalIndexDef& index, std::unique_ptr<IndexScan>* out,
                               const ReadOptions& options = ReadOptions{});

  // Every row, in index order.
  platform::Status SeekFirst();
  // Before the last entry of the index (the end follows it).
  platform::Status SeekLast();
  // The rows whose leading key columns equal `key_values`, in index order.
  platform::Status SeekEqual(std::span<const Value> key_values);
  // The rows from `first` to `last` inclusive, both given as values of
  // leading key columns and meant in index order (for a descending column,
  // `first` is the larger value). An empty `last` means to the end.
  platform::Status SeekRange(std::span<const Value> first, std::span<const Value> last);

  // Moves to the next row in range; *has_row false past the end. Errors:
  // those of the index pages (Corrupt naming the page) and of reading the
  // row an entry points at.
  platform::Status Next(bool* has_row);

  // REQUIRES: the last Next gave a row.
  const std::vector<Value>& values() const { return values_; }
  RowId row_id() const { return RowId{cursor_.entry().row.page, cursor_.entry().row.row}; }
  const IndexEntry& entry() const { return cursor_.entry(); }
  const TableDef& table() const { return *table_; }

  // Moves to the next index entry without reading its row.
  platform::Status NextEntry(bool* has_entry);

 private:
  IndexScan(RowSource* rows, std::shared_ptr<const TableDef> table, const RealIndexDef* index,
            std::string name, const ReadOptions& options);

  RowSource* rows_;
  std::shared_ptr<const TableDef> table_;
  const RealIndexDef* index_;
  std::string name_;
  ReadOptions options_;
  PagerIndexPageSource source_;
  IndexCursor cursor_;
  KeyBytes upper_;         // last key in range, as a prefix; empty: no bound
  bool bounded_ = false;
  bool past_upper_ = false;
  std::vector<Value> values_;
};

}  // namespace jet
