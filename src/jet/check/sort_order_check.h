// Which indexes of a database hold text keys this engine cannot compute: a
// text key column in another sort order than General (version 0), such as
// the order Access gives new files on a Chinese (2052) or Russian (1049)
// system. Rows cannot be written into such an index (index_writer.h);
// callers that would write ask here first, before changing anything.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "jet/database.h"
#include "platform/status.h"

namespace jet {

struct UncomputableTextIndex {
  std::string table;   // as the catalog spells it
  std::string index;   // the logical index's name
  std::string column;  // its first text key column in another order
  uint16_t sort_order = 0;
  uint8_t sort_order_version = 0;
};

// The first index, in the order of `tables` and then of each table's
// logical indexes, with a text key column in another sort order than
// General. *found false when there is none. Tables the database lacks are
// skipped; errors are those of reading a definition (Corrupt naming it).
platform::Status FindUncomputableTextIndex(Database* db, std::span<const std::string> tables,
                                           UncomputableTextIndex* out, bool* found);

}  // namespace jet
