// IndexCursor: the entries of one index B-tree in key order, streamed.
//
// The tree (index_page.h): intermediate pages hold, for each child, a copy of
// the child's last entry; leaves hold one entry per row and are chained by
// next-page pointers, the chain running on into the tail leaf that no
// intermediate entry names. A cursor descends from the root to the first
// leaf that can hold the wanted key, then follows the leaf chain. Memory is
// one leaf page, whatever the index size; its entries are read where they
// lie, one at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/index/index_page.h"
#include "platform/status.h"

namespace jet {

// Where a cursor gets its pages from.
class IndexPageSource {
 public:
  virtual ~IndexPageSource() = default;
  // Decodes index page `page_number` into *out. Corrupt or IoError naming the
  // page when it cannot be read or is not an index page.
  virtual platform::Status ReadIndexPage(std::uint32_t page_number, IndexPage* out) = 0;
  // Pages in the file: a bound on how many pages one walk may visit, so a
  // corrupt file with a cycle of page links ends in an error, not a hang.
  virtual std::uint32_t page_count() const = 0;
  // Copies index page `page_number` into *bytes and opens *reader on it.
  // Errors as ReadIndexPage.
  virtual platform::Status LoadIndexPage(std::uint32_t page_number, std::vector<std::uint8_t>* bytes,
                                         IndexPageReader* reader) = 0;
  // Where a descent for `key` goes from page `page_number`
  // (ChooseIndexChild). This default decodes the page; a source that holds
  // page bytes answers without decoding every entry.
  virtual platform::Status ChooseChild(std::uint32_t page_number, std::span<const std::uint8_t> key,
                                       IndexDescent descent, IndexChildChoice* out);
};

class IndexCursor {
 public:
  // A cursor over the tree rooted at `root_page`, positioned nowhere: call
  // SeekFirst or Seek before Next.
  // REQUIRES: source outlives the cursor.
  IndexCursor(IndexPageSource* source, std::uint32_t root_page);

  // Positions before the first entry of the index.
  platform::Status SeekFirst();

  // Positions before the last entry of the index (then the end follows).
  // An empty index is at its end at once.
  platform::Status SeekLast();

  // Positions before the first entry whose key is >= `key` (memcmp order,
  // index_key.h). A key that is a prefix of entry keys (the leading columns
  // of a multi-column key) positions before the first of them.
  platform::Status Seek(std::span<const std::uint8_t> key);

  // Moves to the next entry; *has_entry is false past the last one. Corrupt
  // naming the page when a page cannot be decoded, the tree is deeper than
  // any Jet tree, a page link loops, or entries are out of order.
  // REQUIRES: SeekFirst or Seek succeeded.
  platform::Status Next(bool* has_entry);

  // The current entry.
  // REQUIRES: the last Next gave an entry.
  const IndexEntry& entry() const { return current_; }

 private:
  platform::Status Descend(std::span<const std::uint8_t> key, IndexDescent descent);
  // Reads leaf `page_number` into leaf_ (Corrupt when it is no leaf; `from`
  // names the page that led there, 0 for a descent).
  platform::Status LoadLeaf(std::uint32_t page_number, std::uint32_t from);

  IndexPageSource* source_;
  std::uint32_t root_page_;
  // The current leaf, read in place; the current entry, joined from it.
  std::uint32_t leaf_page_ = 0;
  std::vector<std::uint8_t> leaf_bytes_;
  IndexPageReader leaf_;
  IndexEntry current_;
  std::size_t position_ = 0;   // index of the current entry in leaf_
  bool before_ = true;         // positioned before entry position_
  bool positioned_ = false;
  bool at_end_ = false;
  std::uint32_t pages_visited_ = 0;
  std::vector<std::uint8_t> last_key_;
};

// Whether `key` begins with `prefix`.
bool KeyHasPrefix(std::span<const std::uint8_t> key, std::span<const std::uint8_t> prefix);

}  // namespace jet
