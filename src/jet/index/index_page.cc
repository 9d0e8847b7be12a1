// Index pages: decoding, encoding, and the in-place leaf edits of the
// writer; the layout is in index_page.h.
#include "jet/index/index_page.h"

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/value/index_key.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace jet {
namespace {

using platform::Status;

constexpr std::size_t kTypeOffset = 0x000;
constexpr std::size_t kMarkerOffset = 0x001;
constexpr std::uint8_t kMarker = 0x01;
constexpr std::size_t kFreeSpaceOffset = 0x002;
constexpr std::size_t kTablePageOffset = 0x004;
constexpr std::size_t kPrevPageOffset = 0x00C;
constexpr std::size_t kNextPageOffset = 0x010;
constexpr std::size_t kTailPageOffset = 0x014;
// Counts the leading bytes of the first entry that later entries leave out. The first entry is
// stored whole and supplies those bytes when another entry is read.
constexpr std::size_t kPrefixLengthOffset = 0x018;
// Bitmap of entry ends: bit n is set when an entry ends n bytes after kFirstEntryOffset. The 453
// bytes up to 0x1E0 give 3624 bits, enough for position 3616, the end of a full page.
constexpr std::size_t kEntryMapOffset = 0x01B;
constexpr std::size_t kFirstEntryOffset = 0x1E0;
constexpr std::size_t kRowPointerSize = 4;
constexpr std::size_t kChildPointerSize = 4;

// Row and child pointers in entries are big-endian.
std::uint32_t Be(const std::uint8_t* p, int width) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

Status Bad(std::uint32_t page_number, const std::string& what) {
  return Status::Corrupt("index page " + std::to_string(page_number) + ": " + what);
}

}  // namespace

// Orders by key, then by row pointer, so entries with equal keys still have a fixed order. The
// child page takes no part.
int CompareIndexEntries(const IndexEntry& a, const IndexEntry& b) {
  const int by_key = CompareKeys(a.key, b.key);
  if (by_key != 0) return by_key;
  if (a.row == b.row) return 0;
  return a.row < b.row ? -1 : 1;
}

bool IsIndexPage(std::span<const std::uint8_t> page) {
  return !page.empty() &&
         (page[kTypeOffset] == kIndexLeafPageType || page[kTypeOffset] == kIndexIntermediatePageType);
}

// Open does the checking, so a page it refuses leaves *out untouched. After that each entry is
// joined with the shared prefix and copied out, so the result does not depend on the page bytes.
Status DecodeIndexPage(std::uint32_t page_number, std::span<const std::uint8_t> page,
                       IndexPage* out) {
  IndexPageReader reader;
  PLATFORM_RETURN_IF_ERROR(reader.Open(page_number, page));
  out->page_number = page_number;
  out->is_leaf = reader.is_leaf();
  out->free_space = reader.free_space();
  out->table_page = LoadU32(&page[kTablePageOffset]);
  out->prev_page = LoadU32(&page[kPrevPageOffset]);
  out->next_page = reader.next_page();
  out->tail_page = reader.tail_page();
  out->prefix_length = static_cast<std::uint16_t>(reader.prefix_length());
  // Blank entries replace whatever a reused *out held, and Entry then fills them in place.
  out->entries.assign(reader.size(), IndexEntry{});
  for (std::size_t i = 0; i < reader.size(); ++i) reader.Entry(i, &out->entries[i]);
  return Status::Ok();
}

namespace {

// Compares the key of a stored entry (the page's shared prefix, then its own
// bytes up to the pointers) with `key`, without joining them.
int CompareStoredKey(std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> own,
                     std::span<const std::uint8_t> key) {
  // Compares in two steps, first against the shared prefix, then the rest of the key against the
  // entry's own bytes. With prefix 7F 01, own 05 and key 7F 01, the first step ties, nothing is
  // left of the key, and the longer stored key sorts after it.
  const std::size_t in_prefix = std::min(prefix.size(), key.size());
  if (in_prefix > 0) {
    const int c = std::memcmp(prefix.data(), key.data(), in_prefix);
    if (c != 0) return c;
  }
  // The key ran out inside the prefix, so the stored key is longer and sorts after it. This has to
  // be settled before subspan below, whose offset must not exceed the key's size.
  if (prefix.size() > key.size()) return 1;
  const std::span<const std::uint8_t> rest = key.subspan(prefix.size());
  const std::size_t in_own = std::min(own.size(), rest.size());
  if (in_own > 0) {
    const int c = std::memcmp(own.data(), rest.data(), in_own);
    if (c != 0) return c;
  }
  if (own.size() == rest.size()) return 0;
  return own.size() < rest.size() ? -1 : 1;
}

}  // namespace

// Passes the search to the shared slot rule as a callable. The search gives the first entry not
// below the sought one, or entries.size() when all are below.
std::size_t IndexChildSlot(const std::vector<IndexEntry>& entries, const IndexEntry& sought,
                           IndexDescent descent) {
  return IndexChildSlot(entries.size(), descent, [&] {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const IndexEntry& e) {
      return CompareIndexEntries(e, sought) >= 0;
    });
    return static_cast<std::size_t>(it - entries.begin());
  });
}

// Same slot rule as for decoded entries, but with a binary search on the raw page. Both searches
// must give the same position, or descents over decoded and raw pages would part ways.
std::size_t IndexChildSlot(const IndexPageReader& reader, std::span<const std::uint8_t> key,
                           RowPointer row, IndexDescent descent) {
  return IndexChildSlot(reader.size(), descent, [&] { return reader.LowerBound(key, row); });
}

// For callers that need just the choice: the reader is dropped on return.
Status ChooseIndexChild(std::uint32_t page_number, std::span<const std::uint8_t> page,
                        std::span<const std::uint8_t> key, IndexDescent descent,
                        IndexChildChoice* out) {
  IndexPageReader reader;
  return ChooseIndexChild(page_number, page, key, descent, &reader, out);
}

// Leaves the caller's reader open on the page, so a leaf that ends the descent can be read on
// without scanning its entry map again. The reader refers to the page bytes, which must stay in
// place meanwhile.
Status ChooseIndexChild(std::uint32_t page_number, std::span<const std::uint8_t> page,
                        std::span<const std::uint8_t> key, IndexDescent descent,
                        IndexPageReader* open, IndexChildChoice* out) {
  PLATFORM_RETURN_IF_ERROR(open->Open(page_number, page));
  ChooseIndexChild(*open, key, descent, out);
  return Status::Ok();
}

// A key is sought with the lowest row pointer (page 0 row 0), so an entry
// of an equal key is never below it: the first entry of the key is found.
void ChooseIndexChild(const IndexPageReader& reader, std::span<const std::uint8_t> key,
                      IndexDescent descent, IndexChildChoice* out) {
  out->is_leaf = reader.is_leaf();
  out->next_page = 0;
  if (out->is_leaf) return;
  const std::size_t slot = IndexChildSlot(reader, key, RowPointer{}, descent);
  // kIndexTailSlot is a marker and not an entry index, so it must be tested before the slot is
  // used to look up a child.
  out->next_page = slot == kIndexTailSlot ? reader.tail_page() : reader.child_page(slot);
}

void ChooseIndexChild(const IndexPage& page, std::span<const std::uint8_t> key,
                      IndexDescent descent, IndexChildChoice* out) {
  out->is_leaf = page.is_leaf;
  out->next_page = 0;
  if (out->is_leaf) return;
  IndexEntry sought;
  // The row pointer of sought keeps its default, the lowest, to match the raw-page overload. Other
  // descents leave the key empty.
  if (descent == IndexDescent::kToKey) sought.key.assign(key.begin(), key.end());
  const std::size_t slot = IndexChildSlot(page.entries, sought, descent);
  out->next_page = slot == kIndexTailSlot ? page.tail_page : page.entries[slot].child_page;
}

namespace {

// Builds the entry as stored before prefix removal: key, three bytes of row page, row number and,
// on intermediate pages, four bytes of child page. Row page 0x123, row 5 and child 0xABCD give 00
// 01 23 05 00 00 AB CD after the key. Row pages must fit 24 bits, which EncodeIndexPage checks
// first.
std::vector<std::uint8_t> EntryBytes(const IndexEntry& e, bool is_leaf) {
  std::vector<std::uint8_t> bytes = e.key;
  for (int shift = 16; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(e.row.page >> shift));
  bytes.push_back(e.row.row);
  if (!is_leaf) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(e.child_page >> shift));
  }
  return bytes;
}

// Compares each entry with the first and shrinks the count as it goes. The pointers count too, so
// the prefix can reach past the key: two leaf entries with key AA BB on row page 0x10, rows 1 and
// 2, share five of their six bytes. A lone entry has nothing to share with and gives 0.
std::size_t SharedPrefix(const std::vector<std::vector<std::uint8_t>>& entries) {
  if (entries.size() < 2) return 0;
  std::size_t prefix = entries.front().size();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const auto& e = entries[i];
    std::size_t common = 0;
    while (common < prefix && common < e.size() && e[common] == entries.front()[common]) ++common;
    // Every entry but the first keeps at least one byte of its own.
    prefix = std::min(common, e.size() - 1);
  }
  return prefix;
}

}  // namespace

// Uses the same measure EncodeIndexPage checks against, so the result is the largest prefix_length
// it accepts for these entries.
std::size_t MaxIndexPrefixLength(const IndexPage& page) {
  std::vector<std::vector<std::uint8_t>> entries;
  for (const IndexEntry& e : page.entries) entries.push_back(EntryBytes(e, page.is_leaf));
  return SharedPrefix(entries);
}

// Size before prefix removal. Any entry but the first takes the page's prefix length less.
std::size_t IndexEntrySize(const IndexEntry& entry, bool is_leaf) {
  return entry.key.size() + kRowPointerSize + (is_leaf ? 0 : kChildPointerSize);
}

// All checks come before the first write, so an error leaves the buffer as it was. Free space is
// worked out afresh and page.free_space is ignored. Entries are written in the order given,
// without a check that they are sorted, though LowerBound relies on that.
Status EncodeIndexPage(const IndexPage& page, std::span<std::uint8_t> out) {
  if (out.size() != kIndexPageSize) {
    return Status::InvalidArgument("index page buffer of " + std::to_string(out.size()) + " bytes");
  }
  constexpr std::uint32_t kMaxRowPage = 0xFFFFFF;
  std::vector<std::vector<std::uint8_t>> entries;
  entries.reserve(page.entries.size());
  for (const IndexEntry& e : page.entries) {
    // IndexPageReader::Open demands at least one key byte per entry, so a page with an empty key
    // could not be opened again.
    if (e.key.empty()) return Status::InvalidArgument("index entry with an empty key");
    if (e.row.page > kMaxRowPage) {
      return Status::InvalidArgument("row page " + std::to_string(e.row.page) + " beyond 24 bits");
    }
    entries.push_back(EntryBytes(e, page.is_leaf));
  }
  const std::size_t prefix = page.prefix_length;
  // A longer prefix would drop bytes that the first entry cannot supply. A shorter one, even 0, is
  // allowed and merely takes more space.
  if (prefix > SharedPrefix(entries)) {
    return Status::InvalidArgument("prefix length " + std::to_string(prefix) +
                                   " is more than the entries share");
  }
  std::size_t used = kFirstEntryOffset;
  // Three 9-byte entries with a prefix of 5 take 9 + 4 + 4 = 17 bytes, so used is 480 + 17 = 497.
  for (std::size_t i = 0; i < entries.size(); ++i) used += entries[i].size() - (i == 0 ? 0 : prefix);
  if (used > kIndexPageSize) {
    return Status::NoSpace("index entries need " + std::to_string(used - kFirstEntryOffset) +
                           " bytes, a page holds " + std::to_string(kIndexPageSize - kFirstEntryOffset));
  }

  // The map bits below are OR-ed in, so stale bits in the buffer would show up as extra entries.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  out[kTypeOffset] = page.is_leaf ? kIndexLeafPageType : kIndexIntermediatePageType;
  out[kMarkerOffset] = kMarker;
  StoreU16(&out[kFreeSpaceOffset], static_cast<std::uint16_t>(kIndexPageSize - used));
  StoreU32(&out[kTablePageOffset], page.table_page);
  StoreU32(&out[kPrevPageOffset], page.prev_page);
  StoreU32(&out[kNextPageOffset], page.next_page);
  StoreU32(&out[kTailPageOffset], page.tail_page);
  StoreU16(&out[kPrefixLengthOffset], static_cast<std::uint16_t>(prefix));
  std::size_t at = kFirstEntryOffset;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t skip = i == 0 ? 0 : prefix;
    std::copy(entries[i].begin() + static_cast<std::ptrdiff_t>(skip), entries[i].end(),
              out.begin() + static_cast<std::ptrdiff_t>(at));
    at += entries[i].size() - skip;
    // Taken after at has moved on, so it marks the entry's end. A first entry of 9 bytes sets bit
    // 9, which is bit 1 of the second map byte.
    const std::size_t bit = at - kFirstEntryOffset;
    out[kEntryMapOffset + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  return Status::Ok();
}

}  // namespace jet

namespace jet {

namespace {

void SetMapBit(std::span<std::uint8_t> page, std::size_t position, bool on) {
  std::uint8_t& byte = page[kEntryMapOffset + position / 8];
  const auto mask = static_cast<std::uint8_t>(1u << (position % 8));
  byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// Byte `i` of the entry (key, row) as it is stored: key, then the row page
// in three big-endian bytes, then the row number.
std::uint8_t EntryByte(std::span<const std::uint8_t> key, RowPointer row, std::size_t i) {
  // Yields the same bytes as EntryBytes for a leaf entry, without building a vector. The index
  // must stay below key.size() + 4, as anything beyond would also return the row number.
  if (i < key.size()) return key[i];
  switch (i - key.size()) {
    case 0: return static_cast<std::uint8_t>(row.page >> 16);
    case 1: return static_cast<std::uint8_t>(row.page >> 8);
    case 2: return static_cast<std::uint8_t>(row.page);
    default: return row.row;
  }
}

constexpr std::uint32_t kMaxRowPage = 0xFFFFFF;

}  // namespace

// Checks the page and turns its entry map into ends_, the end offset of each entry, on which the
// other methods rely without checks of their own. Use the reader only after this returns Ok. Key
// order is not checked here.
Status IndexPageReader::Open(std::uint32_t page_number, std::span<const std::uint8_t> page) {
  if (page.size() != kIndexPageSize) {
    return Bad(page_number, "size " + std::to_string(page.size()) + " is not a Jet 4 page");
  }
  if (!IsIndexPage(page)) {
    return Bad(page_number, "type " + std::to_string(page[kTypeOffset]) + " is not an index page");
  }
  if (page[kMarkerOffset] != kMarker) return Bad(page_number, "bad header marker");
  page_ = page;
  is_leaf_ = page[kTypeOffset] == kIndexLeafPageType;
  prefix_length_ = LoadU16(&page[kPrefixLengthOffset]);
  // Clearing keeps the capacity, so a reader opened on page after page need not allocate again.
  // End offsets are distinct, so 3616 slots cover the fullest page.
  ends_.clear();
  ends_.reserve(kIndexPageSize - kFirstEntryOffset);
  // Depends on is_leaf_, which must be set by now.
  const std::size_t pointers = pointer_size();
  std::size_t start = kFirstEntryOffset;
  // The map eight bytes at a time (the last word is read short).
  for (std::size_t map_byte = kEntryMapOffset; map_byte < kFirstEntryOffset; map_byte += 8) {
    std::uint64_t bits = 0;
    // The map's 453 bytes make 56 full words and one of 5 bytes. The unread high bytes stay zero
    // and add no entries.
    const std::size_t width = std::min<std::size_t>(8, kFirstEntryOffset - map_byte);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&bits, page.data() + map_byte, width);
    } else {
      // Builds the same value as the little-endian copy, so that bit order matches offset order on
      // either kind of machine.
      for (std::size_t k = 0; k < width; ++k) bits |= std::uint64_t{page[map_byte + k]} << (8 * k);
    }
    while (bits != 0) {
      // Taking the lowest set bit first gives end offsets in rising order, which start and ends_
      // need.
      const unsigned low = static_cast<unsigned>(std::countr_zero(bits));
      bits &= bits - 1;
      // In the second word (map_byte 0x23), bit 3 stands for offset 480 + 64 + 3 = 547.
      const std::size_t offset = kFirstEntryOffset + (map_byte - kEntryMapOffset) * 8 + low;
      // Bit 0 would end an entry where the first one begins, so it is passed over.
      if (offset <= kFirstEntryOffset) continue;
      // The last map byte has a few bits beyond the page's end. Reaching one ends the scan, and
      // the entries found so far stand.
      if (offset > kIndexPageSize) return Status::Ok();
      const std::size_t stored = offset - start;
      std::size_t whole = stored;
      if (ends_.empty()) {
        // The prefix is read out of the first entry, so that entry must be at least as long.
        if (stored < prefix_length_) {
          return Bad(page_number, "prefix length " + std::to_string(prefix_length_) +
                                      " exceeds the first entry (" + std::to_string(stored) +
                                      " bytes)");
        }
      } else {
        whole += prefix_length_;
      }
      // Leaves room for the pointers and one key byte: 5 bytes on a leaf, 9 on an intermediate
      // page. The size subtractions in CompareKey, row and Entry cannot go below zero because of
      // this.
      if (whole < pointers + 1) {
        return Bad(page_number, "entry " + std::to_string(ends_.size()) + " at offset " +
                                    std::to_string(start) + " is too short (" +
                                    std::to_string(whole) + " bytes)");
      }
      ends_.push_back(static_cast<std::uint16_t>(offset));
      start = offset;
    }
  }
  return Status::Ok();
}

std::uint32_t IndexPageReader::next_page() const { return LoadU32(&page_[kNextPageOffset]); }
std::uint32_t IndexPageReader::tail_page() const { return LoadU32(&page_[kTailPageOffset]); }
std::uint16_t IndexPageReader::free_space() const { return LoadU16(&page_[kFreeSpaceOffset]); }

std::size_t IndexPageReader::pointer_size() const {
  return kRowPointerSize + (is_leaf_ ? 0 : kChildPointerSize);
}

// For entries after the first this is where their own bytes begin, since the prefix is not stored
// with them.
std::size_t IndexPageReader::start(std::size_t i) const {
  return i == 0 ? kFirstEntryOffset : ends_[i - 1];
}

// Gives an entry as two views into the page, with no copying. The first entry has an empty prefix
// because it is stored whole. Requires i < size().
void IndexPageReader::Parts(std::size_t i, std::span<const std::uint8_t>* prefix,
                            std::span<const std::uint8_t>* own) const {
  if (i == 0) {
    *prefix = {};
    *own = page_.subspan(kFirstEntryOffset, ends_[0] - kFirstEntryOffset);
  } else {
    *prefix = page_.subspan(kFirstEntryOffset, prefix_length_);
    *own = page_.subspan(ends_[i - 1], ends_[i] - ends_[i - 1]);
  }
}

std::uint8_t IndexPageReader::ByteOf(std::size_t i, std::size_t at) const {
  std::span<const std::uint8_t> prefix;
  std::span<const std::uint8_t> own;
  Parts(i, &prefix, &own);
  return at < prefix.size() ? prefix[at] : own[at - prefix.size()];
}

int IndexPageReader::CompareKey(std::size_t i, std::span<const std::uint8_t> key) const {
  std::span<const std::uint8_t> prefix;
  std::span<const std::uint8_t> own;
  Parts(i, &prefix, &own);
  // The key ends before the pointers, which may begin inside the prefix.
  const std::size_t key_size = prefix.size() + own.size() - pointer_size();
  // For a leaf entry with key AA BB, prefix 5 and one own byte, key_size is 5 + 1 - 4 = 2: the key
  // lies wholly in the prefix, and none of the own bytes belong to it.
  const std::span<const std::uint8_t> key_prefix = prefix.first(std::min(prefix.size(), key_size));
  return CompareStoredKey(key_prefix, own.first(key_size - key_prefix.size()), key);
}

// Must order as CompareIndexEntries does. The row pointer is decoded only when the keys tie.
int IndexPageReader::Compare(std::size_t i, std::span<const std::uint8_t> key, RowPointer row) const {
  const int by_key = CompareKey(i, key);
  if (by_key != 0) return by_key;
  const RowPointer mine = this->row(i);
  if (mine == row) return 0;
  return mine < row ? -1 : 1;
}

RowPointer IndexPageReader::row(std::size_t i) const {
  std::span<const std::uint8_t> prefix;
  std::span<const std::uint8_t> own;
  Parts(i, &prefix, &own);
  const std::size_t at = prefix.size() + own.size() - pointer_size();
  std::uint8_t bytes[kRowPointerSize];
  // Read byte by byte through ByteOf because the pointer may lie partly in the prefix and partly
  // in the entry's own bytes.
  for (std::size_t k = 0; k < kRowPointerSize; ++k) bytes[k] = ByteOf(i, at + k);
  return RowPointer{Be(bytes, 3), bytes[3]};
}

std::uint32_t IndexPageReader::child_page(std::size_t i) const {
  if (is_leaf_) return 0;
  // The child pointer is the entry's last four bytes; the own part of every
  // entry but the first holds at least one of them.
  std::span<const std::uint8_t> prefix;
  std::span<const std::uint8_t> own;
  Parts(i, &prefix, &own);
  const std::size_t at = prefix.size() + own.size() - kChildPointerSize;
  std::uint8_t bytes[kChildPointerSize];
  for (std::size_t k = 0; k < kChildPointerSize; ++k) bytes[k] = ByteOf(i, at + k);
  return Be(bytes, 4);
}

void IndexPageReader::Entry(std::size_t i, IndexEntry* out) const {
  std::span<const std::uint8_t> prefix;
  std::span<const std::uint8_t> own;
  Parts(i, &prefix, &own);
  const std::size_t key_size = prefix.size() + own.size() - pointer_size();
  // The key may end inside the prefix, so the copy from there is capped, and the own bytes supply
  // what is left, possibly nothing.
  const std::size_t from_prefix = std::min(prefix.size(), key_size);
  out->key.assign(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(from_prefix));
  out->key.insert(out->key.end(), own.begin(),
                  own.begin() + static_cast<std::ptrdiff_t>(key_size - from_prefix));
  out->row = row(i);
  out->child_page = child_page(i);
}

// Binary search, so the entries must be in order. Those before low are below the sought entry,
// those from high on are not. With five entries of which three are below, mid goes 2, 4, 3 and the
// result is 3. Returns size() when all are below.
std::size_t IndexPageReader::LowerBound(std::span<const std::uint8_t> key, RowPointer row) const {
  std::size_t low = 0;
  std::size_t high = ends_.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (Compare(mid, key, row) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// Brings ends_ in line with an edited page without scanning the map again. The edit must have been
// planned on this reader's present state and be followed once, since later is counted from the end
// of ends_.
void IndexPageReader::FollowEdit(const LeafEdit& edit, std::span<const std::uint8_t> page) {
  page_ = page;
  // The edit's later entries are the last ones of ends_.
  const std::size_t later = ends_.size() - edit.later_ends.size();
  if (edit.insert) {
    // With ends 490, 500, 510, inserting 8 bytes at 490 moves the last two to 508 and 518, and the
    // new end 498 goes in before them.
    for (std::size_t i = later; i < ends_.size(); ++i) ends_[i] = static_cast<std::uint16_t>(ends_[i] + edit.length);
    ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(later), static_cast<std::uint16_t>(edit.at + edit.length));
  } else {
    for (std::size_t i = later; i < ends_.size(); ++i) ends_[i] = static_cast<std::uint16_t>(ends_[i] - edit.length);
    // later is the first entry after the removed one, so the removed end sits just before it.
    ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(later) - 1);
  }
}

void PlanLeafInsert(const IndexPageReader& open, std::span<const std::uint8_t> key, RowPointer row,
                    bool keep_last, LeafEdit* out) {
  *out = LeafEdit{};
  const IndexPageReader* reader = &open;
  const std::span<const std::uint8_t> page = reader->bytes();
  // Returning with neither exists nor planned set means the entry cannot go in by an in-place
  // edit. The page itself is not written here.
  if (!reader->is_leaf() || key.empty() || row.page > kMaxRowPage) return;
  const std::size_t entries = reader->size();
  const std::size_t position = reader->LowerBound(key, row);
  if (position < entries && reader->Compare(position, key, row) == 0) {
    out->exists = true;
    return;
  }
  // An intermediate page holds a copy of its child's last entry. A new last entry would put that
  // copy out of date, so keep_last refuses it.
  if (keep_last && position == entries) return;
  const std::size_t prefix = reader->prefix_length();
  const std::size_t used_end = entries == 0 ? kFirstEntryOffset : reader->end(entries - 1);
  const std::size_t whole = key.size() + kRowPointerSize;
  if (entries == 0) {
    if (prefix != 0) return;
  } else {
    // The new entry must share the prefix, and whichever entry is not
    // first must keep a byte of its own.
    if (whole <= prefix) return;
    if (position == 0 && reader->end(0) - kFirstEntryOffset <= prefix) return;
    // Covers row pointer bytes as well when the prefix runs past the key, so an equal key alone
    // may not be enough.
    for (std::size_t i = 0; i < prefix; ++i) {
      if (EntryByte(key, row, i) != page[kFirstEntryOffset + i]) return;
    }
  }
  // The page grows by this much even for a new first entry: that one is stored whole, but the old
  // first entry gives up its prefix bytes.
  const std::size_t length = whole - prefix;
  if (used_end + length > kIndexPageSize) return;
  // An edit in place is planned only when the header's free space agrees with the end of the last
  // entry in the map.
  if (reader->free_space() != kIndexPageSize - used_end) return;
  out->planned = true;
  out->insert = true;
  // The first entry is stored whole: the new bytes go in after the prefix
  // the two share.
  out->at = position == 0 ? kFirstEntryOffset + prefix : reader->start(position);
  out->later_ends = reader->ends_from(position);
  out->length = length;
  // These leading bytes of the new entry are already on the page as the shared prefix, so
  // ApplyLeafEdit does not write them.
  out->skip = prefix;
  out->used_end = used_end;
  return;
}

void PlanLeafRemove(const IndexPageReader& open, std::span<const std::uint8_t> key, RowPointer row,
                    bool keep_last, LeafEdit* out) {
  *out = LeafEdit{};
  const IndexPageReader* reader = &open;
  if (!reader->is_leaf()) return;
  const std::size_t entries = reader->size();
  const std::size_t position = reader->LowerBound(key, row);
  // Set even when no plan follows, so the caller can tell a missing entry from one that cannot be
  // removed in place.
  out->exists = position < entries && reader->Compare(position, key, row) == 0;
  // An in-place removal therefore leaves at least two entries on the page.
  if (!out->exists || entries < 3) return;
  if (keep_last && position == entries - 1) return;
  const std::size_t prefix = reader->prefix_length();
  // Removing the first entry leaves the prefix it shares for the next one.
  const std::size_t from = position == 0 ? kFirstEntryOffset + prefix : reader->start(position);
  const std::size_t to = reader->end(position);
  // A first entry no longer than the prefix has no bytes of its own to cut out.
  if (to <= from) return;
  const std::size_t used_end = reader->end(entries - 1);
  if (reader->free_space() != kIndexPageSize - used_end) return;
  out->planned = true;
  out->insert = false;
  out->at = from;
  // Leaves out the removed entry's own end, which ApplyLeafEdit clears separately.
  out->later_ends = reader->ends_from(position + 1);
  out->length = to - from;
  out->used_end = used_end;
  return;
}

// Carries out a plan on the bytes it was made from; edit.planned must be set, and an insert needs
// the same key and row as the plan. The prefix length stays as it is. A reader open on the page
// needs FollowEdit afterwards.
void ApplyLeafEdit(const LeafEdit& edit, std::span<const std::uint8_t> key, RowPointer row,
                   std::span<std::uint8_t> page) {
  std::uint8_t* bytes = page.data();
  std::size_t used_end = edit.used_end;
  // The later entries' end bits go first, then come back moved (two passes,
  // so a moved bit never lands on one still to move).
  for (std::uint16_t e : edit.later_ends) SetMapBit(page, e - kFirstEntryOffset, false);
  if (edit.insert) {
    // Opens the gap before the new bytes are written into it. The ranges may overlap, hence
    // memmove. For an insert after the last entry nothing moves.
    std::memmove(bytes + edit.at + edit.length, bytes + edit.at, edit.used_end - edit.at);
    for (std::size_t i = 0; i < edit.length; ++i) bytes[edit.at + i] = EntryByte(key, row, edit.skip + i);
    for (std::uint16_t e : edit.later_ends) SetMapBit(page, e - kFirstEntryOffset + edit.length, true);
    SetMapBit(page, edit.at - kFirstEntryOffset + edit.length, true);
    used_end += edit.length;
  } else {
    const std::size_t end = edit.at + edit.length;
    std::memmove(bytes + edit.at, bytes + end, edit.used_end - end);
    // Keeps the free space zero, as EncodeIndexPage leaves it.
    std::memset(bytes + edit.used_end - edit.length, 0, edit.length);
    // The removed entry's own end bit goes with it.
    SetMapBit(page, end - kFirstEntryOffset, false);
    // Must follow the clearing of the removed end, since a moved end can land on that same bit.
    // With prefix 4 and two 9-byte entries ending at 489 and 494, removing the first cuts 5 bytes
    // and moves 494 to 489.
    for (std::uint16_t e : edit.later_ends) SetMapBit(page, e - kFirstEntryOffset - edit.length, true);
    used_end -= edit.length;
  }
  // Keeping the header in step lets the next PlanLeafInsert or PlanLeafRemove pass its free space
  // check.
  const auto free_space = static_cast<std::uint16_t>(kIndexPageSize - used_end);
  StoreU16(&page[kFreeSpaceOffset], free_space);
}

}  // namespace jet
