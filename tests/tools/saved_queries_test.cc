// Saved queries: the list against mdb-queries, the SQL text of every kind in
// the corpus, and the text built from hand-made MSysQueries rows for what
// the corpus lacks.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "../jet/support/corpus.h"
#include "jet/database.h"
#include "run_command.h"
#include "tools/saved_queries.h"

namespace {

using tools::QueryRow;
using tools_test::Jetdb;
using tools_test::Quote;
using tools_test::RunCommand;

TEST(SavedQueriesTest, ListsTheQueriesMdbQueriesLists) {
  JET_TEST_REQUIRE_CORPUS();
  if (!tools_test::HaveProgram("mdb-queries")) {
    GTEST_SKIP() << "mdb-queries (mdbtools) not installed: skipping";
  }
  int with_queries = 0;
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    const std::string path = Quote(jet_test::CorpusFile(rel));
    const std::string pw = jet_test::PasswordFor(rel).empty() ? "" : " --password password";
    auto ours = RunCommand(Jetdb("queries " + path + pw));
    auto theirs = RunCommand("mdb-queries -L -1 " + path);
    EXPECT_EQ(ours.exit_code, 0) << rel;
    EXPECT_EQ(ours.out, theirs.out) << rel;
    if (!ours.out.empty()) ++with_queries;
  }
  EXPECT_GE(with_queries, 1) << "no corpus file has saved queries";
}

struct CorpusQuery {
  const char* name;
  const char* sql;
};

// What Access stored for queryTestV2000.mdb's queries, put back together.
const CorpusQuery kQueryTest[] = {
    {"SelectQuery",
     "SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3\n"
     "FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON "
     "(Table3.col1 = Table2.col1) AND (Table3.col1 = Table2.col2)\n"
     "WHERE (((Table2.col2)=\"foo\" Or (Table2.col2) In (\"buzz\",\"bazz\")))\n"
     "ORDER BY Table2.col1;"},
    {"UpdateQuery",
     "PARAMETERS [User Name] Text;\n"
     "UPDATE Table1\n"
     "SET Table1.col1 = \"foo\", Table1.col2 = [Table2].[col3], [Table2].[col1] = [User Name]\n"
     "WHERE ((([Table2].[col1]) Is Not Null));"},
    {"AppendQuery",
     "INSERT INTO Table3 (col2, col2, col3)\n"
     "SELECT [Table1].[col2], [Table2].[col2], [Table2].[col3]\n"
     "FROM Table3, Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1];"},
    {"DeleteQuery",
     "DELETE Table1.col1, Table1.col2, Table1.col3\n"
     "FROM Table1\n"
     "WHERE (((Table1.col1)>\"blah\"));"},
    {"MakeTableQuery",
     "SELECT Max(Table2.col1) AS MaxOfcol1, Table2.col2, Table3.col2 INTO Table4\n"
     "FROM (Table2 INNER JOIN Table1 ON Table2.col1 = Table1.col2) RIGHT JOIN Table3 ON "
     "Table1.col2 = Table3.col3\n"
     "GROUP BY Table2.col2, Table3.col2\n"
     "HAVING (((Max(Table2.col1))=\"buzz\") AND ((Table2.col2)<>\"blah\"));"},
    {"CrosstabQuery",
     "TRANSFORM Count([Table2].[col2]) AS CountOfcol2\n"
     "SELECT Table2_1.col1, [Table2].[col3], Avg(Table2_1.col2) AS AvgOfcol2\n"
     "FROM (Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1]) INNER JOIN Table2 AS "
     "Table2_1 ON [Table2].[col1]=Table2_1.col3\n"
     "WHERE ((([Table1].[col1])>\"10\") And ((Table2_1.col1) Is Not Null) And "
     "((Avg(Table2_1.col2))>\"10\"))\n"
     "GROUP BY Table2_1.col1, [Table2].[col3]\n"
     "ORDER BY [Table2].[col3]\n"
     "PIVOT [Table1].[col1];"},
    {"UnionQuery",
     "Select Table1.col1, Table1.col2\n"
     "where Table1.col1 = \"foo\"\n"
     "UNION\n"
     "Select Table2.col1, Table2.col2\n"
     "UNION ALL Select Table3.col1, Table3.col2\n"
     "where Table3.col3 > \"blah\";"},
    {"PassthroughQuery", "ALTER TABLE Table4 DROP COLUMN col5;"},
    {"DataDefinitionQuery", "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);"},
};

TEST(SavedQueriesTest, SqlOfEveryKindInTheCorpus) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string file = jet_test::CorpusFile("jackcess/queryTestV2000.mdb");
  if (file.empty()) GTEST_SKIP() << "jackcess/queryTestV2000.mdb not in the corpus: skipping";
  std::unique_ptr<jet::Database> db;
  ASSERT_TRUE(jet::Database::Open(file, jet::OpenOptions{}, &db).ok());
  ASSERT_EQ(tools::ListSavedQueries(*db).size(), std::size(kQueryTest));
  for (const CorpusQuery& q : kQueryTest) {
    std::string sql;
    platform::Status s = tools::SavedQuerySql(*db, q.name, &sql);
    ASSERT_TRUE(s.ok()) << q.name << ": " << s.ToString();
    EXPECT_EQ(sql, q.sql) << q.name;
  }
  // Through the tool, by a name in another case; the text ends in a newline.
  auto r = RunCommand(Jetdb("queries " + Quote(file) + " deletequery"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kQueryTest[3].sql) + "\n");
}

QueryRow Row(int attribute, std::optional<std::string> expression = std::nullopt,
             std::optional<int64_t> flag = std::nullopt,
             std::optional<std::string> name1 = std::nullopt,
             std::optional<std::string> name2 = std::nullopt, std::string order = "") {
  QueryRow r;
  r.attribute = attribute;
  r.expression = std::move(expression);
  r.flag = flag;
  r.name1 = std::move(name1);
  r.name2 = std::move(name2);
  r.order = std::move(order);
  return r;
}

constexpr auto kNo = std::nullopt;

struct BuiltCase {
  const char* what;
  uint32_t object_flags;
  std::vector<QueryRow> rows;
  const char* sql;
};

TEST(SavedQueriesTest, BuildsWhatTheCorpusLacks) {
  const BuiltCase cases[] = {
      {"top percent, owner access, descending order by the Order column",
       0,
       {Row(1, kNo, 1), Row(3, kNo, 0x10 | 0x20 | 0x04, "25"), Row(5, kNo, kNo, "Order Lines"),
        Row(6, "[Order Lines].qty"), Row(11, "[Order Lines].qty", kNo, "D", kNo, "\x02"),
        Row(11, "[Order Lines].id", kNo, kNo, kNo, "\x01")},
       "SELECT TOP 25 PERCENT [Order Lines].qty\n"
       "FROM [Order Lines]\n"
       "ORDER BY [Order Lines].id, [Order Lines].qty DESC\n"
       "WITH OWNERACCESS OPTION;"},
      {"distinctrow, select star, parameters of several types",
       0,
       {Row(1, kNo, 1), Row(2, kNo, 8, "Start date"), Row(2, kNo, 4, "n"), Row(3, kNo, 0x08 | 0x01),
        Row(5, kNo, kNo, "t", "x"), Row(8, "x.d>=[Start date]")},
       "PARAMETERS [Start date] DateTime, n Long;\n"
       "SELECT DISTINCTROW *\n"
       "FROM t AS x\n"
       "WHERE x.d>=[Start date];"},
      {"append of values into another database",
       0,
       {Row(1, ";PWD=x", 3, "log", "C:\\other.mdb"), Row(6, "1", 0x8000, kNo, "id"),
        Row(6, "\"a\"", 0x8000, kNo, "note")},
       "INSERT INTO log (id, note) IN 'C:\\other.mdb' [;PWD=x]\n"
       "VALUES (1, \"a\");"},
      {"kind from the catalog flags, a table in another database, CR LF kept as lines",
       0x20,
       {Row(5, "C:\\src.mdb", kNo, "src"), Row(6, "src.a"), Row(8, "src.a>1\r\nAnd src.a<5")},
       "DELETE src.a\n"
       "FROM [C:\\src.mdb].src\n"
       "WHERE src.a>1\n"
       "And src.a<5;"},
      {"make table into another database from a source database",
       0,
       {Row(1, kNo, 2, "Copy of t", "D:\\out.mdb"), Row(4, kNo, kNo, "E:\\in.mdb"),
        Row(5, kNo, kNo, "t"), Row(6, "t.*")},
       "SELECT t.* INTO [Copy of t] IN 'D:\\out.mdb'\n"
       "FROM t IN 'E:\\in.mdb';"},
      {"three joins: the later join takes in the earlier one",
       0,
       {Row(1, kNo, 1), Row(5, kNo, kNo, "a"), Row(5, kNo, kNo, "b"), Row(5, kNo, kNo, "c"),
        Row(5, kNo, kNo, "d"), Row(6, "a.x"), Row(7, "c.k=d.k", 2, "c", "d"),
        Row(7, "a.k=b.k", 1, "a", "b"), Row(7, "b.k=c.k", 3, "b", "c")},
       "SELECT a.x\n"
       "FROM (a INNER JOIN b ON a.k=b.k) RIGHT JOIN (c LEFT JOIN d ON c.k=d.k) ON b.k=c.k;"},
      {"plain union with an order by",
       0x80,
       {Row(3, kNo, 0x02), Row(5, "SELECT a FROM t\r\n", kNo, kNo, "X7YZ_____1"),
        Row(5, "SELECT a FROM u", kNo, kNo, "X7YZ_____2"), Row(11, "a")},
       "SELECT a FROM t\n"
       "UNION SELECT a FROM u\n"
       "ORDER BY a;"},
  };
  for (const BuiltCase& c : cases) {
    std::string sql;
    platform::Status s = tools::BuildQuerySql("q", c.object_flags, c.rows, &sql);
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.ToString();
    EXPECT_EQ(sql, c.sql) << c.what;
  }
}

TEST(SavedQueriesTest, RowsThatMakeNoQueryAreCorrupt) {
  const BuiltCase cases[] = {
      {"a type this tool does not know", 0, {Row(1, kNo, 12)}, "kind"},
      {"a join to a table the query does not read",
       0,
       {Row(1, kNo, 1), Row(5, kNo, kNo, "a"), Row(6, "a.x"), Row(7, "a.k=z.k", 1, "a", "z")},
       "joins 'z'"},
      {"a join of an unknown kind",
       0,
       {Row(1, kNo, 1), Row(5, kNo, kNo, "a"), Row(5, kNo, kNo, "b"),
        Row(7, "a.k=b.k", 9, "a", "b")},
       "unknown kind 9"},
      {"a union without its second half",
       0,
       {Row(1, kNo, 9), Row(5, "SELECT 1", kNo, kNo, "X7YZ_____1")},
       "second part"},
      {"a crosstab without a pivot", 0, {Row(1, kNo, 6), Row(6, "Count(x)", 0)}, "pivot"},
      {"a data-definition query without its text", 0, {Row(1, kNo, 7)}, "no SQL text"},
      {"an append without a target", 0, {Row(1, kNo, 3), Row(6, "1", 0x8000)}, "no target"},
  };
  for (const BuiltCase& c : cases) {
    std::string sql;
    platform::Status s = tools::BuildQuerySql("broken", c.object_flags, c.rows, &sql);
    EXPECT_EQ(s.code(), platform::StatusCode::kCorrupt) << c.what;
    EXPECT_NE(s.message().find("'broken'"), std::string::npos) << c.what << ": " << s.message();
    EXPECT_NE(s.message().find(c.sql), std::string::npos) << c.what << ": " << s.message();
  }
}

struct CliError {
  const char* args;  // %F: the corpus file
  const char* file;
  const char* message;
};

TEST(SavedQueriesTest, CommandErrorsExitOneWithAMessage) {
  JET_TEST_REQUIRE_CORPUS();
  const CliError cases[] = {
      {"queries %F NoSuchQuery", "jackcess/queryTestV2000.mdb", "no query named 'NoSuchQuery'"},
      {"queries %F Table1", "jackcess/queryTestV2000.mdb", "no query named 'Table1'"},
      {"queries %F", "jackcess/testV1997.mdb", "Jet 3"},
      {"queries %F", "jackcess/missing.mdb", "missing.mdb"},
      {"props %F NoSuchTable", "jackcess/testV2000.mdb", "no object named 'NoSuchTable'"},
      {"props %F", "jackcess/testV1997.mdb", "Jet 3"},
      {"props %F Table1", "jackcess/missing.mdb", "missing.mdb"},
      {"props %F", "mdb-reader/V2003_with-password.mdb", "password"},
  };
  for (const CliError& c : cases) {
    std::string args = c.args;
    args.replace(args.find("%F"), 2, Quote(jet_test::SharedDir() + "/corpus/" + c.file));
    auto r = RunCommand(Jetdb(args) + " 2>&1");
    EXPECT_EQ(r.exit_code, 1) << args;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << args << ": " << r.out;
  }
  for (const char* help : {"queries --help", "props --help"}) {
    auto r = RunCommand(Jetdb(help));
    EXPECT_EQ(r.exit_code, 0) << help;
    EXPECT_NE(r.out.find("--password"), std::string::npos) << help;
  }
}

}  // namespace
