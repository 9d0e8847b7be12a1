// TableWriter: inserts, updates and deletes the rows of one table inside a
// write transaction, with their long values, their index entries (through
// an IndexMaintainer) and the row count and autonumber counter of the table
// definition.
//
// Row ids stay stable: an update that no longer fits on the row's page
// moves the row to another page as a moved copy (slot state 0x8000) and
// leaves an overflow slot (0x4000) holding a 4-byte row pointer to it at
// the original place; a later update may bring it home again.
//
// Errors name the file, table and row. Each operation checks what it can
// (the row's values, the index keys, that the row is there) before its
// first page change; a failure after that leaves the transaction half
// changed. What the caller does with it: the rule in database.h (above
// Database::Begin).
#pragma once

#include <vector>

#include "jet/file/pager.h"
#include "jet/table/index_maintenance.h"
#include "jet/table/page_allocator.h"
#include "jet/table/row_id.h"
#include "jet/table/table_def.h"
#include "jet/table/table_pages.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace jet {

class TableWriter {
 public:
  // REQUIRES: every argument outlives the writer; indexes may be null.
  TableWriter(Pager* writes, PageAllocator* allocator, TableDef* def,
              IndexMaintainer* indexes);

  // NotSupported naming the table and index when the table has a real index
  // and no IndexMaintainer is installed.
  platform::Status CheckWritable() const;

  // Stores a new row: values in def.columns order (Memo as Text, OLE as
  // Binary, null where absent). Autonumber columns left null receive one
  // more than the largest number handed out (written back into *values); a
  // given number raises the counter when larger.
  platform::Status Insert(std::vector<Value>* values, RowId* id);
  // Replaces the row at id with values (as for Insert; a kLongValue value
  // keeps the stored long value of that column unchanged).
  platform::Status Update(RowId id, std::vector<Value>* values);
  // Deletes the row at id with its long values.
  platform::Status Delete(RowId id);

  // The row at id as this transaction sees it (long values as references).
  // NotFound when it is deleted.
  platform::Status ReadRow(RowId id, std::vector<Value>* values);

  const TableDef& def() const { return *def_; }
  // Forgets page hints (after a rollback).
  void Forget() { pages_.Forget(); }

 private:
  struct Located;
  platform::Status Locate(RowId id, Located* out);
  platform::Status EncodeLongValues(const std::vector<Value>& values, const std::vector<Value>* old,
                                    bool dry_run, std::vector<std::string>* fields);
  platform::Status StoreCounters();
  std::string Where(RowId id) const;

  Pager* writes_;
  TableDef* def_;
  IndexMaintainer* indexes_;
  TablePages pages_;
};

}  // namespace jet
