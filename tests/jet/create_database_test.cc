// New empty databases: they open in the engine, carry the Jet system tables
// with their indexes and catalog rows, check clean, and keep the password.
#include <gtest/gtest.h>

#include <cstdio>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/database_builder.h"
#include "jet/index_reader.h"
#include "platform/fault_file_system.h"
#include "support/corpus.h"
#include "support/memory_file_system.h"

namespace jet {
namespace {

using platform::Status;
using platform::StatusCode;

// A path in the scratch folder that does not exist yet.
std::string FreshPath(const std::string& name) {
  // The file is written first and then deleted, because CreateDatabase answers kAlreadyExists for
  // a path that is taken, and a file left from an earlier run would make it refuse.
  std::string path = jet_test::WriteScratchFile(name, {});
  std::remove(path.c_str());
  return path;
}

TEST(CreateDatabaseTest, NewFileOpensAndChecksClean) {
  const std::string path = FreshPath("create_new.mdb");
  CreateDatabaseOptions options;
  // A quarter is exact in binary, so the comparison below notices even a lost fraction.
  options.creation_date = 46000.25;
  ASSERT_TRUE(CreateDatabase(path, options).ok());
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, OpenOptions{}, &db).ok());
  EXPECT_EQ(db->header().sort_order, kSortOrderGeneral);
  EXPECT_EQ(db->header().sort_order_version, 0);
  EXPECT_EQ(db->header().code_page, 1252);
  EXPECT_EQ(db->header().page_key, 0u);
  EXPECT_DOUBLE_EQ(db->header().creation_date, 46000.25);
  EXPECT_FALSE(db->header().has_password);
  // Vectors are compared, so the order of the names counts as well as the set. Passing true adds
  // the system tables, which are the only ones in a new file.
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
  // The same eight rows turn up by name in the index scan at the end of this test.
  EXPECT_EQ(report.rows, 8u);
  EXPECT_EQ(report.indexes, 7u);

  // The catalog's ParentIdName index lists the objects by parent, then name.
  std::shared_ptr<const TableDef> catalog;
  ASSERT_TRUE(db->GetTable("MSysObjects", &catalog).ok());
  std::unique_ptr<IndexScan> scan;
  ASSERT_TRUE(IndexScan::Open(db.get(), catalog, *catalog->FindIndex("ParentIdName"), &scan).ok());
  ASSERT_TRUE(scan->SeekFirst().ok());
  std::vector<std::string> names;
  // Next clears this at the end of the index. A failing Next also stops the loop, and the short
  // list then fails the comparison.
  bool row = false;
  while (scan->Next(&row).ok() && row) names.emplace_back(scan->values()[2].as_text());
  // The parent is compared before the name, which is why MSysDb comes last although it sorts
  // before MSysObjects by name alone.
  EXPECT_EQ(names, (std::vector<std::string>{"Databases", "Relationships", "Tables",
                                             "MSysACEs", "MSysObjects", "MSysQueries",
                                             "MSysRelationships", "MSysDb"}));
}

TEST(CreateDatabaseTest, PasswordIsKept) {
  struct Case {
    const char* password;
  };
  // Plain ASCII, characters outside ASCII, and 20 characters, the longest length accepted:
  // RefusalsWriteNothing shows 21 being refused.
  for (const Case& c : {Case{"password"}, Case{"sécret €"}, Case{"12345678901234567890"}}) {
    SCOPED_TRACE(c.password);
    const std::string path = FreshPath("create_password.mdb");
    CreateDatabaseOptions options;
    options.password = c.password;
    ASSERT_TRUE(CreateDatabase(path, options).ok());
    std::unique_ptr<Database> db;
    // A missing password and a wrong one give the same code, so a caller cannot tell them apart by
    // it.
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
    // Each case uses the same path, so the file has to go before the next CreateDatabase.
    std::remove(path.c_str());
  }
}

TEST(CreateDatabaseTest, RefusalsWriteNothing) {
  const std::string path = FreshPath("create_refused.mdb");
  CreateDatabaseOptions options;
  options.password = "123456789012345678901";  // 21 characters
  EXPECT_EQ(CreateDatabase(path, options).code(), StatusCode::kInvalidArgument);
  // Opening for reading does not create a file, so a null result shows that the refused call left
  // nothing at the path.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);

  // The content is compared after the refusal, so truncating or overwriting the existing file
  // would show.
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
  // Stops here on a difference, since the loop looks up every name in both files.
  ASSERT_EQ(ours->TableNames(true), theirs->TableNames(true));
  for (const std::string& name : theirs->TableNames(true)) {
    SCOPED_TRACE(name);
    std::shared_ptr<const TableDef> a;
    std::shared_ptr<const TableDef> b;
    ASSERT_TRUE(ours->GetTable(name, &a).ok());
    ASSERT_TRUE(theirs->GetTable(name, &b).ok());
    // Equal sizes are required before the loop, which uses one index for both column lists.
    ASSERT_EQ(a->columns.size(), b->columns.size());
    for (size_t i = 0; i < a->columns.size(); ++i) {
      EXPECT_EQ(a->columns[i].name, b->columns[i].name);
      EXPECT_EQ(a->columns[i].type, b->columns[i].type);
      EXPECT_EQ(a->columns[i].length, b->columns[i].length);
      EXPECT_EQ(a->columns[i].is_fixed(), b->columns[i].is_fixed());
      EXPECT_EQ(a->columns[i].sort_order, b->columns[i].sort_order);
    }
    ASSERT_EQ(a->indexes.size(), b->indexes.size());
    for (const LogicalIndexDef& l : b->indexes) {
      // Indexes are paired by name, so the two files may list them in a different order. The equal
      // counts checked above keep an extra index on our side from passing unnoticed.
      const LogicalIndexDef* m = a->FindIndex(l.name);
      ASSERT_NE(m, nullptr) << l.name;
      EXPECT_EQ(m->type, l.type) << l.name;
      // A logical index only refers to the real index that holds the flags and key columns. Each
      // is resolved through its own table, so the comparison does not depend on both files
      // numbering their real indexes alike.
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
  // The failures strike at the first write, at a later write when part of the file is already
  // there, and at the sync that follows writing. The outcome must be the same for all three.
  for (const Case& c : {Case{platform::FaultFileSystem::Op::kWrite, 1},
                        Case{platform::FaultFileSystem::Op::kWrite, 9},
                        Case{platform::FaultFileSystem::Op::kSync, 1}}) {
    jet_test::MemoryFileSystem memory;
    platform::FaultFileSystem fs(&memory);
    fs.FailOn(c.op, c.nth, Status::NoSpace("disk full"));
    CreateDatabaseOptions options;
    options.file_system = &fs;
    Status s = CreateDatabase("mem.mdb", options);
    EXPECT_EQ(s.code(), StatusCode::kNoSpace);
    // The injected status says only "disk full", so the file name must have been added on the way
    // up.
    EXPECT_NE(s.message().find("mem.mdb"), std::string::npos) << s.message();
    // This asks the underlying memory system directly, so it sees what was really left behind the
    // fault layer.
    EXPECT_FALSE(memory.PathExists("mem.mdb"));
  }
  // The same call without injected faults succeeds, which ties the failures above to the faults
  // and not to the in-memory file system.
  jet_test::MemoryFileSystem memory;
  CreateDatabaseOptions options;
  options.file_system = &memory;
  ASSERT_TRUE(CreateDatabase("mem.mdb", options).ok());
  std::unique_ptr<Database> db;
  OpenOptions open;
  open.file_system = &memory;
  ASSERT_TRUE(Database::Open("mem.mdb", open, &db).ok());
  // Pins the size of an empty database, so a change that adds or drops a page in the initial
  // layout fails here.
  EXPECT_EQ(db->pager()->page_count(), 15u);
}

}  // namespace
}  // namespace jet
