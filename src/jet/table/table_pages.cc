/*
 * Finds room for rows and long values on data pages and keeps the table's page maps in step with
 * what those pages hold. Adding goes through ReserveRow, which asks Place for a page, takes a slot
 * on it and reports the change; replacing and deleting work on the page the row id names. These
 * paths end in AfterChange, which compares the free space before and after, updates the maps and
 * releases emptied pages. One remembered page for data and one for long values let a run of
 * inserts fill the same page without a search. Long-value pages are told from row pages by the
 * owner stored in the page itself.
 */
#include "jet/table/table_pages.h"

#include <cstring>
#include <span>
#include <vector>

#include "jet/file/byte_order.h"
#include "jet/table/data_page.h"
#include "jet/table/usage_map.h"

namespace jet {

using platform::Status;

namespace {
// Pages of the free-space map looked at when a table first needs room.
constexpr int kFreeMapCandidates = 64;
}  // namespace

TablePages::TablePages(Pager* writes, PageAllocator* allocator, const TableDef* def)
    : writes_(writes), allocator_(allocator), def_(def) {}

// Zero stands for no remembered page. A page allocated by the transaction that was rolled back may
// no longer belong to this table.
void TablePages::Forget() {
  hint_[0] = hint_[1] = 0;
}

// Accepts only a data page with the right owner, which keeps rows and long values on separate
// pages. The row count is limited separately from the space, since many tiny or deleted rows can
// use up the slots first. The extra 2 bytes are for the new row's entry in the row table, so a
// 100-byte row needs 102 free.
bool TablePages::Suits(std::span<const uint8_t> page, bool long_value, size_t bytes) const {
  if (page.empty() || page[0] != kPageTypeData) return false;
  uint32_t owner = DataPageOwner(page);
  if (owner != (long_value ? kLongValuePageMarker : def_->page)) return false;
  if (DataPageRowCount(page) >= kMaxRowsPerPage) return false;
  return DataPageFreeSpace(page.data()) >= bytes + 2;
}

// Tries the remembered page, then the free-space map, then allocates. The page is only chosen
// here; the caller takes the slot.
Status TablePages::Place(bool long_value, size_t bytes, PageNumber avoid, PageNumber* out) {
  const int kind = long_value ? 1 : 0;
  PageNumber hint = hint_[kind];
  // The page count is tested first because the remembered number may lie past the end of the file,
  // where it could not be viewed.
  if (hint != 0 && hint != avoid && hint < writes_->page_count()) {
    // Viewed, not read: a page this transaction changed is looked at where
    // it lies.
    PageRef hold;
    std::span<const uint8_t> page;
    PLATFORM_RETURN_IF_ERROR(writes_->ViewPage(hint, &hold, &page));
    if (Suits(page, long_value, bytes)) {
      *out = hint;
      return Status::Ok();
    }
  }
  if (!long_value && !searched_[kind] && def_->free_map != 0) {
    // Set before the walk, so the map is searched at most once by this object, whether or not it
    // finds a page. Later calls go from the remembered page straight to a fresh one.
    searched_[kind] = true;
    UsageMap map;
    Status s = UsageMap::Read(writes_, def_->free_map, what(), &map);
    PageNumber p = 0;
    PageNumber from = 0;
    // The limit counts every page the map names, including those skipped or found too full, which
    // bounds the work on a large table. NextPage gives its error through s, so the loop's end
    // alone does not tell an exhausted map from a failed one; s is tested after the loop.
    for (int n = 0; s.ok() && n < kFreeMapCandidates && map.NextPage(writes_, from, &p, &s);
         ++n) {
      // Moves on before the tests below, so that a skipped page is not returned again.
      from = p + 1;
      if (p == avoid || p >= writes_->page_count()) continue;
      PageRef hold;
      std::span<const uint8_t> page;
      PLATFORM_RETURN_IF_ERROR(writes_->ViewPage(p, &hold, &page));
      if (Suits(page, long_value, bytes)) {
        hint_[kind] = *out = p;
        return Status::Ok();
      }
    }
    PLATFORM_RETURN_IF_ERROR(s);
  }
  uint8_t* data = nullptr;
  PageNumber fresh = 0;
  PLATFORM_RETURN_IF_ERROR(allocator_->Allocate(&fresh, &data));
  // The owner has to be written now: Suits and AfterChange recognize the page by it from here on.
  InitDataPage(data, writes_->page_size(), long_value ? kLongValuePageMarker : def_->page);
  if (!long_value) {
    PLATFORM_RETURN_IF_ERROR(allocator_->SetInMap(def_->usage_map, fresh, true, what()));
    if (def_->free_map != 0) {
      PLATFORM_RETURN_IF_ERROR(allocator_->SetInMap(def_->free_map, fresh, true, what()));
    }
  }
  hint_[kind] = *out = fresh;
  return Status::Ok();
}

Status TablePages::AfterChange(PageNumber page, bool long_value, uint16_t free_before,
                               uint16_t free_after, bool any_live) {
  // AfterChange runs once the page has its new content. The caller passes the free space from
  // before the change, because it can no longer be read from the page.
  if (long_value) {
    // Long-value pages are in no map of the table: readers of the table's
    // map expect only its data pages there.
    if (any_live) return Status::Ok();
    PLATFORM_RETURN_IF_ERROR(allocator_->Release(page));
    // A released page can be allocated again for something else, so neither remembered number may
    // go on naming it.
    for (PageNumber& h : hint_) {
      if (h == page) h = 0;
    }
    return Status::Ok();
  }
  if (!any_live) {
    // The page leaves the table's maps before it is released, so the table does not claim a page
    // that is free for others.
    PLATFORM_RETURN_IF_ERROR(allocator_->SetInMap(def_->usage_map, page, false, what()));
    if (def_->free_map != 0) {
      PLATFORM_RETURN_IF_ERROR(allocator_->SetInMap(def_->free_map, page, false, what()));
    }
    PLATFORM_RETURN_IF_ERROR(allocator_->Release(page));
    for (PageNumber& h : hint_) {
      if (h == page) h = 0;
    }
    return Status::Ok();
  }
  if (def_->free_map == 0) return Status::Ok();
  // The map is written only when the threshold of 64 is crossed. Going from 70 to 40 free bytes
  // takes the page out and from 40 to 64 puts it back, while 40 to 30 touches nothing.
  bool had_room = free_before >= kFreeSpaceMapThreshold;
  bool has_room = free_after >= kFreeSpaceMapThreshold;
  if (had_room != has_room) {
    PLATFORM_RETURN_IF_ERROR(allocator_->SetInMap(def_->free_map, page, has_room, what()));
  }
  return Status::Ok();
}

Status TablePages::AddMovedRow(std::string_view bytes, PageNumber avoid, RowId* id) {
  return AddRow(false, bytes, kRowFlagMovedCopy, avoid, id);
}

Status TablePages::AddRow(bool long_value, std::string_view bytes, uint16_t state,
                          PageNumber avoid, RowId* id) {
  std::span<uint8_t> place;
  PLATFORM_RETURN_IF_ERROR(ReserveRow(long_value, bytes.size(), state, avoid, id, &place));
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(place.data(), bytes.data(), bytes.size());
  return Status::Ok();
}

Status TablePages::AddLongValueRow(size_t size, RowId* id, std::span<uint8_t>* bytes) {
  return ReserveRow(true, size, 0, 0, id, bytes);
}

// The slot is complete in the page's tables before its bytes are written, so the caller must fill
// the returned span with exactly `size` bytes.
Status TablePages::ReserveRow(bool long_value, size_t size, uint16_t state, PageNumber avoid,
                              RowId* id, std::span<uint8_t>* bytes) {
  PageNumber number = 0;
  PLATFORM_RETURN_IF_ERROR(Place(long_value, size, avoid, &number));
  uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(number, &data));
  const uint16_t before = DataPageFreeSpace(data);
  uint16_t row = 0;
  uint8_t* at = nullptr;
  // Most rows go in below the others; a page with gaps is packed anew, the
  // new row last and so lowest.
  if (!ReserveRowInPlace(data, writes_->page_size(), size, state, &row, &at)) {
    // Place counts free bytes in total, but they may be scattered between rows. Repacking joins
    // them; the new row takes part as zeros of the right size, so its place exists before its
    // content does.
    std::vector<RowSlotContent> slots;
    PLATFORM_RETURN_IF_ERROR(ReadRowSlots(std::span<const uint8_t>(data, writes_->page_size()),
                                          number, writes_->path(), &slots));
    slots.push_back(RowSlotContent{state, std::string(size, '\0')});
    RepackDataPage(data, writes_->page_size(), slots);
    row = static_cast<uint16_t>(slots.size() - 1);
    // Repacking decides where the row lies, so its offset is read back from the row table. The
    // mask removes the state bits that share the entry with the offset.
    at = data + (LoadU16(data + kDataPageRowTableOffset + 2 * static_cast<size_t>(row)) &
                 kRowOffsetMask);
  }
  *id = RowId{number, row};
  *bytes = std::span<uint8_t>(at, size);
  return AfterChange(number, long_value, before, DataPageFreeSpace(data), true);
}

Status TablePages::ReplaceRow(RowId id, const std::string& bytes, uint16_t state, bool* fitted) {
  *fitted = false;
  uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(id.page, &data));
  const std::span<const uint8_t> page(data, writes_->page_size());
  // A row id does not tell which kind of page it names, so the page's owner decides how
  // AfterChange treats it.
  const bool long_value = DataPageOwner(page) == kLongValuePageMarker;
  const uint16_t before = DataPageFreeSpace(data);
  // Most pages are packed as this writer leaves them: the rows below move
  // by the difference. Others are packed anew.
  if (!ReplaceRowInPlace(data, writes_->page_size(), id.row, bytes, state)) {
    std::vector<RowSlotContent> slots;
    PLATFORM_RETURN_IF_ERROR(ReadRowSlots(page, id.page, writes_->path(), &slots));
    // The slot must exist already: a replacement never adds one.
    if (id.row >= slots.size()) {
      return Status::Corrupt(writes_->path() + ": " + what() + " " + id.ToString() +
                             ": no such row slot");
    }
    slots[id.row] = RowSlotContent{state, bytes};
    // The new bytes are so far only in the copied slots. Leaving before the repack keeps the old
    // row on the page, and the caller sees success with *fitted false.
    if (!RowsFit(slots, writes_->page_size())) return Status::Ok();
    RepackDataPage(data, writes_->page_size(), slots);
  }
  *fitted = true;
  return AfterChange(id.page, long_value, before, DataPageFreeSpace(data), true);
}

Status TablePages::DeleteRow(RowId id) {
  PageRef hold;
  std::span<const uint8_t> page;
  PLATFORM_RETURN_IF_ERROR(writes_->ViewPage(id.page, &hold, &page));
  std::vector<RowSlotContent> slots;
  PLATFORM_RETURN_IF_ERROR(ReadRowSlots(page, id.page, writes_->path(), &slots));
  // The slots hold copies, and the page's owner and free space are read
  // before it is written: the view may be the transaction's own buffer.
  const bool long_value = DataPageOwner(page) == kLongValuePageMarker;
  const uint16_t before = DataPageFreeSpace(page.data());
  if (id.row >= slots.size() || slots[id.row].state == kRowStateDeleted) {
    return Status::Corrupt(writes_->path() + ": " + what() + " " + id.ToString() +
                           ": the row is already deleted or missing");
  }
  // The slot is emptied but stays in the list. Removing it would shift the numbers of the rows
  // after it, and index entries and overflow pointers refer to rows by those numbers.
  slots[id.row] = RowSlotContent{kRowStateDeleted, std::string()};
  bool any_live = false;
  // One live slot is enough to keep the page. Overflow pointers and moved copies count as live
  // here, since only the deleted state is excluded.
  for (const RowSlotContent& c : slots) any_live = any_live || c.state != kRowStateDeleted;
  uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(id.page, &data));
  RepackDataPage(data, writes_->page_size(), slots);
  return AfterChange(id.page, long_value, before, DataPageFreeSpace(data), any_live);
}

}  // namespace jet
