// The libupdater executable restoring a ceramic library end to end: a
// registry file, an installed library and upgrade.mdb beside a copy of the
// executable, all built with our engine; the outcome is read back with our
// reader, `jetdb check` and mdb-export.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../ceramic/support/ceramic_library.h"
#include "../support/test_files.h"

namespace ceramic_test {
namespace {

namespace fs = std::filesystem;
using test_files::Have;
using test_files::ReadFile;
using test_files::Shell;
using test_files::WriteFile;

// Byte i is the seed plus i * 7 mod 251, so seed 'a' (97) starts 97, 104, 111. As 251 is prime the
// pattern repeats every 251 bytes, which divides no power of two: a page or chunk that is lost,
// repeated or swapped changes the bytes compared later.
std::string Binary(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7 % 251));
  return bytes;
}

// The three binary columns get neighbouring seeds and different sizes, so a value stored under the
// wrong column or unit does not compare equal. At 20000 bytes modfile cannot fit in one 4096-byte
// page. The apostrophe in class and the Chinese manuf exercise quoting and text encoding on the
// way through the merge.
Row Unit(int32_t id, int32_t groupid, const std::string& name, char seed) {
  return {{"id", I32(id)},
          {"groupid", I32(groupid)},
          {"name", Text(name)},
          {"class", Text("C'1")},
          {"manuf", Text("厂家")},
          {"price", Real(12.5)},
          {"viewfile", Bytes(Binary(2048, seed))},
          {"texfile", Bytes(Binary(100, static_cast<char>(seed + 1)))},
          {"modfile", Bytes(Binary(20000, static_cast<char>(seed + 2)))}};
}

// Each test gets its own directory tree. A test first creates the files at Update() and Library(),
// then calls Restore() and inspects what is on disk.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests that run at the same time in separate trees.
    root_ = fs::temp_directory_path() /
            ("e2e-restore-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A tree left by an earlier run that died before TearDown, under a reused process id, would
    // make the later copy_file calls fail because their targets exist.
    fs::remove_all(root_);
    bin_ = root_ / "bin";
    ceramic_ = root_ / "product" / "ceramic";
    tmp_ = root_ / "tmp";
    fs::create_directories(bin_);
    fs::create_directories(ceramic_ / "library");
    fs::create_directories(tmp_);
    // The executable is copied so that upgrade.mdb can be put next to it without touching the
    // build tree.
    fs::copy_file(LIBUPDATER_EXE, bin_ / "libupdater");
    // The name P given here is the one Restore() passes in <regpath>; the two must stay the same.
    WriteFile(root_ / "registry.reg", test_files::RegistryText("P", ceramic_.string(), ""));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Library() const { return ceramic_ / "library" / "00000000.mdb"; }
  fs::path Update() const { return bin_ / "upgrade.mdb"; }

  // Runs the restore; returns standard error.
  std::string Restore(const std::string& extra_tags = "") {
    // The tags travel as one argument in single quotes, so extra_tags must not contain a single
    // quote itself.
    const std::string tail = "<type>restore</type><regpath>P</regpath>" + extra_tags;
    // TMPDIR points at tmp_, which is what lets TemporaryFiles() see anything the program leaves
    // behind. The UTF-8 locale is set here so that the result does not depend on the caller's
    // environment. Standard error goes to its own file, to be compared exactly.
    const std::string command = "env LIBUPDATER_REGISTRY='" + (root_ / "registry.reg").string() +
                                "' TMPDIR='" + tmp_.string() + "' LC_ALL=C.UTF-8 '" +
                                (bin_ / "libupdater").string() + "' '" + tail + "' 2>'" +
                                (root_ / "stderr.txt").string() + "'";
    auto [status, out] = Shell(command);
    // Status 0 is expected from the failing restore below as well: failure shows in standard
    // error, not in the exit status.
    EXPECT_EQ(status, 0) << out;
    return ReadFile(root_ / "stderr.txt");
  }

  // Files under the temporary folder, relative to it.
  std::vector<std::string> TemporaryFiles() const {
    // Only regular files are listed, so an empty directory left behind does not count.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(tmp_)) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), tmp_).string());
    }
    return names;
  }

  fs::path root_, bin_, ceramic_, tmp_;
};

// Groups are matched by name and place in the tree, not by id. The update's 11 and 12 are the
// library's 1 and 2, so unit 8 must move from group 12 to 2 and unit 9 from 11 to 1. Group 13 has
// no counterpart and is created below 2. Unit 7 exists on both sides, 8 and 9 only in the update,
// 1000 only in the library.
TEST_F(RestoreTest, TheUpdateImageIsMergedIntoTheInstalledLibrary) {
  ASSERT_TRUE(CreateCeramicLibrary(
                  Update().string(),
                  {{"unit", {Unit(7, 13, "新 'seven'", 'a'), Unit(8, 12, "八", 'b'),
                             Unit(9, 11, "九", 'c')}},
                   {"tree", {{{"groupid", I32(11)}, {"parentid", I32(0)}, {"groupname", Text("卫浴")}},
                             {{"groupid", I32(12)}, {"parentid", I32(11)}, {"groupname", Text("面盆")}},
                             {{"groupid", I32(13)}, {"parentid", I32(12)}, {"groupname", Text("台'下")}}}},
                   {"tree0", {{{"id", I32(1)}, {"class", Text("C'1")}, {"name", Text("类")}}}}})
                  .ok());
  // The same id as in the update but other contents, which makes this the one unit that is updated
  // rather than inserted.
  Row old = Unit(7, 2, "old", 'z');
  // The update's row sets no volno, so this value has to survive the update of unit 7.
  old["volno"] = Text("v-old");
  ASSERT_TRUE(CreateCeramicLibrary(
                  Library().string(),
                  {{"unit", {old, Unit(1000, 2, "kept", 'k')}},
                   {"tree", {{{"groupid", I32(1)}, {"parentid", I32(0)}, {"groupname", Text("卫浴")}},
                             {{"groupid", I32(2)}, {"parentid", I32(1)}, {"groupname", Text("面盆")}}}}})
                  .ok());
  const std::string update_before = ReadFile(Update());
  const fs::path log = root_ / "updater.log";

  EXPECT_EQ(Restore("<log>" + log.string() + "</log>"), "");

  // The files alone hold the result: no log is left beside them, and an
  // independent reader sees the merged rows before ours has opened the file.
  EXPECT_FALSE(fs::exists(Library().string() + "-log"));
  EXPECT_FALSE(fs::exists(Update().string() + "-log"));
  if (Have("mdb-export")) {
    auto [status, csv] = Shell("mdb-export '" + Library().string() + "' unit 2>&1");
    EXPECT_EQ(status, 0) << csv;
    for (const char* name : {"新 'seven'", "八", "九", "kept"}) {
      EXPECT_NE(csv.find(name), std::string::npos) << name << "\n" << csv.substr(0, 400);
    }
    auto [tree_status, tree] = Shell("mdb-export '" + Library().string() + "' tree 2>&1");
    // The new group keeps its id 13, while its parent is translated from the update's 12 to the
    // library's 2.
    EXPECT_NE(tree.find("13,2,\"台'下\""), std::string::npos) << tree;
  }
  EXPECT_EQ(ReadFile(Update()), update_before);  // the update image is only read
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(TemporaryFiles().empty()) << TemporaryFiles().front();
  EXPECT_FALSE(fs::exists(Library().string() + ".bak"));
  const std::string text = ReadFile(log);
  // Unit 7 is the one updated, 8 and 9 are the two inserted, and group 13 is the one created. The
  // expected text stops before the folder, whose name differs from run to run.
  EXPECT_NE(text.find("libupdater: ceramic merge: 1 units updated, 2 inserted, 0 skipped; 1 "
                      "groups created, 0 rewritten; 1 class added; 0 files left in "),
            std::string::npos)
      << text;

  // Every binary column equals the source's bytes.
  std::vector<Row> source = ReadTable(Update().string(), "unit");
  std::vector<Row> target = ReadTable(Library().string(), "unit");
  // The old 7 and 1000 plus the inserted 8 and 9; a fifth row would mean that unit 7 was added
  // again instead of updated.
  ASSERT_EQ(target.size(), 4u);
  for (int32_t id : {7, 8, 9}) {
    const Row* from = FindRow(source, "id", id);
    const Row* to = FindRow(target, "id", id);
    ASSERT_NE(to, nullptr) << id;
    for (const char* column : {"viewfile", "texfile", "modfile"}) {
      EXPECT_EQ(to->at(column).as_bytes(), from->at(column).as_bytes()) << id << " " << column;
    }
  }
  EXPECT_EQ(FindRow(target, "id", 7)->at("groupid").as_int(), 13);
  EXPECT_EQ(FindRow(target, "id", 7)->at("volno").as_text(), "v-old");
  EXPECT_EQ(FindRow(target, "id", 8)->at("groupid").as_int(), 2);
  EXPECT_EQ(FindRow(target, "id", 9)->at("groupid").as_int(), 1);

  auto [check_status, check_out] = Shell("'" JETDB_EXE "' check --strict '" + Library().string() + "' 2>&1");
  EXPECT_EQ(check_status, 0) << check_out;
}

TEST_F(RestoreTest, ALibraryThatIsNoDatabaseIsReported) {
  ASSERT_TRUE(CreateCeramicLibrary(Update().string(), {}).ok());
  WriteFile(Library(), "not a database");
  const std::string err = Restore();
  const std::string expected = "libupdater: 打开数据库文件" + Library().string() + "失败\n";
  // Without this guard a shorter err would make the unsigned subtraction below wrap round, and
  // substr would throw. Only the end of err is compared, so other lines may come before the
  // message.
  ASSERT_GE(err.size(), expected.size()) << err;
  EXPECT_EQ(err.substr(err.size() - expected.size()), expected) << err;
  // A library that cannot be opened must be left exactly as it was found.
  EXPECT_EQ(ReadFile(Library()), "not a database");
}

TEST_F(RestoreTest, TheDemoInstallationRestores) {
  const fs::path demo = fs::path(LIBUPDATER_SOURCE_DIR) / "demo";
  // The demo files are copied into the test's tree because the restore writes to the library; the
  // ones in the source directory stay unchanged.
  fs::copy_file(demo / "updates" / "upgrade.mdb", Update());
  fs::copy_file(demo / "product" / "library" / "00000000.mdb", Library());
  const size_t units_before = ReadTable(Library().string(), "unit").size();
  EXPECT_EQ(Restore(), "");
  std::vector<Row> source = ReadTable(Update().string(), "unit");
  std::vector<Row> target = ReadTable(Library().string(), "unit");
  // Strictly more rows, so at least one unit of the demo update must have been inserted and not
  // merely updated.
  EXPECT_GT(target.size(), units_before);
  for (const Row& unit : source) {
    const Row* merged = FindRow(target, "id", static_cast<int32_t>(unit.at("id").as_int()));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->at("modfile").as_bytes(), unit.at("modfile").as_bytes());
  }
  EXPECT_TRUE(TemporaryFiles().empty());
  auto [check_status, check_out] = Shell("'" JETDB_EXE "' check --strict '" + Library().string() + "' 2>&1");
  EXPECT_EQ(check_status, 0) << check_out;
}

}  // namespace
}  // namespace ceramic_test
