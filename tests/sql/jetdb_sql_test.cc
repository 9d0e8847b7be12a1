// `jetdb sql`: SELECT * prints what `jetdb export` prints, for every table
// of the corpus; statements from standard input; exit status on errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../jet/support/corpus.h"
#include "../tools/run_command.h"
#include "jet/database.h"

namespace {

using tools_test::Quote;
using tools_test::RunCommand;

// Uses export as the reference, so the test needs no stored output and covers each corpus table it
// can open.
TEST(JetdbSqlTest, SelectAllPrintsWhatExportPrints) {
  JET_TEST_REQUIRE_CORPUS();
  int tables = 0;
  for (const std::string& relative : jet_test::Jet4CorpusFiles()) {
    // Neither command line passes a password, so files that need one are left out.
    if (!jet_test::PasswordFor(relative).empty()) continue;
    const std::string path = jet_test::CorpusFile(relative);
    std::unique_ptr<jet::Database> db;
    // Files that can't be opened are skipped without a failure; the count at the end keeps that
    // from emptying the test.
    if (!jet::Database::Open(path, jet::OpenOptions{}, &db).ok()) continue;
    for (const std::string& table : db->TableNames()) {
      SCOPED_TRACE(relative + " " + table);
      const auto exported = RunCommand(std::string(JETDB_PATH) + " export " + Quote(path) + " " +
                                       Quote(table));
      // The brackets let table names with spaces or reserved words through the parser.
      const auto selected = RunCommand(std::string(JETDB_PATH) + " sql " + Quote(path) + " " +
                                       Quote("select * from [" + table + "]"));
      // Compared with each other and not with 0: where export fails on a table, the select has to
      // fail with the same status.
      EXPECT_EQ(selected.exit_code, exported.exit_code);
      EXPECT_EQ(selected.out, exported.out);
      ++tables;
    }
  }
  EXPECT_GT(tables, 20);
}

TEST(JetdbSqlTest, StandardInputAndErrors) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string path = jet_test::CorpusFile("jackcess/compIndexTestV2000.mdb");
  const std::string jetdb = std::string(JETDB_PATH) + " sql " + Quote(path);
  // The doubled backslash reaches printf as \n, so the program reads two statements, one on each
  // line, without semicolons.
  auto r = RunCommand("printf 'select count(*) from Table1\\nselect max(cd_agente) as m from Table1\\n' | " +
                      jetdb);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Expr1000\n512\nm\n4813\n");
  // Here semicolons end the statements and a line break falls inside the first. \047 is the octal
  // code of the single quote, which can't be written directly inside the shell's single quotes.
  r = RunCommand("printf 'select min(cd_agente)\\n from Table1; select count(*) from table1 where "
                 "rs_agente = \\047ABC\\047;' | " + jetdb);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Expr1000\n19\nExpr1000\n512\n");
  // The first error stops the run with a non-zero status.
  r = RunCommand(jetdb + " 'select count(*) from Table1' 'select * from nosuch' "
                 "'select count(*) from Table1' 2>/dev/null");
  EXPECT_NE(r.exit_code, 0);
  // One result only: the first statement's output stays and the third never runs.
  EXPECT_EQ(r.out, "Expr1000\n512\n");
  // A writing statement on a copy changes the copy; the file checks clean
  // and mdbtools reads what was written.
  const std::string copy = ::testing::TempDir() + "jetdb_sql_write.mdb";
  // The copy is made writable because the corpus file may be read-only.
  ASSERT_EQ(RunCommand("cp " + Quote(path) + " " + Quote(copy) + " && chmod u+w " + Quote(copy)).exit_code,
            0);
  const std::string on_copy = std::string(JETDB_PATH) + " sql " + Quote(copy);
  // Statements with SQL quotes stand in double quotes for the shell. Inside them 'x''y' is the
  // text x'y, as the output shows.
  r = RunCommand(on_copy +
                 " \"insert into Table1 (cd_agente, rs_agente) values (5, 'x''y')\""
                 " \"update Table1 set dc_agente = 'neu' where cd_agente = 5\""
                 " 'delete from Table1 where cd_agente = 19'"
                 " 'select * from Table1 where cd_agente = 5'");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "CD_AGENTE,RS_AGENTE,DC_AGENTE\n5,\"x'y\",\"neu\"\n");
  // The untouched original serves as the baseline for the check of the copy.
  r = RunCommand(std::string(JETDB_PATH) + " check --strict " + Quote(copy) + " --baseline " + Quote(path));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  if (tools_test::HaveProgram("mdb-count")) {
    // One row inserted and one deleted leave the original 512.
    EXPECT_EQ(RunCommand("mdb-count " + Quote(copy) + " Table1").out, "512\n");
  }
  // A failing statement in a script stops it; what ran before stays.
  r = RunCommand(on_copy + " 'delete from Table1 where cd_agente = 5' 'delete from nosuch' 2>&1");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.out.find("nosuch"), std::string::npos) << r.out;
  // The first delete took row 5 out of 512 and was not undone by the failure after it.
  EXPECT_EQ(RunCommand(on_copy + " 'select count(*) from Table1'").out, "Expr1000\n511\n");
  std::remove(copy.c_str());
}

}  // namespace
