// RowSource: the rows of an open file's tables as the engine's readers reach
// them. TableCursor walks data pages and decodes their slots through it,
// IndexScan reads the rows its entries point at.
//
// Database is the one implementation. Its pager and slot decoding are for
// the engine's own layers (and its tests) only: Database keeps them private,
// and the engine reaches the pager of a Database through PagerOf.
#pragma once

#include <vector>

#include "jet/file/pager.h"
#include "jet/table/row_id.h"
#include "jet/table/table_cursor.h"
#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace jet {

class IndexPageCache;

class RowSource {
 public:
  // The pager the tables are read through.
  virtual Pager* pager() = 0;
  // Index pages kept open between descents (index_tree.h), shared by the
  // readers and the index writer of these tables; nullptr: none.
  virtual IndexPageCache* index_pages() { return nullptr; }

  // Reads the row of slot `row` of `page` (a data page of `table`) into
  // values, following overflow pointers. *found is false for a deleted slot
  // and, when from_scan, for a moved copy (a scan reaches it through its
  // overflow slot); *moved is true when an overflow pointer was followed.
  // Long values load as options ask. Corrupt naming the file, table and row.
  virtual platform::Status DecodeSlot(const TableDef& table, const Page& page, uint16_t row,
                                      bool from_scan, const ReadOptions& options,
                                      std::vector<Value>* values, bool* found, bool* moved) = 0;

  // Reads the row at `id` (following an overflow slot to the moved row).
  // NotFound when the slot is deleted; Corrupt when it is not a row of
  // this table.
  virtual platform::Status ReadRow(const TableDef& table, RowId id, const ReadOptions& options,
                                   std::vector<Value>* values) = 0;

 protected:
  ~RowSource() = default;
};

// The pager under rows (a Database): for the engine's own layers and tests.
inline Pager* PagerOf(RowSource& rows) { return rows.pager(); }

}  // namespace jet
