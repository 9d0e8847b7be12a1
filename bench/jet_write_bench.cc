// Row write benchmark (not a test): rows per second for
//   insert   single-row inserts, each its own commit
//   update   updates by row id, each its own commit
//   lval     inserts of a 64 KB long value, each its own commit
// on a scratch copy of a corpus table without indexes, with the pager's
// default sync mode (sync at checkpoints). The machine's load average is
// printed with the figures so a noisy run can be recognised.
//
//   jet_write_bench [ROWS]     (default 20000; a quarter as many updates,
//                               a tenth as many long values)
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

std::string Shared() {
  const char* env = std::getenv("LIBUPDATER_SHARED");
  return env ? env : LIBUPDATER_SHARED_DIR;
}

bool Fresh(const std::string& corpus, const std::string& name, std::unique_ptr<Database>* db) {
  std::string source = Shared() + "/corpus/" + corpus;
  std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::error_code ec;
  std::filesystem::remove(path + "-log", ec);
  if (!std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing,
                                  ec)) {
    std::fprintf(stderr, "cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
    return false;
  }
  jet::OpenOptions options;
  options.writable = true;
  Status s = Database::Open(path, options, db);
  if (!s.ok()) std::fprintf(stderr, "%s\n", s.message().c_str());
  return s.ok();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(const char* what, size_t rows, double seconds, double bytes_per_row = 0) {
  const double n = static_cast<double>(rows);
  std::printf("%-8s %8zu rows %8.2f s %10.0f rows/s", what, rows, seconds, n / seconds);
  if (bytes_per_row > 0) std::printf(" %8.1f MB/s", n * bytes_per_row / seconds / 1e6);
  std::printf("   load %s\n", LoadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  std::mt19937 rng(7);
  std::printf("load before: %s\n", LoadAverage().c_str());

  std::unique_ptr<Database> db;
  if (!Fresh("jackcess/delTestV2000.mdb", "jet_write_bench_rows.mdb", &db)) return 1;
  std::vector<RowId> ids;
  ids.reserve(rows);
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < rows; ++i) {
    std::vector<Value> row = {Value::Text("name " + std::to_string(i)),
                              Value::Text(std::string(20 + rng() % 20, 'x'))};
    RowId id;
    Status s = db->Insert("Table", &row, &id);
    if (!s.ok()) return std::fprintf(stderr, "%s\n", s.message().c_str()), 1;
    ids.push_back(id);
  }
  Report("insert", rows, Seconds(start));

  size_t updates = rows / 4;
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < updates; ++i) {
    RowId id = ids[rng() % ids.size()];
    Status s = db->Update("Table", id, {Value::Text("updated " + std::to_string(i)),
                                        Value::Text(std::string(10 + rng() % 30, 'y'))});
    if (!s.ok()) return std::fprintf(stderr, "%s\n", s.message().c_str()), 1;
  }
  Report("update", updates, Seconds(start));
  db.reset();

  // 64 KB long values: a Memo of 32768 UTF-16 characters (the corpus has no
  // index-free table with an OLE column; both go through the same pages).
  if (!Fresh("jackcess/fixedNumericTestV2000.mdb", "jet_write_bench_lval.mdb", &db)) return 1;
  size_t values = rows / 10;
  const std::string text(32768, 'm');
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < values; ++i) {
    std::vector<Value> row(7);
    row[0] = Value::Text(text);
    RowId id;
    Status s = db->Insert("test", &row, &id);
    if (!s.ok()) return std::fprintf(stderr, "%s\n", s.message().c_str()), 1;
  }
  Report("lval64k", values, Seconds(start), 65536);
  return 0;
}
