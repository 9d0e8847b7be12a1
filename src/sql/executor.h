// Executor: runs statements of the SQL subset on one open database.
//
//   sql::Executor ex(db.get());
//   sql::QueryResult r;
//   Status s = ex.Query("select * from tree where groupid = ?", {sql::Datum::Integer(7)}, &r);
//
// Reading goes straight to the engine (an equality or range on indexed
// columns reads through the index, see access_path.h). Writing goes through
// a WriteTarget (write_target.h): the executor checks the whole statement
// and collects the ids of the rows it will change before the first change,
// and runs the changes between Begin and Commit, rolling back at the first
// failure. Errors name the part of the statement at fault (sql/error.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jet/database.h"
#include "jet/table/row_id.h"
#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/status.h"
#include "sql/access_path.h"
#include "sql/datum.h"
#include "sql/parameters.h"
#include "sql/statement.h"
#include "sql/write_target.h"

namespace sql {

// The rows of a SELECT, all read when the statement ran.
struct QueryResult {
  std::shared_ptr<const jet::TableDef> table;
  // The result's columns: name as the result shows it (the alias, the
  // table's spelling of the column, or Expr1000, Expr1001... for an
  // aggregate without alias) and type.
  std::vector<jet::ColumnDef> columns;
  // For each result column its position in table->columns; -1 for an aggregate.
  std::vector<int> source_columns;
  // One value per result column. Memo is loaded; OLE stays a long-value
  // reference (ValueKind::kLongValue) to be read through the table when
  // wanted, so binary values are not held in memory.
  std::vector<std::vector<jet::Value>> rows;
  // The stored row of each result row; empty for an aggregate query.
  std::vector<jet::RowId> row_ids;
  AccessPlan plan;
  uint64_t page_reads = 0;  // pages the statement read from the file
};

struct ChangeResult {
  uint64_t rows = 0;  // rows inserted, changed or deleted
  AccessPlan plan;    // how UPDATE and DELETE found their rows
};

class Executor {
 public:
  // REQUIRES: db (and writer, when given) outlive the executor. Without a
  // writer every change fails with NotSupported ("writing is not available
  // in this build") and nothing changes; an UPDATE or DELETE that matches
  // no row changes nothing and succeeds.
  explicit Executor(jet::Database* db, WriteTarget* writer = nullptr);

  jet::Database* database() const { return db_; }
  WriteTarget* writer() const { return writer_; }

  // Parses and runs a SELECT with `parameters` bound to its `?`. A
  // statement that is not a SELECT is InvalidArgument. A statement with `?`
  // is parsed once and kept (the last kKeptStatements of them), so running
  // the same text again with new values costs no parse.
  platform::Status Query(std::string_view text, const std::vector<Datum>& parameters,
                         QueryResult* out);
  // Parses and runs any statement; a SELECT runs and its rows are dropped.
  platform::Status Execute(std::string_view text, const std::vector<Datum>& parameters,
                           ChangeResult* out);

  // The same for a parsed statement; `text` is the statement's text, for errors.
  // MAX or MIN of one numeric or date column, alone and without WHERE,
  // from one end of an index whose first key column it is. *done false
  // when no index serves (the caller then scans).
  platform::Status ExtremeFromIndex(const SelectStatement& select, QueryResult* out, bool* done);
  platform::Status RunSelect(const SelectStatement& select, std::string_view text,
                             const ParameterValues& parameters, QueryResult* out);
  platform::Status RunChange(const Statement& statement, std::string_view text,
                             const ParameterValues& parameters, ChangeResult* out);

  // Changes columns of one stored row in a statement of its own (the edit
  // mode of a recordset). `changes` hold values of the columns' types.
  platform::Status UpdateRow(const jet::TableDef& table, jet::RowId id, const RowChanges& changes);

  // Runs `body` between the writer's Begin and Commit; Rollback when it fails.
  template <typename Body>
  platform::Status InTransaction(Body body);

 private:
  platform::Status GetTable(const Name& name, std::string_view text,
                            std::shared_ptr<const jet::TableDef>* out);
  platform::Status CollectRows(const jet::TableDef& table,
                               std::shared_ptr<const jet::TableDef> shared,
                               const std::optional<Condition>& where, std::string_view text,
                               const ParameterValues& parameters, std::vector<jet::RowId>* ids,
                               AccessPlan* plan);
  platform::Status RunInsert(const InsertStatement& s, std::string_view text,
                             const ParameterValues& parameters, ChangeResult* out);
  platform::Status RunUpdate(const UpdateStatement& s, std::string_view text,
                             const ParameterValues& parameters, ChangeResult* out);
  platform::Status RunDelete(const DeleteStatement& s, std::string_view text,
                             const ParameterValues& parameters, ChangeResult* out);
  platform::Status RunDefinition(const Statement& s, std::string_view text, ChangeResult* out);

  // The parsed form of text: a kept one, or parsed now (and kept when it
  // has parameters).
  platform::Status Parse(std::string_view text, std::shared_ptr<const Statement>* out);

  static constexpr size_t kKeptStatements = 16;
  struct KeptStatement {
    std::string text;
    std::shared_ptr<const Statement> statement;
  };

  jet::Database* db_;
  NoWriteTarget no_writer_;
  WriteTarget* writer_;
  std::vector<KeptStatement> kept_;  // most recently used first
};

template <typename Body>
platform::Status Executor::InTransaction(Body body) {
  PLATFORM_RETURN_IF_ERROR(writer_->Begin());
  platform::Status s = body();
  // A rollback only drops the transaction's changes in memory; the failure
  // that needed it is what the caller hears.
  if (!s.ok()) {
    platform::IgnoreResult(writer_->Rollback());
    return s;
  }
  s = writer_->Commit();
  if (!s.ok()) platform::IgnoreResult(writer_->Rollback());
  return s;
}

}  // namespace sql
