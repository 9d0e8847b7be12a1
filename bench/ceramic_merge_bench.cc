// The ceramic merge against plain file copies of the same bytes.
//
//   ceramic_merge_bench [UNITS] [--logged]     (default 20000)
//
// Builds, in a scratch folder under $TMPDIR, a source library of UNITS units
// (three binary columns of 2-20 KB each, 200 groups in three levels, 100
// classes) and a target of UNITS units of which half share ids with the
// source (the target has the two upper group levels and half the classes).
// Then it times MergeLibrary of the source into the target, opened as a
// restore opens its working copy (no log; with --logged as a library, every
// commit logged), up to the target's close, with the temporary folder as
// file folder, and the same binary bytes written to a
// file in that folder, copied to a second file and deleted, one value at a
// time. Prints units per second, the ratio of the two times and the peak
// memory of the process while building and while merging.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "../tests/ceramic/support/ceramic_library.h"
#include "ceramic/merge_library.h"
#include "db/db_messages.h"
#include "db/library_table.h"
#include "jet/database.h"
#include "jet/table/table_def.h"

namespace {

namespace fs = std::filesystem;
using ceramic_test::Row;
using Clock = std::chrono::steady_clock;

constexpr int kTopGroups = 10;
constexpr int kMiddleGroups = 40;
constexpr int kLeafGroups = 150;
constexpr int kClasses = 100;
constexpr size_t kMinBinary = 2 * 1024;
constexpr size_t kMaxBinary = 20 * 1024;
const char* const kBinaryColumns[] = {"viewfile", "texfile", "modfile"};

// The binary value of column c of unit id, the same on every call.
std::string BinaryValue(int32_t id, int c) {
  std::mt19937 rng(static_cast<uint32_t>(id) * 3u + static_cast<uint32_t>(c));
  std::uniform_int_distribution<size_t> size(kMinBinary, kMaxBinary);
  std::string bytes(size(rng), '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  return bytes;
}

// The process's peak resident memory since the last ResetPeakMemory
// (VmHWM; getrusage's figure when /proc is not there).
long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }


Row UnitRow(int32_t id, int32_t groupid) {
  Row row = {{"id", ceramic_test::I32(id)},
             {"groupid", ceramic_test::I32(groupid)},
             {"name", ceramic_test::Text("单元 " + std::to_string(id))},
             {"class", ceramic_test::Text("C" + std::to_string(id % kClasses))},
             {"price", ceramic_test::Real(id * 1.25)}};
  for (int c = 0; c < 3; ++c) row[kBinaryColumns[c]] = ceramic_test::Bytes(BinaryValue(id, c));
  return row;
}

// The source: the whole tree, every class. The target: the two upper group
// levels (ids 1000 higher) and half the classes.
bool Build(const std::string& path, bool source, int units) {
  const ceramic_test::BenchTree tree{.top = kTopGroups,
                                     .middle = kMiddleGroups,
                                     .leaves = source ? kLeafGroups : 0,
                                     .classes = source ? kClasses : kClasses / 2,
                                     .class_step = source ? 1 : 2,
                                     .id_offset = source ? 0 : 1000};
  return ceramic_test::BuildBenchLibrary(path, tree, units, [&](int i) {
    // Source ids 1..n; target ids 1..n/2 and n+1..n+n/2.
    const int32_t id = source ? i + 1 : (i < units / 2 ? i + 1 : units + i + 1 - units / 2);
    const int32_t leaf = kTopGroups + kMiddleGroups + 1 + i % kLeafGroups;
    return UnitRow(id, source ? leaf : ceramic_test::BenchGroupParent(leaf, tree) + tree.id_offset);
  });
}

// Every binary value of the source written to a file in folder, copied to a
// second file and both deleted: the bytes' way through files without a
// database.
double PlainCopySeconds(const std::string& folder, int units) {
  const std::string from = folder + "/copy-from", to = folder + "/copy-to";
  Clock::time_point start = Clock::now();
  for (int32_t id = 1; id <= units; ++id) {
    for (int c = 0; c < 3; ++c) {
      std::string bytes = BinaryValue(id, c);
      std::ofstream(from, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
      fs::remove(from);
      fs::remove(to);
    }
  }
  // Generating the bytes is not copying: take it out.
  Clock::time_point generated = Clock::now();
  for (int32_t id = 1; id <= units; ++id) {
    for (int c = 0; c < 3; ++c) BinaryValue(id, c);
  }
  const double generation = std::chrono::duration<double>(Clock::now() - generated).count();
  return std::chrono::duration<double>(generated - start).count() - generation;
}

}  // namespace

int main(int argc, char** argv) {
  int units = 20000;
  bool logged = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--logged") {
      logged = true;
    } else {
      units = std::atoi(argv[i]);
    }
  }
  if (units < 2) {
    std::fprintf(stderr, "usage: %s [UNITS >= 2] [--logged]\n", argv[0]);
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root = fs::path(tmp != nullptr ? tmp : "/tmp") /
                        ("ceramic-merge-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "files");
  const std::string source = (root / "source.mdb").string(), target = (root / "target.mdb").string();

  Clock::time_point start = Clock::now();
  if (!Build(source, true, units) || !Build(target, false, units)) {
    std::fprintf(stderr, "cannot build the libraries in %s\n", root.c_str());
    return 1;
  }
  std::printf("built %d + %d units in %.1f s (source %.1f MB, target %.1f MB); peak memory %ld KB\n",
              units, units, std::chrono::duration<double>(Clock::now() - start).count(),
              static_cast<double>(fs::file_size(source)) / 1e6,
              static_cast<double>(fs::file_size(target)) / 1e6, PeakKilobytes());

  db::SetMessageSink([](const std::string& text, db::MessageIcon) {
    std::fprintf(stderr, "message: %s\n", text.c_str());
  });
  const bool working_copy = !logged;
  if (db::RegisterLibrary(source) == 0 ||
      (working_copy ? db::RegisterWorkingCopy(target) : db::RegisterLibrary(target)) == 0 ||
      db::SetAllFileFolders((root / "files").string()) == 0) {
    return 1;
  }
  ResetPeakMemory();
  start = Clock::now();
  ceramic::MergeTally tally;
  ceramic::MergeLibrary(&tally);
  const platform::Status closed = db::LibraryAt(1)->database()->Close();
  const double merge = std::chrono::duration<double>(Clock::now() - start).count();
  if (!closed.ok()) {
    std::fprintf(stderr, "%s\n", closed.ToString().c_str());
    return 1;
  }
  db::ClearLibrariesForTesting();
  std::printf("%s\n", ceramic::MergeSummary(tally, (root / "files").string()).c_str());
  std::printf("merge into a %s: %.1f s, %.0f units/s; peak memory %ld KB\n",
              working_copy ? "working copy" : "logged library", merge, units / merge,
              PeakKilobytes());

  const double copy = PlainCopySeconds((root / "files").string(), units);
  std::printf("plain file copies of the same bytes: %.2f s; merge / copy = %.1f\n", copy,
              merge / copy);
  fs::remove_all(root);
  return 0;
}
