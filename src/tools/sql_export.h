// INSERT statements for a table's rows in another database's SQL
// (`jetdb export --format sql`, `jetdb convert`).
//
// Rows go in table order, several to a statement:
//   INSERT INTO "t" ("a", "b") VALUES
//   (1, 'x'),
//   (2, NULL)
// a statement ending after `batch_rows` rows or once it passes
// `batch_bytes` (a single larger row makes a statement of its own). After
// the rows, the statements that move the target's counter on
// (CounterStatements in ddl_writer.h). Values as AppendValueLiteral writes
// them (sql_dialect.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "jet/database.h"
#include "jet/table/table_def.h"
#include "platform/status.h"
#include "tools/sql_dialect.h"

namespace tools {

struct SqlExportOptions {
  SqlDialect dialect = SqlDialect::kSqlite;
  size_t batch_rows = 100;
  size_t batch_bytes = 1 << 20;
};

// Hands each statement (without its ';') to sink; stops at the first error
// of the sink or of reading the table. *rows (when given): rows written.
platform::Status ExportInserts(jet::Database& db, const std::shared_ptr<const jet::TableDef>& table,
                               const SqlExportOptions& options,
                               const std::function<platform::Status(const std::string&)>& sink,
                               uint64_t* rows = nullptr);

}  // namespace tools
