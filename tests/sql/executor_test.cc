// The executor on corpus tables: results against a plain scan, index use
// (plans and page reads), Jet's text comparison, errors that name the part
// at fault, and writes through a recording WriteTarget.
#include "sql/executor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../jet/support/corpus.h"
#include "jet/schema/database_builder.h"
#include "sql/column_value.h"

namespace {

using platform::Status;
using platform::StatusCode;

constexpr char kIndexed[] = "jackcess/compIndexTestV2000.mdb";  // Table1: 512 rows, index on CD_AGENTE DESC
constexpr char kTypes[] = "mdb-reader/V2000_test.mdb";           // Table1: 2 rows of many types

// Gives null when the corpus file can't be found. A failed Open is recorded as a test failure
// without ending the test, so callers check the pointer before they use it.
std::unique_ptr<jet::Database> OpenCorpus(const std::string& relative) {
  std::unique_ptr<jet::Database> db;
  const std::string path = jet_test::CorpusFile(relative);
  if (path.empty()) return db;
  EXPECT_TRUE(jet::Database::Open(path, jet::OpenOptions{}, &db).ok());
  return db;
}

// Stands for NULL among the scanned keys.
constexpr int64_t kNullKey = INT64_MIN;

// Every value of column `column` of `table`, by a plain scan.
std::vector<int64_t> ScanInts(jet::Database* db, const std::string& table, size_t column) {
  // The definition and the cursor come straight from the database, with no SQL in between, so the
  // result can serve as the yardstick for the executor.
  std::shared_ptr<const jet::TableDef> def;
  EXPECT_TRUE(db->GetTable(table, &def).ok());
  std::unique_ptr<jet::TableCursor> c;
  EXPECT_TRUE(db->OpenCursor(def, jet::ReadOptions{}, &c).ok());
  std::vector<int64_t> out;
  bool row = false;
  // A failed Next ends the loop just as the last row does. A broken read therefore shows as a list
  // that is too short, which is why the tests compare its size with 512.
  while (c->Next(&row).ok() && row) {
    const jet::Value& v = c->values()[column];
    // NULL gets a marker of its own so that the list keeps one entry per row.
    out.push_back(v.is_null() ? kNullKey : v.as_int());
  }
  return out;
}

using sql::AccessPlan;

struct QueryCase {
  const char* sql;
  // Called with real keys only: the test drops NULL keys itself before asking.
  std::function<bool(int64_t)> keep;  // rows of CD_AGENTE the query must give
  AccessPlan::Kind plan;
};

// Each case gives its query, the same condition as a C++ function and the plan expected. Comparing
// rows alone would not notice an index that is never used, and comparing plans alone would not
// notice wrong rows.
TEST(ExecutorTest, ResultsMatchAFilteredScanAndUseTheIndex) {
  JET_TEST_REQUIRE_CORPUS();
  auto db = OpenCorpus(kIndexed);
  ASSERT_TRUE(db);
  const std::vector<int64_t> all = ScanInts(db.get(), "Table1", 0);
  ASSERT_EQ(all.size(), 512u);
  // Equality and range terms on the key use the index, also with the literal on the left. OR, NOT
  // and IS NOT NULL are answered by a scan. The conditions that mention rs_agente leave that term
  // out of their function because 'ABC' holds for every row of the table. The number 99999999999
  // is beyond 32 bits: in a comparison it matches no row and is not an error.
  const std::vector<QueryCase> cases = {
      {"select * from Table1 where CD_AGENTE = 43", [](int64_t v) { return v == 43; },
       AccessPlan::Kind::kIndexEqual},
      {"select * from table1 where cd_agente = 44", [](int64_t) { return false; },
       AccessPlan::Kind::kIndexEqual},
      {"select * from Table1 where cd_agente >= 100 and cd_agente < 140",
       [](int64_t v) { return v >= 100 && v < 140; }, AccessPlan::Kind::kIndexRange},
      {"select * from Table1 where 1000 < cd_agente", [](int64_t v) { return v > 1000; },
       AccessPlan::Kind::kIndexRange},
      {"select * from Table1 where cd_agente <= 51", [](int64_t v) { return v <= 51; },
       AccessPlan::Kind::kIndexRange},
      {"select * from Table1 where cd_agente = 43 or cd_agente = 19",
       [](int64_t v) { return v == 43 || v == 19; }, AccessPlan::Kind::kTableScan},
      {"select * from Table1 where not (cd_agente <> 27)", [](int64_t v) { return v == 27; },
       AccessPlan::Kind::kTableScan},
      {"select * from Table1 where cd_agente is not null", [](int64_t) { return true; },
       AccessPlan::Kind::kTableScan},
      {"select * from Table1 where (cd_agente > 4000 and rs_agente = 'ABC') or cd_agente = 19",
       [](int64_t v) { return v > 4000 || v == 19; }, AccessPlan::Kind::kTableScan},
      // The text term is written first but evaluated last: same rows.
      {"select * from Table1 where (rs_agente = 'ABC' and cd_agente > 4000) or cd_agente = 19",
       [](int64_t v) { return v > 4000 || v == 19; }, AccessPlan::Kind::kTableScan},
      {"select * from Table1 where cd_agente = 99999999999", [](int64_t) { return false; },
       AccessPlan::Kind::kTableScan},
  };
  sql::Executor ex(db.get());
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.sql);
    sql::QueryResult r;
    ASSERT_TRUE(ex.Query(c.sql, {}, &r).ok());
    // Multisets, because an index and a scan may give the rows in different orders, while a key
    // returned twice must still count twice.
    std::multiset<int64_t> want, got;
    for (int64_t v : all) {
      // NULL satisfies none of these conditions. For "is not null" the function accepts
      // everything, so this test alone takes out the two rows without a key and leaves 510.
      if (v != kNullKey && c.keep(v)) want.insert(v);
    }
    // A NULL row returned by mistake enters as the marker, which is never in the wanted set, and
    // so makes the comparison fail.
    for (const auto& row : r.rows) got.insert(row[0].is_null() ? kNullKey : row[0].as_int());
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.plan.kind, c.plan) << r.plan.ToString();
    // Rows and row ids are parallel lists: one id for each row.
    EXPECT_EQ(r.rows.size(), r.row_ids.size());
  }
}

TEST(ExecutorTest, AnIndexedLookupReadsAFewPagesAScanReadsAll) {
  JET_TEST_REQUIRE_CORPUS();
  // Declared outside the two blocks because they are compared after both databases are closed.
  sql::QueryResult lookup, scan;
  {
    auto db = OpenCorpus(kIndexed);
    ASSERT_TRUE(db);
    sql::Executor ex(db.get());
    ASSERT_TRUE(ex.Query("select * from Table1 where cd_agente = ?", {sql::Datum::Integer(4813)},
                         &lookup).ok());
  }
  {
    // A second, newly opened database, so that pages the lookup has already read can't lower the
    // count of the scan.
    auto db = OpenCorpus(kIndexed);
    sql::Executor ex(db.get());
    // The same term twice, joined by OR: it selects the same single row as the lookup but can't
    // use the index, which leaves the page reads as the only difference to measure.
    ASSERT_TRUE(ex.Query("select * from Table1 where cd_agente = 4813 or cd_agente = 4813", {},
                         &scan).ok());
  }
  ASSERT_EQ(lookup.rows.size(), 1u);
  ASSERT_EQ(scan.rows.size(), 1u);
  EXPECT_EQ(scan.plan.kind, AccessPlan::Kind::kTableScan);
  EXPECT_LT(lookup.page_reads, scan.page_reads);
  // An absolute bound as well, since being cheaper than a scan would still allow a lookup that
  // walks much of the index.
  EXPECT_LE(lookup.page_reads, 4u);
}

// Statements with parameters are parsed once and kept: each later run of
// the same text must take its own values, also after others pushed it out.
TEST(ExecutorTest, KeptStatementsTakeEachRunsValues) {
  JET_TEST_REQUIRE_CORPUS();
  auto db = OpenCorpus(kIndexed);
  ASSERT_TRUE(db);
  sql::Executor ex(db.get());
  // More texts than are kept; they differ by trailing spaces only.
  constexpr int kTexts = 20;
  // Two keys that exist in the table and one that matches nothing, so a value left over from an
  // earlier run changes the number of rows or the key found.
  const int64_t keys[] = {19, 4813, -5};
  // The second round repeats every text after the other nineteen have run in between.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kTexts; ++i) {
      const std::string text =
          "select cd_agente from Table1 where cd_agente = ?" + std::string(static_cast<size_t>(i), ' ');
      // Shifting by the round gives each text another value the second time: text 0 runs with 19
      // and then 4813, text 2 with -5 and then 19.
      const int64_t key = keys[(i + round) % 3];
      SCOPED_TRACE(text + " with " + std::to_string(key));
      sql::QueryResult r;
      ASSERT_TRUE(ex.Query(text, {sql::Datum::Integer(key)}, &r).ok());
      if (key < 0) {
        EXPECT_TRUE(r.rows.empty());
      } else {
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0][0].as_int(), key);
      }
      // The kept statement still checks its values' count.
      EXPECT_FALSE(ex.Query(text, {}, &r).ok());
      // The refused call must not spoil the kept statement: Execute takes the same text, a select
      // here, with a proper value straight afterwards.
      sql::ChangeResult change;
      EXPECT_TRUE(ex.Execute(text, {sql::Datum::Integer(key)}, &change).ok());
    }
  }
}

TEST(ExecutorTest, AggregatesOrderingAndProjection) {
  JET_TEST_REQUIRE_CORPUS();
  auto db = OpenCorpus(kIndexed);
  ASSERT_TRUE(db);
  sql::Executor ex(db.get());
  sql::QueryResult r;
  // Mixes named and unnamed aggregates, and upper and lower case, over the whole table in one
  // pass.
  ASSERT_TRUE(ex.Query("select count(*), max(cd_agente) as gid, MIN(CD_AGENTE), count(rs_agente) "
                       "from Table1", {}, &r).ok());
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.columns[0].name, "Expr1000");
  EXPECT_EQ(r.columns[1].name, "gid");
  // The number follows the position in the select list, counted from 1000. The named column in
  // between uses up 1001 although it doesn't show it.
  EXPECT_EQ(r.columns[2].name, "Expr1002");
  EXPECT_EQ(r.rows[0][0].as_int(), 512);
  EXPECT_EQ(r.rows[0][1].as_int(), 4813);
  EXPECT_EQ(r.rows[0][2].as_int(), 19);
  // COUNT of a column equals COUNT(*) here because no row has a NULL in rs_agente.
  EXPECT_EQ(r.rows[0][3].as_int(), 512);

  // NULL keys: two rows have none; COUNT(col) leaves them out.
  ASSERT_TRUE(ex.Query("select count(cd_agente) from Table1 where cd_agente is null or cd_agente = 19",
                       {}, &r).ok());
  // Three rows pass the WHERE, two with a NULL key and one with 19, and only the last is counted.
  EXPECT_EQ(r.rows[0][0].as_int(), 1);
  ASSERT_TRUE(ex.Query("select count(*) from Table1 where cd_agente is null", {}, &r).ok());
  EXPECT_EQ(r.rows[0][0].as_int(), 2);

  // The smallest key is 19, so no row passes. An aggregate over nothing still gives one row,
  // holding NULL, rather than an empty result.
  ASSERT_TRUE(ex.Query("select max(cd_agente) from Table1 where cd_agente < 0", {}, &r).ok());
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_TRUE(r.rows[0][0].is_null());

  // The index runs in descending order, so an ascending result shows that rows are really put in
  // the order asked for and not just returned as the index range gives them.
  ASSERT_TRUE(ex.Query("select [DC_AGENTE], cd_agente as k from Table1 where cd_agente < 60 "
                       "order by cd_agente asc", {}, &r).ok());
  ASSERT_EQ(r.columns.size(), 2u);
  // The brackets belong to the way the name is written in SQL and are not part of the column's
  // name in the result.
  EXPECT_EQ(r.columns[0].name, "DC_AGENTE");
  EXPECT_EQ(r.columns[1].name, "k");
  std::vector<int64_t> keys;
  for (const auto& row : r.rows) keys.push_back(row[1].as_int());
  EXPECT_EQ(keys, (std::vector<int64_t>{19, 27, 35, 43}));
  // The opposite direction, with a limit of 40 so that 43 drops out of the list.
  ASSERT_TRUE(ex.Query("select cd_agente from Table1 where cd_agente < 40 order by cd_agente desc",
                       {}, &r).ok());
  keys.clear();
  for (const auto& row : r.rows) keys.push_back(row[0].as_int());
  EXPECT_EQ(keys, (std::vector<int64_t>{35, 27, 19}));
}

// MAX and MIN alone read one end of an index on their column (both
// directions, nulls at either end, an emptied table) and answer what a
// scan answers.
TEST(ExecutorTest, MaxAndMinFromAnIndexEndEqualAScan) {
  const std::string path = ::testing::TempDir() + "executor_extremes.mdb";
  // The test leaves its database behind, so what an earlier run wrote, including the file with
  // "-log" after its name, goes before a new one is created.
  std::remove(path.c_str());
  std::remove((path + "-log").c_str());
  jet::CreateDatabaseOptions options;
  jet::NewTable t{"t",
                  {{"id", jet::ColumnType::kInt32, 0},
                   {"v", jet::ColumnType::kInt32, 0},
                   {"d", jet::ColumnType::kDouble, 0},
                   {"w", jet::ColumnType::kInt32, 0}},
                  {}};
  // The three indexes differ on purpose: a unique key without nulls, a plain index whose column
  // has nulls, and one on two columns that ignores nulls. Column w has none, which gives the case
  // that must fall back to a scan.
  t.indexes.push_back(jet::NewIndex{.name = "PrimaryKey", .columns = {"id"}, .primary_key = true, .unique = true});
  t.indexes.push_back(jet::NewIndex{.name = "v", .columns = {"v"}});
  t.indexes.push_back(jet::NewIndex{.name = "d", .columns = {"d", "id"}, .ignore_nulls = true});
  options.tables = {t};
  ASSERT_TRUE(jet::CreateDatabase(path, options).ok());
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions open;
  // Needed for the Insert and Delete calls below; the other tests open their database for reading
  // only.
  open.writable = true;
  ASSERT_TRUE(jet::Database::Open(path, open, &db).ok());

  // Runs one aggregate query with an Executor of its own and hands back the value and the plan. An
  // aggregate must give exactly one row, also over the empty table.
  auto extreme = [&](const std::string& sql, jet::Value* out, AccessPlan::Kind* plan) {
    sql::Executor ex(db.get());
    sql::QueryResult r;
    Status st = ex.Query(sql, {}, &r);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_EQ(r.rows.size(), 1u);
    *out = r.rows[0][0];
    *plan = r.plan.kind;
  };
  // NULL equals only NULL. Other values are compared as doubles, so one function serves the Int32
  // and the Double columns; 32-bit integers are exact in a double.
  auto same = [](const jet::Value& a, const jet::Value& b) {
    if (a.is_null() || b.is_null()) return a.is_null() == b.is_null();
    return a.as_double() == b.as_double();
  };
  // The two queries must give the same value; uses_index says whether the first one is answered
  // from the end of an index.
  struct Case {
    const char* by_index;
    const char* by_scan;  // the same through a WHERE that takes every row
    bool uses_index;
  };
  // Ids start at 0 and keys at -1500, so "> -1000000" holds for every value that is not NULL. The
  // "is null" part matters for max(id), whose WHERE is on v: every tenth row has no v and would
  // otherwise be lost. The OR also keeps these queries off the index ends they are meant to check.
  const Case cases[] = {
      {"select max(v) from t", "select max(v) from t where id > -1000000 or id is null", true},
      {"select min(v) from t", "select min(v) from t where id > -1000000 or id is null", true},
      {"select max(d) as m from t", "select max(d) as m from t where id > -1000000 or id is null", true},
      {"select min(d) from t", "select min(d) from t where id > -1000000 or id is null", true},
      {"select max(id) from t", "select max(id) from t where v > -1000000 or v is null", true},
      {"select max(w) from t", "select max(w) from t where id > -1000000 or id is null", false},
  };
  // Run at each stage of the table's life, with the stage in the trace, since the same six cases
  // can fail for different reasons when the table is empty, full or thinned out.
  auto check_all = [&](const char* when) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(when) + ": " + c.by_index);
      jet::Value a;
      jet::Value b;
      AccessPlan::Kind plan_a;
      AccessPlan::Kind plan_b;
      extreme(c.by_index, &a, &plan_a);
      extreme(c.by_scan, &b, &plan_b);
      EXPECT_TRUE(same(a, b)) << (a.is_null() ? "null" : std::to_string(a.as_double())) << " vs "
                              << (b.is_null() ? "null" : std::to_string(b.as_double()));
      // Compared as two truth values, so an index end used for w, which has no index, fails as
      // well as one not used for v. This holds for the empty table too.
      EXPECT_EQ(plan_a == AccessPlan::Kind::kIndexEnd, c.uses_index);
    }
  };
  check_all("empty");
  // Nulls, negatives, duplicates, and enough rows to split the leaves.
  std::vector<jet::RowId> ids;
  for (int i = 0; i < 3000; ++i) {
    // Spreads the keys over -1500 to 1500 in an order unrelated to the id, so entries go in all
    // over the index: i = 1 gives 7919 % 3001 = 1917 and the key 417. The largest product, 2999 *
    // 7919 = 23749081, fits an int.
    const int key = (i * 7919) % 3001 - 1500;
    // Every tenth row has no v and every seventh no d, so rows such as 0 and 70 lack both.
    // Dividing by 4.0 gives fractions that a double holds exactly, for example 417 / 4.0 = 104.25.
    // Row 0 has the lowest key, -1500, but only w keeps it.
    std::vector<jet::Value> row = {
        jet::Value::Int32(i),
        i % 10 == 0 ? jet::Value::Null() : jet::Value::Int32(key),
        i % 7 == 0 ? jet::Value::Null() : jet::Value::Double(key / 4.0),
        jet::Value::Int32(key)};
    jet::RowId id;
    ASSERT_TRUE(db->Insert("t", &row, &id).ok());
    // Kept in order of insertion, because the deletes below address rows by their RowId and not by
    // key.
    ids.push_back(id);
  }
  check_all("3000 rows");
  // Deleting from both ends moves them.
  for (size_t i = 0; i < ids.size(); i += 2) ASSERT_TRUE(db->Delete("t", ids[i]).ok());
  check_all("half deleted");
  // The rest goes, and MAX and MIN must be NULL again as they were before the first insert, now
  // over indexes that have held entries.
  for (size_t i = 1; i < ids.size(); i += 2) ASSERT_TRUE(db->Delete("t", ids[i]).ok());
  check_all("emptied");
}

// A descending key column: MAX from its first entry; MIN meets the nulls at
// its end and is left to the scan.
TEST(ExecutorTest, MaxAndMinOverADescendingIndex) {
  JET_TEST_REQUIRE_CORPUS();
  auto db = OpenCorpus(kIndexed);
  ASSERT_TRUE(db);
  sql::Executor ex(db.get());
  sql::QueryResult r;
  ASSERT_TRUE(ex.Query("select max(cd_agente) from Table1", {}, &r).ok());
  EXPECT_EQ(r.rows[0][0].as_int(), 4813);
  EXPECT_EQ(r.plan.kind, AccessPlan::Kind::kIndexEnd);
  // Reading one end of the index takes a handful of pages, so this bound would catch a plan that
  // reports the index but goes through the whole table.
  EXPECT_LE(r.page_reads, 5u);
  ASSERT_TRUE(ex.Query("select min(cd_agente) from Table1", {}, &r).ok());
  // The two NULL keys must not be taken for the minimum.
  EXPECT_EQ(r.rows[0][0].as_int(), 19);
  EXPECT_EQ(r.plan.kind, AccessPlan::Kind::kTableScan);
}

TEST(ExecutorTest, TextComparesWithoutCaseAsJetDoes) {
  JET_TEST_REQUIRE_CORPUS();
  auto db = OpenCorpus(kTypes);
  ASSERT_TRUE(db);
  sql::Executor ex(db.get());
  struct Case {
    const char* sql;
    size_t rows;
  };
  // The table has two rows; their A compares equal to 'A' in one and to 'ABCDEFG' in the other. So
  // A > 'A' and A <> 'A' each give one row, while A < 'b' gives both. For the Yes/No column the
  // literals 1 and -1 both mean true, and a row matching both sides of the OR is still returned
  // once.
  const Case cases[] = {
      {"select * from Table1 where A = 'ABCDEFG'", 1},     // primary key, equality
      {"select * from Table1 where a = 'abcdefg'", 1},
      {"select * from Table1 where B = 'HIJKLMNOP'", 1},   // index B
      {"select * from Table1 where B >= 'B' and B <= 'C'", 1},
      {"select * from Table1 where A > 'A'", 1},
      {"select * from Table1 where A < 'b'", 2},
      {"select * from Table1 where A <> 'A'", 1},
      {"select * from Table1 where I = 1 or I = -1", 1},  // Yes/No: any non-zero is true
      {"select * from Table1 where H > 3.4999", 1},       // Currency
      {"select * from Table1 where G = '1974-09-21'", 1}, // Date/Time from text
      {"select * from Table1 where F = 444.555", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    sql::QueryResult r;
    Status s = ex.Query(c.sql, {}, &r);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(r.rows.size(), c.rows);
  }
  // Only the sign of the result has a meaning: zero for texts that differ in case alone, negative
  // when the first sorts earlier. The empty text sorts before any letter.
  EXPECT_EQ(sql::CompareText("abc", "ABC"), 0);
  EXPECT_LT(sql::CompareText("abc", "abd"), 0);
  EXPECT_GT(sql::CompareText("b", "A"), 0);
  EXPECT_LT(sql::CompareText("", "a"), 0);
}

// The executor gets no writer, so statements that would write end in kNotSupported, but only once
// everything else about them has been found right.
TEST(ExecutorTest, ErrorsNameThePartAtFault) {
  JET_TEST_REQUIRE_CORPUS();
  auto db = OpenCorpus(kIndexed);
  ASSERT_TRUE(db);
  sql::Executor ex(db.get());
  struct Case {
    const char* sql;
    std::vector<sql::Datum> parameters;
    StatusCode code;
    // What the message must begin with; more text may follow.
    const char* message_start;
  };
  // Positions count from 0 in the statement: "select * from " has 14 characters, so 'untis' is at
  // 14, and a string literal is placed by its opening quote. Unknown names, wrong types and a
  // table that already exists are reported ahead of the absent writer. 99999999999 is a type
  // mismatch when it is to be stored, though a comparison accepts it.
  const Case cases[] = {
      {"select * from untis", {}, StatusCode::kNotFound, "unknown table 'untis' at position 14"},
      {"select nosuch from Table1", {}, StatusCode::kNotFound, "unknown column 'nosuch' at position 7"},
      {"select * from Table1 where x = 1", {}, StatusCode::kNotFound, "unknown column 'x' at position 27"},
      {"select * from Table1 order by y", {}, StatusCode::kNotFound, "unknown column 'y' at position 30"},
      {"select max(z) from Table1", {}, StatusCode::kNotFound, "unknown column 'z'"},
      {"select * from Table1 where cd_agente = 'x'", {}, StatusCode::kInvalidArgument,
       "type mismatch for value 'x' at position 39"},
      {"select * from Table1 where rs_agente = 5", {}, StatusCode::kInvalidArgument,
       "type mismatch for value '5' at position 39"},
      {"select * form Table1", {}, StatusCode::kInvalidArgument, "syntax error near 'form'"},
      {"select * from Table1 where cd_agente = ?", {}, StatusCode::kInvalidArgument, ""},
      {"insert into Table1 (cd_agente) values ('a')", {}, StatusCode::kInvalidArgument,
       "type mismatch for value 'a'"},
      {"insert into Table1 (nope) values (1)", {}, StatusCode::kNotFound, "unknown column 'nope'"},
      {"update Table1 set cd_agente = 99999999999", {}, StatusCode::kInvalidArgument,
       "type mismatch for value '99999999999'"},
      {"delete from nothere", {}, StatusCode::kNotFound, "unknown table 'nothere'"},
      {"create table Table1 (a long)", {}, StatusCode::kAlreadyExists, "table already exists: 'Table1'"},
      {"create index i on Table1 (zz)", {}, StatusCode::kNotFound, "unknown column 'zz'"},
      {"drop index nope on Table1", {}, StatusCode::kNotFound, "unknown index 'nope'"},
      {"delete from Table1 where cd_agente = 43", {}, StatusCode::kNotSupported,
       "writing is not available in this build"},
      {"insert into Table1 (cd_agente) values (1)", {}, StatusCode::kNotSupported,
       "writing is not available in this build"},
      {"drop table Table1", {}, StatusCode::kNotSupported, "writing is not available in this build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    sql::ChangeResult r;
    Status s = ex.Execute(c.sql, c.parameters, &r);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(s.message().rfind(c.message_start, 0), 0u) << s.message();
  }
  // A change that matches no row never asks the writer: it succeeds, even
  // without one.
  for (const char* none : {"update Table1 set rs_agente = 'x' where cd_agente = -12345",
                           "delete from Table1 where cd_agente = -12345"}) {
    SCOPED_TRACE(none);
    sql::ChangeResult r;
    Status s = ex.Execute(none, {}, &r);
    EXPECT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(r.rows, 0u);
  }
  // Nothing changed.
  EXPECT_EQ(ScanInts(db.get(), "Table1", 0).size(), 512u);
}

// Records what the executor asks of a writer; fails the n-th row change.
class RecordingWriter : public sql::WriteTarget {
 public:
  // Transaction calls and row changes share one list, so a test can check their order among each
  // other.
  std::vector<std::string> calls;
  // Index of the row change to refuse, counted from 0; -1 refuses none.
  int fail_at = -1;
  // Counts row changes only, not begin, commit or the calls on tables and indexes. It runs on from
  // statement to statement until a test sets it back.
  int changes = 0;

  Status Begin() override { return Log("begin"); }
  Status Commit() override { return Log("commit"); }
  Status Rollback() override { return Log("rollback"); }
  // Writes one mark per entry of the row: "v" for a value, "N" for an explicit NULL and "-" for a
  // column the statement did not name. The last two must stay apart, since an unnamed column is
  // for the engine to fill.
  Status Insert(const jet::TableDef&, const sql::InsertRow& row, jet::RowId*) override {
    std::string given;
    for (const auto& v : row) given += v ? (v->is_null() ? "N" : "v") : "-";
    return Change("insert " + given);
  }
  // Records the row and how many columns change, not the new values.
  Status Update(const jet::TableDef&, jet::RowId id, const sql::RowChanges& c) override {
    return Change("update " + id.ToString() + " " + std::to_string(c.size()));
  }
  Status Delete(const jet::TableDef&, jet::RowId id) override { return Change("delete " + id.ToString()); }
  // Calls on tables and indexes go through Log, so fail_at never affects them.
  Status CreateTable(const sql::CreateTableStatement& d) override { return Log("create " + d.table.text); }
  Status CreateIndex(const jet::TableDef&, const sql::CreateIndexStatement& d) override {
    return Log("index " + d.index.text);
  }
  Status DropTable(const jet::TableDef& t) override { return Log("drop " + t.name); }
  Status DropIndex(const jet::TableDef&, const std::string& i) override { return Log("dropindex " + i); }

 private:
  Status Log(std::string s) {
    calls.push_back(std::move(s));
    return Status::Ok();
  }
  // Records the call before deciding its outcome, so a refused change appears in the list too.
  Status Change(std::string s) {
    calls.push_back(s);
    // Compares the count from before this change: with fail_at = 2 the changes 0 and 1 pass and
    // the third is refused. The count moves on, so later changes pass again.
    if (changes++ == fail_at) return Status::AlreadyExists("duplicate key in index CD_AGENTE");
    return Status::Ok();
  }
};

TEST(ExecutorTest, WritesCollectRowsFirstAndRollBackOnFailure) {
  JET_TEST_REQUIRE_CORPUS();
  auto db = OpenCorpus(kIndexed);
  ASSERT_TRUE(db);
  RecordingWriter writer;
  // The executor reads from the database but sends changes to the recorder, which stores nothing.
  // The table thus stays as it is, and each statement below finds the same rows again.
  sql::Executor ex(db.get(), &writer);
  sql::ChangeResult r;

  // An update of the indexed column it filters on: every row once.
  ASSERT_TRUE(ex.Execute("update Table1 set cd_agente = 5000 where cd_agente < 60", {}, &r).ok());
  // The keys 19, 27, 35 and 43 are below 60. Begin, four updates and commit make the six calls.
  // Were rows changed while the index is still being read, a row moved to 5000 could be met again.
  EXPECT_EQ(r.rows, 4u);
  ASSERT_EQ(writer.calls.size(), 6u);
  EXPECT_EQ(writer.calls.front(), "begin");
  EXPECT_EQ(writer.calls.back(), "commit");
  EXPECT_EQ(r.plan.kind, AccessPlan::Kind::kIndexRange);

  // The third change fails: rollback, no commit.
  writer.calls.clear();
  // The count stands at 4 after the update, past any small fail_at, so without this reset nothing
  // would fail.
  writer.changes = 0;
  writer.fail_at = 2;
  Status s = ex.Execute("delete from Table1 where cd_agente < 60", {}, &r);
  EXPECT_EQ(s.code(), StatusCode::kAlreadyExists);
  // The row ids are not known here, so the three middle entries are taken from the record itself.
  // What the comparison fixes is the number of calls, "begin" first and "rollback" last; the
  // fourth matching row is not tried after the failure.
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"begin", writer.calls[1], writer.calls[2],
                                                    writer.calls[3], "rollback"}));
  writer.fail_at = -1;

  // Insert: values converted; columns not named are left to the engine.
  writer.calls.clear();
  ASSERT_TRUE(ex.Execute("insert into Table1 (rs_agente, cd_agente) values (?, 7)",
                         {sql::Datum::Text("it's")}, &r).ok());
  // The marks follow the order of the table's columns and not that of the statement, which names
  // rs_agente first. The third column is not named and shows as "-".
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"begin", "insert vv-", "commit"}));

  // No row matches: no transaction at all.
  writer.calls.clear();
  ASSERT_TRUE(ex.Execute("delete from Table1 where cd_agente = 1", {}, &r).ok());
  EXPECT_TRUE(writer.calls.empty());

  writer.calls.clear();
  ASSERT_TRUE(ex.Execute("create table fresh (id counter primary key, name text(20))", {}, &r).ok());
  ASSERT_TRUE(ex.Execute("create unique index k on Table1 (rs_agente)", {}, &r).ok());
  // Each statement on a table or index runs in a transaction of its own.
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"begin", "create fresh", "commit", "begin",
                                                    "index k", "commit"}));
}

TEST(ColumnValueTest, ConversionsToColumnTypes) {
  // Builds a column with just what the conversion looks at. The length of a text column is in
  // bytes at two per character, so length 4 holds "ab" and refuses "abc".
  auto column = [](jet::ColumnType t, uint16_t length = 0, uint8_t scale = 0) {
    jet::ColumnDef c;
    c.name = "c";
    c.type = t;
    c.length = length;
    c.scale = scale;
    c.precision = 18;
    return c;
  };
  struct Case {
    sql::Datum value;
    jet::ColumnDef column;
    // False where the value doesn't fit: 40000 is over the 32767 of an Int16, 256 over the 255 of
    // a byte, and an integer is not turned into text.
    bool ok;
    // Looks at the converted value; null for the cases that must fail, where it is never called.
    std::function<bool(const jet::Value&)> check;
  };
  // Halves round up, 2.5 to 3. Currency is an integer count of ten-thousandths, so 12.3456789
  // becomes 123457. A date is days since 30 December 1899 with the time as a fraction: 21
  // September 1974 is day 27293 and 10:30 adds 10.5 / 24. The binary value is built with its
  // length, as a plain C string would end at its first zero byte.
  const std::vector<Case> cases = {
      {sql::Datum::Integer(-5), column(jet::ColumnType::kInt32), true,
       [](const jet::Value& v) { return v.kind() == jet::ValueKind::kInt32 && v.as_int() == -5; }},
      {sql::Datum::Integer(40000), column(jet::ColumnType::kInt16), false, nullptr},
      {sql::Datum::Integer(256), column(jet::ColumnType::kByte), false, nullptr},
      {sql::Datum::Decimal(2.5, "2.5"), column(jet::ColumnType::kInt16), true,
       [](const jet::Value& v) { return v.as_int() == 3; }},
      {sql::Datum::Decimal(12.3456789, "12.3456789"), column(jet::ColumnType::kCurrency), true,
       [](const jet::Value& v) { return v.as_int() == 123457; }},
      {sql::Datum::Decimal(-1.25, "-1.25"), column(jet::ColumnType::kDecimal, 0, 2), true,
       [](const jet::Value& v) { return v.as_decimal().ToString() == "-1.25"; }},
      {sql::Datum::Text("abc"), column(jet::ColumnType::kText, 4), false, nullptr},
      {sql::Datum::Text("ab"), column(jet::ColumnType::kText, 4), true,
       [](const jet::Value& v) { return v.as_text() == "ab"; }},
      {sql::Datum::Text("1974-09-21 10:30:00"), column(jet::ColumnType::kDateTime), true,
       [](const jet::Value& v) { return std::abs(v.as_double() - (27293 + 10.5 / 24)) < 1e-9; }},
      {sql::Datum::Text("not a date"), column(jet::ColumnType::kDateTime), false, nullptr},
      {sql::Datum::Integer(1), column(jet::ColumnType::kText, 20), false, nullptr},
      {sql::Datum::Integer(-1), column(jet::ColumnType::kBoolean), true,
       [](const jet::Value& v) { return v.as_bool(); }},
      {sql::Datum::Null(), column(jet::ColumnType::kInt32), true,
       [](const jet::Value& v) { return v.is_null(); }},
      {sql::Datum::Binary(std::string("\0\1", 2)), column(jet::ColumnType::kLongBinary), true,
       [](const jet::Value& v) { return v.as_bytes().size() == 2; }},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    jet::Value out;
    std::string why;
    EXPECT_EQ(sql::ConvertToColumn(cases[i].value, cases[i].column, &out, &why), cases[i].ok) << why;
    if (cases[i].ok) {
      EXPECT_TRUE(cases[i].check(out));
    } else {
      // A refused conversion must give its reason, which callers need for their message.
      EXPECT_FALSE(why.empty());
    }
  }
}

}  // namespace
