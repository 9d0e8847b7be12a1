// The pager killed at random moments: a child process runs the counter
// workload (jet_pager_crash_child) and reports each commit after Commit
// returns; the test kills it with SIGKILL after a random few milliseconds,
// opens the file, and checks that it is exactly the state after the last
// reported commit (or the one after it, when the kill fell between Commit
// returning and the report). The log is applied and removed by that open.
//
// The same with rows: a child inserting rows through the Database write API
// into a copy of an Access-written corpus file, checked through our reader
// and, every few kills, through mdb-export; and into a new file's table with
// a primary key and a text index, where the whole-file check runs after
// every kill.
//
// LIBUPDATER_CRASH_KILLS=n runs n kills of each kind instead of the default
// (a long local run); LIBUPDATER_CRASH_SEED=s repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "crash/counter_workload.h"
#include "crash/row_workload.h"
#include "jet/check.h"
#include "jet/database.h"
#include "jet/database_builder.h"
#include "jet/pager.h"
#include "support/corpus.h"
#include "platform/file_system.h"

#if !defined(_WIN32) && defined(JET_PAGER_CRASH_CHILD) && defined(JET_ROW_CRASH_CHILD)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../tools/run_command.h"
#define JET_CAN_KILL 1
#endif

namespace {

#ifdef JET_CAN_KILL

constexpr int kDefaultKills = 60;
constexpr int kMinRunMs = 5;
constexpr int kMaxRunMs = 80;

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// Starts a child program with two arguments; its standard output comes back
// through *out_fd.
pid_t StartChild(const char* program, const std::string& arg1, const char* arg2, int* out_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(program, program, arg1.c_str(), arg2, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  *out_fd = fds[0];
  return pid;
}

// Reads what the child wrote until the deadline (or its end).
void Drain(int fd, std::string* out, std::chrono::steady_clock::time_point until) {
  char buf[4096];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    int timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout);
    if (r <= 0) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    out->append(buf, static_cast<size_t>(n));
  }
}

// Runs a child for about run_ms milliseconds, kills it with SIGKILL and
// returns its wait status; *out receives what it wrote.
int RunAndKill(const char* program, const std::string& arg1, const char* arg2, int run_ms,
               std::string* out) {
  int fd = -1;
  pid_t pid = StartChild(program, arg1, arg2, &fd);
  if (pid <= 0) return 0;
  Drain(fd, out, std::chrono::steady_clock::now() + std::chrono::milliseconds(run_ms));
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
  size_t begin = out.rfind('\n', end - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return static_cast<uint32_t>(std::stoul(out.substr(begin, end - begin)));
}

TEST(PagerCrashTest, KilledAtRandomMomentsTheFileHoldsExactlyTheReportedCommits) {
  unsigned kills = EnvNumber("LIBUPDATER_CRASH_KILLS", kDefaultKills);
  unsigned seed = EnvNumber("LIBUPDATER_CRASH_SEED", std::random_device{}());
  std::printf("kills: %u, seed: %u (LIBUPDATER_CRASH_SEED)\n", kills, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> run_ms(kMinRunMs, kMaxRunMs);
  const char* sync_modes[] = {"checkpoint", "checkpoint", "never", "every"};

  std::string dir = jet_crash::NewTestFolder("crash");
  std::string path = dir + "/db.mdb";
  jet_crash::WriteWholeFile(path, jet_crash::InitialFile());
  platform::FileSystem* fs = platform::FileSystem::Real();

  std::vector<uint8_t> model = jet_crash::InitialFile();
  uint32_t model_at = 0;
  unsigned in_flight_landed = 0;
  unsigned idle_kills = 0;
  for (unsigned kill_no = 0; kill_no < kills; ++kill_no) {
    SCOPED_TRACE("kill " + std::to_string(kill_no) + ", seed " + std::to_string(seed));
    const char* sync = sync_modes[kill_no % 4];
    std::string out;
    int status = RunAndKill(JET_PAGER_CRASH_CHILD, path, sync, run_ms(rng), &out);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;

    uint32_t reported = LastReported(out, model_at);
    if (reported == model_at) ++idle_kills;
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
  std::printf("commits: %u, kills before the first commit of a run: %u, "
              "kills after a commit reached the log but before its report: %u\n",
              model_at, idle_kills, in_flight_landed);
  EXPECT_GT(model_at, kills);  // the child got real work done between kills
  std::filesystem::remove_all(dir);
}

constexpr int kDefaultRowKills = 50;
constexpr int kMinRowRunMs = 20;
constexpr int kMaxRowRunMs = 120;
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
  std::uniform_int_distribution<int> run_ms(kMinRowRunMs, kMaxRowRunMs);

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
    int status = RunAndKill(JET_ROW_CRASH_CHILD, path, table, run_ms(rng), &out);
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
  EXPECT_GT(known, kills / 2);
}

TEST(PagerCrashTest, RowInsertsKilledAtRandomMomentsKeepExactlyTheReportedRows) {
  JET_TEST_REQUIRE_CORPUS();
  std::string source = jet_test::CorpusFile(kRowFile);
  if (source.empty()) GTEST_SKIP() << kRowFile << " not in the corpus";
  std::string path = jet_test::WriteScratchFile("row_crash.mdb", jet_test::ReadWholeFile(source));
  RowKills(path, kRowTable, false);
}

// The same with a primary key and a text index on a new file: page splits
// and in-place leaf changes die half done, and the whole-file check must
// find every index exact after each kill.
TEST(PagerCrashTest, IndexedInsertsKilledAtRandomMomentsKeepExactIndexes) {
  std::string path = jet_test::WriteScratchFile("indexed_crash.mdb", {});
  std::filesystem::remove(path);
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
  ASSERT_TRUE(jet::CreateDatabase(path, create).ok());
  RowKills(path, "indexed", true);
}

#else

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
