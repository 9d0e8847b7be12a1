// jetdb check and jetdb create on the command line: exit status and report.
#include <gtest/gtest.h>

#include <cstdio>

#include "../jet/support/corpus.h"
#include "run_command.h"

namespace {

using tools_test::Jetdb;
using tools_test::Quote;
using tools_test::RunCommand;

TEST(JetdbCheckTest, CleanFileExitsZeroDamagedFileOne) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string source = jet_test::CorpusFile("jackcess/compIndexTestV2000.mdb");
  ASSERT_FALSE(source.empty());
  auto clean = RunCommand(Jetdb("check " + Quote(source)));
  EXPECT_EQ(clean.exit_code, 0) << clean.out;
  EXPECT_NE(clean.out.find("0 problems"), std::string::npos) << clean.out;

  // Page 1 row 0 is the free-page map: marking every page free makes every
  // owned page owned twice.
  std::vector<uint8_t> bytes = jet_test::ReadWholeFile(source);
  const size_t page1 = 4096;
  const size_t map = page1 + (bytes[page1 + 14] | (bytes[page1 + 15] << 8));
  for (size_t i = map + 5; i < map + 9; ++i) bytes[i] = 0xFF;
  const std::string damaged = jet_test::WriteScratchFile("check_cli.mdb", bytes);
  auto bad = RunCommand(Jetdb("check " + Quote(damaged)));
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.out.find("problem: pages: page 2: page is owned twice"), std::string::npos) << bad.out;
}

TEST(JetdbCheckTest, BaselineAcceptsPagesLeftOverBefore) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string source = jet_test::CorpusFile("jackcess/testV2000.mdb");
  ASSERT_FALSE(source.empty());
  auto plain = RunCommand(Jetdb("check " + Quote(source)));
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_NE(plain.out.find("owned by nothing"), std::string::npos);
  auto accepted = RunCommand(Jetdb("check " + Quote(source) + " --baseline " + Quote(source)));
  EXPECT_EQ(accepted.exit_code, 0) << accepted.out;
  EXPECT_NE(accepted.out.find("accepted as left over before"), std::string::npos);
}

// jetdb create makes a file that mdbtools reads: the same system tables
// and indexes (mdb-schema) as an Access-written empty file, every system
// table exported, the catalog rows counted; and jetdb check passes.
TEST(JetdbCreateTest, NewFileReadsInMdbtools) {
  JET_TEST_REQUIRE_CORPUS();
  if (RunCommand("command -v mdb-schema >/dev/null 2>&1").exit_code != 0) {
    GTEST_SKIP() << "mdbtools not installed";
  }
  const std::string reference = jet_test::CorpusFile("jackcess/emptyJet4.mdb");
  ASSERT_FALSE(reference.empty());
  for (const char* password : {"", "s3cret"}) {
    SCOPED_TRACE(password);
    std::string path = jet_test::WriteScratchFile("create_cli.mdb", {});
    std::remove(path.c_str());
    const std::string pw = *password ? std::string(" --password ") + password : "";
    ASSERT_EQ(RunCommand(Jetdb("create " + Quote(path) + pw)).exit_code, 0);
    EXPECT_EQ(RunCommand(Jetdb("create " + Quote(path) + " 2>/dev/null")).exit_code, 1);
    auto check = RunCommand(Jetdb("check " + Quote(path) + pw));
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(RunCommand("mdb-tables -1 -S " + Quote(path)).out,
              "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\n");
    for (const char* table : {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}) {
      SCOPED_TRACE(table);
      auto ours = RunCommand("mdb-schema --indexes -T " + std::string(table) + " " + Quote(path));
      auto theirs = RunCommand("mdb-schema --indexes -T " + std::string(table) + " " + Quote(reference));
      EXPECT_EQ(ours.exit_code, 0);
      EXPECT_EQ(ours.out, theirs.out);
      auto exported = RunCommand("mdb-export " + Quote(path) + " " + table);
      EXPECT_EQ(exported.exit_code, 0);
      EXPECT_FALSE(exported.out.empty());
    }
    auto names = RunCommand("mdb-export " + Quote(path) + " MSysObjects | cut -d, -f3");
    EXPECT_EQ(names.out,
              "Name\n\"Tables\"\n\"Databases\"\n\"Relationships\"\n\"MSysDb\"\n\"MSysObjects\"\n"
              "\"MSysACEs\"\n\"MSysQueries\"\n\"MSysRelationships\"\n");
    EXPECT_EQ(RunCommand("mdb-count " + Quote(path) + " MSysObjects").out, "8\n");
    std::remove(path.c_str());
  }
}

}  // namespace
