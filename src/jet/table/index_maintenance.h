// IndexMaintainer: keeps a table's indexes exact while its rows change.
//
// The table writer calls it inside the write transaction, once per real
// index of the table, after the row itself has been stored (insert) or
// before it is removed (delete); an update is a delete of the old entry and
// an insert of the new one. An error aborts the operation; CheckEntry's
// come before any page changed, the others after (what then happens to the
// transaction: the rule in database.h, above Database::Begin). Until an implementation is installed (Database::SetIndexMaintainer)
// the writer refuses every write to a table with a real index.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/table/row_id.h"
#include "jet/table/table_def.h"
#include "jet/value/index_key.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace jet {

// One CheckEntry call that accepted a row, as InsertEntry is told of it. A
// maintainer never hands out the same ticket twice, so a ticket names that
// one check (whatever becomes of the row's memory); kNoEntryCheck names
// none.
using EntryCheck = std::uint64_t;
inline constexpr EntryCheck kNoEntryCheck = 0;

class IndexMaintainer {
 public:
  virtual ~IndexMaintainer() = default;
  // Called for every real index before any page of the operation changes:
  // Ok when InsertEntry would accept `row`, else its error (a key that
  // cannot be computed, a duplicate in a unique index). `replacing` is the
  // row an update replaces (its own entry is no duplicate), else nullptr.
  // On Ok, *check is the ticket to give InsertEntry with the same row
  // (kNoEntryCheck when the maintainer keeps nothing from the check).
  virtual platform::Status CheckEntry(const TableDef& /*def*/, const RealIndexDef& /*index*/,
                                      const std::vector<Value>& /*row*/,
                                      const RowId* /*replacing*/, EntryCheck* check) {
    *check = kNoEntryCheck;
    return platform::Status::Ok();
  }
  // Adds the entry for `row` (values in def.columns order; Memo and OLE as
  // written) at `id`. `check` is the ticket CheckEntry gave for this row
  // and index in the same operation, before any page changed: what it
  // found (the key, that a unique key is free) holds, and is not computed
  // again. kNoEntryCheck, or a ticket of an earlier check: the key is
  // computed here. REQUIRES: the row's key is free in a unique index (a
  // check of it accepted it). Corrupt when the very same entry is there
  // already.
  virtual platform::Status InsertEntry(const TableDef& def, const RealIndexDef& index,
                                       const std::vector<Value>& row, RowId id,
                                       EntryCheck check) = 0;
  // Removes the entry for `row` at `id`; Corrupt when it is missing.
  virtual platform::Status DeleteEntry(const TableDef& def, const RealIndexDef& index,
                                       const std::vector<Value>& row, RowId id) = 0;
};

// Keys the engine cannot compute (a text column in another language's sort
// order), given instead by the one writing the row: compaction copies the
// bytes the source file's index holds for it (compact.h).
class KeyFallback {
 public:
  virtual ~KeyFallback() = default;
  // Asked when the engine's own key of the row being written in `index`
  // fails with NotSupported: *found true with the key in *key, or false
  // when there is none to give (the engine's error then stands). An error
  // fails the write.
  virtual platform::Status KeyFor(const TableDef& def, const RealIndexDef& index, KeyBytes* key,
                                  bool* found) = 0;
};

}  // namespace jet
