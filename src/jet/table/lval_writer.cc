/*
 * Turns a value's bytes into the field its row stores, putting longer values into long-value rows,
 * and deletes those rows again. Length alone picks the form: up to kMaxInlineLongValue the bytes
 * go into the field, up to MaxLongValueRow into one row, beyond that into a chain. The string
 * overload wraps its bytes in a ByteSource and shares the other overload's path. FreeLongValue
 * reads the form back from the field and follows a chain from its first row.
 */
#include "jet/table/lval_writer.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/table/data_page.h"
#include "jet/table/lval.h"

namespace jet {

using platform::Status;

namespace {
// Bytes of one long-value row: alone on a page with its slot and a margin.
constexpr size_t kLongValueRowReserve = 4;

// The directory header, one 2-byte slot and the margin come off the page: 4096 - 14 - 2 - 4 = 4076
// bytes on a 4096-byte page.
size_t MaxLongValueRow(uint32_t page_size) {
  return page_size - kDataPageRowTableOffset - 2 - kLongValueRowReserve;
}

std::string Field(uint32_t length, uint8_t kind, uint32_t pointer) {
  std::string f(kLongValueFieldSize, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(f.data());
  StoreU32(p, length);
  // A length below 2^30 leaves the top two bits of this byte clear, so the kind can be merged in
  // without changing the length.
  p[kLongValueKindByte] = static_cast<uint8_t>(p[kLongValueKindByte] | kind);
  StoreU32(p + kLongValuePointerOffset, pointer);
  return f;
}

// The caller's bytes as a source.
class ByteSource final : public LongValueSource {
 public:
  explicit ByteSource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  Status ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    // memcpy must not get a null pointer even for zero bytes, and an empty string_view may hold
    // one.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return Status::Ok();
  }

 private:
  std::string_view bytes_;
};

}  // namespace

size_t LongValueFieldBytes(uint64_t length) {
  return length <= kMaxInlineLongValue ? kLongValueFieldSize + static_cast<size_t>(length)
                                       : kLongValueFieldSize;
}

Status WriteLongValue(TablePages* pages, uint32_t page_size, std::string_view bytes,
                      const std::string& what, std::string* field) {
  ByteSource source(bytes);
  return WriteLongValue(pages, page_size, &source, what, field);
}

Status WriteLongValue(TablePages* pages, uint32_t page_size, LongValueSource* source,
                      const std::string& what, std::string* field) {
  const uint64_t size = source->size();
  if (size > kMaxLongValueLength) {
    return Status::InvalidArgument(what + ": a long value of " + std::to_string(size) +
                                   " bytes exceeds the 1 GB a value may have");
  }
  const uint32_t length = static_cast<uint32_t>(size);
  if (length <= kMaxInlineLongValue) {
    *field = Field(length, kLongValueInline, 0);
    field->resize(kLongValueFieldSize + length);
    return source->ReadAt(
        0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(field->data()) + kLongValueFieldSize, length));
  }
  const size_t max_row = MaxLongValueRow(page_size);
  RowId id;
  std::span<uint8_t> row;
  if (length <= max_row) {
    PLATFORM_RETURN_IF_ERROR(pages->AddLongValueRow(length, &id, &row));
    PLATFORM_RETURN_IF_ERROR(source->ReadAt(0, row));
    *field = Field(length, kLongValueSinglePage, id.ToPointer());
    return Status::Ok();
  }
  // A chain, written last piece first so each piece knows its successor.
  const size_t piece = max_row - kLongValueNextSize;
  // Rounds up. With 4096-byte pages piece is 4072, so 10000 bytes take (10000 + 4071) / 4072 = 3
  // rows, written as 1856 bytes from 8144, then 4072 from 4072, then 4072 from 0.
  const size_t count = (length + piece - 1) / piece;
  uint32_t next = 0;
  for (size_t k = count; k-- > 0;) {
    const size_t start = k * piece;
    const size_t n = std::min<size_t>(piece, length - start);
    PLATFORM_RETURN_IF_ERROR(pages->AddLongValueRow(kLongValueNextSize + n, &id, &row));
    StoreU32(row.data(), next);
    PLATFORM_RETURN_IF_ERROR(source->ReadAt(start, row.subspan(kLongValueNextSize)));
    // Becomes the successor of the piece before this one and, after k = 0, the pointer the field
    // keeps.
    next = id.ToPointer();
  }
  *field = Field(length, kLongValueChain, next);
  return Status::Ok();
}

Status FreeLongValue(TablePages* pages, Pager* writes, const LongValueRef& ref,
                     const std::string& what) {
  uint8_t kind = ref.kind();
  if (kind == kLongValueInline) return Status::Ok();
  uint32_t pointer = LoadU32(ref.field.data() + kLongValuePointerOffset);
  if (kind == kLongValueSinglePage) return pages->DeleteRow(RowId::FromPointer(pointer));
  if (kind != kLongValueChain) {
    return Status::Corrupt(writes->path() + ": " + what + ": unknown long value kind " +
                           std::to_string(kind));
  }
  // Each piece holds at least one byte, so a chain has at most length rows.
  uint64_t hops = 0;
  while (pointer != 0) {
    RowId id = RowId::FromPointer(pointer);
    if (++hops > static_cast<uint64_t>(ref.length()) + 1) {
      return Status::Corrupt(writes->path() + ": " + what + ": long value chain at " +
                             id.ToString() + " loops");
    }
    PageRef hold;
    std::span<const uint8_t> page;
    PLATFORM_RETURN_IF_ERROR(writes->ViewPage(id.page, &hold, &page));
    RowSlot slot;
    PLATFORM_RETURN_IF_ERROR(ReadRowSlot(page, id.page, id.row, writes->path(), &slot));
    // A deleted slot is returned with Ok and no bounds, so its state is tested here.
    if (page[0] != kPageTypeData || slot.deleted || slot.bytes.size() < kLongValueNextSize) {
      return Status::Corrupt(writes->path() + ": " + what + ": long value piece at " +
                             id.ToString() + " is missing");
    }
    uint32_t next = LoadU32(slot.bytes.data());
    // The successor is read out first: deleting the row rewrites its page, and slot.bytes views
    // that page.
    PLATFORM_RETURN_IF_ERROR(pages->DeleteRow(id));
    pointer = next;
  }
  return Status::Ok();
}

}  // namespace jet
