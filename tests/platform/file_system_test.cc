/*
 * Checks the real file system: copying, existence tests, gathered writes, locks between open
 * handles, and the splitting of paths. The fixture gives each test an empty folder, and its stream
 * helpers prepare and read files independently of the code under test. Failures are told apart by
 * status code, and copy tests also look at the target and the number of entries to see what was
 * left behind. The lock tests open one file several times, since locks are held by a handle.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The folder's random suffix keeps runs at the same time apart. real_ comes from
// FileSystem::Real() and is not deleted here.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fs-test-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Gives an empty string for a file that can't be opened.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
  FileSystem* real_ = FileSystem::Real();
};

TEST_F(FileSystemTest, CopyReplacesTargetAndLeavesNoTemporary) {
  // 3 MiB and three bytes, so the copy must also carry a short tail after the last round block.
  Write(Path("a.mdb"), std::string(3 << 20, 'x') + "end");
  Write(Path("a.mdb.bak"), "old");
  ASSERT_TRUE(real_->CopyFile(Path("a.mdb"), Path("a.mdb.bak"), true).ok());
  EXPECT_EQ(Read(Path("a.mdb.bak")), Read(Path("a.mdb")));
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(FileSystemTest, CopyWithoutOverwriteKeepsTarget) {
  Write(Path("a"), "new");
  Write(Path("b"), "old");
  // The refusal must come before the target is touched, as the next check shows.
  EXPECT_EQ(real_->CopyFile(Path("a"), Path("b"), false).code(), StatusCode::kAlreadyExists);
  EXPECT_EQ(Read(Path("b")), "old");
}

TEST_F(FileSystemTest, CopyOfMissingSourceChangesNothing) {
  Write(Path("b"), "old");
  EXPECT_EQ(real_->CopyFile(Path("missing"), Path("b"), true).code(), StatusCode::kNotFound);
  EXPECT_EQ(Read(Path("b")), "old");
  // Just "b": neither a temporary file nor an empty "missing" was made.
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileSystemTest, ExistsAndFindFileDifferOnFolders) {
  fs::create_directories(Path("sub"));
  // An empty file still counts as a file for FindFile.
  Write(Path("f"), "");
  EXPECT_TRUE(real_->PathExists(Path("sub")));
  EXPECT_FALSE(real_->FindFile(Path("sub")));
  EXPECT_TRUE(real_->FindFile(Path("f")));
  EXPECT_FALSE(real_->PathExists(Path("nothing")));
}

TEST_F(FileSystemTest, SecondWriterLockIsBusy) {
  Write(Path("db"), "data");
  std::unique_ptr<RandomAccessFile> a, b;
  ASSERT_TRUE(real_->Open(Path("db"), OpenMode::kReadWrite, &a).ok());
  // Both handles belong to this process, so the lock must tell open files apart; one owned by the
  // process as a whole would let b in.
  ASSERT_TRUE(real_->Open(Path("db"), OpenMode::kReadWrite, &b).ok());
  ASSERT_TRUE(a->LockExclusive().ok());
  EXPECT_EQ(b->LockExclusive().code(), StatusCode::kBusy);
  ASSERT_TRUE(a->Unlock().ok());
  EXPECT_TRUE(b->LockExclusive().ok());
}

// A gathered write lands as the joined bytes would: empty parts, more parts
// than one system call takes, past the end of the file.
TEST_F(FileSystemTest, GatheredWriteEqualsTheJoinedParts) {
  Write(Path("db"), "0123456789");
  std::vector<std::string> parts;
  std::string joined;
  for (size_t i = 0; i < 1500; ++i) {
    // Lengths run from 0 to 6 and repeat: "", "b", "cc" and so on. The 1500 parts join to 4495
    // bytes.
    parts.push_back(std::string(i % 7, static_cast<char>('a' + i % 26)));
    joined += parts.back();
  }
  std::vector<std::span<const uint8_t>> spans;
  // The spans point into the strings, so they are built only once parts has stopped growing; a
  // reallocation would leave them dangling.
  for (const std::string& p : parts) {
    spans.emplace_back(reinterpret_cast<const uint8_t*>(p.data()), p.size());
  }
  std::unique_ptr<RandomAccessFile> file;
  ASSERT_TRUE(real_->Open(Path("db"), OpenMode::kReadWrite, &file).ok());
  // Starts inside the ten old bytes and ends at 4499, so it overwrites "456789" and extends the
  // file in one call.
  ASSERT_TRUE(file->WriteAtGathered(4, spans).ok());
  // No parts at all is a success that writes nothing, even at an offset inside the file.
  ASSERT_TRUE(file->WriteAtGathered(2, {}).ok());
  file.reset();
  EXPECT_EQ(Read(Path("db")), "0123" + joined);
}

// The readers lock: any number of shared holders (read-only opens too), an
// exclusive holder alone; the two locks are independent of each other, and
// neither stops a plain read of the data.
TEST_F(FileSystemTest, ReadersLockSharedAgainstExclusive) {
  Write(Path("db"), "data");
  std::unique_ptr<RandomAccessFile> writer, reader1, reader2;
  ASSERT_TRUE(real_->Open(Path("db"), OpenMode::kReadWrite, &writer).ok());
  ASSERT_TRUE(real_->Open(Path("db"), OpenMode::kReadOnly, &reader1).ok());
  ASSERT_TRUE(real_->Open(Path("db"), OpenMode::kReadOnly, &reader2).ok());
  // Takes the writer lock, which stays held until the Unlock() near the end. The readers lock is
  // taken and dropped meanwhile without affecting it.
  ASSERT_TRUE(writer->LockExclusive().ok());
  ASSERT_TRUE(reader1->Lock(FileLock::kReaders, LockMode::kShared).ok());
  ASSERT_TRUE(reader2->Lock(FileLock::kReaders, LockMode::kShared).ok());
  // Refused because of the writer lock, although this same handle holds the readers lock.
  EXPECT_EQ(reader1->Lock(FileLock::kWriter, LockMode::kShared).code(), StatusCode::kBusy);
  EXPECT_EQ(writer->Lock(FileLock::kReaders, LockMode::kExclusive).code(), StatusCode::kBusy);
  ASSERT_TRUE(reader1->Unlock(FileLock::kReaders).ok());
  // Still busy: reader1 has let go, but reader2 holds its share.
  EXPECT_EQ(writer->Lock(FileLock::kReaders, LockMode::kExclusive).code(), StatusCode::kBusy);
  reader2.reset();  // closing lets go too
  ASSERT_TRUE(writer->Lock(FileLock::kReaders, LockMode::kExclusive).ok());
  EXPECT_EQ(reader1->Lock(FileLock::kReaders, LockMode::kShared).code(), StatusCode::kBusy);
  // Reads while writer holds both locks exclusively, and must still get all four bytes.
  uint8_t buf[4];
  size_t got = 0;
  ASSERT_TRUE(reader1->ReadAt(0, buf, &got).ok());
  EXPECT_EQ(got, 4u);
  ASSERT_TRUE(writer->Unlock(FileLock::kReaders).ok());
  EXPECT_TRUE(reader1->Lock(FileLock::kReaders, LockMode::kShared).ok());
  // Without an argument, Unlock drops the writer lock, which is why reader1 can share it next.
  ASSERT_TRUE(writer->Unlock().ok());
  EXPECT_TRUE(reader1->Lock(FileLock::kWriter, LockMode::kShared).ok());
}

// The cut is at the last slash, and only that slash is dropped: "/a//b" keeps one in its folder
// "/a/". A path ending in a slash has an empty name, and one without a slash has an empty folder.
TEST(PathParts, FolderAndName) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/a/b/c.mdb", "/a/b", "c.mdb"},
      {"c.mdb", "", "c.mdb"},
      {"/a//b", "/a/", "b"},
      {"/x/", "/x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(NameOf(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace platform
