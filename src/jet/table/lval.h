// Long values (Memo and OLE Object): reading the bytes a LongValueRef names.
//
// Kind 0x80: the bytes follow the reference inside the row.
// Kind 0x40: the bytes are one whole row of a long-value page.
// Kind 0x00: the bytes are spread over a chain of long-value rows; each row
//   is
//     offset  size  meaning
//     0       4     row pointer to the next piece (0 on the last)
//     4       ...   the next bytes of the value
//
// Long-value pages are data pages whose owner field reads "LVAL".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "jet/file/pager.h"
#include "jet/table/row_id.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace jet {

// A long-value reference as a row stores it:
//   offset  size  meaning
//   0       3     the value's length
//   3       1     the kind (high bits) and the length's top bits
//   4       4     row pointer to the first row (kinds 0x40 and 0x00)
//   8       4     unused, zero
inline constexpr size_t kLongValueFieldSize = 12;
inline constexpr size_t kLongValueKindByte = 3;
inline constexpr size_t kLongValuePointerOffset = 4;
// A chain row's leading row pointer to the next piece.
inline constexpr size_t kLongValueNextSize = 4;

inline constexpr uint8_t kLongValueInline = 0x80;
inline constexpr uint8_t kLongValueSinglePage = 0x40;
inline constexpr uint8_t kLongValueChain = 0x00;

// Reads a long value piece by piece; memory is one page plus the piece.
class LongValueReader {
 public:
  // what names the file, table and column in messages.
  // REQUIRES: pager outlives the reader.
  LongValueReader(Pager* pager, const LongValueRef& ref, std::string what);

  // Total length the reference declares.
  uint32_t length() const { return length_; }
  // Appends the next piece (at most max_bytes, at least 1 unless done) to
  // *out; *done becomes true once every byte has been delivered. Corrupt
  // when a pointer, a row or the chain contradicts the declared length.
  platform::Status ReadPiece(size_t max_bytes, std::string* out, bool* done);
  // The same piece where it lies instead of a copy: *piece views the bytes
  // of a long-value row on a page that *hold keeps alive (the caller may
  // keep several), or, for an inline value, bytes of the reader itself
  // (*hold empty; valid while the reader lives). Errors as ReadPiece.
  platform::Status NextPiece(size_t max_bytes, std::span<const uint8_t>* piece, PageRef* hold,
                             bool* done);

 private:
  platform::Status LoadRow(RowId id, bool chained);

  Pager* pager_;
  LongValueRef ref_;
  std::string what_;
  uint32_t length_ = 0;
  uint32_t delivered_ = 0;
  bool started_ = false;
  PageRef page_;          // page of the current piece
  Bytes piece_;           // undelivered bytes of the current piece
  uint32_t next_ = 0;     // row pointer of the next piece (chains)
  uint64_t hops_ = 0;
};

// Reads the whole value into *bytes (raw bytes; for Memo the stored text
// encoding, see DecodeJetText).
platform::Status ReadLongValue(Pager* pager, const LongValueRef& ref, const std::string& what,
                               std::string* bytes);

}  // namespace jet
