// jetdb check and jetdb create on the command line: exit status and report.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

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

// The report's last line, "N problems; P pages, ...".
std::string SummaryLine(std::string report) {
  if (!report.empty() && report.back() == '\n') report.pop_back();
  return report.substr(report.rfind('\n') + 1);  // npos + 1: from the start
}

// Every file Access wrote checks without problems: the pages it left owned
// by nothing are one note (testV2000.mdb and the files that share its
// content hold 693 of them), and only --strict makes each one a problem.
// The Jet 3 and ACCDB files are refused.
TEST(JetdbCheckTest, AccessFilesCheckCleanWithTheirUnusedPagesNoted) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string unused_693 = "note: pages: 693 pages left unused; compaction reclaims them\n";
  int noted = 0;
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    SCOPED_TRACE(rel);
    const std::string pw =
        jet_test::PasswordFor(rel).empty() ? "" : " --password " + jet_test::PasswordFor(rel);
    const std::string path = Quote(jet_test::CorpusFile(rel));
    auto check = RunCommand(Jetdb("check " + path + pw));
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(SummaryLine(check.out).rfind("0 problems;", 0), 0u) << check.out;
    EXPECT_EQ(check.out.find("problem:"), std::string::npos) << check.out;
    if (check.out.find(unused_693) == std::string::npos) continue;
    ++noted;
    auto strict = RunCommand(Jetdb("check --strict " + path + pw));
    EXPECT_EQ(strict.exit_code, 1);
    EXPECT_EQ(SummaryLine(strict.out).rfind("693 problems;", 0), 0u) << strict.out;
    EXPECT_NE(strict.out.find("page is owned by nothing"), std::string::npos);
  }
  EXPECT_GT(noted, 0) << "no corpus file with Access's unused pages";
  for (const auto& [rel, said] : {std::pair{"jackcess/testV1997.mdb", "Jet 3"},
                                  std::pair{"mdb-reader/V2010_test.accdb", "ACCDB"}}) {
    auto refused = RunCommand(Jetdb("check " + Quote(jet_test::CorpusFile(rel)) + " 2>&1"));
    EXPECT_EQ(refused.exit_code, 1) << rel;
    EXPECT_NE(refused.out.find(said), std::string::npos) << rel << ": " << refused.out;
  }
}

struct LeakCase {
  const char* args;  // %F the file with a leaked page, %B the file before the leak
  int exit_code;
  const char* said;  // a line of the report
};

// A file of ours with one page that nothing owns (what a writer that
// leaks a page leaves): housekeeping by default, a problem with --strict
// unless the baseline left the same page unowned.
TEST(JetdbCheckTest, ALeakedPageIsAProblemOnlyWithStrict) {
  const std::string before = jet_test::WriteScratchFile("check_before.mdb", {});
  std::remove(before.c_str());
  ASSERT_EQ(RunCommand(Jetdb("create " + Quote(before))).exit_code, 0);
  ASSERT_EQ(RunCommand(Jetdb("sql " + Quote(before) +
                             " 'CREATE TABLE t (id LONG, name TEXT(20))'"
                             " \"INSERT INTO t VALUES (1, 'one')\""))
                .exit_code,
            0);
  auto clean = RunCommand(Jetdb("check --strict " + Quote(before)));
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  // The leak: one more page at the end of the file, in no map. The
  // free-page map (page 1, row 0: type, first page, bits) marks the pages
  // past the end free; the leaked page's bit is cleared.
  std::vector<uint8_t> bytes = jet_test::ReadWholeFile(before);
  const size_t leaked = bytes.size() / 4096;
  bytes.resize(bytes.size() + 4096, 0);
  const size_t page1 = 4096;
  const size_t map = page1 + (bytes[page1 + 14] | (bytes[page1 + 15] << 8));
  ASSERT_EQ(bytes[map], 0) << "an inline map";
  const size_t first = bytes[map + 1] | (bytes[map + 2] << 8);
  uint8_t& bits = bytes[map + 5 + (leaked - first) / 8];
  const auto bit = static_cast<uint8_t>(1u << ((leaked - first) % 8));
  ASSERT_NE(bits & bit, 0);
  bits = static_cast<uint8_t>(bits & ~bit);
  const std::string leak = jet_test::WriteScratchFile("check_leak.mdb", bytes);
  const std::string unowned = "problem: pages: page " + std::to_string(leaked) +
                              ": page is owned by nothing";
  const LeakCase cases[] = {
      {"check %F", 0, "note: pages: 1 page left unused; compaction reclaims it\n"},
      {"check --strict %F", 1, unowned.c_str()},
      {"check --strict --baseline %B %F", 1, unowned.c_str()},
      {"check --strict --baseline %F %F", 0,
       "note: pages: 1 pages owned by nothing, accepted as left over before\n"},
      {"check --baseline %B %F", 0, "note: pages: 1 page left unused; compaction reclaims it\n"},
  };
  for (const LeakCase& c : cases) {
    std::string args = c.args;
    for (size_t at; (at = args.find("%F")) != std::string::npos;) args.replace(at, 2, Quote(leak));
    for (size_t at; (at = args.find("%B")) != std::string::npos;) args.replace(at, 2, Quote(before));
    auto r = RunCommand(Jetdb(args));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ":\n" << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args << ":\n" << r.out;
  }
  std::remove(before.c_str());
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
    auto check = RunCommand(Jetdb("check --strict " + Quote(path) + pw));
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
