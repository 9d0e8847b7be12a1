/*
 * Reads, builds and edits pages in which a row directory grows up from a fixed offset while row
 * bytes are packed down from the page end. A directory entry keeps a row's start and its state
 * bits in one 16-bit word; the row's end is the start of the entry before it, so entries depend on
 * their neighbours. ReadRowSlots and RepackDataPage go through a list of slots, while the in-place
 * functions edit the page directly and return false, with the page unchanged, when its layout does
 * not suit them.
 */
#include "jet/table/data_page.h"

#include <cstring>

#include <algorithm>

#include "jet/file/byte_store.h"

namespace jet {

using platform::Status;

uint16_t DataPageRowCount(std::span<const uint8_t> page) {
  if (page.size() < kDataPageRowTableOffset) return 0;
  uint16_t count = LoadU16(page.data() + kDataPageRowCountOffset);
  // The stored count is capped at the number of two-byte entries that fit, so a damaged count
  // cannot lead a directory loop past the span.
  size_t room = (page.size() - kDataPageRowTableOffset) / 2;
  return count > room ? static_cast<uint16_t>(room) : count;
}

uint32_t DataPageOwner(std::span<const uint8_t> page) {
  if (page.size() < kDataPageOwnerOffset + 4) return 0;
  return LoadU32(page.data() + kDataPageOwnerOffset);
}

Status ReadRowSlot(std::span<const uint8_t> page, PageNumber number, uint16_t row,
                   const std::string& path, RowSlot* out) {
  uint16_t count = DataPageRowCount(page);
  auto where = [&] {
    return path + ": page " + std::to_string(number) + " row " + std::to_string(row);
  };
  if (row >= count) {
    return Status::Corrupt(where() + ": the page has only " + std::to_string(count) + " rows");
  }
  const uint8_t* table = page.data() + kDataPageRowTableOffset;
  uint16_t raw = LoadU16(table + 2 * row);
  uint16_t state = raw & kRowStateMask;
  // The state bits are compared as one value, not tested singly, so a combination of bits is a
  // state of its own.
  out->deleted = state == kRowStateDeleted;
  out->overflow = state == kRowFlagOverflow;
  out->moved_copy = state == kRowFlagMovedCopy;
  out->start = raw & kRowOffsetMask;
  size_t end = page.size();
  // In a 4096-byte page, rows of 100 and 50 bytes start at 3996 and 3946, so row 1 spans
  // 3946..3996. A deleted predecessor still supplies this end.
  if (row > 0) end = LoadU16(table + 2 * (row - 1)) & kRowOffsetMask;
  out->end = static_cast<uint16_t>(end);
  out->bytes = Bytes();
  // A deleted slot succeeds with empty bytes, before its bounds are checked.
  if (out->deleted) return Status::Ok();
  size_t directory_end = kDataPageRowTableOffset + 2 * static_cast<size_t>(count);
  if (out->start < directory_end || out->start > end || end > page.size()) {
    return Status::Corrupt(where() + ": row bounds " + std::to_string(out->start) + ".." +
                           std::to_string(end) + " fall outside the page's row area");
  }
  out->bytes = Bytes(page.data() + out->start, end - out->start);
  return Status::Ok();
}

void InitDataPage(uint8_t* page, size_t page_size, uint32_t owner) {
  // Zeroing also sets the row count to 0.
  std::fill(page, page + page_size, uint8_t{0});
  page[0] = kPageTypeData;
  page[1] = 0x01;
  StoreU32(page + kDataPageOwnerOffset, owner);
  // Free space covers future directory entries too: each added row costs its size plus 2.
  StoreU16(page + kDataPageFreeSpaceOffset,
           static_cast<uint16_t>(page_size - kDataPageRowTableOffset));
}

uint16_t DataPageFreeSpace(const uint8_t* page) {
  return LoadU16(page + kDataPageFreeSpaceOffset);
}

Status ReadRowSlots(std::span<const uint8_t> page, PageNumber number, const std::string& path,
                    std::vector<RowSlotContent>* slots) {
  uint16_t count = DataPageRowCount(page);
  // Deleted rows keep their place in the list, so index i stays row number i when the list is
  // packed again.
  slots->assign(count, RowSlotContent{});
  for (uint16_t i = 0; i < count; ++i) {
    RowSlot slot;
    PLATFORM_RETURN_IF_ERROR(ReadRowSlot(page, number, i, path, &slot));
    RowSlotContent& c = (*slots)[i];
    if (slot.deleted) {
      c.state = kRowStateDeleted;
      continue;
    }
    c.state = slot.overflow ? kRowFlagOverflow : slot.moved_copy ? kRowFlagMovedCopy : 0;
    c.bytes.assign(reinterpret_cast<const char*>(slot.bytes.data()), slot.bytes.size());
  }
  return Status::Ok();
}

bool RowsFit(const std::vector<RowSlotContent>& slots, size_t page_size) {
  size_t need = kDataPageRowTableOffset + 2 * slots.size();
  for (const RowSlotContent& c : slots) need += c.bytes.size();
  return slots.size() <= kMaxRowsPerPage && need <= page_size;
}

// The rows must already fit, as RowsFit tests: the subtractions here are unchecked. The page type
// and owner are left alone.
void RepackDataPage(uint8_t* page, size_t page_size, const std::vector<RowSlotContent>& slots) {
  size_t end = page_size;
  size_t used = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const RowSlotContent& c = slots[i];
    size_t start = end - c.bytes.size();
    if (!c.bytes.empty()) std::memcpy(page + start, c.bytes.data(), c.bytes.size());
    // An empty slot gets the same start as the row before it, which keeps the next row's end right
    // and is the form ReplaceRowInPlace expects of deleted slots.
    StoreU16(page + kDataPageRowTableOffset + 2 * i, static_cast<uint16_t>(start | c.state));
    used += c.bytes.size();
    end = start;
  }
  size_t directory_end = kDataPageRowTableOffset + 2 * slots.size();
  std::fill(page + directory_end, page + end, uint8_t{0});
  StoreU16(page + kDataPageRowCountOffset, static_cast<uint16_t>(slots.size()));
  StoreU16(page + kDataPageFreeSpaceOffset, static_cast<uint16_t>(page_size - directory_end - used));
}

bool AppendRowInPlace(uint8_t* page, size_t page_size, std::string_view bytes, uint16_t state,
                      uint16_t* row) {
  uint8_t* at = nullptr;
  if (!ReserveRowInPlace(page, page_size, bytes.size(), state, row, &at)) return false;
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  return true;
}

// The slot is counted before it has contents, so on success the caller must write `size` bytes at
// `*bytes`.
bool ReserveRowInPlace(uint8_t* page, size_t page_size, size_t size, uint16_t state,
                       uint16_t* row, uint8_t** bytes) {
  const uint16_t count = LoadU16(page + kDataPageRowCountOffset);
  if (count >= kMaxRowsPerPage) return false;
  const size_t directory_end = kDataPageRowTableOffset + 2 * static_cast<size_t>(count + 1);
  const uint8_t* table = page + kDataPageRowTableOffset;
  // The new row ends where the last slot's row starts; no row may lie below.
  const size_t end = count == 0 ? page_size : LoadU16(table + 2 * (count - 1)) & kRowOffsetMask;
  for (uint16_t i = 0; i < count; ++i) {
    if ((LoadU16(table + 2 * i) & kRowOffsetMask) < end) return false;
  }
  const uint16_t free_space = DataPageFreeSpace(page);
  // directory_end already includes the new entry, whereas the stored free space does not, hence
  // the extra 2.
  if (end > page_size || end < directory_end + size || free_space < size + 2) return false;
  const size_t start = end - size;
  StoreU16(page + kDataPageRowTableOffset + 2 * static_cast<size_t>(count),
           static_cast<uint16_t>(start | state));
  StoreU16(page + kDataPageRowCountOffset, static_cast<uint16_t>(count + 1));
  StoreU16(page + kDataPageFreeSpaceOffset, static_cast<uint16_t>(free_space - size - 2));
  *row = count;
  *bytes = page + start;
  return true;
}

// Resizes one row and keeps all row numbers. `bytes` must not point into the page, because rows
// move before it is copied.
bool ReplaceRowInPlace(uint8_t* page, size_t page_size, uint16_t row, std::string_view bytes,
                       uint16_t state) {
  const uint16_t count = LoadU16(page + kDataPageRowCountOffset);
  if (row >= count || count > kMaxRowsPerPage || state == kRowStateDeleted ||
      page_size > kRowOffsetMask + 1u) {
    return false;
  }
  uint8_t* table = page + kDataPageRowTableOffset;
  const size_t directory_end = kDataPageRowTableOffset + 2 * static_cast<size_t>(count);
  // Row i lies from its offset up to the offset of row i - 1 (the end of the
  // page for row 0): packed means offsets that never rise and deleted slots
  // that hold nothing.
  size_t end = page_size;
  size_t row_start = 0, row_end = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t raw = LoadU16(table + 2 * i);
    const size_t start = raw & kRowOffsetMask;
    if (start > end) return false;
    if ((raw & kRowStateMask) == kRowStateDeleted) {
      if (start != end || i == row) return false;
    }
    if (i == row) {
      row_start = start;
      row_end = end;
    }
    end = start;
  }
  const size_t lowest = end;
  const uint16_t free_space = DataPageFreeSpace(page);
  // The stored free space must equal the real gap, since the new value is derived from that gap.
  if (lowest < directory_end || free_space != lowest - directory_end) return false;
  const size_t old_length = row_end - row_start;
  if (bytes.size() > old_length && bytes.size() - old_length > free_space) return false;

  // The rows below this one move as one block; then the row goes in.
  const size_t new_start = row_end - bytes.size();
  // With rows of 100, 50 and 30 bytes in 4096, growing row 1 to 60 moves its start from 3946 to
  // 3936 and the lowest from 3916 to 3906.
  const size_t new_lowest = lowest + new_start - row_start;  // >= directory_end: checked above
  // This must precede the copy, or a longer row would overwrite its neighbours; the ranges can
  // overlap.
  std::memmove(page + new_lowest, page + lowest, row_start - lowest);
  if (new_lowest > lowest) std::fill(page + lowest, page + new_lowest, uint8_t{0});
  if (!bytes.empty()) std::memcpy(page + new_start, bytes.data(), bytes.size());
  StoreU16(table + 2 * static_cast<size_t>(row), static_cast<uint16_t>(new_start | state));
  // Only later rows lie below the replaced one, so only their offsets shift; their state bits are
  // kept.
  for (uint16_t i = static_cast<uint16_t>(row + 1); i < count; ++i) {
    const uint16_t raw = LoadU16(table + 2 * i);
    const size_t start = (raw & kRowOffsetMask) + new_start - row_start;
    StoreU16(table + 2 * i, static_cast<uint16_t>(start | (raw & kRowStateMask)));
  }
  StoreU16(page + kDataPageFreeSpaceOffset, static_cast<uint16_t>(new_lowest - directory_end));
  return true;
}

bool OverflowTarget(const RowSlot& slot, int hop, RowId* target) {
  // The hop limit ends a chain of pointers that loops.
  if (hop >= kMaxOverflowHops || slot.bytes.size() < kOverflowPointerSize) return false;
  *target = RowId::FromPointer(LoadU32(slot.bytes.data()));
  return true;
}

void BuildDataPage(uint8_t* page, size_t page_size, uint32_t owner,
                   const std::vector<std::string>& rows) {
  InitDataPage(page, page_size, owner);
  std::vector<RowSlotContent> slots;
  slots.reserve(rows.size());
  // State 0 marks a plain row, and its index in `rows` becomes its row number.
  for (const std::string& r : rows) slots.push_back(RowSlotContent{0, r});
  RepackDataPage(page, page_size, slots);
}

}  // namespace jet
