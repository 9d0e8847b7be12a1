// One collation for text: the same rows in a table with an index on `name`
// and in one without. Every comparison, ordering and extreme must give the
// same answer through the index as through the scan, with the General sort
// order's equalities (fullwidth and ASCII letters, letter case, kana forms,
// a combining mark and its precomposed letter) and inequalities (① and 1).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jet/schema/database_builder.h"
#include "jet/value/sort_general.h"
#include "jet/value/text.h"
#include "sql/column_value.h"
#include "sql/engine_writer.h"
#include "sql/executor.h"

namespace {

using platform::Status;
using platform::StatusCode;
using sql::AccessPlan;

// The names of the rows, as UTF-8; ids are positions + 1.
const char* const kNames[] = {
    "A",                                    // 1
    "\xEF\xBC\xA1",                         // 2  Ａ fullwidth
    "a",                                    // 3
    "\xEF\xBD\x81",                         // 4  ａ fullwidth
    "B",                                    // 5
    "(800\xC3\x97" "800)",                  // 6  (800×800)
    "\xEF\xBC\x88" "800\xC3\x97" "800\xEF\xBC\x89",  // 7  （800×800）
    "\xE2\x91\xA0",                         // 8  ①
    "1",                                    // 9
    "\xCE\x91\xCE\xB2",                     // 10 Αβ
    "\xCE\xB1\xCE\x92",                     // 11 αΒ
    "\xD0\x96",                             // 12 Ж
    "\xD0\xB6",                             // 13 ж
    "\xE3\x82\xA2",                         // 14 ア
    "\xE3\x81\x82",                         // 15 あ
    "\xE3\x81\x81",                         // 16 ぁ small
    "\xED\x95\x9C\xEA\xB5\xAD",             // 17 한국
    "\xE6\x8A\x9B\xE5\x85\x89\xE7\xA0\x96",  // 18 抛光砖
    "e\xCC\x81",                            // 19 e + combining acute
    "\xC3\xA9",                             // 20 é
    "e",                                    // 21
    "a-b",                                  // 22
    "ab",                                   // 23
    "\xEF\xBD\x9E\xEF\xBC\x8C\xEF\xBC\x9A",  // 24 ～，：
};
constexpr int kRows = sizeof kNames / sizeof kNames[0];

class CollationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctest runs each case in a process of its own, side by side: a file
    // per process and case.
    path_ = ::testing::TempDir() + "collation_test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mdb";
    std::remove(path_.c_str());
    std::remove((path_ + "-log").c_str());
    jet::CreateDatabaseOptions options;
    for (const char* name : {"ix", "sc", "uq"}) {
      jet::NewTable t{name, {{"id", jet::ColumnType::kInt32, 0}, {"name", jet::ColumnType::kText, 50}}, {}};
      t.indexes.push_back(jet::NewIndex{.name = "PrimaryKey", .columns = {"id"}, .primary_key = true, .unique = true});
      if (std::string(name) == "ix") t.indexes.push_back(jet::NewIndex{.name = "name", .columns = {"name"}});
      if (std::string(name) == "uq") t.indexes.push_back(jet::NewIndex{.name = "name", .columns = {"name"}, .unique = true});
      options.tables.push_back(t);
    }
    ASSERT_TRUE(jet::CreateDatabase(path_, options).ok());
    jet::OpenOptions open;
    open.writable = true;
    ASSERT_TRUE(jet::Database::Open(path_, open, &db_).ok());
    writer_ = std::make_unique<sql::EngineWriter>(db_.get());
    ex_ = std::make_unique<sql::Executor>(db_.get(), writer_.get());
    for (const char* table : {"ix", "sc"}) {
      for (int i = 0; i < kRows; ++i) {
        sql::ChangeResult r;
        Status s = ex_->Execute(std::string("insert into ") + table + " (id, name) values (?, ?)",
                                {sql::Datum::Integer(i + 1), sql::Datum::Text(kNames[i])}, &r);
        ASSERT_TRUE(s.ok()) << table << " row " << i + 1 << ": " << s.ToString();
      }
    }
  }
  void TearDown() override {
    ex_.reset();
    writer_.reset();
    db_.reset();
    std::remove(path_.c_str());
    std::remove((path_ + "-log").c_str());
  }

  // Ids the query gives, sorted, and the plan it used.
  std::vector<int64_t> Ids(const std::string& sql, const std::string& probe, AccessPlan::Kind* plan) {
    sql::QueryResult r;
    Status s = ex_->Query(sql, {sql::Datum::Text(probe)}, &r);
    EXPECT_TRUE(s.ok()) << sql << ": " << s.ToString();
    std::vector<int64_t> ids;
    for (const auto& row : r.rows) ids.push_back(row[0].as_int());
    std::sort(ids.begin(), ids.end());
    if (plan != nullptr) *plan = r.plan.kind;
    return ids;
  }

  std::string path_;
  std::unique_ptr<jet::Database> db_;
  std::unique_ptr<sql::EngineWriter> writer_;
  std::unique_ptr<sql::Executor> ex_;
};

// The General key of a UTF-8 text, for ordering checks.
std::vector<std::uint8_t> KeyOf(std::string_view utf8) {
  std::vector<std::uint8_t> key;
  EXPECT_TRUE(jet::AppendGeneralTextKey(jet::Utf8ToUtf16(utf8), &key).ok());
  return key;
}

struct EqualCase {
  const char* probe;
  std::vector<int64_t> ids;  // the rows equal to it
};

TEST_F(CollationTest, EqualityThroughTheIndexAndByScanGivesTheSameRows) {
  const EqualCase cases[] = {
      {"A", {1, 2, 3, 4}},
      {"\xEF\xBC\xA1", {1, 2, 3, 4}},  // Ａ
      {"(800\xC3\x97" "800)", {6, 7}},
      {"\xEF\xBC\x88" "800\xC3\x97" "800\xEF\xBC\x89", {6, 7}},
      {"\xE2\x91\xA0", {8}},           // ① is not 1
      {"1", {9}},
      {"\xCE\xB1\xCE\xB2", {10, 11}},  // αβ
      {"\xD0\x96", {12, 13}},
      {"\xE3\x81\x82", {14, 15}},      // あ = ア, not ぁ
      {"\xE3\x81\x81", {16}},
      {"\xED\x95\x9C\xEA\xB5\xAD", {17}},
      {"\xE6\x8A\x9B\xE5\x85\x89\xE7\xA0\x96", {18}},
      {"\xC3\xA9", {19, 20}},          // é = e + U+0301
      {"e", {21}},
      {"ab", {23}},                    // the hyphen still counts
      {"\xEF\xBD\x9E\xEF\xBC\x8C\xEF\xBC\x9A", {24}},
      {"zzz", {}},
  };
  for (const EqualCase& c : cases) {
    SCOPED_TRACE(c.probe);
    AccessPlan::Kind ix_plan, sc_plan;
    const auto by_index = Ids("select id from ix where name = ?", c.probe, &ix_plan);
    const auto by_scan = Ids("select id from sc where name = ?", c.probe, &sc_plan);
    EXPECT_EQ(ix_plan, AccessPlan::Kind::kIndexEqual);
    EXPECT_EQ(sc_plan, AccessPlan::Kind::kTableScan);
    EXPECT_EQ(by_index, c.ids);
    EXPECT_EQ(by_scan, c.ids);
    // <> is the rest of the table, both ways.
    const auto ne_index = Ids("select id from ix where name <> ?", c.probe, nullptr);
    const auto ne_scan = Ids("select id from sc where name <> ?", c.probe, nullptr);
    EXPECT_EQ(ne_index, ne_scan);
    EXPECT_EQ(ne_index.size() + c.ids.size(), static_cast<size_t>(kRows));
  }
}

TEST_F(CollationTest, RangesThroughTheIndexAndByScanGiveTheSameRows) {
  const char* const ops[] = {"<", "<=", ">", ">="};
  for (int p = 0; p < kRows; ++p) {
    for (const char* op : ops) {
      const std::string probe = kNames[p];
      SCOPED_TRACE(std::string("name ") + op + " row " + std::to_string(p + 1));
      AccessPlan::Kind ix_plan;
      const auto by_index = Ids(std::string("select id from ix where name ") + op + " ?", probe, &ix_plan);
      const auto by_scan = Ids(std::string("select id from sc where name ") + op + " ?", probe, nullptr);
      EXPECT_EQ(ix_plan, AccessPlan::Kind::kIndexRange);
      EXPECT_EQ(by_index, by_scan);
      // And the rows are those whose keys compare so.
      std::vector<int64_t> expected;
      const auto probe_key = KeyOf(probe);
      for (int i = 0; i < kRows; ++i) {
        const auto key = KeyOf(kNames[i]);
        const std::string o = op;
        const bool keep = o == "<" ? key < probe_key : o == "<=" ? key <= probe_key
                        : o == ">" ? key > probe_key : key >= probe_key;
        if (keep) expected.push_back(i + 1);
      }
      EXPECT_EQ(by_scan, expected);
    }
  }
}

TEST_F(CollationTest, OrderByAndExtremesFollowTheKeysBothWays) {
  for (const char* table : {"ix", "sc"}) {
    SCOPED_TRACE(table);
    for (const char* dir : {"asc", "desc"}) {
      sql::QueryResult r;
      ASSERT_TRUE(ex_->Query(std::string("select name from ") + table + " where id > 0 order by name " + dir,
                             {}, &r).ok());
      ASSERT_EQ(r.rows.size(), static_cast<size_t>(kRows));
      for (size_t i = 1; i < r.rows.size(); ++i) {
        const auto a = KeyOf(r.rows[i - 1][0].as_text());
        const auto b = KeyOf(r.rows[i][0].as_text());
        EXPECT_TRUE(std::string(dir) == "asc" ? a <= b : a >= b) << "rows " << i << " and " << i + 1;
      }
    }
    sql::QueryResult r;
    ASSERT_TRUE(ex_->Query(std::string("select min(name), max(name) from ") + table, {}, &r).ok());
    ASSERT_EQ(r.rows.size(), 1u);
    std::vector<std::vector<std::uint8_t>> keys;
    for (const char* name : kNames) keys.push_back(KeyOf(name));
    EXPECT_EQ(KeyOf(r.rows[0][0].as_text()), *std::min_element(keys.begin(), keys.end()));
    EXPECT_EQ(KeyOf(r.rows[0][1].as_text()), *std::max_element(keys.begin(), keys.end()));
  }
}

// A unique index on `name` holds one text per key: the second spelling of an
// equal key is refused and the table keeps the first.
TEST_F(CollationTest, AUniqueIndexRefusesASecondTextWithAnEqualKey) {
  const struct {
    const char* first;
    const char* second;
  } cases[] = {
      {"A", "\xEF\xBC\xA1"},
      {"(1)", "\xEF\xBC\x88" "1\xEF\xBC\x89"},
      {"\xCE\x91", "\xCE\xB1"},
      {"\xD0\x96", "\xD0\xB6"},
      {"\xE3\x82\xA2", "\xE3\x81\x82"},
      {"\xC3\xA9", "e\xCC\x81"},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    sql::ChangeResult r;
    ASSERT_TRUE(ex_->Execute("insert into uq (id, name) values (?, ?)",
                             {sql::Datum::Integer(++id), sql::Datum::Text(c.first)}, &r).ok());
    Status s = ex_->Execute("insert into uq (id, name) values (?, ?)",
                            {sql::Datum::Integer(++id), sql::Datum::Text(c.second)}, &r);
    EXPECT_EQ(s.code(), StatusCode::kAlreadyExists) << s.ToString();
    sql::QueryResult q;
    ASSERT_TRUE(ex_->Query("select name from uq where name = ?", {sql::Datum::Text(c.second)}, &q).ok());
    ASSERT_EQ(q.rows.size(), 1u);
    EXPECT_EQ(q.rows[0][0].as_text(), c.first);
  }
  // ① and 1 are different keys: both go in.
  sql::ChangeResult r;
  EXPECT_TRUE(ex_->Execute("insert into uq (id, name) values (100, '1')", {}, &r).ok());
  EXPECT_TRUE(ex_->Execute("insert into uq (id, name) values (101, '\xE2\x91\xA0')", {}, &r).ok());
}

// Texts outside the Basic Multilingual Plane have no key: scans still order
// them, consistently with the keys of the rest of the text.
TEST(CompareTextTest, TextsWithSurrogatesOrderByTheRestThenByThemselves) {
  const char* smile = "\xF0\x9F\x98\x80";  // U+1F600
  const char* grin = "\xF0\x9F\x98\x81";   // U+1F601
  EXPECT_EQ(sql::CompareText(std::string("a") + smile, std::string("A") + smile), 0);
  EXPECT_LT(sql::CompareText(std::string("a") + smile, std::string("a") + grin), 0);
  EXPECT_LT(sql::CompareText(std::string("a") + grin, "b"), 0);  // the rest decides first
  EXPECT_GT(sql::CompareText(std::string("b") + smile, "a"), 0);
  EXPECT_GT(sql::CompareText(std::string("a") + smile, "a"), 0);
  EXPECT_EQ(sql::CompareText("\xEF\xBC\xA1", "a"), 0);  // Ａ = a
}

}  // namespace
