// The pager killed at random moments: a child process runs the counter
// workload (jet_pager_crash_child) and reports each commit after Commit
// returns; the test kills it with SIGKILL after a random few milliseconds,
// opens the file, and checks that it is exactly the state after the last
// reported commit (or the one after it, when the kill fell between Commit
// returning and the report). The log is applied and removed by that open.
//
// LIBUPDATER_CRASH_KILLS=n runs n kills instead of the default (a long local
// run); LIBUPDATER_CRASH_SEED=s repeats a run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "crash/counter_workload.h"
#include "jet/pager.h"
#include "platform/file_system.h"

#if !defined(_WIN32) && defined(JET_PAGER_CRASH_CHILD)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Starts the child on path; its standard output comes back through *out_fd.
pid_t StartChild(const std::string& path, const char* sync, int* out_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(JET_PAGER_CRASH_CHILD, JET_PAGER_CRASH_CHILD, path.c_str(), sync,
          static_cast<char*>(nullptr));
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
    int fd = -1;
    pid_t pid = StartChild(path, sync, &fd);
    ASSERT_GT(pid, 0);
    std::string out;
    Drain(fd, &out, std::chrono::steady_clock::now() + std::chrono::milliseconds(run_ms(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    Drain(fd, &out, std::chrono::steady_clock::now());
    close(fd);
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

#else

TEST(PagerCrashTest, KilledAtRandomMomentsTheFileHoldsExactlyTheReportedCommits) {
  GTEST_SKIP() << "the kill test needs POSIX processes and the crash child program";
}

#endif

}  // namespace
