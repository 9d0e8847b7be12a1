// Data pages: the pages that hold a table's rows, and long-value ("LVAL")
// pages, which have the same row directory.
//
//   offset  size  meaning
//   0       1     page type 0x01
//   1       1     0x01
//   2       2     free bytes on the page
//   4       4     definition page of the owning table ("LVAL" on long-value
//                 pages)
//   8       4     unknown
//   12      2     number of row slots
//   14      2*n   row slot offsets: low 13 bits the row's start on the page,
//                 top two bits the slot's state:
//                   00  a live row
//                   01  (0x4000) overflow: the slot holds only a 4-byte row
//                       pointer to where the row now lives
//                   10  (0x8000) moved copy: the row that an overflow slot
//                       points to; a table scan skips it and reaches it only
//                       through its original slot
//                   11  (0xC000) deleted
//
// Rows are packed from the end of the page downwards: row i ends where row
// i-1 starts (row 0 ends at the end of the page).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jet/file/byte_order.h"
#include "jet/file/pager.h"
#include "jet/table/row_id.h"
#include "platform/status.h"

namespace jet {

inline constexpr uint8_t kPageTypeData = 0x01;
inline constexpr size_t kDataPageOwnerOffset = 4;
inline constexpr size_t kDataPageRowCountOffset = 12;
inline constexpr size_t kDataPageRowTableOffset = 14;
inline constexpr uint16_t kRowFlagMovedCopy = 0x8000;
inline constexpr uint16_t kRowFlagOverflow = 0x4000;
inline constexpr uint16_t kRowStateMask = 0xC000;
inline constexpr uint16_t kRowStateDeleted = 0xC000;
inline constexpr uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr uint32_t kLongValuePageMarker = 0x4C41564C;  // "LVAL"

// One row slot of a data page.
struct RowSlot {
  bool deleted = false;
  bool overflow = false;    // the row is a 4-byte pointer to the moved row
  bool moved_copy = false;  // reached only through an overflow slot
  uint16_t start = 0;     // first byte on the page
  uint16_t end = 0;       // one past the last byte
  Bytes bytes;            // [start, end) of the page
};

// Following a moved row: an overflow slot holds the 4-byte row pointer of
// where the row went; a chain longer than kMaxOverflowHops is a loop.
inline constexpr size_t kOverflowPointerSize = 4;
inline constexpr int kMaxOverflowHops = 4;

// The row that overflow slot `slot`, reached after `hop` earlier hops,
// points to. False when the pointer is too short or the chain too long
// (the caller reports the row as corrupt).
// REQUIRES: slot.overflow.
bool OverflowTarget(const RowSlot& slot, int hop, RowId* target);

// Number of row slots the page declares, limited to what its directory can
// hold on the page.
uint16_t DataPageRowCount(std::span<const uint8_t> page);
inline uint16_t DataPageRowCount(const Page& page) { return DataPageRowCount(page.bytes); }

// The owner field: a table's definition page, or kLongValuePageMarker.
uint32_t DataPageOwner(std::span<const uint8_t> page);
inline uint32_t DataPageOwner(const Page& page) { return DataPageOwner(page.bytes); }

// Decodes slot `row`. Deleted slots are reported without bounds (their
// offsets may be stale); every other slot with them. Corrupt, naming page and row, when the slot does
// not exist or its bounds fall outside the page.
// `page` holds the bytes of page `number` (named in errors); out->bytes
// points into them.
platform::Status ReadRowSlot(std::span<const uint8_t> page, PageNumber number, uint16_t row,
                             const std::string& path, RowSlot* out);
inline platform::Status ReadRowSlot(const Page& page, uint16_t row, const std::string& path,
                                    RowSlot* out) {
  return ReadRowSlot(page.bytes, page.number, row, path, out);
}

// ---- Writing data pages ----------------------------------------------------
//
// Writers edit a page's bytes in place, three ways: a new last slot whose
// row goes just below the lowest row (AppendRowInPlace, ReserveRowInPlace),
// one row's bytes replaced where they lie with only the rows below it
// moving (ReplaceRowInPlace), or, when neither applies (and for every
// delete), the whole page rewritten packed (RepackDataPage). A repack sets
// the free-space field exactly: page size - 14 - 2 * slots - row bytes; an
// edit in place counts its change out of the field. Deleted slots keep
// their place (row ids stay stable); a repack leaves them no bytes.

inline constexpr size_t kDataPageFreeSpaceOffset = 2;
// Jet 4 keeps at most this many row slots on a page (a row pointer has one
// byte for the slot).
inline constexpr uint16_t kMaxRowsPerPage = 255;

// One slot's content for RepackDataPage: its state bits and its bytes.
struct RowSlotContent {
  uint16_t state = 0;  // 0, kRowFlagOverflow, kRowFlagMovedCopy or kRowStateDeleted
  std::string bytes;   // empty for deleted slots
};

// Makes page (page_size bytes) an empty data page of `owner` (a table's
// definition page, or kLongValuePageMarker).
void InitDataPage(uint8_t* page, size_t page_size, uint32_t owner);

// The free-space field of a data page.
uint16_t DataPageFreeSpace(const uint8_t* page);

// Reads every slot of a page into *slots. Corrupt, naming page and slot,
// when a live slot's bounds fall outside the page.
platform::Status ReadRowSlots(std::span<const uint8_t> page, PageNumber number,
                              const std::string& path, std::vector<RowSlotContent>* slots);
inline platform::Status ReadRowSlots(const Page& page, const std::string& path,
                                     std::vector<RowSlotContent>* slots) {
  return ReadRowSlots(page.bytes, page.number, path, slots);
}

// Rewrites the page's directory and rows from slots (row i packed below row
// i-1 from the end of the page) and sets the free-space field.
// REQUIRES: the rows and the directory fit (RowsFit).
void RepackDataPage(uint8_t* page, size_t page_size, const std::vector<RowSlotContent>& slots);

// Adds a row with `bytes` and `state` in a new last slot, just below the
// lowest row, leaving every other row where it is, and counts it out of the
// free-space field; *row receives its slot. False, with nothing changed,
// when the free space below the rows cannot take it (or the directory does
// not describe rows packed from the end of the page): RepackDataPage then.
bool AppendRowInPlace(uint8_t* page, size_t page_size, std::string_view bytes, uint16_t state,
                      uint16_t* row);
// The same for a row of `size` bytes that the caller writes afterwards:
// *bytes points at the row's place on the page (its old bytes are left).
bool ReserveRowInPlace(uint8_t* page, size_t page_size, size_t size, uint16_t state,
                       uint16_t* row, uint8_t** bytes);

// Gives live slot `row` the bytes and state given, moving the rows below it
// by the difference in length, and counts the difference out of the
// free-space field: the page then reads, and its free space is, as the
// packed page with that slot changed. False, with nothing changed, when the
// slot is deleted or missing, the page is not packed as RepackDataPage
// leaves it (every deleted slot empty, no bytes between rows, the free-space
// field exact) or the new bytes do not fit: RepackDataPage then.
// REQUIRES: bytes do not point into the page.
bool ReplaceRowInPlace(uint8_t* page, size_t page_size, uint16_t row, std::string_view bytes,
                       uint16_t state);

// Makes page (page_size bytes) a data page of `owner` holding `rows`, live,
// in slot order. REQUIRES: the rows fit (RowsFit).
void BuildDataPage(uint8_t* page, size_t page_size, uint32_t owner,
                   const std::vector<std::string>& rows);

// Whether slots fit on one page of page_size bytes.
bool RowsFit(const std::vector<RowSlotContent>& slots, size_t page_size);

}  // namespace jet
