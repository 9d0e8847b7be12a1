// What RunLibraryTask does before a backup or restore touches a library:
// it takes the library's lock (another holder past the wait: the library is
// left alone, one message says so), and a restore refuses a library in use
// (its users file or the library itself held by another program: the
// library is left as it was, one message names its users). The restore
// and the file system's hold probe are stand-ins; the lock and the files
// are real.
#include "app/library_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/library_users.h"
#include "platform/file_system.h"
#include "platform/library_lock.h"
#include "platform/message_box.h"
#include "../support/forwarding_file_system.h"

namespace {

namespace fs = std::filesystem;
using platform::FileSystem;
using platform::HoldProbe;
using platform::Status;

constexpr std::chrono::milliseconds kShortWait{100};

// The real file system, with the hold probe answering from a list.
class HeldFileSystem final : public test_files::ForwardingFileSystem {
 public:
  explicit HeldFileSystem(std::set<std::string> held) : held_(std::move(held)) {}
  bool HeldByOthers(const std::string& path, HoldProbe) override { return held_.count(path) != 0; }

 private:
  std::set<std::string> held_;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string UsersEntry(std::string computer, std::string user) {
  computer.resize(kUsersFileNameBytes, '\0');
  user.resize(kUsersFileNameBytes, ' ');
  return computer + user;
}

// The stand-in restore: counts its calls and whether the library's lock
// was held while it ran.
int g_restores = 0;
bool g_locked_while_restoring = false;
int CountingRestore(const std::string&, const std::string& library_path, bool) {
  ++g_restores;
  platform::LibraryLock other;
  g_locked_while_restoring =
      other.Acquire(library_path, std::chrono::milliseconds(0)).code() == platform::StatusCode::kBusy;
  return 1;
}

std::vector<std::string> LogLines(const fs::path& log) {
  std::vector<std::string> lines;
  std::istringstream in(Read(log));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RunLibraryTask, ALockedOrUsedLibraryIsLeftAsItWas) {
  const fs::path dir = fs::temp_directory_path() /
                       ("library-task-" + std::to_string(std::random_device{}()));
  const std::string library = (dir / "00000000.mdb").string();
  const std::string update = (dir / "upgrade.mdb").string();
  const std::string users_file = UsersFilePath(library);
  const fs::path log = dir.parent_path() / (dir.filename().string() + ".log");
  const std::string users_bytes = UsersEntry("PC-01", "alice") + UsersEntry("PC-02", "bob");
  const std::string in_use_with_names =
      "ceramic library '" + library +
      "' is in use (PC-01 alice, PC-02 bob): close the program that uses it and run the update again";
  const std::string in_use_without_names =
      "ceramic library '" + library + "' is in use: close the program that uses it and run the update again";
  const std::string busy =
      "ceramic library '" + library + "' is left as it is: another library updater is working on it";

  struct Case {
    const char* name;
    const char* type;
    bool users_file_there;
    std::set<std::string> held;
    bool lock_held;
    bool restored;
    bool backed_up;
    std::string message;  // the one log line; empty: none
  };
  const Case cases[] = {
      {"restore, users file held: its users named", "restore", true, {users_file}, false, false,
       false, in_use_with_names},
      {"restore, library held: named without users", "restore", false, {library}, false, false,
       false, in_use_without_names},
      {"restore, both held", "restore", true, {users_file, library}, false, false, false,
       in_use_with_names},
      {"restore, users file nobody holds: restored", "restore", true, {}, false, true, false, ""},
      {"restore, lock held by another updater", "restore", false, {}, true, false, false, busy},
      {"backup, lock held by another updater", "backup", false, {}, true, false, false, busy},
      {"backup of a library in use: made", "backup", true, {users_file, library}, false, false,
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::remove(log);
    Write(library, "library bytes");
    Write(update, "update image");
    if (c.users_file_there) Write(users_file, users_bytes);
    platform::LibraryLock other;
    if (c.lock_held) {
      ASSERT_TRUE(other.Acquire(library, std::chrono::milliseconds(0)).ok());
    }

    HeldFileSystem held(c.held);
    FileSystem::SetDefault(&held);
    platform::SetMessageOptions({log.string(), true});
    g_restores = 0;
    g_locked_while_restoring = false;
    const std::string tail = std::string("<type>") + c.type + "</type>";
    RunLibraryTask(tail.c_str(), c.type, "ceramic library", update, library, CountingRestore,
                   kShortWait);
    platform::SetMessageOptions({});
    FileSystem::SetDefault(nullptr);
    other.Release();

    EXPECT_EQ(g_restores, c.restored ? 1 : 0);
    if (c.restored) {
      EXPECT_TRUE(g_locked_while_restoring);
    }
    EXPECT_EQ(Read(library), "library bytes");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    std::set<std::string> want = {"00000000.mdb", "upgrade.mdb"};
    if (c.users_file_there) want.insert("00000000.ldb");
    if (c.backed_up) want.insert("00000000.mdb.bak");
    EXPECT_EQ(names, want);
    if (c.users_file_there) {
      EXPECT_EQ(Read(users_file), users_bytes);
    }
    const std::vector<std::string> lines = LogLines(log);
    if (c.message.empty()) {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(": " + c.message), std::string::npos) << lines[0];
    }
  }
  fs::remove_all(dir);
  fs::remove(log);
}

}  // namespace
