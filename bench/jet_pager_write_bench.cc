// Pager write benchmark (not a test): commits shaped like single-row
// inserts (a few dozen bytes in a data page, a counter in the table
// definition page, two index pages), each its own transaction, with the
// write-ahead log and checkpoints on. Prints commits per second, log bytes
// per commit, checkpoints and the machine's load, for each sync mode.
//
//   jet_pager_write_bench [COMMITS]     default 100000
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jet/file/pager.h"
#include "platform/file_system.h"

namespace {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kInitialPages = 16;
constexpr uint32_t kTableDefPage = 2;
constexpr uint32_t kIndexPages[2] = {3, 4};
constexpr size_t kRowBytes = 48;
constexpr uint32_t kRowsPerPage = 70;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line.empty() ? "unknown" : line;
}

bool Check(const platform::Status& s) {
  if (!s.ok()) std::fprintf(stderr, "jet_pager_write_bench: %s\n", s.ToString().c_str());
  return s.ok();
}

bool Run(const char* name, jet::SyncMode sync, uint32_t commits) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "jet_pager_write_bench";
  std::filesystem::create_directories(dir);
  std::string path = (dir / "bench.mdb").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> zeros(static_cast<size_t>(kInitialPages) * kPageSize, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  jet::PagerOptions options;
  options.writable = true;
  options.sync = sync;
  std::unique_ptr<jet::Pager> pager;
  if (!Check(jet::Pager::Open(platform::FileSystem::Real(), path, options, &pager))) return false;
  pager->Configure(kPageSize, 0);
  uint64_t log_bytes = 0;
  jet::PageNumber data_page = 0;
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpu_start = std::clock();
  for (uint32_t i = 0; i < commits; ++i) {
    if (!Check(pager->BeginTransaction())) return false;
    uint8_t* p = nullptr;
    if (i % kRowsPerPage == 0) {
      if (!Check(pager->AppendPage(&data_page, &p))) return false;
    } else if (!Check(pager->GetPageForWrite(data_page, &p))) {
      return false;
    }
    size_t slot = i % kRowsPerPage;
    p[2 + 2 * slot] = static_cast<uint8_t>(i);
    for (size_t k = 0; k < kRowBytes; ++k) p[kPageSize - (slot + 1) * kRowBytes + k] = static_cast<uint8_t>(i + k);
    if (!Check(pager->GetPageForWrite(kTableDefPage, &p))) return false;
    std::memcpy(p + 16, &i, sizeof i);
    for (uint32_t index_page : kIndexPages) {
      if (!Check(pager->GetPageForWrite(index_page, &p))) return false;
      size_t at = 64 + (i * 13) % 3000;
      std::memmove(p + at + 12, p + at, 200);  // an entry pushed in
      std::memcpy(p + at, &i, sizeof i);
    }
    uint64_t before = pager->log_size();
    if (!Check(pager->Commit())) return false;
    if (pager->log_size() > before) log_bytes += pager->log_size() - before;
  }
  if (!Check(pager->Close())) return false;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Processor time as well: on a loaded machine it shows what one free core would do.
  double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  std::printf("%-22s %7u commits %8.0f commits/s (%8.0f per CPU second) %5.0f log bytes/commit "
              "%3llu checkpoints\n",
              name, commits, commits / seconds, cpu > 0 ? commits / cpu : 0.0,
              static_cast<double>(log_bytes) / commits,
              static_cast<unsigned long long>(pager->checkpoints()));
  std::filesystem::remove_all(dir);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t commits = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  std::printf("load average: %s\n", LoadAverage().c_str());
  bool ok = Run("sync at checkpoints", jet::SyncMode::kCheckpoint, commits) &&
            Run("no sync", jet::SyncMode::kNever, commits) &&
            Run("sync every commit", jet::SyncMode::kEveryCommit, std::min<uint32_t>(commits, 2000));
  std::printf("load average: %s\n", LoadAverage().c_str());
  return ok ? 0 : 1;
}
