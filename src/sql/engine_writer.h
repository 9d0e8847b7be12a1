// EngineWriter: the executor's WriteTarget over the engine's own writer
// (jet::Database opened for writing).
//
// Rows go through jet::Database::Insert/Update/Delete inside one engine
// transaction per statement, so a statement lands whole or not at all; the
// engine keeps every index and refuses duplicates and keys it cannot
// compute before any page changes.
#pragma once

#include "jet/database.h"
#include "sql/write_target.h"

namespace sql {

class EngineWriter : public WriteTarget {
 public:
  // REQUIRES: db outlives the writer.
  explicit EngineWriter(jet::Database* db) : db_(db) {}

  platform::Status Begin() override;
  platform::Status Commit() override;
  platform::Status Rollback() override;

  platform::Status Insert(const jet::TableDef& table, const InsertRow& row,
                          jet::RowId* id) override;
  platform::Status Update(const jet::TableDef& table, jet::RowId id,
                          const RowChanges& changes) override;
  platform::Status Delete(const jet::TableDef& table, jet::RowId id) override;

  platform::Status CreateTable(const CreateTableStatement& definition) override;
  platform::Status CreateIndex(const jet::TableDef& table,
                               const CreateIndexStatement& definition) override;
  platform::Status DropTable(const jet::TableDef& table) override;
  platform::Status DropIndex(const jet::TableDef& table, const std::string& index) override;

 private:
  jet::Database* db_;
};

}  // namespace sql
