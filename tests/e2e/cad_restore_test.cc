// The CAD library restored end to end: the demo CAD library (demo/cad) put
// in acad/system, in acad, or in both, the demo update image beside a copy
// of the executable, a restore run; the merged file then passes our
// consistency check and mdbtools shows the merged cells and groups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/test_files.h"

// The test installs the demo CAD library in one or both of its possible places, runs a copy of the
// updater on a restore command and checks which copy was changed and how. The fixture builds a
// private tree with a registry file, Install fills it, and Start runs the child to its end and
// returns its standard error. The result is then examined from outside: through the log, by byte
// comparison of the files that must not change, and with the jetdb checker and mdb-export on the
// merged database.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::Shell;

const fs::path kDemo = fs::path(LIBUPDATER_SOURCE_DIR) / "demo" / "cad";

// Single bits, so that one value can name both places.
enum Places : unsigned { kSystem = 1, kPlain = 2 };

struct Placement {
  const char* label;
  unsigned places;  // where the demo library is installed
  // Exactly one bit, and one that is also set in places, because it is passed to Library to find
  // the merged file.
  unsigned merged;  // which of them the restore merges into
};

class CadRestoreEndToEnd : public ::testing::TestWithParam<Placement> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("e2e-cad-" + std::to_string(getpid()) + "-" + GetParam().label);
    fs::remove_all(root_);
    bin_ = root_ / "bin";
    general_ = root_ / "product" / "general";
    fs::create_directories(bin_);
    fs::create_directories(general_);
    fs::copy_file(LIBUPDATER_EXE, bin_ / "libupdater");
    // The ceramic folder named here is never created; the run stops that half at its missing
    // update image.
    test_files::WriteFile(root_ / "registry.reg",
                          test_files::RegistryText("P", (root_ / "product" / "ceramic").string(),
                                                   general_.string()));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Takes a single bit. Any value other than kSystem gives the plain path, so the combination of
  // both must not be passed.
  fs::path Library(unsigned place) const {
    return place == kSystem ? general_ / "acad" / "system" / "kvlib.mdb"
                            : general_ / "acad" / "kvlib.mdb";
  }
  // The target must not exist yet, since copy_file throws in that case. The mode is then set to
  // owner read and write, because the restore has to write to the library even if the demo file is
  // read-only.
  void Install(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
  }

  // Runs the copied executable with tail; returns its standard error.
  std::string Start(const std::string& tail) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      bool replaced = false;
      // Locale and registry settings of the caller are dropped so that the two values added below
      // are the only ones the child sees.
      for (const char* name : {"LIBUPDATER_REGISTRY=", "LC_ALL=", "LC_CTYPE=", "LANG="}) {
        replaced = replaced || entry.rfind(name, 0) == 0;
      }
      if (!replaced) env_strings.push_back(entry);
    }
    env_strings.push_back("LC_ALL=C.UTF-8");
    env_strings.push_back("LIBUPDATER_REGISTRY=" + (root_ / "registry.reg").string());
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = (bin_ / "libupdater").string();
    // argv needs writable characters, which the const tail cannot supply; the copy must live until
    // the child is started.
    std::string arg = tail;
    std::vector<char*> argv = {exe.data(), arg.data(), nullptr};
    fs::path err = root_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    int status = 0;
    // If no child was started, status stays 0 and passes the next check, so the failure is
    // reported by the check on rc alone.
    if (rc == 0) waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return ReadFile(err);
  }

  fs::path root_, bin_, general_;
};

TEST_P(CadRestoreEndToEnd, MergesIntoTheChosenLibrary) {
  const Placement& p = GetParam();
  Install(kDemo / "upgradecad.mdb", bin_ / "upgradecad.mdb");
  for (unsigned place : {kSystem, kPlain}) {
    if (p.places & place) Install(kDemo / "kvlib.mdb", Library(place));
  }
  const fs::path log = root_ / "updater.log";
  std::string err = Start("<type>restore</type><regpath>P</regpath><quiet>1</quiet><log>" +
                          log.string() + "</log>");
  // The ceramic half finds no update image; the CAD half shows nothing.
  EXPECT_EQ(err, "libupdater: Can not find file '" + bin_.string() + "/upgrade.mdb'\n");

  const fs::path merged = Library(p.merged);
  std::string text = ReadFile(log);
  // The summary is looked for in the log because standard error, compared in full above, does not
  // contain it.
  EXPECT_NE(text.find("libupdater: CAD library " + merged.string() +
                      ": cells updated 1, inserted 3, skipped 0; groups created 3\n"),
            std::string::npos)
      << text;

  // Has an effect only when both places are filled: the acad copy must then still equal the demo
  // file byte for byte, while the one in acad/system is merged.
  for (unsigned place : {kSystem, kPlain}) {
    if (!(p.places & place) || place == p.merged) continue;
    EXPECT_EQ(ReadFile(Library(place)), ReadFile(kDemo / "kvlib.mdb")) << "the other library changed";
  }
  EXPECT_EQ(ReadFile(bin_ / "upgradecad.mdb"), ReadFile(kDemo / "upgradecad.mdb"))
      << "the update image changed";
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    // The search covers the full path, so neither the temporary folder nor a placement label may
    // contain -log; updater.log does not match.
    EXPECT_EQ(entry.path().string().find("-log"), std::string::npos) << entry.path();
  }

  // Error output is joined to the normal output so that a failed check shows its reason.
  auto [check_rc, check_out] =
      Shell(std::string(JETDB_EXE) + " check --strict '" + merged.string() + "' 2>&1");
  EXPECT_EQ(check_rc, 0) << check_out;

  auto [cells_rc, cells] = Shell("mdb-export '" + merged.string() + "' kvcell");
  ASSERT_EQ(cells_rc, 0);
  // Raw strings keep the backslashes and quotes as mdb-export prints them. An empty last field, as
  // in row 4, is a column without a value, whereas row 5 holds a text of one space.
  for (const char* row :
       {R"(1,2,"Cells\Fasteners\bolt_m6.dwg","Hex bolt M6",1,"expert","ISO 4017:2014",25)",
        R"(2,2,"Cells\Fasteners\nut_m6.dwg","Nut M6",1,"standard","ISO 4032",25)",
        R"(3,3,"Cells\Electrical\relay.dwg","Relay",2,"standard","24 V",10)",
        R"(4,2,"Cells\Fasteners\nut_m8.dwg","Nut M8",1,"standard","ISO 4032",)",
        R"(5,4,"Cells\Fasteners\Washers\washer_8.dwg","Washer 8",1,"standard"," ",)",
        R"(6,6,"Cells\Piping\球阀.dwg","球阀 DN50",1,"standard","PN16",)"}) {
    // The added line break ties the match to the end of the line, so a row with further characters
    // after it is not accepted. Order and surplus rows are not checked here, unlike for the groups
    // below.
    EXPECT_NE(cells.find(std::string(row) + "\n"), std::string::npos) << row << "\nin\n" << cells;
  }
  auto [groups_rc, groups] = Shell("mdb-export '" + merged.string() + "' kvgroup");
  ASSERT_EQ(groups_rc, 0);
  // upid names the parent group, 0 meaning none. Washer 8 lies in group 4, whose chain is 4
  // Washers, 2 Fasteners, 1 Mechanical.
  EXPECT_EQ(groups,
            "groupid,upid,groupname\n1,0,\"Mechanical\"\n2,1,\"Fasteners\"\n3,0,\"Electrical\"\n"
            "4,2,\"Washers\"\n5,0,\"Piping\"\n6,5,\"阀门\"\n");
}

// With both places filled the library in acad/system is the one expected to be merged.
INSTANTIATE_TEST_SUITE_P(Places, CadRestoreEndToEnd,
                         ::testing::Values(Placement{"system", kSystem, kSystem},
                                           Placement{"plain", kPlain, kPlain},
                                           Placement{"both", kSystem | kPlain, kSystem}),
                         [](const auto& param_info) {
                           // The label also ends the temporary folder's name, so it must be usable
                           // in both.
                           return std::string(param_info.param.label);
                         });

}  // namespace
