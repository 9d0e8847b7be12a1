// Building table definition ("tdef") pages from a TableDef: the inverse of
// ReadTableDef. The byte layout is written down in table_def.h; the builder
// writes every field TableDef carries and zeros in the fields whose meaning
// is unknown (Access writes other values there; no reader we know needs
// them, see table_def_builder.cc).
//
//   std::vector<uint8_t> bytes;
//   Status s = EncodeTableDef(def, &bytes);
//   size_t n = TableDefPagesNeeded(bytes.size(), page_size);
//   std::vector<std::vector<uint8_t>> pages;
//   s = SplitTableDefPages(bytes, page_numbers /* n of them */, page_size, &pages);
#pragma once

#include <cstdint>
#include <vector>

#include "jet/file/pager.h"
#include "jet/table/table_def.h"
#include "platform/status.h"

namespace jet {

// The definition bytes of `def` as one stream (the first page from offset 0
// with its 8-byte page header, without the headers of further pages), see
// table_def.h. Columns are written in ColumnDef::column_index order (the
// order Access stores them; a reader sorts them by number), real and
// logical indexes in their stored order, the long-value column maps after
// the index names. InvalidArgument naming the table when a count, name or
// key column does not fit the format (more than 10 key columns, a key
// column the table does not have, a name longer than 64 characters).
platform::Status EncodeTableDef(const TableDef& def, std::vector<uint8_t>* bytes);

// Pages a definition stream of `size` bytes takes.
size_t TableDefPagesNeeded(size_t size, uint32_t page_size);

// Cuts the stream into whole pages: page i gets the page header (type,
// free bytes, next page = page_numbers[i + 1], 0 on the last).
// InvalidArgument when page_numbers does not hold exactly
// TableDefPagesNeeded pages.
platform::Status SplitTableDefPages(const std::vector<uint8_t>& bytes,
                                    const std::vector<PageNumber>& page_numbers,
                                    uint32_t page_size,
                                    std::vector<std::vector<uint8_t>>* pages);

}  // namespace jet
