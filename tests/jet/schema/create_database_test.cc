// New empty databases: they open in the engine, carry the Jet system tables
// with their indexes and catalog rows, check clean, and keep the password.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "jet/check/check.h"
#include "jet/database.h"
#include "jet/index/index_reader.h"
#include "jet/schema/database_builder.h"
#include "platform/fault_file_system.h"
#include "support/corpus.h"
#include "support/memory_file_system.h"

namespace jet {
namespace {

using platform::Status;
using platform::StatusCode;

// A path in the scratch folder that does not exist yet.
std::string FreshPath(const std::string& name) {
  // Writing an empty file yields the full path, and deleting it frees the name again, because
  // CreateDatabase answers kAlreadyExists for a path that is taken. A leftover from an earlier run
  // is cleared the same way.
  std::string path = jet_test::WriteScratchFile(name, {});
  std::remove(path.c_str());
  return path;
}

TEST(CreateDatabaseTest, NewFileOpensAndChecksClean) {
  const std::string path = FreshPath("create_new.mdb");
  CreateDatabaseOptions options;
  // A quarter of a day is exact in binary, so the value can come back from the header without
  // rounding.
  options.creation_date = 46000.25;
  ASSERT_TRUE(CreateDatabase(path, options).ok());
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, OpenOptions{}, &db).ok());
  // Apart from the creation date no option was set, so these checks pin the defaults as read back
  // from the file.
  EXPECT_EQ(db->header().sort_order, kSortOrderGeneral);
  EXPECT_EQ(db->header().sort_order_version, 0);
  EXPECT_EQ(db->header().code_page, 1252);
  EXPECT_EQ(db->header().page_key, 0u);
  EXPECT_DOUBLE_EQ(db->header().creation_date, 46000.25);
  EXPECT_FALSE(db->header().has_password);
  EXPECT_EQ(db->TableNames(true), (std::vector<std::string>{"MSysObjects", "MSysACEs",
                                                             "MSysQueries", "MSysRelationships"}));
  EXPECT_TRUE(db->TableNames(false).empty());
  for (const std::string& name : db->TableNames(true)) {
    std::shared_ptr<const TableDef> t;
    ASSERT_TRUE(db->GetTable(name, &t).ok()) << name;
    EXPECT_EQ(t->table_type, kTableTypeSystem);
    EXPECT_FALSE(t->indexes.empty()) << name;
  }
  CheckReport report;
  ASSERT_TRUE(CheckDatabase(db.get(), &report).ok());
  EXPECT_TRUE(report.clean()) << report.ToString();
  EXPECT_TRUE(report.notes.empty()) << report.ToString();
  // These are the catalog's own rows, the same eight objects the index scan below lists, so the
  // other three system tables start without rows.
  EXPECT_EQ(report.rows, 8u);
  // The four system tables share these seven indexes. DropIndexTest in ddl_test.cc builds its own
  // total on the same number, so both change together.
  EXPECT_EQ(report.indexes, 7u);

  // The catalog's ParentIdName index lists the objects by parent, then name.
  std::shared_ptr<const TableDef> catalog;
  ASSERT_TRUE(db->GetTable("MSysObjects", &catalog).ok());
  std::unique_ptr<IndexScan> scan;
  ASSERT_TRUE(IndexScan::Open(db.get(), catalog, *catalog->FindIndex("ParentIdName"), &scan).ok());
  ASSERT_TRUE(scan->SeekFirst().ok());
  std::vector<std::string> names;
  bool row = false;
  while (scan->Next(&row).ok() && row) names.emplace_back(scan->values()[2].as_text());
  // The list is three runs, each sorted by name: three containers, four tables, then MSysDb alone.
  // Sorted by name only, MSysDb would stand between MSysACEs and MSysObjects, so its last place
  // shows that the parent is compared first.
  EXPECT_EQ(names, (std::vector<std::string>{"Databases", "Relationships", "Tables",
                                             "MSysACEs", "MSysObjects", "MSysQueries",
                                             "MSysRelationships", "MSysDb"}));
}

TEST(CreateDatabaseTest, PasswordIsKept) {
  struct Case {
    const char* password;
  };
  // The cases are plain ASCII, characters outside ASCII, and twenty characters, the longest that
  // is accepted: RefusalsWriteNothing shows twenty-one being refused.
  for (const Case& c : {Case{"password"}, Case{"sécret €"}, Case{"12345678901234567890"}}) {
    SCOPED_TRACE(c.password);
    const std::string path = FreshPath("create_password.mdb");
    CreateDatabaseOptions options;
    options.password = c.password;
    ASSERT_TRUE(CreateDatabase(path, options).ok());
    std::unique_ptr<Database> db;
    // A missing password and a wrong one get the same code, kPermission. Neither attempt may spoil
    // the db pointer for the open that succeeds below.
    EXPECT_EQ(Database::Open(path, OpenOptions{}, &db).code(), StatusCode::kPermission);
    OpenOptions wrong;
    wrong.password = "other";
    EXPECT_EQ(Database::Open(path, wrong, &db).code(), StatusCode::kPermission);
    OpenOptions right;
    right.password = c.password;
    ASSERT_TRUE(Database::Open(path, right, &db).ok());
    EXPECT_TRUE(db->header().has_password);
    CheckReport report;
    ASSERT_TRUE(CheckDatabase(db.get(), &report).ok());
    EXPECT_TRUE(report.clean()) << report.ToString();
    std::remove(path.c_str());
  }
}

TEST(CreateDatabaseTest, RefusalsWriteNothing) {
  const std::string path = FreshPath("create_refused.mdb");
  CreateDatabaseOptions options;
  options.password = "123456789012345678901";  // 21 characters
  EXPECT_EQ(CreateDatabase(path, options).code(), StatusCode::kInvalidArgument);
  // Opening for reading does not create a file, so a null handle shows that the refused call left
  // nothing at the path.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);

  // An existing file must survive with its three bytes, even though it is no database: the call
  // has to refuse before it opens the target for writing.
  const std::string taken = jet_test::WriteScratchFile("create_taken.mdb", {1, 2, 3});
  EXPECT_EQ(CreateDatabase(taken, CreateDatabaseOptions{}).code(), StatusCode::kAlreadyExists);
  EXPECT_EQ(jet_test::ReadWholeFile(taken), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(CreateDatabaseTest, SameSystemTablesAsAnAccessWrittenEmptyFile) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string reference = jet_test::CorpusFile("jackcess/emptyJet4.mdb");
  ASSERT_FALSE(reference.empty());
  const std::string path = FreshPath("create_compare.mdb");
  ASSERT_TRUE(CreateDatabase(path, CreateDatabaseOptions{}).ok());
  std::unique_ptr<Database> ours;
  std::unique_ptr<Database> theirs;
  ASSERT_TRUE(Database::Open(path, OpenOptions{}, &ours).ok());
  ASSERT_TRUE(Database::Open(reference, OpenOptions{}, &theirs).ok());
  // The names have to match, order included, before the loop, which looks up each of the
  // reference's names in both files.
  ASSERT_EQ(ours->TableNames(true), theirs->TableNames(true));
  for (const std::string& name : theirs->TableNames(true)) {
    SCOPED_TRACE(name);
    std::shared_ptr<const TableDef> a;
    std::shared_ptr<const TableDef> b;
    ASSERT_TRUE(ours->GetTable(name, &a).ok());
    ASSERT_TRUE(theirs->GetTable(name, &b).ok());
    // A differing count ends the test here, because the loop below uses one position for both
    // column lists.
    ASSERT_EQ(a->columns.size(), b->columns.size());
    for (size_t i = 0; i < a->columns.size(); ++i) {
      EXPECT_EQ(a->columns[i].name, b->columns[i].name);
      EXPECT_EQ(a->columns[i].type, b->columns[i].type);
      EXPECT_EQ(a->columns[i].length, b->columns[i].length);
      EXPECT_EQ(a->columns[i].is_fixed(), b->columns[i].is_fixed());
      EXPECT_EQ(a->columns[i].sort_order, b->columns[i].sort_order);
    }
    ASSERT_EQ(a->indexes.size(), b->indexes.size());
    // Indexes are paired by name and not by position, so the two files may list them in a
    // different order.
    for (const LogicalIndexDef& l : b->indexes) {
      const LogicalIndexDef* m = a->FindIndex(l.name);
      ASSERT_NE(m, nullptr) << l.name;
      EXPECT_EQ(m->type, l.type) << l.name;
      // Each logical index is resolved within its own table. The real index numbers may therefore
      // differ between the files, while flags and key columns must agree.
      const RealIndexDef& x = a->RealIndexOf(*m);
      const RealIndexDef& y = b->RealIndexOf(l);
      EXPECT_EQ(x.flags, y.flags) << l.name;
      ASSERT_EQ(x.columns.size(), y.columns.size()) << l.name;
      for (size_t k = 0; k < x.columns.size(); ++k) {
        EXPECT_EQ(x.columns[k].column, y.columns[k].column) << l.name;
        EXPECT_EQ(x.columns[k].ascending, y.columns[k].ascending) << l.name;
      }
    }
  }
}

TEST(CreateDatabaseTest, WriteOrSyncFailureLeavesNoFile) {
  struct Case {
    platform::FaultFileSystem::Op op;
    int nth;
  };
  // FailOn counts from one. With the ninth write failing, eight have already gone through, so a
  // partly written file has to be removed again; the sync case fails after data was written.
  for (const Case& c : {Case{platform::FaultFileSystem::Op::kWrite, 1},
                        Case{platform::FaultFileSystem::Op::kWrite, 9},
                        Case{platform::FaultFileSystem::Op::kSync, 1}}) {
    jet_test::MemoryFileSystem memory;
    // The faults sit in a wrapper around the memory file system. Asking the inner object
    // afterwards whether the path exists therefore goes past the wrapper.
    platform::FaultFileSystem fs(&memory);
    fs.FailOn(c.op, c.nth, Status::NoSpace("disk full"));
    CreateDatabaseOptions options;
    options.file_system = &fs;
    Status s = CreateDatabase("mem.mdb", options);
    EXPECT_EQ(s.code(), StatusCode::kNoSpace);
    EXPECT_NE(s.message().find("mem.mdb"), std::string::npos) << s.message();
    EXPECT_FALSE(memory.PathExists("mem.mdb"));
  }
  // The same creation without a fault must succeed, which shows that the failures above come from
  // the injected errors and not from the memory file system.
  jet_test::MemoryFileSystem memory;
  CreateDatabaseOptions options;
  options.file_system = &memory;
  ASSERT_TRUE(CreateDatabase("mem.mdb", options).ok());
  std::unique_ptr<Database> db;
  OpenOptions open;
  // The file exists only in this memory object, so Open has to be given the same file system.
  open.file_system = &memory;
  ASSERT_TRUE(Database::Open("mem.mdb", open, &db).ok());
  // This pins the exact size of a new empty database. A change to what CreateDatabase lays out
  // changes this number.
  EXPECT_EQ(jet::PagerOf(*db)->page_count(), 15u);
}

NewTable UnitTable() {
  NewTable t;
  t.name = "unit";
  t.columns = {{"id", ColumnType::kInt32, 0},          {"name", ColumnType::kText, 50},
               {"price", ColumnType::kCurrency, 0},    {"created", ColumnType::kDateTime, 0},
               {"active", ColumnType::kBoolean, 0},    {"note", ColumnType::kMemo, 0},
               {"picture", ColumnType::kLongBinary, 0}, {"code", ColumnType::kBinary, 16},
               {"guid", ColumnType::kGuid, 0}};
  // The primary key leaves the unique flag false, yet the test below reads it back as unique and
  // required, so both follow from being the primary key. The third flag, set on name_created,
  // comes back as ignores_nulls().
  t.indexes = {{"PrimaryKey", {"id"}, true, false, false},
               {"name", {"name"}, false, true, false},
               {"name_created", {"name", "created"}, false, false, true}};
  return t;
}

TEST(CreateDatabaseTest, UserTablesWithColumnsAndIndexes) {
  const std::string path = FreshPath("create_tables.mdb");
  CreateDatabaseOptions options;
  options.tables = {UnitTable(), NewTable{"empty", {{"x", ColumnType::kText, 255}}, {}}};
  ASSERT_TRUE(CreateDatabase(path, options).ok());
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, OpenOptions{}, &db).ok());
  // Tables are listed in the order they were given in the options; sorted by name, "empty" would
  // come first.
  EXPECT_EQ(db->TableNames(false), (std::vector<std::string>{"unit", "empty"}));
  std::shared_ptr<const TableDef> unit;
  ASSERT_TRUE(db->GetTable("unit", &unit).ok());
  EXPECT_EQ(unit->table_type, kTableTypeUser);
  ASSERT_EQ(unit->columns.size(), 9u);
  EXPECT_EQ(unit->columns[1].name, "name");
  // Text length is given in characters and stored in bytes, two for each character: 50 becomes
  // 100. Binary length is in bytes already, so code keeps its 16 below.
  EXPECT_EQ(unit->columns[1].length, 100);
  EXPECT_EQ(unit->columns[1].sort_order, kSortOrderGeneral);
  EXPECT_EQ(unit->columns[7].length, 16);
  // The four are name, note, picture and code. The other five columns, id, price, created, active
  // and guid, have a set size.
  EXPECT_EQ(unit->variable_column_count, 4);
  ASSERT_NE(unit->PrimaryKey(), nullptr);
  EXPECT_TRUE(unit->RealIndexOf(*unit->PrimaryKey()).is_unique());
  EXPECT_TRUE(unit->RealIndexOf(*unit->PrimaryKey()).is_required());
  const LogicalIndexDef* two = unit->FindIndex("name_created");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(unit->RealIndexOf(*two).columns.size(), 2u);
  EXPECT_TRUE(unit->RealIndexOf(*two).ignores_nulls());
  // Every index scans (empty) through the index reader.
  for (const LogicalIndexDef& index : unit->indexes) {
    std::unique_ptr<IndexScan> scan;
    ASSERT_TRUE(IndexScan::Open(db.get(), unit, index, &scan).ok()) << index.name;
    ASSERT_TRUE(scan->SeekFirst().ok());
    // Starting from true makes sure that Next itself reports the end; a call that left the flag
    // alone would fail the check.
    bool row = true;
    ASSERT_TRUE(scan->Next(&row).ok());
    EXPECT_FALSE(row);
  }
  CheckReport report;
  ASSERT_TRUE(CheckDatabase(db.get(), &report).ok());
  EXPECT_TRUE(report.clean()) << report.ToString();
  // The eight rows of an empty database plus one for each of the two new tables, which hold no
  // rows themselves.
  EXPECT_EQ(report.rows, 10u);  // catalog rows
}

// A counter column counts from 1 when inserts leave it null, also through
// its primary key; mdbtools reads the numbers back.
TEST(CreateDatabaseTest, AutonumberColumnCounts) {
  const std::string path = FreshPath("create_autonumber.mdb");
  CreateDatabaseOptions options;
  NewTable cells{"kvcell", {{"cellid", ColumnType::kInt32, 0}, {"celllocation", ColumnType::kText, 255}}, {}};
  cells.columns[0].autonumber = true;
  cells.indexes.push_back(NewIndex{.name = "PrimaryKey", .columns = {"cellid"}, .primary_key = true, .unique = true});
  options.tables = {cells};
  ASSERT_TRUE(CreateDatabase(path, options).ok());
  {
    // The block ends the writer's life before the file is opened again below and before mdb-export
    // reads it.
    std::unique_ptr<Database> db;
    OpenOptions open;
    open.writable = true;
    ASSERT_TRUE(Database::Open(path, open, &db).ok());
    std::shared_ptr<const TableDef> def;
    ASSERT_TRUE(db->GetTable("kvcell", &def).ok());
    EXPECT_TRUE(def->columns[0].is_autonumber());
    for (const char* location : {"a", "b", "c"}) {
      std::vector<Value> row = {Value::Null(), Value::Text(location)};
      RowId id;
      ASSERT_TRUE(db->Insert("kvcell", &row, &id).ok());
    }
    // The fourth insert stands outside the loop so that its row can be examined: Insert writes the
    // number it assigned back into the null slot, here 4 after three earlier rows.
    std::vector<Value> row = {Value::Null(), Value::Text("d")};
    RowId id;
    ASSERT_TRUE(db->Insert("kvcell", &row, &id).ok());
    EXPECT_EQ(row[0].as_int(), 4);
  }
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, OpenOptions{}, &db).ok());
  CheckReport report;
  ASSERT_TRUE(CheckDatabase(db.get(), &report).ok());
  EXPECT_TRUE(report.clean()) << report.ToString();
  // The comparison with mdbtools runs only where mdb-export is on the path; elsewhere the test
  // ends with the check above.
  if (std::system("command -v mdb-export >/dev/null 2>&1") == 0) {
    std::FILE* out = popen(("mdb-export '" + path + "' kvcell").c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    pclose(out);
    EXPECT_EQ(text, "cellid,celllocation\n1,\"a\"\n2,\"b\"\n3,\"c\"\n4,\"d\"\n");
  }
}

TEST(CreateDatabaseTest, TablesTheFormatCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::function<void(NewTable*)> change;
  };
  // Each change spoils one thing in a valid table. "ID" collides with "id" because names ignore
  // case, and 256 is one more than the 255 characters UserTablesWithColumnsAndIndexes creates. The
  // first case clears the indexes too, or they would name columns that are gone.
  const Case cases[] = {
      {"no columns", [](NewTable* t) { t->columns.clear(); t->indexes.clear(); }},
      {"duplicate column", [](NewTable* t) { t->columns.push_back({"ID", ColumnType::kInt32, 0}); }},
      {"text too long", [](NewTable* t) { t->columns[1].text_length = 256; }},
      {"index on a missing column", [](NewTable* t) { t->indexes[0].columns = {"nope"}; }},
      {"index on a memo", [](NewTable* t) { t->indexes[0].columns = {"note"}; }},
      {"eleven key columns",
       [](NewTable* t) { t->indexes[0].columns.assign(11, "id"); }},
      {"autonumber text", [](NewTable* t) { t->columns[1].autonumber = true; }},
      {"table name twice", [](NewTable*) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewTable t = UnitTable();
    c.change(&t);
    CreateDatabaseOptions options;
    options.tables = {t};
    // A change function sees a single table, so the second table called "unit" is added here.
    if (std::string(c.what) == "table name twice") options.tables.push_back(UnitTable());
    const std::string path = FreshPath("create_refused_table.mdb");
    Status s = CreateDatabase(path, options);
    EXPECT_EQ(s.code(), StatusCode::kInvalidArgument) << s.message();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
  }
}

}  // namespace
}  // namespace jet
