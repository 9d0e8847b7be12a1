/*
 * Reads the row count, owner and row slots of a data page, with each read kept within the bytes
 * the page really has.
 */
#include "jet/data_page.h"

namespace jet {

using platform::Status;

uint16_t DataPageRowCount(const Page& page) {
  if (page.bytes.size() < kDataPageRowTableOffset) return 0;
  uint16_t count = LoadU16(page.bytes.data() + kDataPageRowCountOffset);
  // A stored count larger than the two-byte slots that fit is cut to what fits, so directory reads
  // stay inside the page.
  size_t room = (page.bytes.size() - kDataPageRowTableOffset) / 2;
  return count > room ? static_cast<uint16_t>(room) : count;
}

uint32_t DataPageOwner(const Page& page) {
  if (page.bytes.size() < kDataPageOwnerOffset + 4) return 0;
  return LoadU32(page.bytes.data() + kDataPageOwnerOffset);
}

Status ReadRowSlot(const Page& page, uint16_t row, const std::string& path, RowSlot* out) {
  uint16_t count = DataPageRowCount(page);
  auto where = [&] {
    return path + ": page " + std::to_string(page.number) + " row " + std::to_string(row);
  };
  if (row >= count) {
    return Status::Corrupt(where() + ": the page has only " + std::to_string(count) + " rows");
  }
  const uint8_t* table = page.bytes.data() + kDataPageRowTableOffset;
  uint16_t raw = LoadU16(table + 2 * row);
  uint16_t state = raw & kRowStateMask;
  out->deleted = state == kRowStateDeleted;
  out->overflow = state == kRowFlagOverflow;
  out->moved_copy = state == kRowFlagMovedCopy;
  out->start = raw & kRowOffsetMask;
  size_t end = page.bytes.size();
  // Rows fill the page from its end downwards, so a row ends where the one before it starts: on a
  // 4096-byte page with starts 4000 and 3900, row 0 is 4000..4096 and row 1 is 3900..4000.
  if (row > 0) end = LoadU16(table + 2 * (row - 1)) & kRowOffsetMask;
  out->end = static_cast<uint16_t>(end);
  out->bytes = Bytes();
  // A deleted slot succeeds with empty bytes, before its bounds are checked; callers must test the
  // flag.
  if (out->deleted) return Status::Ok();
  size_t directory_end = kDataPageRowTableOffset + 2 * static_cast<size_t>(count);
  if (out->start < directory_end || out->start > end || end > page.bytes.size()) {
    return Status::Corrupt(where() + ": row bounds " + std::to_string(out->start) + ".." +
                           std::to_string(end) + " fall outside the page's row area");
  }
  out->bytes = Bytes(page.bytes.data() + out->start, end - out->start);
  return Status::Ok();
}

}  // namespace jet
