// Table scan speed: the engine against mdb-export, in one run.
//
//   jet_scan_bench                  the largest tables of the shared corpus
//   jet_scan_bench FILE TABLE ...   the given tables
//
// For each table it prints rows per second for
//   scan    our cursor decoding every value (long values loaded),
//   export  the same plus mdb-export's CSV text (what `jetdb export` does),
//   mdb     `mdb-export FILE TABLE > /dev/null`, whole process,
//   mdb net the same with mdb-export's start-up (timed as `mdb-count` on the
//           same table) subtracted,
// and the ratio export / mdb net (export / mdb when the net figure cannot be
// measured). Each figure runs for at least a second. The machine's load
// average is printed with the figures so that a noisy run can be
// recognised. On the corpus' small tables start-up dominates mdb-export's
// time and the net figure is noisy; the 100,000-row table of the write
// side makes the comparison exact once it exists.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jet/database.h"
#include "tools/export_format.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMinSeconds = 1.0;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a.empty() ? "unknown" : a + " " + b + " " + c;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Rows per second of repeated full scans; format=true also builds CSV text.
bool OurRate(jet::Database* db, const std::string& table, bool format, double* rate,
             uint64_t* rows_per_scan) {
  std::shared_ptr<const jet::TableDef> def;
  platform::Status s = db->GetTable(table, &def);
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.ToString().c_str());
    return false;
  }
  uint64_t rows = 0;
  uint64_t scans = 0;
  std::string out;
  tools::ExportStyle style;
  auto start = Clock::now();
  do {
    std::unique_ptr<jet::TableCursor> cursor;
    s = db->OpenCursor(def, jet::ReadOptions::LoadLongValues(), &cursor);
    if (!s.ok()) return false;
    bool row = false;
    uint64_t n = 0;
    while ((s = cursor->Next(&row)).ok() && row) {
      ++n;
      if (format) {
        tools::AppendRow(*def, cursor->values(), style, &out);
        if (out.size() > (1u << 16)) out.clear();
      }
    }
    if (!s.ok()) return false;
    rows += n;
    *rows_per_scan = n;
    ++scans;
  } while (Seconds(start) < kMinSeconds || scans < 3);
  *rate = static_cast<double>(rows) / Seconds(start);
  return true;
}

// Seconds per run of a shell command (repeated for at least kMinSeconds).
double SecondsPerRun(const std::string& cmd) {
  uint64_t runs = 0;
  auto start = Clock::now();
  do {
    if (std::system(cmd.c_str()) != 0) return -1;
    ++runs;
  } while (Seconds(start) < kMinSeconds || runs < 3);
  return Seconds(start) / static_cast<double>(runs);
}

// mdb-export's rows per second, whole process and with its start-up (the
// time mdb-count takes to open the same file and table) subtracted.
void MdbRates(const std::string& file, const std::string& table, uint64_t rows, double* whole,
              double* net) {
  std::string args = " '" + file + "' '" + table + "' > /dev/null 2>&1";
  double export_s = SecondsPerRun("mdb-export" + args);
  double startup_s = SecondsPerRun("mdb-count" + args);
  *whole = export_s > 0 ? static_cast<double>(rows) / export_s : -1;
  *net = export_s > startup_s && startup_s > 0 ? static_cast<double>(rows) / (export_s - startup_s)
                                               : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> targets;
  for (int i = 1; i + 1 < argc; i += 2) targets.emplace_back(argv[i], argv[i + 1]);
  if (targets.empty()) {
    std::string corpus = std::string(LIBUPDATER_SHARED_DIR) + "/corpus/";
    const char* env = std::getenv("LIBUPDATER_SHARED");
    if (env && *env) corpus = std::string(env) + "/corpus/";
    targets = {{corpus + "jackcess/compIndexTestV2000.mdb", "Table1"},
               {corpus + "jackcess/testIndexPropertiesV2000.mdb", "TableIgnoreNulls2"},
               {corpus + "jackcess/test2V2000.mdb", "MSP_PROJECTS"}};
  }
  bool have_mdb = std::system("command -v mdb-export > /dev/null 2>&1") == 0;
  std::printf("load average: %s\n", LoadAverage().c_str());
  std::printf("%-48s %6s %12s %12s %12s %12s %8s\n", "table", "rows", "scan/s", "export/s",
              "mdb/s", "mdb net/s", "ratio");
  for (const auto& [file, table] : targets) {
    jet::OpenOptions options;
    std::unique_ptr<jet::Database> db;
    platform::Status s = jet::Database::Open(file, options, &db);
    if (!s.ok()) {
      std::fprintf(stderr, "%s\n", s.ToString().c_str());
      return 1;
    }
    double scan = 0, exp = 0;
    uint64_t rows = 0;
    if (!OurRate(db.get(), table, false, &scan, &rows) ||
        !OurRate(db.get(), table, true, &exp, &rows)) {
      return 1;
    }
    double mdb = -1, mdb_net = -1;
    if (have_mdb) MdbRates(file, table, rows, &mdb, &mdb_net);
    std::string name = file.substr(file.find_last_of('/') + 1) + " " + table;
    auto cell = [](double v) {
      char buf[32];
      if (v > 0) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
      } else {
        std::snprintf(buf, sizeof buf, "n/a");
      }
      return std::string(buf);
    };
    // The ratio compares like with like: our export against mdb-export's
    // per-row work (start-up subtracted) when that can be measured.
    double base = mdb_net > 0 ? mdb_net : mdb;
    std::string ratio = base > 0 ? cell(exp / base) + "x" : "n/a";
    std::printf("%-48s %6llu %12s %12s %12s %12s %8s\n", name.c_str(),
                static_cast<unsigned long long>(rows), cell(scan).c_str(), cell(exp).c_str(),
                cell(mdb).c_str(), cell(mdb_net).c_str(), ratio.c_str());
  }
  std::printf("load average: %s\n", LoadAverage().c_str());
  return 0;
}
