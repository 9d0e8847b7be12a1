// IndexTree: changes one index B-tree (index_page.h) entry by entry.
//
// Shape kept, as Access builds it:
//   - the root page never moves (its number is in the table definition):
//     when it overflows its entries go to two new pages and it becomes an
//     intermediate page above them;
//   - an intermediate entry repeats the last entry of its child;
//   - every level is a chain of prev/next links; the leaf chain may end in
//     a tail leaf that no intermediate entry names (intermediate pages on
//     the right edge point at it): entries past the last named leaf go there,
//     and when it splits its left half is named and the right half becomes
//     the tail;
//   - a leaf emptied by a delete leaves the tree and its page is released
//     (an empty tail leaf or root stays); a node whose last entry changes
//     has its parent's entry changed with it.
// Pages are encoded with the longest shared prefix the entries allow.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/index/index_page.h"
#include "platform/status.h"

namespace jet {

// Where a tree gets and puts its pages: normally the write transaction.
class IndexPageStore {
 public:
  virtual ~IndexPageStore() = default;
  // Decodes the page as the transaction sees it (Corrupt when not an index page).
  virtual platform::Status Read(std::uint32_t page_number, IndexPage* out) = 0;
  // Encodes `page` into page page.page_number (NoSpace when it does not fit).
  virtual platform::Status Write(const IndexPage& page) = 0;
  // A page for a new node / a page given back.
  virtual platform::Status Allocate(std::uint32_t* page_number) = 0;
  virtual platform::Status Release(std::uint32_t page_number) = 0;
  // The page's bytes as the transaction sees them, for reading in place;
  // valid until the next call on the store. *version names these bytes:
  // the same page with the same version holds the same bytes (0: unknown).
  // Corrupt for a page outside the file.
  virtual platform::Status View(std::uint32_t page_number, std::span<const std::uint8_t>* out,
                                std::uint64_t* version) = 0;
  // The page's bytes for a change made in place (part of the transaction);
  // valid until the next call on the store. *version names the bytes once
  // changed (as View's).
  virtual platform::Status Modify(std::uint32_t page_number, std::span<std::uint8_t>* out,
                                  std::uint64_t* version) = 0;
};

// Index pages opened for reading in place, by page and version, so a
// descent through a page that has not changed since the last one does not
// find its entries again. Holds kSlots pages; a page takes the slot its
// number falls on.
class IndexPageCache {
 public:
  // A reader open on `bytes`, page `page_number`: the kept one when it was
  // opened on the same version, else a new Open. Errors as
  // IndexPageReader::Open. *out stays valid until the next Open of a page
  // with the same slot.
  platform::Status Open(std::uint32_t page_number, std::uint64_t version,
                        std::span<const std::uint8_t> bytes, const IndexPageReader** out);
  // Leaf `page_number`, last opened here, had `edit` (planned on the reader
  // Open gave) applied, giving `bytes` of version `version`: the kept
  // reader follows it.
  void Edited(std::uint32_t page_number, const LeafEdit& edit, std::uint64_t version,
              std::span<const std::uint8_t> bytes);

 private:
  static constexpr std::size_t kSlots = 64;
  struct Slot {
    std::uint32_t page = 0;
    std::uint64_t version = 0;  // 0: empty
    IndexPageReader reader;
  };
  std::array<Slot, kSlots> slots_;
};

class IndexTree {
 public:
  // REQUIRES: store (and cache, when given) outlive the tree. `name` names
  // the index in messages. Without a cache the tree keeps its own.
  IndexTree(IndexPageStore* store, std::uint32_t root_page, std::string name,
            IndexPageCache* cache = nullptr);

  // Adds `entry` (a leaf entry: key and row). Corrupt when the very same
  // entry is already there.
  platform::Status Insert(const IndexEntry& entry);
  // Removes `entry`. Corrupt naming the index when it is missing.
  platform::Status Remove(const IndexEntry& entry);
  // Whether some entry has exactly `key` and a row other than `except`
  // (pass a row no entry has to match any); *row is that entry's row.
  platform::Status FindKey(const std::vector<std::uint8_t>& key, RowPointer except, bool* found,
                           RowPointer* row);

 private:
  struct Step;
  // The common changes, made where the leaf's bytes lie (index_page.h's
  // LeafEdit); *done is false when the change needs the general path.
  platform::Status EditInPlace(const IndexEntry& entry, bool insert, bool* done);
  // The leaf a descent for (key, row) ends on, read in place and left open
  // in reader_; *keep_last when a parent entry repeats the leaf's last entry.
  platform::Status DescendInPlace(std::span<const std::uint8_t> key, RowPointer row,
                                  std::uint32_t* leaf, bool* keep_last);
  platform::Status Descend(const IndexEntry& entry, std::vector<Step>* path);
  platform::Status Put(std::vector<Step>* path, std::size_t depth);
  platform::Status Split(std::vector<Step>* path, std::size_t depth);
  platform::Status Unlink(const IndexPage& page);
  platform::Status Collapse(std::vector<Step>* path, std::size_t depth);
  platform::Status Corrupt(const std::string& what) const;
  // Opens the page as the store sees it now into reader_.
  platform::Status OpenInPlace(std::uint32_t page_number);

  IndexPageStore* store_;
  std::uint32_t root_;
  std::string name_;
  std::unique_ptr<IndexPageCache> own_cache_;
  IndexPageCache* cache_;
  const IndexPageReader* reader_ = nullptr;  // the page read in place last
};

}  // namespace jet
