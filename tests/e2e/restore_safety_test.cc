// The restore's promise to every other reader of the installed libraries,
// end to end with the real executable: an installation of a few thousand
// ceramic units and CAD cells (built with our engine), restored
//   - and killed with SIGKILL at random moments: after every kill each
//     installed library, read by mdb-export before our engine has opened
//     it, is byte for byte the original or the uninterrupted result, and a
//     rerun gives the uninterrupted result;
//   - as a dry run: the libraries stay byte for byte as they were, and the
//     summary lines equal those of the real restore that follows;
//   - twice: the second restore changes no table (mdb-export; '' and NULL
//     count as equal);
//   - with the libraries' folder read-only: they stay as they were, the log
//     says why and nothing is left beside them;
//   - twice at the same time: the libraries are those one restore gives,
//     nothing is left beside them (the second run waits for the first's
//     lock of each library);
//   - while the test holds the ceramic library's lock: that library stays
//     byte for byte as it was, one log line says why, and the CAD library
//     is restored.
// The kill window opens when the run reports that it works on the library
// (its working copy appears beside it) and spans the time an uninterrupted
// run took from that moment: nothing depends on the machine's speed.
// LIBUPDATER_RESTORE_KILLS sets the number of kills (default 8) and
// LIBUPDATER_RESTORE_UNITS the size of the installation (default 1000
// units, 1.5 cells per unit; 300 in a sanitizer build, where every run is
// several times slower and the promise is the same).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <tuple>
#include <thread>

#include "../cad/support/cad_fixture.h"
#include "../ceramic/support/ceramic_library.h"
#include "../support/test_files.h"
#include "platform/library_lock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ceramic_test::Row;
using test_files::EnvInt;
using test_files::Have;
using test_files::ReadFile;
using test_files::SeededBytes;
using test_files::Shell;

// The update image: units 1..n in groups three levels deep, a class per
// ten units and one class without a code.
void BuildCeramic(const fs::path& update, const fs::path& library, int n) {
  using namespace ceramic_test;
  std::vector<Row> groups;
  for (int top = 1; top <= 4; ++top) {
    groups.push_back({{"groupid", I32(top)}, {"parentid", I32(0)},
                      {"groupname", Text("类别" + std::to_string(top))}});
    for (int sub = 1; sub <= 5; ++sub) {
      const int id = top * 10 + sub;
      groups.push_back({{"groupid", I32(id)}, {"parentid", I32(top)},
                        {"groupname", Text("子 " + std::to_string(sub))}});
    }
  }
  auto unit = [](int id, int group, const std::string& name, uint32_t seed) {
    return Row{{"id", I32(id)},
               {"groupid", I32(group)},
               {"name", Text(name)},
               {"class", Text("C" + std::to_string(id / 10))},
               {"manuf", Text("厂家")},
               {"price", Real(id * 1.25)},
               {"comment", Text("")},
               {"viewfile", Bytes(SeededBytes(900 + id % 300, seed))},
               {"texfile", Bytes(SeededBytes(200, seed + 1))},
               {"modfile", Bytes(SeededBytes(3000 + id % 1000, seed + 2))}};
  };
  std::vector<Row> units;
  std::vector<Row> classes;
  for (int id = 1; id <= n; ++id) {
    units.push_back(unit(id, 10 * (1 + id % 4) + 1 + id % 5, "新 " + std::to_string(id), id));
  }
  for (int c = 0; c <= n / 10; ++c) {
    classes.push_back({{"id", I32(c + 1)}, {"class", Text("C" + std::to_string(c))},
                       {"name", Text("类 " + std::to_string(c))}});
  }
  classes.push_back({{"id", I32(n / 10 + 5)}, {"class", Null()}, {"name", Text("无")}});
  ASSERT_TRUE(CreateCeramicLibrary(update.string(),
                                   {{"unit", units}, {"tree", groups}, {"tree0", classes}})
                  .ok());
  // The installed library: half of the ids, older content, and units of its own.
  std::vector<Row> old_units;
  for (int id = 1; id <= n; id += 2) old_units.push_back(unit(id, 11, "旧", id + 7));
  for (int id = n + 1; id <= n + n / 2; ++id) old_units.push_back(unit(id, 11, "own", id));
  ASSERT_TRUE(CreateCeramicLibrary(library.string(),
                                   {{"unit", old_units},
                                    {"tree", {groups[0], groups[1]}},
                                    {"tree0", {classes[0]}}})
                  .ok());
}

void BuildCad(const fs::path& update, const fs::path& library, int n) {
  cad_test::CadLibrary source;
  source.groups = {{1, 0, "Mech"}, {2, 1, "Fasteners"}, {3, 0, "Electrical"}};
  for (int i = 0; i < n; ++i) {
    source.cells.push_back(cad_test::CellRow{1 + i % 3, "cells\\c" + std::to_string(i) + ".dwg",
                                             "Cell " + std::to_string(i), 1, "u",
                                             "info " + std::to_string(i), std::nullopt, 0});
  }
  ASSERT_TRUE(cad_test::CreateCadLibrary(update.string(), source).ok());
  cad_test::CadLibrary installed;
  installed.groups = {{1, 0, "Mech"}};
  for (int i = 0; i < n; i += 2) {
    installed.cells.push_back(cad_test::CellRow{1, "CELLS\\c" + std::to_string(i) + ".dwg",
                                                "old", 2, "user", std::nullopt, 7, 0});
  }
  ASSERT_TRUE(cad_test::CreateCadLibrary(library.string(), installed).ok());
}

// Every table of a file as mdb-export shows it (binary columns in hex,
// texts unquoted so that '' and NULL read the same), lines sorted.
std::string Export(const fs::path& file) {
  auto [status, tables] = Shell("mdb-tables -1 '" + file.string() + "' 2>&1");
  if (status != 0) return "mdb-tables failed: " + tables;
  std::string all;
  std::istringstream names(tables);
  for (std::string table; std::getline(names, table);) {
    if (table.empty()) continue;
    auto [s, csv] = Shell("mdb-export -Q -b hex '" + file.string() + "' '" + table + "' 2>&1");
    if (s != 0) return "mdb-export " + table + " failed: " + csv;
    std::vector<std::string> lines;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    all += "== " + table + "\n";
    for (const std::string& line : lines) all += line + "\n";
  }
  return all;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultUnits = 300;
#else
constexpr int kDefaultUnits = 1000;
#endif

class RestoreSafetyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    units_ = EnvInt("LIBUPDATER_RESTORE_UNITS", kDefaultUnits);
    fixtures_ = fs::temp_directory_path() / ("e2e-safety-" + std::to_string(getpid()));
    fs::remove_all(fixtures_);
    fs::create_directories(fixtures_);
    // One copy of the executable for the whole suite: a rebuild meanwhile
    // does not reach the runs.
    fs::copy_file(LIBUPDATER_EXE, fixtures_ / "libupdater");
    BuildCeramic(fixtures_ / "upgrade.mdb", fixtures_ / "00000000.mdb", units_);
    BuildCad(fixtures_ / "upgradecad.mdb", fixtures_ / "kvlib.mdb", units_ * 3 / 2);
  }
  static void TearDownTestSuite() { fs::remove_all(fixtures_); }

  void SetUp() override {
    root_ = fixtures_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Install(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static fs::path Ceramic(const fs::path& root) { return root / "product/library/00000000.mdb"; }
  static fs::path Cad(const fs::path& root) { return root / "product/acad/system/kvlib.mdb"; }

  // A fresh installation under root: the executable with both update
  // images and a registry beside it, the two libraries, a temporary folder.
  static void Install(const fs::path& root) {
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "tmp");
    fs::create_directories(Ceramic(root).parent_path());
    fs::create_directories(Cad(root).parent_path());
    fs::copy_file(fixtures_ / "libupdater", root / "bin/libupdater");
    fs::copy_file(fixtures_ / "upgrade.mdb", root / "bin/upgrade.mdb");
    fs::copy_file(fixtures_ / "upgradecad.mdb", root / "bin/upgradecad.mdb");
    fs::copy_file(fixtures_ / "00000000.mdb", Ceramic(root));
    fs::copy_file(fixtures_ / "kvlib.mdb", Cad(root));
    test_files::WriteFile(root / "registry.reg",
                          test_files::RegistryText("P", (root / "product").string(), (root / "product").string()));
  }

  // Starts a restore of the installation under root; its pid.
  static pid_t Start(const fs::path& root, const std::string& extra_tags = "") {
    const std::string exe = (root / "bin/libupdater").string();
    const std::string tail = "<type>restore</type><regpath>P</regpath><quiet>1</quiet><log>" +
                             (root / "updater.log").string() + "</log>" + extra_tags;
    std::vector<std::string> env = {"LIBUPDATER_REGISTRY=" + (root / "registry.reg").string(),
                                    "TMPDIR=" + (root / "tmp").string(), "LC_ALL=C.UTF-8",
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = exe;
    std::string arg1 = tail;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    const std::string out = (root / "stdout.txt").string();
    const std::string err = (root / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  // Runs a restore to its end; false when it did not exit with 0.
  static bool Run(const fs::path& root, const std::string& extra_tags = "") {
    const pid_t pid = Start(root, extra_tags);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Waits until the run's working copy of the ceramic library appears (the
  // run reports that it works on the library) or the run ends. True when
  // it appeared while the run was alive.
  static bool WaitUntilWorking(const fs::path& root, pid_t pid, int* status, bool* ended) {
    const fs::path copy = Ceramic(root).string() + ".restoring";
    for (;;) {
      if (fs::exists(copy)) return true;
      if (waitpid(pid, status, WNOHANG) == pid) {
        *ended = true;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // Names in the folder other than `name` (what a run left beside it).
  static std::vector<std::string> Beside(const fs::path& library) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(library.parent_path())) {
      if (entry.path().filename() != library.filename()) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  static std::string Joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + " ";
    return s;
  }

  static inline int units_ = 0;
  static inline fs::path fixtures_;
  fs::path root_;
};

TEST_F(RestoreSafetyTest, KilledAtRandomMomentsEveryLibraryIsTheOriginalOrTheResult) {
  if (!Have("mdb-export")) GTEST_SKIP() << "mdbtools not installed: the kill test needs mdb-export";
  const int kills = EnvInt("LIBUPDATER_RESTORE_KILLS", 8);
  const std::string ceramic_before = ReadFile(Ceramic(root_));
  const std::string cad_before = ReadFile(Cad(root_));
  const std::string ceramic_before_export = Export(Ceramic(root_));
  const std::string cad_before_export = Export(Cad(root_));

  // The uninterrupted run: its result, and how long it works from the
  // moment its working copy appears.
  const pid_t pid = Start(root_);
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  ASSERT_TRUE(WaitUntilWorking(root_, pid, &status, &ended));
  const Clock::time_point working = Clock::now();
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - working);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string ceramic_after = ReadFile(Ceramic(root_));
  const std::string cad_after = ReadFile(Cad(root_));
  ASSERT_NE(ceramic_after, ceramic_before);
  ASSERT_NE(cad_after, cad_before);
  const std::string ceramic_after_export = Export(Ceramic(root_));
  const std::string cad_after_export = Export(Cad(root_));
  EXPECT_TRUE(Beside(Ceramic(root_)).empty()) << Joined(Beside(Ceramic(root_)));
  EXPECT_TRUE(Beside(Cad(root_)).empty()) << Joined(Beside(Cad(root_)));

  std::mt19937 random(static_cast<unsigned>(EnvInt("LIBUPDATER_RESTORE_SEED", 15)));
  std::uniform_int_distribution<long> moment(0, static_cast<long>(span.count()));
  int killed = 0;
  int original_seen = 0;
  int result_seen = 0;
  for (int attempt = 0; killed < kills && attempt < kills * 3; ++attempt) {
    Install(root_);
    const pid_t child = Start(root_);
    ASSERT_GT(child, 0);
    ended = false;
    if (!WaitUntilWorking(root_, child, &status, &ended)) continue;  // ended first: no kill
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFSIGNALED(status)) continue;  // it had ended
    ++killed;

    // As another program finds the files: read before our engine opens them.
    for (const auto& [library, before, after, before_export, after_export] :
         {std::tuple{Ceramic(root_), &ceramic_before, &ceramic_after, &ceramic_before_export,
                     &ceramic_after_export},
          std::tuple{Cad(root_), &cad_before, &cad_after, &cad_before_export,
                     &cad_after_export}}) {
      const std::string bytes = ReadFile(library);
      const bool is_before = bytes == *before;
      const bool is_after = bytes == *after;
      EXPECT_TRUE(is_before || is_after) << library << " after kill " << killed;
      const std::string exported = Export(library);
      EXPECT_EQ(exported, is_after ? *after_export : *before_export) << library;
      EXPECT_FALSE(fs::exists(library.string() + "-log")) << library;
      if (library == Ceramic(root_)) {
        (is_before ? original_seen : result_seen) += 1;
      }
    }

    // A rerun finishes the job: the uninterrupted result (the same bytes
    // when the kill left the original; a second restore changes no table
    // when it left the result), nothing beside the libraries.
    const bool ceramic_was_before = ReadFile(Ceramic(root_)) == ceramic_before;
    const bool cad_was_before = ReadFile(Cad(root_)) == cad_before;
    ASSERT_TRUE(Run(root_));
    if (ceramic_was_before) {
      EXPECT_EQ(ReadFile(Ceramic(root_)), ceramic_after) << "rerun after kill " << killed;
    }
    if (cad_was_before) {
      EXPECT_EQ(ReadFile(Cad(root_)), cad_after) << "rerun after kill " << killed;
    }
    EXPECT_EQ(Export(Ceramic(root_)), ceramic_after_export) << "rerun after kill " << killed;
    EXPECT_EQ(Export(Cad(root_)), cad_after_export) << "rerun after kill " << killed;
    EXPECT_TRUE(Beside(Ceramic(root_)).empty()) << Joined(Beside(Ceramic(root_)));
    EXPECT_TRUE(Beside(Cad(root_)).empty()) << Joined(Beside(Cad(root_)));
    if (HasFailure()) break;
  }
  std::printf("kills: %d (ceramic library left as the original %d times, as the result %d "
              "times); window %.0f ms from the working copy's appearance\n",
              killed, original_seen, result_seen, static_cast<double>(span.count()) / 1000.0);
  EXPECT_EQ(killed, kills) << "runs ended before they could be killed";
}

TEST_F(RestoreSafetyTest, ADryRunChangesNothingAndReportsWhatTheRestoreDoes) {
  const std::string ceramic_before = ReadFile(Ceramic(root_));
  const std::string cad_before = ReadFile(Cad(root_));
  ASSERT_TRUE(Run(root_, "<dryrun>1</dryrun>"));
  EXPECT_EQ(ReadFile(Ceramic(root_)), ceramic_before);
  EXPECT_EQ(ReadFile(Cad(root_)), cad_before);
  EXPECT_TRUE(Beside(Ceramic(root_)).empty()) << Joined(Beside(Ceramic(root_)));
  EXPECT_TRUE(Beside(Cad(root_)).empty()) << Joined(Beside(Cad(root_)));
  EXPECT_TRUE(fs::is_empty(root_ / ("tmp/libupdater-" + std::to_string(geteuid()))));
  const std::string dry_out = ReadFile(root_ / "stdout.txt");
  const std::string dry_log = ReadFile(root_ / "updater.log");

  ASSERT_TRUE(Run(root_));
  EXPECT_NE(ReadFile(Ceramic(root_)), ceramic_before);
  const std::string log = ReadFile(root_ / "updater.log").substr(dry_log.size());
  // The summary lines, without their time stamps.
  auto summaries = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("libupdater: ");
      if (at == std::string::npos) continue;
      line = line.substr(at + 12);
      if (line.rfind("ceramic merge: ", 0) == 0 || line.rfind("CAD library ", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  };
  const std::vector<std::string> dry = summaries(dry_log);
  ASSERT_EQ(dry.size(), 2u) << dry_log;
  EXPECT_EQ(summaries(log), dry);
  EXPECT_NE(dry_out.find(dry[0]), std::string::npos) << dry_out;
  EXPECT_NE(dry_out.find(dry[1]), std::string::npos) << dry_out;
  EXPECT_NE(dry_out.find("dry run"), std::string::npos) << dry_out;
}

TEST_F(RestoreSafetyTest, TwoRestoresGiveTheLibrariesOneGives) {
  if (!Have("mdb-export")) GTEST_SKIP() << "mdbtools not installed: the comparison needs mdb-export";
  ASSERT_TRUE(Run(root_));
  const std::string ceramic_once = Export(Ceramic(root_));
  const std::string cad_once = Export(Cad(root_));
  ASSERT_TRUE(Run(root_));
  EXPECT_EQ(Export(Ceramic(root_)), ceramic_once);
  EXPECT_EQ(Export(Cad(root_)), cad_once);
  const std::string log = ReadFile(root_ / "updater.log");
  EXPECT_EQ(log.find("skipped (id"), std::string::npos) << log;
}

// A folder the restore cannot write in: no working copy can be made there.
// (Run as root, the folder's permissions do not stop anything; the case is
// then skipped.)
TEST_F(RestoreSafetyTest, ALibraryFolderThatCannotBeWrittenLeavesTheLibrariesAsTheyWere) {
  const std::string ceramic_before = ReadFile(Ceramic(root_));
  const std::string cad_before = ReadFile(Cad(root_));
  for (const fs::path& library : {Ceramic(root_), Cad(root_)}) {
    fs::permissions(library.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  if (access(Ceramic(root_).parent_path().c_str(), W_OK) == 0) {
    for (const fs::path& library : {Ceramic(root_), Cad(root_)}) {
      fs::permissions(library.parent_path(), fs::perms::owner_all);
    }
    GTEST_SKIP() << "running with privileges that write into read-only folders";
  }
  const bool ran = Run(root_);
  for (const fs::path& library : {Ceramic(root_), Cad(root_)}) {
    fs::permissions(library.parent_path(), fs::perms::owner_all);
  }
  ASSERT_TRUE(ran);
  EXPECT_EQ(ReadFile(Ceramic(root_)), ceramic_before);
  EXPECT_EQ(ReadFile(Cad(root_)), cad_before);
  EXPECT_TRUE(Beside(Ceramic(root_)).empty()) << Joined(Beside(Ceramic(root_)));
  EXPECT_TRUE(Beside(Cad(root_)).empty()) << Joined(Beside(Cad(root_)));
  const std::string log = ReadFile(root_ / "updater.log");
  EXPECT_NE(log.find("ceramic restore: the library is unchanged: "), std::string::npos) << log;
  EXPECT_NE(log.find("kvlib.mdb: unchanged: "), std::string::npos) << log;
}

TEST_F(RestoreSafetyTest, TwoRestoresStartedAtOnceGiveTheLibrariesOneGives) {
  if (!Have("mdb-export")) GTEST_SKIP() << "mdbtools not installed: the comparison needs mdb-export";
  const fs::path once = fixtures_ / "restored-once";
  Install(once);
  ASSERT_TRUE(Run(once));
  const std::string ceramic_once = Export(Ceramic(once));
  const std::string cad_once = Export(Cad(once));
  fs::remove_all(once);

  const pid_t first = Start(root_);
  const pid_t second = Start(root_);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  for (const pid_t pid : {first, second}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Export(Ceramic(root_)), ceramic_once);
  EXPECT_EQ(Export(Cad(root_)), cad_once);
  EXPECT_TRUE(Beside(Ceramic(root_)).empty()) << Joined(Beside(Ceramic(root_)));
  EXPECT_TRUE(Beside(Cad(root_)).empty()) << Joined(Beside(Cad(root_)));
}

TEST_F(RestoreSafetyTest, ALibraryAnotherUpdaterHoldsIsLeftAsItIsAndTheOtherRestored) {
  const std::string ceramic_before = ReadFile(Ceramic(root_));
  const std::string cad_before = ReadFile(Cad(root_));
  platform::LibraryLock held;
  ASSERT_TRUE(held.Acquire(Ceramic(root_).string(), std::chrono::milliseconds(0)).ok());
  const bool ran = Run(root_);
  EXPECT_EQ(Beside(Ceramic(root_)), std::vector<std::string>{"00000000.mdb.lock"});
  held.Release();
  ASSERT_TRUE(ran);

  EXPECT_EQ(ReadFile(Ceramic(root_)), ceramic_before);
  EXPECT_NE(ReadFile(Cad(root_)), cad_before);
  EXPECT_TRUE(Beside(Ceramic(root_)).empty()) << Joined(Beside(Ceramic(root_)));
  EXPECT_TRUE(Beside(Cad(root_)).empty()) << Joined(Beside(Cad(root_)));
  const std::string log = ReadFile(root_ / "updater.log");
  const std::string said = "ceramic library '" + Ceramic(root_).string() +
                           "' is left as it is: another library updater is working on it\n";
  size_t lines = 0;
  for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_EQ(log.find("ceramic merge: "), std::string::npos) << log;
  EXPECT_NE(log.find("CAD library " + Cad(root_).string() + ": cells updated"), std::string::npos)
      << log;
}

}  // namespace
