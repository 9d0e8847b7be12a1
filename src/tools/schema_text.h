// Human-readable schema text for `jetdb schema`.
#pragma once

#include <string>

#include "jet/database.h"
#include "jet/table/table_def.h"

namespace tools {

// Format, code page, sort order and password state of the database.
std::string DatabaseSummary(jet::Database& db);
// One table: its columns (number, name, type, size, flags) and its
// indexes (name, kind, key columns with order, flags, root page).
std::string TableSchema(const jet::TableDef& table);

}  // namespace tools
