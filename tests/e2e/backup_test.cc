// The libupdater executable end to end: a registry file, an installed
// product's folders and the update images beside a copy of the executable;
// the outcome is read from the files and from standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "../support/test_files.h"

// These tests run a copy of the updater as a child process and judge it by its standard error, its
// exit code and the .bak files it leaves. The fixture builds a private folder tree per test; a
// test writes a registry file, images and libraries into it, calls Start, then compares the
// results. A table of scenarios drives one parameterised test for the combinations of present
// files and command-line tags, and single tests cover repeated backups, logging, text encodings
// and registry lookup. Files must be in place before Start, which blocks until the child has
// ended.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;

// The search resumes behind the inserted text, so a replacement that itself contains the pattern
// is not replaced again. The pattern must not be empty, since an empty one matches at every
// position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// exit_code stays -1 when the child could not be started, and is also -1 when a signal ended it,
// so neither can be mistaken for a normal exit.
struct Outcome {
  int exit_code = -1;
  std::string err;  // standard error
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. For a parameterised test
    // the name holds a slash, as in MessagesAndFiles/both_libraries, so root_ then lies one folder
    // deeper; create_directories makes the levels between.
    root_ = fs::temp_directory_path() /
            ("e2e-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a tree left by an aborted run may have this name; copy_file below
    // throws if its target already exists.
    fs::remove_all(root_);
    bin_ = root_ / "bin";
    ceramic_ = root_ / "product" / "ceramic";
    general_ = root_ / "product" / "general";
    fs::create_directories(bin_);
    fs::create_directories(ceramic_);
    fs::create_directories(general_);
    // The scenarios expect the update images in the executable's own folder, so each test runs a
    // private copy and decides what lies beside it.
    fs::copy_file(LIBUPDATER_EXE, bin_ / "libupdater");
    fs::permissions(bin_ / "libupdater", fs::perms::owner_all);
    registry_ = root_ / "registry.reg";
  }
  void TearDown() override { fs::remove_all(root_); }

  // A registry with branch P pointing at the two install folders.
  void WriteRegistry(const fs::path& at, const std::string& ceramic_suffix = "") {
    // The suffix goes to the ceramic location alone; the general location is written unchanged.
    WriteFile(at, test_files::RegistryText("P", ceramic_.string() + ceramic_suffix, general_.string()));
  }

  // Runs the copied executable with the given arguments; the registry file is
  // named by $LIBUPDATER_REGISTRY unless registry is empty.
  // extra_env entries ("NAME=value") replace the environment's.
  Outcome Start(const std::vector<std::string>& args, const fs::path& registry,
                const std::vector<std::string>& extra_env = {}) {
    // The equals sign belongs to each prefix, so LANG= does not also remove LANGUAGE=. Dropping
    // the caller's locale and registry settings makes a run independent of the shell that started
    // the tests.
    std::vector<std::string> replaced = {"LIBUPDATER_REGISTRY=", "LC_ALL=", "LC_CTYPE=", "LANG="};
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      bool keep = true;
      // rfind with position 0 can match only at the start of the string, which makes it a prefix
      // test.
      for (const std::string& prefix : replaced) keep = keep && std::string(*e).rfind(prefix, 0) != 0;
      if (keep) env_strings.push_back(*e);
    }
    env_strings.push_back("LC_ALL=C.UTF-8");
    // With an empty path the variable is absent altogether, not set to an empty value.
    if (!registry.empty()) env_strings.push_back("LIBUPDATER_REGISTRY=" + registry.string());
    for (const std::string& entry : extra_env) {
      // The name keeps its equals sign: LC_ALL=zh_CN.GBK gives LC_ALL=, which removes the
      // LC_ALL=C.UTF-8 added above before the entry is appended. An entry must contain an equals
      // sign; otherwise npos + 1 wraps to 0, the name is empty and every string is erased.
      std::string name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env_strings, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env_strings.push_back(entry);
    }
    std::vector<char*> envp;
    // envp points into the strings of env_strings, so that vector must not change from here until
    // the child is started.
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string exe = (bin_ / "libupdater").string();
    // The path of the executable becomes argv[0], as a shell would pass it; the caller's arguments
    // follow.
    std::vector<std::string> arg_strings = {exe};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    fs::path err_path = root_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is discarded, so text the updater prints there goes unnoticed by these
    // tests.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // O_TRUNC empties the file at each start, so a test that calls Start twice sees only the
    // messages of the latest run.
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    Outcome run;
    // posix_spawn returns the error number itself and does not report through errno, hence the
    // check on rc.
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << exe;
    // Without a child there is nothing to wait for; the default Outcome goes back and the test has
    // already been marked as failed.
    if (rc != 0) return run;
    int status = 0;
    // Waiting comes before reading: only after the child has ended is its error file complete.
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(err_path);
    return run;
  }
  // Passes tail as one argument, even when it is empty, so the child then gets an empty string
  // rather than no argument.
  Outcome Start(const std::string& tail) { return Start(std::vector<std::string>{tail}, registry_); }

  // The files in the product folders and beside the executable, relative to root.
  std::set<std::string> Baks() const {
    // The walk covers the whole tree below root_, so a backup written to an unexpected folder
    // shows up too. Only the last extension counts: kvlib.mdb.bak is found, kvlib.mdb is not.
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.path().extension() == ".bak") found.insert(fs::relative(entry.path(), root_).string());
    }
    return found;
  }

  // "{bin}", "{ceramic}" and "{general}" in a message template made real.
  std::string Expand(const std::string& text) const {
    return Replace(Replace(Replace(text, "{bin}", bin_.string()), "{ceramic}", ceramic_.string()),
                   "{general}", general_.string());
  }

  fs::path root_, bin_, ceramic_, general_, registry_;
};

// Which files a scenario puts in place.
enum FileSet : unsigned {
  kUpgrade = 1,          // bin/upgrade.mdb
  kUpgradeCad = 2,       // bin/upgradecad.mdb
  kCeramicLibrary = 4,   // ceramic/library/00000000.mdb
  kCadSystem = 8,        // general/acad/system/kvlib.mdb
  kCadPlain = 16,        // general/acad/kvlib.mdb
  // 1 + 2 + 4 + 8 = 15: kCadPlain is left out, so the CAD library lies in acad/system unless a
  // scenario adds the other place.
  kAll = kUpgrade | kUpgradeCad | kCeramicLibrary | kCadSystem,
};

struct Scenario {
  // Becomes part of the test name, so it must be unique in the table and use only letters, digits
  // and underscores.
  const char* label;
  std::string tail;
  unsigned files;
  std::string messages;          // expected standard error, with {bin} etc.
  std::set<std::string> baks;    // .bak files afterwards, relative to root
};

// GoogleTest finds this overload through the namespace of Scenario and prints the label for a
// failing parameter instead of the raw bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.label; }

const char kCeramicBak[] = "product/ceramic/library/00000000.mdb.bak";
const char kCadSystemBak[] = "product/general/acad/system/kvlib.mdb.bak";
const char kCadPlainBak[] = "product/general/acad/kvlib.mdb.bak";
const char kBackupP[] = "<type>backup</type><regpath>P</regpath>";
// A CAD update image that is no database: the database layer's error text,
// shown with the error icon and then once more.
const std::string kCadImageNotADatabaseOnce =
    "libupdater: Connection String = Provider = Microsoft.Jet.OLEDB.4.0; Data Source = "
    "{bin}/upgradecad.mdb \nCADODataBase Error\n\tCode = 80004001\n\tCode meaning = Not "
    "implemented\n\tSource = Jet 4 engine\n\tDescription = {bin}/upgradecad.mdb: not an Access "
    "database (no Jet signature)\n\n";
// Built from the constant above while the program initialises, so the two must stay in this order.
const std::string kCadImageNotADatabase = kCadImageNotADatabaseOnce + kCadImageNotADatabaseOnce;

// Adds the parameter to the shared fixture, which itself stays free of parameters so that the
// TEST_F tests can use it.
class Scenarios : public UpdaterTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(Scenarios, MessagesAndFiles) {
  const Scenario& s = GetParam();
  WriteRegistry(registry_);
  // Each file gets its own content, so the comparison at the end also notices a backup made from
  // the wrong file.
  if (s.files & kUpgrade) WriteFile(bin_ / "upgrade.mdb", "ceramic image");
  if (s.files & kUpgradeCad) WriteFile(bin_ / "upgradecad.mdb", "cad image");
  if (s.files & kCeramicLibrary) WriteFile(ceramic_ / "library" / "00000000.mdb", "ceramic library");
  if (s.files & kCadSystem) WriteFile(general_ / "acad" / "system" / "kvlib.mdb", "cad system");
  if (s.files & kCadPlain) WriteFile(general_ / "acad" / "kvlib.mdb", "cad plain");

  Outcome run = Start(s.tail);
  // A missing file or unreadable image still ends with exit code 0; such trouble is visible only
  // in standard error.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, Expand(s.messages));
  // Comparing whole sets fails on a surplus backup as well as on a missing one.
  EXPECT_EQ(Baks(), s.baks);
  for (const std::string& bak : s.baks) {
    // Cuts the four characters of .bak to get the name of the file that was backed up.
    std::string original = bak.substr(0, bak.size() - 4);
    EXPECT_EQ(ReadFile(root_ / bak), ReadFile(root_ / original)) << bak;
  }
}

// Many scenarios that expect silence use kAll & ~kUpgrade: a backup that did run would complain
// about the missing image, so empty output shows that none began. In no_ceramic_files image and
// library are both missing but only the image is named, so it is checked first. For
// empty_type_checks_files the mask is 15 - 1 - 8 = 6, the CAD image and the ceramic library: the
// missing ceramic image is reported, the absent CAD library is not, and nothing is backed up.
INSTANTIATE_TEST_SUITE_P(
    Backup, Scenarios,
    ::testing::Values(
        Scenario{"both_libraries", kBackupP, kAll, "", {kCeramicBak, kCadSystemBak}},
        Scenario{"tags_in_any_order", "<regpath>P</regpath> junk <TYPE>backup</Type>", kAll, "",
                 {kCeramicBak, kCadSystemBak}},
        Scenario{"no_ceramic_image", kBackupP, kAll & ~kUpgrade,
                 "libupdater: Can not find file '{bin}/upgrade.mdb'\n", {kCadSystemBak}},
        Scenario{"no_ceramic_files", kBackupP, kUpgradeCad | kCadSystem,
                 "libupdater: Can not find file '{bin}/upgrade.mdb'\n", {kCadSystemBak}},
        Scenario{"no_ceramic_library", kBackupP, kAll & ~kCeramicLibrary,
                 "libupdater: Can not find file '{ceramic}/library/00000000.mdb'\n",
                 {kCadSystemBak}},
        Scenario{"no_cad_image", kBackupP, kAll & ~kUpgradeCad,
                 "libupdater: Can not find file '{bin}/upgradecad.mdb'\n", {kCeramicBak}},
        Scenario{"no_image_at_all", kBackupP, kCeramicLibrary | kCadSystem,
                 "libupdater: Can not find file '{bin}/upgrade.mdb'\n"
                 "libupdater: Can not find file '{bin}/upgradecad.mdb'\n",
                 {}},
        Scenario{"cad_plain_only", kBackupP, kUpgrade | kUpgradeCad | kCeramicLibrary | kCadPlain,
                 "", {kCeramicBak, kCadPlainBak}},
        Scenario{"cad_system_wins", kBackupP, kAll | kCadPlain, "", {kCeramicBak, kCadSystemBak}},
        // No CAD library in either place: silent, even without its image.
        Scenario{"no_cad_library", kBackupP, kUpgrade | kCeramicLibrary, "", {kCeramicBak}},
        Scenario{"capital_type", "<type>Backup</type><regpath>P</regpath>", kAll, "", {}},
        Scenario{"restore_capital_r", "<type>Restore</type><regpath>P</regpath>", kAll, "", {}},
        Scenario{"type_with_spaces", "<type> backup </type><regpath>P</regpath>", kAll, "", {}},
        Scenario{"empty_type_checks_files", "<type></type><regpath>P</regpath>",
                 kAll & ~kUpgrade & ~kCadSystem,
                 "libupdater: Can not find file '{bin}/upgrade.mdb'\n", {}},
        // Restore with real databases, and with files that are none: restore_test.cc.
        Scenario{"restore_names_missing_files", "<type>restore</type><regpath>P</regpath>",
                 kUpgradeCad | kCeramicLibrary | kCadSystem,
                 std::string("libupdater: Can not find file '{bin}/upgrade.mdb'\n") +
                     kCadImageNotADatabase,
                 {}},
        Scenario{"no_type_tag", "<regpath>P</regpath>", kAll & ~kUpgrade, "", {}},
        Scenario{"no_regpath_tag", "<type>backup</type>", kAll & ~kUpgrade, "", {}},
        Scenario{"unknown_branch", "<type>backup</type><regpath>Q</regpath>", kAll & ~kUpgrade,
                 "", {}},
        Scenario{"empty_branch", "<type>backup</type><regpath></regpath>", kAll & ~kUpgrade, "",
                 {}},
        Scenario{"no_command_line", "", kAll & ~kUpgrade, "", {}}),
    [](const ::testing::TestParamInfo<Scenario>& param_info) {
      return std::string(param_info.param.label);
    });

TEST_F(UpdaterTest, SecondBackupReplacesTheFirst) {
  WriteRegistry(registry_);
  WriteFile(bin_ / "upgrade.mdb", "image");
  WriteFile(bin_ / "upgradecad.mdb", "image");
  WriteFile(ceramic_ / "library" / "00000000.mdb", "first");
  WriteFile(general_ / "acad" / "kvlib.mdb", "first");
  EXPECT_EQ(Start(kBackupP).err, "");
  // The first backups exist by now, so a run that kept an existing .bak would leave the text
  // "first" in them.
  WriteFile(ceramic_ / "library" / "00000000.mdb", "second, longer");
  WriteFile(general_ / "acad" / "kvlib.mdb", "second");
  EXPECT_EQ(Start(kBackupP).err, "");
  EXPECT_EQ(ReadFile(ceramic_ / "library" / "00000000.mdb.bak"), "second, longer");
  EXPECT_EQ(ReadFile(general_ / "acad" / "kvlib.mdb.bak"), "second");
  EXPECT_EQ(ReadFile(bin_ / "upgrade.mdb"), "image");
}

TEST_F(UpdaterTest, LocationEndingInASeparatorDoublesIt) {
  // The location is joined to the rest of the path as plain text, so its own slash plus the
  // joining one give the // in the message. POSIX treats repeated slashes inside a path as one, so
  // the second run finds the library.
  WriteRegistry(registry_, "/");
  WriteFile(bin_ / "upgrade.mdb", "image");
  Outcome run = Start(kBackupP);
  EXPECT_EQ(run.err, "libupdater: Can not find file '" + ceramic_.string() +
                         "//library/00000000.mdb'\n");
  WriteFile(ceramic_ / "library" / "00000000.mdb", "library");
  run = Start(kBackupP);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(ceramic_ / "library" / "00000000.mdb.bak"), "library");
}

TEST_F(UpdaterTest, QuietRunStillLogsEveryMessage) {
  WriteRegistry(registry_);
  fs::path log = root_ / "log" / "updater.log";
  fs::create_directories(log.parent_path());
  // There is no CAD library, so the missing ceramic image gives the run's only message and the log
  // holds a single line.
  Outcome run = Start("<quiet>1</quiet><type>backup</type><regpath>P</regpath><log>" + log.string() +
                  "</log>");
  EXPECT_EQ(run.exit_code, 0);
  std::string expected = "libupdater: Can not find file '" + bin_.string() + "/upgrade.mdb'\n";
  EXPECT_EQ(run.err, expected);
  std::string text = ReadFile(log);
  // The time stamp has 20 characters, with Z at index 19, and a space follows, so the message
  // starts at index 21. Stopping here on a shorter text keeps the accesses below in range.
  ASSERT_GT(text.size(), 21u) << text;
  EXPECT_EQ(text.substr(21), expected);  // after "YYYY-MM-DDTHH:MM:SSZ "
  EXPECT_EQ(text[19], 'Z');
}

TEST_F(UpdaterTest, RegistryFileBesideTheExecutableAndSeveralArguments) {
  WriteRegistry(bin_ / "registry.reg");
  WriteFile(bin_ / "upgrade.mdb", "image");
  WriteFile(ceramic_ / "library" / "00000000.mdb", "library");
  // Arguments are joined with spaces, as one command line.
  Outcome run = Start({"<type>backup</type>", "<regpath>P</regpath>"}, fs::path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Baks(), std::set<std::string>{kCeramicBak});
}

// A GBK system: the command line, the registry's texts and the paths are GBK
// bytes; the registry file is UTF-16. The branch name "产品 版本瞐" ends in a
// character 瞐 (0xB2 0x61) whose second byte is the letter 'a'.
TEST_F(UpdaterTest, GbkCommandLineRegistryAndPaths) {
  const std::string branch_utf8 = "\xE4\xBA\xA7\xE5\x93\x81 \xE7\x89\x88\xE6\x9C\xAC\xE7\x9E\x90";
  const std::string branch_gbk = "\xB2\xFA\xC6\xB7 \xB0\xE6\xB1\xBE\xB2\x61";
  const std::string folder_utf8 = "\xE9\x99\xB6\xE7\x93\xB7";  // 陶瓷
  const std::string folder_gbk = "\xCC\xD5\xB4\xC9";
  // Only a ceramic key is written; the run must stay silent about the CAD library, which has no
  // location here.
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARazodova\\" + branch_utf8 + "\\ceramic]\r\n"
                     "\"Location\"=\"" + ceramic_.string() + "/" + folder_utf8 + "\"\r\n";
  // text (ASCII and three-byte UTF-8 only) as UTF-16LE with its byte order mark.
  std::string file = "\xFF\xFE";
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    size_t n = 1;
    // Three-byte example: E4 BA A7 gives 0x4000 | 0x0E80 | 0x27 = 0x4EA7, written as A7 4E. The
    // temporary folder's path is part of text, so it must keep to the same character range.
    if (b >= 0xE0) {
      c = (b & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      n = 3;
    }
    // The low byte goes first. No character here exceeds 0xFFFF, so one 16-bit unit is enough and
    // no surrogate pairs arise.
    file.push_back(static_cast<char>(c & 0xFF));
    file.push_back(static_cast<char>(c >> 8));
    i += n;
  }
  WriteFile(registry_, file);
  fs::path library = ceramic_ / folder_gbk / "library" / "00000000.mdb";
  WriteFile(library, "library");
  WriteFile(bin_ / "upgrade.mdb", "image");

  Outcome run = Start({"<type>backup</type><regpath>" + branch_gbk + "</regpath>"}, registry_,
                      {"LC_ALL=zh_CN.GBK"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(library.string() + ".bak"), "library");

  // The same name read as UTF-8 names no branch: nothing happens.
  fs::remove(library.string() + ".bak");
  // Only the locale differs from the first run, as Start falls back to C.UTF-8. The old backup had
  // to be removed first, or the last check would find it.
  run = Start({"<type>backup</type><regpath>" + branch_gbk + "</regpath>"}, registry_);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(library.string() + ".bak"));
}

TEST_F(UpdaterTest, BrokenRegistryFileIsReportedOnceAndTasksStaySilent) {
  WriteFile(registry_, "not a registry file\n");
  // The image is present but the library is not, so a backup that got as far as the ceramic folder
  // would add a second message.
  WriteFile(bin_ / "upgrade.mdb", "image");
  Outcome run = Start(kBackupP);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "libupdater: registry file '" + registry_.string() +
                         "' not read: line 1: not a registry file (first line is neither "
                         "\"REGEDIT4\" nor \"Windows Registry Editor Version 5.00\")\n");
  EXPECT_TRUE(Baks().empty());
}

}  // namespace
