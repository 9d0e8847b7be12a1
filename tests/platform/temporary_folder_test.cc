#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/file_system.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Points $TMPDIR at a fresh folder for the test and puts it back after.
class TemporaryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TMPDIR");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    base_ = fs::temp_directory_path() / ("tmpdir-test-" + std::to_string(getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
    setenv("TMPDIR", (base_.string() + "/").c_str(), 1);
    private_ = base_ / ("libupdater-" + std::to_string(geteuid()));
  }
  void TearDown() override {
    if (had_old_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::remove_all(base_);
  }

  fs::path base_;
  fs::path private_;
  bool had_old_ = false;
  std::string old_;
  FileSystem* real_ = FileSystem::Real();
};

TEST_F(TemporaryFolderTest, MadePrivateWhenMissingAndEndsInASeparator) {
  std::string folder;
  ASSERT_TRUE(real_->TemporaryFolder(&folder).ok());
  EXPECT_EQ(folder, private_.string() + "/");
  struct stat st;
  ASSERT_EQ(lstat(private_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A second call takes the same folder.
  std::string again;
  ASSERT_TRUE(real_->TemporaryFolder(&again).ok());
  EXPECT_EQ(again, folder);
}

TEST_F(TemporaryFolderTest, OwnFolderWithLooseModeIsTightened) {
  fs::create_directories(private_);
  chmod(private_.c_str(), 0777);
  std::string folder;
  ASSERT_TRUE(real_->TemporaryFolder(&folder).ok());
  struct stat st;
  ASSERT_EQ(lstat(private_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(TemporaryFolderTest, RefusesALinkAFileOrAnotherUsersFolder) {
  fs::create_directories(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere", private_);
  std::string folder;
  EXPECT_EQ(real_->TemporaryFolder(&folder).code(), StatusCode::kPermission);
  fs::remove(private_);

  std::ofstream(private_.string()) << "x";
  EXPECT_EQ(real_->TemporaryFolder(&folder).code(), StatusCode::kPermission);
  fs::remove(private_);

  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  fs::create_directories(private_);
  ASSERT_EQ(chown(private_.c_str(), 12345, 12345), 0);
  EXPECT_EQ(real_->TemporaryFolder(&folder).code(), StatusCode::kPermission);
  EXPECT_TRUE(folder.empty());
}

TEST_F(TemporaryFolderTest, CreatingAFileDoesNotFollowALink) {
  std::string folder;
  ASSERT_TRUE(real_->TemporaryFolder(&folder).ok());
  fs::path target = base_ / "target";
  std::ofstream(target.string()) << "keep";
  fs::create_symlink(target, folder + "column.bin");
  std::unique_ptr<RandomAccessFile> file;
  EXPECT_FALSE(real_->Open(folder + "column.bin", OpenMode::kCreateOrTruncate, &file).ok());
  EXPECT_FALSE(real_->Open(folder + "column.bin", OpenMode::kCreateNew, &file).ok());
  EXPECT_EQ(fs::file_size(target), 4u);
}

}  // namespace
}  // namespace platform
