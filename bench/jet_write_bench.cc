// Row write benchmark (not a test): rows per second on a new database, ours
// and SQLite's side by side in one run, on the same workload:
//   insert   single-row inserts, each its own commit, into a table with a
//            Long Integer primary key (shuffled keys) and one more (text)
//            index
//   update   updates found by primary key, each its own commit
//   ole64k   single-row inserts of a 64 KB OLE value (primary key kept)
//   scan     a full table scan of the insert table, every value read
// Ours runs with the pager's default crash safety (every commit logged;
// syncs at checkpoints). SQLite runs as a careful user would write it:
// INTEGER PRIMARY KEY and an index on the text column, prepared statements
// with bound values, each statement its own transaction, journal_mode=WAL
// with synchronous=NORMAL (the same promise: a killed process loses nothing
// committed, a power cut at most the commits since the last checkpoint).
// For each workload the table at the end gives both rates and ours/SQLite:
// our time over SQLite's, how many times slower we are. Each engine's peak
// memory (the process's peak, reset between the two) and the machine's load
// average are printed with the figures so a noisy run can be recognised.
// Both databases live in a temporary folder that is removed at the end.
//
//   jet_write_bench [ROWS [UPDATES [OLE_ROWS]]]   (default 100000 10000 2000)
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/index/index_reader.h"
#include "jet/schema/database_builder.h"
#include "jet/table/table_cursor.h"

namespace {

using jet::Database;
using jet::RowId;
using jet::Value;
using platform::Status;

constexpr size_t kOleBytes = 65536;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a.empty() ? "unknown" : a + " " + b + " " + c;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The process's peak resident memory since the last ResetPeakMemory
// (VmHWM; getrusage's figure when /proc is not there).
long PeakMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Hands freed memory back to the system and starts the peak anew, so the
// second engine's peak is its own.
void ResetPeakMemory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// One engine's figures: seconds per workload and its peak memory.
struct Figures {
  double insert = 0, update = 0, ole = 0, scan = 0;
  long peak_mb = 0;
};

double Report(const char* engine, const char* what, size_t rows, double seconds,
              double bytes_per_row = 0) {
  const double n = static_cast<double>(rows);
  std::printf("%-6s %-8s %8zu rows %8.2f s %10.0f rows/s", engine, what, rows, seconds, n / seconds);
  if (bytes_per_row > 0) std::printf(" %6.1f MB/s", n * bytes_per_row / seconds / 1e6);
  std::printf("   peak %ld MB   load %s\n", PeakMegabytes(), LoadAverage().c_str());
  return seconds;
}

int Fail(const Status& s) {
  std::fprintf(stderr, "%s\n", s.message().c_str());
  return 1;
}

// A name that does not follow insertion order, so the text index takes
// inserts all over its tree.
std::string NameOf(uint32_t i) {
  uint32_t h = i * 2654435761u;
  return "unit " + std::to_string(h % 1000003) + " " + std::to_string(i);
}

// What both engines are given, drawn once: ids in a shuffled order (the
// primary key too takes inserts everywhere), the inserted notes' lengths,
// the keys updated and the new notes' lengths (they grow and shrink).
struct Workload {
  size_t rows = 0, updates = 0, ole_rows = 0;
  std::vector<int32_t> ids;
  std::vector<size_t> note_lengths;
  std::vector<int32_t> update_keys;
  std::vector<size_t> update_note_lengths;

  std::string Note(size_t i) const { return std::string(note_lengths[i], 'x'); }
  std::string UpdateNote(size_t i) const { return std::string(update_note_lengths[i], 'y'); }
};

Workload MakeWorkload(size_t rows, size_t updates, size_t ole_rows) {
  Workload w;
  w.rows = rows;
  w.updates = rows > 0 ? updates : 0;
  w.ole_rows = ole_rows;
  std::mt19937 rng(7);
  w.ids.resize(rows);
  for (size_t i = 0; i < rows; ++i) w.ids[i] = static_cast<int32_t>(i + 1);
  std::shuffle(w.ids.begin(), w.ids.end(), rng);
  for (size_t i = 0; i < rows; ++i) w.note_lengths.push_back(20 + rng() % 40);
  for (size_t i = 0; i < w.updates; ++i) {
    w.update_keys.push_back(static_cast<int32_t>(1 + rng() % rows));
    w.update_note_lengths.push_back(10 + rng() % 60);
  }
  return w;
}

jet::NewColumn Column(const char* name, jet::ColumnType type, uint16_t length = 0) {
  jet::NewColumn c;
  c.name = name;
  c.type = type;
  if (length != 0) c.text_length = length;
  return c;
}

jet::NewIndex Index(const char* name, const char* column, bool primary) {
  jet::NewIndex i;
  i.name = name;
  i.columns = {column};
  i.primary_key = primary;
  return i;
}

int RunOurs(const Workload& w, const std::string& path, Figures* f) {
  jet::CreateDatabaseOptions create;
  jet::NewTable unit;
  unit.name = "unit";
  unit.columns = {Column("id", jet::ColumnType::kInt32), Column("name", jet::ColumnType::kText, 60),
                  Column("price", jet::ColumnType::kDouble),
                  Column("note", jet::ColumnType::kText, 80)};
  unit.indexes = {Index("PrimaryKey", "id", true), Index("name", "name", false)};
  jet::NewTable files;
  files.name = "files";
  files.columns = {Column("id", jet::ColumnType::kInt32), Column("data", jet::ColumnType::kLongBinary)};
  files.indexes = {Index("PrimaryKey", "id", true)};
  create.tables = {unit, files};
  Status s = jet::CreateDatabase(path, create);
  if (!s.ok()) return Fail(s);

  std::unique_ptr<Database> db;
  jet::OpenOptions options;
  options.writable = true;
  s = Database::Open(path, options, &db);
  if (!s.ok()) return Fail(s);

  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < w.rows; ++i) {
    std::vector<Value> row = {Value::Int32(w.ids[i]), Value::Text(NameOf(static_cast<uint32_t>(i))),
                              Value::Double(static_cast<double>(i) * 0.25), Value::Text(w.Note(i))};
    RowId id;
    s = db->Insert("unit", &row, &id);
    if (!s.ok()) return Fail(s);
  }
  f->insert = Report("ours", "insert", w.rows, Seconds(start));

  std::shared_ptr<const jet::TableDef> def;
  s = db->GetTable("unit", &def);
  if (!s.ok()) return Fail(s);
  const jet::LogicalIndexDef* primary = nullptr;
  for (const auto& index : def->indexes) {
    if (index.name == "PrimaryKey") primary = &index;
  }
  if (primary == nullptr) return std::fprintf(stderr, "no primary key\n"), 1;

  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < w.updates; ++i) {
    const int32_t key = w.update_keys[i];
    std::unique_ptr<jet::IndexScan> scan;
    s = jet::IndexScan::Open(db.get(), def, *primary, &scan);
    if (s.ok()) {
      const Value wanted = Value::Int32(key);
      s = scan->SeekEqual({&wanted, 1});
    }
    bool has_row = false;
    if (s.ok()) s = scan->Next(&has_row);
    if (!s.ok()) return Fail(s);
    if (!has_row) return std::fprintf(stderr, "id %d not found\n", key), 1;
    std::vector<Value> row = scan->values();
    const RowId id = scan->row_id();
    scan.reset();
    row[2] = Value::Double(row[2].as_double() + 1);
    row[3] = Value::Text(w.UpdateNote(i));
    s = db->Update("unit", id, std::move(row));
    if (!s.ok()) return Fail(s);
  }
  f->update = Report("ours", "update", w.updates, Seconds(start));

  // One row whose id changes: the figure is the engine's, not the making
  // of a 64 KB value per row.
  std::vector<Value> row = {Value::Null(), Value::Binary(std::string(kOleBytes, '\x5a'))};
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < w.ole_rows; ++i) {
    row[0] = Value::Int32(static_cast<int32_t>(i + 1));
    RowId id;
    s = db->Insert("files", &row, &id);
    if (!s.ok()) return Fail(s);
  }
  f->ole = Report("ours", "ole64k", w.ole_rows, Seconds(start), kOleBytes);

  std::unique_ptr<jet::TableCursor> cursor;
  start = std::chrono::steady_clock::now();
  s = db->OpenCursor(def, jet::ReadOptions{}, &cursor);
  size_t scanned = 0;
  for (bool has_row = false; s.ok() && (s = cursor->Next(&has_row)).ok() && has_row;) ++scanned;
  if (!s.ok()) return Fail(s);
  f->scan = Report("ours", "scan", scanned, Seconds(start));
  f->peak_mb = PeakMegabytes();
  if (scanned != w.rows) return std::fprintf(stderr, "scan saw %zu rows, not %zu\n", scanned, w.rows), 1;
  return 0;
}

// ---- SQLite ------------------------------------------------------------

struct CloseSqlite {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

int SqliteFail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
  return 1;
}

bool Prepare(sqlite3* db, const char* sql, Statement* out) {
  sqlite3_stmt* st = nullptr;
  const bool ok = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
  out->reset(st);
  return ok;
}

// Steps a write statement once (in autocommit: its own transaction) and
// resets it for the next values.
bool StepDone(sqlite3_stmt* st) {
  const bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok;
}

int RunSqlite(const Workload& w, const std::string& path, Figures* f) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, CloseSqlite> db(raw);
  if (rc != SQLITE_OK) return SqliteFail(raw, "open");
  const char* setup =
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
      "CREATE TABLE unit (id INTEGER PRIMARY KEY, name TEXT, price REAL, note TEXT);"
      "CREATE INDEX unit_name ON unit (name);"
      "CREATE TABLE files (id INTEGER PRIMARY KEY, data BLOB);";
  if (sqlite3_exec(db.get(), setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return SqliteFail(db.get(), "setup");
  }

  Statement insert;
  if (!Prepare(db.get(), "INSERT INTO unit VALUES (?, ?, ?, ?)", &insert)) {
    return SqliteFail(db.get(), "insert");
  }
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < w.rows; ++i) {
    const std::string name = NameOf(static_cast<uint32_t>(i));
    const std::string note = w.Note(i);
    sqlite3_bind_int64(insert.get(), 1, w.ids[i]);
    sqlite3_bind_text(insert.get(), 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert.get(), 3, static_cast<double>(i) * 0.25);
    sqlite3_bind_text(insert.get(), 4, note.data(), static_cast<int>(note.size()), SQLITE_STATIC);
    if (!StepDone(insert.get())) return SqliteFail(db.get(), "insert");
  }
  f->insert = Report("sqlite", "insert", w.rows, Seconds(start));

  Statement update;
  if (!Prepare(db.get(), "UPDATE unit SET price = price + 1, note = ? WHERE id = ?", &update)) {
    return SqliteFail(db.get(), "update");
  }
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < w.updates; ++i) {
    const std::string note = w.UpdateNote(i);
    sqlite3_bind_text(update.get(), 1, note.data(), static_cast<int>(note.size()), SQLITE_STATIC);
    sqlite3_bind_int64(update.get(), 2, w.update_keys[i]);
    if (!StepDone(update.get())) return SqliteFail(db.get(), "update");
    if (sqlite3_changes(db.get()) != 1) return std::fprintf(stderr, "id %d not found\n", w.update_keys[i]), 1;
  }
  f->update = Report("sqlite", "update", w.updates, Seconds(start));

  Statement ole;
  if (!Prepare(db.get(), "INSERT INTO files VALUES (?, ?)", &ole)) return SqliteFail(db.get(), "ole64k");
  const std::string data(kOleBytes, '\x5a');
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < w.ole_rows; ++i) {
    sqlite3_bind_int64(ole.get(), 1, static_cast<int64_t>(i + 1));
    sqlite3_bind_blob(ole.get(), 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    if (!StepDone(ole.get())) return SqliteFail(db.get(), "ole64k");
  }
  f->ole = Report("sqlite", "ole64k", w.ole_rows, Seconds(start), kOleBytes);

  // Every value read, as our cursor decodes every value of the row.
  Statement scan;
  if (!Prepare(db.get(), "SELECT id, name, price, note FROM unit", &scan)) {
    return SqliteFail(db.get(), "scan");
  }
  start = std::chrono::steady_clock::now();
  size_t scanned = 0;
  int step;
  int64_t sum = 0;
  while ((step = sqlite3_step(scan.get())) == SQLITE_ROW) {
    sum += sqlite3_column_int64(scan.get(), 0);
    sum += sqlite3_column_bytes(scan.get(), 1);
    sum += static_cast<int64_t>(sqlite3_column_double(scan.get(), 2));
    sum += sqlite3_column_bytes(scan.get(), 3);
    ++scanned;
  }
  if (step != SQLITE_DONE) return SqliteFail(db.get(), "scan");
  f->scan = Report("sqlite", "scan", scanned, Seconds(start));
  f->peak_mb = PeakMegabytes();
  if (scanned != w.rows || sum == 0) {
    return std::fprintf(stderr, "sqlite scan saw %zu rows, not %zu\n", scanned, w.rows), 1;
  }
  return 0;
}

void Compare(const char* what, size_t rows, double ours, double sqlite) {
  const double n = static_cast<double>(rows);
  std::printf("%-8s %8zu %14.0f %14.0f %12.2f\n", what, rows, n / ours, n / sqlite, ours / sqlite);
}

// The temporary folder of both databases, removed however the run ends.
struct TempFolder {
  std::filesystem::path path;
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const size_t updates = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
  const size_t ole_rows = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2000;
  std::printf("load before: %s\n", LoadAverage().c_str());

  TempFolder folder;
  std::string pattern = (std::filesystem::temp_directory_path() / "jet_write_bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::perror("jet_write_bench: temporary folder"), 1;
  folder.path = pattern;

  const Workload workload = MakeWorkload(rows, updates, ole_rows);
  Figures ours, lite;
  ResetPeakMemory();
  if (int rc = RunOurs(workload, (folder.path / "bench.mdb").string(), &ours)) return rc;
  ResetPeakMemory();
  if (int rc = RunSqlite(workload, (folder.path / "bench.sqlite").string(), &lite)) return rc;

  std::printf("\n%-8s %8s %14s %14s %12s\n", "", "rows", "ours rows/s", "SQLite rows/s", "ours/SQLite");
  Compare("insert", workload.rows, ours.insert, lite.insert);
  Compare("update", workload.updates, ours.update, lite.update);
  Compare("ole64k", workload.ole_rows, ours.ole, lite.ole);
  Compare("scan", workload.rows, ours.scan, lite.scan);
  std::printf("peak     ours %ld MB, SQLite %ld MB   load %s\n", ours.peak_mb, lite.peak_mb,
              LoadAverage().c_str());
  return 0;
}
