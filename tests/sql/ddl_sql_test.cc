// Jet DDL through the executor and `jetdb sql`: CREATE TABLE with Jet's
// type names and synonyms, counters, primary keys (column and table
// constraints), bracketed and Chinese names; then INSERT and SELECT on the
// new tables, CREATE [UNIQUE] INDEX (descending columns too), DROP INDEX and
// DROP TABLE, with the whole-file check clean afterwards. Every file is a
// new scratch file.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../jet/support/corpus.h"
#include "../tools/run_command.h"
#include "jet/check/check.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "sql/engine_writer.h"
#include "sql/executor.h"

namespace {

using jet::ColumnType;
using platform::Status;
using platform::StatusCode;

std::string NewFile(const std::string& name) {
  std::string path = jet_test::WriteScratchFile(name, {});
  std::remove(path.c_str());
  jet::CreateDatabaseOptions options;
  options.creation_date = 46000.5;
  EXPECT_TRUE(jet::CreateDatabase(path, options).ok());
  return path;
}

struct Session {
  explicit Session(const std::string& path) {
    jet::OpenOptions options;
    options.writable = true;
    Status s = jet::Database::Open(path, options, &db);
    EXPECT_TRUE(s.ok()) << s.message();
    writer = std::make_unique<sql::EngineWriter>(db.get());
    executor = std::make_unique<sql::Executor>(db.get(), writer.get());
  }
  Status Run(const std::string& statement) {
    sql::ChangeResult r;
    return executor->Execute(statement, {}, &r);
  }
  std::unique_ptr<jet::Database> db;
  std::unique_ptr<sql::EngineWriter> writer;
  std::unique_ptr<sql::Executor> executor;
};

void ExpectClean(const std::string& path) {
  std::unique_ptr<jet::Database> db;
  ASSERT_TRUE(jet::Database::Open(path, jet::OpenOptions{}, &db).ok());
  jet::CheckReport report;
  ASSERT_TRUE(jet::CheckDatabase(db.get(), &report).ok());
  EXPECT_TRUE(report.clean()) << report.ToString();
}

struct CreateCase {
  const char* statement;
  const char* table;
  // Columns as the engine stores them: name and type, in order.
  std::vector<std::pair<const char*, ColumnType>> columns;
  std::vector<const char*> autonumbers;
  // Index names and whether each is the primary key.
  std::vector<std::pair<const char*, bool>> indexes;
  const char* insert;  // run twice
  const char* select;  // finds the inserted rows
  size_t selected;
};

const CreateCase kCreateCases[] = {
    {"CREATE TABLE unit (id COUNTER PRIMARY KEY, name TEXT(50) NOT NULL, note MEMO, "
     "price CURRENCY, ok BIT, picture LONGBINARY)",
     "unit",
     {{"id", ColumnType::kInt32}, {"name", ColumnType::kText}, {"note", ColumnType::kMemo},
      {"price", ColumnType::kCurrency}, {"ok", ColumnType::kBoolean},
      {"picture", ColumnType::kLongBinary}},
     {"id"},
     {{"PrimaryKey", true}},
     "INSERT INTO unit (name, note, price, ok) VALUES ('it''s', 'a memo', 12.5, 1)",
     "SELECT id, name FROM unit WHERE name = 'IT''S'",
     2},
    {"create table [Order Details] ([Order ID] long, [Line] short, Qty integer, "
     "constraint pk primary key ([Order ID], Line))",
     "Order Details",
     {{"Order ID", ColumnType::kInt32}, {"Line", ColumnType::kInt16}, {"Qty", ColumnType::kInt32}},
     {},
     {{"pk", true}},
     "INSERT INTO [Order Details] VALUES (7, 1, 3)",
     "SELECT * FROM [order details] WHERE [Order ID] = 7",
     1},  // the second insert is a duplicate key
    {"CREATE TABLE syn (a INT, b SMALLINT, c TINYINT, d REAL, e FLOAT, f VARCHAR(20), "
     "g LONGTEXT, h YESNO, i MONEY, j GUID, k DECIMAL(10, 2), l VARBINARY(8), "
     "m AUTOINCREMENT UNIQUE, n DATETIME, o TEXT)",
     "syn",
     {{"a", ColumnType::kInt32}, {"b", ColumnType::kInt16}, {"c", ColumnType::kByte},
      {"d", ColumnType::kFloat}, {"e", ColumnType::kDouble}, {"f", ColumnType::kText},
      {"g", ColumnType::kMemo}, {"h", ColumnType::kBoolean}, {"i", ColumnType::kCurrency},
      {"j", ColumnType::kGuid}, {"k", ColumnType::kDecimal}, {"l", ColumnType::kBinary},
      {"m", ColumnType::kInt32}, {"n", ColumnType::kDateTime}, {"o", ColumnType::kMemo}},
     {"m"},
     {{"m", false}},
     "INSERT INTO syn (a, b, c, d, e, f, g, h, i) VALUES (1, 2, 3, 0.5, 1.25, 'x', 'y', 0, 9.99)",
     "SELECT * FROM syn WHERE f = 'x'",
     2},
    {"CREATE TABLE 模型库 (编号 COUNTER, 名称 TEXT(100), 图片 OLEOBJECT, "
     "CONSTRAINT 主键 PRIMARY KEY (编号), CONSTRAINT 名称唯一 UNIQUE (名称, 编号))",
     "模型库",
     {{"编号", ColumnType::kInt32}, {"名称", ColumnType::kText}, {"图片", ColumnType::kLongBinary}},
     {"编号"},
     {{"主键", true}, {"名称唯一", false}},
     "INSERT INTO 模型库 (名称) VALUES ('瓷砖 \"白\"')",
     "SELECT 编号 FROM 模型库 WHERE 名称 = '瓷砖 \"白\"'",
     2},
};

TEST(SqlCreateTableTest, TableOfStatements) {
  const std::string path = NewFile("ddl_sql_create.mdb");
  {
    Session session(path);
    for (const CreateCase& c : kCreateCases) {
      SCOPED_TRACE(c.statement);
      Status s = session.Run(c.statement);
      ASSERT_TRUE(s.ok()) << s.message();
      std::shared_ptr<const jet::TableDef> def;
      ASSERT_TRUE(session.db->GetTable(c.table, &def).ok());
      ASSERT_EQ(def->columns.size(), c.columns.size());
      for (size_t i = 0; i < c.columns.size(); ++i) {
        EXPECT_EQ(def->columns[i].name, c.columns[i].first);
        EXPECT_EQ(def->columns[i].type, c.columns[i].second) << c.columns[i].first;
        bool counter = false;
        for (const char* a : c.autonumbers) counter |= def->columns[i].name == a;
        EXPECT_EQ(def->columns[i].is_autonumber(), counter) << c.columns[i].first;
      }
      ASSERT_EQ(def->indexes.size(), c.indexes.size());
      for (size_t i = 0; i < c.indexes.size(); ++i) {
        EXPECT_EQ(def->indexes[i].name, c.indexes[i].first);
        EXPECT_EQ(def->indexes[i].is_primary_key(), c.indexes[i].second);
        EXPECT_TRUE(def->RealIndexOf(def->indexes[i]).is_unique());
      }
      ASSERT_TRUE(session.Run(c.insert).ok());
      // Again: a second row, or a duplicate key the table refuses.
      const Status again = session.Run(c.insert);
      EXPECT_EQ(again.ok(), c.selected == 2) << again.message();
      sql::QueryResult r;
      s = session.executor->Query(c.select, {}, &r);
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(r.rows.size(), c.selected);
    }
    // Text sizes, Decimal precision and counters as declared.
    std::shared_ptr<const jet::TableDef> syn;
    ASSERT_TRUE(session.db->GetTable("syn", &syn).ok());
    EXPECT_EQ(syn->FindColumn("f")->length, 40);
    EXPECT_EQ(syn->FindColumn("l")->length, 8);
    EXPECT_EQ(syn->FindColumn("k")->precision, 10);
    EXPECT_EQ(syn->FindColumn("k")->scale, 2);
    sql::QueryResult r;
    ASSERT_TRUE(session.executor->Query("SELECT MAX(m) FROM syn", {}, &r).ok());
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].as_int(), 2);
    ASSERT_TRUE(session.db->Close().ok());
  }
  ExpectClean(path);
  if (tools_test::HaveProgram("mdb-schema")) {
    const std::string schema =
        tools_test::RunCommand("mdb-schema " + tools_test::Quote(path) + " 2>/dev/null").out;
    for (const CreateCase& c : kCreateCases) EXPECT_NE(schema.find(c.table), std::string::npos) << schema;
  }
}

// Indexes and drops through SQL, and the refusals with what they name.
struct DdlStep {
  const char* statement;
  StatusCode code;             // kOk for success
  const char* message_part;    // for failures: the error names this
};

TEST(SqlIndexAndDropTest, StepsInOrder) {
  const std::string path = NewFile("ddl_sql_index.mdb");
  const DdlStep steps[] = {
      {"CREATE TABLE kvgroup (groupid COUNTER PRIMARY KEY, upid LONG, groupname TEXT(50))",
       StatusCode::kOk, ""},
      {"INSERT INTO kvgroup (upid, groupname) VALUES (1, 'b')", StatusCode::kOk, ""},
      {"INSERT INTO kvgroup (upid, groupname) VALUES (1, 'a')", StatusCode::kOk, ""},
      {"INSERT INTO kvgroup (upid, groupname) VALUES (2, 'a')", StatusCode::kOk, ""},
      {"CREATE UNIQUE INDEX byname ON kvgroup (groupname)", StatusCode::kAlreadyExists, "groupname='a'"},
      {"CREATE UNIQUE INDEX byparent ON kvgroup (upid, groupname DESC)", StatusCode::kOk, ""},
      {"CREATE INDEX byparent ON kvgroup (upid)", StatusCode::kAlreadyExists, "byparent"},
      {"INSERT INTO kvgroup (upid, groupname) VALUES (2, 'A')", StatusCode::kAlreadyExists, "byparent"},
      {"CREATE TABLE KVGROUP (x LONG)", StatusCode::kAlreadyExists, "KVGROUP"},
      {"CREATE TABLE t (x LONG DEFAULT 5)", StatusCode::kNotSupported, "DEFAULT"},
      {"CREATE TABLE t (x COUNTER(100, 5))", StatusCode::kNotSupported, "counter"},
      {"CREATE TABLE t (x MEMO, CONSTRAINT pk PRIMARY KEY (x))", StatusCode::kInvalidArgument, "x"},
      {"DROP INDEX nothing ON kvgroup", StatusCode::kNotFound, "nothing"},
      {"CREATE TABLE gone (a LONG, b MEMO, c LONGBINARY)", StatusCode::kOk, ""},
      {"INSERT INTO gone VALUES (1, 'memo', NULL)", StatusCode::kOk, ""},
      {"DROP TABLE gone", StatusCode::kOk, ""},
      {"SELECT * FROM gone", StatusCode::kNotFound, "gone"},
      {"DROP INDEX byparent ON kvgroup", StatusCode::kOk, ""},
      {"INSERT INTO kvgroup (upid, groupname) VALUES (2, 'A')", StatusCode::kOk, ""},
      {"DROP TABLE MSysObjects", StatusCode::kInvalidArgument, "system table"},
  };
  {
    Session session(path);
    for (const DdlStep& step : steps) {
      SCOPED_TRACE(step.statement);
      Status s = session.Run(step.statement);
      EXPECT_EQ(s.code(), step.code) << s.message();
      if (step.code != StatusCode::kOk) {
        EXPECT_NE(s.message().find(step.message_part), std::string::npos) << s.message();
      }
    }
    sql::QueryResult r;
    ASSERT_TRUE(session.executor->Query("SELECT * FROM kvgroup WHERE upid = 2", {}, &r).ok());
    EXPECT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(session.db->TableNames(), std::vector<std::string>{"kvgroup"});
    ASSERT_TRUE(session.db->Close().ok());
  }
  ExpectClean(path);
}

#ifdef JETDB_PATH
// `jetdb sql` runs DDL on a file (it opens the file for writing for any
// statement that is not a SELECT), and what it created reads back.
TEST(JetdbSqlDdlTest, CreateInsertSelect) {
  const std::string path = NewFile("ddl_jetdb.mdb");
  const std::string jetdb = std::string(JETDB_PATH) + " sql " + tools_test::Quote(path) + " ";
  auto run = [&](const std::string& statement) {
    return tools_test::RunCommand(jetdb + tools_test::Quote(statement) + " 2>&1");
  };
  auto r = run("CREATE TABLE [型号 表] (id COUNTER PRIMARY KEY, name TEXT(20))");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ASSERT_EQ(run("INSERT INTO [型号 表] (name) VALUES ('甲')").exit_code, 0);
  ASSERT_EQ(run("INSERT INTO [型号 表] (name) VALUES ('乙')").exit_code, 0);
  ASSERT_EQ(run("CREATE INDEX byname ON [型号 表] (name DESC)").exit_code, 0);
  r = run("SELECT * FROM [型号 表] WHERE name = '乙'");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("2,\"乙\""), std::string::npos) << r.out;
  r = run("CREATE TABLE [型号 表] (x LONG)");
  EXPECT_NE(r.exit_code, 0);
  ExpectClean(path);
  if (tools_test::HaveProgram("mdb-export")) {
    r = tools_test::RunCommand("mdb-export " + tools_test::Quote(path) + " '型号 表'");
    EXPECT_EQ(r.out, "id,name\n1,\"甲\"\n2,\"乙\"\n");
  }
}
#endif

}  // namespace
