// `jetdb diff`: a file against a copy of itself shows no change (every
// corpus file), and a fixture changed through the engine shows exactly its
// changes: by primary key, by whole row, tables and columns on one side only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "../jet/support/corpus.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "run_command.h"

namespace {

namespace fs = std::filesystem;
using jet::Value;
using tools_test::Jetdb;
using tools_test::Quote;
using tools_test::RunCommand;

fs::path ScratchDir() { return tools_test::ScratchDir("diff"); }

TEST(DiffTest, EveryCorpusFileEqualsItsCopy) {
  JET_TEST_REQUIRE_CORPUS();
  int files = 0;
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    const fs::path a = ScratchDir() / "a.mdb";
    const fs::path b = ScratchDir() / "b.mdb";
    fs::copy_file(jet_test::CorpusFile(rel), a, fs::copy_options::overwrite_existing);
    fs::copy_file(jet_test::CorpusFile(rel), b, fs::copy_options::overwrite_existing);
    const std::string password = jet_test::PasswordFor(rel);
    const std::string pw = password.empty() ? "" : " --password " + Quote(password);
    auto run = RunCommand(Jetdb("diff --rows " + Quote(a.string()) + " " + Quote(b.string()) + pw));
    EXPECT_EQ(run.exit_code, 0) << rel << ":\n" << run.out;
    size_t start = 0;
    while (start < run.out.size()) {
      const size_t end = run.out.find('\n', start);
      const std::string line = run.out.substr(start, end - start);
      EXPECT_NE(line.find(": 0 added, 0 removed, 0 changed"), std::string::npos) << rel << ": " << line;
      start = end + 1;
    }
    ++files;
  }
  EXPECT_GT(files, 20);
}

class DiffFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    a_ = (dir_ / "before.mdb").string();
    b_ = (dir_ / "after.mdb").string();
    jet::CreateDatabaseOptions options;
    options.tables = {
        {"keyed",
         {{"id", jet::ColumnType::kInt32}, {"name", jet::ColumnType::kText, 20},
          {"amount", jet::ColumnType::kCurrency}, {"blob", jet::ColumnType::kLongBinary}},
         {{"pk", {"id"}, true}}},
        {"loose", {{"a", jet::ColumnType::kText, 10}, {"n", jet::ColumnType::kInt32}}, {}},
        {"gone", {{"x", jet::ColumnType::kInt32}}, {}},
        {"shape", {{"id", jet::ColumnType::kInt32}, {"a", jet::ColumnType::kInt32},
                   {"b", jet::ColumnType::kInt32}}, {{"pk", {"id"}, true}}},
    };
    ASSERT_TRUE(jet::CreateDatabase(a_, options).ok());
    std::unique_ptr<jet::Database> db = Open(a_);
    for (int i = 1; i <= 4; ++i) {
      Insert(db.get(), "keyed", {Value::Int32(i), Value::Text("n" + std::to_string(i)),
                                 Value::Currency(i * 10000), Value::Binary(std::string(3, 'a'))});
    }
    for (const char* a : {"x", "x", "y", "z"}) Insert(db.get(), "loose", {Value::Text(a), Value::Int32(1)});
    Insert(db.get(), "gone", {Value::Int32(7)});
    Insert(db.get(), "shape", {Value::Int32(1), Value::Int32(2), Value::Int32(3)});
    db.reset();
    fs::copy_file(a_, b_);
  }

  static std::unique_ptr<jet::Database> Open(const std::string& path) {
    jet::OpenOptions options;
    options.writable = true;
    std::unique_ptr<jet::Database> db;
    EXPECT_TRUE(jet::Database::Open(path, options, &db).ok()) << path;
    return db;
  }
  static void Insert(jet::Database* db, const char* table, std::vector<Value> row) {
    jet::RowId id;
    platform::Status s = db->Insert(table, &row, &id);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  // Changes the rows of `table` for which change returns true.
  template <typename Change>
  static void Update(jet::Database* db, const char* table, Change change) {
    std::shared_ptr<const jet::TableDef> def;
    ASSERT_TRUE(db->GetTable(table, &def).ok());
    std::unique_ptr<jet::TableCursor> cursor;
    ASSERT_TRUE(db->OpenCursor(def, jet::ReadOptions::LoadLongValues(), &cursor).ok());
    std::vector<std::pair<jet::RowId, std::vector<Value>>> rows;
    for (bool row = false; cursor->Next(&row).ok() && row;) {
      rows.emplace_back(cursor->row_id(), cursor->values());
    }
    for (auto& [id, values] : rows) {
      const int what = change(&values);  // 0 keep, 1 update, 2 delete
      if (what == 1) {
        EXPECT_TRUE(db->Update(table, id, values).ok());
      } else if (what == 2) {
        EXPECT_TRUE(db->Delete(table, id).ok());
      }
    }
  }

  fs::path dir_;
  std::string a_;
  std::string b_;
};

TEST_F(DiffFixture, ShowsExactlyTheChanges) {
  {
    std::unique_ptr<jet::Database> db = Open(b_);
    Update(db.get(), "keyed", [](std::vector<Value>* v) {
      switch ((*v)[0].as_int()) {
        case 2: (*v)[1] = Value::Text("renamed"); (*v)[2] = Value::Null(); return 1;
        case 3: (*v)[3] = Value::Binary(std::string(40, 'b')); return 1;
        case 4: return 2;
        default: return 0;
      }
    });
    Insert(db.get(), "keyed", {Value::Int32(9), Value::Text("new, \"quoted\""), Value::Null(), Value::Null()});
    bool dropped_one_x = false;
    Update(db.get(), "loose", [&](std::vector<Value>* v) {
      if ((*v)[0].as_text() == "x" && !dropped_one_x) {
        dropped_one_x = true;
        return 2;
      }
      if ((*v)[0].as_text() == "z") {
        (*v)[1] = Value::Int32(2);
        return 1;
      }
      return 0;
    });
    ASSERT_TRUE(db->DropTable("gone").ok());
    ASSERT_TRUE(db->DropTable("shape").ok());
    ASSERT_TRUE(db->CreateTable({"shape",
                                 {{"id", jet::ColumnType::kInt32}, {"a", jet::ColumnType::kInt32},
                                  {"c", jet::ColumnType::kText, 5}},
                                 {{"pk", {"id"}, true}}})
                    .ok());
    Insert(db.get(), "shape", {Value::Int32(1), Value::Int32(2), Value::Text("c")});
    ASSERT_TRUE(db->CreateTable({"fresh", {{"f", jet::ColumnType::kText, 5}}, {}}).ok());
    Insert(db.get(), "fresh", {Value::Text("f1")});
  }
  // The new 40-byte blob shows its first 32 bytes.
  std::string long_blob;
  for (int i = 0; i < 32; ++i) long_blob += "62";
  struct Case {
    std::string args;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {"", 1,
       "table 'keyed': 1 added, 1 removed, 2 changed (by primary key id), 4 rows in A, 4 in B\n"
       "table 'loose': 1 added, 2 removed, 0 changed (by whole row), 4 rows in A, 3 in B\n"
       "table 'gone': only in A (1 rows)\n"
       "table 'shape': 0 added, 0 removed, 0 changed (by primary key id), 1 rows in A, 1 in B\n"
       "  columns only in A: b\n"
       "  columns only in B: c\n"
       "table 'fresh': only in B (1 rows)\n"},
      {"--rows keyed loose", 1,
       "table 'keyed': 1 added, 1 removed, 2 changed (by primary key id), 4 rows in A, 4 in B\n"
       "~ id=2: name \"n2\" -> \"renamed\"; amount 2.0000 -> NULL\n"
       "~ id=3: blob \"616161\" -> \"" + long_blob + "... (40 bytes)\"\n"
       "- 4,\"n4\",4.0000,\"616161\"\n"
       "+ 9,\"new, \"\"quoted\"\"\",,\n"
       "table 'loose': 1 added, 2 removed, 0 changed (by whole row), 4 rows in A, 3 in B\n"
       "- \"x\",1\n"
       "- \"z\",1\n"
       "+ \"z\",2\n"},
      {"--rows gone fresh", 1,
       "table 'gone': only in A (1 rows)\n- 7\n"
       "table 'fresh': only in B (1 rows)\n+ \"f1\"\n"},
      {"KEYED", 1,
       "table 'keyed': 1 added, 1 removed, 2 changed (by primary key id), 4 rows in A, 4 in B\n"},
  };
  for (const Case& c : cases) {
    auto run = RunCommand(Jetdb("diff " + Quote(a_) + " " + Quote(b_) + " " + c.args));
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
  // Turned round, added and removed swap.
  auto back = RunCommand(Jetdb("diff --rows " + Quote(b_) + " " + Quote(a_) + " loose"));
  EXPECT_EQ(back.out,
            "table 'loose': 2 added, 1 removed, 0 changed (by whole row), 3 rows in A, 4 in B\n"
            "- \"z\",2\n"
            "+ \"x\",1\n"
            "+ \"z\",1\n");
  auto missing = RunCommand(Jetdb("diff " + Quote(a_) + " " + Quote(b_) + " nosuch 2>&1"));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("no table named 'nosuch'"), std::string::npos) << missing.out;
  EXPECT_EQ(RunCommand(Jetdb("diff " + Quote(a_) + " " + Quote(a_))).exit_code, 0);
}

}  // namespace
