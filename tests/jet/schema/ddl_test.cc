// Schema changes on open databases: tables created, indexed and dropped on a
// new file and on copies of Access-written files. After each change the
// whole-file check is clean (pages Access left unowned in the original
// accepted), mdb-schema shows the table and its indexes, mdb-export reads
// the rows inserted afterwards, and every index walks every row once with
// the key computed from the row. A dropped table's pages are free and
// reused; refused and failed changes leave the file as it was.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tools/run_command.h"
#include "jet/check/check.h"
#include "jet/database.h"
#include "jet/index/index_reader.h"
#include "jet/schema/database_builder.h"
#include "platform/fault_file_system.h"
#include "support/corpus.h"

namespace jet {
namespace {

using platform::Status;
using platform::StatusCode;

std::string FreshPath(const std::string& name) {
  // CreateDatabase does not overwrite, so the scratch file made to obtain the path has to go
  // first.
  std::string path = jet_test::WriteScratchFile(name, {});
  std::remove(path.c_str());
  return path;
}

// A new empty file, or a copy of a corpus file ("" for a new one); empty
// when the corpus file is missing.
std::string BaseFile(const std::string& relative, const std::string& name) {
  if (relative.empty()) {
    const std::string path = FreshPath(name);
    CreateDatabaseOptions options;
    options.creation_date = 46000.5;
    return CreateDatabase(path, options).ok() ? path : std::string();
  }
  const std::string source = jet_test::CorpusFile(relative);
  if (source.empty()) return std::string();
  // The test works on a copy because it writes to the file; the corpus file itself stays as it is
  // for other tests and for UnownedBefore.
  return jet_test::WriteScratchFile(name, jet_test::ReadWholeFile(source));
}

std::unique_ptr<Database> OpenForWriting(const std::string& path) {
  std::unique_ptr<Database> db;
  OpenOptions options;
  options.writable = true;
  options.password = "";
  Status s = Database::Open(path, options, &db);
  // An ASSERT macro can't be used in a function that returns a value, so a failed open is recorded
  // here and the pointer goes back to the caller.
  EXPECT_TRUE(s.ok()) << s.message();
  return db;
}

// Pages nothing owns in the original (Access leaves some behind).
std::vector<PageNumber> UnownedBefore(const std::string& relative) {
  // A file made by CreateDatabase has no such pages to excuse, so the list is empty and the later
  // check is strict.
  if (relative.empty()) return {};
  std::unique_ptr<Database> original;
  EXPECT_TRUE(Database::Open(jet_test::CorpusFile(relative), OpenOptions{}, &original).ok());
  CheckReport before;
  EXPECT_TRUE(CheckDatabase(original.get(), &before).ok());
  return before.unowned_pages;
}

CheckReport CheckFile(const std::string& path, const std::vector<PageNumber>& accepted) {
  std::unique_ptr<Database> db;
  Status s = Database::Open(path, OpenOptions{}, &db);
  EXPECT_TRUE(s.ok()) << s.message();
  CheckReport report;
  CheckOptions options;
  // Only pages that were unowned before the change are excused. A page that the change itself
  // loses still makes the report unclean.
  options.accepted_unowned_pages = accepted;
  // After a failed open there is nothing to check; the failure is already recorded and the report
  // goes back with its default values.
  if (db) {
    EXPECT_TRUE(CheckDatabase(db.get(), &report, options).ok());
  }
  return report;
}

// Every index of the table walks exactly `rows` rows, each entry's key
// being the key computed from its row.
void ExpectIndexesExact(Database* db, const std::string& table, size_t rows) {
  // An ASSERT that fails in here returns from this helper alone. The calling test is marked as
  // failed but carries on with its next statement.
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable(table, &def).ok());
  for (const LogicalIndexDef& logical : def->indexes) {
    const RealIndexDef& real = def->RealIndexOf(logical);
    std::unique_ptr<IndexScan> scan;
    ASSERT_TRUE(IndexScan::Open(db, def, logical, &scan).ok());
    ASSERT_TRUE(scan->SeekFirst().ok());
    // Row ids already met. An insert that finds its id present means a row is indexed twice; with
    // no repeats, a final size equal to rows means that no row is missing either.
    std::set<uint32_t> seen;
    Status s;
    KeyBytes previous;
    // The loop stops on an error as well as at the end of the index, and the status check after it
    // tells the two apart.
    for (bool has = false; (s = scan->Next(&has)).ok() && has;) {
      EXPECT_TRUE(seen.insert(scan->row_id().ToPointer()).second) << logical.name;
      KeyBytes key;
      // The key is computed again from the row's present values and compared with the stored
      // entry, so an index that fell out of step with its table is found even when the counts
      // agree.
      ASSERT_TRUE(RowIndexKey(*def, real, logical.name, scan->values(), &key).ok());
      EXPECT_EQ(key, scan->entry().key) << logical.name << " " << scan->row_id().ToString();
      // Equal neighbours are allowed, since an index that is not unique may hold the same key for
      // several rows.
      EXPECT_LE(previous, key) << logical.name << ": entries out of order";
      previous = key;
    }
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(seen.size(), rows) << "index " << logical.name;
  }
}

// mdb-schema's output in its PostgreSQL form, which lists the indexes.
std::string Schema(const std::string& path) {
  return tools_test::RunCommand("mdb-schema --indexes " + tools_test::Quote(path) +
                                " postgres 2>/dev/null")
      .out;
}

// The tables mdb-tables lists, one per line.
std::vector<std::string> MdbTables(const std::string& path) {
  const std::string out = tools_test::RunCommand("mdb-tables -1 " + tools_test::Quote(path)).out;
  std::vector<std::string> names;
  // Each pass takes the text up to the next newline. For "a\nb\n" it takes "a" at 0, moves to 2,
  // takes "b" and moves to 4, where the search finds nothing. Names with spaces stay whole, and
  // text after the last newline is dropped.
  size_t from = 0;
  for (size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
    names.push_back(out.substr(from, nl - from));
  }
  return names;
}

size_t ExportedLines(const std::string& path, const std::string& table) {
  // The exit code of a pipe is that of its last command, here wc. A failing mdb-export therefore
  // shows up as a wrong line count rather than as the 0 returned below.
  auto r = tools_test::RunCommand("mdb-export " + tools_test::Quote(path) + " " +
                                  tools_test::Quote(table) + " | wc -l");
  return r.exit_code == 0 ? std::stoul(r.out) : 0;
}

std::string RandomText(std::mt19937& rng, size_t chars) {
  // The pieces include quotes and commas, which an export has to escape, and characters of two and
  // three UTF-8 bytes. None is a line break, which the line counts of ExportedLines depend on.
  static const char* const kPieces[] = {"a", "B", "z", "7", " ", "'", "\"", ",", "é", "ü",
                                        "中", "文", "字", "漢", "ß", "-"};
  std::string s;
  // The length counts pieces, not bytes: 20 pieces may take up to 60 bytes in UTF-8 but stay 20
  // characters.
  for (size_t i = 0; i < chars; ++i) s += kPieces[rng() % std::size(kPieces)];
  return s;
}

// A table of every column type a new table holds, a counter primary key
// and an index on a text column, descending.
NewTable EveryTypeTable(const std::string& name) {
  NewTable t;
  t.name = name;
  // EveryTypeRow fills these fourteen columns by position, so a column added or moved here has to
  // be matched there.
  t.columns = {{"id", ColumnType::kInt32, 0, true},
               {"名前", ColumnType::kText, 60},
               {"note", ColumnType::kMemo},
               {"picture", ColumnType::kLongBinary},
               {"amount", ColumnType::kCurrency},
               {"when", ColumnType::kDateTime},
               {"flag", ColumnType::kBoolean},
               {"ratio", ColumnType::kDouble},
               {"small", ColumnType::kInt16},
               {"tiny", ColumnType::kByte},
               {"single", ColumnType::kFloat},
               {"raw", ColumnType::kBinary, 16},
               {"guid", ColumnType::kGuid},
               {"exact", ColumnType::kDecimal}};
  // The flags are positional, and the last list holds one descending mark for each key column.
  t.indexes = {{"PrimaryKey", {"id"}, true},
               {"by_name", {"名前"}, false, false, false, false, {true}}};
  return t;
}

// Row i of that table (the counter left to the engine).
std::vector<Value> EveryTypeRow(std::mt19937& rng, int i) {
  // Slots 0, 12 and 13 keep the default Value: the counter is assigned by Insert, and guid and
  // exact get no data in these tests.
  std::vector<Value> v(14);
  v[1] = Value::Text(RandomText(rng, 1 + rng() % 20));
  // About one memo in three is 3000 characters long and the others are 10, so both short and long
  // values occur in the same table.
  v[2] = Value::Text(RandomText(rng, rng() % 3 == 0 ? 3000 : 10));
  // Every fourth row carries a picture of 1000 to 20999 bytes. The larger ones exceed a 4096-byte
  // Jet 4 page several times over, which gives a table drop long-value pages to release.
  if (i % 4 == 0) v[3] = Value::Binary(std::string(static_cast<size_t>(1000 + rng() % 20000), 'x'));
  // The range runs from -500000 to 499999, so an index on amount has to order negative keys before
  // positive ones.
  v[4] = Value::Currency(static_cast<int64_t>(rng() % 1000000) - 500000);
  v[5] = Value::DateTime(40000.0 + i);
  v[6] = Value::Bool(i % 2 == 0);
  v[7] = Value::Double(i / 3.0);
  v[8] = Value::Int16(static_cast<int16_t>(i - 100));
  // The cast keeps the low eight bits, so the value starts again at 0 with row 256; the tests go
  // up to row 600.
  v[9] = Value::Byte(static_cast<uint8_t>(i));
  v[10] = Value::Float(static_cast<float>(i) / 4.0f);
  v[11] = Value::Binary(std::string("\x01\x02", 2));
  return v;
}

struct Base {
  // Strings that a case does not use must be "" and not null, because the test reads their first
  // character to decide whether a step applies.
  const char* name;       // of the test case
  const char* file;       // corpus file, "" for a new one
  const char* drop;       // an existing table to drop, "" for none
  const char* index_on;   // existing table to index, "" for none
  const char* column;     // its column for the new index
};

class SchemaChangeTest : public ::testing::TestWithParam<Base> {};

TEST_P(SchemaChangeTest, CreateIndexDropKeepFileWhole) {
  const Base& base = GetParam();
  if (base.file[0] != '\0') JET_TEST_REQUIRE_CORPUS();
  // The part after the slash names the scratch copy: "jackcess/testV2000.mdb" becomes
  // "ddl_testV2000.mdb", so each case works on its own file.
  const std::string stem = base.file[0] ? std::string(base.file).substr(std::string(base.file).find('/') + 1) : "new.mdb";
  const std::string path = BaseFile(base.file, "ddl_" + stem);
  if (path.empty()) GTEST_SKIP() << base.file << " not in the corpus";
  const std::vector<PageNumber> accepted = UnownedBefore(base.file);
  // Spaces, mixed case and a character outside ASCII exercise shell quoting, name lookup and the
  // lower-case form of mdb-schema together.
  const std::string table = "DDL 表 One";
  constexpr int kRows = 240;
  // A constant seed gives the generator the same sequence on each run, so a failing row can be
  // reproduced.
  std::mt19937 rng(7);
  {
    auto db = OpenForWriting(path);
    ASSERT_TRUE(db);
    Status s = db->CreateTable(EveryTypeTable(table));
    ASSERT_TRUE(s.ok()) << s.message();
    // Visible after the commit, with its counter.
    std::shared_ptr<const TableDef> def;
    // The lookup uses another case than the creation did, since table names are matched without
    // regard to case.
    ASSERT_TRUE(db->GetTable("ddl 表 one", &def).ok());
    EXPECT_EQ(def->indexes.size(), 2u);
    EXPECT_TRUE(def->columns[0].is_autonumber());
    const auto names = db->TableNames();
    EXPECT_NE(std::find(names.begin(), names.end(), table), names.end());
    for (int i = 0; i < kRows; ++i) {
      std::vector<Value> row = EveryTypeRow(rng, i);
      RowId id;
      s = db->Insert(table, &row, &id);
      ASSERT_TRUE(s.ok()) << i << ": " << s.message();
      // Insert puts the assigned counter back into the row, so the value can be compared at once:
      // row 0 gets 1, row 239 gets 240.
      EXPECT_EQ(row[0].as_int(), i + 1);
    }
    // An index built from the rows, then kept by later inserts.
    s = db->CreateIndex(table, NewIndex{.name = "by_amount", .columns = {"amount", "when"}, .descending = {false, true}});
    ASSERT_TRUE(s.ok()) << s.message();
    std::vector<Value> row = EveryTypeRow(rng, kRows);
    RowId id;
    ASSERT_TRUE(db->Insert(table, &row, &id).ok());
    ExpectIndexesExact(db.get(), table, kRows + 1);
    if (base.index_on[0] != '\0') {
      std::shared_ptr<const TableDef> existing;
      ASSERT_TRUE(db->GetTable(base.index_on, &existing).ok());
      const size_t before = existing->indexes.size();
      s = db->CreateIndex(base.index_on, NewIndex{"ddl_added", {base.column}});
      ASSERT_TRUE(s.ok()) << s.message();
      // The definition fetched earlier still describes the table without the new index, so it has
      // to be fetched again before the counts are compared.
      ASSERT_TRUE(db->GetTable(base.index_on, &existing).ok());
      EXPECT_EQ(existing->indexes.size(), before + 1);
      // The index keeps its own row count. Equality with the table's count shows that building it
      // took in the rows already there.
      EXPECT_EQ(existing->row_count, existing->RealIndexOf(*existing->FindIndex("ddl_added")).row_count);
    }
    if (base.drop[0] != '\0') {
      s = db->DropTable(base.drop);
      ASSERT_TRUE(s.ok()) << s.message();
      std::shared_ptr<const TableDef> gone;
      EXPECT_EQ(db->GetTable(base.drop, &gone).code(), StatusCode::kNotFound);
    }
    // Closing explicitly gives a status to check; the blocks that follow then open the finished
    // file anew.
    ASSERT_TRUE(db->Close().ok());
  }
  const CheckReport report = CheckFile(path, accepted);
  EXPECT_TRUE(report.clean()) << report.ToString();
  // The dropped table's pages are in the free-page map.
  if (base.drop[0] != '\0') {
    EXPECT_GT(report.free_pages, 0u) << report.ToString();
  }
  {
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::Open(path, OpenOptions{}, &db).ok());
    ExpectIndexesExact(db.get(), table, kRows + 1);
    if (base.index_on[0] != '\0') {
      std::shared_ptr<const TableDef> existing;
      ASSERT_TRUE(db->GetTable(base.index_on, &existing).ok());
      // The expected number comes from the table's own row count, so each index that was there
      // before is checked along with the added one.
      ExpectIndexesExact(db.get(), base.index_on, existing->row_count);
    }
  }
  if (tools_test::HaveProgram("mdb-schema")) {
    // The PostgreSQL form writes names in lower case.
    const std::string schema = Schema(path);
    // Only the bytes A to Z are changed. The UTF-8 bytes of 表 lie outside that range, so "DDL 表
    // One" becomes "ddl 表 one" with the character intact.
    std::string lower = table;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    EXPECT_NE(schema.find(lower), std::string::npos) << schema;
    EXPECT_NE(schema.find("by_amount"), std::string::npos) << schema;
    EXPECT_NE(schema.find("by_name"), std::string::npos) << schema;
    if (base.index_on[0] != '\0') {
      EXPECT_NE(schema.find("ddl_added"), std::string::npos);
    }
  }
  if (tools_test::HaveProgram("mdb-tables")) {
    const std::vector<std::string> names = MdbTables(path);
    EXPECT_NE(std::find(names.begin(), names.end(), table), names.end());
    if (base.drop[0] != '\0') {
      EXPECT_EQ(std::find(names.begin(), names.end(), base.drop), names.end());
    }
  }
  // The loop inserted 240 rows and one more followed the new index; with the header line that
  // makes 242, which is kRows + 2.
  if (tools_test::HaveProgram("mdb-export")) {
    // Memo texts hold no line breaks: one line per row and the header.
    EXPECT_EQ(ExportedLines(path, table), static_cast<size_t>(kRows + 2));
  }
}

// The lambda turns the first field into the test's name suffix, so each entry needs its own name
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Files, SchemaChangeTest,
    ::testing::Values(Base{"NewFile", "", "", "", ""},
                      Base{"Test", "jackcess/testV2000.mdb", "Table2", "Table1", "A"},
                      Base{"BigIndex", "jackcess/bigIndexTestV2000.mdb", "", "Table1", "col1"},
                      Base{"Overflow", "jackcess/overflowTestV2000.mdb", "Table1", "", ""},
                      Base{"IndexTest", "jackcess/indexTestV2000.mdb", "Table1", "Table2", "data"}),
    [](const ::testing::TestParamInfo<Base>& param) { return std::string(param.param.name); });

// A dropped table's pages (definition, data, long values, index trees and
// maps) are free afterwards, and later writes take them before the file grows.
TEST(DropTableTest, PagesGoToTheFreeMapAndAreReused) {
  const std::string path = BaseFile("", "ddl_drop.mdb");
  std::mt19937 rng(3);
  uint32_t free_before = 0;
  uint32_t pages_before = 0;
  {
    CheckReport report = CheckFile(path, {});
    free_before = report.free_pages;
  }
  {
    auto db = OpenForWriting(path);
    ASSERT_TRUE(db->CreateTable(EveryTypeTable("doomed")).ok());
    // With these 400 rows 100 pictures are stored, enough to take the file beyond the 100 pages
    // asserted below.
    for (int i = 0; i < 400; ++i) {
      std::vector<Value> row = EveryTypeRow(rng, i);
      RowId id;
      ASSERT_TRUE(db->Insert("doomed", &row, &id).ok());
    }
    // This index is built after the rows, so the drop has to release a later tree as well as the
    // two made with the table.
    ASSERT_TRUE(db->CreateIndex("doomed", NewIndex{"by_ratio", {"ratio"}}).ok());
    ASSERT_TRUE(db->Close().ok());
  }
  {
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::Open(path, OpenOptions{}, &db).ok());
    // This is the size with the table still in place, the mark for both the free-page count and
    // the check that the file does not grow.
    pages_before = jet::PagerOf(*db)->page_count();
    ASSERT_GT(pages_before, 100u);
  }
  {
    auto db = OpenForWriting(path);
    Status s = db->DropTable("DOOMED");
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(db->TableNames().empty());
    ASSERT_TRUE(db->Close().ok());
  }
  {
    // An empty database takes 15 pages, as create_database_test.cc shows. Allowing 16 pages in use
    // leaves room for one more, while a leaked tree or map of the dropped table would soon exceed
    // it.
    CheckReport report = CheckFile(path, {});
    EXPECT_TRUE(report.clean()) << report.ToString();
    // Everything but the header, the free map and the system tables is free.
    EXPECT_GE(report.free_pages + 16, pages_before) << report.ToString();
    EXPECT_GT(report.free_pages, free_before);
  }
  {
    auto db = OpenForWriting(path);
    ASSERT_TRUE(db->CreateTable(EveryTypeTable("again")).ok());
    // Half as many rows as before, so the freed pages are more than enough to hold the new table.
    for (int i = 0; i < 200; ++i) {
      std::vector<Value> row = EveryTypeRow(rng, i);
      RowId id;
      ASSERT_TRUE(db->Insert("again", &row, &id).ok());
    }
    EXPECT_GT(db->pages_reused(), 20u);
    // All three numbers are needed: pages were taken from the free map, none was added at the end,
    // and the file is as long as it was with the first table.
    EXPECT_EQ(db->pages_appended(), 0u);
    EXPECT_EQ(jet::PagerOf(*db)->page_count(), pages_before);
    ASSERT_TRUE(db->Close().ok());
  }
  EXPECT_TRUE(CheckFile(path, {}).clean());
}

// DROP INDEX: the tree's pages are free, the other indexes still exact and
// still paired with their columns by readers.
TEST(DropIndexTest, TreeFreedOthersKept) {
  const std::string path = BaseFile("", "ddl_drop_index.mdb");
  std::mt19937 rng(5);
  {
    auto db = OpenForWriting(path);
    ASSERT_TRUE(db->CreateTable(EveryTypeTable("t")).ok());
    for (int i = 0; i < 600; ++i) {
      std::vector<Value> row = EveryTypeRow(rng, i);
      RowId id;
      ASSERT_TRUE(db->Insert("t", &row, &id).ok());
    }
    // Created last, this index stands behind by_name, at position 2. Dropping by_name therefore
    // forces it to move.
    ASSERT_TRUE(db->CreateIndex("t", NewIndex{"later", {"ratio"}}).ok());
    Status s = db->DropIndex("t", "BY_NAME");
    ASSERT_TRUE(s.ok()) << s.message();
    // The second attempt, in the case used at creation, must find nothing, which shows that the
    // first one matched the name without regard to case.
    EXPECT_EQ(db->DropIndex("t", "by_name").code(), StatusCode::kNotFound);
    std::shared_ptr<const TableDef> def;
    ASSERT_TRUE(db->GetTable("t", &def).ok());
    ASSERT_EQ(def->indexes.size(), 2u);
    EXPECT_EQ(def->indexes[0].name, "PrimaryKey");
    EXPECT_EQ(def->indexes[0].real_index, 0u);
    // The index after the dropped one moves down, number and real index.
    EXPECT_EQ(def->indexes[1].name, "later");
    // Both numbers fall from 2 to 1 together. If one stayed behind, the logical index would point
    // at the wrong tree or at none.
    EXPECT_EQ(def->indexes[1].real_index, 1u);
    EXPECT_EQ(def->indexes[1].index_number, 1u);
    // A write after the renumbering proves that inserts still reach the right trees: 600 rows and
    // this one give the 601 expected below.
    std::vector<Value> row = EveryTypeRow(rng, 600);
    RowId id;
    ASSERT_TRUE(db->Insert("t", &row, &id).ok());
    ExpectIndexesExact(db.get(), "t", 601);
    ASSERT_TRUE(db->Close().ok());
  }
  const CheckReport report = CheckFile(path, {});
  EXPECT_TRUE(report.clean()) << report.ToString();
  // Seven indexes belong to the system tables; PrimaryKey and later are the two that remain on t.
  EXPECT_EQ(report.indexes, 7u + 2u);
  if (tools_test::HaveProgram("mdb-schema")) {
    const std::string schema = Schema(path);
    EXPECT_EQ(schema.find("by_name"), std::string::npos) << schema;
    // An outside reader has to pair later with ratio. If the column lists had not moved along with
    // the index, it would show a different column here.
    EXPECT_NE(schema.find("\"t_later_idx\" ON \"t\" (\"ratio\")"), std::string::npos) << schema;
    EXPECT_NE(schema.find("PRIMARY KEY (\"id\")"), std::string::npos) << schema;
  }
}

// A definition longer than a page continues on further pages, at creation
// and when an index makes it grow; readers follow the chain.
TEST(CreateTableTest, DefinitionSpansPages) {
  const std::string path = BaseFile("", "ddl_wide.mdb");
  NewTable wide;
  wide.name = "wide";
  // The 150 names alone come to 4990 characters, more than a 4096-byte Jet 4 page holds, so the
  // definition needs a second page before any index exists.
  for (int i = 0; i < 150; ++i) {
    wide.columns.push_back(NewColumn{"column_with_a_long_name_number_" + std::to_string(i),
                                     i % 3 == 0 ? ColumnType::kText : ColumnType::kInt32, 20});
  }
  size_t pages_at_creation = 0;
  {
    auto db = OpenForWriting(path);
    ASSERT_TRUE(db->CreateTable(wide).ok());
    std::shared_ptr<const TableDef> def;
    ASSERT_TRUE(db->GetTable("wide", &def).ok());
    pages_at_creation = def->pages.size();
    EXPECT_GE(pages_at_creation, 2u);
    std::vector<Value> row(150);
    for (int r = 0; r < 50; ++r) {
      for (int i = 0; i < 150; ++i) {
        row[i] = i % 3 == 0 ? Value::Text("v" + std::to_string(r)) : Value::Int32(r * i);
      }
      RowId id;
      ASSERT_TRUE(db->Insert("wide", &row, &id).ok());
    }
    // One index on each of the first 40 columns, a text column at every third one, makes the
    // definition longer step by step while the table already holds rows.
    for (int k = 0; k < 40; ++k) {
      Status s = db->CreateIndex(
          "wide", NewIndex{"an_index_with_a_rather_long_name_" + std::to_string(k),
                           {wide.columns[static_cast<size_t>(k)].name}});
      ASSERT_TRUE(s.ok()) << k << ": " << s.message();
    }
    // The earlier definition still lists the pages from creation, so it is fetched again to see
    // the longer chain.
    ASSERT_TRUE(db->GetTable("wide", &def).ok());
    EXPECT_GT(def->pages.size(), pages_at_creation);
    ExpectIndexesExact(db.get(), "wide", 50);
    ASSERT_TRUE(db->Close().ok());
  }
  EXPECT_TRUE(CheckFile(path, {}).clean());
  if (tools_test::HaveProgram("mdb-schema")) {
    const std::string schema = Schema(path);
    // The last column and the last index are looked for because a reader that stopped after the
    // first page would miss them.
    EXPECT_NE(schema.find("column_with_a_long_name_number_149"), std::string::npos);
    EXPECT_NE(schema.find("an_index_with_a_rather_long_name_39"), std::string::npos);
  }
  if (tools_test::HaveProgram("mdb-export")) {
    EXPECT_EQ(ExportedLines(path, "wide"), 51u);
  }
}

// Refusals change nothing: the file's bytes are those before.
struct Refusal {
  // The label also selects the call in the loop below, which compares it word for word. A new case
  // needs the same text in both places, or no call is made for it.
  const char* what;
  StatusCode code;
  const char* message_part;  // the refusal names this
};

TEST(SchemaRefusalTest, FileUnchanged) {
  const std::string path = BaseFile("", "ddl_refuse.mdb");
  {
    auto db = OpenForWriting(path);
    ASSERT_TRUE(db->CreateTable(NewTable{"t", {{"id", ColumnType::kInt32}, {"name", ColumnType::kText, 40}}, {}}).ok());
    // The ids repeat after 249, so rows 250 to 299 hold 0 to 49 again. The first repeated key is
    // 0, which is why the refusal is expected to name "id=0".
    for (int i = 0; i < 300; ++i) {
      // Row 299 holds U+1F600, which has no General sort order key.
      std::vector<Value> row = {Value::Int32(i % 250), Value::Text(i == 299 ? "\xF0\x9F\x98\x80" : "n" + std::to_string(i))};
      RowId id;
      ASSERT_TRUE(db->Insert("t", &row, &id).ok());
    }
    // Despite its name this is an ordinary index: it is neither primary nor unique, so the
    // repeated ids are accepted. It takes the name that a later case asks for as "PK".
    ASSERT_TRUE(db->CreateIndex("t", NewIndex{"pk", {"id"}}).ok());
    ASSERT_TRUE(db->Close().ok());
  }
  const std::vector<uint8_t> before = jet_test::ReadWholeFile(path);
  const Refusal cases[] = {
      {"unique index over a repeated key", StatusCode::kAlreadyExists, "id=0"},
      {"key the engine cannot compute", StatusCode::kNotSupported, "name"},
      {"index name taken", StatusCode::kAlreadyExists, "PK"},
      {"table name taken", StatusCode::kAlreadyExists, "'T'"},
      {"table name of a system table", StatusCode::kAlreadyExists, "msysobjects"},
      {"column twice", StatusCode::kInvalidArgument, "appears twice"},
      {"drop a system table", StatusCode::kInvalidArgument, "system table"},
      {"drop a missing table", StatusCode::kNotFound, "nothing"},
      {"index on a missing column", StatusCode::kInvalidArgument, "nope"},
      {"name Jet does not allow", StatusCode::kInvalidArgument, "a.b"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // Each refusal runs once as a change on its own and once inside a transaction the caller
    // opened, since the undo differs: the second must leave the transaction standing.
    for (bool explicit_transaction : {false, true}) {
      auto db = OpenForWriting(path);
      if (explicit_transaction) {
        ASSERT_TRUE(db->Begin().ok());
      }
      const std::string w = c.what;
      Status s;
      if (w == "unique index over a repeated key") s = db->CreateIndex("t", NewIndex{.name = "u", .columns = {"id"}, .unique = true});
      if (w == "key the engine cannot compute") s = db->CreateIndex("t", NewIndex{"n", {"name"}});
      // The name column holds a text without a sort key, so building this index would fail with
      // kNotSupported. Getting kAlreadyExists shows that the name is checked before any key is
      // computed.
      if (w == "index name taken") s = db->CreateIndex("t", NewIndex{"PK", {"name"}});
      if (w == "table name taken") s = db->CreateTable(NewTable{"T", {{"x", ColumnType::kInt32}}, {}});
      if (w == "table name of a system table") s = db->CreateTable(NewTable{"msysobjects", {{"x", ColumnType::kInt32}}, {}});
      if (w == "column twice") s = db->CreateTable(NewTable{"u", {{"x", ColumnType::kInt32}, {"X", ColumnType::kText}}, {}});
      if (w == "drop a system table") s = db->DropTable("MSysObjects");
      if (w == "drop a missing table") s = db->DropTable("nothing");
      if (w == "index on a missing column") s = db->CreateIndex("t", NewIndex{"i", {"nope"}});
      if (w == "name Jet does not allow") s = db->CreateTable(NewTable{"a.b", {{"x", ColumnType::kInt32}}, {}});
      EXPECT_EQ(s.code(), c.code) << s.message();
      EXPECT_NE(s.message().find(c.message_part), std::string::npos) << s.message();
      if (explicit_transaction) {
        // The transaction stays usable after a refusal.
        EXPECT_TRUE(db->in_transaction());
        ASSERT_TRUE(db->Commit().ok());
      }
      ASSERT_TRUE(db->Close().ok());
      // The bytes are read after Close, so anything the refused change had left to be written out
      // would show here.
      EXPECT_EQ(jet_test::ReadWholeFile(path), before) << "file changed";
    }
  }
}

// Inside an explicit transaction later writes see the change; GetTable and
// TableNames only after Commit; Rollback leaves no trace.
TEST(SchemaTransactionTest, VisibleAfterCommitGoneAfterRollback) {
  const std::string path = BaseFile("", "ddl_txn.mdb");
  // The whole empty file is kept to show later that a rollback leaves not one byte different.
  const std::vector<uint8_t> empty = jet_test::ReadWholeFile(path);
  {
    auto db = OpenForWriting(path);
    ASSERT_TRUE(db->Begin().ok());
    ASSERT_TRUE(db->CreateTable(NewTable{"a", {{"id", ColumnType::kInt32, 0, true}, {"s", ColumnType::kText, 10}}, {}}).ok());
    std::shared_ptr<const TableDef> def;
    // Readers still see the state before Begin, although the inserts that follow already find the
    // table.
    EXPECT_EQ(db->GetTable("a", &def).code(), StatusCode::kNotFound);
    EXPECT_TRUE(db->TableNames().empty());
    for (int i = 0; i < 20; ++i) {
      std::vector<Value> row = {Value::Null(), Value::Text("r" + std::to_string(i))};
      RowId id;
      ASSERT_TRUE(db->Insert("a", &row, &id).ok());
    }
    // The index is built from rows of the same open transaction. Their texts, r0 to r19, are
    // distinct, so the unique index can be made.
    ASSERT_TRUE(db->CreateIndex("a", NewIndex{.name = "s", .columns = {"s"}, .unique = true}).ok());
    ASSERT_TRUE(db->DropTable("a").ok());
    // The name is used again with a different column, so the rollback has to undo a create, a drop
    // and a second create of "a".
    ASSERT_TRUE(db->CreateTable(NewTable{"a", {{"other", ColumnType::kInt16}}, {}}).ok());
    db->Rollback();
    EXPECT_TRUE(db->TableNames().empty());
    EXPECT_EQ(db->GetTable("a", &def).code(), StatusCode::kNotFound);
    ASSERT_TRUE(db->Close().ok());
  }
  EXPECT_EQ(jet_test::ReadWholeFile(path), empty);
  {
    auto db = OpenForWriting(path);
    ASSERT_TRUE(db->Begin().ok());
    ASSERT_TRUE(db->CreateTable(NewTable{"a", {{"id", ColumnType::kInt32, 0, true}}, {}}).ok());
    ASSERT_TRUE(db->CreateTable(NewTable{"b", {{"id", ColumnType::kInt32}}, {{"pk", {"id"}, true}}}).ok());
    // Table a is created and dropped within one transaction. After the commit only b may appear,
    // and a's pages must not be lost, which the final check would report.
    ASSERT_TRUE(db->DropTable("a").ok());
    for (int i = 0; i < 5; ++i) {
      std::vector<Value> row = {Value::Int32(i)};
      RowId id;
      ASSERT_TRUE(db->Insert("b", &row, &id).ok());
    }
    ASSERT_TRUE(db->Commit().ok());
    EXPECT_EQ(db->TableNames(), std::vector<std::string>{"b"});
    ExpectIndexesExact(db.get(), "b", 5);
    ASSERT_TRUE(db->Close().ok());
  }
  EXPECT_TRUE(CheckFile(path, {}).clean());
}

// A fault inside the commit of a schema change, and a process that dies
// right after it: reopened, the file holds the whole change (and checks
// clean) or is byte for byte what it was. A failed log write loses the
// commit; a failed sync after a whole record may keep it.
struct CommitFault {
  const char* name;
  // When this is false no fault is set and the commit is expected to succeed; op then has no
  // effect.
  bool armed;
  platform::FaultFileSystem::Op op;
  bool torn;
  // Makes the pager sync at the commit itself, so that the sync fault has a call to hit.
  bool sync_every_commit;
  bool may_hold;  // the change may survive the failed commit
};

TEST(SchemaFaultTest, FailedCommitLeavesFileAsBefore) {
  const std::string original = BaseFile("", "ddl_fault_original.mdb");
  {
    auto db = OpenForWriting(original);
    ASSERT_TRUE(db->CreateTable(NewTable{"t", {{"id", ColumnType::kInt32}, {"s", ColumnType::kText, 30}}, {}}).ok());
    for (int i = 0; i < 200; ++i) {
      std::vector<Value> row = {Value::Int32(i), Value::Text("row " + std::to_string(i))};
      RowId id;
      ASSERT_TRUE(db->Insert("t", &row, &id).ok());
    }
    ASSERT_TRUE(db->Close().ok());
  }
  const std::vector<uint8_t> before = jet_test::ReadWholeFile(original);
  using Op = platform::FaultFileSystem::Op;
  // May_hold is false for the two log write failures, because the record never got out whole. It
  // is true for the sync failure, where the record was written and only the sync failed.
  const CommitFault cases[] = {
      {"no fault, killed after the commit", false, Op::kWrite, false, false, true},
      {"log write fails", true, Op::kWrite, false, false, false},
      {"log write torn", true, Op::kWrite, true, false, false},
      {"log sync fails", true, Op::kSync, false, true, true},
  };
  for (const CommitFault& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = jet_test::WriteScratchFile("ddl_fault.mdb", before);
    // Abandon leaves the log of the previous case beside the same path. Opened with the restored
    // file, that old log could bring back the earlier change.
    std::remove(LogPathFor(path).c_str());
    platform::FaultFileSystem fs(platform::FileSystem::Default());
    Status committed;
    {
      std::unique_ptr<Database> db;
      OpenOptions options;
      options.writable = true;
      options.file_system = &fs;
      if (c.sync_every_commit) options.pager.sync = SyncMode::kEveryCommit;
      ASSERT_TRUE(Database::Open(path, options, &db).ok());
      ASSERT_TRUE(db->Begin().ok());
      // The transaction mixes changes that last with one that does not: by_s is created and
      // dropped, while table n and index by_id remain. Recovery has to bring back the end result.
      ASSERT_TRUE(db->CreateIndex("t", NewIndex{.name = "by_s", .columns = {"s"}, .unique = true}).ok());
      ASSERT_TRUE(db->CreateTable(NewTable{"n", {{"id", ColumnType::kInt32}}, {{"pk", {"id"}, true}}}).ok());
      ASSERT_TRUE(db->DropIndex("t", "by_s").ok());
      ASSERT_TRUE(db->CreateIndex("t", NewIndex{.name = "by_id", .columns = {"id"}, .unique = true}).ok());
      // The fault is armed only now, so the first write or sync it counts belongs to the commit
      // and not to the changes prepared above.
      if (c.armed) fs.FailOn(c.op, 1, Status::NoSpace("injected"), false, c.torn);
      committed = db->Commit();
      EXPECT_EQ(committed.ok(), !c.armed) << committed.message();
      // Killed: no checkpoint, the log stays.
      jet::PagerOf(*db)->Abandon();
    }
    fs.ClearFaults();
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::Open(path, OpenOptions{}, &db).ok());
    std::shared_ptr<const TableDef> n;
    // Table n serves as the marker for the whole change. If it is there, by_id must exist and by_s
    // must not, since half a change is the one result that is not allowed.
    if (db->GetTable("n", &n).ok()) {
      EXPECT_TRUE(c.may_hold) << "a failed commit survived";
      std::shared_ptr<const TableDef> t;
      ASSERT_TRUE(db->GetTable("t", &t).ok());
      EXPECT_NE(t->FindIndex("by_id"), nullptr);
      EXPECT_EQ(t->FindIndex("by_s"), nullptr);
      ExpectIndexesExact(db.get(), "t", 200);
      CheckReport report;
      ASSERT_TRUE(CheckDatabase(db.get(), &report).ok());
      EXPECT_TRUE(report.clean()) << report.ToString();
    } else {
      // The change may be missing only when Commit reported a failure; a commit that returned ok
      // has to survive the abandoned pager.
      EXPECT_FALSE(committed.ok()) << "a committed change is lost";
      // The database is closed first, so the bytes compared are those of the file after recovery
      // has finished with it.
      db.reset();
      EXPECT_EQ(jet_test::ReadWholeFile(path), before) << "a failed commit changed the file";
    }
  }
}

}  // namespace
}  // namespace jet
