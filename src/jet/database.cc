/*
 * Opens a Jet database, reads its catalog and rows, and runs row and schema changes as
 * transactions. Committed definitions live in tables_ and catalog_, which readers use; a change
 * works on a private copy in writers_, which Commit publishes to tables_ and Rollback throws away.
 * Each change goes through Write, which opens a transaction of its own when the caller has none.
 * created_, dropped_ and catalog_changed_ record what the open transaction did to the set of
 * tables, because catalog_ is not read again until the commit.
 */
#include "jet/database.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "jet/index/index_reader.h"
#include "jet/index/index_writer.h"
#include "jet/schema/schema_writer.h"
#include "jet/table/data_page.h"
#include "jet/table/page_allocator.h"
#include "jet/table/row.h"
#include "jet/table/table_writer.h"
#include "jet/value/text.h"

namespace jet {

using platform::Status;

namespace {

// The value of an integer column (Byte, Integer, Long Integer); 0 for NULL
// and for any other kind.
int64_t IntegerOf(const Value& v) {
  switch (v.kind()) {
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32: return v.as_int();
    default: return 0;
  }
}
}  // namespace

Status Database::Open(const std::string& path, const OpenOptions& options,
                      std::unique_ptr<Database>* out) {
  platform::FileSystem* fs =
      options.file_system ? options.file_system : platform::FileSystem::Default();
  std::unique_ptr<Database> db(new Database());
  PagerOptions pager_options;
  // Only the PagerSettings part is copied; whether the file is writable comes from the open
  // options on the next line.
  static_cast<PagerSettings&>(pager_options) = options.pager;
  pager_options.writable = options.writable;
  PLATFORM_RETURN_IF_ERROR(Pager::Open(fs, path, pager_options, &db->pager_));
  // The page size and page key are not known until the header is parsed, so the start of the file
  // is read before the pager is configured. A short file is parsed with just the bytes it gave.
  std::vector<uint8_t> start(kJet4PageSize);
  size_t got = 0;
  PLATFORM_RETURN_IF_ERROR(db->pager_->ReadFileStart(start, &got));
  start.resize(got);
  PLATFORM_RETURN_IF_ERROR(ParseHeader(start, db->pager_->file_size(), path, &db->header_));
  PLATFORM_RETURN_IF_ERROR(CheckPassword(db->header_, Utf8ToUtf16(options.password), path));
  // Page reads depend on this size and key, so it must come before ReadCatalog, the first step
  // that reads pages.
  db->pager_->Configure(db->header_.page_size, db->header_.page_key);
  db->index_pages_ = std::make_unique<IndexPageCache>();
  PLATFORM_RETURN_IF_ERROR(db->ReadCatalog());
  // The writing parts exist just for a writable file; a null allocator_ is how the other methods
  // recognise a read-only database.
  if (db->pager_->writable()) {
    db->allocator_ = std::make_unique<PageAllocator>(db->pager_.get());
    db->index_writer_ = std::make_unique<IndexWriter>(db->pager_.get(), db->allocator_.get(),
                                                      db->index_pages_.get());
    db->index_maintainer_ = db->index_writer_.get();
    db->schema_ = std::make_unique<SchemaWriter>(db->pager_.get(), db->allocator_.get());
  }
  *out = std::move(db);
  return Status::Ok();
}

// A table's working definition and the writer that changes it. The writer keeps a pointer to the
// definition, so that is held on the heap at a fixed address and declared first, which means it is
// destroyed after the writer.
struct Database::TableWriteState {
  std::unique_ptr<TableDef> def;
  std::unique_ptr<TableWriter> writer;
};

Database::Database() = default;

Database::~Database() {
  if (in_transaction_) Rollback();
}

// Reads the catalog's own definition from its fixed page, then appends one entry per row to
// catalog_. The list is not cleared here, so a caller that reads it again must empty it first, as
// Commit does.
Status Database::ReadCatalog() {
  auto def = std::make_shared<TableDef>();
  PLATFORM_RETURN_IF_ERROR(ReadTableDef(pager_.get(), kCatalogPage, kCatalogTableName, def.get()));
  int id = def->ColumnIndex("Id");
  int parent = def->ColumnIndex("ParentId");
  int name = def->ColumnIndex("Name");
  int type = def->ColumnIndex("Type");
  int flags = def->ColumnIndex("Flags");
  // ParentId and Flags may be missing: their index is then negative and as_int gives 0 for them.
  if (id < 0 || name < 0 || type < 0) {
    return Status::Corrupt(path() + ": the catalog (MSysObjects) lacks its Id, Name or Type column");
  }
  std::shared_ptr<const TableDef> catalog_def = def;
  // This replaces a cached catalog definition, so a repeated read does not go on with the old one.
  tables_[FoldName(kCatalogTableName)] = catalog_def;
  std::unique_ptr<TableCursor> cursor;
  PLATFORM_RETURN_IF_ERROR(OpenCursor(catalog_def, ReadOptions::KeepLongValues(), &cursor));
  bool has_row = false;
  while (true) {
    PLATFORM_RETURN_IF_ERROR(cursor->Next(&has_row));
    if (!has_row) break;
    const std::vector<Value>& v = cursor->values();
    CatalogEntry e;
    auto as_int = [&](int i) -> int64_t {
      return i < 0 ? 0 : IntegerOf(v[static_cast<size_t>(i)]);
    };
    e.id = static_cast<int32_t>(as_int(id));
    e.parent_id = static_cast<int32_t>(as_int(parent));
    e.type = static_cast<int16_t>(as_int(type));
    e.flags = static_cast<uint32_t>(as_int(flags));
    const Value& n = v[static_cast<size_t>(name)];
    if (n.kind() == ValueKind::kText) e.name = std::string(n.as_text());
    catalog_.push_back(std::move(e));
  }
  return Status::Ok();
}

std::vector<std::string> Database::TableNames(bool include_system) const {
  std::vector<std::string> names;
  for (const CatalogEntry& e : catalog_) {
    if (e.is_table() && (include_system || !e.is_system())) names.push_back(e.name);
  }
  return names;
}

// Finds a committed table by its folded name, reading the definition from its page on first use
// and caching it. A table created in the open transaction is not found here, since tables_ and
// catalog_ learn of it at commit; WriterFor does find it.
Status Database::GetTable(std::string_view name, std::shared_ptr<const TableDef>* out) {
  std::string folded = FoldName(name);
  auto it = tables_.find(folded);
  if (it != tables_.end()) {
    *out = it->second;
    return Status::Ok();
  }
  for (const CatalogEntry& e : catalog_) {
    if (!e.is_table() || FoldName(e.name) != folded) continue;
    auto def = std::make_shared<TableDef>();
    PLATFORM_RETURN_IF_ERROR(ReadTableDef(pager_.get(), e.definition_page(), e.name, def.get()));
    tables_[folded] = def;
    *out = def;
    return Status::Ok();
  }
  return Status::NotFound(path() + ": no table named '" + std::string(name) + "'");
}

Status Database::OpenCursor(std::shared_ptr<const TableDef> table, const ReadOptions& options,
                            std::unique_ptr<TableCursor>* out) {
  // The usage map is read first, because the table pointer is moved into the cursor afterwards.
  UsageMap map;
  PLATFORM_RETURN_IF_ERROR(
      UsageMap::Read(pager_.get(), table->usage_map, "table '" + table->name + "'", &map));
  *out = std::make_unique<TableCursor>(this, std::move(table), std::move(map), options);
  return Status::Ok();
}

// Decodes the row a slot stands for, following overflow pointers to where its bytes now are. A
// deleted row is not an error: the result is Ok with found false, and moved may already be true by
// then, so test found first.
Status Database::DecodeSlot(const TableDef& table, const Page& first_page, uint16_t row,
                            bool from_scan, const ReadOptions& options, std::vector<Value>* values,
                            bool* found, bool* moved) {
  *found = false;
  *moved = false;
  RowSlot slot;
  PLATFORM_RETURN_IF_ERROR(ReadRowSlot(first_page, row, path(), &slot));
  // A scan skips moved copies because it reaches the same row through the overflow slot that
  // points at it; returning both would give the row twice.
  if (slot.deleted || (from_scan && slot.moved_copy)) return Status::Ok();
  RowId at{first_page.number, row};
  PageRef hold;  // keeps a followed page alive while its row is decoded
  // Each pass follows one pointer. The hop number goes to OverflowTarget, so that a chain that
  // loops can be refused instead of being followed for ever.
  for (int hop = 0; slot.overflow; ++hop) {
    RowId target;
    if (!OverflowTarget(slot, hop, &target)) {
      return Status::Corrupt(path() + ": table '" + table.name + "' " + at.ToString() +
                             ": overflow row pointer is invalid or loops");
    }
    PLATFORM_RETURN_IF_ERROR(pager_->ReadPage(target.page, &hold));
    // The target must belong to this table, or another table's bytes would be decoded with the
    // wrong columns.
    if (hold->type() != kPageTypeData || DataPageOwner(*hold) != table.page) {
      return Status::Corrupt(path() + ": table '" + table.name + "' " + at.ToString() +
                             ": overflow row points to " + target.ToString() +
                             ", which is not a data page of this table");
    }
    PLATFORM_RETURN_IF_ERROR(ReadRowSlot(*hold, target.row, path(), &slot));
    if (slot.deleted) return Status::Ok();
    // From here on errors name the place the bytes were read from, not the slot the caller asked
    // for.
    at = target;
    *moved = true;
  }
  PLATFORM_RETURN_IF_ERROR(DecodeRow(table, slot.bytes, path(), at, values));
  for (size_t i = 0; i < values->size(); ++i) {
    Value& v = (*values)[i];
    // Long values stay as references unless the options ask for their kind: load_memo for text,
    // load_long_binary for the rest.
    if (v.kind() != ValueKind::kLongValue) continue;
    bool memo = v.as_long_value().is_text;
    if ((memo && options.load_memo) || (!memo && options.load_long_binary)) {
      PLATFORM_RETURN_IF_ERROR(LoadLongValue(table, i, &v));
    }
  }
  *found = true;
  return Status::Ok();
}

Status Database::ReadRow(const TableDef& table, RowId id, const ReadOptions& options,
                         std::vector<Value>* values) {
  PageRef page;
  PLATFORM_RETURN_IF_ERROR(pager_->ReadPage(id.page, &page));
  if (page->type() != kPageTypeData || DataPageOwner(*page) != table.page) {
    return Status::Corrupt(path() + ": table '" + table.name + "' " + id.ToString() +
                           " is not on a data page of this table");
  }
  bool found = false;
  bool moved = false;
  // from_scan is false, so an id that names a moved copy directly is decoded too, where a scan
  // would skip it.
  PLATFORM_RETURN_IF_ERROR(DecodeSlot(table, *page, id.row, false, options, values, &found, &moved));
  if (!found) {
    return Status::NotFound(path() + ": table '" + table.name + "' " + id.ToString() +
                            " is a deleted row");
  }
  return Status::Ok();
}

Status Database::ReadLongValueBytes(const TableDef& table, size_t column, const LongValueRef& ref,
                                    std::string* bytes) {
  std::string what = "table '" + table.name + "' column '" +
                     (column < table.columns.size() ? table.columns[column].name : "?") + "'";
  return ReadLongValue(pager_.get(), ref, what, bytes);
}

LongValueReader Database::OpenLongValue(const TableDef& table, size_t column,
                                        const LongValueRef& ref) {
  std::string what = "table '" + table.name + "' column '" +
                     (column < table.columns.size() ? table.columns[column].name : "?") + "'";
  return LongValueReader(pager_.get(), ref, std::move(what));
}

Status Database::LoadLongValue(const TableDef& table, size_t column, Value* value) {
  if (value->kind() != ValueKind::kLongValue) return Status::Ok();
  LongValueRef ref = value->as_long_value();
  std::string bytes;
  // The value is overwritten only after all bytes have been read, so on an error it still holds
  // its reference.
  PLATFORM_RETURN_IF_ERROR(ReadLongValueBytes(table, column, ref, &bytes));
  if (ref.is_text) {
    DecodeJetText(Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                  value->MutableBytes(ValueKind::kText));
  } else {
    *value->MutableBytes(ValueKind::kBinary) = std::move(bytes);
  }
  return Status::Ok();
}

// ---- Writing --------------------------------------------------------------

Status Database::Begin() {
  if (!allocator_) return Status::InvalidArgument(path() + ": the database is open read-only");
  PLATFORM_RETURN_IF_ERROR(pager_->BeginTransaction());
  in_transaction_ = true;
  return Status::Ok();
}

Status Database::Commit() {
  if (!in_transaction_) return Status::InvalidArgument(path() + ": no transaction is open");
  // Cleared before the pager commits, so the transaction counts as closed whether or not the
  // commit succeeds.
  in_transaction_ = false;
  Status s = pager_->Commit();
  if (!s.ok()) {
    // The pager has rolled the transaction back; so do the definitions.
    Rollback();
    return s;
  }
  // Readers see the committed definitions from now on.
  for (const std::string& folded : dropped_) tables_.erase(folded);
  for (auto& [folded, state] : writers_) {
    // Readers get a copy, so later writes to the working definition do not show in it, and a
    // cursor that shares the previous definition keeps that one alive.
    tables_[folded] = std::make_shared<const TableDef>(*state->def);
  }
  created_.clear();
  dropped_.clear();
  if (catalog_changed_) {
    catalog_changed_ = false;
    catalog_.clear();
    return ReadCatalog();
  }
  return Status::Ok();
}

// Drops the open transaction's changes. tables_ and catalog_ need no repair, since they change
// only after a successful commit; with writers_ empty, the next write copies the committed
// definition afresh.
void Database::Rollback() {
  if (!allocator_) return;
  pager_->Rollback();
  in_transaction_ = false;
  // Definitions go back to their committed counters; page hints are dropped.
  allocator_->Reset();
  schema_->Reset();
  writers_.clear();
  created_.clear();
  dropped_.clear();
  catalog_changed_ = false;
}

Status Database::WriterFor(std::string_view table, TableWriter** out) {
  std::string folded = FoldName(table);
  auto it = writers_.find(folded);
  // GetTable would still find a dropped table, as tables_ keeps it until commit, so the name is
  // refused here. A table created again under that name has a writer and passes.
  if (it == writers_.end() && dropped_.count(folded) != 0) {
    return Status::NotFound(path() + ": no table named '" + std::string(table) + "'");
  }
  if (it == writers_.end()) {
    std::shared_ptr<const TableDef> def;
    PLATFORM_RETURN_IF_ERROR(GetTable(table, &def));
    auto state = std::make_unique<TableWriteState>();
    state->def = std::make_unique<TableDef>(*def);
    state->writer = std::make_unique<TableWriter>(pager_.get(), allocator_.get(), state->def.get(),
                                                  index_maintainer_);
    it = writers_.emplace(folded, std::move(state)).first;
  }
  *out = it->second->writer.get();
  return Status::Ok();
}

// Runs one change, in the caller's transaction if one is open and otherwise in its own, which is
// committed on success and rolled back on failure.
template <typename Op>
Status Database::Write(Op op) {
  if (!allocator_) return Status::InvalidArgument(path() + ": the database is open read-only");
  const bool own = !in_transaction_;
  if (own) PLATFORM_RETURN_IF_ERROR(Begin());
  const uint64_t before = pager_->change_mark();
  Status s = op();
  if (!s.ok()) {
    // Inside a caller's transaction, a failure that changed no pages leaves the earlier work in
    // place. One that did change pages undoes the whole transaction, and the caller's later Commit
    // then reports that none is open.
    if (own || pager_->FailureScopeSince(before) == FailureScope::kPagesChanged) Rollback();
    return s;
  }
  return own ? Commit() : Status::Ok();
}

Status Database::Insert(std::string_view table, std::vector<Value>* values, RowId* id) {
  return Write([&]() -> Status {
    TableWriter* w = nullptr;
    PLATFORM_RETURN_IF_ERROR(WriterFor(table, &w));
    return w->Insert(values, id);
  });
}

Status Database::Update(std::string_view table, RowId id, std::vector<Value> values) {
  return Write([&]() -> Status {
    TableWriter* w = nullptr;
    PLATFORM_RETURN_IF_ERROR(WriterFor(table, &w));
    return w->Update(id, &values);
  });
}

Status Database::Delete(std::string_view table, RowId id) {
  return Write([&]() -> Status {
    TableWriter* w = nullptr;
    PLATFORM_RETURN_IF_ERROR(WriterFor(table, &w));
    return w->Delete(id);
  });
}

Status Database::WrittenRow(std::string_view table, RowId id, std::vector<Value>* values) {
  if (!in_transaction_) {
    std::shared_ptr<const TableDef> def;
    PLATFORM_RETURN_IF_ERROR(GetTable(table, &def));
    return ReadRow(*def, id, ReadOptions::KeepLongValues(), values);
  }
  // In a transaction the row is read through the writer, whose definition includes uncommitted
  // changes.
  TableWriter* w = nullptr;
  PLATFORM_RETURN_IF_ERROR(WriterFor(table, &w));
  return w->ReadRow(id, values);
}

// ---- Schema changes --------------------------------------------------------

namespace {

constexpr int16_t kObjectTypeContainer = 3;
constexpr int32_t kDefaultTablesContainerId = 0x0F000001;
constexpr char kTablesContainerName[] = "Tables";
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a Date/Time
constexpr double kSecondsPerDay = 86400.0;

// The schema writer's walk over a table's rows, through a cursor of db.
TableScan ScanOf(Database* db) {
  return [db](const TableDef& def, const RowVisitor& visit) -> Status {
    std::unique_ptr<TableCursor> cursor;
    // The cursor needs shared ownership of a definition, and def may be an uncommitted one that is
    // not in tables_, so it is copied.
    PLATFORM_RETURN_IF_ERROR(db->OpenCursor(std::make_shared<const TableDef>(def),
                                            ReadOptions::KeepLongValues(), &cursor));
    for (bool has = false, stop = false; !stop;) {
      PLATFORM_RETURN_IF_ERROR(cursor->Next(&has));
      if (!has) break;
      PLATFORM_RETURN_IF_ERROR(visit(cursor->row_id(), cursor->values(), &stop));
    }
    return Status::Ok();
  };
}

double NowAsDateTime() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Whole days plus the fraction of a day, in UTC: 946684800 seconds after the epoch is 10957
  // days, which gives 36526.0 for 2000-01-01.
  return kUnixEpochDays + std::chrono::duration<double>(now).count() / kSecondsPerDay;
}

}  // namespace

int32_t Database::TablesContainerId() const {
  for (const CatalogEntry& e : catalog_) {
    if (e.type == kObjectTypeContainer && NamesEqual(e.name, kTablesContainerName)) return e.id;
  }
  return kDefaultTablesContainerId;
}

// Answers for the state inside the open transaction. After dropping Orders the catalog entry is
// skipped, so the name is free; once Orders is created again, created_ makes it taken. An object
// that is not a table also blocks the name if it sits in the tables container.
bool Database::NameTaken(std::string_view name) const {
  const std::string folded = FoldName(name);
  if (created_.count(folded) != 0) return true;
  const int32_t container = TablesContainerId();
  for (const CatalogEntry& e : catalog_) {
    if (FoldName(e.name) != folded) continue;
    if (e.is_table() && dropped_.count(folded) != 0) continue;
    if (e.is_table() || e.parent_id == container) return true;
  }
  return false;
}

Status Database::CreateTable(const NewTable& table) {
  return Write([&]() -> Status {
    TableDef def;
    PLATFORM_RETURN_IF_ERROR(DefineTable(table, &def).WithContext(path()));
    if (NameTaken(table.name)) {
      return Status::AlreadyExists(path() + ": table '" + table.name + "' already exists");
    }
    TableWriter* catalog = nullptr;
    PLATFORM_RETURN_IF_ERROR(WriterFor(kCatalogTableName, &catalog));
    const TableDef& cat = catalog->def();
    std::vector<Value> row(cat.columns.size());
    auto set = [&](const char* column, Value v) {
      const int at = cat.ColumnIndex(column);
      // A column this catalog does not have is passed over.
      if (at >= 0) row[static_cast<size_t>(at)] = std::move(v);
    };
    const double now = NowAsDateTime();
    set("ParentId", Value::Int32(TablesContainerId()));
    set("Name", Value::Text(table.name));
    set("Type", Value::Int16(kObjectTypeTable));
    set("DateCreate", Value::DateTime(now));
    set("DateUpdate", Value::DateTime(now));
    set("Flags", Value::Int32(0));
    // The new table's id is its definition page, so the table must be placed before Id can be set
    // and the catalog row inserted.
    PLATFORM_RETURN_IF_ERROR(schema_->PlaceNewTable(&def, cat.usage_map));
    set("Id", Value::Int32(static_cast<int32_t>(def.page)));
    RowId id;
    PLATFORM_RETURN_IF_ERROR(catalog->Insert(&row, &id));
    const std::string folded = FoldName(table.name);
    auto state = std::make_unique<TableWriteState>();
    state->def = std::make_unique<TableDef>(std::move(def));
    state->writer = std::make_unique<TableWriter>(pager_.get(), allocator_.get(), state->def.get(),
                                                  index_maintainer_);
    // Registered by hand because WriterFor could not find the table through GetTable before the
    // commit.
    writers_[folded] = std::move(state);
    created_.insert(folded);
    catalog_changed_ = true;
    return Status::Ok();
  });
}

Status Database::CreateIndex(std::string_view table, const NewIndex& index) {
  return Write([&]() -> Status {
    TableWriter* writer = nullptr;
    PLATFORM_RETURN_IF_ERROR(WriterFor(table, &writer));
    TableDef* def = writers_[FoldName(table)]->def.get();
    // Both steps work on a copy, so a failure leaves the writer's definition as it was. The result
    // is assigned into the same object because the writer points at it.
    TableDef next = *def;
    std::vector<IndexEntry> entries;
    PLATFORM_RETURN_IF_ERROR(schema_->PlanIndex(index, ScanOf(this), &next, &entries));
    // The new index is taken to be the last real index of next.
    PLATFORM_RETURN_IF_ERROR(schema_->AddIndex(&next, next.real_indexes.size() - 1, entries));
    *def = std::move(next);
    return Status::Ok();
  });
}

Status Database::DropIndex(std::string_view table, std::string_view index) {
  return Write([&]() -> Status {
    TableWriter* writer = nullptr;
    PLATFORM_RETURN_IF_ERROR(WriterFor(table, &writer));
    TableDef* def = writers_[FoldName(table)]->def.get();
    const std::string where = path() + ": table '" + def->name + "'";
    const LogicalIndexDef* found = def->FindIndex(index);
    if (found == nullptr) {
      return Status::NotFound(where + " has no index '" + std::string(index) + "'");
    }
    if (IsSystemTable(*def)) {
      return Status::InvalidArgument(where + " is a system table; its indexes stay as they are");
    }
    // Renumbering the indexes would break the index numbers the other
    // side of a relationship stores.
    for (const LogicalIndexDef& l : def->indexes) {
      if (l.is_foreign_key() || l.related_index >= 0) {
        return Status::InvalidArgument(where + " takes part in a relationship (index '" +
                                       l.name + "'); its indexes stay as they are");
      }
    }
    // The position, unlike the pointer, also holds for the copy made next.
    const size_t at = static_cast<size_t>(found - def->indexes.data());
    TableDef next = *def;
    PLATFORM_RETURN_IF_ERROR(schema_->RemoveIndex(&next, at));
    *def = std::move(next);
    return Status::Ok();
  });
}

Status Database::DropTable(std::string_view table) {
  return Write([&]() -> Status {
    TableWriter* writer = nullptr;
    PLATFORM_RETURN_IF_ERROR(WriterFor(table, &writer));
    const std::string folded = FoldName(table);
    // Copied so that the definition does not depend on the writers_ entry, which is erased below.
    const TableDef def = *writers_[folded]->def;
    TableWriter* catalog = nullptr;
    PLATFORM_RETURN_IF_ERROR(WriterFor(kCatalogTableName, &catalog));
    RowId catalog_row;
    std::vector<RowId> long_value_rows;
    PLATFORM_RETURN_IF_ERROR(
        schema_->PlanDropTable(def, catalog->def(), ScanOf(this), &catalog_row, &long_value_rows));
    PLATFORM_RETURN_IF_ERROR(catalog->Delete(catalog_row));
    PLATFORM_RETURN_IF_ERROR(schema_->ReleaseTable(def, long_value_rows));
    writers_.erase(folded);
    // A table created in this same transaction was never published, so there is nothing to remove
    // from tables_ at commit. If it had replaced a dropped table, dropped_ still holds the name
    // from that first drop.
    if (created_.erase(folded) == 0) dropped_.insert(folded);
    catalog_changed_ = true;
    return Status::Ok();
  });
}

// Existing writers were built with the previous maintainer, so they are discarded and made anew on
// demand. Call this with no transaction open, since writers_ also holds uncommitted definitions.
// The maintainer is not owned and must outlive its use here.
void Database::SetIndexMaintainer(IndexMaintainer* maintainer) {
  index_maintainer_ = maintainer;
  writers_.clear();
}

void Database::SetKeyFallback(KeyFallback* fallback) {
  // Has no effect on a read-only database, which has no index writer.
  if (index_writer_) index_writer_->SetKeyFallback(fallback);
}

uint64_t Database::pages_reused() const { return allocator_ ? allocator_->reused() : 0; }
uint64_t Database::pages_appended() const { return allocator_ ? allocator_->appended() : 0; }

}  // namespace jet
