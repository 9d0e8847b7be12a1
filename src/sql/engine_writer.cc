/*
 * Carries out the executor's changes on a jet::Database by translating SQL definitions and row
 * changes into the engine's own structures. Begin refuses a read-only database before a
 * transaction opens; the row and schema methods then pass their work to the same database, and
 * Commit or Rollback ends it. CREATE TABLE goes through ToNewTable, which copies the columns and
 * then turns each key clause into an index. What the engine cannot store, such as a default value,
 * is refused before the database is called.
 */
#include "sql/engine_writer.h"

#include <string>
#include <utility>
#include <vector>

#include "jet/value/text.h"

namespace sql {

using platform::Status;

namespace {

// The engine's column type of an SQL type.
jet::ColumnType EngineType(ColumnType type) {
  // The two sides name integers differently: SQL's kInteger is the 16-bit type and kLong the
  // 32-bit one, so a SHORT column ends up as kInt16 and an INTEGER column as kInt32. There is no
  // default label, which lets a compiler that checks enum switches report a type left out.
  switch (type) {
    case ColumnType::kBoolean: return jet::ColumnType::kBoolean;
    case ColumnType::kByte: return jet::ColumnType::kByte;
    case ColumnType::kInteger: return jet::ColumnType::kInt16;
    case ColumnType::kLong: return jet::ColumnType::kInt32;
    case ColumnType::kCurrency: return jet::ColumnType::kCurrency;
    case ColumnType::kSingle: return jet::ColumnType::kFloat;
    case ColumnType::kDouble: return jet::ColumnType::kDouble;
    case ColumnType::kDateTime: return jet::ColumnType::kDateTime;
    case ColumnType::kBinary: return jet::ColumnType::kBinary;
    case ColumnType::kText: return jet::ColumnType::kText;
    case ColumnType::kLongBinary: return jet::ColumnType::kLongBinary;
    case ColumnType::kMemo: return jet::ColumnType::kMemo;
    case ColumnType::kGuid: return jet::ColumnType::kGuid;
    case ColumnType::kDecimal: return jet::ColumnType::kDecimal;
  }
  return jet::ColumnType::kInt32;
}

// A name for a key index the statement leaves unnamed: `base`, else
// `base` with the first free number appended.
std::string FreeIndexName(const jet::NewTable& table, const std::string& base) {
  // Names are compared with jet::NamesEqual and not byte by byte, so the engine's own idea of
  // equal names decides what is taken.
  auto taken = [&](const std::string& name) {
    for (const jet::NewIndex& ix : table.indexes) {
      if (jet::NamesEqual(ix.name, name)) return true;
    }
    return false;
  };
  if (!taken(base)) return base;
  // With two unnamed UNIQUE keys that both start with column Code, the first index is called Code
  // and the second Code1. The loop ends because the table has finitely many indexes.
  for (size_t n = 1;; ++n) {
    std::string numbered = base + std::to_string(n);
    if (!taken(numbered)) return numbered;
  }
}

// Access's name for a primary key index.
constexpr char kPrimaryKeyName[] = "PrimaryKey";

// Appends the index that enforces one key. A name given in the statement is used as it stands;
// FreeIndexName is asked only when there is none. For a unnamed UNIQUE key the base is the first
// column's name, so columns must not be empty.
void AddKey(KeyKind key, const std::optional<Name>& name, const std::vector<std::string>& columns,
            jet::NewTable* table) {
  jet::NewIndex index;
  index.columns = columns;
  index.primary_key = key == KeyKind::kPrimaryKey;
  index.unique = true;
  std::string base = index.primary_key ? kPrimaryKeyName : columns.front();
  index.name = name.has_value() ? name->text : FreeIndexName(*table, base);
  table->indexes.push_back(std::move(index));
}

// Works in two passes, columns first and keys second, and stops at the first column the engine
// cannot represent. The caller hands the table to the database only after an Ok, so a refusal
// leaves nothing behind.
Status ToNewTable(const CreateTableStatement& s, jet::NewTable* out) {
  out->name = s.table.text;
  for (const ColumnDefinition& c : s.columns) {
    const std::string where = "CREATE TABLE " + s.table.text + ": column " + c.name.text;
    if (c.default_value.has_value()) {
      return Status::NotSupported(where + ": DEFAULT values are not stored by this engine");
    }
    // COUNTER and COUNTER(1, 1) pass, while COUNTER(100, 1) is refused, as the seed would
    // otherwise be lost without notice.
    if (c.auto_increment && (c.seed != 1 || c.increment != 1)) {
      return Status::NotSupported(where + ": a counter starts at 1 and steps by 1 here");
    }
    jet::NewColumn column;
    column.name = c.name.text;
    column.type = EngineType(c.type);
    // Length is set for text and binary columns alone; the parser has already bounded the size it
    // read for them.
    if (c.type == ColumnType::kText || c.type == ColumnType::kBinary) {
      column.text_length = static_cast<uint16_t>(c.size);
    }
    if (c.type == ColumnType::kDecimal) {
      column.precision = static_cast<uint8_t>(c.precision);
      column.scale = static_cast<uint8_t>(c.scale);
    }
    column.autonumber = c.auto_increment;
    // NOT NULL is accepted and not kept: Jet stores Required as a column
    // property (MSysObjects' LvProp), which the engine does not write.
    out->columns.push_back(std::move(column));
  }
  // Keys written on columns are added before table constraints. The order shows in generated
  // names, since FreeIndexName looks at the indexes added so far.
  for (const ColumnDefinition& c : s.columns) {
    if (c.key != KeyKind::kNone) AddKey(c.key, c.key_name, {c.name.text}, out);
  }
  for (const TableConstraint& t : s.constraints) {
    std::vector<std::string> columns;
    for (const Name& n : t.columns) columns.push_back(n.text);
    AddKey(t.key, t.name, columns, out);
  }
  return Status::Ok();
}

Status WritableOrRefuse(jet::Database* db) {
  if (db->writable()) return Status::Ok();
  return Status::Error(platform::StatusCode::kPermission,
                       db->path() + ": the database is open read-only");
}

}  // namespace

Status EngineWriter::Begin() {
  PLATFORM_RETURN_IF_ERROR(WritableOrRefuse(db_));
  return db_->Begin();
}

Status EngineWriter::Commit() { return db_->Commit(); }

// Returns Ok when no transaction is open, so it can be called after a Begin that failed.
Status EngineWriter::Rollback() {
  if (db_->in_transaction()) db_->Rollback();
  return Status::Ok();
}

// A slot without a value, meaning a column the statement did not mention, is sent to the engine as
// NULL.
Status EngineWriter::Insert(const jet::TableDef& table, const InsertRow& row, jet::RowId* id) {
  std::vector<jet::Value> values;
  values.reserve(row.size());
  for (const std::optional<jet::Value>& v : row) {
    values.push_back(v.has_value() ? *v : jet::Value::Null());
  }
  return db_->Insert(table.name, &values, id);
}

// The engine takes a whole row, so the stored row is fetched, the changed columns are laid over it
// and the result is written back under the same id.
Status EngineWriter::Update(const jet::TableDef& table, jet::RowId id, const RowChanges& changes) {
  // Long values the statement leaves alone stay where they are stored.
  std::vector<jet::Value> values;
  PLATFORM_RETURN_IF_ERROR(db_->WrittenRow(table.name, id, &values));
  for (const auto& [column, value] : changes) {
    // Column numbers start at 0, so number 5 is refused for a row of five values. The check
    // returns before db_->Update is reached, and the row stays as it was.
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
  jet::NewTable table;
  PLATFORM_RETURN_IF_ERROR(ToNewTable(definition, &table));
  return db_->CreateTable(table);
}

// The columns and descending vectors run in parallel, entry i of one describing entry i of the
// other. As the statement holds a single option, at most one of the three flags set from it is
// true.
Status EngineWriter::CreateIndex(const jet::TableDef& table,
                                 const CreateIndexStatement& definition) {
  jet::NewIndex index;
  index.name = definition.index.text;
  for (const IndexColumn& c : definition.columns) {
    index.columns.push_back(c.column.text);
    index.descending.push_back(c.descending);
  }
  index.unique = definition.unique;
  index.primary_key = definition.option == IndexOption::kPrimary;
  index.required = definition.option == IndexOption::kDisallowNull;
  index.ignore_nulls = definition.option == IndexOption::kIgnoreNull;
  return db_->CreateIndex(table.name, index);
}

Status EngineWriter::DropTable(const jet::TableDef& table) { return db_->DropTable(table.name); }

Status EngineWriter::DropIndex(const jet::TableDef& table, const std::string& index) {
  return db_->DropIndex(table.name, index);
}

}  // namespace sql
