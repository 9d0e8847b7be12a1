/*
 * Delivers the bytes of a stored long value in order, whether they sit in the row itself, in one
 * long-value row or along a chain of rows. ReadLongValue loops over ReadPiece, which copies what
 * NextPiece views; NextPiece calls LoadRow when the current piece is used up. The position lives
 * in the reader (delivered_, piece_, next_), so a reader goes through its value once, and the
 * declared length, not the stored rows, decides when it is done.
 */
#include "jet/table/lval.h"

#include <algorithm>

#include "jet/file/byte_order.h"
#include "jet/table/data_page.h"

namespace jet {

using platform::Status;

namespace {
// Bytes the database holds: the file's, or more once commits not yet in the
// file (the log's, or the running transaction's) have added pages.
uint64_t DatabaseBytes(const Pager& pager) {
  // The cast makes the product 64-bit, so a large page count cannot wrap it.
  return std::max<uint64_t>(pager.file_size(),
                            static_cast<uint64_t>(pager.page_count()) * pager.page_size());
}
}  // namespace

LongValueReader::LongValueReader(Pager* pager, const LongValueRef& ref, std::string what)
    : pager_(pager), ref_(ref), what_(std::move(what)), length_(ref.length()) {}

Status LongValueReader::LoadRow(RowId id, bool chained) {
  auto where = [&] { return pager_->path() + ": " + what_ + ": long value " + id.ToString(); };
  // A piece that has a successor holds at least one byte, so an intact chain of length_ bytes
  // takes at most length_ rows with data plus an empty last one: 3 bytes may load 4 rows, and a
  // fifth load is taken for a loop.
  if (++hops_ > length_ + 1u) return Status::Corrupt(where() + ": chain is longer than the value");
  PLATFORM_RETURN_IF_ERROR(pager_->ReadPage(id.page, &page_));
  if (page_->type() != kPageTypeData) {
    return Status::Corrupt(where() + " is not on a data page (type " +
                           std::to_string(page_->type()) + ")");
  }
  RowSlot slot;
  PLATFORM_RETURN_IF_ERROR(ReadRowSlot(*page_, id.row, pager_->path(), &slot));
  if (slot.deleted) return Status::Corrupt(where() + " is a deleted row");
  if (chained) {
    if (slot.bytes.size() < kLongValueNextSize) return Status::Corrupt(where() + " is too short");
    next_ = LoadU32(slot.bytes.data());
    piece_ = slot.bytes.Sub(kLongValueNextSize, slot.bytes.size() - kLongValueNextSize);
    // Only the last piece may be empty; the hop limit above counts on this.
    if (piece_.size() == 0 && next_ != 0) return Status::Corrupt(where() + " is an empty piece");
  } else {
    next_ = 0;
    piece_ = slot.bytes;
  }
  return Status::Ok();
}

Status LongValueReader::ReadPiece(size_t max_bytes, std::string* out, bool* done) {
  std::span<const uint8_t> piece;
  PageRef hold;
  PLATFORM_RETURN_IF_ERROR(NextPiece(max_bytes, &piece, &hold, done));
  out->append(reinterpret_cast<const char*>(piece.data()), piece.size());
  return Status::Ok();
}

Status LongValueReader::NextPiece(size_t max_bytes, std::span<const uint8_t>* piece,
                                  PageRef* hold, bool* done) {
  *done = false;
  *piece = {};
  hold->reset();
  // A zero limit would give empty pieces without progress, and a caller looping until done would
  // never finish.
  if (max_bytes == 0) max_bytes = 1;
  if (length_ > DatabaseBytes(*pager_)) {
    // Every stored byte lies in the database once; a longer value is
    // corrupt (and a chain that loops would otherwise deliver without end).
    return Status::Corrupt(pager_->path() + ": " + what_ + ": long value declares " +
                           std::to_string(length_) + " bytes, more than the file holds");
  }
  uint8_t kind = ref_.kind();
  if (kind == kLongValueInline) {
    size_t have = std::min<size_t>(length_, ref_.inline_bytes.size());
    if (have < length_) {
      return Status::Corrupt(pager_->path() + ": " + what_ + ": inline long value declares " +
                             std::to_string(length_) + " bytes, the row holds " +
                             std::to_string(have));
    }
    size_t n = std::min<size_t>(max_bytes, length_ - delivered_);
    *piece = std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(ref_.inline_bytes.data()) + delivered_, n);
    delivered_ += static_cast<uint32_t>(n);
    *done = delivered_ >= length_;
    return Status::Ok();
  }
  if (kind != kLongValueSinglePage && kind != kLongValueChain) {
    return Status::Corrupt(pager_->path() + ": " + what_ + ": unknown long value kind " +
                           std::to_string(kind));
  }
  // Also the way out for a value of length zero, whose pointer is never followed.
  if (delivered_ >= length_) {
    *done = true;
    return Status::Ok();
  }
  if (!started_) {
    started_ = true;
    RowId first = RowId::FromPointer(LoadU32(ref_.field.data() + kLongValuePointerOffset));
    PLATFORM_RETURN_IF_ERROR(LoadRow(first, kind == kLongValueChain));
  }
  while (piece_.size() == 0) {
    if (kind == kLongValueSinglePage || next_ == 0) {
      return Status::Corrupt(pager_->path() + ": " + what_ + ": long value ends after " +
                             std::to_string(delivered_) + " of " + std::to_string(length_) +
                             " bytes");
    }
    PLATFORM_RETURN_IF_ERROR(LoadRow(RowId::FromPointer(next_), true));
  }
  // Row bytes past the declared length are not delivered: with length 10, two pieces of 6 bytes
  // and a large max_bytes, the first call gives 6 and the second min(6, 10 - 6) = 4.
  size_t n = std::min<size_t>({max_bytes, piece_.size(), static_cast<size_t>(length_ - delivered_)});
  *piece = std::span<const uint8_t>(piece_.data(), n);
  *hold = page_;
  piece_ = piece_.Sub(n, piece_.size() - n);
  delivered_ += static_cast<uint32_t>(n);
  *done = delivered_ >= length_;
  // The caller's *hold keeps the last page alive; any leftover in piece_ is not looked at again,
  // because later calls return at the delivered_ check.
  if (*done) page_.reset();
  return Status::Ok();
}

Status ReadLongValue(Pager* pager, const LongValueRef& ref, const std::string& what,
                     std::string* bytes) {
  bytes->clear();
  LongValueReader reader(pager, ref, what);
  // Reserve only what the file could hold, so a corrupt length cannot
  // allocate far beyond the file.
  uint64_t cap = std::min<uint64_t>(reader.length(), DatabaseBytes(*pager));
  bytes->reserve(static_cast<size_t>(cap));
  bool done = reader.length() == 0;
  while (!done) PLATFORM_RETURN_IF_ERROR(reader.ReadPiece(1u << 20, bytes, &done));
  return Status::Ok();
}

}  // namespace jet
