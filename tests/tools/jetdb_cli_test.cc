// The jetdb command line: help, exit codes, counts and the other formats.
#include <gtest/gtest.h>

#include <algorithm>

#include "../jet/support/corpus.h"
#include "run_command.h"
#include "tools/export_format.h"

namespace {

using tools_test::Jetdb;
using tools_test::Quote;
using tools_test::RunCommand;

TEST(JetdbCliTest, HelpEverywhere) {
  for (const char* cmd : {"--help", "tables --help", "schema --help", "export --help",
                          "count --help", "convert --help", "import --help",
                          "diff --help"}) {
    auto r = RunCommand(Jetdb(cmd));
    EXPECT_EQ(r.exit_code, 0) << cmd;
    EXPECT_FALSE(r.out.empty()) << cmd;
    if (std::string(cmd) != "--help") {
      EXPECT_NE(r.out.find("--password"), std::string::npos) << cmd;
    }
  }
  EXPECT_EQ(RunCommand(Jetdb("export 2>/dev/null")).exit_code, 2);
  EXPECT_EQ(RunCommand(Jetdb("frobnicate x 2>/dev/null")).exit_code, 2);
}

struct ErrorCase {
  const char* args;     // %F: the corpus file
  const char* file;
  const char* message;  // part of stderr
};

TEST(JetdbCliTest, ErrorsExitOneWithAMessage) {
  JET_TEST_REQUIRE_CORPUS();
  const ErrorCase cases[] = {
      {"tables %F", "mdb-reader/V2000_with-password.mdb", "password"},
      {"tables %F --password nope", "mdb-reader/V2003_with-password.mdb", "wrong database password"},
      {"count %F Table1", "jackcess/testV1997.mdb", "Jet 3"},
      {"schema %F", "mdb-reader/V2010_test.accdb", "ACCDB"},
      {"export %F NoSuchTable", "jackcess/testV2000.mdb", "no table named 'NoSuchTable'"},
  };
  for (const ErrorCase& c : cases) {
    std::string args = c.args;
    args.replace(args.find("%F"), 2, Quote(jet_test::CorpusFile(c.file)));
    auto r = RunCommand(Jetdb(args) + " 2>&1");
    EXPECT_EQ(r.exit_code, 1) << args;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << args << ": " << r.out;
  }
}

TEST(JetdbCliTest, CountsAgreeWithMdbCount) {
  JET_TEST_REQUIRE_CORPUS();
  if (!tools_test::HaveProgram("mdb-count")) GTEST_SKIP() << "mdb-count not installed: skipping";
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    std::string path = Quote(jet_test::CorpusFile(rel));
    std::string pw = jet_test::PasswordFor(rel).empty() ? "" : " --password password";
    auto tables = RunCommand(Jetdb("tables " + path + pw));
    ASSERT_EQ(tables.exit_code, 0) << rel;
    size_t start = 0;
    while (start < tables.out.size()) {
      size_t end = tables.out.find('\n', start);
      std::string t = tables.out.substr(start, end - start);
      start = end + 1;
      auto ours = RunCommand(Jetdb("count " + path + " " + Quote(t) + pw));
      auto theirs = RunCommand("mdb-count " + path + " " + Quote(t));
      EXPECT_EQ(ours.out, theirs.out) << rel << " " << t;
    }
  }
}

TEST(JetdbCliTest, OtherFormatsHaveOneLinePerRow) {
  JET_TEST_REQUIRE_CORPUS();
  std::string path = Quote(jet_test::CorpusFile("jackcess/testV2000.mdb"));
  auto tsv = RunCommand(Jetdb("export " + path + " Table1 --format tsv"));
  EXPECT_EQ(tsv.out,
            "A\tB\tC\tD\tE\tF\tG\tH\tI\n"
            "abcdefg\thijklmnop\t2\t222\t333333333\t444.555\t1974-09-21 00:00:00\t3.5000\t1\n"
            "a\tb\t0\t0\t0\t0\t1981-12-12 00:00:00\t0.0000\t0\n");
  auto json = RunCommand(Jetdb("export " + path + " Table1 --format jsonl"));
  EXPECT_EQ(json.out,
            "{\"A\":\"abcdefg\",\"B\":\"hijklmnop\",\"C\":2,\"D\":222,\"E\":333333333,"
            "\"F\":444.555,\"G\":\"1974-09-21 00:00:00\",\"H\":\"3.5000\",\"I\":true}\n"
            "{\"A\":\"a\",\"B\":\"b\",\"C\":0,\"D\":0,\"E\":0,\"F\":0,"
            "\"G\":\"1981-12-12 00:00:00\",\"H\":\"0.0000\",\"I\":false}\n");
  auto hex = RunCommand(Jetdb("export " + Quote(jet_test::CorpusFile("jackcess/test2V2000.mdb")) +
                              " MSP_PROJECTS --binary hex --no-header"));
  EXPECT_EQ(hex.exit_code, 0);
  EXPECT_EQ(std::count(hex.out.begin(), hex.out.end(), '\n'), 1);
  auto schema = RunCommand(Jetdb("schema " + path + " Table1"));
  EXPECT_NE(schema.out.find("sort order: General (1033)"), std::string::npos) << schema.out;
  EXPECT_NE(schema.out.find("primary key PrimaryKey (A ASC) unique required"), std::string::npos)
      << schema.out;
}

TEST(ExportFormatTest, DatesAndNumbers) {
  struct Case {
    double days;
    const char* short_form;
    const char* iso;
  };
  const Case cases[] = {
      {27293.0, "09/21/74 00:00:00", "1974-09-21 00:00:00"},
      {0.5, "12/30/99 12:00:00", "1899-12-30 12:00:00"},
      {-1.25, "12/29/99 06:00:00", "1899-12-29 06:00:00"},  // mdb-export: 01/00/00
      {2958465.0, "12/31/99 00:00:00", "9999-12-31 00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tools::FormatDateShort(c.days), c.short_form) << c.days;
    EXPECT_EQ(tools::FormatDateIso(c.days), c.iso) << c.days;
  }
  jet::TableDef t;
  t.columns.resize(4);
  std::vector<jet::Value> v = {jet::Value::Currency(-35000), jet::Value::Text(""),
                               jet::Value::Text("say \"hi\""), jet::Value::Float(0.1f)};
  std::string out;
  tools::AppendRow(t, v, tools::ExportStyle{}, &out);
  EXPECT_EQ(out, "-3.5000,\"\",\"say \"\"hi\"\"\",0.1\n");
}

}  // namespace
