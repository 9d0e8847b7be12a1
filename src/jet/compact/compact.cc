// Compaction: the source's tables copied row by row into a fresh frame
// (compact_frame.h) through the engine's writer, which packs the rows,
// writes the long values anew and keeps every index; then the copy is
// checked and renamed into place.
//
// Keys the copy cannot compute come from the source's own index (SourceKeys,
// a KeyFallback of the copy's index writer): the entries of such an index
// are read once, by row pointer, and each copied row's entry takes the key
// its source row had.
//
// Order of the copy: MSysObjects first (its rows, with table ids mapped to
// the new definition pages, make the other tables known to the engine when
// the copy is opened again), then every other table in catalog order, each
// table's rows in the source's table order.
#include "jet/compact/compact.h"

#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "jet/check/check.h"
#include "jet/compact/compact_frame.h"
#include "jet/database.h"
#include "jet/file/header.h"
#include "jet/index/index_cursor.h"
#include "jet/index/index_reader.h"
#include "jet/index/index_writer.h"
#include "jet/table/catalog.h"
#include "jet/value/text.h"

namespace jet {

using platform::Status;

namespace {

using IdMap = std::unordered_map<int32_t, int32_t>;  // old object id -> new

// What the copy needs of the source beyond its Database.
struct SourceTable {
  std::string name;
  std::shared_ptr<const TableDef> def;
};

// Positions in def.columns of the columns holding object ids.
std::vector<size_t> IdColumnsOf(const TableDef& def) {
  std::vector<size_t> out;
  for (const ObjectIdColumn& c : kObjectIdColumns) {
    if (!NamesEqual(def.name, c.table)) continue;
    const int at = def.ColumnIndex(c.column);
    if (at >= 0) out.push_back(static_cast<size_t>(at));
  }
  return out;
}

// Whether an entry of `from` (in the source) holds the same key bytes as
// one of `to` (in the copy) for the same row: the same key columns, in the
// same direction, of the same types and sort orders.
bool SameKeyColumns(const TableDef& source, const RealIndexDef& from, const TableDef& copy,
                    const RealIndexDef& to) {
  if (from.columns.size() != to.columns.size()) return false;
  for (size_t i = 0; i < from.columns.size(); ++i) {
    const IndexColumn& a = from.columns[i];
    const IndexColumn& b = to.columns[i];
    if (a.column_number != b.column_number || a.ascending != b.ascending) return false;
    if (a.column >= source.columns.size() || b.column >= copy.columns.size()) return false;
    const ColumnDef& ca = source.columns[a.column];
    const ColumnDef& cb = copy.columns[b.column];
    if (ca.type != cb.type || ca.sort_order != cb.sort_order ||
        ca.sort_order_version != cb.sort_order_version) {
      return false;
    }
  }
  return true;
}

// The source's key bytes of the row being copied, for the copy's index
// writer when it cannot compute them.
class SourceKeys : public KeyFallback {
 public:
  explicit SourceKeys(Database* source) : source_(source) {}

  // The table whose rows are copied next (its definition in the source).
  void StartTable(const TableDef* source_def) {
    table_ = source_def;
    keys_.clear();
  }
  // The source row being copied now.
  void SetRow(RowId row) { row_ = row; }
  uint64_t copied() const { return copied_; }

  Status KeyFor(const TableDef& def, const RealIndexDef& index, KeyBytes* key,
                bool* found) override {
    *found = false;
    if (table_ == nullptr || index.number >= table_->real_indexes.size()) return Status::Ok();
    const RealIndexDef& from = table_->real_indexes[index.number];
    // Keys of another order than the copy's are no keys of the copy.
    if (!SameKeyColumns(*table_, from, def, index)) return Status::Ok();
    auto loaded = keys_.find(index.number);
    if (loaded == keys_.end()) {
      std::unordered_map<uint32_t, KeyBytes> entries;
      PLATFORM_RETURN_IF_ERROR(ReadEntries(from, &entries));
      loaded = keys_.emplace(index.number, std::move(entries)).first;
    }
    auto entry = loaded->second.find(row_.ToPointer());
    if (entry == loaded->second.end()) {
      return Status::Corrupt(source_->path() + ": table '" + table_->name + "' index '" +
                             IndexNameOf(*table_, from) + "' has no entry for the row at " +
                             row_.ToString() + ", and its key cannot be computed");
    }
    *key = entry->second;
    *found = true;
    ++copied_;
    return Status::Ok();
  }

 private:
  Status ReadEntries(const RealIndexDef& index, std::unordered_map<uint32_t, KeyBytes>* out) {
    PagerIndexPageSource pages(PagerOf(*source_));
    IndexCursor cursor(&pages, index.root_page);
    const std::string where = source_->path() + ": table '" + table_->name + "' index '" +
                              IndexNameOf(*table_, index) + "'";
    Status s = cursor.SeekFirst();
    for (bool has = false; s.ok();) {
      s = cursor.Next(&has);
      if (!s.ok() || !has) break;
      const IndexEntry& e = cursor.entry();
      const uint32_t pointer = RowId{e.row.page, e.row.row}.ToPointer();
      if (!out->emplace(pointer, e.key).second) {
        return Status::Corrupt(where + " has two entries for the row at " +
                               RowId::FromPointer(pointer).ToString());
      }
    }
    return s.ok() ? s : s.WithContext(where);
  }

  Database* source_;
  const TableDef* table_ = nullptr;
  RowId row_;
  // Per real index number of the current table: row pointer -> key.
  std::unordered_map<size_t, std::unordered_map<uint32_t, KeyBytes>> keys_;
  uint64_t copied_ = 0;
};

// The definition as the copy holds it: with convert_to_general, every Text
// and Memo column in the General order.
TableDef CopyDefinition(const TableDef& source, const CompactOptions& options) {
  TableDef def = source;
  if (!options.convert_to_general) return def;
  for (ColumnDef& c : def.columns) {
    if (c.type != ColumnType::kText && c.type != ColumnType::kMemo) continue;
    c.sort_order = kSortOrderGeneral;
    c.sort_order_version = 0;
  }
  return def;
}

Status OpenDest(platform::FileSystem* fs, const std::string& path, const std::string& password,
                std::unique_ptr<Database>* out) {
  OpenOptions o;
  o.password = password;
  o.file_system = fs;
  o.writable = true;
  // A new file, thrown away unless it is finished: no log; the finished
  // copy is synced once, before it gets its name.
  o.pager.private_file = true;
  o.pager.sync = SyncMode::kNever;
  return Database::Open(path, o, out);
}

Status CloseDest(std::unique_ptr<Database>* db) {
  Status s = (*db)->Close();
  db->reset();
  return s;
}

// Copies every row of `table` from source into dest.
Status CopyRows(Database* source, const SourceTable& table, Database* dest, const IdMap& ids,
                const CompactOptions& options, SourceKeys* keys, CompactStats* stats) {
  const std::string where = "table '" + table.name + "'";
  const std::vector<size_t> id_columns = IdColumnsOf(*table.def);
  std::unique_ptr<TableCursor> cursor;
  PLATFORM_RETURN_IF_ERROR(source->OpenCursor(table.def, ReadOptions::LoadLongValues(), &cursor));
  keys->StartTable(table.def.get());
  PLATFORM_RETURN_IF_ERROR(dest->Begin());
  size_t rows = 0;
  size_t bytes = 0;
  uint64_t row_number = 0;
  for (bool has_row = false;;) {
    PLATFORM_RETURN_IF_ERROR(cursor->Next(&has_row));
    if (!has_row) break;
    std::vector<Value> values = cursor->values();
    for (size_t c : id_columns) {
      Value& v = values[c];
      if (v.kind() != ValueKind::kInt32) continue;
      auto it = ids.find(static_cast<int32_t>(v.as_int()));
      if (it != ids.end()) v = Value::Int32(it->second);
    }
    for (size_t c = 0; c < values.size(); ++c) {
      const ColumnType type = table.def->columns[c].type;
      const Value& v = values[c];
      if (type == ColumnType::kMemo && v.kind() == ValueKind::kText) bytes += v.as_text().size();
      if (type == ColumnType::kLongBinary && v.kind() == ValueKind::kBinary) bytes += v.as_bytes().size();
    }
    RowId id;
    keys->SetRow(cursor->row_id());
    Status s = dest->Insert(table.name, &values, &id);
    if (!s.ok()) {
      return s.WithContext(source->path() + ": " + where + " row " + std::to_string(row_number) +
                           " cannot be copied");
    }
    ++row_number;
    ++stats->rows;
    if (++rows >= options.rows_per_commit || bytes >= options.bytes_per_commit) {
      stats->long_value_bytes += bytes;
      rows = 0;
      bytes = 0;
      PLATFORM_RETURN_IF_ERROR(dest->Commit());
      PLATFORM_RETURN_IF_ERROR(dest->Begin());
    }
  }
  stats->long_value_bytes += bytes;
  return dest->Commit();
}

// Writes the whole copy at tmp.
Status WriteCopy(platform::FileSystem* fs, const std::string& source_path, const std::string& tmp,
                 const CompactOptions& options, CompactStats* stats) {
  std::unique_ptr<Database> source;
  OpenOptions so;
  so.password = options.password;
  so.file_system = fs;
  PLATFORM_RETURN_IF_ERROR(Database::Open(source_path, so, &source));
  const DatabaseHeader& header = source->header();
  stats->source_bytes = PagerOf(*source)->file_size();

  std::vector<uint8_t> header_page(header.page_size);
  size_t got = 0;
  PLATFORM_RETURN_IF_ERROR(PagerOf(*source)->ReadFileStart(header_page, &got));
  if (got != header_page.size()) return Status::Corrupt(source_path + ": the header page is cut short");
  if (options.convert_to_general) {
    PLATFORM_RETURN_IF_ERROR(StoreHeaderSortOrder(header_page, kSortOrderGeneral, 0));
  }

  // The tables: the catalog first, then every other local table.
  std::vector<SourceTable> tables;
  std::vector<FrameTable> frame;
  std::shared_ptr<const TableDef> catalog;
  PLATFORM_RETURN_IF_ERROR(source->GetTable(kCatalogTableName, &catalog));
  tables.push_back(SourceTable{kCatalogTableName, catalog});
  std::set<PageNumber> seen = {kCatalogPage};
  std::vector<const CatalogEntry*> entries;  // per table after the catalog
  for (const CatalogEntry& e : source->catalog()) {
    if (!e.is_table() || e.definition_page() == kCatalogPage) continue;
    if (!seen.insert(e.definition_page()).second) {
      return Status::Corrupt(source_path + ": tables '" + e.name +
                             "' and another share definition page " +
                             std::to_string(e.definition_page()));
    }
    auto def = std::make_shared<TableDef>();
    PLATFORM_RETURN_IF_ERROR(ReadTableDef(PagerOf(*source), e.definition_page(), e.name, def.get()));
    tables.push_back(SourceTable{e.name, def});
    entries.push_back(&e);
  }
  for (const SourceTable& t : tables) frame.push_back(FrameTable{CopyDefinition(*t.def, options), 0});
  PLATFORM_RETURN_IF_ERROR(WriteCompactFrame(fs, tmp, header_page, header, &frame));

  IdMap ids;
  for (const CatalogEntry& e : source->catalog()) {
    if (e.is_table() && e.definition_page() == kCatalogPage) ids[e.id] = e.id;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t high = static_cast<uint32_t>(entries[i]->id) & ~kObjectIdPageMask;
    ids[entries[i]->id] = static_cast<int32_t>(high | frame[i + 1].new_page);
  }
  stats->tables = static_cast<uint32_t>(tables.size());

  // The catalog first, then (once the copy knows its tables) the rest.
  SourceKeys keys(source.get());
  std::unique_ptr<Database> dest;
  PLATFORM_RETURN_IF_ERROR(OpenDest(fs, tmp, options.password, &dest));
  dest->SetKeyFallback(&keys);
  PLATFORM_RETURN_IF_ERROR(
      CopyRows(source.get(), tables[0], dest.get(), ids, options, &keys, stats));
  PLATFORM_RETURN_IF_ERROR(CloseDest(&dest));
  PLATFORM_RETURN_IF_ERROR(OpenDest(fs, tmp, options.password, &dest));
  dest->SetKeyFallback(&keys);
  for (size_t i = 1; i < tables.size(); ++i) {
    PLATFORM_RETURN_IF_ERROR(
        CopyRows(source.get(), tables[i], dest.get(), ids, options, &keys, stats));
  }
  stats->copied_keys = keys.copied();
  return CloseDest(&dest);
}

// Checks the finished copy: a clean check and every copied row there.
Status CheckCopy(platform::FileSystem* fs, const std::string& tmp, const std::string& password,
                 CompactStats* stats) {
  std::unique_ptr<Database> db;
  OpenOptions o;
  o.password = password;
  o.file_system = fs;
  PLATFORM_RETURN_IF_ERROR(Database::Open(tmp, o, &db));
  CheckReport report;
  PLATFORM_RETURN_IF_ERROR(CheckDatabase(db.get(), &report));
  if (!report.clean()) {
    return Status::Corrupt(tmp + ": the compacted copy fails its check: " +
                           report.problems.front().ToString());
  }
  if (report.rows != stats->rows) {
    return Status::Corrupt(tmp + ": the compacted copy holds " + std::to_string(report.rows) +
                           " rows, " + std::to_string(stats->rows) + " were copied");
  }
  stats->dest_bytes = PagerOf(*db)->file_size();
  return Status::Ok();
}

Status SyncFile(platform::FileSystem* fs, const std::string& path) {
  std::unique_ptr<platform::RandomAccessFile> file;
  PLATFORM_RETURN_IF_ERROR(fs->Open(path, platform::OpenMode::kReadWrite, &file));
  return file->Sync().WithContext(path);
}

// Removes a leftover or, after a failure (which is what the caller reports),
// litter; callers that need the name free check it afterwards.
void RemoveIfThere(platform::FileSystem* fs, const std::string& path) {
  if (fs->PathExists(path)) platform::IgnoreResult(fs->Delete(path));
}

}  // namespace

Status CompactDatabase(const std::string& source_path, const std::string& dest_path,
                       const CompactOptions& options, CompactStats* stats) {
  platform::FileSystem* fs =
      options.file_system ? options.file_system : platform::FileSystem::Default();
  CompactStats local;
  if (stats == nullptr) stats = &local;
  *stats = CompactStats{};
  if (!options.replace_destination && fs->PathExists(dest_path)) {
    return Status::AlreadyExists(dest_path + ": the compacted copy's name is taken");
  }
  const std::string tmp = dest_path + kCompactTemporarySuffix;
  // A copy left by an interrupted compaction is of no use.
  RemoveIfThere(fs, LogPathFor(tmp));
  RemoveIfThere(fs, tmp);
  if (fs->PathExists(tmp)) {
    return Status::Permission(tmp + ": a left-over temporary file cannot be removed");
  }
  // A log left beside it would be replayed into the new copy.
  if (fs->PathExists(LogPathFor(tmp))) {
    return Status::Permission(LogPathFor(tmp) + ": a left-over log cannot be removed");
  }

  Status s = WriteCopy(fs, source_path, tmp, options, stats);
  if (s.ok()) s = CheckCopy(fs, tmp, options.password, stats);
  if (s.ok()) s = SyncFile(fs, tmp);
  if (s.ok()) s = fs->Rename(tmp, dest_path);
  if (!s.ok()) {
    RemoveIfThere(fs, LogPathFor(tmp));
    RemoveIfThere(fs, tmp);
    return s;
  }
  // The rename is done; making the folder entry durable is the best we can
  // add (a failure here does not undo the replacement).
  const std::string folder = platform::FolderOf(dest_path);
  platform::IgnoreResult(fs->SyncFolder(folder.empty() ? "." : folder));
  return Status::Ok();
}

}  // namespace jet
