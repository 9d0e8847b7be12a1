// The Win32 hold probe (FileSystem::HeldByOthers) and the library lock on
// the real system calls: what other opens make a file held, that a
// momentary hold is waited out, and that the lock admits one holder, is
// waited for, and leaves no file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "platform/file_retry.h"
#include "platform/file_system.h"
#include "platform/library_lock.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Gives each test its own directory, named with a random number so that runs at the same time do
// not meet, holding one small file at path_ that the tests open, probe and lock.
class Win32HoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hold-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    path_ = (dir_ / "00000000.mdb").string();
    std::ofstream(path_, std::ios::binary) << "library";
  }
  // This overload of remove_all throws on failure, and Windows will not delete a file that is open
  // without delete sharing, so a test must close its handles before it ends.
  void TearDown() override { fs::remove_all(dir_); }

  // The caller owns the handle and must close it; a failed open gives INVALID_HANDLE_VALUE, not
  // null.
  HANDLE OpenOther(DWORD access, DWORD share) const {
    return CreateFileW(Wide(path_).c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(Win32HoldTest, WhatAnotherOpenMakesOfTheProbe) {
  struct Case {
    const char* name;
    DWORD access;
    DWORD share;
    bool held;
  };
  // Even a reader that shares everything counts as a hold, since its read access conflicts with an
  // opener that denies read sharing. An open for attributes only takes no part in the sharing
  // check, hence false.
  const Case cases[] = {
      {"a shared-mode database user (no delete sharing)", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"a reader sharing everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"an exclusive writer", GENERIC_READ | GENERIC_WRITE, 0, true},
      {"an open for attributes only", FILE_READ_ATTRIBUTES,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
  };
  FileSystem* fs = FileSystem::Real();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE other = OpenOther(c.access, c.share);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fs->HeldByOthers(path_, HoldProbe::kOnce), c.held);
    CloseHandle(other);
    // The hold must end with its handle, which also shows that the next case starts from a free
    // file.
    EXPECT_FALSE(fs->HeldByOthers(path_, HoldProbe::kOnce));
  }
  EXPECT_FALSE(fs->HeldByOthers((dir_ / "missing.ldb").string(), HoldProbe::kOnce));
  // The probe changes nothing.
  std::ifstream in(path_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "library");
}

TEST_F(Win32HoldTest, AMomentaryHoldIsWaitedOutAndALastingOneIsNot) {
  FileSystem* fs = FileSystem::Real();
  HANDLE other = OpenOther(GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // Let go once the probe has met the hold.
  SetFileRetryObserver([&](const char*, const std::string&, int) {
    // The check keeps a repeated call from closing the handle twice.
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    other = INVALID_HANDLE_VALUE;
  });
  EXPECT_FALSE(fs->HeldByOthers(path_, HoldProbe::kWaitOutMomentaryHolds));
  // The observer captures a local by reference and would also close the second, lasting hold, so
  // it must go before that one is opened.
  SetFileRetryObserver(nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "the probe never met the hold";

  other = OpenOther(GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fs->HeldByOthers(path_, HoldProbe::kWaitOutMomentaryHolds));
  CloseHandle(other);
}

TEST_F(Win32HoldTest, TheLibraryLockHasOneHolderAndLeavesNoFile) {
  const std::string lock_file = LibraryLock::LockPath(path_);
  LibraryLock first;
  ASSERT_TRUE(first.Acquire(path_, milliseconds(0)).ok());
  EXPECT_TRUE(fs::exists(lock_file));
  LibraryLock second;
  EXPECT_EQ(second.Acquire(path_, milliseconds(150)).code(), StatusCode::kBusy);
  first.Release();
  EXPECT_FALSE(fs::exists(lock_file));

  // A waiter gets in when the holder lets go, and holds it alone.
  ASSERT_TRUE(first.Acquire(path_, milliseconds(0)).ok());
  // Set just before the waiter's Acquire, so the release below may come before or after its first
  // try; both orders must succeed.
  std::promise<void> waiting;
  std::future<Status> waiter = std::async(std::launch::async, [&] {
    LibraryLock lock;
    waiting.set_value();
    Status s = lock.Acquire(path_, milliseconds(60000));
    if (!s.ok()) return s;
    LibraryLock third;
    if (third.Acquire(path_, milliseconds(0)).code() != StatusCode::kBusy) {
      return Status::IoError("a third holder got in");
    }
    return Status::Ok();
  });
  waiting.get_future().wait();
  first.Release();
  // Waits for the thread's result, by which time its lock has been destroyed; the file check after
  // it thus covers release by destructor.
  const Status s = waiter.get();
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_FALSE(fs::exists(lock_file));
}

}  // namespace
}  // namespace platform
