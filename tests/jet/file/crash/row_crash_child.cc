// The child of the row kill test: opens FILE for writing and inserts rows
// into TABLE (two text columns: a = "crash <n>", b = RowFiller(n); a third,
// Long Integer column gets CrashId(n)), each
// insert its own commit, numbering on from the largest n already there,
// forever; writes "<n>\n" to standard output after each Insert returns.
// With `paced`, it reads a count from standard input before each batch and
// makes that many inserts (a test's readers then keep up with it); it ends
// at the end of its input.
//
//   jet_row_crash_child FILE TABLE [paced]
#include <cstdio>
#include <cstring>
#include <string>

#include "jet/database.h"
#include "row_workload.h"

namespace {

int Fail(const platform::Status& s) {
  std::fprintf(stderr, "jet_row_crash_child: %s\n", s.ToString().c_str());
  return 2;
}

// Small enough that a run of a few milliseconds checkpoints.
constexpr uint64_t kCheckpointLogBytes = 32 * 1024;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: jet_row_crash_child FILE TABLE\n");
    return 2;
  }
  jet::OpenOptions options;
  options.writable = true;
  options.pager.checkpoint_log_bytes = kCheckpointLogBytes;
  std::unique_ptr<jet::Database> db;
  platform::Status s = jet::Database::Open(argv[1], options, &db);
  if (!s.ok()) return Fail(s);
  std::vector<uint32_t> present;
  s = jet_crash::ReadCrashRows(db.get(), argv[2], &present, nullptr);
  if (!s.ok()) return Fail(s);
  std::shared_ptr<const jet::TableDef> def;
  s = db->GetTable(argv[2], &def);
  if (!s.ok()) return Fail(s);
  uint32_t last = present.empty() ? 0 : present.back();
  bool paced = argc > 3 && std::strcmp(argv[3], "paced") == 0;
  unsigned granted = 0;
  for (uint32_t i = last + 1;; ++i) {
    if (paced && granted == 0 && std::scanf("%u", &granted) != 1) return 0;
    if (paced) --granted;
    std::vector<jet::Value> row = jet_crash::CrashRow(i, def->columns.size());
    jet::RowId id;
    s = db->Insert(argv[2], &row, &id);
    if (!s.ok()) return Fail(s);
    std::printf("%u\n", i);
    std::fflush(stdout);
  }
}
