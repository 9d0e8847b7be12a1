// The frame of a compacted file: every table's definition at its new place,
// with empty usage maps and one empty leaf page per real index, and no rows.
// Compaction (compact.h) then fills the tables through the row writer.
//
// Layout of the frame (page: what):
//   0        the source's header page, byte for byte (format, code page,
//            sort order, page encoding key, masked password, creation date)
//   1        free-page map (row 0) and an empty spare map (row 1); every
//            page past the frame within the inline map's reach is free
//   2..      definitions, MSysObjects first (its definition stays on page
//            2), then the other tables in catalog order, each on as many
//            consecutive pages as its definition needs
//   then     usage-map rows, kMapRowsPerPage to a page (owner 0): per table
//            its usage and free-space maps, per real index its usage map,
//            per long-value column map its usage and free-space maps
//   then     one empty leaf page per real index, in table order
//
// Counters carried over from the source: the largest autonumber handed
// out. Row counts start at 0 (the writer counts the rows it stores).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jet/file/header.h"
#include "jet/file/pager.h"
#include "jet/table/table_def.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace jet {

// Usage-map rows one page of the frame holds (69-byte inline maps and
// their slots).
inline constexpr size_t kMapRowsPerPage = 56;

struct FrameTable {
  TableDef source;          // the definition as the source holds it
  PageNumber new_page = 0;  // its first definition page in the frame
};

// Writes the frame at `path` (which must not exist) through fs: the page
// 0 bytes `header_page` (header.page_size of them, as stored), then the
// definitions of `tables` (tables[0] must be MSysObjects) with new page
// numbers, which are filled into tables[i].new_page. A foreign key's
// related table page is mapped to the related table's new page. The file
// is complete but not synced. InvalidArgument when tables[0] is not the
// catalog; a definition the builder refuses fails with its error. On an
// error the partial file may remain: the caller removes it.
platform::Status WriteCompactFrame(platform::FileSystem* fs, const std::string& path,
                                   std::span<const uint8_t> header_page,
                                   const DatabaseHeader& header, std::vector<FrameTable>* tables);

}  // namespace jet
