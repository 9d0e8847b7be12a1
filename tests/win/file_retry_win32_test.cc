// File operations that meet another program's momentary hold wait it out:
// a handle held without the sharing an operation needs (as a virus scanner
// or an indexer holds a file right after it changes) is released once the
// operation has met it, and the operation then succeeds; a hold that lasts
// past every wait makes the operation fail with the error it met, and a
// library replaced through a held name stays as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "app/working_copy.h"
#include "platform/file_retry.h"
#include "platform/file_system.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace {

namespace fs = std::filesystem;
using platform::FileSystem;
using platform::Status;

std::string ReadAll(const std::string& path) {
  std::ifstream in(fs::path(platform::Wide(path)), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(fs::path(platform::Wide(path)), std::ios::binary) << bytes;
}

// A hold on one file by a handle of this process, released by the retry
// observer when an operation has waited `release_after` times (never when
// negative). Counts the waits it saw.
class Hold {
 public:
  Hold(const std::string& path, DWORD share, int release_after) : release_after_(release_after) {
    handle_ = CreateFileW(platform::Wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    platform::SetFileRetryObserver([this](const char*, const std::string&, int attempt) {
      ++waits_;
      if (release_after_ >= 0 && attempt + 1 >= release_after_) Release();
    });
  }
  ~Hold() {
    platform::SetFileRetryObserver(nullptr);
    Release();
  }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  int waits() const { return waits_; }

 private:
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  int release_after_;
  std::atomic<int> waits_{0};
};

class FileRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder named beyond any ANSI code page: the wide calls must carry it.
    dir_ = fs::temp_directory_path() /
           fs::path(platform::Wide("retry-한국어-😀-" + std::to_string(std::random_device{}())));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const {
    return platform::FromWide(dir_.wstring()) + "\\" + name;
  }

  fs::path dir_;
};

TEST_F(FileRetryTest, OperationsWaitOutAHoldReleasedWhileTheyWait) {
  struct Case {
    const char* label;
    DWORD share;  // what the holder lets others do
    int release_after;
  } cases[] = {
      {"released at the first wait", FILE_SHARE_READ, 1},
      {"released at the fifth wait", FILE_SHARE_READ, 5},
      {"held without any sharing", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string from = Path("from.mdb");
    const std::string to = Path("00000000.mdb");
    WriteAll(from, "new");
    WriteAll(to, "old");
    {
      Hold hold(to, c.share, c.release_after);
      ASSERT_TRUE(hold.held());
      Status s = FileSystem::Real()->Rename(from, to);
      EXPECT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(hold.waits(), c.release_after);
    }
    EXPECT_EQ(ReadAll(to), "new");
    {
      Hold hold(to, c.share, c.release_after);
      Status s = FileSystem::Real()->Delete(to);
      EXPECT_TRUE(s.ok()) << s.ToString();
    }
    EXPECT_FALSE(fs::exists(fs::path(platform::Wide(to))));
  }
}

TEST_F(FileRetryTest, AHoldPastEveryWaitFailsWithTheErrorItMet) {
  const std::string path = Path("held.mdb");
  WriteAll(path, "kept");
  Hold hold(path, 0, /*release_after=*/-1);
  std::unique_ptr<platform::RandomAccessFile> file;
  Status s = FileSystem::Real()->Open(path, platform::OpenMode::kReadWrite, &file);
  EXPECT_EQ(s.code(), platform::StatusCode::kBusy) << s.ToString();
  EXPECT_EQ(hold.waits(), platform::kFileRetryWaits);
  EXPECT_NE(s.message().find("held.mdb"), std::string::npos) << s.message();
}

// The last step of a restore: the finished working copy renamed over the
// library while something holds the library.
TEST_F(FileRetryTest, ReplacingAHeldLibraryWaitsOrLeavesItUnchanged) {
  const std::string library = Path("00000000.mdb");
  for (int release_after : {2, -1}) {
    SCOPED_TRACE(release_after);
    WriteAll(library, "original library");
    WorkingCopy copy(library);
    ASSERT_TRUE(copy.Make().ok());
    WriteAll(copy.path(), "merged library");
    Status s;
    {
      Hold hold(library, FILE_SHARE_READ, release_after);
      s = copy.ReplaceLibrary();
    }
    if (release_after > 0) {
      EXPECT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(ReadAll(library), "merged library");
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_NE(s.message().find("the library is unchanged"), std::string::npos) << s.message();
      EXPECT_EQ(ReadAll(library), "original library");
    }
    // Nothing but the library is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
  }
}

}  // namespace
