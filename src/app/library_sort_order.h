// The restore's guard against libraries in another language's sort order.
//
// Access on a Chinese or Russian system makes new files in that language's
// sort order (2052, 1049, ...), whose text index keys the engine cannot
// compute, so no row can be written into such an index. Before a merge
// changes anything, the tables it writes are looked at; when one has such
// an index the merge is refused as a whole with one log line that names
// the library, the sort order and the command that converts the library
// to the General order.
#pragma once

#include <span>
#include <string>

namespace db {
class CADODataBase;
}  // namespace db

// The tables each merge writes.
inline constexpr const char* kCeramicMergeTables[] = {"tree", "tree0", "unit", "factory"};
inline constexpr const char* kCadMergeTables[] = {"kvcell", "kvgroup"};

// The refusal line for `library` (an open connection to the file at
// library_path; `label` names it in the line, e.g. "ceramic library"), or
// empty when every text index of `tables` is in the General order and the
// merge may go on. A definition that cannot be read refuses too, saying
// so.
std::string SortOrderRefusal(db::CADODataBase* library, const std::string& label,
                             const std::string& library_path, std::span<const char* const> tables);
