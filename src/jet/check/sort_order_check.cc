/*
 * Follows each named table's logical indexes to their real index and its key columns, using
 * definitions alone, and stops at the first text column whose sort order is not General version 0.
 */
#include "jet/check/sort_order_check.h"

#include "jet/file/header.h"

namespace jet {

using platform::Status;

namespace {

// Sort order version of the Jet 4 General order.
constexpr uint8_t kGeneralVersion = 0;

}  // namespace

Status FindUncomputableTextIndex(Database* db, std::span<const std::string> tables,
                                 UncomputableTextIndex* out, bool* found) {
  *found = false;
  for (const std::string& name : tables) {
    std::shared_ptr<const TableDef> def;
    Status s = db->GetTable(name, &def);
    if (s.code() == platform::StatusCode::kNotFound) continue;
    PLATFORM_RETURN_IF_ERROR(s);
    for (const LogicalIndexDef& logical : def->indexes) {
      // real_index is used as a position in real_indexes, so one past the end is passed over
      // before it can be a subscript.
      if (logical.real_index >= def->real_indexes.size()) continue;
      for (const IndexColumn& key : def->real_indexes[logical.real_index].columns) {
        if (key.column >= def->columns.size()) continue;
        const ColumnDef& column = def->columns[key.column];
        if (column.type != ColumnType::kText) continue;
        // Both parts must match: General with version 1 is reported too.
        if (column.sort_order == kSortOrderGeneral && column.sort_order_version == kGeneralVersion) {
          continue;
        }
        *out = UncomputableTextIndex{def->name, logical.name, column.name, column.sort_order,
                                     column.sort_order_version};
        *found = true;
        return Status::Ok();
      }
    }
  }
  return Status::Ok();
}

}  // namespace jet
