/*
 * Streams a table as batched INSERT statements, holding only the current batch of text in memory.
 * Rows flow from the cursor through AppendValueLiteral into one buffer, which goes to the sink and
 * is cleared whenever a limit is reached. The leftover batch follows, then the counter statements.
 */
#include "tools/sql_export.h"

#include <vector>

#include "tools/ddl_writer.h"

namespace tools {

platform::Status ExportInserts(jet::Database& db, const std::shared_ptr<const jet::TableDef>& table,
                               const SqlExportOptions& options,
                               const std::function<platform::Status(const std::string&)>& sink,
                               uint64_t* rows_out) {
  const SqlDialect d = options.dialect;
  std::string head = "INSERT INTO " + QuoteIdentifier(table->name, d) + " (";
  for (size_t i = 0; i < table->columns.size(); ++i) {
    if (i) head += ", ";
    head += QuoteIdentifier(table->columns[i].name, d);
  }
  head += ") VALUES\n";

  std::unique_ptr<jet::TableCursor> cursor;
  // Long values must be loaded here, because AppendValueLiteral writes an unloaded one as NULL.
  platform::Status s = db.OpenCursor(table, jet::ReadOptions::LoadLongValues(), &cursor);
  if (!s.ok()) return s;
  std::string statement;
  size_t rows = 0;
  bool row = false;
  uint64_t total = 0;
  while ((s = cursor->Next(&row)).ok() && row) {
    ++total;
    statement += rows == 0 ? head : std::string(",\n");
    statement.push_back('(');
    const std::vector<jet::Value>& values = cursor->values();
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) statement += ", ";
      AppendValueLiteral(values[i], d, &statement);
    }
    statement.push_back(')');
    // Size is checked after the row is added, so a statement can exceed batch_bytes by part of a
    // row, and a batch_rows of 0 acts like 1.
    if (++rows >= options.batch_rows || statement.size() >= options.batch_bytes) {
      s = sink(statement);
      if (!s.ok()) return s;
      statement.clear();
      rows = 0;
    }
  }
  // The loop also ends on a read error, which must not pass for the end of the table.
  if (!s.ok()) return s;
  if (rows_out != nullptr) *rows_out = total;
  if (rows > 0) {
    s = sink(statement);
    if (!s.ok()) return s;
  }
  for (const std::string& counter : CounterStatements(*table, d)) {
    s = sink(counter);
    if (!s.ok()) return s;
  }
  return platform::Status::Ok();
}

}  // namespace tools
