// Index page decoding; the layout is in index_page.h.
#include "jet/index_page.h"

#include "jet/index_key.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace jet {
namespace {

using platform::Status;

// The fixed header is read at these offsets, the entry map fills 0x01B up to 0x1E0, and entries
// are packed from 0x1E0 on. Bit n of the map, lowest bit first in each byte, means that an entry
// ends at 0x1E0 + n. Two entries storing 9 and 7 bytes set bits 9 and 16, which are bit 1 of byte
// 0x01C and bit 0 of byte 0x01D.
constexpr std::size_t kTypeOffset = 0x000;
constexpr std::size_t kMarkerOffset = 0x001;
constexpr std::uint8_t kMarker = 0x01;
constexpr std::size_t kFreeSpaceOffset = 0x002;
constexpr std::size_t kTablePageOffset = 0x004;
constexpr std::size_t kPrevPageOffset = 0x00C;
constexpr std::size_t kNextPageOffset = 0x010;
constexpr std::size_t kTailPageOffset = 0x014;
constexpr std::size_t kPrefixLengthOffset = 0x018;
constexpr std::size_t kEntryMapOffset = 0x01B;
constexpr std::size_t kFirstEntryOffset = 0x1E0;
// Pointers follow the key in each entry: three bytes of row page and one of row number, then four
// bytes of child page on intermediate pages only.
constexpr std::size_t kRowPointerSize = 4;
constexpr std::size_t kChildPointerSize = 4;

std::uint16_t Le16(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}
std::uint32_t Le32(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
         (static_cast<std::uint32_t>(p[at + 2]) << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
}
// Entry pointers are stored high byte first, unlike the header fields read by Le16 and Le32: bytes
// 00 01 02 with width 3 give 258. A width above 4 would shift the leading bytes out.
std::uint32_t Be(const std::uint8_t* p, int width) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

Status Bad(std::uint32_t page_number, const std::string& what) {
  return Status::Corrupt("index page " + std::to_string(page_number) + ": " + what);
}

}  // namespace

// The row breaks ties between equal keys, so entries of a non-unique index still have one definite
// order. The child page takes no part.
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

// On failure after the header checks, out keeps its header fields and the entries decoded so far,
// so callers must not use it unless the status is ok.
Status DecodeIndexPage(std::uint32_t page_number, std::span<const std::uint8_t> page,
                       IndexPage* out) {
  if (page.size() != kIndexPageSize) {
    return Bad(page_number, "size " + std::to_string(page.size()) + " is not a Jet 4 page");
  }
  if (!IsIndexPage(page)) {
    return Bad(page_number, "type " + std::to_string(page[kTypeOffset]) + " is not an index page");
  }
  if (page[kMarkerOffset] != kMarker) return Bad(page_number, "bad header marker");

  out->page_number = page_number;
  out->is_leaf = page[kTypeOffset] == kIndexLeafPageType;
  out->free_space = Le16(page, kFreeSpaceOffset);
  out->table_page = Le32(page, kTablePageOffset);
  out->prev_page = Le32(page, kPrevPageOffset);
  out->next_page = Le32(page, kNextPageOffset);
  out->tail_page = Le32(page, kTailPageOffset);
  out->prefix_length = Le16(page, kPrefixLengthOffset);
  // A reused IndexPage would otherwise keep the entries of the page it held before.
  out->entries.clear();

  const std::size_t pointer_size = kRowPointerSize + (out->is_leaf ? 0 : kChildPointerSize);
  std::size_t start = kFirstEntryOffset;
  const std::uint8_t* first_entry = nullptr;
  // The scan starts at bit 1 because an end at bit 0 would describe an entry of no bytes.
  for (std::size_t offset = kFirstEntryOffset + 1; offset <= kIndexPageSize; ++offset) {
    const std::size_t bit = offset - kFirstEntryOffset;
    const std::size_t map_byte = kEntryMapOffset + bit / 8;
    // Past this point the bytes belong to entries, not to the map.
    if (map_byte >= kFirstEntryOffset) break;
    if (((page[map_byte] >> (bit % 8)) & 1) == 0) continue;

    // One stored entry: [start, offset).
    const std::size_t stored = offset - start;
    IndexEntry entry;
    if (first_entry == nullptr) {
      // The first entry is stored whole and is the source of the shared prefix, so it has to be at
      // least that long.
      if (stored < out->prefix_length) {
        return Bad(page_number, "prefix length " + std::to_string(out->prefix_length) +
                                    " exceeds the first entry (" + std::to_string(stored) + " bytes)");
      }
      // This points into the page rather than into out->entries, whose elements move as the vector
      // grows.
      first_entry = page.data() + start;
      entry.key.assign(page.data() + start, page.data() + offset);
    } else {
      entry.key.reserve(out->prefix_length + stored);
      // Later entries store only what follows the prefix. With a prefix of 3, an entry storing 7
      // bytes is rebuilt to 10.
      entry.key.assign(first_entry, first_entry + out->prefix_length);
      entry.key.insert(entry.key.end(), page.data() + start, page.data() + offset);
    }
    // At least one key byte must stand before the pointers, so the minimum is 5 bytes on a leaf
    // and 9 on an intermediate page. This also keeps the tail pointer below from starting before
    // the buffer.
    if (entry.key.size() < pointer_size + 1) {
      return Bad(page_number, "entry " + std::to_string(out->entries.size()) + " at offset " +
                                  std::to_string(start) + " is too short (" +
                                  std::to_string(entry.key.size()) + " bytes)");
    }
    // Pointers are found from the end because key lengths vary. The entry is joined first since
    // the shared prefix may reach into the pointer bytes.
    const std::uint8_t* tail = entry.key.data() + entry.key.size() - pointer_size;
    entry.row.page = Be(tail, 3);
    entry.row.row = tail[3];
    if (!out->is_leaf) entry.child_page = Be(tail + kRowPointerSize, 4);
    // The pointers are cut off only after they are read, because tail points into this same
    // buffer.
    entry.key.resize(entry.key.size() - pointer_size);
    out->entries.push_back(std::move(entry));
    start = offset;
  }
  return Status::Ok();
}

namespace {

// Compares the key of a stored entry (the page's shared prefix, then its own
// bytes up to the pointers) with `key`, without joining them.
int CompareStoredKey(std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> own,
                     std::span<const std::uint8_t> key) {
  // The bytes are compared unsigned, and a key that is a proper prefix of another sorts before it.
  // The length tests around memcmp keep it from being called on empty spans.
  const std::size_t in_prefix = std::min(prefix.size(), key.size());
  if (in_prefix > 0) {
    const int c = std::memcmp(prefix.data(), key.data(), in_prefix);
    if (c != 0) return c;
  }
  // The key ran out inside the prefix, so the stored key is longer and sorts after it: prefix 7F
  // 00 against key 7F gives 1. Returning here also keeps the subspan below in range.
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

// One step of a descent, done on the raw page bytes without building IndexEntry objects. The page
// checks and entry rules are those of DecodeIndexPage, but entries after the chosen one are not
// examined.
Status ChooseIndexChild(std::uint32_t page_number, std::span<const std::uint8_t> page,
                        std::span<const std::uint8_t> key, bool leftmost, IndexChildChoice* out) {
  if (page.size() != kIndexPageSize) {
    return Bad(page_number, "size " + std::to_string(page.size()) + " is not a Jet 4 page");
  }
  if (!IsIndexPage(page)) {
    return Bad(page_number, "type " + std::to_string(page[kTypeOffset]) + " is not an index page");
  }
  if (page[kMarkerOffset] != kMarker) return Bad(page_number, "bad header marker");
  out->is_leaf = page[kTypeOffset] == kIndexLeafPageType;
  out->next_page = 0;
  // A leaf ends the descent; next_page stays 0.
  if (out->is_leaf) return Status::Ok();

  const std::size_t prefix_length = Le16(page, kPrefixLengthOffset);
  constexpr std::size_t kPointers = kRowPointerSize + kChildPointerSize;
  std::span<const std::uint8_t> prefix;
  std::size_t start = kFirstEntryOffset;
  std::size_t entries = 0;
  // Entries are in key order: the first one whose key is >= key wins, the
  // last one when none is.
  for (std::size_t map_byte = kEntryMapOffset; map_byte < kFirstEntryOffset; ++map_byte) {
    unsigned bits = page[map_byte];
    while (bits != 0) {
      // Set bits are taken lowest first and then cleared, so ends come out in rising offset order:
      // 0x82 yields 1, then 7.
      const unsigned low = static_cast<unsigned>(std::countr_zero(bits));
      bits &= bits - 1;
      const std::size_t offset = kFirstEntryOffset + (map_byte - kEntryMapOffset) * 8 + low;
      if (offset <= kFirstEntryOffset) continue;
      // This leaves only the inner loop. Later map bytes give still larger offsets and stop here
      // as well.
      if (offset > kIndexPageSize) break;
      const std::size_t stored = offset - start;
      std::span<const std::uint8_t> own = page.subspan(start, stored);
      if (entries == 0) {
        if (stored < prefix_length) {
          return Bad(page_number, "prefix length " + std::to_string(prefix_length) +
                                      " exceeds the first entry (" + std::to_string(stored) +
                                      " bytes)");
        }
        // Splitting the first entry too lets all entries be handled below as prefix plus own
        // bytes.
        prefix = own.first(prefix_length);
        own = own.subspan(prefix_length);
      }
      if (prefix.size() + own.size() < kPointers + 1) {
        return Bad(page_number, "entry " + std::to_string(entries) + " at offset " +
                                    std::to_string(start) + " is too short (" +
                                    std::to_string(prefix.size() + own.size()) + " bytes)");
      }
      ++entries;
      // The entry's last four bytes, which may begin inside the prefix.
      const std::size_t full = prefix.size() + own.size();
      // The child page may straddle the two spans. With a prefix of 7 and 3 own bytes, it occupies
      // positions 6 to 9: one byte from the prefix and three from own.
      std::uint8_t child[kChildPointerSize];
      for (std::size_t i = 0; i < kChildPointerSize; ++i) {
        const std::size_t at = full - kChildPointerSize + i;
        child[i] = at < prefix.size() ? prefix[at] : own[at - prefix.size()];
      }
      // Set before the comparison, so that the last entry's child remains the answer when every
      // key is smaller. With keys 10, 20 and 30, searching 20 gives the second child, and both 25
      // and 35 give the third.
      out->next_page = Be(child, 4);
      if (leftmost) return Status::Ok();
      // The key ends before the pointers (which may begin inside the prefix).
      const std::size_t key_size = full - kPointers;
      // With 7 prefix bytes and 3 own bytes the key is 10 - 8 = 2 bytes long, so it lies wholly in
      // the prefix and key_own is empty.
      std::span<const std::uint8_t> key_prefix = prefix.first(std::min(prefix.size(), key_size));
      std::span<const std::uint8_t> key_own = own.first(key_size - key_prefix.size());
      if (CompareStoredKey(key_prefix, key_own, key) >= 0) return Status::Ok();
      start = offset;
    }
  }
  // A page without entries offers no child to choose, so the descent goes on at its tail page.
  if (entries == 0) out->next_page = Le32(page, kTailPageOffset);
  return Status::Ok();
}

namespace {

// Builds the full stored form that DecodeIndexPage takes apart: row page 0x012345 becomes 01 23 45
// after the key. Only the low 24 bits of the row page are kept, hence the range check in
// EncodeIndexPage.
std::vector<std::uint8_t> EntryBytes(const IndexEntry& e, bool is_leaf) {
  std::vector<std::uint8_t> bytes = e.key;
  for (int shift = 16; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(e.row.page >> shift));
  bytes.push_back(e.row.row);
  if (!is_leaf) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(e.child_page >> shift));
  }
  return bytes;
}

// Works on whole entries, pointers included, so the prefix may extend past the key. An entry left
// with no bytes of its own would end where the one before it ends, and the map could not show it.
// Two identical 6-byte entries therefore share 5.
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

// Gives the largest prefix_length that EncodeIndexPage accepts for these entries.
std::size_t MaxIndexPrefixLength(const IndexPage& page) {
  std::vector<std::vector<std::uint8_t>> entries;
  for (const IndexEntry& e : page.entries) entries.push_back(EntryBytes(e, page.is_leaf));
  return SharedPrefix(entries);
}

// The size before any prefix is taken off, which is what the entry costs as the first on a page.
std::size_t IndexEntrySize(const IndexEntry& entry, bool is_leaf) {
  return entry.key.size() + kRowPointerSize + (is_leaf ? 0 : kChildPointerSize);
}

// Every check comes before the first write to out, so a refused page leaves the buffer as it was.
Status EncodeIndexPage(const IndexPage& page, std::span<std::uint8_t> out) {
  if (out.size() != kIndexPageSize) {
    return Status::InvalidArgument("index page buffer of " + std::to_string(out.size()) + " bytes");
  }
  constexpr std::uint32_t kMaxRowPage = 0xFFFFFF;
  std::vector<std::vector<std::uint8_t>> entries;
  entries.reserve(page.entries.size());
  for (const IndexEntry& e : page.entries) {
    if (e.key.empty()) return Status::InvalidArgument("index entry with an empty key");
    if (e.row.page > kMaxRowPage) {
      return Status::InvalidArgument("row page " + std::to_string(e.row.page) + " beyond 24 bits");
    }
    entries.push_back(EntryBytes(e, page.is_leaf));
  }
  const std::size_t prefix = page.prefix_length;
  // A prefix shorter than the entries share is accepted; it only costs space.
  if (prefix > SharedPrefix(entries)) {
    return Status::InvalidArgument("prefix length " + std::to_string(prefix) +
                                   " is more than the entries share");
  }
  std::size_t used = kFirstEntryOffset;
  // Only the first entry is counted in full: sizes 10, 10 and 12 with a prefix of 4 take 10 + 6 +
  // 8 = 24 bytes.
  for (std::size_t i = 0; i < entries.size(); ++i) used += entries[i].size() - (i == 0 ? 0 : prefix);
  if (used > kIndexPageSize) {
    return Status::NoSpace("index entries need " + std::to_string(used - kFirstEntryOffset) +
                           " bytes, a page holds " + std::to_string(kIndexPageSize - kFirstEntryOffset));
  }

  // The map bits below are OR-ed in, so old bits in the buffer would otherwise show up as extra
  // entries.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  auto put_le = [&](std::size_t at, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[kTypeOffset] = page.is_leaf ? kIndexLeafPageType : kIndexIntermediatePageType;
  out[kMarkerOffset] = kMarker;
  put_le(kFreeSpaceOffset, static_cast<std::uint32_t>(kIndexPageSize - used), 2);
  put_le(kTablePageOffset, page.table_page, 4);
  put_le(kPrevPageOffset, page.prev_page, 4);
  put_le(kNextPageOffset, page.next_page, 4);
  put_le(kTailPageOffset, page.tail_page, 4);
  put_le(kPrefixLengthOffset, static_cast<std::uint32_t>(prefix), 2);
  std::size_t at = kFirstEntryOffset;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t skip = i == 0 ? 0 : prefix;
    std::copy(entries[i].begin() + static_cast<std::ptrdiff_t>(skip), entries[i].end(),
              out.begin() + static_cast<std::ptrdiff_t>(at));
    at += entries[i].size() - skip;
    // Taken after at has moved past the entry, because the map marks ends and not starts.
    const std::size_t bit = at - kFirstEntryOffset;
    out[kEntryMapOffset + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  return Status::Ok();
}

}  // namespace jet
