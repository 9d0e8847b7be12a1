// Table definitions read from Access-written files: columns and the index
// metadata the index reader builds on.
#include "jet/table/table_def.h"

#include <gtest/gtest.h>

#include "jet/database.h"
#include "support/corpus.h"

namespace jet {
namespace {

// Reads table definitions out of corpus files and compares columns, keys and index flags with
// known facts about those files. LoadTable opens a file and fetches one definition; the database
// goes to the caller through db. KeyText turns an index into text such as "data1+,data2+", so a
// whole key is compared at once. A logical index carries the name and the primary or foreign role,
// while the real index it points to holds key columns, uniqueness and root page. Failed loads are
// recorded without stopping the test, so callers assert the pointer before using it.
std::shared_ptr<const TableDef> LoadTable(const std::string& rel, const std::string& table,
                                          std::unique_ptr<Database>* db) {
  OpenOptions options;
  options.password = jet_test::PasswordFor(rel);
  platform::Status s = Database::Open(jet_test::CorpusFile(rel), options, db);
  EXPECT_TRUE(s.ok()) << s.ToString();
  if (!s.ok()) return nullptr;
  std::shared_ptr<const TableDef> def;
  s = (*db)->GetTable(table, &def);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return def;
}

std::string KeyText(const TableDef& t, const LogicalIndexDef& l) {
  std::string out;
  for (const IndexColumn& k : t.RealIndexOf(l).columns) {
    // k.column is a position in t.columns, not the stored column number; the two differ once a
    // column has been deleted.
    if (!out.empty()) out += ",";
    out += t.columns[k.column].name + (k.ascending ? "+" : "-");
  }
  return out;
}

TEST(TableDefTest, ColumnsOfEveryType) {
  JET_TEST_REQUIRE_CORPUS();
  std::unique_ptr<Database> db;
  auto t = LoadTable("jackcess/testV2000.mdb", "table1", &db);  // name case ignored
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Table1");
  struct Expect {
    const char* name;
    ColumnType type;
    uint16_t length;
  };
  const Expect expected[] = {
      {"A", ColumnType::kText, 100},    {"B", ColumnType::kText, 200},
      {"C", ColumnType::kByte, 1},      {"D", ColumnType::kInt16, 2},
      {"E", ColumnType::kInt32, 4},     {"F", ColumnType::kDouble, 8},
      {"G", ColumnType::kDateTime, 8},  {"H", ColumnType::kCurrency, 8},
      {"I", ColumnType::kBoolean, 0}};
  ASSERT_EQ(t->columns.size(), std::size(expected));
  for (size_t i = 0; i < t->columns.size(); ++i) {
    EXPECT_EQ(t->columns[i].name, expected[i].name);
    EXPECT_EQ(t->columns[i].type, expected[i].type) << expected[i].name;
    if (expected[i].type != ColumnType::kBoolean) {
      EXPECT_EQ(t->columns[i].length, expected[i].length) << expected[i].name;
    }
    // Position and number agree in this table; the next test has a file where they do not.
    EXPECT_EQ(t->columns[i].number, i);
  }
  EXPECT_TRUE(t->columns[0].is_compressed_unicode());
  EXPECT_EQ(t->columns[0].sort_order, kSortOrderGeneral);
  EXPECT_FALSE(t->columns[1].is_fixed());
  EXPECT_TRUE(t->columns[4].is_fixed());
  EXPECT_EQ(t->row_count, 2u);
  // Compares addresses: the lookup ignores case and returns a pointer into columns, not a copy.
  EXPECT_EQ(t->FindColumn("h"), &t->columns[7]);
  EXPECT_EQ(t->FindColumn("nope"), nullptr);
}

TEST(TableDefTest, DeletedColumnsLeaveGapsInNumbers) {
  JET_TEST_REQUIRE_CORPUS();
  std::unique_ptr<Database> db;
  auto t = LoadTable("jackcess/delColTestV2000.mdb", "Table1", &db);
  ASSERT_TRUE(t);
  std::vector<std::pair<std::string, uint16_t>> got;
  for (const ColumnDef& c : t->columns) got.emplace_back(c.name, c.number);
  // Numbers 1 and 4 are gone and the others keep theirs, so data sits at position 2 with number 3.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint16_t>>{
                     {"id", 0}, {"id2", 2}, {"data", 3}, {"data2", 5}}));
  // max_columns reaches past the four live columns, so it cannot stand in for columns.size().
  EXPECT_GT(t->max_columns, t->columns.size());
}

// One named index and the facts expected of it; primary and foreign are checked on the logical
// index, unique and ignore_nulls on the real one.
struct IndexCase {
  const char* file;
  const char* table;
  const char* index;
  const char* keys;  // "col+,col-" in key order
  bool primary;
  bool foreign;
  bool unique;
  bool ignore_nulls;
};

class IndexMetadataTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexMetadataTest, MatchesTheFile) {
  JET_TEST_REQUIRE_CORPUS();
  const IndexCase& c = GetParam();
  std::unique_ptr<Database> db;
  auto t = LoadTable(c.file, c.table, &db);
  ASSERT_TRUE(t);
  const LogicalIndexDef* l = t->FindIndex(c.index);
  ASSERT_NE(l, nullptr) << c.index;
  EXPECT_EQ(KeyText(*t, *l), c.keys);
  EXPECT_EQ(l->is_primary_key(), c.primary);
  EXPECT_EQ(l->is_foreign_key(), c.foreign);
  const RealIndexDef& r = t->RealIndexOf(*l);
  EXPECT_EQ(r.is_unique(), c.unique);
  EXPECT_EQ(r.ignores_nulls(), c.ignore_nulls);
  // Only a range check: the root must lie past the first three pages and inside the file.
  EXPECT_GT(r.root_page, 2u);
  EXPECT_LT(r.root_page, jet::PagerOf(*db)->page_count());
  // PrimaryKey has to return the same object that the lookup by name found.
  if (c.primary) {
    EXPECT_EQ(t->PrimaryKey(), l);
  }
}

// The four flags are primary, foreign, unique and ignore_nulls, in that order. The cases include a
// descending key, a foreign key that is not unique, and two-column keys.
INSTANTIATE_TEST_SUITE_P(
    Corpus, IndexMetadataTest,
    ::testing::Values(
        IndexCase{"jackcess/testV2000.mdb", "Table1", "PrimaryKey", "A+", true, false, true, false},
        IndexCase{"jackcess/testV2000.mdb", "Table1", "b", "B+", false, false, false, false},
        IndexCase{"jackcess/compIndexTestV2000.mdb", "Table1", "CD_AGENTE", "CD_AGENTE-", false,
                  false, false, false},
        IndexCase{"jackcess/indexTestV2000.mdb", "Table1", "Table2Table1", "otherfk1+", false,
                  true, false, false},
        IndexCase{"jackcess/testIndexPropertiesV2000.mdb", "TableUnique2_temp", "DataIndex",
                  "data1+,data2+", false, false, true, false},
        IndexCase{"jackcess/testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", "DataIndex",
                  "data1+,data2+", false, false, false, true},
        IndexCase{"jackcess/fixedTextTestV2000.mdb", "users", "Users2CID_0", "i_user_id+", true,
                  false, true, false}));

TEST(TableDefTest, EveryCorpusTableReads) {
  JET_TEST_REQUIRE_CORPUS();
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    std::unique_ptr<Database> db;
    OpenOptions options;
    options.password = jet_test::PasswordFor(rel);
    ASSERT_TRUE(Database::Open(jet_test::CorpusFile(rel), options, &db).ok()) << rel;
    for (const std::string& name : db->TableNames(true)) {
      std::shared_ptr<const TableDef> t;
      platform::Status s = db->GetTable(name, &t);
      ASSERT_TRUE(s.ok()) << rel << " " << name << ": " << s.ToString();
      for (const LogicalIndexDef& l : t->indexes) {
        // A fatal assertion, because RealIndexOf on the next line needs the position in range; the
        // same goes for k.column below.
        ASSERT_LT(l.real_index, t->real_indexes.size());
        for (const IndexColumn& k : t->RealIndexOf(l).columns) {
          ASSERT_LT(k.column, t->columns.size());
          // Ties the resolved position back to the number stored in the key, which catches a
          // mix-up of the two in files with deleted columns.
          EXPECT_EQ(t->columns[k.column].number, k.column_number);
        }
      }
    }
  }
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

TEST(TableDefTest, ForeignKeySharesTheRealIndexOfThePrimaryKey) {
  JET_TEST_REQUIRE_CORPUS();
  std::unique_ptr<Database> db;
  auto t = LoadTable("jackcess/indexTestV2000.mdb", "Table2", &db);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->indexes.size(), 3u);
  EXPECT_EQ(t->real_indexes.size(), 2u);
  const LogicalIndexDef* fk = t->FindIndex(".rC");
  const LogicalIndexDef* pk = t->PrimaryKey();
  ASSERT_NE(fk, nullptr);
  ASSERT_NE(pk, nullptr);
  EXPECT_TRUE(fk->is_foreign_key());
  // Entries belong to real indexes, so code that walked the logical ones would handle this one
  // twice.
  EXPECT_EQ(fk->real_index, pk->real_index);
  EXPECT_NE(fk->related_table_page, 0u);
  EXPECT_GE(fk->related_index, 0);
}

}  // namespace
}  // namespace jet
