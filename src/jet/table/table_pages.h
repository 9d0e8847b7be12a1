// TablePages: where a table's rows and long values go, over the pages the
// table owns.
//
// New rows go to a page with room: the last page used, else one the table's
// free-space map names, else a fresh page from the PageAllocator, which is
// then marked in the table's owned-pages and free-space maps. A page whose
// every slot is deleted is taken out of both maps and released to the
// database's free-page map. Long-value ("LVAL") pages are in none of the
// table's maps (readers expect only the table's data pages there): new long
// values go to the last LVAL page used or a fresh one, and an LVAL page is
// released once its last row is deleted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "jet/file/pager.h"
#include "jet/table/page_allocator.h"
#include "jet/table/row_id.h"
#include "jet/table/table_def.h"
#include "platform/status.h"

namespace jet {

// A page whose free space falls below this many bytes leaves the table's
// free-space map; one that regains it returns.
inline constexpr uint16_t kFreeSpaceMapThreshold = 64;

class TablePages {
 public:
  // REQUIRES: every argument outlives this object; def is the table's
  // current definition.
  TablePages(Pager* writes, PageAllocator* allocator, const TableDef* def);

  // Stores a row on a data page of the table. *id is where it went.
  platform::Status AddTableRow(std::string_view bytes, RowId* id) {
    return AddRow(false, bytes, 0, 0, id);
  }
  // Stores the moved copy of a row (state kRowFlagMovedCopy) on a data page
  // of the table other than `avoid`, the page the row moves from.
  platform::Status AddMovedRow(std::string_view bytes, PageNumber avoid, RowId* id);
  // Stores a long-value row on an LVAL page of the table.
  platform::Status AddLongValueRow(std::string_view bytes, RowId* id) {
    return AddRow(true, bytes, 0, 0, id);
  }
  // Makes room for a long-value row of `size` bytes on an LVAL page of the
  // table, for the caller to write: *bytes is the row's place in the
  // transaction's copy of the page, valid until the next call on these
  // pages (its content until then is unspecified).
  platform::Status AddLongValueRow(size_t size, RowId* id, std::span<uint8_t>* bytes);
  // Replaces the slot's bytes and state when the page can hold them;
  // *fitted is false (and nothing changes) when it cannot.
  platform::Status ReplaceRow(RowId id, const std::string& bytes, uint16_t state, bool* fitted);
  // Marks the slot deleted; releases the page when no live slot is left.
  platform::Status DeleteRow(RowId id);

  // Forgets the pages remembered for new rows (after a rollback).
  void Forget();

  std::string what() const { return "table '" + def_->name + "'"; }

 private:
  platform::Status AddRow(bool long_value, std::string_view bytes, uint16_t state,
                          PageNumber avoid, RowId* id);
  // A new slot of `size` bytes with `state` on a page Place picks; *bytes
  // its place on the page.
  platform::Status ReserveRow(bool long_value, size_t size, uint16_t state, PageNumber avoid,
                              RowId* id, std::span<uint8_t>* bytes);
  platform::Status Place(bool long_value, size_t bytes, PageNumber avoid, PageNumber* page);
  bool Suits(std::span<const uint8_t> page, bool long_value, size_t bytes) const;
  platform::Status AfterChange(PageNumber page, bool long_value, uint16_t free_before,
                               uint16_t free_after, bool any_live);

  Pager* writes_;
  PageAllocator* allocator_;
  const TableDef* def_;
  PageNumber hint_[2] = {0, 0};  // data, long value
  bool searched_[2] = {false, false};
};

}  // namespace jet
