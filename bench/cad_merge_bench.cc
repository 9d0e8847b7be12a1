// CAD cell merge benchmark (not a test): cells per second of MergeCadCells
// from a source of CELLS cells into a target of CELLS cells that shares
// half the source's locations (the other half inserted with their groups
// matched or created by names), against the engine's own rate of
// single-row inserts into kvcell (each its own commit) measured in the
// same run on a copy of the same target. Each merged cell costs a lookup,
// an update or insert and an info write, so the goal is a merge rate of at
// least a quarter of the insert rate. The merge runs twice on copies of the
// target: opened as a restore opens its working copy (no log) and opened
// as a library (every commit logged), each timed up to its close. The peak
// resident size before and after the merges shows that memory stays
// bounded; the load average is printed so a noisy run can be recognised.
//
//   cad_merge_bench [CELLS]   (default 20000; inserts timed: a quarter as many)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cad/cad_cell_merge.h"
#include "cad_fixture.h"
#include "db/ado_database.h"
#include "jet/database.h"
#include "ui/progress_window.h"

namespace {

namespace fs = std::filesystem;
using cad_test::CadLibrary;
using cad_test::CellRow;

// Groups per level: kTop top-level groups with kChildren children each.
constexpr int kTop = 10;
constexpr int kChildren = 10;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a.empty() ? "unknown" : a + " " + b + " " + c;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Location(size_t i) { return "Cells\\Bench\\cell_" + std::to_string(i) + ".dwg"; }

// Cells first..first+count, filed round-robin under the child groups; the
// source's group tree adds one child per top group that the target lacks.
CadLibrary Library(size_t first, size_t count, bool source) {
  CadLibrary library;
  const int children = source ? kChildren + 1 : kChildren;
  const int32_t base = source ? 1000 : 0;  // the source's groupids differ from the target's
  for (int t = 0; t < kTop; ++t) {
    const int32_t top = base + 1 + t * (children + 1);
    library.groups.push_back({top, 0, "Top " + std::to_string(t)});
    for (int c = 0; c < children; ++c) {
      library.groups.push_back({top + 1 + c, top, "Child " + std::to_string(c)});
    }
  }
  for (size_t i = first; i < first + count; ++i) {
    const size_t top = i % kTop;
    const size_t child = i / kTop % static_cast<size_t>(children);
    const auto& group = library.groups[top * static_cast<size_t>(children + 1) + 1 + child];
    library.cells.push_back(CellRow{
        group.groupid, Location(i), "Cell " + std::to_string(i), static_cast<int16_t>(i % 100),
        "standard", i % 3 == 0 ? std::nullopt : std::optional<std::string>("info"), 1, 0});
  }
  return library;
}

bool Make(const fs::path& path, const CadLibrary& library) {
  fs::remove(path);
  fs::remove(path.string() + "-log");
  platform::Status s = cad_test::CreateCadLibrary(path.string(), library);
  if (!s.ok()) std::fprintf(stderr, "%s: %s\n", path.c_str(), s.ToString().c_str());
  return s.ok();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t cells = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const size_t inserts = cells / 4 > 100 ? cells / 4 : 100;
  std::printf("load before: %s\n", LoadAverage().c_str());
  const fs::path folder = fs::temp_directory_path() / "cad_merge_bench";
  fs::create_directories(folder);
  const fs::path source = folder / "upgradecad.mdb";
  const fs::path target = folder / "kvlib.mdb";
  const fs::path copy = folder / "kvlib-inserts.mdb";
  auto start = std::chrono::steady_clock::now();
  if (!Make(target, Library(0, cells, false)) || !Make(source, Library(cells / 2, cells, true)))
    return 1;
  fs::remove(copy);
  fs::copy_file(target, copy);
  std::printf("fixtures  %zu + %zu cells built in %.2f s\n", cells, cells, Seconds(start));

  // The engine's single-row inserts into kvcell, each its own commit.
  {
    jet::OpenOptions options;
    options.writable = true;
    std::unique_ptr<jet::Database> db;
    platform::Status s = jet::Database::Open(copy.string(), options, &db);
    if (!s.ok()) return std::fprintf(stderr, "%s\n", s.ToString().c_str()), 1;
    start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < inserts; ++i) {
      std::vector<jet::Value> row = {jet::Value::Null(),
                                     jet::Value::Int32(2),
                                     jet::Value::Text(Location(10 * cells + i)),
                                     jet::Value::Text("Cell"),
                                     jet::Value::Int16(1),
                                     jet::Value::Text("standard"),
                                     jet::Value::Text("info"),
                                     jet::Value::Null()};
      jet::RowId id;
      s = db->Insert("kvcell", &row, &id);
      if (!s.ok()) return std::fprintf(stderr, "%s\n", s.ToString().c_str()), 1;
    }
  }
  const double insert_seconds = Seconds(start);
  const double insert_rate = static_cast<double>(inserts) / insert_seconds;
  std::printf("insert    %8zu rows  %8.2f s %10.0f rows/s   load %s\n", inserts, insert_seconds,
              insert_rate, LoadAverage().c_str());

  const long peak_before = PeakKilobytes();
  bool whole = true;
  for (bool logged : {false, true}) {
    const fs::path merged = folder / (logged ? "kvlib-logged.mdb" : "kvlib-working.mdb");
    fs::remove(merged);
    fs::copy_file(target, merged);
    std::unique_ptr<db::CADODataBase> from;
    std::unique_ptr<db::CADODataBase> to;
    if (!db::OpenLibraryDatabase(source.string(), &from) ||
        !(logged ? db::OpenLibraryDatabase(merged.string(), &to)
                 : db::OpenWorkingCopyDatabase(merged.string(), &to))) {
      return 1;
    }
    ui::CProgressWindow progress;
    progress.CreateModeless();
    progress.SetRange(0, static_cast<int>(cells));
    progress.ShowWindow();
    progress.SetPosition(0);
    int counter = 0;
    start = std::chrono::steady_clock::now();
    cad::CadMergeSummary summary = cad::MergeCadCells(*from, *to, progress, counter);
    platform::Status closed = to->database()->Close();
    const double merge_seconds = Seconds(start);
    progress.DestroyWindow();
    from.reset();
    to.reset();
    if (!closed.ok()) return std::fprintf(stderr, "%s\n", closed.ToString().c_str()), 1;
    const double merge_rate = static_cast<double>(cells) / merge_seconds;
    std::printf("merge     %8zu cells %8.2f s %10.0f cells/s  %s  load %s\n", cells, merge_seconds,
                merge_rate, logged ? "logged      " : "working copy", LoadAverage().c_str());
    std::printf("          %s\n", cad::FormatCadMergeSummary(summary).c_str());
    std::printf("ratio     merge/insert %.2f (goal >= 0.25)\n", merge_rate / insert_rate);
    whole = whole && summary.skipped == 0 && counter == static_cast<int>(cells);
  }
  std::printf("peak RSS  %ld KB before the merges, %ld KB after\n", peak_before, PeakKilobytes());
  fs::remove_all(folder);
  return whole ? 0 : 1;
}
