// The pager killed at random moments: a child process runs the counter
// workload (jet_pager_crash_child) and reports each commit after Commit
// returns; the test waits for its first report (the child is writing), lets
// a random number of further commits be reported, waits a random few
// milliseconds more, and kills it with SIGKILL. Then it opens the file and
// checks that it is exactly the state after the last reported commit (or
// the one after it, when the kill fell between Commit returning and the
// report). The log is applied and removed by that open. Every kill window is
// counted from the child's reports, never from its start, so a slow or busy
// machine changes only how far the child gets, not what is tested.
//
// The same with rows: a child inserting rows through the Database write API
// into a copy of an Access-written corpus file, checked through our reader
// and, every few kills, through mdb-export; and into a new file's table with
// a primary key and a text index, where the whole-file check runs after
// every kill.
//
// Readers beside a live writer: while a child commits and checkpoints, the
// test opens the file read-only again and again; every open either reads one
// committed state whole or gets Busy, never a mix or a page past the end.
//
// LIBUPDATER_CRASH_KILLS=n runs n kills of each kind instead of the default
// (a long local run); LIBUPDATER_CRASH_SEED=s repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "crash/counter_workload.h"
#include "crash/row_workload.h"
#include "jet/check/check.h"
#include "jet/database.h"
#include "jet/file/pager.h"
#include "jet/schema/database_builder.h"
#include "platform/file_system.h"
#include "support/corpus.h"

#if !defined(_WIN32) && defined(JET_PAGER_CRASH_CHILD) && defined(JET_ROW_CRASH_CHILD)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../tools/run_command.h"
#define JET_CAN_KILL 1
#endif

namespace {

#ifdef JET_CAN_KILL

constexpr int kDefaultKills = 60;
// After its first report the counter child is killed once it has reported up
// to this many more commits (it checkpoints every few hundred), and then up
// to kMaxKillDelayMs later.
constexpr uint32_t kMaxFurtherCommits = 600;
constexpr int kMaxKillDelayMs = 20;
// A child that has not reported a commit after this long is stuck: the test
// fails instead of hanging. (Not a kill window: no outcome depends on it.)
constexpr int kStuckChildMs = 180000;

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// Starts a child program with two arguments (three when arg3 is given); its
// standard output comes back through *out_fd, and with in_fd its standard
// input is fed through *in_fd.
pid_t StartChild(const char* program, const std::string& arg1, const char* arg2, int* out_fd,
                 const char* arg3 = nullptr, int* in_fd = nullptr) {
  int fds[2];
  int ins[2] = {-1, -1};
  if (pipe(fds) != 0) return -1;
  if (in_fd != nullptr && pipe(ins) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (in_fd != nullptr) {
      dup2(ins[0], STDIN_FILENO);
      close(ins[0]);
      close(ins[1]);
    }
    execl(program, program, arg1.c_str(), arg2, arg3, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  *out_fd = fds[0];
  if (in_fd != nullptr) {
    close(ins[0]);
    *in_fd = ins[1];
  }
  return pid;
}

// Reads what the child writes until the deadline, its end, or (lines > 0)
// until *out holds that many lines. False when the child's output ended or
// the deadline passed first.
bool Drain(int fd, std::string* out, std::chrono::steady_clock::time_point until,
           size_t lines = 0) {
  char buf[4096];
  while (lines == 0 || static_cast<size_t>(std::count(out->begin(), out->end(), '\n')) < lines) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    int timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout);
    if (r <= 0) return lines == 0 && r == 0;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// When to kill a child: after its first report, once it has reported
// `further` more commits, and `delay_ms` after that.
struct KillPlan {
  uint32_t further = 0;
  int delay_ms = 0;
};

// Runs a child until the plan says, kills it with SIGKILL and returns its
// wait status; *out receives what it wrote. *reported_first is false when
// the child ended or got stuck before its first report.
int RunAndKill(const char* program, const std::string& arg1, const char* arg2,
               const KillPlan& plan, std::string* out, bool* reported_first) {
  int fd = -1;
  pid_t pid = StartChild(program, arg1, arg2, &fd);
  *reported_first = false;
  if (pid <= 0) return 0;
  auto stuck = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStuckChildMs);
  *reported_first = Drain(fd, out, stuck, 1);
  if (*reported_first) {
    size_t first = static_cast<size_t>(std::count(out->begin(), out->end(), '\n'));
    if (Drain(fd, out, stuck, first + plan.further)) {
      Drain(fd, out, std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.delay_ms));
    }
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  Drain(fd, out, std::chrono::steady_clock::now());
  close(fd);
  return status;
}

// The last complete "<n>\n" line of the child's output; `fallback` when none.
uint32_t LastReported(const std::string& out, uint32_t fallback) {
  size_t end = out.rfind('\n');
  if (end == std::string::npos) return fallback;
  size_t begin = end == 0 ? std::string::npos : out.rfind('\n', end - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return static_cast<uint32_t>(std::stoul(out.substr(begin, end - begin)));
}

TEST(PagerCrashTest, KilledAtRandomMomentsTheFileHoldsExactlyTheReportedCommits) {
  unsigned kills = EnvNumber("LIBUPDATER_CRASH_KILLS", kDefaultKills);
  unsigned seed = EnvNumber("LIBUPDATER_CRASH_SEED", std::random_device{}());
  std::printf("kills: %u, seed: %u (LIBUPDATER_CRASH_SEED)\n", kills, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> further(0, kMaxFurtherCommits);
  std::uniform_int_distribution<int> delay_ms(0, kMaxKillDelayMs);
  const char* sync_modes[] = {"checkpoint", "checkpoint", "never", "every"};

  std::string dir = jet_crash::NewTestFolder("crash");
  std::string path = dir + "/db.mdb";
  jet_crash::WriteWholeFile(path, jet_crash::InitialFile());
  platform::FileSystem* fs = platform::FileSystem::Real();

  std::vector<uint8_t> model = jet_crash::InitialFile();
  uint32_t model_at = 0;
  unsigned in_flight_landed = 0;
  for (unsigned kill_no = 0; kill_no < kills; ++kill_no) {
    SCOPED_TRACE("kill " + std::to_string(kill_no) + ", seed " + std::to_string(seed));
    const char* sync = sync_modes[kill_no % 4];
    std::string out;
    bool started = false;
    KillPlan plan{further(rng), delay_ms(rng)};
    int status = RunAndKill(JET_PAGER_CRASH_CHILD, path, sync, plan, &out, &started);
    ASSERT_TRUE(started) << "the child reported no commit";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;

    uint32_t reported = LastReported(out, model_at);
    std::vector<uint8_t> image;
    platform::Status s = jet_crash::ReadThroughPager(fs, path, &image);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_FALSE(fs->FindFile(jet::LogPathFor(path)));
    uint32_t k = jet_crash::LastCommitIn(image);
    ASSERT_GE(k, reported) << "a reported commit is missing";
    ASSERT_LE(k, reported + 1) << "the file holds commits never made";
    if (k == reported + 1) ++in_flight_landed;
    ASSERT_GE(k, model_at);
    jet_crash::ApplyCommits(&model, model_at, k);
    model_at = k;
    ASSERT_TRUE(image == model) << "the file is not the state after commit " << k;
  }
  std::printf("commits: %u, kills after a commit reached the log but before its report: %u\n",
              model_at, in_flight_landed);
  EXPECT_GE(model_at, kills);  // every run committed before its kill
  std::filesystem::remove_all(dir);
}

constexpr int kDefaultRowKills = 50;
// The row child checkpoints every hundred or so inserts.
constexpr uint32_t kMaxFurtherRows = 250;
constexpr char kRowFile[] = "jackcess/delTestV2000.mdb";
constexpr char kRowTable[] = "Table";
// mdb-export reads the file after every this many kills (and after the last).
constexpr unsigned kExportEvery = 10;

// Kills the row child on `path` again and again; after each kill the file
// opens, holds exactly the reported inserts (perhaps one more, the insert
// in flight) besides its other rows, and (whole_file_check) passes the
// whole-file check, every index against its rows. mdb-export reads it
// every few kills.
void RowKills(const std::string& path, const char* table, bool whole_file_check) {
  unsigned kills = EnvNumber("LIBUPDATER_CRASH_KILLS", kDefaultRowKills);
  unsigned seed = EnvNumber("LIBUPDATER_CRASH_SEED", std::random_device{}());
  std::printf("row kills on %s: %u, seed: %u (LIBUPDATER_CRASH_SEED)\n", table, kills, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> further(0, kMaxFurtherRows);
  std::uniform_int_distribution<int> delay_ms(0, kMaxKillDelayMs);

  size_t original_rows = 0;
  {
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, jet::OpenOptions{}, &db).ok());
    std::vector<uint32_t> none;
    ASSERT_TRUE(jet_crash::ReadCrashRows(db.get(), table, &none, &original_rows).ok());
    ASSERT_TRUE(none.empty());
  }
  uint32_t known = 0;
  unsigned in_flight_landed = 0;
  unsigned exports = 0;
  for (unsigned kill_no = 0; kill_no < kills; ++kill_no) {
    SCOPED_TRACE("row kill " + std::to_string(kill_no) + ", seed " + std::to_string(seed));
    std::string out;
    bool started = false;
    KillPlan plan{further(rng), delay_ms(rng)};
    int status = RunAndKill(JET_ROW_CRASH_CHILD, path, table, plan, &out, &started);
    ASSERT_TRUE(started) << "the child reported no insert";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;
    uint32_t reported = LastReported(out, known);

    std::unique_ptr<jet::Database> db;
    platform::Status s = jet::Database::Open(path, jet::OpenOptions{}, &db);
    ASSERT_TRUE(s.ok()) << s.ToString();
    std::vector<uint32_t> numbers;
    size_t others = 0;
    s = jet_crash::ReadCrashRows(db.get(), table, &numbers, &others);
    ASSERT_TRUE(s.ok()) << s.ToString();
    if (whole_file_check) {
      jet::CheckReport report;
      ASSERT_TRUE(jet::CheckDatabase(db.get(), &report).ok());
      ASSERT_TRUE(report.clean()) << report.ToString();
    }
    db.reset();
    EXPECT_FALSE(std::filesystem::exists(jet::LogPathFor(path)));
    EXPECT_EQ(others, original_rows);
    uint32_t k = static_cast<uint32_t>(numbers.size());
    ASSERT_GE(k, reported) << "a reported insert is missing";
    ASSERT_LE(k, reported + 1) << "the file holds inserts never made";
    for (uint32_t i = 0; i < k; ++i) ASSERT_EQ(numbers[i], i + 1) << "rows are not 1.." << k;
    if (k == reported + 1) ++in_flight_landed;
    known = k;
    if (kill_no % kExportEvery == kExportEvery - 1 || kill_no + 1 == kills) {
      tools_test::CommandResult r = tools_test::RunCommand(
          "mdb-export -H " + tools_test::Quote(path) + " " + tools_test::Quote(table) +
          " 2>/dev/null");
      if (r.exit_code == 127) continue;  // no mdbtools here
      ASSERT_EQ(r.exit_code, 0) << "mdb-export failed";
      size_t lines = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
      EXPECT_EQ(lines, original_rows + k) << "mdb-export rows";
      ++exports;
    }
  }
  std::printf("rows inserted: %u, kills after an insert reached the log but before its report: "
              "%u, mdb-export checks: %u\n", known, in_flight_landed, exports);
  EXPECT_GE(known, kills);  // every run inserted before its kill
}

TEST(PagerCrashTest, RowInsertsKilledAtRandomMomentsKeepExactlyTheReportedRows) {
  JET_TEST_REQUIRE_CORPUS();
  std::string source = jet_test::CorpusFile(kRowFile);
  if (source.empty()) GTEST_SKIP() << kRowFile << " not in the corpus";
  std::string path = jet_test::WriteScratchFile("row_crash.mdb", jet_test::ReadWholeFile(source));
  RowKills(path, kRowTable, false);
}

// A new file's table with a primary key and a text index, for the row child.
jet::CreateDatabaseOptions IndexedCrashTable() {
  jet::CreateDatabaseOptions create;
  jet::NewTable table;
  table.name = "indexed";
  table.columns = {{"a", jet::ColumnType::kText, 60}, {"b", jet::ColumnType::kText, 60},
                   {"id", jet::ColumnType::kInt32}};
  jet::NewIndex primary;
  primary.name = "PrimaryKey";
  primary.columns = {"id"};
  primary.primary_key = true;
  jet::NewIndex by_a;
  by_a.name = "a";
  by_a.columns = {"a"};
  table.indexes = {primary, by_a};
  create.tables = {table};
  return create;
}

// The same with a primary key and a text index on a new file: page splits
// and in-place leaf changes die half done, and the whole-file check must
// find every index exact after each kill.
TEST(PagerCrashTest, IndexedInsertsKilledAtRandomMomentsKeepExactIndexes) {
  std::string path = jet_test::WriteScratchFile("indexed_crash.mdb", {});
  std::filesystem::remove(path);
  ASSERT_TRUE(jet::CreateDatabase(path, IndexedCrashTable()).ok());
  RowKills(path, "indexed", true);
}

// ---- Readers beside a live writer.

constexpr unsigned kDefaultReads = 100;
// Between two reads the child reports up to this many more commits, and the
// read starts up to kMaxReadDelayMs after that report.
constexpr uint32_t kMaxCommitsBetweenReads = 60;
constexpr int kMaxReadDelayMs = 3;

// A running child, killed when the test is done with it (or fails early).
struct Child {
  pid_t pid = -1;
  int fd = -1;
  int in = -1;  // its standard input, for a paced child
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
    if (in >= 0) close(in);
  }
};

// Starts the child writing `path` and opens the file read-only again and
// again while it commits and checkpoints. A paced child (the row child, whose
// file grows with every insert) gets its commits granted a batch at a time;
// each read starts once the batch's first commit is reported and runs while
// the rest are made. read_once reads the file whole
// and gives the commit it found the file at (Ok), or Busy; any other answer,
// a mix of commits, a commit never reported, or a state older than one seen
// before fails. The writer must have moved the file on between reads at
// least once (its checkpoints go on between readers).
void ReadBesideWriter(const char* program, const std::string& path, const char* arg2, bool paced,
                      const std::function<platform::Status(uint32_t* seen)>& read_once) {
  unsigned reads = EnvNumber("LIBUPDATER_CRASH_READS", kDefaultReads);
  unsigned seed = EnvNumber("LIBUPDATER_CRASH_SEED", std::random_device{}());
  std::printf("reads: %u, seed: %u (LIBUPDATER_CRASH_SEED)\n", reads, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> between(1, kMaxCommitsBetweenReads);
  std::uniform_int_distribution<int> delay_ms(0, kMaxReadDelayMs);
  Child child;
  child.pid = StartChild(program, path, arg2, &child.fd, paced ? "paced" : nullptr,
                         paced ? &child.in : nullptr);
  ASSERT_GT(child.pid, 0);
  std::string out;
  auto stuck = [] {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(kStuckChildMs);
  };
  auto lines = [&out] { return static_cast<size_t>(std::count(out.begin(), out.end(), '\n')); };
  auto grant = [&](uint32_t n) {
    std::string text = std::to_string(n) + "\n";
    return write(child.in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  };
  if (paced) {
    ASSERT_TRUE(grant(1));
  }
  ASSERT_TRUE(Drain(child.fd, &out, stuck(), 1)) << "the writer reported no commit";
  unsigned busy = 0;
  uint32_t last_seen = 0;
  std::set<uint32_t> states;
  for (unsigned r = 0; r < reads; ++r) {
    SCOPED_TRACE("read " + std::to_string(r) + ", seed " + std::to_string(seed));
    size_t have = lines();
    uint32_t batch = between(rng);
    if (paced) {
      ASSERT_TRUE(grant(batch));
      ASSERT_TRUE(Drain(child.fd, &out, stuck(), have + 1)) << "the writer stopped";
    } else {
      ASSERT_TRUE(Drain(child.fd, &out, stuck(), have + batch)) << "the writer stopped";
    }
    Drain(child.fd, &out, std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms(rng)));
    uint32_t seen = 0;
    platform::Status s = read_once(&seen);
    if (paced) {
      ASSERT_TRUE(Drain(child.fd, &out, stuck(), have + batch)) << "the writer stopped";
    }
    if (s.code() == platform::StatusCode::kBusy) {
      ++busy;
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.ToString();
    Drain(child.fd, &out, std::chrono::steady_clock::now());
    ASSERT_LE(seen, LastReported(out, 0) + 1) << "the reader saw a commit never made";
    ASSERT_GE(seen, last_seen) << "the reader saw an older state than before";
    last_seen = seen;
    states.insert(seen);
  }
  std::printf("reads: %u, busy: %u, committed states seen: %zu, commits reported: %u\n", reads,
              busy, states.size(), LastReported(out, 0));
  EXPECT_GE(states.size(), 2u) << "the writer never checkpointed between reads";
}

TEST(PagerCrashTest, ReadersBesideACheckpointingWriterSeeOneCommitOrBusy) {
  std::string dir = jet_crash::NewTestFolder("readers");
  std::string path = dir + "/db.mdb";
  jet_crash::WriteWholeFile(path, jet_crash::InitialFile());
  platform::FileSystem* fs = platform::FileSystem::Real();
  std::vector<uint8_t> model = jet_crash::InitialFile();
  uint32_t model_at = 0;
  ReadBesideWriter(JET_PAGER_CRASH_CHILD, path, "checkpoint", false, [&](uint32_t* seen) {
    std::vector<uint8_t> image;
    PLATFORM_RETURN_IF_ERROR(jet_crash::ReadThroughPager(fs, path, &image));
    uint32_t k = jet_crash::LastCommitIn(image);
    if (k < model_at) return platform::Status::Corrupt("the file went back to commit " + std::to_string(k));
    jet_crash::ApplyCommits(&model, model_at, k);
    model_at = k;
    if (image != model) {
      return platform::Status::Corrupt("the reader saw a mix of commits around commit " +
                                       std::to_string(k));
    }
    *seen = k;
    return platform::Status::Ok();
  });
  std::filesystem::remove_all(dir);
}

// What `jetdb export` does while a merge writes: a read-only Database over a
// table with a primary key and a text index; each read finds rows 1..k
// exactly, and the whole-file check clean.
TEST(PagerCrashTest, DatabaseReadersBesideAnInsertingWriterSeeOneCommitOrBusy) {
  std::string path = jet_test::WriteScratchFile("readers_indexed.mdb", {});
  std::filesystem::remove(path);
  ASSERT_TRUE(jet::CreateDatabase(path, IndexedCrashTable()).ok());
  ReadBesideWriter(JET_ROW_CRASH_CHILD, path, "indexed", true, [&](uint32_t* seen) {
    std::unique_ptr<jet::Database> db;
    PLATFORM_RETURN_IF_ERROR(jet::Database::Open(path, jet::OpenOptions{}, &db));
    std::vector<uint32_t> numbers;
    PLATFORM_RETURN_IF_ERROR(jet_crash::ReadCrashRows(db.get(), "indexed", &numbers, nullptr));
    for (uint32_t i = 0; i < numbers.size(); ++i) {
      if (numbers[i] != i + 1) return platform::Status::Corrupt("rows are not 1..n");
    }
    jet::CheckReport report;
    PLATFORM_RETURN_IF_ERROR(jet::CheckDatabase(db.get(), &report));
    if (!report.clean()) return platform::Status::Corrupt(report.ToString());
    *seen = static_cast<uint32_t>(numbers.size());
    return platform::Status::Ok();
  });
}

#else

TEST(PagerCrashTest, ReadersBesideACheckpointingWriterSeeOneCommitOrBusy) {
  GTEST_SKIP() << "the readers test needs POSIX processes and the crash child program";
}

TEST(PagerCrashTest, DatabaseReadersBesideAnInsertingWriterSeeOneCommitOrBusy) {
  GTEST_SKIP() << "the readers test needs POSIX processes and the crash child programs";
}

TEST(PagerCrashTest, KilledAtRandomMomentsTheFileHoldsExactlyTheReportedCommits) {
  GTEST_SKIP() << "the kill test needs POSIX processes and the crash child program";
}

TEST(PagerCrashTest, RowInsertsKilledAtRandomMomentsKeepExactlyTheReportedRows) {
  GTEST_SKIP() << "the kill test needs POSIX processes and the crash child programs";
}

TEST(PagerCrashTest, IndexedInsertsKilledAtRandomMomentsKeepExactIndexes) {
  GTEST_SKIP() << "the kill test needs POSIX processes and the crash child programs";
}

#endif

}  // namespace
