// jetdb and the library updater's lock: a command that writes a database
// file fails, leaving the file as it was, while another updater holds the
// file's lock, and runs once it is let go; commands that only read run
// while it is held.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/library_lock.h"
#include "run_command.h"

namespace {

using tools_test::Jetdb;
using tools_test::Quote;
using tools_test::RunCommand;

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(JetdbLockTest, WritingCommandsWaitForTheUpdatersLock) {
  const std::filesystem::path dir = tools_test::ScratchDir("lock");
  const std::string db = (dir / "library.mdb").string();
  const std::string copy = (dir / "copy.mdb").string();
  const std::string fresh = (dir / "fresh.mdb").string();
  const std::string rows = (dir / "rows.csv").string();
  std::ofstream(rows) << "a\n1\n";
  ASSERT_EQ(RunCommand(Jetdb("create " + Quote(db))).exit_code, 0);
  ASSERT_EQ(RunCommand(Jetdb("import " + Quote(db) + " t " + Quote(rows) + " --create")).exit_code, 0);

  struct Case {
    std::string args;
    std::string written;  // the file whose lock the command takes
  };
  const Case writers[] = {
      {"sql " + Quote(db) + " \"INSERT INTO t (a) VALUES (2)\"", db},
      {"import " + Quote(db) + " t " + Quote(rows), db},
      {"compact " + Quote(db), db},
      {"compact " + Quote(db) + " " + Quote(copy), copy},
      {"create " + Quote(fresh), fresh},
  };
  for (const Case& c : writers) {
    SCOPED_TRACE(c.args);
    const std::string before = Read(db);
    platform::LibraryLock held;
    ASSERT_TRUE(held.Acquire(c.written, std::chrono::milliseconds(0)).ok());
    const auto refused = RunCommand(Jetdb(c.args) + " 2>&1");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.out.find("locked by another library updater"), std::string::npos)
        << refused.out;
    EXPECT_EQ(Read(db), before);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists(fresh));
    held.Release();
    const auto ran = RunCommand(Jetdb(c.args) + " 2>&1");
    EXPECT_EQ(ran.exit_code, 0) << ran.out;
    EXPECT_FALSE(std::filesystem::exists(platform::LibraryLock::LockPath(c.written)));
    std::filesystem::remove(copy);
    std::filesystem::remove(fresh);
  }

  platform::LibraryLock held;
  ASSERT_TRUE(held.Acquire(db, std::chrono::milliseconds(0)).ok());
  for (const std::string& reader : {"count " + Quote(db) + " t", "sql " + Quote(db) + " \"SELECT a FROM t\"",
                                    "compact " + Quote(db) + " " + Quote(copy)}) {
    const auto r = RunCommand(Jetdb(reader) + " 2>&1");
    EXPECT_EQ(r.exit_code, 0) << reader << ": " << r.out;
  }
}

}  // namespace
