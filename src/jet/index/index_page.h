// Index pages of a Jet 4 file: one node of an index's B-tree.
//
// Layout (4096-byte page, little-endian unless noted):
//
//   offset  size  meaning
//   0x000   1     page type: 0x03 intermediate node, 0x04 leaf
//   0x001   1     always 0x01
//   0x002   2     free bytes left on the page
//   0x004   4     page of the owning table's definition
//   0x008   4     (unused)
//   0x00C   4     previous page at this level, 0 for none
//   0x010   4     next page at this level, 0 for none
//   0x014   4     tail leaf page (intermediate pages only): the last leaf,
//                 reachable from the tree only through this pointer and the
//                 next-page chain, not through an entry
//   0x018   2     prefix length: the first this many bytes of the first entry
//                 are shared by every entry and left out of all later ones
//   0x01B   453   entry map: bit i (low bit first) set when an entry starts,
//                 or the entries end, at offset 0x1E0 + i; the first entry
//                 starts at 0x1E0 without a bit; the last set bit marks the
//                 end of the last entry
//   0x1E0   ...   entries, back to back
//
// An entry, after the shared prefix is put back in front:
//
//   key        n bytes  index key (index_key.h)
//   data page  3 bytes  big-endian page of the row
//   data row   1 byte   row number on that page
//   child page 4 bytes  big-endian, intermediate entries only: the node one
//                       level down whose last entry this entry repeats
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/status.h"

namespace jet {

inline constexpr std::size_t kIndexPageSize = 4096;
inline constexpr std::uint8_t kIndexIntermediatePageType = 0x03;
inline constexpr std::uint8_t kIndexLeafPageType = 0x04;

// The row an index entry points at.
struct RowPointer {
  std::uint32_t page = 0;  // 24 bits
  std::uint8_t row = 0;

  friend bool operator==(const RowPointer&, const RowPointer&) = default;
  friend auto operator<=>(const RowPointer&, const RowPointer&) = default;
};

struct IndexEntry {
  std::vector<std::uint8_t> key;  // whole key, shared prefix restored
  RowPointer row;
  std::uint32_t child_page = 0;  // intermediate pages only; 0 on leaves
};

struct IndexPage {
  std::uint32_t page_number = 0;
  bool is_leaf = true;
  std::uint32_t table_page = 0;
  std::uint32_t prev_page = 0;
  std::uint32_t next_page = 0;
  std::uint32_t tail_page = 0;
  std::uint16_t free_space = 0;
  std::uint16_t prefix_length = 0;
  std::vector<IndexEntry> entries;
};

// Order of entries in an index: by key (memcmp order, index_key.h), then by
// row pointer (page, then row), which is the order of their bytes. <0, 0, >0.
int CompareIndexEntries(const IndexEntry& a, const IndexEntry& b);

// Whether the page's type byte says index page (leaf or intermediate).
bool IsIndexPage(std::span<const std::uint8_t> page);

// Decodes the index page `page`, numbered `page_number`, into `out`.
// Errors: Corrupt, naming the page, when the page is not an index page or its
// entry map, prefix, entry sizes or pointers contradict each other. Never reads
// outside `page`. `out` is unspecified after an error.
platform::Status DecodeIndexPage(std::uint32_t page_number, std::span<const std::uint8_t> page,
                                 IndexPage* out);

// ---- Descending: which child of an intermediate page -----------------
//
// Every descent through an index tree (the writer's, decoded or in place,
// and every cursor's) leaves an intermediate page by IndexChildSlot.

// Where a descent is bound.
enum class IndexDescent {
  kToKey,     // to the first entry not less than the one sought
  kLeftmost,  // to the index's first leaf: the first child of every page
};

// IndexChildSlot for a page without entries: the descent goes on to the
// page's tail leaf (a page with neither is corrupt).
inline constexpr std::size_t kIndexTailSlot = static_cast<std::size_t>(-1);

// The one rule: the slot of the entry whose child a descent follows from
// an intermediate page of `entries` entries. kToKey: the first entry not
// less than the one sought, `lower_bound()` (which gives `entries` when
// every entry is smaller: then the last entry's, as the sought entry can
// only lie further along the leaf chain the last child leads into).
// kLeftmost: the first entry. No entries: kIndexTailSlot. `lower_bound` is
// called only for kToKey on a page with entries.
template <typename LowerBound>
std::size_t IndexChildSlot(std::size_t entries, IndexDescent descent, LowerBound lower_bound) {
  if (entries == 0) return kIndexTailSlot;
  if (descent == IndexDescent::kLeftmost) return 0;
  return std::min<std::size_t>(lower_bound(), entries - 1);
}

struct LeafEdit;
class IndexPageReader;

// The rule over decoded entries, seeking `sought` (key and row).
std::size_t IndexChildSlot(const std::vector<IndexEntry>& entries, const IndexEntry& sought,
                           IndexDescent descent);
// The rule over a page read in place, seeking (key, row).
std::size_t IndexChildSlot(const IndexPageReader& reader, std::span<const std::uint8_t> key,
                           RowPointer row, IndexDescent descent);

// Where a descent for a key goes from one page.
struct IndexChildChoice {
  bool is_leaf = false;
  // Intermediate pages: the child IndexChildSlot names, or the tail page
  // for a page without entries (0 when it has none).
  std::uint32_t next_page = 0;
};

// Chooses the child of the index page `page` (numbered `page_number`) for
// `key` (memcmp order, index_key.h; the lowest row pointer, so the first
// entry of the key), read in place. Corrupt, naming the page, as
// DecodeIndexPage. Never reads outside `page`.
platform::Status ChooseIndexChild(std::uint32_t page_number, std::span<const std::uint8_t> page,
                                  std::span<const std::uint8_t> key, IndexDescent descent,
                                  IndexChildChoice* out);
// The same with a reader the caller keeps between pages.
platform::Status ChooseIndexChild(std::uint32_t page_number, std::span<const std::uint8_t> page,
                                  std::span<const std::uint8_t> key, IndexDescent descent,
                                  IndexPageReader* reader, IndexChildChoice* out);
// The same from a reader already open on the page.
void ChooseIndexChild(const IndexPageReader& reader, std::span<const std::uint8_t> key,
                      IndexDescent descent, IndexChildChoice* out);
// The same over a decoded page.
void ChooseIndexChild(const IndexPage& page, std::span<const std::uint8_t> key,
                      IndexDescent descent, IndexChildChoice* out);

// The entries of one index page read where they lie, without decoding the
// page: Open finds where every entry ends, and entries are compared with a
// key and row in place, so a search is a binary search over the page.
// Errors as DecodeIndexPage. The reader keeps its buffer between pages.
class IndexPageReader {
 public:
  // Checks the header and the entry sizes.
  // REQUIRES: `page` outlives the reader's use of it.
  platform::Status Open(std::uint32_t page_number, std::span<const std::uint8_t> page);
  // Reads `page` again with what Open found on it.
  // REQUIRES: Open succeeded on the same bytes (a copy of them will do).
  void Rebind(std::span<const std::uint8_t> page) { page_ = page; }
  // Reads `page`: the bytes this reader's page has after `edit`, planned
  // on this reader, was applied to them (ApplyLeafEdit).
  void FollowEdit(const LeafEdit& edit, std::span<const std::uint8_t> page);

  bool is_leaf() const { return is_leaf_; }
  std::uint32_t next_page() const;
  std::uint32_t tail_page() const;
  std::uint16_t free_space() const;
  std::size_t prefix_length() const { return prefix_length_; }
  std::span<const std::uint8_t> bytes() const { return page_; }

  std::size_t size() const { return ends_.size(); }
  // Where entry i's stored bytes start and end on the page (the first
  // entry is stored whole, from the start of the entry area).
  std::size_t start(std::size_t i) const;
  std::size_t end(std::size_t i) const { return ends_[i]; }
  // Where entries i and on end.
  std::span<const std::uint16_t> ends_from(std::size_t i) const {
    return std::span<const std::uint16_t>(ends_).subspan(i);
  }
  // Entry i against (key, row), as CompareIndexEntries; against the key
  // alone, as CompareKeys.
  int Compare(std::size_t i, std::span<const std::uint8_t> key, RowPointer row) const;
  int CompareKey(std::size_t i, std::span<const std::uint8_t> key) const;
  RowPointer row(std::size_t i) const;
  std::uint32_t child_page(std::size_t i) const;  // intermediate pages
  // Entry i whole, into *out (its key's memory is reused).
  void Entry(std::size_t i, IndexEntry* out) const;
  // The first entry not less than (key, row); size() when there is none.
  std::size_t LowerBound(std::span<const std::uint8_t> key, RowPointer row) const;

 private:
  // Entry i's shared prefix part and own part, and its key length.
  void Parts(std::size_t i, std::span<const std::uint8_t>* prefix,
             std::span<const std::uint8_t>* own) const;
  // Byte `at` of entry i (prefix put back).
  std::uint8_t ByteOf(std::size_t i, std::size_t at) const;
  std::size_t pointer_size() const;

  std::span<const std::uint8_t> page_;
  bool is_leaf_ = true;
  std::size_t prefix_length_ = 0;
  std::vector<std::uint16_t> ends_;
};

// A change of one leaf page made where its bytes lie, planned on the page
// and then applied to the same bytes. Only changes that need nothing else
// are planned: the entry shares the page's prefix and fits in its free
// space, the page keeps at least two entries, and (keep_last) its last
// entry stays the same, so no parent entry changes.
struct LeafEdit {
  bool planned = false;  // false: the change needs the general path
  bool exists = false;   // the very same entry (key and row) is on the page
  std::size_t at = 0;         // page offset where bytes go in or come out
  std::size_t length = 0;     // bytes going in (insert) or coming out (remove)
  std::size_t skip = 0;       // insert: leading bytes of the entry left out
  std::size_t used_end = 0;   // end of the last entry before the change
  bool insert = true;
  // Where the entries after the change end (page offsets, before it): their
  // entry map bits move. Points into the planning reader, which must stay
  // on the page until the edit is applied.
  std::span<const std::uint16_t> later_ends;
};

// Plans adding (key, row) to the leaf page `reader` has open. exists is
// set (and nothing planned) when the entry is there already.
void PlanLeafInsert(const IndexPageReader& reader, std::span<const std::uint8_t> key,
                    RowPointer row, bool keep_last, LeafEdit* out);
// Plans taking (key, row) off the leaf page `reader` has open; exists
// tells whether it is there.
void PlanLeafRemove(const IndexPageReader& reader, std::span<const std::uint8_t> key,
                    RowPointer row, bool keep_last, LeafEdit* out);
// Applies a planned edit to the bytes it was planned on: moves the later
// entries, writes the entry's bytes, and keeps the entry map and free
// space right.
// REQUIRES: edit.planned; page holds the bytes it was planned on.
void ApplyLeafEdit(const LeafEdit& edit, std::span<const std::uint8_t> key, RowPointer row,
                   std::span<std::uint8_t> page);

// Bytes one entry takes on a page before prefix compression.
std::size_t IndexEntrySize(const IndexEntry& entry, bool is_leaf);

// The longest shared prefix `page`'s entries allow: common to every entry's
// bytes, leaving each entry after the first at least one byte; 0 for fewer
// than two entries.
std::size_t MaxIndexPrefixLength(const IndexPage& page);

// Writes `page` (kind, table page, links, prefix_length, entries; page_number
// and free_space are ignored) as a whole index page into `out`, computing the
// free space. Access itself compresses some pages and not others; a writer
// picks prefix_length, up to MaxIndexPrefixLength. NoSpace when the entries
// do not fit; InvalidArgument when `out` is not one page, prefix_length is
// beyond MaxIndexPrefixLength, an entry has an empty key, or a row page does
// not fit in 24 bits.
platform::Status EncodeIndexPage(const IndexPage& page, std::span<std::uint8_t> out);

}  // namespace jet
