// The restore and the text of the libraries, end to end: both libraries
// installed under a registry file, both update images beside a copy of the
// executable, a restore run with a log.
//
// - Libraries in another language's sort order (made from engine-built
//   ones by rewriting the header and the column definitions): the restore
//   refuses them up front, leaving them byte for byte, with one log line
//   naming the library, the sort order and the command that converts it;
//   after `jetdb compact --sort-order general` the same restore merges
//   everything.
// - Names in the scripts our users write (fullwidth punctuation, Greek,
//   Cyrillic, kana, Hangul, circled numbers) merged into libraries with text
//   indexes on the name columns: every unit and cell arrives, a second
//   restore creates no group twice.
// Afterwards `jetdb check` is clean and mdb-export and mdb-reader read every
// row as our engine does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../cad/support/cad_fixture.h"
#include "../ceramic/support/ceramic_library.h"
#include "../jet/support/sort_order_fixture.h"
#include "../support/mdb_reader_oracle.h"
#include "../support/test_files.h"

namespace {

namespace fs = std::filesystem;
using ceramic_test::I32;
using ceramic_test::Row;
using ceramic_test::Text;
using test_files::ReadFile;
using test_files::Shell;
using test_files::ShellQuote;

Row Unit(int32_t id, int32_t groupid, const std::string& name) {
  return {{"id", I32(id)},          {"groupid", I32(groupid)}, {"name", Text(name)},
          {"class", Text("C1")},    {"manuf", Text("厂家")},    {"price", ceramic_test::Real(9.5)},
          {"viewfile", ceramic_test::Bytes(std::string(300, 'v'))}};
}

Row Group(int32_t id, int32_t parent, const std::string& name) {
  return {{"groupid", I32(id)}, {"parentid", I32(parent)}, {"groupname", Text(name)}};
}

class LibraryTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("e2e-text-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    fs::create_directories(CeramicLibrary().parent_path());
    fs::create_directories(CadLibrary().parent_path());
    fs::create_directories(root_ / "tmp");
    fs::copy_file(LIBUPDATER_EXE, bin_ / "libupdater");
    test_files::WriteFile(root_ / "registry.reg",
                          test_files::RegistryText("P", (root_ / "product" / "ceramic").string(),
                                                   (root_ / "product" / "general").string()));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path CeramicLibrary() const { return root_ / "product" / "ceramic" / "library" / "00000000.mdb"; }
  fs::path CadLibrary() const { return root_ / "product" / "general" / "acad" / "system" / "kvlib.mdb"; }
  fs::path CeramicUpdate() const { return bin_ / "upgrade.mdb"; }
  fs::path CadUpdate() const { return bin_ / "upgradecad.mdb"; }
  fs::path Log() const { return root_ / "updater.log"; }

  // Runs a restore; returns the lines it added to the log.
  std::string Restore() {
    const std::string before = ReadFile(Log());
    const std::string command =
        "env LIBUPDATER_REGISTRY=" + ShellQuote((root_ / "registry.reg").string()) +
        " TMPDIR=" + ShellQuote((root_ / "tmp").string()) + " LC_ALL=C.UTF-8 " +
        ShellQuote((bin_ / "libupdater").string()) + " " +
        ShellQuote("<type>restore</type><regpath>P</regpath><quiet>1</quiet><log>" + Log().string() +
              "</log>") +
        " 2>&1";
    auto [status, out] = Shell(command);
    EXPECT_EQ(status, 0) << out;
    return ReadFile(Log()).substr(before.size());
  }

  // `jetdb compact --sort-order general` in place, as support staff run it.
  void ConvertToGeneral(const fs::path& library) {
    auto [status, out] = Shell(std::string(JETDB_EXE) + " compact --sort-order general " +
                               ShellQuote(library.string()) + " 2>&1");
    EXPECT_EQ(status, 0) << out;
  }

  // jetdb check is clean; mdb-export reads as many rows of every table as
  // our engine, and mdb-reader reads every row exactly as our engine.
  void ExpectReadersAgree(const fs::path& library) {
    auto [check_status, check_out] =
        Shell(std::string(JETDB_EXE) + " check --strict " + ShellQuote(library.string()) + " 2>&1");
    EXPECT_EQ(check_status, 0) << check_out;
    oracle_test::TableRows ours;
    std::string error;
    ASSERT_TRUE(oracle_test::EngineRows(library.string(), "", "", &ours, &error)) << error;
    for (const auto& [table, rows] : ours) {
      // The rows here hold no line breaks: one line per row after the header.
      auto [status, lines] = Shell("mdb-export " + ShellQuote(library.string()) + " " + ShellQuote(table) +
                                   " | wc -l");
      EXPECT_EQ(status, 0) << table;
      EXPECT_EQ(lines, std::to_string(rows.size() + 1) + "\n") << table;
    }
    const std::string missing = oracle_test::MdbReaderMissing();
    if (!missing.empty()) {
      if (oracle_test::OraclesRequired()) ADD_FAILURE() << missing;
      std::printf("mdb-reader comparison skipped: %s\n", missing.c_str());
      return;
    }
    oracle_test::TableRows theirs;
    ASSERT_TRUE(oracle_test::MdbReaderRows(library.string(), "", "", &theirs, &error)) << error;
    EXPECT_EQ(theirs, ours) << library;
  }

  // Every field of a table as mdb-export writes it, in one text.
  std::string Export(const fs::path& library, const std::string& table) {
    return Shell("mdb-export " + ShellQuote(library.string()) + " " + ShellQuote(table) + " 2>&1").second;
  }

  fs::path root_, bin_;
};

// ---- Another language's sort order ---------------------------------------------

TEST_F(LibraryTextTest, ALibraryInSortOrder2052IsRefusedUpFrontUntilConverted) {
  ASSERT_TRUE(ceramic_test::CreateCeramicLibrary(
                  CeramicUpdate().string(),
                  {{"unit", {Unit(7, 13, "抛光砖 800"), Unit(8, 12, "仿古砖"), Unit(9, 11, "马赛克")}},
                   {"tree", {Group(11, 0, "卫浴"), Group(12, 11, "面盆"), Group(13, 12, "台下盆")}},
                   {"tree0", {{{"id", I32(1)}, {"class", Text("C1")}, {"name", Text("类")}}}}})
                  .ok());
  ASSERT_TRUE(ceramic_test::CreateCeramicLibrary(
                  CeramicLibrary().string(),
                  {{"unit", {Unit(7, 2, "旧"), Unit(1000, 2, "留")}},
                   {"tree", {Group(1, 0, "卫浴"), Group(2, 1, "面盆")}}})
                  .ok());
  cad_test::CadLibrary update;
  update.groups = {{1, 0, "机械"}, {2, 1, "紧固件"}};
  update.cells = {{2, "Cells\\紧固件\\螺栓.dwg", "螺栓 M6", 1, "standard", "GB 5782", std::nullopt, 0},
                  {2, "Cells\\紧固件\\螺母.dwg", "螺母 M6", 1, "standard", std::nullopt, std::nullopt, 0}};
  ASSERT_TRUE(cad_test::CreateCadLibrary(CadUpdate().string(), update).ok());
  cad_test::CadLibrary installed;
  installed.groups = {{1, 0, "机械"}};
  installed.cells = {{1, "Cells\\机械\\轴.dwg", "轴", 1, "standard", std::nullopt, std::nullopt, 0}};
  ASSERT_TRUE(cad_test::CreateCadLibrary(CadLibrary().string(), installed).ok());
  for (const fs::path& library : {CeramicLibrary(), CadLibrary()}) {
    ASSERT_TRUE(jet_test::ChangeSortOrder(library.string(), "", jet_test::kSortOrderChinesePrc).ok());
  }
  const std::string ceramic_before = ReadFile(CeramicLibrary());
  const std::string cad_before = ReadFile(CadLibrary());

  const std::string refused = Restore();
  EXPECT_EQ(ReadFile(CeramicLibrary()), ceramic_before) << "the ceramic library changed";
  EXPECT_EQ(ReadFile(CadLibrary()), cad_before) << "the CAD library changed";
  const std::string ceramic_line =
      "libupdater: ceramic library " + CeramicLibrary().string() +
      ": nothing merged: its index 'groupname' of table 'tree' sorts text in sort order 2052, "
      "whose keys this program cannot write; convert the library to the General sort order with "
      "\"jetdb compact --sort-order general " + CeramicLibrary().string() +
      "\" and run the restore again\n";
  const std::string cad_line =
      "libupdater: CAD library " + CadLibrary().string() +
      ": nothing merged: its index 'celllocation' of table 'kvcell' sorts text in sort order "
      "2052, whose keys this program cannot write; convert the library to the General sort "
      "order with \"jetdb compact --sort-order general " + CadLibrary().string() +
      "\" and run the restore again\n";
  EXPECT_NE(refused.find(ceramic_line), std::string::npos) << refused;
  EXPECT_NE(refused.find(cad_line), std::string::npos) << refused;
  EXPECT_EQ(refused.find("ceramic merge:"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("cells updated"), std::string::npos) << refused;
  size_t lines = static_cast<size_t>(std::count(refused.begin(), refused.end(), '\n'));
  EXPECT_EQ(lines, 2u) << refused;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    EXPECT_EQ(entry.path().string().find("-log"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().string().find(".compacting"), std::string::npos) << entry.path();
  }

  // The way out the line gives, then the same restore.
  ConvertToGeneral(CeramicLibrary());
  ConvertToGeneral(CadLibrary());
  const std::string merged = Restore();
  EXPECT_NE(merged.find("ceramic merge: 1 units updated, 2 inserted, 0 skipped; 1 groups created"),
            std::string::npos)
      << merged;
  EXPECT_NE(merged.find("CAD library " + CadLibrary().string() +
                        ": cells updated 0, inserted 2, skipped 0; groups created 1\n"),
            std::string::npos)
      << merged;
  EXPECT_EQ(ceramic_test::ReadTable(CeramicLibrary().string(), "unit").size(), 4u);
  std::vector<cad_test::CellRow> cells;
  ASSERT_TRUE(cad_test::ReadCells(CadLibrary().string(), &cells).ok());
  EXPECT_EQ(cells.size(), 3u);
  ExpectReadersAgree(CeramicLibrary());
  ExpectReadersAgree(CadLibrary());
}

// ---- Names in the scripts our users write -----------------------------------------

// One name per kind of character the restore must carry.
const std::vector<std::string>& WideNames() {
  static const std::vector<std::string> names = {
      "抛光砖（800×800）",   // fullwidth parentheses
      "仿古砖，哑光：灰～白",  // fullwidth comma, colon, tilde
      "Ελληνικά πλακάκια",    // Greek
      "Керамическая плитка",  // Cyrillic
      "タイル・かわら",         // katakana, hiragana
      "타일 바닥",             // Hangul
      "①号系列",              // circled number
  };
  return names;
}

TEST_F(LibraryTextTest, NamesInEveryScriptAreMergedOnceAndReadBackExactly) {
  const std::vector<std::string>& names = WideNames();
  const int32_t n = static_cast<int32_t>(names.size());
  // Ceramic: a top group, then per name a group under it holding a unit and
  // a class of that name.
  std::vector<Row> tree = {Group(100, 0, "（全部）")};
  std::vector<Row> units, classes;
  for (int32_t i = 0; i < n; ++i) {
    const std::string& name = names[static_cast<size_t>(i)];
    tree.push_back(Group(101 + i, 100, name));
    units.push_back(Unit(1 + i, 101 + i, name + " " + std::to_string(i)));
    classes.push_back({{"id", I32(1 + i)}, {"class", Text(name)}, {"name", Text(name)}});
  }
  ceramic_test::LibraryShape shape;
  shape.name_indexes = true;
  platform::Status made = ceramic_test::CreateCeramicLibrary(
      CeramicUpdate().string(), {{"unit", units}, {"tree", tree}, {"tree0", classes}}, shape);
  ASSERT_TRUE(made.ok()) << made.ToString();
  // The installed library already has the top group and the first name's.
  made = ceramic_test::CreateCeramicLibrary(
      CeramicLibrary().string(), {{"tree", {Group(1, 0, "（全部）"), Group(2, 1, names[0])}}}, shape);
  ASSERT_TRUE(made.ok()) << made.ToString();
  // CAD: the same names as groups and cells.
  cad_test::CadLibrary update;
  update.name_indexes = true;
  update.groups = {{1, 0, "（全部）"}};
  for (int32_t i = 0; i < n; ++i) {
    const std::string& name = names[static_cast<size_t>(i)];
    update.groups.push_back({2 + i, 1, name});
    update.cells.push_back({2 + i, "Cells\\" + name + "\\" + std::to_string(i) + ".dwg", name, 1,
                            "standard", name, std::nullopt, 0});
  }
  made = cad_test::CreateCadLibrary(CadUpdate().string(), update);
  ASSERT_TRUE(made.ok()) << made.ToString();
  cad_test::CadLibrary installed;
  installed.name_indexes = true;
  installed.groups = {{1, 0, "（全部）"}};
  made = cad_test::CreateCadLibrary(CadLibrary().string(), installed);
  ASSERT_TRUE(made.ok()) << made.ToString();

  const std::string first = Restore();
  EXPECT_NE(first.find("ceramic merge: 0 units updated, " + std::to_string(n) + " inserted, 0 skipped; " +
                       std::to_string(n - 1) + " groups created"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("cells updated 0, inserted " + std::to_string(n) + ", skipped 0; groups created " +
                       std::to_string(n)),
            std::string::npos)
      << first;

  // Every unit and cell, under a group of its name; every name once.
  std::vector<Row> merged_units = ceramic_test::ReadTable(CeramicLibrary().string(), "unit");
  std::vector<Row> merged_tree = ceramic_test::ReadTable(CeramicLibrary().string(), "tree");
  std::vector<Row> merged_classes = ceramic_test::ReadTable(CeramicLibrary().string(), "tree0");
  ASSERT_EQ(merged_units.size(), names.size());
  EXPECT_EQ(merged_tree.size(), names.size() + 1);
  EXPECT_EQ(merged_classes.size(), names.size());
  for (const Row& unit : merged_units) {
    const Row* group = ceramic_test::FindRow(merged_tree, "groupid", static_cast<int32_t>(unit.at("groupid").as_int()));
    ASSERT_NE(group, nullptr) << unit.at("name").as_text();
    EXPECT_EQ(std::string(unit.at("name").as_text()).rfind(std::string(group->at("groupname").as_text()) + " ", 0), 0u)
        << unit.at("name").as_text() << " is in group " << group->at("groupname").as_text();
  }
  std::vector<cad_test::CellRow> cells;
  std::vector<cad_test::GroupRow> groups;
  ASSERT_TRUE(cad_test::ReadCells(CadLibrary().string(), &cells).ok());
  ASSERT_TRUE(cad_test::ReadGroups(CadLibrary().string(), &groups).ok());
  ASSERT_EQ(cells.size(), names.size());
  EXPECT_EQ(groups.size(), names.size() + 1);
  for (const cad_test::CellRow& cell : cells) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const cad_test::GroupRow& g) { return g.groupid == cell.groupid; });
    ASSERT_NE(group, groups.end()) << cell.name;
    EXPECT_EQ(group->name, cell.name);
  }

  // A second restore finds every group and class by its name.
  const std::string second = Restore();
  EXPECT_NE(second.find("ceramic merge: " + std::to_string(n) + " units updated, 0 inserted, 0 skipped; 0 "
                        "groups created"),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("cells updated " + std::to_string(n) + ", inserted 0, skipped 0; groups created 0"),
            std::string::npos)
      << second;
  EXPECT_EQ(ceramic_test::ReadTable(CeramicLibrary().string(), "tree").size(), names.size() + 1);
  EXPECT_EQ(ceramic_test::ReadTable(CeramicLibrary().string(), "tree0").size(), names.size());
  std::vector<cad_test::GroupRow> groups_again;
  ASSERT_TRUE(cad_test::ReadGroups(CadLibrary().string(), &groups_again).ok());
  EXPECT_EQ(groups_again.size(), names.size() + 1);

  ExpectReadersAgree(CeramicLibrary());
  ExpectReadersAgree(CadLibrary());
  const std::string unit_csv = Export(CeramicLibrary(), "unit");
  const std::string cell_csv = Export(CadLibrary(), "kvcell");
  for (const std::string& name : names) {
    EXPECT_NE(unit_csv.find(name), std::string::npos) << name;
    EXPECT_NE(cell_csv.find(name), std::string::npos) << name;
  }
}

}  // namespace
