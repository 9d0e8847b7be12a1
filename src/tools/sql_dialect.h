// Identifiers and literals in the SQL of another database, for the DDL,
// INSERT and SQLite output of `jetdb`.
//
//   dialect   identifier   text                      binary
//   sqlite    "a""b"       'it''s'                   X'00FF'
//   postgres  "a""b"       'it''s' (E'..' with \)    decode('00FF','hex')
//   mysql     `a``b`       'it''s' (hex form with \) X'00FF'
//
// Text that the plain quoted form cannot carry safely is written so that no
// server setting changes its meaning: a PostgreSQL string holding a
// backslash is an E'' string with the backslash doubled; a MySQL string
// holding a backslash, a zero character or Ctrl-Z is _utf8mb4 X'..' (its
// bytes in hex), since the plain form depends on NO_BACKSLASH_ESCAPES; an SQLite
// string holding a zero character is CAST(X'..' AS TEXT).
#pragma once

#include <string>
#include <string_view>

#include "jet/value/column_type.h"
#include "jet/value/value.h"

namespace tools {

enum class SqlDialect { kSqlite, kPostgres, kMysql };

// "sqlite", "postgres" or "mysql"; false for anything else.
bool ParseSqlDialect(std::string_view name, SqlDialect* out);

// The name as a quoted identifier of the dialect.
std::string QuoteIdentifier(std::string_view name, SqlDialect dialect);
void AppendStringLiteral(std::string_view utf8, SqlDialect dialect, std::string* out);
void AppendBinaryLiteral(std::string_view bytes, SqlDialect dialect, std::string* out);

// One value as a literal of the column's target type (see ddl_writer.h):
// NULL; Yes/No 1/0 (PostgreSQL TRUE/FALSE); numbers bare (Single and Double
// with 17 significant digits, so a double target holds the exact value and
// a single one rounds back to it); Currency
// with 4 decimals and Decimal with its scale's, bare; Date/Time
// 'YYYY-MM-DD HH:MM:SS' (NULL for a value outside years 1..9999, which no
// target holds); Replication ID '{XXXXXXXX-...}'; Text and Memo as strings;
// Binary and OLE as binary literals. A Single or Double that is not a number
// or infinite: SQLite 9e999 / -9e999 (NaN: NULL), PostgreSQL 'NaN' /
// 'Infinity' / '-Infinity', MySQL NULL (it has none).
// REQUIRES: value is loaded (not kLongValue).
void AppendValueLiteral(const jet::Value& value, SqlDialect dialect, std::string* out);

}  // namespace tools
