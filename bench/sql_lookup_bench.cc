// Keyed lookups through the SQL executor: a lookup by an indexed key on a
// large table against the same on a small one, and against a table scan.
//
//   sql_lookup_bench [FILE TABLE COLUMN]...
//
// Each case runs "select * from TABLE where COLUMN = ?" for every key of
// the table in turn (up to kMaxKeys), reporting the time per lookup and the
// pages read from the file by the first, cold lookup. Without arguments it
// uses the corpus: its largest indexed table (compIndexTestV2000, 512 rows)
// and a small one (indexTestV2000), until the engine can write a table of
// 100,000 rows for this benchmark to build.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "jet/database.h"
#include "sql/executor.h"

namespace {

constexpr size_t kMaxKeys = 2000;
constexpr int kRounds = 20;

struct Case {
  std::string file, table, column;
};

std::string SharedDir() {
  if (const char* env = std::getenv("LIBUPDATER_SHARED")) return env;
  return LIBUPDATER_SHARED_DIR;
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
  std::vector<sql::Value> values;
  for (const auto& row : keys.rows) {
    if (row[0].is_null()) continue;
    values.push_back(sql::Value::Integer(row[0].as_int()));
    if (values.size() == kMaxKeys) break;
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
  jet::Database::Open(c.file, jet::OpenOptions{}, &cold);
  sql::Executor cold_ex(cold.get());
  sql::QueryResult r;
  cold_ex.Query(lookup, {values[0]}, &r);
  const uint64_t cold_reads = r.page_reads;
  const std::string plan = r.plan.ToString();

  auto time = [&](const std::string& text, bool twice) {
    const auto start = std::chrono::steady_clock::now();
    size_t n = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (const sql::Value& v : values) {
        std::vector<sql::Value> p{v};
        if (twice) p.push_back(v);
        ex.Query(text, p, &r);
        ++n;
      }
    }
    const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
    return d.count() / static_cast<double>(n);
  };
  *per_lookup_us = time(lookup, false);
  const double scan_us = time(scan, true);
  std::printf("%-28s %-10s %6zu rows: lookup %8.2f us (%s, %llu cold page reads), scan %9.2f us\n",
              c.file.substr(c.file.find_last_of('/') + 1).c_str(), c.table.c_str(), keys.rows.size(),
              *per_lookup_us, plan.c_str(), static_cast<unsigned long long>(cold_reads), scan_us);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Case> cases;
  for (int i = 1; i + 2 < argc; i += 3) cases.push_back({argv[i], argv[i + 1], argv[i + 2]});
  if (cases.empty()) {
    const std::string corpus = SharedDir() + "/corpus/jackcess/";
    cases.push_back({corpus + "compIndexTestV2000.mdb", "Table1", "CD_AGENTE"});
    cases.push_back({corpus + "indexTestV2000.mdb", "Table1", "id"});
  }
  std::vector<double> times;
  for (const Case& c : cases) {
    double us = 0;
    if (Run(c, &us) != 0) return 1;
    times.push_back(us);
  }
  if (times.size() >= 2 && times[1] > 0) {
    std::printf("large/small lookup time: %.2fx (target: within 3x)\n", times[0] / times[1]);
  }
  return 0;
}
