#include "sql/engine_writer.h"

#include <string>
#include <utility>
#include <vector>

namespace sql {

using platform::Status;

namespace {

Status WritableOrRefuse(jet::Database* db) {
  if (db->pager() != nullptr && db->pager()->writable()) return Status::Ok();
  return Status::Error(platform::StatusCode::kPermission,
                       db->path() + ": the database is open read-only");
}

}  // namespace

Status EngineWriter::Begin() {
  PLATFORM_RETURN_IF_ERROR(WritableOrRefuse(db_));
  return db_->Begin();
}

Status EngineWriter::Commit() { return db_->Commit(); }

Status EngineWriter::Rollback() {
  if (db_->in_transaction()) db_->Rollback();
  return Status::Ok();
}

Status EngineWriter::Insert(const jet::TableDef& table, const InsertRow& row, jet::RowId* id) {
  std::vector<jet::Value> values;
  values.reserve(row.size());
  for (const std::optional<jet::Value>& v : row) {
    values.push_back(v.has_value() ? *v : jet::Value::Null());
  }
  return db_->Insert(table.name, &values, id);
}

Status EngineWriter::Update(const jet::TableDef& table, jet::RowId id, const RowChanges& changes) {
  // Long values the statement leaves alone stay where they are stored.
  std::vector<jet::Value> values;
  PLATFORM_RETURN_IF_ERROR(db_->WrittenRow(table.name, id, &values));
  for (const auto& [column, value] : changes) {
    if (column >= values.size()) {
      return Status::InvalidArgument("column " + std::to_string(column) + " of table '" +
                                     table.name + "' is out of range");
    }
    values[column] = value;
  }
  return db_->Update(table.name, id, std::move(values));
}

Status EngineWriter::Delete(const jet::TableDef& table, jet::RowId id) {
  return db_->Delete(table.name, id);
}

Status EngineWriter::CreateTable(const CreateTableStatement& definition) {
  return Status::NotSupported("CREATE TABLE " + definition.table.text +
                              ": new tables in an existing database are not available yet");
}

Status EngineWriter::CreateIndex(const jet::TableDef& table,
                                 const CreateIndexStatement& definition) {
  return Status::NotSupported("CREATE INDEX " + definition.index.text + " ON " + table.name +
                              ": new indexes on an existing table are not available yet");
}

Status EngineWriter::DropTable(const jet::TableDef& table) {
  return Status::NotSupported("DROP TABLE " + table.name + ": not available yet");
}

Status EngineWriter::DropIndex(const jet::TableDef& table, const std::string& index) {
  return Status::NotSupported("DROP INDEX " + index + " ON " + table.name + ": not available yet");
}

}  // namespace sql
