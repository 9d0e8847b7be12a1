// TableCursor: the rows of one table in table order, streamed.
//
// Table order is the order of the table's data pages in its usage map and,
// on each page, the order of the row slots. Deleted slots and the moved
// copies of rows are skipped; an overflow slot yields the row it points to,
// at the original row's place. Memory is the current page, the row's values
// and the pager's bounded cache, whatever the table's size.
#pragma once

#include <memory>
#include <vector>

#include "jet/file/pager.h"
#include "jet/table/row_id.h"
#include "jet/table/table_def.h"
#include "jet/table/usage_map.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace jet {

class RowSource;

// What the reader wants of Memo and OLE columns.
struct ReadOptions {
  bool load_memo = true;         // Memo: Text (true) or kLongValue reference
  bool load_long_binary = false; // OLE: Binary (true) or kLongValue reference

  // Memo and OLE values both stay kLongValue references.
  static ReadOptions KeepLongValues() { return ReadOptions{false, false}; }
  // Memo values loaded as Text, OLE values kept as references (the default).
  static ReadOptions LoadMemo() { return ReadOptions{true, false}; }
  // Memo and OLE values both loaded.
  static ReadOptions LoadLongValues() { return ReadOptions{true, true}; }
};

class TableCursor {
 public:
  // Use Database::OpenCursor. REQUIRES: rows outlives the cursor.
  TableCursor(RowSource* rows, std::shared_ptr<const TableDef> def, UsageMap map,
              const ReadOptions& options);

  // Moves to the next row; *has_row is false at the end. Corrupt (naming
  // file, table, page and row) when a row or page cannot be decoded; the
  // cursor then stays at the end.
  platform::Status Next(bool* has_row);

  // The current row's values, one per column of table().columns.
  // REQUIRES: the last Next gave a row.
  const std::vector<Value>& values() const { return values_; }
  // Where the current row's slot is (its original slot for a moved row).
  RowId row_id() const { return row_id_; }
  const TableDef& table() const { return *def_; }
  // Rows so far that were reached through an overflow slot.
  uint64_t moved_rows() const { return moved_rows_; }

 private:
  RowSource* rows_;
  std::shared_ptr<const TableDef> def_;
  UsageMap map_;
  ReadOptions options_;
  PageRef page_;
  bool finished_ = false;
  PageNumber next_from_ = 0;  // where the usage map walk resumes
  uint16_t next_row_ = 0;
  uint16_t row_count_ = 0;
  std::vector<Value> values_;
  RowId row_id_;
  uint64_t moved_rows_ = 0;
};

}  // namespace jet
