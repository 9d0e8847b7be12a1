// Compaction benchmark (not a test): MB/s compacting a library of about
// 50 MB built here (units with a model and a picture as long values, a
// primary key and a name index, every fifth unit deleted so there is
// something to reclaim), and the ratio of its time to a plain file copy of
// the same file in the same run (the copy: read and write through the
// platform file system, synced like the compacted copy). The machine's load
// average is printed with the figures so a noisy run can be recognised.
//
//   compact_bench [MEGABYTES]    (default 50)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jet/compact/compact.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "platform/file_system.h"

namespace {

namespace fs = std::filesystem;
using jet::Value;
using platform::Status;
using Clock = std::chrono::steady_clock;

constexpr size_t kModelBytes = 96 * 1024;
constexpr size_t kPictureBytes = 24 * 1024;
constexpr int kDeleteEvery = 5;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a.empty() ? "unknown" : a + " " + b + " " + c;
}

bool Check(const Status& s, const char* what) {
  if (!s.ok()) std::fprintf(stderr, "%s: %s\n", what, s.ToString().c_str());
  return s.ok();
}

std::string Bytes(size_t n, int seed) {
  std::string b(n, '\0');
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return b;
}

bool BuildLibrary(const std::string& path, size_t megabytes) {
  using T = jet::ColumnType;
  jet::CreateDatabaseOptions c;
  jet::NewTable unit;
  unit.name = "unit";
  unit.columns = {{"id", T::kInt32}, {"name", T::kText, 64}, {"model", T::kLongBinary},
                  {"picture", T::kLongBinary}};
  unit.indexes = {{"PrimaryKey", {"id"}, true}, {"name", {"name"}}};
  c.tables = {unit};
  if (!Check(jet::CreateDatabase(path, c), "create")) return false;
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions o;
  o.writable = true;
  o.pager.sync = jet::SyncMode::kNever;
  if (!Check(jet::Database::Open(path, o, &db), "open")) return false;
  const int units = static_cast<int>(megabytes * 1024 * 1024 / (kModelBytes + kPictureBytes));
  std::vector<jet::RowId> ids(static_cast<size_t>(units));
  if (!Check(db->Begin(), "begin")) return false;
  for (int i = 0; i < units; ++i) {
    std::vector<Value> row = {Value::Int32(i), Value::Text("unit " + std::to_string(i)),
                              Value::Binary(Bytes(kModelBytes, i)),
                              Value::Binary(Bytes(kPictureBytes, -i))};
    if (!Check(db->Insert("unit", &row, &ids[static_cast<size_t>(i)]), "insert")) return false;
    if (i % 32 == 31 && !(Check(db->Commit(), "commit") && Check(db->Begin(), "begin"))) return false;
  }
  if (!Check(db->Commit(), "commit")) return false;
  for (int i = 0; i < units; i += kDeleteEvery) {
    if (!Check(db->Delete("unit", ids[static_cast<size_t>(i)]), "delete")) return false;
  }
  return Check(db->Close(), "close");
}

// A plain copy: read and write in 1 MB pieces, then sync.
Status PlainCopy(const std::string& from, const std::string& to) {
  platform::FileSystem* fs = platform::FileSystem::Default();
  std::unique_ptr<platform::RandomAccessFile> in;
  std::unique_ptr<platform::RandomAccessFile> out;
  PLATFORM_RETURN_IF_ERROR(fs->Open(from, platform::OpenMode::kReadOnly, &in));
  PLATFORM_RETURN_IF_ERROR(fs->Open(to, platform::OpenMode::kCreateOrTruncate, &out));
  std::vector<uint8_t> buffer(1 << 20);
  for (uint64_t at = 0;;) {
    size_t got = 0;
    PLATFORM_RETURN_IF_ERROR(in->ReadAt(at, buffer, &got));
    if (got == 0) break;
    PLATFORM_RETURN_IF_ERROR(out->WriteAt(at, std::span<const uint8_t>(buffer.data(), got)));
    at += got;
  }
  return out->Sync();
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 50;
  const fs::path dir =
      fs::temp_directory_path() /
      ("compact_bench_" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const std::string library = (dir / "library.mdb").string();
  const std::string copy = (dir / "copy.mdb").string();
  const std::string compacted = (dir / "compacted.mdb").string();
  int rc = 1;
  if (BuildLibrary(library, megabytes)) {
    const double mb = static_cast<double>(fs::file_size(library)) / (1024.0 * 1024.0);
    Clock::time_point t = Clock::now();
    if (Check(PlainCopy(library, copy), "copy")) {
      const double copy_seconds = Seconds(t);
      t = Clock::now();
      jet::CompactStats stats;
      if (Check(jet::CompactDatabase(library, compacted, jet::CompactOptions{}, &stats), "compact")) {
        const double compact_seconds = Seconds(t);
        std::printf("library %.1f MB (%llu rows), compacted %.1f MB\n", mb,
                    static_cast<unsigned long long>(stats.rows),
                    static_cast<double>(stats.dest_bytes) / (1024.0 * 1024.0));
        std::printf("plain copy   %8.3f s  %8.1f MB/s\n", copy_seconds, mb / copy_seconds);
        std::printf("compaction   %8.3f s  %8.1f MB/s  (%.1fx the copy's time; target 5x)\n",
                    compact_seconds, mb / compact_seconds, compact_seconds / copy_seconds);
        std::printf("load average %s\n", LoadAverage().c_str());
        rc = 0;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
