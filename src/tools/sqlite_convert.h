// `jetdb convert`: a new SQLite database holding every user table of a Jet
// file, its rows, indexes and foreign keys: tables and indexes as
// ddl_writer.h writes them for SQLite; each table's rows through prepared
// INSERTs of many rows with bound values, which SQLite stores as it stores
// the literals of sql_export.h (Single and Double exactly to the bit).
//
// The database is written to a temporary file beside `out` in one
// transaction and only then given its name, so `out` is either the whole
// result or not there. An existing `out` is refused (AlreadyExists) and
// left alone.
#pragma once

#include <cstdint>
#include <string>

#include "jet/database.h"
#include "platform/status.h"

namespace tools {

struct ConvertStats {
  uint32_t tables = 0;
  uint64_t rows = 0;
};

platform::Status ConvertToSqlite(jet::Database& db, const std::string& out, ConvertStats* stats);

}  // namespace tools
