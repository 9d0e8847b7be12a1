// The library updater's lock on POSIX (platform/library_lock.h): one holder
// at a time, whether the other is another open in this process or another
// process; a waiter gives up with Busy after its bound and gets in when the
// holder lets go; a holder that was killed blocks nobody; the lock file
// goes with the lock; a waiter never ends up holding a file that no longer
// bears the lock's name.
#include "platform/library_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bound for waits that end when the test lets them: long enough never to
// run out on a slow machine, short enough that a fault does not hang.
constexpr milliseconds kLetInWait{60000};
constexpr milliseconds kShortWait{150};

class LibraryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("library-lock-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    library_ = (dir_ / "00000000.mdb").string();
    lock_path_ = LibraryLock::LockPath(library_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A write lock taken on the whole of an open lock file, as a holder has
  // it: 0, else errno.
  static int RawLock(int fd) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
  }

  // Descriptors of this process open on the file that `path` names now.
  static int OpensOf(const std::string& path) {
    struct stat target;
    if (stat(path.c_str(), &target) != 0) return 0;
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      struct stat st;
      if (stat(entry.path().c_str(), &st) == 0 && st.st_ino == target.st_ino &&
          st.st_dev == target.st_dev) {
        ++count;
      }
    }
    return count;
  }

  // Returns once `count` descriptors of this process are open on the lock
  // file: a waiter in another thread has opened it.
  void WaitForOpens(int count) {
    while (OpensOf(lock_path_) < count) std::this_thread::yield();
  }

  fs::path dir_;
  std::string library_;
  std::string lock_path_;
};

TEST_F(LibraryLockTest, ASecondHolderInThisProcessWaitsItsBoundAndGetsBusy) {
  LibraryLock first;
  ASSERT_TRUE(first.Acquire(library_, milliseconds(0)).ok());
  EXPECT_TRUE(first.held());
  EXPECT_TRUE(fs::exists(lock_path_));

  LibraryLock second;
  const Clock::time_point start = Clock::now();
  const Status s = second.Acquire(library_, kShortWait);
  EXPECT_GE(Clock::now() - start, kShortWait);
  EXPECT_EQ(s.code(), StatusCode::kBusy) << s.ToString();
  EXPECT_NE(s.ToString().find(library_), std::string::npos) << s.ToString();
  EXPECT_FALSE(second.held());
  // The refused one leaves the holder's file alone.
  EXPECT_TRUE(fs::exists(lock_path_));

  first.Release();
  EXPECT_FALSE(first.held());
  EXPECT_FALSE(fs::exists(lock_path_));
  ASSERT_TRUE(second.Acquire(library_, milliseconds(0)).ok());
  second.Release();
  EXPECT_FALSE(fs::exists(lock_path_));
}

// Whichever way the holder lets go while another waits on the file it has
// open, the waiter ends up holding the lock of the file that bears the
// name then, so a third comer is refused.
TEST_F(LibraryLockTest, AWaiterGetsInWhenTheHolderLetsGoAndHoldsTheFileOfTheName) {
  struct Case {
    const char* how;
    bool replace_file;  // a new file renamed over the name before the holder lets go
  };
  for (const Case& c : {Case{"holder releases (the file deleted)", false},
                        Case{"file replaced under the name, then the holder closes", true}}) {
    SCOPED_TRACE(c.how);
    // A LibraryLock lets go by deleting its file; a file put under the
    // name by someone else is held by hand.
    LibraryLock holder;
    int holder_fd = -1;
    if (c.replace_file) {
      holder_fd = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(holder_fd, 0);
      ASSERT_EQ(RawLock(holder_fd), 0);
    } else {
      ASSERT_TRUE(holder.Acquire(library_, milliseconds(0)).ok());
    }

    std::future<Status> waiter = std::async(std::launch::async, [&] {
      LibraryLock lock;
      Status s = lock.Acquire(library_, kLetInWait);
      if (!s.ok()) return s;
      // Held: a third comer must be refused, through the name as it is now.
      const int third = open(lock_path_.c_str(), O_RDWR | O_CLOEXEC);
      if (third < 0) return Status::IoError("the lock file is gone while held");
      const int err = RawLock(third);
      close(third);
      LibraryLock fourth;
      const Status refused = fourth.Acquire(library_, milliseconds(0));
      if (err == 0) return Status::IoError("the file under the name is not locked");
      if (refused.code() != StatusCode::kBusy) return Status::IoError("a second holder got in");
      return Status::Ok();
    });
    WaitForOpens(2);  // the waiter has the holder's file open

    if (c.replace_file) {
      const std::string other = (dir_ / "other").string();
      const int fd = open(other.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      close(fd);
      ASSERT_EQ(rename(other.c_str(), lock_path_.c_str()), 0);
      close(holder_fd);
    } else {
      holder.Release();
    }

    const Status s = waiter.get();
    EXPECT_TRUE(s.ok()) << s.ToString();
    EXPECT_FALSE(fs::exists(lock_path_));
  }
}

TEST_F(LibraryLockTest, AnotherProcessHoldsItUntilItReleases) {
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LibraryLock lock;
    const char got = lock.Acquire(library_, milliseconds(0)).ok() ? 'y' : 'n';
    if (write(ready[1], &got, 1) != 1) _exit(2);
    char go;
    if (read(release[0], &go, 1) != 1) _exit(3);
    lock.Release();
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');

  LibraryLock lock;
  EXPECT_EQ(lock.Acquire(library_, kShortWait).code(), StatusCode::kBusy);

  ASSERT_EQ(write(release[1], "r", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(lock_path_));
  EXPECT_TRUE(lock.Acquire(library_, milliseconds(0)).ok());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(LibraryLockTest, AHolderThatWasKilledBlocksNobody) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LibraryLock* lock = new LibraryLock();  // never released
    const char got = lock->Acquire(library_, milliseconds(0)).ok() ? 'y' : 'n';
    if (write(ready[1], &got, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  LibraryLock lock;
  EXPECT_EQ(lock.Acquire(library_, milliseconds(0)).code(), StatusCode::kBusy);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_TRUE(fs::exists(lock_path_));  // left by the killed run
  EXPECT_TRUE(lock.Acquire(library_, milliseconds(0)).ok());
  lock.Release();
  EXPECT_FALSE(fs::exists(lock_path_));
  close(ready[0]);
  close(ready[1]);
}

TEST_F(LibraryLockTest, AFolderThatIsNotThereIsAnErrorNotBusy) {
  LibraryLock lock;
  const Status s = lock.Acquire((dir_ / "missing" / "00000000.mdb").string(), kShortWait);
  EXPECT_EQ(s.code(), StatusCode::kNotFound) << s.ToString();
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace platform
