/*
 * Hands out pages and takes them back, recording in usage maps which pages are free or belong to
 * an owner. A map is a bitmap stored as a row that either holds a window of bits itself or lists
 * separate map pages. Allocate reuses a page from FindFree or appends one, then clears its bit
 * through EditMap; Release sets the bit again and lowers hint_, where the next search begins.
 * EditMap may need a new map page and so call back into Allocate; the free-page map's own pages
 * are appended instead, which ends that recursion.
 */
#include "jet/table/page_allocator.h"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/table/data_page.h"
#include "jet/table/row_id.h"
#include "jet/table/usage_map.h"

namespace jet {

using platform::Status;

// A copy of a map row, so later page writes cannot pull the bytes away. Changes go to the page
// itself at start plus an offset; the copy does not follow them, so EditMap reads the row again
// after its form changes.
struct PageAllocator::MapRow {
  RowId id;
  uint16_t start = 0;      // first byte of the row on its page
  std::string bytes;       // the row as stored
  uint8_t type() const { return static_cast<uint8_t>(bytes[0]); }

  // For an inline map: where the bit of `page` lies (byte of the row and
  // mask), or nothing when the page is outside the map's range.
  struct Bit {
    size_t at;
    uint8_t mask;
  };
  // With a window starting at page 1000, page 1013 is bit 13: the second bitmap byte, mask 0x20.
  // page < first is tested first because the unsigned difference would wrap.
  std::optional<Bit> InlineBit(PageNumber page) const {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t first = LoadU32(b + kInlineUsageMapStartOffset);
    const uint64_t bits = (bytes.size() - kInlineUsageMapBitmapOffset) * 8;
    if (page < first || page - first >= bits) return std::nullopt;
    const uint64_t bit = page - first;
    return Bit{kInlineUsageMapBitmapOffset + static_cast<size_t>(bit / 8),
               static_cast<uint8_t>(1u << (bit % 8))};
  }
};

Status PageAllocator::ReadMapRow(uint32_t pointer, MapRow* row) {
  row->id = RowId::FromPointer(pointer);
  PageRef hold;
  std::span<const uint8_t> page;
  PLATFORM_RETURN_IF_ERROR(writes_->ViewPage(row->id.page, &hold, &page));
  RowSlot slot;
  PLATFORM_RETURN_IF_ERROR(ReadRowSlot(page, row->id.page, row->id.row, writes_->path(), &slot));
  bool ok = !slot.deleted && slot.bytes.size() >= 1;
  // An inline row needs at least one bitmap byte; the subtractions of kInlineUsageMapBitmapOffset
  // from the row's size rely on it not to wrap.
  if (ok && slot.bytes.data()[0] == kUsageMapInline) ok = slot.bytes.size() > kInlineUsageMapBitmapOffset;
  else if (ok) ok = slot.bytes.data()[0] == kUsageMapReference;
  if (!ok) {
    return Status::Corrupt(writes_->path() + ": usage map at " + row->id.ToString() +
                           " is deleted, empty or of an unknown type");
  }
  row->start = slot.start;
  row->bytes.assign(reinterpret_cast<const char*>(slot.bytes.data()), slot.bytes.size());
  return Status::Ok();
}

// Makes a map page but does not link it; the caller stores its number in the map row. For an owner
// map every bit starts clear (not owned).
Status PageAllocator::NewMapPage(bool free_map, uint64_t first, PageNumber* page) {
  uint8_t* data = nullptr;
  if (free_map) {
    // The free-page map's own pages come from the end of the file, so that
    // making them never needs the map being made.
    PLATFORM_RETURN_IF_ERROR(writes_->AppendPage(page, &data));
    ++appended_;
  } else {
    PLATFORM_RETURN_IF_ERROR(Allocate(page, &data));
  }
  const size_t size = writes_->page_size();
  std::fill(data, data + size, uint8_t{0});
  data[0] = kPageTypeUsageMap;
  data[1] = kUsageMapPageMarker;
  if (free_map) {
    // Pages past the end of the file are free.
    const uint64_t bits = (size - kUsageMapPageBitmapOffset) * 8;
    for (uint64_t b = 0; b < bits; ++b) {
      if (first + b >= writes_->page_count()) {
        data[kUsageMapPageBitmapOffset + b / 8] |= static_cast<uint8_t>(1u << (b % 8));
      }
    }
  }
  return Status::Ok();
}

// Rewrites an inline map row as a reference row of the same length in the same place. The row's
// length therefore fixes how many map pages it can list, and the bits move to those pages before
// the row is overwritten.
Status PageAllocator::ConvertToReference(const MapRow& row, bool free_map, const std::string& what) {
  const size_t size = writes_->page_size();
  const uint64_t per_page = (size - kUsageMapPageBitmapOffset) * 8;
  const size_t slots = (row.bytes.size() - kReferenceUsageMapListOffset) / 4;
  const uint64_t start = LoadU32(reinterpret_cast<const uint8_t*>(row.bytes.data()) + kInlineUsageMapStartOffset);
  const uint64_t bits = (row.bytes.size() - kInlineUsageMapBitmapOffset) * 8;
  auto bit_set = [&](uint64_t b) {
    return (static_cast<uint8_t>(row.bytes[kInlineUsageMapBitmapOffset + static_cast<size_t>(b / 8)]) >> (b % 8)) & 1u;
  };
  // Map pages needed: those holding a set bit (owner maps), or every page of
  // the file so far (the free-page map, whose unset bits matter).
  std::set<uint64_t> needed;
  if (free_map) {
    // The range reaches two pages past the current end: with 32000 bits a map page and 31999 pages
    // in the file, 32000 < 32001 makes a second map page needed.
    for (uint64_t k = 0; k * per_page < writes_->page_count() + 2u; ++k) needed.insert(k);
  } else {
    for (uint64_t b = 0; b < bits; ++b) {
      if (bit_set(b)) needed.insert((start + b) / per_page);
    }
  }
  // The set is ordered, so its last element is the highest list index. Testing it before a page is
  // made leaves the maps unchanged on failure.
  if (!needed.empty() && *needed.rbegin() >= slots) {
    return Status::NoSpace(writes_->path() + ": " + what + ": usage map at " +
                                row.id.ToString() + " cannot cover page " +
                                std::to_string(*needed.rbegin() * per_page));
  }
  std::vector<PageNumber> refs(slots, 0);
  for (uint64_t k : needed) PLATFORM_RETURN_IF_ERROR(NewMapPage(free_map, k * per_page, &refs[static_cast<size_t>(k)]));
  // Carry the old bits over: owner maps copy set bits; the free-page map
  // keeps its in-range bits as they were.
  for (uint64_t k : needed) {
    uint8_t* map = nullptr;
    PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(refs[static_cast<size_t>(k)], &map));
    for (uint64_t b = 0; b < bits; ++b) {
      uint64_t page = start + b;
      // Bits belonging to another map page are left for that page's turn. Clear bits are written
      // too, since NewMapPage may have set them as past the end of the file.
      if (page / per_page != k) continue;
      uint64_t local = page % per_page;
      uint8_t mask = static_cast<uint8_t>(1u << (local % 8));
      uint8_t& byte = map[kUsageMapPageBitmapOffset + local / 8];
      if (bit_set(b)) byte |= mask;
      else byte &= static_cast<uint8_t>(~mask);
    }
  }
  uint8_t* page = nullptr;
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(row.id.page, &page));
  uint8_t* out = page + row.start;
  std::fill(out, out + row.bytes.size(), uint8_t{0});
  out[0] = kUsageMapReference;
  for (size_t k = 0; k < slots; ++k) StoreU32(out + kReferenceUsageMapListOffset + 4 * k, refs[k]);
  return Status::Ok();
}

// Sets or clears the bit of page. A pass reads the row afresh and either finishes or changes the
// map's form (window moved, or inline turned into references) and goes round again to work on the
// new form.
Status PageAllocator::EditMap(uint32_t pointer, PageNumber page, bool on, bool free_map,
                              const std::string& what) {
  // Outside a map's range a page reads as free (free-page map) or as not
  // owned (owner maps).
  const bool outside = free_map;
  for (int attempt = 0; attempt < 3; ++attempt) {
    MapRow row;
    PLATFORM_RETURN_IF_ERROR(ReadMapRow(pointer, &row));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(row.bytes.data());
    if (row.type() == kUsageMapInline) {
      if (const std::optional<MapRow::Bit> bit = row.InlineBit(page)) {
        uint8_t* data = nullptr;
        PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(row.id.page, &data));
        uint8_t& byte = data[row.start + bit->at];
        if (on) byte |= bit->mask;
        else byte &= static_cast<uint8_t>(~bit->mask);
        return Status::Ok();
      }
      // The map already says this without a stored bit, for example when an owner map is told to
      // drop a page outside its window.
      if (on == outside) return Status::Ok();
      // The free-page map's window is never moved: a used page left outside it would read as free.
      // In an owner map only set bits carry information, so the window may go wherever they all
      // fit.
      if (!free_map) {
        // Move the window when every set bit and the page fit in it.
        const uint64_t start = LoadU32(b + kInlineUsageMapStartOffset);
        const uint64_t bits = (row.bytes.size() - kInlineUsageMapBitmapOffset) * 8;
        uint64_t lo = page;
        uint64_t hi = page;
        for (uint64_t i = 0; i < bits; ++i) {
          if ((b[kInlineUsageMapBitmapOffset + i / 8] >> (i % 8)) & 1u) {
            lo = std::min(lo, start + i);
            hi = std::max(hi, start + i);
          }
        }
        // Rounded down to a multiple of 8. With 512 bits, lowest page 100 and new page 600, the
        // window starts at 96 and 600 - 96 = 504 fits; with lowest page 80 the distance is 520,
        // and the row is converted instead.
        uint64_t new_start = lo - lo % 8;
        if (hi - new_start < bits) {
          std::vector<uint8_t> fresh(row.bytes.size() - kInlineUsageMapBitmapOffset, 0);
          for (uint64_t i = 0; i < bits; ++i) {
            if ((b[kInlineUsageMapBitmapOffset + i / 8] >> (i % 8)) & 1u) {
              uint64_t n = start + i - new_start;
              fresh[static_cast<size_t>(n / 8)] |= static_cast<uint8_t>(1u << (n % 8));
            }
          }
          uint8_t* data = nullptr;
          PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(row.id.page, &data));
          StoreU32(data + row.start + kInlineUsageMapStartOffset, static_cast<uint32_t>(new_start));
          std::copy(fresh.begin(), fresh.end(), data + row.start + kInlineUsageMapBitmapOffset);
          continue;  // now in range
        }
      }
      PLATFORM_RETURN_IF_ERROR(ConvertToReference(row, free_map, what));
      continue;
    }
    // Reference map.
    const uint64_t per_page = (writes_->page_size() - kUsageMapPageBitmapOffset) * 8;
    const size_t slots = (row.bytes.size() - kReferenceUsageMapListOffset) / 4;
    const uint64_t k = page / per_page;
    if (k >= slots) {
      if (on == outside) return Status::Ok();
      return Status::NoSpace(writes_->path() + ": " + what + ": usage map at " +
                                  row.id.ToString() + " cannot cover page " + std::to_string(page));
    }
    PageNumber map_page = LoadU32(b + kReferenceUsageMapListOffset + 4 * k);
    if (map_page == 0) {
      if (on == outside) return Status::Ok();
      PLATFORM_RETURN_IF_ERROR(NewMapPage(free_map, k * per_page, &map_page));
      uint8_t* data = nullptr;
      PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(row.id.page, &data));
      StoreU32(data + row.start + kReferenceUsageMapListOffset + 4 * k, map_page);
    }
    uint8_t* map = nullptr;
    PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(map_page, &map));
    if (map[0] != kPageTypeUsageMap) {
      return Status::Corrupt(writes_->path() + ": " + what + ": page " + std::to_string(map_page) +
                             " is not a usage map page");
    }
    uint64_t local = page % per_page;
    uint8_t& byte = map[kUsageMapPageBitmapOffset + local / 8];
    uint8_t mask = static_cast<uint8_t>(1u << (local % 8));
    if (on) byte |= mask;
    else byte &= static_cast<uint8_t>(~mask);
    return Status::Ok();
  }
  return Status::Corrupt(writes_->path() + ": " + what + ": usage map " +
                         RowId::FromPointer(pointer).ToString() + " could not take page " +
                         std::to_string(page));
}

// Answers as an owner map reads: a page outside the window, or under a zero list entry, is
// reported as not in the map. Pages are only viewed, so nothing is written.
Status PageAllocator::IsInMap(uint32_t pointer, PageNumber page, bool* on) {
  MapRow row;
  PLATFORM_RETURN_IF_ERROR(ReadMapRow(pointer, &row));
  *on = false;
  if (row.type() == kUsageMapInline) {
    const std::optional<MapRow::Bit> bit = row.InlineBit(page);
    if (bit) *on = (static_cast<uint8_t>(row.bytes[bit->at]) & bit->mask) != 0;
    return Status::Ok();
  }
  const uint8_t* b = reinterpret_cast<const uint8_t*>(row.bytes.data());
  const uint64_t per_page = (writes_->page_size() - kUsageMapPageBitmapOffset) * 8;
  const uint64_t k = page / per_page;
  if (k >= (row.bytes.size() - kReferenceUsageMapListOffset) / 4) return Status::Ok();
  PageNumber map_page = LoadU32(b + kReferenceUsageMapListOffset + 4 * k);
  if (map_page == 0) return Status::Ok();
  PageRef hold;
  std::span<const uint8_t> map;
  PLATFORM_RETURN_IF_ERROR(writes_->ViewPage(map_page, &hold, &map));
  uint64_t local = page % per_page;
  *on = ((map[kUsageMapPageBitmapOffset + static_cast<size_t>(local / 8)] >> (local % 8)) & 1u) != 0;
  return Status::Ok();
}

Status PageAllocator::SetInMap(uint32_t pointer, PageNumber page, bool on, const std::string& what) {
  return EditMap(pointer, page, on, false, what);
}

// Looks for a set bit from hint_ up to the end of the file. Bits beyond the end may be set too,
// but those pages have to be appended, not reused.
Status PageAllocator::FindFree(PageNumber* page, bool* found) {
  *found = false;
  const PageNumber end = writes_->page_count();
  MapRow row;
  PLATFORM_RETURN_IF_ERROR(ReadMapRow(RowId{kFreePageMapPage, kFreePageMapRow}.ToPointer(), &row));
  const uint8_t* b = reinterpret_cast<const uint8_t*>(row.bytes.data());
  auto scan = [&](const uint8_t* bits, uint64_t base, uint64_t count) {
    uint64_t first = hint_ > base ? hint_ - base : 0;
    for (uint64_t i = first; i < count && base + i < end; ++i) {
      if (bits[i / 8] == 0) {
        // Jumps to the byte's last bit, and the loop's increment then to the next byte: 10 becomes
        // 15, then 16.
        i |= 7;
        continue;
      }
      if ((bits[i / 8] >> (i % 8)) & 1u) {
        *page = static_cast<PageNumber>(base + i);
        *found = true;
        return;
      }
    }
  };
  if (row.type() == kUsageMapInline) {
    scan(b + kInlineUsageMapBitmapOffset, LoadU32(b + kInlineUsageMapStartOffset),
         (row.bytes.size() - kInlineUsageMapBitmapOffset) * 8);
  } else {
    const uint64_t per_page = (writes_->page_size() - kUsageMapPageBitmapOffset) * 8;
    const size_t slots = (row.bytes.size() - kReferenceUsageMapListOffset) / 4;
    for (size_t k = static_cast<size_t>(hint_ / per_page); k < slots && !*found && k * per_page < end; ++k) {
      PageNumber map_page = LoadU32(b + kReferenceUsageMapListOffset + 4 * k);
      if (map_page == 0) continue;
      PageRef hold;
      std::span<const uint8_t> map;
      PLATFORM_RETURN_IF_ERROR(writes_->ViewPage(map_page, &hold, &map));
      if (map[0] != kPageTypeUsageMap) continue;
      scan(map.data() + kUsageMapPageBitmapOffset, k * per_page, per_page);
    }
  }
  if (*found && *page < 2) *found = false;  // the header and the map's own page stay
  // After a failed search hint_ stands at the end, so later calls do not scan the same bits until
  // Release lowers it.
  hint_ = *found ? *page + 1 : end;
  return Status::Ok();
}

Status PageAllocator::Allocate(PageNumber* page, uint8_t** data) {
  const uint32_t pointer = RowId{kFreePageMapPage, kFreePageMapRow}.ToPointer();
  bool found = false;
  PLATFORM_RETURN_IF_ERROR(FindFree(page, &found));
  if (found) {
    PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(*page, data));
    ++reused_;
  } else {
    PLATFORM_RETURN_IF_ERROR(writes_->AppendPage(page, data));
    ++appended_;
  }
  // An appended page needs this as well: it lay past the end, where pages read as free, and could
  // otherwise be handed out twice.
  PLATFORM_RETURN_IF_ERROR(EditMap(pointer, *page, false, true, "the free-page map"));
  // The map edit may have touched other pages; fetch the page's bytes again.
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(*page, data));
  std::fill(*data, *data + writes_->page_size(), uint8_t{0});
  return Status::Ok();
}

// Clears the page and marks it free. An owner map that lists the page is not touched here; that
// takes a separate SetInMap call.
Status PageAllocator::Release(PageNumber page) {
  uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(page, &data));
  std::fill(data, data + writes_->page_size(), uint8_t{0});
  PLATFORM_RETURN_IF_ERROR(EditMap(RowId{kFreePageMapPage, kFreePageMapRow}.ToPointer(), page, true,
                                   true, "the free-page map"));
  // A search begins at hint_, so a page below it would be passed over: with hint_ at 500,
  // releasing page 120 lowers it to 120.
  hint_ = std::min(hint_, page);
  return Status::Ok();
}

}  // namespace jet
