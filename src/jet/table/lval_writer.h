// Long-value writing: Memo and OLE bytes to the 12-byte field a row stores
// (layout in value.h and lval.h), and freeing a value's long-value rows.
//
//   up to kMaxInlineLongValue bytes   inline (kind 0x80): the bytes follow
//                                     the field inside the row
//   up to one long-value row          kind 0x40: one row of an LVAL page
//   longer                            kind 0x00: a chain of rows, each a
//                                     4-byte pointer to the next piece (0 on
//                                     the last) and the piece's bytes
//
// A chain is written last piece first, so each row is written whole with
// its successor's pointer, and the short last piece may share the page the
// value before it ended on. Every piece goes from its source straight into
// its row on the page: the bytes are copied once.
#pragma once

#include <string>
#include <string_view>

#include "jet/file/pager.h"
#include "jet/table/table_pages.h"
#include "jet/value/long_value_source.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace jet {

inline constexpr size_t kMaxInlineLongValue = 64;
// Long values are at most 1 GB: the field keeps 30 bits of length.
inline constexpr size_t kMaxLongValueLength = (1u << 30) - 1;

// Stores bytes as a long value of the table through pages; *field receives
// what the row holds (the 12-byte reference and any inline bytes). what
// names the table and column in messages.
platform::Status WriteLongValue(TablePages* pages, uint32_t page_size, std::string_view bytes,
                                const std::string& what, std::string* field);
// The same for the bytes a source delivers, read piece by piece into the
// rows that hold them (an inline value into *field). A failing read is
// returned as the source gives it; the rows written before it are left in
// the transaction (database.h, above Database::Begin, says what then
// happens to it).
platform::Status WriteLongValue(TablePages* pages, uint32_t page_size, LongValueSource* source,
                                const std::string& what, std::string* field);

// The bytes of the stored field WriteLongValue gives a value of `length`
// bytes: the 12-byte reference, and the bytes themselves when inline.
size_t LongValueFieldBytes(uint64_t length);

// Deletes the long-value rows of ref (nothing for inline values); pages
// left without a live row are released.
platform::Status FreeLongValue(TablePages* pages, Pager* writes, const LongValueRef& ref,
                               const std::string& what);

}  // namespace jet
