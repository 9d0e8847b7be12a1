// Restore benchmark (not a test): the real libupdater executable, timed as
// whole processes on an installation built here, against `cp` of the same
// files in the same run.
//
//   restore_bench [UNITS] [--libupdater PATH] [--runs N] [--fixtures DIR] [--events]
//
//   UNITS         ceramic units in the installed library (default 20000);
//                 the CAD library gets 1.5 cells per unit
//   --libupdater  the executable to time (default: the build's libupdater)
//   --runs        rounds, each timing every figure once (default 3); the
//                 medians are printed at the end
//   --fixtures    keeps the four generated libraries in DIR and reuses them
//                 on a later run with the same UNITS (for 20,000 units they
//                 hold 1.6 GB)
//   --events      prints the file events each restore made, with their times
//
// The installation, in a scratch folder under $TMPDIR:
//   bin/libupdater, bin/upgrade.mdb, bin/upgradecad.mdb   the executable and
//       the update images beside it
//   product/library/00000000.mdb    the ceramic library: UNITS units with
//       three binary columns of 2-20 KB of random bytes each, in category
//       groups three levels deep (10, 40, 100), 50 classes
//   product/acad/system/kvlib.mdb   the CAD library: 1.5 * UNITS cells in
//       10 top groups of 10 children
//   registry.reg (as $LIBUPDATER_REGISTRY), both Locations at product/
// The ceramic update image holds UNITS units in groups three levels deep
// (10, 40, 150: the library's groups under other ids, which the merge
// finds by their names, and 50 third-level groups the merge creates) and
// 100 classes; half its ids are in the library (their names, groups and
// binary bytes differ), half are new. The CAD update image
// holds as many cells as the library, half at locations the library has
// (other names), half new, and one more child group per top group.
//
// Each round, on a fresh copy of the installation (copied, then synced, so
// no write-back of the copy runs during a timed process; then one untimed
// cp of the ceramic pair, since on ext4 the first large write after that
// copy pays seconds for finding free blocks that no later write pays):
//   floor    `cp LIBRARY UPDATE_IMAGE DIR/` as one process, for each
//            library, and `cp LIBRARY DIR/` (the copy step's floor); also,
//            apart and not in the floor, `sync` of cp's two copies (what
//            writing them to the disk would add)
//   backup   libupdater '<type>backup</type>…<quiet>1</quiet>', the .bak
//            files removed first so that each run writes them new
//   restore  libupdater '<type>restore</type>…<quiet>1</quiet>'
// each a whole process: wall time from spawn to wait4, and the child's peak
// resident size from wait4's rusage (through a small intermediary process,
// see SpawnMain).
//
// The steps of a restore are timed from outside: the library folders are
// watched with inotify while the process runs, and a step is the time
// between the file events that begin and end it (the event's time is when
// this program reads it, a little late, later under load; the kernel merges
// an event with the same one still unread, so when the merge's close and
// the replace's sync fall together the CAD replace reads as 0 s and its
// time counts in the merge):
//   open        L.lock created -> L.restoring created (the lock, the update
//               image and the library opened, leftovers removed)
//   copy        L.restoring created -> L.restoring closed after writing
//   merge       -> L.restoring last closed after writing (or its log
//               deleted: a build that keeps one) before the compaction or
//               the replace's sync: the merge closed, every change in the
//               copy's file
//   compaction  -> L.restoring.compacting renamed over L.restoring (ceramic)
//   replace     -> L.lock deleted (synced, renamed over L, folder synced,
//               the lock released)
// A task is L.lock created -> deleted; what lies outside both tasks
// (start-up, exit) is printed apart. The log the executable writes carries
// timestamps of whole seconds and no line per step, so it is not used for
// times.
//
// After each restore the results are checked (not timed): the ceramic
// library holds UNITS + UNITS/2 units, a unit the update changed and a unit
// it added hold the update image's bytes, the CAD library holds every cell
// of both, a changed cell has the update image's name, and the log's
// summary lines count what the fixture makes. A check that fails ends the
// benchmark with exit code 1, so a broken restore is never reported as a
// fast one.
//
// Targets printed next to the figures (for 20,000 units): the ceramic
// restore within 3 times its floor, the CAD restore (30,000 cells) within
// 2 times its floor, the restore process's peak memory at most 64 MB. The
// machine's load average is printed with each round and the medians, so a
// noisy run can be recognised. Linux only (inotify, /proc/loadavg).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/ceramic/support/ceramic_library.h"
#include "cad_fixture.h"
#include "jet/database.h"
#include "jet/table/table_cursor.h"
#include "jet/table/table_def.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ceramic_test::Row;
using Clock = std::chrono::steady_clock;

// ---- The fixture ---------------------------------------------------------

constexpr int kTopGroups = 10;
constexpr int kMiddleGroups = 40;
constexpr int kLeafGroups = 150;        // in the update image
constexpr int kLibraryLeafGroups = 100;  // in the library: the first 100 of them
constexpr int kClasses = 100;
constexpr size_t kMinBinary = 2 * 1024;
constexpr size_t kMaxBinary = 20 * 1024;
const char* const kBinaryColumns[] = {"viewfile", "texfile", "modfile"};
constexpr int kCadTop = 10;
constexpr int kCadChildren = 10;
// Written last into a --fixtures folder: what the files there were built for.
constexpr char kFixtureStamp[] = "restore_bench.fixture";
constexpr int kFixtureVersion = 2;

constexpr char kBranch[] = "Bench";
constexpr char kCeramicName[] = "00000000.mdb";
constexpr char kCadName[] = "kvlib.mdb";
constexpr char kCeramicUpdateName[] = "upgrade.mdb";
constexpr char kCadUpdateName[] = "upgradecad.mdb";

// The binary value of column c of unit id as the library (version 0) or
// the update image (version 1) holds it: random bytes of a random size,
// the same on every call.
std::string BinaryValue(int32_t id, int c, int version) {
  std::mt19937 rng(static_cast<uint32_t>(id) * 7u + static_cast<uint32_t>(c) * 2u +
                   static_cast<uint32_t>(version));
  std::uniform_int_distribution<size_t> size(kMinBinary, kMaxBinary);
  std::string bytes(size(rng), '\0');
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const uint32_t word = static_cast<uint32_t>(rng());
    std::memcpy(&bytes[i], &word, 4);
  }
  for (size_t i = bytes.size() / 4 * 4; i < bytes.size(); ++i) bytes[i] = static_cast<char>(rng());
  return bytes;
}

// The update image's tree (its ids as they are) and the library's: the
// first kLibraryLeafGroups leaves, every id 1000 higher, half the classes.
ceramic_test::BenchTree CeramicTree(bool update) {
  return {.top = kTopGroups,
          .middle = kMiddleGroups,
          .leaves = update ? kLeafGroups : kLibraryLeafGroups,
          .classes = update ? kClasses : kClasses / 2,
          .class_step = update ? 1 : 2,
          .id_offset = update ? 0 : 1000};
}

// Units of the update image: 1..units. Units of the library: 1..units/2
// (in the image too) and units+1..units+(units-units/2) (its own).
int32_t LibraryUnitId(int i, int units) {
  return i < units / 2 ? i + 1 : units + i + 1 - units / 2;
}
int SharedUnits(int units) { return units / 2; }
int NewUnits(int units) { return units - units / 2; }


std::string UnitName(int32_t id, int version) {
  return (version == 0 ? "旧单元 " : "单元 ") + std::to_string(id);
}

Row UnitRow(int32_t id, int32_t groupid, int version) {
  Row row = {{"id", ceramic_test::I32(id)},
             {"groupid", ceramic_test::I32(groupid)},
             {"name", ceramic_test::Text(UnitName(id, version))},
             {"class", ceramic_test::Text("C" + std::to_string(id % kClasses))},
             {"manuf", ceramic_test::Text("厂家")},
             {"price", ceramic_test::Real(id * 1.25 + version)}};
  for (int c = 0; c < 3; ++c) {
    row[kBinaryColumns[c]] = ceramic_test::Bytes(BinaryValue(id, c, version));
  }
  return row;
}

// The ceramic update image (update true) or the installed library.
bool BuildCeramic(const std::string& path, bool update, int units) {
  const ceramic_test::BenchTree tree = CeramicTree(update);
  const int32_t first_leaf = tree.top + tree.middle + 1;
  return ceramic_test::BuildBenchLibrary(path, tree, units, [&](int i) {
    if (update) return UnitRow(i + 1, first_leaf + i % tree.leaves, 1);
    return UnitRow(LibraryUnitId(i, units), first_leaf + i % tree.leaves + tree.id_offset, 0);
  });
}

std::string CellLocation(size_t i) { return "Cells\\Bench\\cell_" + std::to_string(i) + ".dwg"; }
std::string CellName(size_t i, bool update) {
  return "Cell " + std::to_string(i) + (update ? " (updated)" : "");
}

// The CAD library: cells 0..cells-1. The update image: cells
// cells/2..cells/2+cells-1 under groups of other ids, with one more child
// group per top group.
bool BuildCad(const std::string& path, bool update, size_t cells) {
  cad_test::CadLibrary library;
  const int children = update ? kCadChildren + 1 : kCadChildren;
  const int32_t base = update ? 1000 : 0;
  for (int t = 0; t < kCadTop; ++t) {
    const int32_t top = base + 1 + t * (children + 1);
    library.groups.push_back({top, 0, "Top " + std::to_string(t)});
    for (int c = 0; c < children; ++c) {
      library.groups.push_back({top + 1 + c, top, "Child " + std::to_string(c)});
    }
  }
  const size_t first = update ? cells / 2 : 0;
  for (size_t i = first; i < first + cells; ++i) {
    const size_t top = i % kCadTop;
    const size_t child = i / kCadTop % static_cast<size_t>(children);
    const cad_test::GroupRow& group =
        library.groups[top * static_cast<size_t>(children + 1) + 1 + child];
    library.cells.push_back(cad_test::CellRow{
        group.groupid, CellLocation(i), CellName(i, update),
        static_cast<int16_t>(update ? 2 : 1), "standard",
        i % 3 == 0 ? std::nullopt : std::optional<std::string>("info " + std::to_string(i)), 1,
        0});
  }
  platform::Status s = cad_test::CreateCadLibrary(path, library);
  if (!s.ok()) std::fprintf(stderr, "%s: %s\n", path.c_str(), s.ToString().c_str());
  return s.ok();
}

size_t CadCells(int units) { return static_cast<size_t>(units) * 3 / 2; }

std::string StampText(int units) {
  return "version " + std::to_string(kFixtureVersion) + " units " + std::to_string(units) + "\n";
}

// The four libraries in folder, built unless a stamp says they were built
// for these units.
bool MakeFixtures(const fs::path& folder, int units, bool* built) {
  *built = false;
  const fs::path stamp = folder / kFixtureStamp;
  {
    std::ifstream in(stamp);
    std::stringstream text;
    text << in.rdbuf();
    if (in && text.str() == StampText(units)) return true;
  }
  fs::create_directories(folder);
  fs::remove(stamp);
  for (const char* name : {kCeramicName, kCadName, kCeramicUpdateName, kCadUpdateName}) {
    fs::remove(folder / name);
    fs::remove(folder / (std::string(name) + "-log"));
  }
  if (!BuildCeramic((folder / kCeramicUpdateName).string(), true, units) ||
      !BuildCeramic((folder / kCeramicName).string(), false, units) ||
      !BuildCad((folder / kCadUpdateName).string(), true, CadCells(units)) ||
      !BuildCad((folder / kCadName).string(), false, CadCells(units))) {
    return false;
  }
  std::ofstream(stamp) << StampText(units);
  *built = true;
  return true;
}

// ---- The installation ----------------------------------------------------

struct Installation {
  fs::path root;
  fs::path Exe() const { return root / "bin/libupdater"; }
  fs::path CeramicUpdate() const { return root / "bin" / kCeramicUpdateName; }
  fs::path CadUpdate() const { return root / "bin" / kCadUpdateName; }
  fs::path Product() const { return root / "product"; }
  fs::path Ceramic() const { return Product() / "library" / kCeramicName; }
  fs::path Cad() const { return Product() / "acad/system" / kCadName; }
  fs::path Registry() const { return root / "registry.reg"; }
  fs::path Temporary() const { return root / "tmp"; }
  fs::path Log() const { return root / "updater.log"; }
  fs::path Floor() const { return root / "floor"; }
};

// A fresh installation under install.root from the fixtures and the
// executable, written through to the disk.
void Install(const Installation& install, const fs::path& fixtures, const fs::path& exe) {
  fs::remove_all(install.root);
  for (const fs::path& folder : {install.root / "bin", install.Ceramic().parent_path(),
                                 install.Cad().parent_path(), install.Temporary(), install.Floor()}) {
    fs::create_directories(folder);
  }
  fs::copy_file(exe, install.Exe());
  fs::copy_file(fixtures / kCeramicUpdateName, install.CeramicUpdate());
  fs::copy_file(fixtures / kCadUpdateName, install.CadUpdate());
  fs::copy_file(fixtures / kCeramicName, install.Ceramic());
  fs::copy_file(fixtures / kCadName, install.Cad());
  const std::string key = std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARazodova\\") + kBranch + "\\";
  const std::string product = install.Product().string();
  std::ofstream(install.Registry(), std::ios::binary)
      << "REGEDIT4\r\n\r\n"
      << key << "ceramic]\r\n\"Location\"=\"" << product << "\"\r\n\r\n"
      << key << "general]\r\n\"Location\"=\"" << product << "\"\r\n";
  sync();
}

// ---- Processes -----------------------------------------------------------

struct ProcessRun {
  bool ok = false;        // started and exited with 0
  double seconds = 0;     // spawn to wait4
  long peak_kb = 0;       // the child's ru_maxrss
  Clock::time_point start;
};

// Spawns argv (argv[0] looked up in PATH) with envp, standard output and
// error appended to the files named, and waits for it. -1: not started.
pid_t SpawnAndWait(char* const* argv, char* const* envp, const char* out, const char* err,
                   Clock::time_point* start, int* status, rusage* usage) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err, O_WRONLY | O_CREAT | O_APPEND, 0600);
  *start = Clock::now();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(rc));
    return -1;
  }
  return wait4(pid, status, 0, usage) == pid ? pid : -1;
}

// This program started as `restore_bench --spawn RESULT OUT ERR PROGRAM
// ARG...`: runs PROGRAM with this environment and writes to RESULT its
// start (steady clock, ns), wall seconds, peak resident KB and wait status.
//
// The benchmark times every process through this intermediary. A child
// spawned by the benchmark itself would report the benchmark's own peak
// resident size as its ru_maxrss whenever that is larger (the memory the
// child shares with its parent until exec counts as the child's, and the
// benchmark is large after building the fixtures); this small process's
// children report their own.
int SpawnMain(int argc, char** argv) {
  if (argc < 6) return 2;
  Clock::time_point start;
  int status = 0;
  rusage usage{};
  if (SpawnAndWait(argv + 5, environ, argv[3], argv[4], &start, &status, &usage) < 0) return 1;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long long start_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
  std::ofstream(argv[2]) << start_ns << " " << seconds << " " << usage.ru_maxrss << " " << status
                         << "\n";
  return 0;
}

// Runs argv[0] (looked up in PATH) to its end with env (nullptr: this
// process's environment), standard output and error appended to the files
// named; timed by the --spawn intermediary.
ProcessRun Run(const std::vector<std::string>& argv, const std::vector<std::string>* env,
               const fs::path& out, const fs::path& err) {
  const fs::path result = out.string() + ".run";
  fs::remove(result);
  std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string(), "--spawn",
                                   result.string(), out.string(), err.string()};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> arg_pointers;
  for (std::string& a : args) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  std::vector<std::string> env_copy = env != nullptr ? *env : std::vector<std::string>();
  std::vector<char*> env_pointers;
  for (std::string& e : env_copy) env_pointers.push_back(e.data());
  env_pointers.push_back(nullptr);
  ProcessRun run;
  int status = 0;
  rusage usage{};
  if (SpawnAndWait(arg_pointers.data(), env != nullptr ? env_pointers.data() : environ,
                   out.c_str(), err.c_str(), &run.start, &status, &usage) < 0 ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cannot run %s\n", argv[0].c_str());
    return run;
  }
  long long start_ns = 0;
  int child_status = -1;
  std::ifstream(result) >> start_ns >> run.seconds >> run.peak_kb >> child_status;
  run.start = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(start_ns)));
  run.ok = WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0;
  if (!run.ok) std::fprintf(stderr, "%s ended with status %d\n", argv[0].c_str(), child_status);
  return run;
}

Clock::time_point End(const ProcessRun& run) {
  return run.start + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(run.seconds));
}

ProcessRun RunUpdater(const Installation& install, const std::string& type) {
  const std::string tail = "<type>" + type + "</type><regpath>" + kBranch +
                           "</regpath><quiet>1</quiet><log>" + install.Log().string() + "</log>";
  const std::vector<std::string> env = {"LIBUPDATER_REGISTRY=" + install.Registry().string(),
                                        "TMPDIR=" + install.Temporary().string(),
                                        "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  return Run({install.Exe().string(), tail}, &env, install.root / "stdout.txt",
             install.root / "stderr.txt");
}

// `cp FILES... DIR/` as one process, then (sync_seconds given) `sync` of
// the copies as another: what writing them to the disk adds, which cp
// alone leaves to the kernel. The copies are removed and the removal
// synced afterwards (not timed).
ProcessRun Copy(const Installation& install, const std::vector<fs::path>& files,
                double* sync_seconds = nullptr) {
  std::vector<std::string> argv = {"cp"};
  for (const fs::path& f : files) argv.push_back(f.string());
  argv.push_back(install.Floor().string() + "/");
  ProcessRun run = Run(argv, nullptr, install.root / "cp.out", install.root / "cp.err");
  if (sync_seconds != nullptr) {
    std::vector<std::string> sync_argv = {"sync"};
    for (const fs::path& f : files) sync_argv.push_back((install.Floor() / f.filename()).string());
    const ProcessRun synced = Run(sync_argv, nullptr, install.root / "cp.out", install.root / "cp.err");
    *sync_seconds = synced.ok ? synced.seconds : -1;
  }
  for (const fs::path& f : files) fs::remove(install.Floor() / f.filename());
  sync();
  return run;
}

// ---- File events ---------------------------------------------------------

struct FileEvent {
  Clock::time_point at;  // when this program read it
  uint32_t mask = 0;
  std::string name;  // the file's name in its folder
};

// Records names created, deleted, renamed and closed after writing in some
// folders, on a thread of its own, from Start to Stop.
class FolderWatch {
 public:
  ~FolderWatch() { Stop(); }

  bool Start(const std::vector<fs::path>& folders) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) return false;
    for (const fs::path& folder : folders) {
      if (inotify_add_watch(fd_, folder.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE) <
          0) {
        return false;
      }
    }
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  // The events in the order they happened. Events still queued are read
  // first.
  std::vector<FileEvent> Stop() {
    if (thread_.joinable()) {
      const char byte = 0;
      if (write(stop_[1], &byte, 1) != 1) std::perror("watch stop");
      thread_.join();
    }
    for (int* fd : {&fd_, &stop_[0], &stop_[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    return std::move(events_);
  }

  bool overflowed() const { return overflowed_; }

 private:
  void Loop() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      Drain();
      if ((fds[1].revents & POLLIN) != 0) return;
    }
  }

  void Drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      const Clock::time_point now = Clock::now();
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_Q_OVERFLOW) != 0) overflowed_ = true;
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
          events_.push_back(FileEvent{now, event->mask, std::string(event->name)});
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::vector<FileEvent> events_;
  std::atomic<bool> overflowed_{false};
};

// Index of the first event at or after `from` with a bit of mask and that
// name; -1 when none (or from is -1).
int Find(const std::vector<FileEvent>& events, int from, uint32_t mask, const std::string& name) {
  if (from < 0) return -1;
  for (size_t i = static_cast<size_t>(from); i < events.size(); ++i) {
    if ((events[i].mask & mask) != 0 && events[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Index of the last event in (after, before) with a bit of mask and that
// name; -1 when none.
int FindLast(const std::vector<FileEvent>& events, int after, int before, uint32_t mask,
             const std::string& name) {
  for (int i = before - 1; i > after && i >= 0; --i) {
    if ((events[static_cast<size_t>(i)].mask & mask) != 0 &&
        events[static_cast<size_t>(i)].name == name) {
      return i;
    }
  }
  return -1;
}

// Times of one library's task in one run, in seconds; negative: not seen.
struct TaskTimes {
  double open = -1, copy = -1, merge = -1, compaction = -1, replace = -1;
  double task = -1;             // lock created -> lock deleted
  double begin = -1, end = -1;  // since the process started
};

// The task on library `name` from the run's events. restore: the steps
// too; compaction: the restore compacts the copy.
TaskTimes Analyse(const std::vector<FileEvent>& events, Clock::time_point start,
                  Clock::time_point finish, const std::string& name, bool restore,
                  bool compaction) {
  auto at = [&](int i) {
    return std::chrono::duration<double>(std::min(events[static_cast<size_t>(i)].at, finish) - start)
        .count();
  };
  TaskTimes t;
  const std::string copy = name + ".restoring";
  const std::string log = copy + "-log";
  const std::string compacting = copy + ".compacting";
  const int locked = Find(events, 0, IN_CREATE, name + ".lock");
  if (locked < 0) return t;
  int from = locked;
  if (restore) {
    const int copy_begin = Find(events, locked, IN_CREATE, copy);
    const int copy_end = Find(events, copy_begin, IN_CLOSE_WRITE, copy);
    const int replaced = Find(events, copy_end, IN_MOVED_TO, name);
    if (copy_begin < 0 || copy_end < 0 || replaced < 0) return t;
    t.open = at(copy_begin) - at(locked);
    t.copy = at(copy_end) - at(copy_begin);
    int compact_begin = -1, compact_end = -1;
    if (compaction) {
      compact_begin = Find(events, copy_end, IN_CREATE, compacting);
      compact_end = Find(events, compact_begin, IN_MOVED_FROM, compacting);
      if (compact_end > replaced) compact_begin = compact_end = -1;
    }
    // The replace opens the copy for writing to sync it: its last close
    // before the rename. The merge ends where the working copy is last
    // closed after writing (or its log deleted) before the compaction or
    // that sync.
    const int replace_sync = FindLast(events, copy_end, replaced, IN_CLOSE_WRITE, copy);
    const int merge_bound =
        compact_begin >= 0 ? compact_begin : (replace_sync >= 0 ? replace_sync : replaced);
    int merge_end = std::max(FindLast(events, copy_end, merge_bound, IN_CLOSE_WRITE, copy),
                             FindLast(events, copy_end, merge_bound, IN_DELETE, log));
    if (merge_end < 0) merge_end = merge_bound;
    t.merge = at(merge_end) - at(copy_end);
    from = merge_end;
    if (compact_end >= 0) {
      t.compaction = at(compact_end) - at(merge_end);
      from = compact_end;
    }
  }
  const int unlocked = Find(events, from, IN_DELETE, name + ".lock");
  if (unlocked < 0) return t;
  if (restore) t.replace = at(unlocked) - at(from);
  t.begin = at(locked);
  t.end = at(unlocked);
  t.task = t.end - t.begin;
  return t;
}

// ---- Checks --------------------------------------------------------------

bool Fail(const std::string& why) {
  std::fprintf(stderr, "check failed: %s\n", why.c_str());
  return false;
}

// The ceramic library after the restore: every unit of both, a changed and
// an added unit holding the update image's bytes.
bool CheckCeramic(const fs::path& path, int units) {
  std::unique_ptr<jet::Database> db;
  platform::Status s = jet::Database::Open(path.string(), jet::OpenOptions{}, &db);
  std::shared_ptr<const jet::TableDef> def;
  if (s.ok()) s = db->GetTable("unit", &def);
  std::unique_ptr<jet::TableCursor> cursor;
  if (s.ok()) s = db->OpenCursor(def, jet::ReadOptions::KeepLongValues(), &cursor);
  if (!s.ok()) return Fail(path.string() + ": " + s.ToString());
  size_t id_column = 0, name_column = 0;
  std::vector<size_t> binary_columns;
  for (size_t c = 0; c < def->columns.size(); ++c) {
    if (def->columns[c].name == "id") id_column = c;
    if (def->columns[c].name == "name") name_column = c;
  }
  for (const char* column : kBinaryColumns) {
    for (size_t c = 0; c < def->columns.size(); ++c) {
      if (def->columns[c].name == column) binary_columns.push_back(c);
    }
  }
  const int32_t changed = 1, added = units;  // shared with the library / new
  long rows = 0;
  int seen = 0;
  for (bool has_row = false; (s = cursor->Next(&has_row)).ok() && has_row;) {
    ++rows;
    const std::vector<jet::Value>& values = cursor->values();
    const int32_t id = static_cast<int32_t>(values[id_column].as_int());
    if (id != changed && id != added) continue;
    ++seen;
    if (values[name_column].as_text() != UnitName(id, 1)) {
      return Fail("unit " + std::to_string(id) + " is named '" +
                  std::string(values[name_column].as_text()) + "'");
    }
    for (size_t b = 0; b < binary_columns.size(); ++b) {
      jet::Value value = values[binary_columns[b]];
      s = db->LoadLongValue(*def, binary_columns[b], &value);
      if (!s.ok()) return Fail(s.ToString());
      if (value.is_null() || value.as_bytes() != BinaryValue(id, static_cast<int>(b), 1)) {
        return Fail(std::string("unit ") + std::to_string(id) + " " + kBinaryColumns[b] +
                    " does not hold the update image's bytes");
      }
    }
  }
  if (!s.ok()) return Fail(s.ToString());
  const long expected = units + NewUnits(units);
  if (rows != expected || seen != 2) {
    return Fail("the ceramic library holds " + std::to_string(rows) + " units, expected " +
                std::to_string(expected));
  }
  return true;
}

bool CheckCad(const fs::path& path, int units) {
  const size_t cells = CadCells(units);
  std::vector<cad_test::CellRow> rows;
  platform::Status s = cad_test::ReadCells(path.string(), &rows);
  if (!s.ok()) return Fail(path.string() + ": " + s.ToString());
  const size_t expected = cells + cells / 2;
  if (rows.size() != expected) {
    return Fail("the CAD library holds " + std::to_string(rows.size()) + " cells, expected " +
                std::to_string(expected));
  }
  const cad_test::CellRow* changed = cad_test::FindCell(rows, CellLocation(cells - 1));
  const cad_test::CellRow* added = cad_test::FindCell(rows, CellLocation(cells / 2 + cells - 1));
  if (changed == nullptr || changed->name != CellName(cells - 1, true) || added == nullptr) {
    return Fail("the CAD library's cells are not the update image's");
  }
  return true;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The summary lines of the log: what the fixture makes.
bool CheckLog(const Installation& install, int units, std::string* lines) {
  const std::string log = ReadText(install.Log());
  const size_t cells = CadCells(units);
  const std::string ceramic = "ceramic merge: " + std::to_string(SharedUnits(units)) +
                              " units updated, " + std::to_string(NewUnits(units)) +
                              " inserted, 0 skipped";
  const std::string cad = "cells updated " + std::to_string(cells - cells / 2) + ", inserted " +
                          std::to_string(cells / 2) + ", skipped 0";
  std::istringstream in(log);
  lines->clear();
  for (std::string line; std::getline(in, line);) {
    if (line.find("ceramic merge") != std::string::npos ||
        line.find("CAD library") != std::string::npos) {
      *lines += "  log: " + line + "\n";
    }
  }
  if (log.find(ceramic) == std::string::npos) return Fail("the log lacks '" + ceramic + "'");
  if (log.find(cad) == std::string::npos) return Fail("the log lacks '" + cad + "'");
  return true;
}

// ---- Figures -------------------------------------------------------------

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a.empty() ? "unknown" : a + " " + b + " " + c;
}

double Median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Secs(double s) {
  if (s < 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

std::string Ratio(double a, double b) {
  if (a < 0 || b <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", a / b);
  return text;
}

std::string Megabytes(double kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", kb / 1024);
  return text;
}

std::string FileMegabytes(const fs::path& path) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(fs::file_size(path)) / 1e6);
  return text;
}

std::string Verdict(double value, double target) {
  if (value < 0) return "not measured";
  return value <= target ? "met" : "missed";
}

// Every figure of one round.
struct Round {
  double floor_ceramic = -1, floor_ceramic_library = -1;
  double floor_cad = -1, floor_cad_library = -1;
  double floor_ceramic_sync = -1, floor_cad_sync = -1;  // sync of cp's copies
  ProcessRun backup, restore;
  TaskTimes backup_ceramic, backup_cad, ceramic, cad;
  double outside = -1;  // the restore's time outside both tasks
};

std::vector<double> Pick(const std::vector<Round>& rounds, const std::function<double(const Round&)>& f) {
  std::vector<double> v;
  for (const Round& r : rounds) v.push_back(f(r));
  return v;
}

std::string Runs(const std::vector<double>& v) {
  std::string text;
  for (double x : v) {
    char one[32];
    std::snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : " ", x);
    text += one;
  }
  return text;
}

std::string EventKinds(uint32_t mask) {
  std::string kinds;
  const std::pair<uint32_t, const char*> names[] = {{IN_CREATE, "created"},
                                                    {IN_DELETE, "deleted"},
                                                    {IN_MOVED_FROM, "renamed from"},
                                                    {IN_MOVED_TO, "renamed to"},
                                                    {IN_CLOSE_WRITE, "closed after writing"}};
  for (const auto& [bit, name] : names) {
    if ((mask & bit) != 0) kinds += (kinds.empty() ? "" : ", ") + std::string(name);
  }
  return kinds;
}

void PrintEvents(const std::vector<FileEvent>& events, Clock::time_point start) {
  for (const FileEvent& e : events) {
    std::printf("    %9.3f s  %-28s %s\n", std::chrono::duration<double>(e.at - start).count(),
                e.name.c_str(), EventKinds(e.mask).c_str());
  }
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [UNITS >= 2] [--libupdater PATH] [--runs N] [--fixtures DIR] "
               "[--events]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--spawn") return SpawnMain(argc, argv);
  int units = 20000;
  int runs = 3;
  fs::path exe = LIBUPDATER_EXE;
  fs::path fixtures;
  bool print_events = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--libupdater" && i + 1 < argc) {
      exe = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--fixtures" && i + 1 < argc) {
      fixtures = argv[++i];
    } else if (arg == "--events") {
      print_events = true;
    } else if (!arg.empty() && arg[0] != '-') {
      units = std::atoi(arg.c_str());
    } else {
      return Usage(argv[0]);
    }
  }
  if (units < 2 || runs < 1) return Usage(argv[0]);
  if (!fs::exists(exe)) {
    std::fprintf(stderr, "no executable at %s (--libupdater PATH)\n", exe.c_str());
    return 2;
  }
  exe = fs::absolute(exe);
  const char* tmp = std::getenv("TMPDIR");
  const fs::path scratch = fs::path(tmp != nullptr ? tmp : "/tmp") /
                           ("restore-bench-" + std::to_string(getpid()));
  fs::remove_all(scratch);
  if (fixtures.empty()) fixtures = scratch / "fixtures";
  fixtures = fs::absolute(fixtures);
  const size_t cells = CadCells(units);

  std::printf("restore_bench: %d units, %zu cells, %d rounds; %s\n", units, cells, runs,
              exe.c_str());
  std::printf("machine: %u cores, load %s\n", std::thread::hardware_concurrency(),
              LoadAverage().c_str());
  std::fflush(stdout);
  Clock::time_point start = Clock::now();
  bool built = false;
  if (!MakeFixtures(fixtures, units, &built)) {
    std::fprintf(stderr, "cannot build the libraries in %s\n", fixtures.c_str());
    return 1;
  }
  std::printf("fixtures in %s (%s in %.1f s):\n", fixtures.c_str(), built ? "built" : "reused",
              std::chrono::duration<double>(Clock::now() - start).count());
  std::printf("  ceramic  library %s, %d units; update image %s, %d units (%d new)\n",
              FileMegabytes(fixtures / kCeramicName).c_str(), units,
              FileMegabytes(fixtures / kCeramicUpdateName).c_str(), units, NewUnits(units));
  std::printf("  CAD      library %s, %zu cells; update image %s, %zu cells (%zu new)\n",
              FileMegabytes(fixtures / kCadName).c_str(), cells,
              FileMegabytes(fixtures / kCadUpdateName).c_str(), cells, cells / 2);
  std::fflush(stdout);

  const Installation install{scratch / "install"};
  std::vector<Round> rounds;
  std::string log_lines;
  for (int r = 0; r < runs; ++r) {
    Round round;
    Install(install, fixtures, exe);
    // Not timed: on ext4 the first large write after the installation was
    // copied and synced takes seconds longer than any later one (finding
    // free blocks), whoever makes it; the restore comes after the floors
    // and the backup, which would otherwise pay for it.
    Copy(install, {install.Ceramic(), install.CeramicUpdate()});
    // The floors.
    round.floor_ceramic =
        Copy(install, {install.Ceramic(), install.CeramicUpdate()}, &round.floor_ceramic_sync).seconds;
    round.floor_ceramic_library = Copy(install, {install.Ceramic()}).seconds;
    round.floor_cad = Copy(install, {install.Cad(), install.CadUpdate()}, &round.floor_cad_sync).seconds;
    round.floor_cad_library = Copy(install, {install.Cad()}).seconds;

    // The backup, writing both .bak files new.
    {
      FolderWatch watch;
      const bool watching = watch.Start({install.Ceramic().parent_path(), install.Cad().parent_path()});
      round.backup = RunUpdater(install, "backup");
      const Clock::time_point finish = End(round.backup);
      const std::vector<FileEvent> events = watch.Stop();
      if (!round.backup.ok) return 1;
      for (const fs::path& library : {install.Ceramic(), install.Cad()}) {
        const fs::path bak = library.string() + ".bak";
        if (!fs::exists(bak) || fs::file_size(bak) != fs::file_size(library)) {
          Fail("no whole backup " + bak.string());
          return 1;
        }
        fs::remove(bak);
      }
      if (watching) {
        round.backup_ceramic = Analyse(events, round.backup.start, finish, kCeramicName, false, false);
        round.backup_cad = Analyse(events, round.backup.start, finish, kCadName, false, false);
      }
      sync();
    }

    // The restore.
    {
      fs::remove(install.Log());
      FolderWatch watch;
      const bool watching = watch.Start({install.Ceramic().parent_path(), install.Cad().parent_path()});
      if (!watching) std::fprintf(stderr, "cannot watch the library folders: steps not timed\n");
      round.restore = RunUpdater(install, "restore");
      const Clock::time_point finish = End(round.restore);
      const std::vector<FileEvent> events = watch.Stop();
      if (watch.overflowed()) std::fprintf(stderr, "file events were lost: steps not timed\n");
      if (!round.restore.ok) return 1;
      if (print_events) {
        std::printf("  round %d: the restore's file events\n", r + 1);
        PrintEvents(events, round.restore.start);
      }
      if (watching && !watch.overflowed()) {
        round.ceramic = Analyse(events, round.restore.start, finish, kCeramicName, true, true);
        round.cad = Analyse(events, round.restore.start, finish, kCadName, true, false);
        if (round.ceramic.task >= 0 && round.cad.task >= 0) {
          round.outside = round.restore.seconds - round.ceramic.task - round.cad.task;
        }
      }
      if (!CheckCeramic(install.Ceramic(), units) || !CheckCad(install.Cad(), units) ||
          !CheckLog(install, units, &log_lines)) {
        std::fprintf(stderr, "the restore's output is in %s\n", install.root.c_str());
        return 1;
      }
    }
    std::printf(
        "round %d: floor ceramic %s (library %s), CAD %s (library %s); backup %s, %s; "
        "restore %s, %s (ceramic %s, CAD %s); load %s\n",
        r + 1, Secs(round.floor_ceramic).c_str(), Secs(round.floor_ceramic_library).c_str(),
        Secs(round.floor_cad).c_str(), Secs(round.floor_cad_library).c_str(),
        Secs(round.backup.seconds).c_str(), Megabytes(static_cast<double>(round.backup.peak_kb)).c_str(),
        Secs(round.restore.seconds).c_str(),
        Megabytes(static_cast<double>(round.restore.peak_kb)).c_str(), Secs(round.ceramic.task).c_str(),
        Secs(round.cad.task).c_str(), LoadAverage().c_str());
    std::fflush(stdout);
    rounds.push_back(round);
  }
  std::printf("%s", log_lines.c_str());

  // ---- Medians.
  auto median = [&](const std::function<double(const Round&)>& f) { return Median(Pick(rounds, f)); };
  const double floor_ceramic = median([](const Round& r) { return r.floor_ceramic; });
  const double floor_ceramic_library = median([](const Round& r) { return r.floor_ceramic_library; });
  const double floor_cad = median([](const Round& r) { return r.floor_cad; });
  const double floor_cad_library = median([](const Round& r) { return r.floor_cad_library; });
  const double backup = median([](const Round& r) { return r.backup.seconds; });
  const double backup_peak = median([](const Round& r) { return static_cast<double>(r.backup.peak_kb); });
  const double restore = median([](const Round& r) { return r.restore.seconds; });
  const double restore_peak = median([](const Round& r) { return static_cast<double>(r.restore.peak_kb); });
  const double restore_peak_max = static_cast<double>(
      std::max_element(rounds.begin(), rounds.end(), [](const Round& a, const Round& b) {
        return a.restore.peak_kb < b.restore.peak_kb;
      })->restore.peak_kb);
  const double ceramic = median([](const Round& r) { return r.ceramic.task; });
  const double cad = median([](const Round& r) { return r.cad.task; });

  std::printf("\n== medians of %d rounds (load now %s)\n", runs, LoadAverage().c_str());
  std::printf("floor: cp of the library and its update image, one process\n");
  std::printf("  ceramic  %-9s (runs %s)   cp of the library alone (the copy step's floor) %s\n",
              Secs(floor_ceramic).c_str(), Runs(Pick(rounds, [](const Round& r) { return r.floor_ceramic; })).c_str(),
              Secs(floor_ceramic_library).c_str());
  std::printf("  CAD      %-9s (runs %s)   cp of the library alone (the copy step's floor) %s\n",
              Secs(floor_cad).c_str(), Runs(Pick(rounds, [](const Round& r) { return r.floor_cad; })).c_str(),
              Secs(floor_cad_library).c_str());
  std::printf("  (not in the floor: sync of cp's copies, as a process of its own: ceramic %s, CAD %s)\n",
              Secs(median([](const Round& r) { return r.floor_ceramic_sync; })).c_str(),
              Secs(median([](const Round& r) { return r.floor_cad_sync; })).c_str());
  std::printf("backup (whole process)  %s (runs %s)  peak memory %s\n", Secs(backup).c_str(),
              Runs(Pick(rounds, [](const Round& r) { return r.backup.seconds; })).c_str(),
              Megabytes(backup_peak).c_str());
  std::printf("  ÷ cp of both libraries alone: %s;  tasks: ceramic %s, CAD %s\n",
              Ratio(backup, floor_ceramic_library + floor_cad_library).c_str(),
              Secs(median([](const Round& r) { return r.backup_ceramic.task; })).c_str(),
              Secs(median([](const Round& r) { return r.backup_cad.task; })).c_str());
  std::printf("restore (whole process) %s (runs %s)  peak memory %s (largest %s; target <= 64 MB "
              "for 20,000 units: %s)\n",
              Secs(restore).c_str(),
              Runs(Pick(rounds, [](const Round& r) { return r.restore.seconds; })).c_str(),
              Megabytes(restore_peak).c_str(), Megabytes(restore_peak_max).c_str(),
              Verdict(restore_peak_max / 1024, 64).c_str());
  std::printf("  ÷ floor of both (cp of both libraries and both images): %s\n",
              Ratio(restore, floor_ceramic + floor_cad).c_str());
  std::printf("restore steps (from the library folders' file events; each a median)\n");
  std::printf("  %-11s %-26s %-26s\n", "step", "ceramic", "CAD");
  struct StepRow {
    const char* name;
    double TaskTimes::*field;
  };
  const StepRow steps[] = {{"open", &TaskTimes::open},       {"copy", &TaskTimes::copy},
                           {"merge", &TaskTimes::merge},     {"compaction", &TaskTimes::compaction},
                           {"replace", &TaskTimes::replace}, {"task", &TaskTimes::task}};
  for (const StepRow& step : steps) {
    const double c = median([&](const Round& r) { return r.ceramic.*step.field; });
    const double d = median([&](const Round& r) { return r.cad.*step.field; });
    std::string cs = Secs(c), ds = Secs(d);
    if (step.field == &TaskTimes::copy) {
      cs += " (" + Ratio(c, floor_ceramic_library) + " x cp)";
      ds += " (" + Ratio(d, floor_cad_library) + " x cp)";
    }
    std::printf("  %-11s %-26s %-26s\n", step.name, cs.c_str(), ds.c_str());
  }
  std::printf("  outside the two tasks (start-up, exit): %s\n",
              Secs(median([](const Round& r) { return r.outside; })).c_str());
  const double ceramic_ratio = ceramic >= 0 && floor_ceramic > 0 ? ceramic / floor_ceramic : -1;
  const double cad_ratio = cad >= 0 && floor_cad > 0 ? cad / floor_cad : -1;
  std::printf("  ceramic restore ÷ floor %s (target <= 3 for 20,000 units: %s)\n",
              Ratio(ceramic, floor_ceramic).c_str(), Verdict(ceramic_ratio, 3).c_str());
  std::printf("  CAD restore ÷ floor     %s (target <= 2 for 30,000 cells: %s)\n",
              Ratio(cad, floor_cad).c_str(), Verdict(cad_ratio, 2).c_str());
  std::printf("check: after each restore the ceramic library held %d units and the CAD library "
              "%zu cells, the update image's content, as expected\n",
              units + NewUnits(units), cells + cells / 2);
  fs::remove_all(scratch);
  return 0;
}
