// IndexWriter: the engine's IndexMaintainer. Keeps every real index of a
// table exact inside the write transaction, through IndexTree.
//
// Keys come from the row values as the readers compute them (index_reader.h):
// a text key outside the supported General sort order, or a column type
// whose key is not known here, is refused with NotSupported naming the
// table, index and character or column, before anything changes, unless a
// KeyFallback gives the key.
// A unique index refuses a second entry with the same key (AlreadyExists
// naming the table, index and key); entries whose key columns are all null
// never clash, and an index that ignores nulls holds no entry for them.
// New index pages come from the page allocator; emptied ones go back to it.
#pragma once

#include <string>

#include "jet/file/pager.h"
#include "jet/index/index_tree.h"
#include "jet/table/index_maintenance.h"
#include "jet/table/page_allocator.h"
#include "jet/value/index_key.h"

namespace jet {

// Index pages of the running write transaction, for IndexTree: read as the
// transaction sees them, written through it, new pages from the allocator.
class TransactionIndexStore : public IndexPageStore {
 public:
  // REQUIRES: writes and allocator outlive the store.
  TransactionIndexStore(Pager* writes, PageAllocator* allocator);
  platform::Status Read(std::uint32_t page_number, IndexPage* out) override;
  // Encodes first: a page that does not fit leaves the file untouched.
  platform::Status Write(const IndexPage& page) override;
  platform::Status Allocate(std::uint32_t* page_number) override;
  platform::Status Release(std::uint32_t page_number) override;
  platform::Status View(std::uint32_t page_number, std::span<const std::uint8_t>* out,
                        std::uint64_t* version) override;
  platform::Status Modify(std::uint32_t page_number, std::span<std::uint8_t>* out,
                          std::uint64_t* version) override;

 private:
  platform::Status CheckInFile(std::uint32_t page_number) const;

  Pager* writes_;
  PageAllocator* allocator_;
  PageRef viewed_;  // holds the page View last gave out
};

// The key columns of `index` in `row`, for messages: "id=5, name='x'" (a
// column missing from row shows as ?).
std::string DescribeIndexKey(const TableDef& def, const RealIndexDef& index,
                             const std::vector<Value>& row);

class IndexWriter : public IndexMaintainer {
 public:
  // Trees are descended through `pages` when given (shared with readers of
  // the same pager), else through a cache of the writer's own.
  // REQUIRES: writes, allocator (and pages) outlive the writer.
  IndexWriter(Pager* writes, PageAllocator* allocator, IndexPageCache* pages = nullptr);

  // The key computed for the check is kept (one per index) for the
  // InsertEntry that names its ticket.
  platform::Status CheckEntry(const TableDef& def, const RealIndexDef& index,
                              const std::vector<Value>& row, const RowId* replacing,
                              EntryCheck* check) override;
  platform::Status InsertEntry(const TableDef& def, const RealIndexDef& index,
                               const std::vector<Value>& row, RowId id, EntryCheck check) override;
  platform::Status DeleteEntry(const TableDef& def, const RealIndexDef& index,
                               const std::vector<Value>& row, RowId id) override;

  // Keys this writer cannot compute are asked of `fallback` (nullptr: none,
  // such writes are refused).
  // REQUIRES: fallback outlives its use here.
  void SetKeyFallback(KeyFallback* fallback) { fallback_ = fallback; }

 private:
  // The key of the row in the index; *skip when the index holds no entry
  // for it (all key columns null in an index that ignores nulls);
  // *all_null when every key column is null.
  platform::Status KeyOf(const TableDef& def, const RealIndexDef& index,
                         const std::vector<Value>& row, std::string* name, KeyBytes* key,
                         bool* skip, bool* all_null);
  // Inserts or removes row's entry (id) in the tree of `index`; an insert
  // takes the key of `check` when it is the check kept for the index.
  enum class EntryChange { kInsert, kRemove };
  platform::Status ChangeEntry(const TableDef& def, const RealIndexDef& index,
                               const std::vector<Value>& row, RowId id, EntryChange change,
                               EntryCheck check);

  Pager* writes_;
  PageAllocator* allocator_;
  KeyFallback* fallback_ = nullptr;
  // Pages of every tree this writer changes, kept from one change to the
  // next (page versions tell when one changed): own_pages_ or the caller's.
  IndexPageCache own_pages_;
  IndexPageCache* pages_;
  // The key the last CheckEntry of each index (by its number) computed,
  // under the ticket it handed out: the InsertEntry given that ticket takes
  // it, so a key is computed once. Tickets count up from last_check_ and
  // are never handed out twice.
  struct CheckedKey {
    EntryCheck check = kNoEntryCheck;  // kNoEntryCheck: none kept
    std::string name;
    KeyBytes key;
    bool skip = false;
  };
  std::vector<CheckedKey> checked_;
  EntryCheck last_check_ = kNoEntryCheck;
};

// The name of the logical index that uses real index `index` (the first
// in stored order), else "#<number>".
std::string IndexNameOf(const TableDef& def, const RealIndexDef& index);

}  // namespace jet
