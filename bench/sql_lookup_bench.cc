// Keyed lookups through the SQL executor: a lookup by an indexed key on a
// large table against the same on a small one, and against a table scan.
//
//   sql_lookup_bench [FILE TABLE COLUMN]...
//
// Each case runs "select * from TABLE where COLUMN = ?" for every key of
// the table in turn (up to kMaxKeys), reporting the time per lookup and the
// pages read from the file by the first, cold lookup. Without arguments it
// builds two libraries in the temporary folder with the engine, a table
// `unit` of 100,000 rows and one of 100 (keys `id`, `groupid`, `name`), and
// compares lookups by each key between them.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "sql/executor.h"

namespace {

constexpr size_t kMaxKeys = 2000;
constexpr int kRounds = 20;

struct Case {
  std::string file, table, column;
};

// A table like a library's unit table with `rows` rows: id 1..rows,
// groupid id / 50, name "unit <id>" and a note. Written in transactions
// of kBatch rows.
constexpr size_t kBatch = 2000;

int BuildLibrary(const std::string& path, int rows) {
  std::remove(path.c_str());
  std::remove((path + "-log").c_str());
  jet::CreateDatabaseOptions options;
  jet::NewTable unit{"unit",
                     {{"id", jet::ColumnType::kInt32, 0},
                      {"groupid", jet::ColumnType::kInt32, 0},
                      {"name", jet::ColumnType::kText, 100},
                      {"note", jet::ColumnType::kText, 200}},
                     {}};
  unit.indexes.push_back(jet::NewIndex{.name = "PrimaryKey", .columns = {"id"}, .primary_key = true, .unique = true});
  unit.indexes.push_back(jet::NewIndex{.name = "groupid", .columns = {"groupid"}});
  unit.indexes.push_back(jet::NewIndex{.name = "name", .columns = {"name"}});
  options.tables = {unit};
  platform::Status s = jet::CreateDatabase(path, options);
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions open;
  open.writable = true;
  if (s.ok()) s = jet::Database::Open(path, open, &db);
  const auto start = std::chrono::steady_clock::now();
  for (int id = 1; s.ok() && id <= rows; ++id) {
    if ((id - 1) % kBatch == 0) s = db->Begin();
    std::vector<jet::Value> row = {jet::Value::Int32(id), jet::Value::Int32(id / 50),
                                   jet::Value::Text("unit " + std::to_string(id)),
                                   jet::Value::Text("a note of some length for row " + std::to_string(id))};
    jet::RowId where;
    if (s.ok()) s = db->Insert("unit", &row, &where);
    if (s.ok() && (id % kBatch == 0 || id == rows)) s = db->Commit();
  }
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), s.ToString().c_str());
    return 1;
  }
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  std::fflush(stdout);
  std::printf("built %s: %d rows in %.1f s (%.0f rows/s)\n", path.c_str(), rows, d.count(),
              rows / d.count());
  return 0;
}

int Run(const Case& c, double* per_lookup_us) {
  std::unique_ptr<jet::Database> db;
  platform::Status s = jet::Database::Open(c.file, jet::OpenOptions{}, &db);
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", c.file.c_str(), s.ToString().c_str());
    return 1;
  }
  sql::Executor ex(db.get());
  sql::QueryResult keys;
  s = ex.Query("select [" + c.column + "] from [" + c.table + "]", {}, &keys);
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.ToString().c_str());
    return 1;
  }
  std::vector<sql::Datum> values;
  // Keys spread over the whole table.
  const size_t step = keys.rows.size() > kMaxKeys ? keys.rows.size() / kMaxKeys : 1;
  for (size_t i = 0; i < keys.rows.size() && values.size() < kMaxKeys; i += step) {
    const jet::Value& key = keys.rows[i][0];
    if (key.is_null()) continue;
    values.push_back(key.kind() == jet::ValueKind::kText ? sql::Datum::Text(std::string(key.as_text()))
                                                          : sql::Datum::Integer(key.as_int()));
  }
  if (values.empty()) {
    std::fprintf(stderr, "%s: no keys\n", c.table.c_str());
    return 1;
  }
  const std::string lookup = "select * from [" + c.table + "] where [" + c.column + "] = ?";
  const std::string scan = "select * from [" + c.table + "] where [" + c.column + "] = ? or [" +
                           c.column + "] = ?";
  // Cold: a fresh database, one lookup.
  std::unique_ptr<jet::Database> cold;
  s = jet::Database::Open(c.file, jet::OpenOptions{}, &cold);
  sql::Executor cold_ex(cold.get());
  sql::QueryResult r;
  if (s.ok()) s = cold_ex.Query(lookup, {values[0]}, &r);
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.ToString().c_str());
    return 1;
  }
  const uint64_t cold_reads = r.page_reads;
  const std::string plan = r.plan.ToString();

  // A scan reads the whole table: a few are enough to time it.
  auto time = [&](const std::string& text, bool twice, size_t limit) {
    const auto start = std::chrono::steady_clock::now();
    size_t n = 0;
    for (int round = 0; round < kRounds && n < limit; ++round) {
      for (size_t i = 0; i < values.size() && n < limit; ++i) {
        std::vector<sql::Datum> p{values[i]};
        if (twice) p.push_back(values[i]);
        const platform::Status q = ex.Query(text, p, &r);
        if (!q.ok()) {
          std::fprintf(stderr, "%s\n", q.ToString().c_str());
          std::exit(1);
        }
        ++n;
      }
    }
    const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
    return d.count() / static_cast<double>(n);
  };
  *per_lookup_us = time(lookup, false, SIZE_MAX);
  const double scan_us = time(scan, true, 20);
  std::printf("%-28s %-10s %6zu rows: lookup %8.2f us (%s, %llu cold page reads), scan %9.2f us\n",
              c.file.substr(c.file.find_last_of('/') + 1).c_str(), c.table.c_str(), keys.rows.size(),
              *per_lookup_us, plan.c_str(), static_cast<unsigned long long>(cold_reads), scan_us);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Case> cases;
  for (int i = 1; i + 2 < argc; i += 3) cases.push_back({argv[i], argv[i + 1], argv[i + 2]});
  if (cases.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr ? tmp : "/tmp";
    const std::string large = folder + "/sql_lookup_bench_large.mdb";
    const std::string small = folder + "/sql_lookup_bench_small.mdb";
    if (BuildLibrary(large, 100000) != 0 || BuildLibrary(small, 100) != 0) return 1;
    for (const char* column : {"id", "groupid", "name"}) {
      cases.push_back({large, "unit", column});
      cases.push_back({small, "unit", column});
    }
  }
  for (size_t i = 0; i < cases.size(); i += 2) {
    double large_us = 0;
    double small_us = 0;
    if (Run(cases[i], &large_us) != 0) return 1;
    if (i + 1 < cases.size() && Run(cases[i + 1], &small_us) != 0) return 1;
    if (small_us > 0) {
      std::printf("%s: large/small lookup time %.2fx (target: within 3x)\n",
                  cases[i].column.c_str(), large_us / small_us);
    }
  }
  return 0;
}
