/*
 * Runs SQL text through the parser and compares the outcome with what is expected, from the tree
 * and its printed form to the faults and their messages. MustParse and As do the groundwork for
 * tests that look inside a tree: one turns text into a Statement, the other picks the expected
 * kind of body out of it. The large tests walk tables: accepted texts are printed with ToSql and
 * parsed again, refused ones are checked for position, part and wording. Positions count from
 * zero. Further tests cover limits on nesting and list length, messages for odd bytes and long
 * input, and the fuzz seeds on disk.
 */
#include "sql/parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "sql/printer.h"
#include "sql/splitter.h"
#include "sql/token.h"

namespace sql {
namespace {

// printf into a std::string, the way the library's callers build statements.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  // Takes statements of up to 2047 bytes plus the terminator; snprintf cuts anything longer.
  // Arguments must fit their conversions, so texts are passed as C strings and not as std::string.
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Uses EXPECT because the fatal ASSERT macros only work in functions that return void. After a
// failed parse the caller still gets a Statement, so a test that looks into it goes on and may
// report further failures.
Statement MustParse(const std::string& text) {
  Statement statement;
  platform::Status status = ParseStatement(text, &statement);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return statement;
}

template <typename T>
const T& As(const Statement& statement) {
  // As cannot stop the test itself, since it returns a value. When the body holds another kind of
  // statement, get_if yields null, the failure is recorded and this empty object is returned so
  // the caller has something to read. It is static because the result is a reference. Otherwise
  // the reference points into the argument, so the Statement must outlive it; do not keep the
  // result of As on a temporary.
  static const T kEmpty{};
  const T* body = std::get_if<T>(&statement.body);
  EXPECT_NE(body, nullptr);
  return body != nullptr ? *body : kEmpty;
}

// One accepted text with the form it must print as. The canonical form has keywords in upper case,
// single spaces around operators and after commas, and names in the case they were typed.
struct ValidCase {
  std::string text;
  std::string canonical;  // ToSql of the tree
};

// Every statement text the library's callers build, with values formatted in
// the way they format them.
std::vector<ValidCase> CallerStatements() {
  // The printf conversions matter as much as the SQL. %f writes six decimals, so 12.3456789
  // reaches the parser as 12.345679 and 0.0000004 as 0.000000, and the canonical text must show
  // these digits unchanged, trailing zeros included: 2.500000 does not become 2.5. Two quotes in
  // an argument stand for one quote in the value and are doubled again on printing. The smallest
  // int is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
  return {
      {"select * from kvcell", "SELECT * FROM kvcell"},
      {Format("select * from kvgroup where groupid=%d", 17),
       "SELECT * FROM kvgroup WHERE groupid = 17"},
      {Format("select * from kvgroup where groupid=%d", -1),
       "SELECT * FROM kvgroup WHERE groupid = -1"},
      {Format("select * from tree where groupid=%d", 2147483647),
       "SELECT * FROM tree WHERE groupid = 2147483647"},
      {Format("select groupid from tree where groupid=%d", -2147483647 - 1),
       "SELECT groupid FROM tree WHERE groupid = -2147483648"},
      {Format("select * from tree0 where id=%d", 0), "SELECT * FROM tree0 WHERE id = 0"},
      {Format("select id from tree0 where id=%d", 5), "SELECT id FROM tree0 WHERE id = 5"},
      {Format("insert into tree (groupid) values (%d)", -3),
       "INSERT INTO tree (groupid) VALUES (-3)"},
      {"select * from tree0 order by id", "SELECT * FROM tree0 ORDER BY id"},
      {"select id from unit", "SELECT id FROM unit"},
      {Format("select * from unit where id=%d", 1207), "SELECT * FROM unit WHERE id = 1207"},
      {Format("select id from unit where id=%d", 55), "SELECT id FROM unit WHERE id = 55"},
      {Format("SELECT MAX(%s) as gid FROM %s", "id", "unit"), "SELECT MAX(id) AS gid FROM unit"},
      {Format("SELECT MAX(%s) as gid FROM %s", "groupid", "kvgroup"),
       "SELECT MAX(groupid) AS gid FROM kvgroup"},
      {Format("SELECT MAX(%s) as gid FROM %s", "groupid", "tree"),
       "SELECT MAX(groupid) AS gid FROM tree"},
      // Texts go in as literals with every quote doubled.
      {Format("insert into tree0 (id,class) values (%d,'%s')", 7, "A''1"),
       "INSERT INTO tree0 (id, class) VALUES (7, 'A''1')"},
      {Format("select * from tree0 where class='%s'", "陶''瓷"),
       "SELECT * FROM tree0 WHERE class = '陶''瓷'"},
      {Format("select * from tree where groupname='%s' and parentid=%d", "卫浴", 0),
       "SELECT * FROM tree WHERE groupname = '卫浴' AND parentid = 0"},
      {Format("insert into unit (id,groupid,name,type,class,brand,manuf,color,price,sizex,sizey,"
              "sizez,volno,xdata,model3d,styleid,flags,comuse,comment) values (%d,%d,'%s','%s',"
              "'%s','%s','%s','%s',%f,%f,%f,%f,'%s','%s','%s',%d,%d,%d,'%s')",
              600, 12, "马桶", "A''B", "C1", "", "Unknown", "white", 12.3456789, 2.5, 0.0000004,
              -1.25, "\x01", "", "", 0, -1, -25536, "it''s"),
       "INSERT INTO unit (id, groupid, name, type, class, brand, manuf, color, price, sizex, "
       "sizey, sizez, volno, xdata, model3d, styleid, flags, comuse, comment) VALUES (600, 12, "
       "'马桶', 'A''B', 'C1', '', 'Unknown', 'white', 12.345679, 2.500000, 0.000000, -1.250000, "
       "'\x01', '', '', 0, -1, -25536, 'it''s')"},
      {Format("select * from kvcell where celllocation='%s'", "D:\\cells\\a''b.dwg"),
       "SELECT * FROM kvcell WHERE celllocation = 'D:\\cells\\a''b.dwg'"},
      {Format("update kvcell set cellname='%s',usermode='%s' where celllocation='%s'", "门''窗",
              "x", "loc"),
       "UPDATE kvcell SET cellname = '门''窗', usermode = 'x' WHERE celllocation = 'loc'"},
      {Format("insert into kvcell (groupid,celllocation,cellname,cellissue,usermode) values "
              "(%d,'%s','%s',%d,'%s')",
              3, "loc", "名", 2, "mode"),
       "INSERT INTO kvcell (groupid, celllocation, cellname, cellissue, usermode) VALUES (3, "
       "'loc', '名', 2, 'mode')"},
      {Format("select * from kvgroup where groupname='%s' and upid=%d", "组", 5),
       "SELECT * FROM kvgroup WHERE groupname = '组' AND upid = 5"},
      {Format("insert into kvgroup (upid,groupname) values (%d,'%s')", 0, "组"),
       "INSERT INTO kvgroup (upid, groupname) VALUES (0, '组')"},
      // The same lookups with parameters instead of literals.
      {"select * from kvcell where celllocation=?", "SELECT * FROM kvcell WHERE celllocation = ?"},
      {"select * from tree where groupname=? and parentid=?",
       "SELECT * FROM tree WHERE groupname = ? AND parentid = ?"},
      {"update kvcell set cellname=?,usermode=? where celllocation=?",
       "UPDATE kvcell SET cellname = ?, usermode = ? WHERE celllocation = ?"},
  };
}

// What a user of the tool would type, and the DDL the tests need.
std::vector<ValidCase> OtherStatements() {
  // Shows what printing normalises. Brackets stay only where the name needs them, as in [from] or
  // [my col], while [size] prints as size. Parentheses stay only where they change the grouping,
  // and ASC, NULL on a column, a leading plus and a closing semicolon vanish. Strings in double
  // quotes come out in single quotes. Type synonyms collapse, so text without a size prints as
  // MEMO. Dates get their missing parts: #2024-06-19# gains midnight, #10:30# gains the day
  // 1899-12-30, and the year 99 is read as 1999.
  return {
      {"SeLeCt * FrOm Unit;", "SELECT * FROM Unit"},
      {"select [from], [my col] as [the name] from [my table]",
       "SELECT [from], [my col] AS [the name] FROM [my table]"},
      {"select name, price from unit where price >= 1.5 and price < 10 order by price desc, name",
       "SELECT name, price FROM unit WHERE price >= 1.5 AND price < 10 ORDER BY price DESC, name"},
      {"select * from unit order by id asc", "SELECT * FROM unit ORDER BY id"},
      {"select count(*) as n, min(id), max(id) from unit",
       "SELECT COUNT(*) AS n, MIN(id), MAX(id) FROM unit"},
      {"select count(comment) from unit", "SELECT COUNT(comment) FROM unit"},
      {"select max from unit", "SELECT max FROM unit"},
      {"select * from unit where 600 <= id", "SELECT * FROM unit WHERE 600 <= id"},
      {"select * from unit where comment is null or xdata is not null",
       "SELECT * FROM unit WHERE comment IS NULL OR xdata IS NOT NULL"},
      {"select * from t where a=1 or b=2 and c=3",
       "SELECT * FROM t WHERE a = 1 OR b = 2 AND c = 3"},
      {"select * from t where (a=1 or b=2) and c=3",
       "SELECT * FROM t WHERE (a = 1 OR b = 2) AND c = 3"},
      {"select * from t where ((a=1 and b=2)) and (c=3)",
       "SELECT * FROM t WHERE a = 1 AND b = 2 AND c = 3"},
      {"select * from t where not a=1 and not (b=2 or c<>3)",
       "SELECT * FROM t WHERE NOT a = 1 AND NOT (b = 2 OR c <> 3)"},
      {"select * from t where not not a = null", "SELECT * FROM t WHERE NOT NOT a = NULL"},
      {"select * from t where a > -0.5 and b < +7 and c = 1E3",
       "SELECT * FROM t WHERE a > -0.5 AND b < 7 AND c = 1E3"},
      {"select * from t where a = \"say \"\"hi\"\"\"", "SELECT * FROM t WHERE a = 'say \"hi\"'"},
      {"select * from t where a = 'multi\nline'", "SELECT * FROM t WHERE a = 'multi\nline'"},
      {"insert into t values (null, 1, 'x')", "INSERT INTO t VALUES (NULL, 1, 'x')"},
      {"update t set a = null, b = -2", "UPDATE t SET a = NULL, b = -2"},
      {"delete from unit where id = ?", "DELETE FROM unit WHERE id = ?"},
      {"delete * from unit", "DELETE FROM unit"},
      {"create table kvgroup (groupid counter primary key, upid long not null, groupname "
       "text(50) with compression)",
       "CREATE TABLE kvgroup (groupid COUNTER PRIMARY KEY, upid LONG NOT NULL, groupname "
       "TEXT(50) WITH COMPRESSION)"},
      {"create table t (a autoincrement(100, 5) constraint pk primary key, b memo null, "
       "c decimal(10, 4) default -1.5, d binary(16) unique, e text default 'x''y')",
       "CREATE TABLE t (a COUNTER(100, 5) CONSTRAINT pk PRIMARY KEY, b MEMO, c DECIMAL(10, 4) "
       "DEFAULT -1.5, d BINARY(16) UNIQUE, e MEMO DEFAULT 'x''y')"},
      {"create table t (a long, b short, constraint pk primary key (a, b), unique (b))",
       "CREATE TABLE t (a LONG, b SHORT, CONSTRAINT pk PRIMARY KEY (a, b), UNIQUE (b))"},
      {"create table [组 表] (名称 text(10), [text] text(5), date date)",
       "CREATE TABLE [组 表] (名称 TEXT(10), text TEXT(5), date DATETIME)"},
      {"create index ix on unit (groupid)", "CREATE INDEX ix ON unit (groupid)"},
      {"create unique index pk on unit (id asc, name desc) with primary",
       "CREATE UNIQUE INDEX pk ON unit (id, name DESC) WITH PRIMARY"},
      {"create index ix on t (a) with disallow null",
       "CREATE INDEX ix ON t (a) WITH DISALLOW NULL"},
      {"create index ix on t (a) with ignore null", "CREATE INDEX ix ON t (a) WITH IGNORE NULL"},
      {"drop table unit", "DROP TABLE unit"},
      {"drop index ix on unit", "DROP INDEX ix ON unit"},
      // Jet SQL as people write it: date literals become ISO text.
      {"select * from t where d = #2024-06-19#", "SELECT * FROM t WHERE d = '2024-06-19 00:00:00'"},
      {"select * from t where d < #6/19/2024 2:05:09 pm# or d >= #1/2/99 12:00 AM#",
       "SELECT * FROM t WHERE d < '2024-06-19 14:05:09' OR d >= '1999-01-02 00:00:00'"},
      {"select * from t where #2024/06/19 10:30# <= d",
       "SELECT * FROM t WHERE '2024-06-19 10:30:00' <= d"},
      {"select * from t where d = #10:30#", "SELECT * FROM t WHERE d = '1899-12-30 10:30:00'"},
      {"insert into t values (#02/29/2024#)", "INSERT INTO t VALUES ('2024-02-29 00:00:00')"},
      {"select * from t where a like 'x*' and not b not like ?",
       "SELECT * FROM t WHERE a LIKE 'x*' AND NOT b NOT LIKE ?"},
      {"select * from t where a in (1, -2, 'x', null, ?) or b not in (3)",
       "SELECT * FROM t WHERE a IN (1, -2, 'x', NULL, ?) OR b NOT IN (3)"},
      {"select * from t where a between 1 and 5 and b not between ? and #1/1/2000#",
       "SELECT * FROM t WHERE a BETWEEN 1 AND 5 AND b NOT BETWEEN ? AND '2000-01-01 00:00:00'"},
      {"select top 5 * from t order by a desc", "SELECT TOP 5 * FROM t ORDER BY a DESC"},
      {"select top 1 a, b from t where a like '[!a-c]#'",
       "SELECT TOP 1 a, b FROM t WHERE a LIKE '[!a-c]#'"},
      // TOP is no reserved word: a column may be called top.
      {"select top, top from t", "SELECT top, top FROM t"},
      {"select top 2 top from t where top in (1)", "SELECT TOP 2 top FROM t WHERE top IN (1)"},
      {"select kind, count(*) as n, max(qty) from part where qty > 1 group by kind, [size] "
       "order by kind desc",
       "SELECT kind, COUNT(*) AS n, MAX(qty) FROM part WHERE qty > 1 GROUP BY kind, size "
       "ORDER BY kind DESC"},
      {"select count(*) from t group by a", "SELECT COUNT(*) FROM t GROUP BY a"},
      {"select group from t", "SELECT group FROM t"},
  };
}

TEST(ParserTest, ParsesAndPrintsCanonically) {
  std::vector<ValidCase> cases = CallerStatements();
  // The loop variable is a plain reference so the strings can be moved out; the temporary vector
  // lives until the loop ends.
  for (ValidCase& c : OtherStatements()) cases.push_back(std::move(c));
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.text);
    Statement statement;
    platform::Status status = ParseStatement(c.text, &statement);
    ASSERT_TRUE(status.ok()) << status.ToString();
    std::string printed = ToSql(statement);
    EXPECT_EQ(printed, c.canonical);
    // Round trip: the printed text parses to the same tree and prints the same.
    Statement again;
    ASSERT_TRUE(ParseStatement(printed, &again).ok()) << printed;
    // Spacing differs between the two texts, so positions in the trees differ as well and equality
    // must not depend on them. For groupid=17 in the kvgroup lookup the value sits at 36 in the
    // typed text and at 38 in the printed one.
    EXPECT_EQ(again, statement);
    EXPECT_EQ(ToSql(again), printed);
  }
}

TEST(ParserTest, LiteralsKeepTheirBytesAndDigits) {
  Statement s = MustParse(
      "insert into unit (name, class, price, sizex, sizey, id, big) values "
      "('马桶''s', 'A''''B', 12.345678, -0.000001, 1e-3, -9223372036854775808, "
      "9223372036854775808)");
  const InsertStatement& insert = As<InsertStatement>(s);
  ASSERT_EQ(insert.values.size(), 7u);
  EXPECT_EQ(insert.values[0].literal, Datum::Text("马桶's"));
  EXPECT_EQ(insert.values[1].literal, Datum::Text("A''B"));
  const Datum& price = insert.values[2].literal;
  EXPECT_EQ(price.type(), DatumType::kReal);
  // A real literal keeps its digits as written next to the double, because 12.345678 has no exact
  // binary form. The exponent form below is kept the same way, as 1e-3 and not as 0.001.
  EXPECT_EQ(price.bytes(), "12.345678");
  EXPECT_DOUBLE_EQ(price.real(), 12.345678);
  EXPECT_EQ(insert.values[3].literal.bytes(), "-0.000001");
  EXPECT_DOUBLE_EQ(insert.values[3].literal.real(), -0.000001);
  EXPECT_EQ(insert.values[4].literal.bytes(), "1e-3");
  // The sign has to count before the range check: 9223372036854775808 alone is one more than
  // INT64_MAX, but with the minus it is exactly INT64_MIN and stays an integer. The next value has
  // the same digits without the sign and becomes a real.
  EXPECT_EQ(insert.values[5].literal, Datum::Integer(INT64_MIN));
  // Beyond 64 bits a whole number is kept as a decimal with its digits.
  EXPECT_EQ(insert.values[6].literal.type(), DatumType::kReal);
  EXPECT_EQ(insert.values[6].literal.bytes(), "9223372036854775808");
  // Positions point at the values in the text.
  EXPECT_EQ(insert.values[0].position, 69u);
}

TEST(ParserTest, ParametersAreNumberedInTextOrder) {
  // Numbers run from 0 across SET and WHERE by place in the text, also for a parameter that stands
  // before its column. The literal 1 takes no number, so the second question mark, for c, is 1.
  Statement s = MustParse("update t set a = ?, b = 1, c = ? where ? < d and e = ?");
  EXPECT_EQ(s.parameter_count, 4u);
  const UpdateStatement& update = As<UpdateStatement>(s);
  EXPECT_TRUE(update.assignments[0].value.is_parameter);
  EXPECT_EQ(update.assignments[0].value.parameter, 0u);
  EXPECT_FALSE(update.assignments[1].value.is_parameter);
  EXPECT_EQ(update.assignments[2].value.parameter, 1u);
  const Condition& where = *update.where;
  ASSERT_EQ(where.kind, Condition::Kind::kAnd);
  EXPECT_EQ(where.children[0].comparison.value.parameter, 2u);
  EXPECT_EQ(where.children[1].comparison.value.parameter, 3u);
}

TEST(ParserTest, ValueFirstComparisonMirrorsItsOperator) {
  Statement s = MustParse("select * from t where 5 < id");
  const Comparison& c = As<SelectStatement>(s).where->comparison;
  EXPECT_EQ(c.column.text, "id");
  // The operator is stored as typed together with the order of the sides, so a comparison can
  // print back the way it was written. Code that needs the operator as seen from the column asks
  // ColumnOp, which turns 5 < id into id > 5.
  EXPECT_TRUE(c.value_first);
  EXPECT_EQ(c.op, CompareOp::kLess);
  EXPECT_EQ(c.ColumnOp(), CompareOp::kGreater);
  EXPECT_EQ(c.value.literal, Datum::Integer(5));
}

TEST(ParserTest, AndBindsTighterThanOrAndGroupsStayFlat) {
  // The condition is copied out before the statement, a temporary, is destroyed at the end of this
  // full expression. AND binds first, so the text groups as a=1, (b=2 and c=3), d=4 under a single
  // OR with three children instead of a chain of nested pairs.
  Condition c =
      *As<SelectStatement>(MustParse("select * from t where a=1 or b=2 and c=3 or d=4")).where;
  ASSERT_EQ(c.kind, Condition::Kind::kOr);
  ASSERT_EQ(c.children.size(), 3u);
  EXPECT_EQ(c.children[0].kind, Condition::Kind::kComparison);
  ASSERT_EQ(c.children[1].kind, Condition::Kind::kAnd);
  EXPECT_EQ(c.children[1].children.size(), 2u);
  EXPECT_EQ(c.children[2].comparison.column.text, "d");

  // Parentheses around a group of the same kind leave no node: both levels are AND, so the inner
  // two conditions join a=1 in one list of three.
  Condition flat =
      *As<SelectStatement>(MustParse("select * from t where (a=1 and (b=2 and c=3))")).where;
  ASSERT_EQ(flat.kind, Condition::Kind::kAnd);
  EXPECT_EQ(flat.children.size(), 3u);

  // NOT takes in only the comparison after it, so the tree is (not a=1) and b=2, not the negation
  // of both.
  Condition negated =
      *As<SelectStatement>(MustParse("select * from t where not a=1 and b=2")).where;
  ASSERT_EQ(negated.kind, Condition::Kind::kAnd);
  EXPECT_EQ(negated.children[0].kind, Condition::Kind::kNot);
}

TEST(ParserTest, NamesKeepTheirCaseAndPosition) {
  Statement statement = MustParse("select GroupName from [Tree Table]");
  const SelectStatement& s = As<SelectStatement>(statement);
  EXPECT_EQ(s.items[0].column.text, "GroupName");
  EXPECT_EQ(s.items[0].column.position, 7u);
  EXPECT_EQ(s.table.text, "Tree Table");
  // The name loses its brackets, but the position still points at the opening one, where the part
  // starts as typed.
  EXPECT_EQ(s.table.position, 22u);
}

TEST(ParserTest, JetTypeNamesAndSynonyms) {
  // Size, precision and scale are zero where they do not apply. auto_increment is kept apart from
  // the type, since a COUNTER is a kLong column with the flag set.
  struct Case {
    std::string type;
    ColumnType expected;
    uint32_t size;
    uint32_t precision;
    uint32_t scale;
    bool auto_increment;
  };
  // Watch the names that look alike. TEXT without a size is a memo, but VARCHAR and STRING without
  // one are text of 255. INTEGER and INT are kLong, while kInteger is reached through SHORT,
  // SMALLINT and INTEGER2. A bare BINARY gets size 510, and a bare DECIMAL gets precision 18 and
  // scale 0. A single number, as in DECIMAL(28), is the precision, and the scale stays 0.
  const Case cases[] = {
      {"TEXT(50)", ColumnType::kText, 50, 0, 0, false},
      {"text (1)", ColumnType::kText, 1, 0, 0, false},
      {"TEXT", ColumnType::kMemo, 0, 0, 0, false},
      {"VARCHAR", ColumnType::kText, 255, 0, 0, false},
      {"VARCHAR(20)", ColumnType::kText, 20, 0, 0, false},
      {"CHAR(255)", ColumnType::kText, 255, 0, 0, false},
      {"CHARACTER VARYING(8)", ColumnType::kText, 8, 0, 0, false},
      {"NATIONAL CHAR VARYING(9)", ColumnType::kText, 9, 0, 0, false},
      {"STRING", ColumnType::kText, 255, 0, 0, false},
      {"ALPHANUMERIC(3)", ColumnType::kText, 3, 0, 0, false},
      {"MEMO", ColumnType::kMemo, 0, 0, 0, false},
      {"LONGTEXT", ColumnType::kMemo, 0, 0, 0, false},
      {"LONGCHAR", ColumnType::kMemo, 0, 0, 0, false},
      {"NOTE", ColumnType::kMemo, 0, 0, 0, false},
      {"BYTE", ColumnType::kByte, 0, 0, 0, false},
      {"TINYINT", ColumnType::kByte, 0, 0, 0, false},
      {"INTEGER1", ColumnType::kByte, 0, 0, 0, false},
      {"SHORT", ColumnType::kInteger, 0, 0, 0, false},
      {"SMALLINT", ColumnType::kInteger, 0, 0, 0, false},
      {"INTEGER2", ColumnType::kInteger, 0, 0, 0, false},
      {"LONG", ColumnType::kLong, 0, 0, 0, false},
      {"INT", ColumnType::kLong, 0, 0, 0, false},
      {"INTEGER", ColumnType::kLong, 0, 0, 0, false},
      {"INTEGER4", ColumnType::kLong, 0, 0, 0, false},
      {"SINGLE", ColumnType::kSingle, 0, 0, 0, false},
      {"REAL", ColumnType::kSingle, 0, 0, 0, false},
      {"IEEESINGLE", ColumnType::kSingle, 0, 0, 0, false},
      {"DOUBLE", ColumnType::kDouble, 0, 0, 0, false},
      {"DOUBLE PRECISION", ColumnType::kDouble, 0, 0, 0, false},
      {"FLOAT", ColumnType::kDouble, 0, 0, 0, false},
      {"NUMBER", ColumnType::kDouble, 0, 0, 0, false},
      {"CURRENCY", ColumnType::kCurrency, 0, 0, 0, false},
      {"MONEY", ColumnType::kCurrency, 0, 0, 0, false},
      {"DATETIME", ColumnType::kDateTime, 0, 0, 0, false},
      {"DATE", ColumnType::kDateTime, 0, 0, 0, false},
      {"TIMESTAMP", ColumnType::kDateTime, 0, 0, 0, false},
      {"BIT", ColumnType::kBoolean, 0, 0, 0, false},
      {"YESNO", ColumnType::kBoolean, 0, 0, 0, false},
      {"LOGICAL", ColumnType::kBoolean, 0, 0, 0, false},
      {"BOOLEAN", ColumnType::kBoolean, 0, 0, 0, false},
      {"GUID", ColumnType::kGuid, 0, 0, 0, false},
      {"LONGBINARY", ColumnType::kLongBinary, 0, 0, 0, false},
      {"OLEOBJECT", ColumnType::kLongBinary, 0, 0, 0, false},
      {"IMAGE", ColumnType::kLongBinary, 0, 0, 0, false},
      {"BINARY", ColumnType::kBinary, 510, 0, 0, false},
      {"BINARY(16)", ColumnType::kBinary, 16, 0, 0, false},
      {"VARBINARY(4)", ColumnType::kBinary, 4, 0, 0, false},
      {"DECIMAL", ColumnType::kDecimal, 0, 18, 0, false},
      {"DECIMAL(28)", ColumnType::kDecimal, 0, 28, 0, false},
      {"NUMERIC(12, 6)", ColumnType::kDecimal, 0, 12, 6, false},
      {"COUNTER", ColumnType::kLong, 0, 0, 0, true},
      {"AUTOINCREMENT", ColumnType::kLong, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Statement statement = MustParse("create table t (c " + c.type + ")");
    const CreateTableStatement& create = As<CreateTableStatement>(statement);
    ASSERT_EQ(create.columns.size(), 1u);
    const ColumnDefinition& column = create.columns[0];
    EXPECT_EQ(column.type, c.expected);
    EXPECT_EQ(column.size, c.size);
    EXPECT_EQ(column.precision, c.precision);
    EXPECT_EQ(column.scale, c.scale);
    EXPECT_EQ(column.auto_increment, c.auto_increment);
  }
}

struct InvalidCase {
  std::string text;
  // Where the faulty part starts. A fault at the end sits just past the last byte: for "select *
  // from" it is 13, the length of the text.
  size_t position;
  std::string part;  // the part at fault as written; empty = end of statement
  std::string what;
};

// Covers syntax as well as checks on meaning. The latter name the item that breaks the rule: in
// (a, A) that is the second spelling, since names compare without case, and in "select max(id),
// name" it is name, because the first item had set the kind. A wrong number of values is reported
// at the word values, and a zero increment at counter instead of at the number.
TEST(ParserTest, RefusesInvalidStatementsNamingThePartAtFault) {
  // A syntax error names the token that does not fit: in id == 1 the first = is accepted and the
  // second, at 29, is at fault. NOT and GROUP are named themselves when the word that must follow
  // is missing, as in "a not = 1" and "group a". A bad date is shown whole, with its # signs,
  // whichever field is wrong.
  const InvalidCase cases[] = {
      {"select * form unit", 9, "form", "syntax error near"},
      {"select * from", 13, "", "syntax error near"},
      {"", 0, "", "syntax error near"},
      {"   ;", 3, ";", "syntax error near"},
      {"selec * from unit", 0, "selec", "syntax error near"},
      {"select from from unit", 7, "from", "reserved word used as a name near"},
      {"select * from unit where", 24, "", "syntax error near"},
      {"select * from unit where id", 27, "", "syntax error near"},
      {"select * from unit where id == 1", 29, "=", "syntax error near"},
      {"select * from unit where id = name", 30, "name", "comparison of two columns near"},
      {"select * from unit where id = [name]", 30, "[name]", "comparison of two columns near"},
      {"select * from unit where 1 = 1", 29, "1", "syntax error near"},
      {"select * from unit where id is 1", 31, "1", "syntax error near"},
      {"select * from unit where (id = 1", 32, "", "syntax error near"},
      {"select * from t where d = #2024-02-30#", 26, "#2024-02-30#", "invalid date literal near"},
      {"select * from t where d = #13/01/2024#", 26, "#13/01/2024#", "invalid date literal near"},
      {"select * from t where d = #2023-02-29#", 26, "#2023-02-29#", "invalid date literal near"},
      {"select * from t where d = #1/2/2024 25:00#", 26, "#1/2/2024 25:00#",
       "invalid date literal near"},
      {"select * from t where d = #1/2/2024 0:30 PM#", 26, "#1/2/2024 0:30 PM#",
       "invalid date literal near"},
      {"select * from t where d = #2024-06-19 10:3#", 26, "#2024-06-19 10:3#",
       "invalid date literal near"},
      {"select * from t where d = #12#", 26, "#12#", "invalid date literal near"},
      {"select * from t where d = #yesterday#", 26, "#yesterday#", "invalid date literal near"},
      {"select * from t where d = #2024-06-19", 26, "#2024-06-19", "unterminated date literal near"},
      {"select * from t where a in ()", 28, ")", "syntax error near"},
      {"select * from t where a in 1", 27, "1", "syntax error near"},
      {"select * from t where a between 1 or 2", 34, "or", "syntax error near"},
      {"select * from t where a not = 1", 24, "not", "syntax error near"},
      {"select * from t where a like b", 29, "b", "syntax error near"},
      {"select top 0 * from t", 11, "0", "invalid TOP count near"},
      {"select top 99999999999999999999 * from t", 11, "99999999999999999999",
       "invalid TOP count near"},
      {"select top 5 percent * from t", 13, "percent", "TOP n PERCENT not supported near"},
      {"select top -1 * from t", 11, "-", "syntax error near"},
      {"select * from unit where id = 1)", 31, ")", "syntax error near"},
      {"select * from unit where id = 1 and", 35, "", "syntax error near"},
      {"select * from unit where id = 1e999", 30, "1e999", "number out of range near"},
      {"select * from unit where id = - 'a'", 32, "'a'", "syntax error near"},
      {"select * from unit order id", 25, "id", "syntax error near"},
      {"select * from unit; select", 20, "select", "syntax error near"},
      {"select max(id), name from unit", 16, "name", "aggregate mixed with plain columns near"},
      {"select name, max(id) from unit", 13, "max", "aggregate mixed with plain columns near"},
      {"select max(id) from unit order by id", 25, "order", "ORDER BY with an aggregate near"},
      {"select a, count(*) from t group by b", 7, "a", "column not in GROUP BY near"},
      {"select * from t group by a", 16, "group", "GROUP BY with SELECT * near"},
      {"select a from t group by a order by b", 36, "b", "ORDER BY column not in GROUP BY near"},
      {"select a from t group by a, A", 28, "A", "column named twice:"},
      {"select a from t group a", 16, "group", "syntax error near"},
      {"select sum(id) from unit", 7, "sum", "unknown function near"},
      {"select max(*) from unit", 11, "*", "syntax error near"},
      {"select id as from unit", 13, "from", "reserved word used as a name near"},
      {"insert into t (a, b) values (1)", 21, "values",
       "value count differs from column count near"},
      {"insert into t (a, A) values (1, 2)", 18, "A", "column named twice:"},
      {"insert into t (a) values (b)", 26, "b", "syntax error near"},
      {"insert t (a) values (1)", 7, "t", "syntax error near"},
      {"update t set a = 1, A = 2", 20, "A", "column named twice:"},
      {"update t set a = 1 where", 24, "", "syntax error near"},
      {"delete unit", 7, "unit", "syntax error near"},
      {"create table t ()", 16, ")", "syntax error near"},
      {"create table t (a frob)", 18, "frob", "syntax error near"},
      {"create table t (a text(0))", 23, "0", "text size out of range near"},
      {"create table t (a text(256))", 23, "256", "text size out of range near"},
      {"create table t (a binary(511))", 25, "511", "binary size out of range near"},
      {"create table t (a decimal(29))", 26, "29", "precision out of range near"},
      {"create table t (a decimal(10, 11))", 30, "11", "scale out of range near"},
      {"create table t (a counter(1, 0))", 18, "counter", "increment out of range near"},
      {"create table t (a long(4))", 22, "(", "syntax error near"},
      {"create table t (a long with compression)", 23, "with",
       "WITH COMPRESSION on a column that is not text near"},
      {"create table t (a long primary key, b long primary key)", 36, "b",
       "second primary key near"},
      {"create table t (a long primary key, primary key (a))", 36, "primary",
       "second primary key near"},
      {"create table t (a long primary key unique)", 35, "unique", "second key on one column near"},
      {"create table t (a long not null null)", 32, "null", "NULL contradicts NOT NULL near"},
      {"create table t (a long default ?)", 31, "?", "parameter not allowed near"},
      {"create table t (a long, A text(5))", 24, "A", "column named twice:"},
      {"create table t (primary key (a), a long)", 33, "a", "column after a table constraint near"},
      {"create table t (a long, primary key ())", 37, ")", "syntax error near"},
      {"create index ix on t ()", 22, ")", "syntax error near"},
      {"create index ix on t (a) with frob", 30, "frob", "syntax error near"},
      {"create unique table t (a long)", 14, "table", "syntax error near"},
      {"drop unit", 5, "unit", "syntax error near"},
      {"drop index ix", 13, "", "syntax error near"},
      // Faults of the lexer come out the same way.
      {"select * from unit where name = 'abc", 32, "'abc", "unterminated string near"},
      {"select * from [unit", 14, "[unit", "unterminated bracketed name near"},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.text);
    Statement statement;
    StatementFault fault;
    platform::Status status = ParseStatement(c.text, &statement, &fault);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.code(), platform::StatusCode::kInvalidArgument);
    EXPECT_EQ(fault.position, c.position);
    EXPECT_EQ(fault.part, c.part);
    EXPECT_EQ(fault.what, c.what);
    // The message repeats the part, its position and the statement.
    std::string part = c.part.empty() ? "end of statement" : "'" + c.part + "'";
    // Searched for instead of compared whole, because a hint such as (expected FROM) may stand
    // between the position and the statement. The part is in single quotes, the words for the end
    // of the statement are not.
    EXPECT_NE(
        status.message().find(c.what + " " + part + " at position " + std::to_string(c.position)),
        std::string::npos)
        << status.message();
    // Holds because these statements are short and have no odd bytes; long ones are cut and such
    // bytes are replaced in the message.
    EXPECT_NE(status.message().find("in: " + c.text), std::string::npos) << status.message();
  }
}

TEST(ParserTest, MessageShowsWhatWasExpected) {
  Statement statement;
  platform::Status status = ParseStatement("select * form unit", &statement);
  EXPECT_EQ(status.message(),
            "syntax error near 'form' at position 9 (expected FROM) in: select * form unit");
  status = ParseStatement("select * from", &statement);
  EXPECT_EQ(status.message(),
            "syntax error near end of statement at position 13 (expected a table name) in: "
            "select * from");
}

TEST(ParserTest, NestingIsBounded) {
  // Puts depth copies of open before a = 1 and as many of close after it. Depth 2 with parentheses
  // gives ((a = 1)); an empty close is for chains of not.
  auto nested = [](size_t depth, const std::string& open, const std::string& close) {
    std::string text = "select * from t where ";
    for (size_t i = 0; i < depth; ++i) text += open;
    text += "a = 1";
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  Statement statement;
  // The limit itself is still allowed. Parentheses and NOT are each tried at the limit and one
  // above it, because both of them count as nesting.
  EXPECT_TRUE(ParseStatement(nested(kMaxConditionDepth, "(", ")"), &statement).ok());
  EXPECT_TRUE(ParseStatement(nested(kMaxConditionDepth, "not ", ""), &statement).ok());
  StatementFault fault;
  platform::Status status =
      ParseStatement(nested(kMaxConditionDepth + 1, "(", ")"), &statement, &fault);
  EXPECT_EQ(fault.what, "condition nested too deeply near");
  // The text before the condition is 22 bytes, so the parentheses start there and the one at 22 +
  // kMaxConditionDepth is the first above the limit. The fault names that one and not the
  // innermost part or the end.
  EXPECT_EQ(fault.position, 22 + kMaxConditionDepth);
  EXPECT_FALSE(ParseStatement(nested(kMaxConditionDepth + 1, "not ", ""), &statement).ok());
  // Far deeper input is refused just as calmly.
  EXPECT_FALSE(ParseStatement(nested(100000, "(", ")"), &statement).ok());
  // Long flat chains are not nesting.
  std::string chain = "select * from t where a = 0";
  // The terms join one AND node, so 20000 comparisons give 20000 children and the depth does not
  // grow. Counting each "and" as a level would make this statement fail.
  for (int i = 1; i < 20000; ++i) chain += " and a = " + std::to_string(i);
  ASSERT_TRUE(ParseStatement(chain, &statement).ok());
  EXPECT_EQ(std::get<SelectStatement>(statement.body).where->children.size(), 20000u);
}

TEST(ParserTest, ListsStayWithinJetsLimits) {
  // Lists c0, c1, c2 and so on with the suffix after each; a count of 2 with " long" gives "c0
  // long, c1 long". The names differ so that a duplicate cannot be the fault instead of the
  // length.
  auto names = [](size_t count, const std::string& suffix) {
    std::string list;
    for (size_t i = 0; i < count; ++i) list += (i > 0 ? ", c" : "c") + std::to_string(i) + suffix;
    return list;
  };
  auto values = [](size_t count) {
    std::string list;
    for (size_t i = 0; i < count; ++i) list += i > 0 ? ", 1" : "1";
    return list;
  };
  struct Case {
    std::string text;
    bool ok;
  };
  // The limits for create table, insert and create index are tried at the last allowed count and
  // one above. Some refused rows hold a second oddity: the insert with one column too many has a
  // single value, and the long primary key lists names the table does not have. The fault must
  // still be the length of the list.
  const Case cases[] = {
      {"create table t (" + names(kMaxColumns, " long") + ")", true},
      {"create table t (" + names(kMaxColumns + 1, " long") + ")", false},
      {"insert into t (" + names(kMaxColumns, "") + ") values (" + values(kMaxColumns) + ")", true},
      {"insert into t (" + names(kMaxColumns + 1, "") + ") values (1)", false},
      {"insert into t values (" + values(kMaxColumns + 1) + ")", false},
      {"update t set " + names(kMaxColumns + 1, " = 1"), false},
      {"create index ix on t (" + names(kMaxIndexColumns, "") + ")", true},
      {"create index ix on t (" + names(kMaxIndexColumns + 1, "") + ")", false},
      {"create table t (a long, primary key (" + names(kMaxIndexColumns + 1, "") + "))", false},
  };
  for (const Case& c : cases) {
    // Only the start is traced, because the lists are too long to read; rows that begin alike are
    // told apart by the expected result.
    SCOPED_TRACE(c.text.substr(0, 40));
    Statement statement;
    StatementFault fault;
    EXPECT_EQ(ParseStatement(c.text, &statement, &fault).ok(), c.ok);
    if (!c.ok) {
      // The nine characters are "too many" and the space after it; what there is too much of may
      // differ from row to row.
      EXPECT_EQ(fault.what.substr(0, 9), "too many ");
    }
  }
}

TEST(ParserTest, MessagesAreTextWhateverTheBytes) {
  Statement statement;
  StatementFault fault;
  // The fault keeps the raw byte, while the message has to be valid text: there the byte becomes a
  // question mark and its value follows in parentheses as 0xff.
  platform::Status status = ParseStatement("select * from \xff", &statement, &fault);
  EXPECT_EQ(fault.what, "invalid UTF-8 near");
  EXPECT_EQ(fault.position, 14u);
  EXPECT_EQ(fault.part, "\xff");
  EXPECT_EQ(status.message(),
            "invalid UTF-8 near '?' at position 14 (byte 0xff) in: select * from ?");
  // The length of 30 is passed so that the zero byte at the end is part of the statement. The
  // exclamation mark at 28 is refused first, and the zero byte only shows up as a question mark in
  // the excerpt.
  status = ParseStatement(std::string("select * from t where a = 1 !\0", 30), &statement);
  EXPECT_EQ(status.message(),
            "unexpected character near '!' at position 28 in: select * from t where a = 1 !?");
  // Here the zero byte lies inside the date, at 27, so it is replaced in the quoted part as well
  // as in the excerpt.
  status = ParseStatement(std::string("select * from t where a = #\0#", 29), &statement);
  EXPECT_EQ(status.message(),
            "invalid date literal near '#?#' at position 26 (expected #yyyy-mm-dd# or "
            "#mm/dd/yyyy#, optionally with hh:mm[:ss] [AM|PM]) in: select * from t where a = #?#");
}

TEST(ParserTest, LongStatementsAndPartsAreCutInMessages) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "组";
  // With no closing quote the part runs from 29 to the end once the padding is added: one quote,
  // 300 bytes of name and 800 of padding, 1101 bytes in all. The characters of the name take three
  // bytes each, so a cut at a fixed byte count could split one.
  std::string text = "select * from unit where a = '" + name;  // unterminated
  for (int i = 0; i < 100; ++i) text += " padding";
  Statement statement;
  platform::Status status = ParseStatement(text, &statement);
  ASSERT_FALSE(status.ok());
  const std::string& message = status.message();
  // Each excerpt is bounded by its own constant; the 120 leaves room for the fixed words, the
  // position and the dots.
  EXPECT_LT(message.size(), kMaxStatementExcerpt + kMaxPartExcerpt + 120);
  EXPECT_NE(message.find("...' at position 29"), std::string::npos) << message;
  // Cut at character boundaries: what is left is still UTF-8.
  for (size_t i = 0; i < message.size();) {
    size_t n = Utf8CharLength(message, i);
    // A length of 0 means the bytes are not a valid character. It would also keep i from moving,
    // so the assertion has to end the loop.
    ASSERT_NE(n, 0u) << "at byte " << i;
    i += n;
  }
}

// The fuzzer starts from these; a seed that no longer parses would start it
// from a syntax error instead of from the statements the library runs.
TEST(ParserTest, FuzzSeedsParse) {
  // The folder is found from the source directory that the build passes in, so the test does not
  // depend on where it is started. directory_iterator throws if the folder is missing, which fails
  // the test too.
  std::filesystem::path seeds =
      std::filesystem::path(LIBUPDATER_SOURCE_DIR) / "tests" / "sql" / "fuzz_seeds";
  // Counts statements, not files, so that an empty folder or seeds that split into nothing cannot
  // pass unnoticed.
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const ScriptPiece& piece : SplitStatements(script)) {
      SCOPED_TRACE(entry.path().filename().string() + ": " + std::string(piece.text));
      Statement statement;
      platform::Status status = ParseStatement(piece.text, &statement);
      EXPECT_TRUE(status.ok()) << status.ToString();
      ++count;
    }
  }
  EXPECT_GT(count, 0u);
}

// The words text, max and class must stay off the reserved list, since statements above use them
// as plain names: class is a column of unit, and "select max from unit" reads a column called max.
TEST(ParserTest, ReservedWordsAreCaseBlind) {
  EXPECT_TRUE(IsReservedWord("select"));
  EXPECT_TRUE(IsReservedWord("Where"));
  EXPECT_FALSE(IsReservedWord("text"));
  EXPECT_FALSE(IsReservedWord("max"));
  EXPECT_FALSE(IsReservedWord("class"));
  EXPECT_TRUE(EqualsIgnoreCase("GroupName", "groupname"));
  // One name is the start of the other, so the lengths have to agree as well.
  EXPECT_FALSE(EqualsIgnoreCase("groupname", "groupnam"));
}

}  // namespace
}  // namespace sql
