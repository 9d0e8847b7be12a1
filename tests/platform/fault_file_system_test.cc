/*
 * Checks FaultFileSystem, a wrapper over the real file system that returns injected errors and can
 * play a power cut. Tests lay out and inspect files with Put and Get, which use plain streams and
 * so bypass the wrapper, while the operations under test go through faults_. A power cut is played
 * by DropUnsyncedWrites, after which the folder should hold just what file and folder syncs had
 * made durable. Handles are closed before that call and before contents are compared.
 */
#include "platform/fault_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder with a random suffix and a new wrapper, so armed faults and
// recorded changes don't pass from one test to the next. They do last through the loops inside a
// test.
class FaultFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fault-test-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Put(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the bytes are written out
    // before Put returns.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, so tests that care about the difference also call
  // fs::exists.
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static Status Write(RandomAccessFile* f, uint64_t offset, const std::string& s) {
    return f->WriteAt(offset, std::span<const uint8_t>(
                                  reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  }
  // Counts whatever is in the folder, so a leftover temporary file shows up without its name being
  // known.
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
  FaultFileSystem faults_{FileSystem::Real()};
};

// A copy that fails anywhere leaves the old target and no temporary file.
TEST_F(FaultFileSystemTest, FailedCopyLeavesTargetUntouched) {
  struct Case {
    FaultFileSystem::Op op;
    StatusCode code;
    bool torn;
  } cases[] = {
      {FaultFileSystem::Op::kWrite, StatusCode::kNoSpace, false},
      {FaultFileSystem::Op::kWrite, StatusCode::kIoError, true},
      {FaultFileSystem::Op::kSync, StatusCode::kIoError, false},
  };
  Put(Path("lib.mdb"), std::string(5 << 20, 'n'));
  for (const Case& c : cases) {
    Put(Path("lib.mdb.bak"), "previous backup");
    // Armed for the first matching operation, and not sticky. The Put calls of the next case don't
    // touch the count, as they bypass faults_.
    faults_.FailOn(c.op, 1, Status::Error(c.code, "injected"), false, c.torn);
    Status s = faults_.CopyFile(Path("lib.mdb"), Path("lib.mdb.bak"), true);
    EXPECT_EQ(s.code(), c.code);
    EXPECT_EQ(Get(Path("lib.mdb.bak")), "previous backup");
    // The source and the old backup; a third entry would be a temporary file.
    EXPECT_EQ(EntryCount(), 2u);
  }
}

TEST_F(FaultFileSystemTest, PowerCutKeepsOnlySyncedBytes) {
  Put(Path("db"), "0123456789");
  std::unique_ptr<RandomAccessFile> f;
  ASSERT_TRUE(faults_.Open(Path("db"), OpenMode::kReadWrite, &f).ok());
  ASSERT_TRUE(Write(f.get(), 2, "ab").ok());
  // The durable state from here on is "01ab456789".
  ASSERT_TRUE(f->Sync().ok());
  ASSERT_TRUE(Write(f.get(), 4, "cd").ok());
  ASSERT_TRUE(Write(f.get(), 8, "efgh").ok());  // grows the file
  // Overlaps the unsynced "cd", so undoing must lead back to the synced "45" at offset 4 and not
  // to "cd". The file must also shrink from 12 bytes to 10.
  ASSERT_TRUE(Write(f.get(), 4, "XY").ok());
  // Closing is not syncing: the later writes are visible in the file but still lost in the power
  // cut.
  f.reset();
  EXPECT_EQ(Get(Path("db")), "01abXY67efgh");
  ASSERT_TRUE(faults_.DropUnsyncedWrites().ok());
  EXPECT_EQ(Get(Path("db")), "01ab456789");
}

// A new file: its name survives a power cut only when its folder was synced
// after it was made, and its bytes only when the file was synced.
TEST_F(FaultFileSystemTest, PowerCutKeepsANewFileOnlyWhenItsFolderWasSynced) {
  struct Case {
    bool sync_file;
    bool sync_folder;
    bool survives;
    const char* content;
  } cases[] = {
      {false, false, false, ""},
      {true, false, false, ""},
      {false, true, true, ""},
      {true, true, true, "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sync_file) + std::to_string(c.sync_folder));
    std::unique_ptr<RandomAccessFile> f;
    ASSERT_TRUE(faults_.Open(Path("new"), OpenMode::kCreateNew, &f).ok());
    ASSERT_TRUE(Write(f.get(), 0, "data").ok());
    if (c.sync_file) {
      ASSERT_TRUE(f->Sync().ok());
    }
    f.reset();
    if (c.sync_folder) {
      // The trailing slash must still name the folder that holds "new"; the rename test passes the
      // same kind of path without it.
      ASSERT_TRUE(faults_.SyncFolder(dir_.string() + "/").ok());
    }
    ASSERT_TRUE(faults_.DropUnsyncedWrites().ok());
    EXPECT_EQ(fs::exists(Path("new")), c.survives);
    if (c.survives) {
      EXPECT_EQ(Get(Path("new")), c.content);
    }
    // kCreateNew in the next case needs the name to be free. Where the power cut already took the
    // file, this does nothing.
    fs::remove(Path("new"));
  }
}

// A rename that replaced a file, and a deletion: undone by a power cut before
// the folder is synced (the replaced and the deleted file back as at their
// last sync), kept after.
TEST_F(FaultFileSystemTest, PowerCutUndoesUnsyncedRenamesAndDeletions) {
  for (bool sync_folder : {false, true}) {
    SCOPED_TRACE(sync_folder ? "folder synced" : "folder not synced");
    Put(Path("lib"), "old library");
    Put(Path("copy"), "new library");
    Put(Path("gone"), "synced");
    std::unique_ptr<RandomAccessFile> f;
    ASSERT_TRUE(faults_.Open(Path("gone"), OpenMode::kReadWrite, &f).ok());
    // Leaves "gone" with unsynced bytes before its deletion, so bringing it back must undo both:
    // the content has to be "synced" again, not "unsynced".
    ASSERT_TRUE(Write(f.get(), 0, "unsynced").ok());
    f.reset();
    ASSERT_TRUE(faults_.Rename(Path("copy"), Path("lib")).ok());
    ASSERT_TRUE(faults_.Delete(Path("gone")).ok());
    // One change for the rename and one for the deletion; the write to "gone" isn't counted, since
    // it changes no folder entry.
    EXPECT_EQ(faults_.unsynced_entry_changes(), 2u);
    if (sync_folder) {
      ASSERT_TRUE(faults_.SyncFolder(dir_.string()).ok());
      EXPECT_EQ(faults_.unsynced_entry_changes(), 0u);
    }
    ASSERT_TRUE(faults_.DropUnsyncedWrites().ok());
    if (sync_folder) {
      EXPECT_EQ(Get(Path("lib")), "new library");
      EXPECT_FALSE(fs::exists(Path("copy")));
      EXPECT_FALSE(fs::exists(Path("gone")));
    } else {
      EXPECT_EQ(Get(Path("lib")), "old library");
      EXPECT_EQ(Get(Path("copy")), "new library");
      EXPECT_EQ(Get(Path("gone")), "synced");
    }
    // Clears the names for the second round; those already absent are skipped without an error.
    for (const char* name : {"lib", "copy", "gone"}) fs::remove(Path(name));
  }
}

// CopyFile syncs the target's folder after its rename: the copy is durable.
TEST_F(FaultFileSystemTest, CopyFileSurvivesAPowerCut) {
  Put(Path("lib.mdb"), "library");
  ASSERT_TRUE(faults_.CopyFile(Path("lib.mdb"), Path("lib.mdb.bak"), true).ok());
  ASSERT_TRUE(faults_.DropUnsyncedWrites().ok());
  EXPECT_EQ(Get(Path("lib.mdb.bak")), "library");
  // Also shows that the power cut brought no temporary name back, as undoing the rename would.
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(FaultFileSystemTest, StickyFaultFailsEverythingAfter) {
  Put(Path("db"), "abc");
  std::unique_ptr<RandomAccessFile> f;
  ASSERT_TRUE(faults_.Open(Path("db"), OpenMode::kReadWrite, &f).ok());
  // Counts from this call: the first write passes, the second fails, and the last argument makes
  // the fault stay for later operations of other kinds, such as the Sync below.
  faults_.FailOn(FaultFileSystem::Op::kWrite, 2, Status::NoSpace("full"), true);
  EXPECT_TRUE(Write(f.get(), 0, "x").ok());
  EXPECT_EQ(Write(f.get(), 1, "y").code(), StatusCode::kNoSpace);
  EXPECT_EQ(f->Sync().code(), StatusCode::kNoSpace);
  faults_.ClearFaults();
  EXPECT_TRUE(f->Sync().ok());
  f.reset();
  // Only "x" arrived. The refused "y" left the 'b' at offset 1 alone.
  EXPECT_EQ(Get(Path("db")), "xbc");
}

}  // namespace
}  // namespace platform
