// WriteTarget: what the executor needs from the engine to change a database.
//
// The executor checks a writing statement completely (table, columns,
// values converted to the columns' types) and collects the ids of the rows
// it will change before it calls any of these; then it runs the changes of
// one statement between Begin and Commit, and calls Rollback after the
// first failure, so a statement is applied whole or not at all.
//
// The engine's writer implements this interface (EngineWriter,
// engine_writer.h). An executor given no writer uses NoWriteTarget, which
// refuses every change with NotSupported and writes nothing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jet/table/row_id.h"
#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/status.h"
#include "sql/statement.h"

namespace sql {

// One value per column of a row to insert, in TableDef::columns order;
// nullopt where the statement gave none (the engine then applies the
// column's default or autonumber).
using InsertRow = std::vector<std::optional<jet::Value>>;
// Column positions (in TableDef::columns) with their new values.
using RowChanges = std::vector<std::pair<size_t, jet::Value>>;

class WriteTarget {
 public:
  virtual ~WriteTarget() = default;

  // Starts the changes of one statement. Busy when another writer holds
  // the file; NotSupported when this build cannot write.
  virtual platform::Status Begin() = 0;
  // Makes every change since Begin durable, all together.
  virtual platform::Status Commit() = 0;
  // Undoes every change since Begin. Never leaves part of them.
  virtual platform::Status Rollback() = 0;

  // Adds a row; *id is where it was stored. The engine checks unique
  // indexes (AlreadyExists naming the index and key) and maintains every
  // index; it does not enforce Required (NOT NULL is not kept, and an
  // index's DISALLOW NULL is a flag only). REQUIRES: values converted to the
  // columns' types.
  virtual platform::Status Insert(const jet::TableDef& table, const InsertRow& row,
                                  jet::RowId* id) = 0;
  // Changes columns of the row at `id`; the row keeps its id, also when it
  // has to move. Same checks as Insert.
  virtual platform::Status Update(const jet::TableDef& table, jet::RowId id,
                                  const RowChanges& changes) = 0;
  // Removes the row at `id` and its index entries and long values.
  virtual platform::Status Delete(const jet::TableDef& table, jet::RowId id) = 0;

  // DDL, each all or nothing. AlreadyExists for a name that is taken;
  // CreateIndex also for a duplicate key of a unique index.
  virtual platform::Status CreateTable(const CreateTableStatement& definition) = 0;
  virtual platform::Status CreateIndex(const jet::TableDef& table,
                                       const CreateIndexStatement& definition) = 0;
  virtual platform::Status DropTable(const jet::TableDef& table) = 0;
  virtual platform::Status DropIndex(const jet::TableDef& table, const std::string& index) = 0;
};

// The message of every refusal of NoWriteTarget.
inline constexpr const char* kWritingNotAvailable = "writing is not available in this build";

// A writer that writes nothing: every call is NotSupported.
class NoWriteTarget : public WriteTarget {
 public:
  platform::Status Begin() override { return Refuse(); }
  platform::Status Commit() override { return Refuse(); }
  platform::Status Rollback() override { return platform::Status::Ok(); }
  platform::Status Insert(const jet::TableDef&, const InsertRow&, jet::RowId*) override {
    return Refuse();
  }
  platform::Status Update(const jet::TableDef&, jet::RowId, const RowChanges&) override {
    return Refuse();
  }
  platform::Status Delete(const jet::TableDef&, jet::RowId) override { return Refuse(); }
  platform::Status CreateTable(const CreateTableStatement&) override { return Refuse(); }
  platform::Status CreateIndex(const jet::TableDef&, const CreateIndexStatement&) override {
    return Refuse();
  }
  platform::Status DropTable(const jet::TableDef&) override { return Refuse(); }
  platform::Status DropIndex(const jet::TableDef&, const std::string&) override { return Refuse(); }

 private:
  static platform::Status Refuse() { return platform::Status::NotSupported(kWritingNotAvailable); }
};

}  // namespace sql
