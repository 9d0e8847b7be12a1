// Database: one open Jet 4 file, the engine's entry point.
//
//   std::unique_ptr<Database> db;
//   Status s = Database::Open(path, OpenOptions{}, &db);
//   std::shared_ptr<const TableDef> t;
//   s = db->GetTable("unit", &t);
//   std::unique_ptr<TableCursor> c;
//   s = db->OpenCursor(t, ReadOptions{}, &c);
//   for (bool row; (s = c->Next(&row)).ok() && row;) { ... c->values() ... }
//
// Opening checks the header (format, password) and reads the catalog; table
// definitions are read on first use and kept. Not thread-safe: one thread
// uses a Database and its cursors at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jet/file/header.h"
#include "jet/file/pager.h"
#include "jet/schema/schema_definition.h"
#include "jet/table/catalog.h"
#include "jet/table/index_maintenance.h"
#include "jet/table/lval.h"
#include "jet/table/row_source.h"
#include "jet/table/table_cursor.h"
#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace jet {

struct OpenOptions {
  // Database password (UTF-8); needed when the file has one.
  std::string password;
  // The pager's cache, syncs, checkpoints and waits.
  PagerSettings pager;
  // File system to read through; nullptr: platform::FileSystem::Default().
  platform::FileSystem* file_system = nullptr;
  // Open for writing: takes the file's writer lock, Busy when another
  // writer holds it.
  bool writable = false;
};

class PageAllocator;
class IndexPageCache;
class IndexWriter;
class SchemaWriter;
class TableWriter;

class Database final : public RowSource {
 public:
  // Opens path. Errors name the file and what it is when it is not a Jet 4
  // database (see ParseHeader), Permission for a missing or wrong password,
  // Corrupt when the catalog cannot be read.
  static platform::Status Open(const std::string& path, const OpenOptions& options,
                               std::unique_ptr<Database>* out);

  const std::string& path() const { return pager_->path(); }
  const DatabaseHeader& header() const { return header_; }
  // Opened for writing (OpenOptions::writable).
  bool writable() const { return pager_->writable(); }

  // Every catalog entry, in catalog order.
  const std::vector<CatalogEntry>& catalog() const { return catalog_; }
  // Names of the local tables in catalog order; system tables only when asked.
  std::vector<std::string> TableNames(bool include_system = false) const;

  // The definition of the table of that name (compared without regard to
  // case). NotFound naming the table when there is none.
  platform::Status GetTable(std::string_view name, std::shared_ptr<const TableDef>* out);

  // A cursor over the table's rows in table order.
  platform::Status OpenCursor(std::shared_ptr<const TableDef> table, const ReadOptions& options,
                              std::unique_ptr<TableCursor>* out);

  // Reads the row at `id` (following an overflow slot to the moved row).
  // NotFound when the slot is deleted; Corrupt when it is not a row of
  // this table.
  platform::Status ReadRow(const TableDef& table, RowId id, const ReadOptions& options,
                           std::vector<Value>* values) override;

  // Replaces a kLongValue value of column `column` with its loaded form:
  // Text for Memo, Binary for OLE. Other values are left alone.
  platform::Status LoadLongValue(const TableDef& table, size_t column, Value* value);
  // The raw bytes of a long value, whole.
  platform::Status ReadLongValueBytes(const TableDef& table, size_t column,
                                      const LongValueRef& ref, std::string* bytes);
  // A piecewise reader for a long value (memory: one page).
  LongValueReader OpenLongValue(const TableDef& table, size_t column, const LongValueRef& ref);

  // ---- Writing (a database opened with OpenOptions::writable) ----------
  //
  // Every change happens inside a transaction: Begin ... Commit makes all
  // changes in between one atomic step; an Insert, Update or Delete outside
  // one runs in its own (see PagerSettings for when commits are synced).
  // Rows read through cursors and ReadRow inside a transaction include its
  // changes; table definitions from GetTable keep their committed counters
  // until Commit. Errors name the file, table and row. InvalidArgument when
  // the database is not writable or the transaction state does not allow
  // the call.
  //
  // A failed write (Insert, Update, Delete and the schema changes below):
  // the one rule. Run in a transaction of its own, it is rolled back. Run
  // inside the caller's transaction, what decides is whether it had changed
  // any page when it failed (the pager knows: Pager::FailureScopeSince),
  // never its status code: a write refused before any page changed (a
  // value the table cannot hold, a key that cannot be computed, a duplicate
  // in a unique index, a missing table, row or index, a taken name) leaves
  // the transaction open as it was; a failure after a page changed (an I/O
  // error, a long-value source failing once a piece is on its page, damage
  // found midway) rolls the whole transaction back. Every writer below checks what it can before
  // its first page change, so that a refusal keeps the transaction.
  platform::Status Begin();
  platform::Status Commit();
  void Rollback();
  bool in_transaction() const { return in_transaction_; }

  // Inserts a row (values in the table's column order; Memo as Text, OLE as
  // Binary). Autonumber columns left null get one more than the largest
  // number handed out, written back into *values. *id is the row's id,
  // stable until the row is deleted.
  platform::Status Insert(std::string_view table, std::vector<Value>* values, RowId* id);
  // Replaces the row at id (a kLongValue value keeps that column's stored
  // long value). The id stays valid even when the row has to move.
  platform::Status Update(std::string_view table, RowId id, std::vector<Value> values);
  platform::Status Delete(std::string_view table, RowId id);
  // The row at id (long values as references), following a moved row.
  platform::Status WrittenRow(std::string_view table, RowId id, std::vector<Value>* values);

  // ---- Schema changes (a database opened for writing) -------------------
  //
  // Each is one atomic step as Insert is: inside the open transaction, or in
  // a transaction of its own, and a failure leaves the transaction as a
  // failed Insert does (above). Inside a
  // transaction, later writes see the change (rows go into a new table,
  // inserts keep a new index); GetTable, TableNames and catalog() see it
  // after Commit, and never after Rollback.

  // A new empty table (DefineTable, schema_definition.h, says what it may
  // hold): its definition, usage maps, one empty root leaf per index and its
  // catalog row (inserted through the row writer, so MSysObjects' indexes
  // stay exact). AlreadyExists when the name is taken (without regard to
  // case), also by another kind of object.
  platform::Status CreateTable(const NewTable& table);
  // A new index over the table's rows. AlreadyExists naming the index and
  // key when a unique index would hold a key twice, and for a taken index
  // name; InvalidArgument as DefineIndex; NotSupported for a key the engine
  // cannot compute (naming the row's character); the file is unchanged
  // then. A definition that outgrows its page continues on a new one.
  platform::Status CreateIndex(std::string_view table, const NewIndex& index);
  // Removes the table with its catalog row; every page it owned (definition
  // chain, data, long values, index trees, map pages) goes back to the
  // free-page map. InvalidArgument for a system table.
  platform::Status DropTable(std::string_view table);
  // Removes the index (its tree's pages go to the free-page map).
  // NotFound naming table and index when there is none; InvalidArgument
  // for a system table and for a table in a relationship (the other side
  // stores its index numbers).
  platform::Status DropIndex(std::string_view table, std::string_view index);

  // Installs the index maintenance every write to an indexed table needs.
  // A writable database starts with the engine's own (IndexWriter).
  // REQUIRES: maintainer outlives the database (nullptr removes it).
  void SetIndexMaintainer(IndexMaintainer* maintainer);
  // Index keys the engine's own index maintenance cannot compute are asked
  // of `fallback` (index_maintenance.h); nullptr: refused, as by default.
  // No effect on a read-only database.
  // REQUIRES: fallback outlives the database or is removed first.
  void SetKeyFallback(KeyFallback* fallback);

  // ---- Durability and closing -----------------------------------------
  //
  // Makes every commit durable in the file itself (see Pager::Checkpoint):
  // afterwards the file alone holds them, for any reader. Busy when readers
  // keep the file past PagerSettings::lock_wait_ms (the commits stay in the
  // log); InvalidArgument inside a transaction.
  platform::Status Checkpoint() { return pager_->Checkpoint(); }
  // Checkpoints, removes the log and gives up the writer lock (a read-only
  // database gives up its readers lock). The database may still be read
  // afterwards but no longer written. When the checkpoint fails the log
  // stays beside the file and the next open replays it. A private file
  // (PagerSettings::private_file) has no log: Close writes the pages still
  // held and syncs the file once; on any failure the file is to be thrown
  // away.
  platform::Status Close() { return pager_->Close(); }
  // The log file that belongs to a database file (`<file>-log`).
  static std::string LogPath(const std::string& database_path) { return LogPathFor(database_path); }

  // Pages read from the file (cache misses) since the database was opened.
  uint64_t page_reads() const { return pager_->page_reads(); }
  // Pages reused from the free-page map and pages appended to the file by
  // writes since the database was opened.
  uint64_t pages_reused() const;
  uint64_t pages_appended() const;

  ~Database();

 private:
  // RowSource, for the engine's cursors and scans (PagerOf reaches the
  // pager from the engine's other layers).
  Pager* pager() override { return pager_.get(); }
  IndexPageCache* index_pages() override { return index_pages_.get(); }
  platform::Status DecodeSlot(const TableDef& table, const Page& page, uint16_t row,
                              bool from_scan, const ReadOptions& options,
                              std::vector<Value>* values, bool* found, bool* moved) override;

  Database();
  platform::Status ReadCatalog();
  platform::Status WriterFor(std::string_view table, TableWriter** out);
  // Runs op, a write or a schema change, inside the open transaction or a
  // transaction of its own; a failure is handled by the rule above.
  template <typename Op>
  platform::Status Write(Op op);
  // Whether an object of the Tables container has that name as this
  // transaction sees it.
  bool NameTaken(std::string_view name) const;
  int32_t TablesContainerId() const;

  std::unique_ptr<PageAllocator> allocator_;
  struct TableWriteState;
  std::unordered_map<std::string, std::unique_ptr<TableWriteState>> writers_;  // by folded name
  std::unique_ptr<IndexPageCache> index_pages_;
  std::unique_ptr<IndexWriter> index_writer_;
  IndexMaintainer* index_maintainer_ = nullptr;
  bool in_transaction_ = false;
  std::unique_ptr<SchemaWriter> schema_;
  // Schema changes of the running transaction: tables created and dropped
  // (folded names), and whether the catalog must be read again at Commit.
  std::unordered_set<std::string> created_;
  std::unordered_set<std::string> dropped_;
  bool catalog_changed_ = false;

  std::unique_ptr<Pager> pager_;
  DatabaseHeader header_;
  std::vector<CatalogEntry> catalog_;
  std::unordered_map<std::string, std::shared_ptr<const TableDef>> tables_;  // by folded name
};

}  // namespace jet
