// Jet SQL as people write it, run against a small table with known rows:
// date literals, LIKE with Jet's and ANSI's wildcards under the text
// collation, IN, BETWEEN and their NOT forms, and SELECT TOP n with and
// without ORDER BY. Each statement is checked against the ids of the rows
// it must give, in order. The table is made on a new scratch file.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../jet/support/corpus.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "sql/engine_writer.h"
#include "sql/executor.h"

namespace {

using platform::Status;
using sql::Datum;

// id, name, made, qty, note, kind. Row 4's name starts with a fullwidth
// G, its kind with a fullwidth N.
struct Row {
  int64_t id;
  Datum name;
  Datum made;
  Datum qty;
  Datum note;
  Datum kind;
};

Datum T(const char* text) { return Datum::Text(text); }
Datum I(int64_t v) { return Datum::Integer(v); }

// The expected results below depend on both the values and the order of these rows: TOP without
// ORDER BY expects the first ones inserted, and a text group shows the spelling of its earliest
// row. Rows 2 and 3 share qty 20 to give ties, and the NULLs in rows 2, 5, 6 and 7 test
// three-valued logic. The fullwidth G is a separate literal because a hex escape would otherwise
// swallow the following a as another digit.
const Row kRows[] = {
    {1, T("Alpha"), T("2024-06-19"), I(10), T("red"), T("bolt")},
    {2, T("alpha2"), T("2024-06-19 10:30:00"), I(20), Datum::Null(), T("BOLT")},
    {3, T("Beta"), T("2023-01-05"), I(20), T("blue"), T("nut")},
    {4, T("\xef\xbc\xa7" "amma"), T("2024-12-31 23:59:59"), I(30), T("green"),
     T("\xef\xbc\xae" "ut")},
    {5, T("a*b"), Datum::Null(), Datum::Null(), T("x"), T("bolt")},
    {6, T("Delta 7"), T("1999-02-28"), I(5), T("r_d"), Datum::Null()},
    {7, Datum::Null(), T("2024-06-20"), I(40), Datum::Null(), T("washer")},
};

// Builds the table once for the whole suite, then gives each test its own database handle and
// executor on that file. Sharing works because the tests only query; one that changed rows would
// alter what the others see.
class SelectFormsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = new std::string(jet_test::WriteScratchFile("select_forms.mdb", {}));
    // Clears the path so that CreateDatabase starts with no file there; from here on only the name
    // is used.
    std::remove(path_->c_str());
    jet::CreateDatabaseOptions options;
    options.creation_date = 46000.5;
    ASSERT_TRUE(jet::CreateDatabase(*path_, options).ok());
    jet::OpenOptions open;
    open.writable = true;
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(*path_, open, &db).ok());
    // The writer and the executor both take the raw database pointer, so they are declared after
    // db and destroyed before it.
    sql::EngineWriter writer(db.get());
    sql::Executor executor(db.get(), &writer);
    sql::ChangeResult r;
    Status s = executor.Execute(
        "CREATE TABLE part (id LONG PRIMARY KEY, name TEXT(50), made DATETIME, qty LONG, "
        "note MEMO, kind TEXT(20))",
        {}, &r);
    ASSERT_TRUE(s.ok()) << s.message();
    // This index, made before any row goes in, and the primary key on id are what the access plan
    // test relies on. Without them its range and equality cases would have no index to choose.
    s = executor.Execute("CREATE INDEX by_qty ON part (qty)", {}, &r);
    ASSERT_TRUE(s.ok()) << s.message();
    for (const Row& row : kRows) {
      // Values are bound by position, so their order must match the columns in CREATE TABLE.
      // Binding also carries NULLs and the fullwidth text without any quoting.
      s = executor.Execute("INSERT INTO part VALUES (?, ?, ?, ?, ?, ?)",
                           {I(row.id), row.name, row.made, row.qty, row.note, row.kind}, &r);
      ASSERT_TRUE(s.ok()) << s.message();
    }
  }
  static void TearDownTestSuite() {
    delete path_;
    path_ = nullptr;
  }

  void SetUp() override {
    // Default options here, unlike the writable open in SetUpTestSuite, and the executor gets no
    // writer, as the tests only run queries.
    ASSERT_TRUE(jet::Database::Open(*path_, jet::OpenOptions{}, &db_).ok());
    executor_ = std::make_unique<sql::Executor>(db_.get());
  }

  // The ids of the rows `statement` gives, in result order.
  Status Ids(const std::string& statement, const std::vector<Datum>& parameters,
             std::vector<int64_t>* ids, sql::QueryResult* result) {
    // The caller gets the full result as well as the ids, which lets the plan test look at
    // result->plan. On failure ids keeps whatever it held before.
    Status s = executor_->Query(statement, parameters, result);
    if (!s.ok()) return s;
    ids->clear();
    // Takes the first column as an integer, so a statement must put id first. SELECT * qualifies
    // because id is the first column of the table.
    for (const auto& row : result->rows) ids->push_back(row.at(0).as_int());
    return s;
  }

  // Set in SetUpTestSuite and read by SetUp before each test; static because the suite-level
  // functions have no fixture object.
  static std::string* path_;
  std::unique_ptr<jet::Database> db_;
  // Declared after db_, whose pointer it is given, so that it is destroyed first.
  std::unique_ptr<sql::Executor> executor_;
};

std::string* SelectFormsTest::path_ = nullptr;

struct SelectCase {
  const char* statement;
  // Values for the ? marks, in the order in which the marks appear.
  std::vector<Datum> parameters;
  // Compared in order; an empty list means the statement must succeed and give no rows.
  std::vector<int64_t> ids;
};

TEST_F(SelectFormsTest, StatementsGiveTheExpectedRows) {
  // Some results turn on one detail. A date without a time is midnight, so = #2024-06-19# misses
  // row 2 at 10:30. #1/1/00# must mean the year 2000 for row 6, from 1999, to lie before it.
  // BETWEEN 20 AND 10 asks for qty >= 20 and <= 10, which nothing meets. 'Delta 7' sorts after
  // 'd', leaving only Beta between 'b' and 'd'. TOP 3 by qty DESC sees 40, 30, 20, 20 and returns
  // four rows because the last two tie; adding id DESC breaks the tie. NULL sorts first, so TOP 1
  // by made gives row 5.
  const SelectCase cases[] = {
      // Date literals, ISO and US, with times, AM/PM and two-digit years.
      {"SELECT id FROM part WHERE made = #2024-06-19# ORDER BY id", {}, {1}},
      {"SELECT id FROM part WHERE made = #06/19/2024 10:30# ORDER BY id", {}, {2}},
      {"SELECT id FROM part WHERE made = #6/19/2024 10:30:00 AM# ORDER BY id", {}, {2}},
      {"SELECT id FROM part WHERE made = #2024/6/19 10:30 pm# ORDER BY id", {}, {}},
      {"SELECT id FROM part WHERE made > #12/31/2024 11:59:58 PM# ORDER BY id", {}, {4}},
      {"SELECT id FROM part WHERE made < #1/1/00# ORDER BY id", {}, {6}},
      {"SELECT id FROM part WHERE #2024-06-19 10:30# < made ORDER BY id", {}, {4, 7}},
      // BETWEEN: both ends included; NOT BETWEEN leaves NULL out.
      {"SELECT id FROM part WHERE made BETWEEN #2024-06-19# AND #6/20/2024# ORDER BY id",
       {},
       {1, 2, 7}},
      {"SELECT id FROM part WHERE qty BETWEEN 10 AND 20 ORDER BY id", {}, {1, 2, 3}},
      {"SELECT id FROM part WHERE qty NOT BETWEEN 10 AND 20 ORDER BY id", {}, {4, 6, 7}},
      {"SELECT id FROM part WHERE qty BETWEEN 20 AND 10 ORDER BY id", {}, {}},
      {"SELECT id FROM part WHERE qty BETWEEN ? AND ? ORDER BY id", {I(25), I(40)}, {4, 7}},
      {"SELECT id FROM part WHERE name BETWEEN 'b' AND 'd' ORDER BY id", {}, {3}},
      {"SELECT id FROM part WHERE qty BETWEEN 5 AND 10 OR name = 'beta' ORDER BY id",
       {},
       {1, 3, 6}},
      // IN and NOT IN; a NULL in the list makes NOT IN unknown.
      {"SELECT id FROM part WHERE qty IN (10, 30) ORDER BY id", {}, {1, 4}},
      {"SELECT id FROM part WHERE qty IN (20) ORDER BY id", {}, {2, 3}},
      {"SELECT id FROM part WHERE qty NOT IN (10, 30) ORDER BY id", {}, {2, 3, 6, 7}},
      {"SELECT id FROM part WHERE qty IN (10, NULL) ORDER BY id", {}, {1}},
      {"SELECT id FROM part WHERE qty NOT IN (10, NULL) ORDER BY id", {}, {}},
      {"SELECT id FROM part WHERE name IN ('ALPHA', 'gamma', ?) ORDER BY id", {T("x")}, {1, 4}},
      {"SELECT id FROM part WHERE made IN (#2024-06-19#, #1999-02-28#) ORDER BY id", {}, {1, 6}},
      // LIKE: Jet's * ? # [..] and ANSI's % _, case and width blind.
      {"SELECT id FROM part WHERE name LIKE 'a*' ORDER BY id", {}, {1, 2, 5}},
      {"SELECT id FROM part WHERE name LIKE 'A%' ORDER BY id", {}, {1, 2, 5}},
      {"SELECT id FROM part WHERE name LIKE 'g*' ORDER BY id", {}, {4}},
      {"SELECT id FROM part WHERE name LIKE '?ETA' ORDER BY id", {}, {3}},
      {"SELECT id FROM part WHERE name LIKE 'beta_' ORDER BY id", {}, {}},
      {"SELECT id FROM part WHERE name LIKE 'alpha#' ORDER BY id", {}, {2}},
      {"SELECT id FROM part WHERE name LIKE '* #' ORDER BY id", {}, {6}},
      {"SELECT id FROM part WHERE name LIKE 'alpha' ORDER BY id", {}, {1}},
      {"SELECT id FROM part WHERE name LIKE '[a-c]*' ORDER BY id", {}, {1, 2, 3, 5}},
      {"SELECT id FROM part WHERE name LIKE '[!a-c]*' ORDER BY id", {}, {4, 6}},
      {"SELECT id FROM part WHERE name LIKE 'a[*]b' ORDER BY id", {}, {5}},
      {"SELECT id FROM part WHERE name NOT LIKE 'a*' ORDER BY id", {}, {3, 4, 6}},
      {"SELECT id FROM part WHERE NOT name LIKE 'a*' ORDER BY id", {}, {3, 4, 6}},
      {"SELECT id FROM part WHERE name LIKE ? ORDER BY id", {T("%ta%")}, {3, 6}},
      {"SELECT id FROM part WHERE name LIKE ? ORDER BY id", {Datum::Null()}, {}},
      {"SELECT id FROM part WHERE note LIKE 'r_d' ORDER BY id", {}, {1, 6}},
      {"SELECT id FROM part WHERE note LIKE 'r[_]d' ORDER BY id", {}, {6}},
      {"SELECT id FROM part WHERE name LIKE 'a*' AND qty > 10 ORDER BY id", {}, {2}},
      // TOP n: the first n rows, with ORDER BY also those tying with the n-th.
      {"SELECT TOP 2 id FROM part ORDER BY qty DESC", {}, {7, 4}},
      {"SELECT TOP 3 id FROM part ORDER BY qty DESC", {}, {7, 4, 2, 3}},
      {"SELECT TOP 3 id FROM part ORDER BY qty DESC, id DESC", {}, {7, 4, 3}},
      {"SELECT TOP 1 id FROM part ORDER BY made", {}, {5}},
      {"SELECT TOP 2 id FROM part WHERE qty IS NOT NULL ORDER BY qty", {}, {6, 1}},
      {"SELECT TOP 100 id FROM part ORDER BY id", {}, {1, 2, 3, 4, 5, 6, 7}},
      {"SELECT TOP 2 id FROM part WHERE name LIKE 'a*' ORDER BY id DESC", {}, {5, 2}},
      {"SELECT TOP 2 id FROM part", {}, {1, 2}},
      {"SELECT TOP 1 * FROM part WHERE qty > 25", {}, {4}},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.statement);
    std::vector<int64_t> ids;
    sql::QueryResult result;
    Status s = Ids(c.statement, c.parameters, &ids, &result);
    // A failed statement ends the whole test here, whereas wrong ids are reported and the
    // remaining cases still run.
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(ids, c.ids);
  }
}

// The rows of a result as text: values joined by spaces, rows by |.
std::string Rows(const sql::QueryResult& result) {
  std::string out;
  for (const auto& row : result.rows) {
    // The separator goes before every row but the first, giving text such as "NULL 1|5 1". A
    // result without rows stays an empty string, which is how a grouped query with no match is
    // told from one giving "0".
    if (!out.empty()) out += '|';
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ' ';
      const jet::Value& v = row[i];
      if (v.is_null()) {
        out += "NULL";
      } else if (v.kind() == jet::ValueKind::kText) {
        out += std::string(v.as_text());
      } else {
        // Whatever is neither NULL nor text is read as an integer, so the statements passed here
        // select only text and whole-number columns.
        out += std::to_string(v.as_int());
      }
    }
  }
  return out;
}

TEST_F(SelectFormsTest, CountWithGroupByGivesARowPerGroup) {
  struct Case {
    const char* statement;
    const char* rows;
  };
  // COUNT(*) counts rows while COUNT(column) skips NULLs. The bolt group holds rows 1, 2 and 5
  // with qty 10, 20 and NULL, hence 3, 2, a MAX of 20 and a MIN id of 1. Grouping by kind and qty
  // splits it into three, and the group with qty 20 then shows BOLT, because row 2 is its only
  // member. TOP counts groups rather than source rows: TOP 2 by kind gives the NULL and bolt
  // groups, which cover four rows.
  const Case cases[] = {
      // Groups come in key order, NULL first.
      {"SELECT qty, COUNT(*) FROM part GROUP BY qty", "NULL 1|5 1|10 1|20 2|30 1|40 1"},
      // Text groups follow the collation of =: bolt and BOLT are one group,
      // shown as the first row has it; so are nut and fullwidth Ｎut.
      {"SELECT kind, COUNT(*), COUNT(qty), MAX(qty), MIN(id) FROM part GROUP BY kind",
       "NULL 1 1 5 6|bolt 3 2 20 1|nut 2 2 30 3|washer 1 1 40 7"},
      {"SELECT COUNT(*) AS n, qty FROM part WHERE qty >= 20 GROUP BY qty ORDER BY qty DESC",
       "1 40|1 30|2 20"},
      {"SELECT kind, qty, COUNT(*) FROM part WHERE kind = 'BOLT' GROUP BY kind, qty",
       "bolt NULL 1|bolt 10 1|BOLT 20 1"},
      {"SELECT kind, COUNT(*) FROM part WHERE name LIKE 'a*' GROUP BY kind", "bolt 3"},
      {"SELECT TOP 1 qty, COUNT(id) FROM part GROUP BY qty ORDER BY qty DESC", "40 1"},
      {"SELECT TOP 2 kind, COUNT(*) FROM part GROUP BY kind", "NULL 1|bolt 3"},
      {"SELECT TOP 1 COUNT(*), kind FROM part WHERE kind IS NOT NULL GROUP BY kind "
       "ORDER BY kind DESC",
       "1 washer"},
      // No matching row: no group, but one row of zero without GROUP BY.
      {"SELECT COUNT(*) FROM part WHERE qty > 100 GROUP BY qty", ""},
      {"SELECT COUNT(*) FROM part WHERE qty > 100", "0"},
      {"SELECT COUNT(*), COUNT(name) FROM part", "7 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    sql::QueryResult result;
    Status s = executor_->Query(c.statement, {}, &result);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(Rows(result), c.rows);
  }
}

TEST_F(SelectFormsTest, BetweenAndInOnAnIndexedColumnUseTheIndex) {
  struct Case {
    const char* statement;
    sql::AccessPlan::Kind plan;
  };
  // A list of one value is planned as an equality, and BETWEEN as a range. In the third statement
  // the range on id drives the index even though a LIKE on the unindexed name is joined to it by
  // AND.
  const Case cases[] = {
      {"SELECT id FROM part WHERE qty BETWEEN 10 AND 20", sql::AccessPlan::Kind::kIndexRange},
      {"SELECT id FROM part WHERE qty IN (20)", sql::AccessPlan::Kind::kIndexEqual},
      {"SELECT id FROM part WHERE id BETWEEN 2 AND 3 AND name LIKE 'b*'",
       sql::AccessPlan::Kind::kIndexRange},
      // NOT BETWEEN and a list of several values read the whole table.
      {"SELECT id FROM part WHERE qty NOT BETWEEN 10 AND 20", sql::AccessPlan::Kind::kTableScan},
      {"SELECT id FROM part WHERE qty IN (10, 20)", sql::AccessPlan::Kind::kTableScan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    std::vector<int64_t> ids;
    sql::QueryResult result;
    Status s = Ids(c.statement, {}, &ids, &result);
    ASSERT_TRUE(s.ok()) << s.message();
    // Only the plan is compared here; the ids are fetched but not checked.
    // StatementsGiveTheExpectedRows covers the rows of several of these same conditions.
    EXPECT_EQ(result.plan.kind, c.plan) << result.plan.ToString();
  }
}

TEST_F(SelectFormsTest, UnsupportedFormsAreClearErrors) {
  struct Case {
    const char* statement;
    std::vector<Datum> parameters;
    const char* message;  // a part of the error message
  };
  // Each statement must fail with a message that names the cause. One bad value among good ones is
  // enough, as with 'x' in the IN list or 'soon' as a BETWEEN bound. The pattern [z-a] arrives as
  // a parameter, so it can be rejected only once the value is bound. #2/30/2024# has the shape of
  // a date, but February has no 30th day.
  const Case cases[] = {
      {"SELECT id FROM part WHERE qty LIKE '1*'", {}, "LIKE on a non-text column 'qty'"},
      {"SELECT id FROM part WHERE name LIKE 'a[b'", {}, "invalid LIKE pattern 'a[b'"},
      {"SELECT id FROM part WHERE name LIKE ?", {T("[z-a]")}, "range out of order"},
      {"SELECT id FROM part WHERE name LIKE 5", {}, "a LIKE pattern is text"},
      {"SELECT id FROM part WHERE qty IN (1, 'x')", {}, "type mismatch for value 'x'"},
      {"SELECT id FROM part WHERE made BETWEEN 'soon' AND #1/1/2030#", {},
       "type mismatch for value 'soon'"},
      {"SELECT id FROM part WHERE nosuch BETWEEN 1 AND 2", {}, "unknown column 'nosuch'"},
      {"SELECT id FROM part WHERE made = #2/30/2024#", {}, "invalid date literal near '#2/30/2024#'"},
      {"SELECT TOP 5 PERCENT id FROM part", {}, "TOP n PERCENT not supported"},
      {"SELECT note, COUNT(*) FROM part GROUP BY note", {}, "GROUP BY on a Memo or OLE column"},
      {"SELECT COUNT(*) FROM part GROUP BY nosuch", {}, "unknown column 'nosuch'"},
      {"SELECT kind, COUNT(*) FROM part", {}, "aggregate mixed with plain columns"},
      {"SELECT kind, COUNT(*) FROM part GROUP BY kind HAVING COUNT(*) > 1", {},
       "syntax error near 'HAVING'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    sql::QueryResult result;
    Status s = executor_->Query(c.statement, c.parameters, &result);
    ASSERT_FALSE(s.ok());
    // Looks for a fragment, so wording around it may change freely; the full message is printed
    // when the fragment is absent.
    EXPECT_NE(s.message().find(c.message), std::string::npos) << s.message();
  }
}

}  // namespace
