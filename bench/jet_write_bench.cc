// Row write benchmark (not a test): rows per second on a new database, with
// the pager's default crash safety (every commit logged; syncs at
// checkpoints) and every index kept:
//   insert   single-row inserts, each its own commit, into a table with a
//            Long Integer primary key and one more (text) index
//   update   updates found by primary key, each its own commit
//   ole64k   single-row inserts of a 64 KB OLE value (primary key kept)
//   scan     a full table scan of the insert table
// Peak memory and the machine's load average are printed with the figures so
// a noisy run can be recognised.
//
//   jet_write_bench [ROWS [UPDATES [OLE_ROWS]]]   (default 100000 10000 2000)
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

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a.empty() ? "unknown" : a + " " + b + " " + c;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void Report(const char* what, size_t rows, double seconds, double bytes_per_row = 0) {
  const double n = static_cast<double>(rows);
  std::printf("%-8s %8zu rows %8.2f s %10.0f rows/s", what, rows, seconds, n / seconds);
  if (bytes_per_row > 0) std::printf(" %6.1f MB/s", n * bytes_per_row / seconds / 1e6);
  std::printf("   peak %ld MB   load %s\n", PeakMegabytes(), LoadAverage().c_str());
}

int Fail(const Status& s) {
  std::fprintf(stderr, "%s\n", s.message().c_str());
  return 1;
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

// A name that does not follow insertion order, so the text index takes
// inserts all over its tree.
std::string NameOf(uint32_t i) {
  uint32_t h = i * 2654435761u;
  return "unit " + std::to_string(h % 1000003) + " " + std::to_string(i);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const size_t updates = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
  const size_t ole_rows = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2000;
  std::printf("load before: %s\n", LoadAverage().c_str());

  const std::string path = (std::filesystem::temp_directory_path() / "jet_write_bench.mdb").string();
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(path + "-log", ec);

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

  std::mt19937 rng(7);
  // Ids in a shuffled order: the primary key too takes inserts everywhere.
  std::vector<int32_t> ids(rows);
  for (size_t i = 0; i < rows; ++i) ids[i] = static_cast<int32_t>(i + 1);
  std::shuffle(ids.begin(), ids.end(), rng);

  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < rows; ++i) {
    std::vector<Value> row = {Value::Int32(ids[i]), Value::Text(NameOf(static_cast<uint32_t>(i))),
                              Value::Double(static_cast<double>(i) * 0.25),
                              Value::Text(std::string(20 + rng() % 40, 'x'))};
    RowId id;
    s = db->Insert("unit", &row, &id);
    if (!s.ok()) return Fail(s);
  }
  Report("insert", rows, Seconds(start));

  std::shared_ptr<const jet::TableDef> def;
  s = db->GetTable("unit", &def);
  if (!s.ok()) return Fail(s);
  const jet::LogicalIndexDef* primary = nullptr;
  for (const auto& index : def->indexes) {
    if (index.name == "PrimaryKey") primary = &index;
  }
  if (primary == nullptr) return std::fprintf(stderr, "no primary key\n"), 1;

  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < updates && rows > 0; ++i) {
    const int32_t key = static_cast<int32_t>(1 + rng() % rows);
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
    row[3] = Value::Text(std::string(10 + rng() % 60, 'y'));  // grows and shrinks
    s = db->Update("unit", id, std::move(row));
    if (!s.ok()) return Fail(s);
  }
  Report("update", updates, Seconds(start));

  // One row whose id changes: the figure is the engine's, not the making
  // of a 64 KB value per row.
  std::vector<Value> row = {Value::Null(), Value::Binary(std::string(65536, '\x5a'))};
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < ole_rows; ++i) {
    row[0] = Value::Int32(static_cast<int32_t>(i + 1));
    RowId id;
    s = db->Insert("files", &row, &id);
    if (!s.ok()) return Fail(s);
  }
  Report("ole64k", ole_rows, Seconds(start), 65536);

  std::unique_ptr<jet::TableCursor> cursor;
  start = std::chrono::steady_clock::now();
  s = db->OpenCursor(def, jet::ReadOptions{}, &cursor);
  size_t scanned = 0;
  for (bool has_row = false; s.ok() && (s = cursor->Next(&has_row)).ok() && has_row;) ++scanned;
  if (!s.ok()) return Fail(s);
  Report("scan", scanned, Seconds(start));
  if (scanned != rows) return std::fprintf(stderr, "scan saw %zu rows, not %zu\n", scanned, rows), 1;

  cursor.reset();
  db.reset();
  std::filesystem::remove(path, ec);
  std::filesystem::remove(path + "-log", ec);
  return 0;
}
