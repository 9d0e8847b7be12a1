// Index page decoding; the layout is in index_page.h.
#include "jet/index_page.h"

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
constexpr std::size_t kPrefixLengthOffset = 0x018;
constexpr std::size_t kEntryMapOffset = 0x01B;
constexpr std::size_t kFirstEntryOffset = 0x1E0;
constexpr std::size_t kRowPointerSize = 4;
constexpr std::size_t kChildPointerSize = 4;

std::uint16_t Le16(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}
std::uint32_t Le32(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
         (static_cast<std::uint32_t>(p[at + 2]) << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
}
std::uint32_t Be(const std::uint8_t* p, int width) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

Status Bad(std::uint32_t page_number, const std::string& what) {
  return Status::Corrupt("index page " + std::to_string(page_number) + ": " + what);
}

}  // namespace

bool IsIndexPage(std::span<const std::uint8_t> page) {
  return !page.empty() &&
         (page[kTypeOffset] == kIndexLeafPageType || page[kTypeOffset] == kIndexIntermediatePageType);
}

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
  out->entries.clear();

  const std::size_t pointer_size = kRowPointerSize + (out->is_leaf ? 0 : kChildPointerSize);
  std::size_t start = kFirstEntryOffset;
  const std::uint8_t* first_entry = nullptr;
  for (std::size_t offset = kFirstEntryOffset + 1; offset <= kIndexPageSize; ++offset) {
    const std::size_t bit = offset - kFirstEntryOffset;
    const std::size_t map_byte = kEntryMapOffset + bit / 8;
    if (map_byte >= kFirstEntryOffset) break;
    if (((page[map_byte] >> (bit % 8)) & 1) == 0) continue;

    // One stored entry: [start, offset).
    const std::size_t stored = offset - start;
    IndexEntry entry;
    if (first_entry == nullptr) {
      if (stored < out->prefix_length) {
        return Bad(page_number, "prefix length " + std::to_string(out->prefix_length) +
                                    " exceeds the first entry (" + std::to_string(stored) + " bytes)");
      }
      first_entry = page.data() + start;
      entry.key.assign(page.data() + start, page.data() + offset);
    } else {
      entry.key.reserve(out->prefix_length + stored);
      entry.key.assign(first_entry, first_entry + out->prefix_length);
      entry.key.insert(entry.key.end(), page.data() + start, page.data() + offset);
    }
    if (entry.key.size() < pointer_size + 1) {
      return Bad(page_number, "entry " + std::to_string(out->entries.size()) + " at offset " +
                                  std::to_string(start) + " is too short (" +
                                  std::to_string(entry.key.size()) + " bytes)");
    }
    const std::uint8_t* tail = entry.key.data() + entry.key.size() - pointer_size;
    entry.row.page = Be(tail, 3);
    entry.row.row = tail[3];
    if (!out->is_leaf) entry.child_page = Be(tail + kRowPointerSize, 4);
    entry.key.resize(entry.key.size() - pointer_size);
    out->entries.push_back(std::move(entry));
    start = offset;
  }
  return Status::Ok();
}

}  // namespace jet
