// CompactLibrary: the library compacted in place, also while the restore
// keeps it open (with commits only in its log); on every failure (a full
// disk at any write, a folder that refuses new files, a damaged library)
// the library is byte for byte what it was and nothing is left beside it.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../jet/support/corpus.h"
#include "../support/forwarding_file_system.h"
#include "ceramic/compact_library.h"
#include "db/library_table.h"
#include "jet/compact/compact.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "platform/fault_file_system.h"

namespace {

namespace fs = std::filesystem;
using jet::Value;
using platform::Status;

// The process id in the path keeps test runs at the same time apart. The folder is emptied first,
// because the tests compare its full listing and a file from an earlier run would make them fail.
std::string ScratchDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("ceramic_compact_test_" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// Sorted, because directory_iterator promises no order. Comparing the full listing catches every
// kind of left-over at once: a log, an aside file or an unfinished copy.
std::vector<std::string> FolderListing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The binary grows by ten bytes with each id (id 5 gives 2050), so rows differ in length as well
// as in content. At 2000 bytes and more, deleted rows leave enough room for a compaction to win
// back.
std::vector<Value> UnitRow(int id) {
  return {Value::Int32(id), Value::Text("unit " + std::to_string(id)),
          Value::Binary(std::string(2000 + static_cast<size_t>(id) * 10, 'm'))};
}

// A library of `rows` units of which every other one was then deleted.
std::string MakeLibrary(const std::string& dir, int rows, const std::string& password = "") {
  using T = jet::ColumnType;
  const std::string path = dir + "/00000000.mdb";
  jet::CreateDatabaseOptions c;
  c.password = password;
  jet::NewTable unit;
  unit.name = "unit";
  unit.columns = {{"id", T::kInt32}, {"name", T::kText, 64}, {"model", T::kLongBinary}};
  unit.indexes = {{"PrimaryKey", {"id"}, true}};
  c.tables = {unit};
  EXPECT_TRUE(jet::CreateDatabase(path, c).ok());
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions o;
  o.writable = true;
  o.password = password;
  EXPECT_TRUE(jet::Database::Open(path, o, &db).ok());
  // Delete takes a RowId and not the unit's id, so the RowId that each Insert reports is kept
  // under the unit's number.
  std::vector<jet::RowId> ids(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    std::vector<Value> row = UnitRow(i);
    EXPECT_TRUE(db->Insert("unit", &row, &ids[static_cast<size_t>(i)]).ok());
  }
  // Deletes the even ids and leaves the odd ones: of 60 rows, 30 remain, with ids 1, 3 and so on
  // to 59.
  for (int i = 0; i < rows; i += 2) EXPECT_TRUE(db->Delete("unit", ids[static_cast<size_t>(i)]).ok());
  EXPECT_TRUE(db->Close().ok());
  return path;
}

// The ids of the units, in table order.
std::vector<int64_t> UnitIds(jet::Database* db) {
  std::vector<int64_t> ids;
  std::shared_ptr<const jet::TableDef> def;
  EXPECT_TRUE(db->GetTable("unit", &def).ok());
  std::unique_ptr<jet::TableCursor> cursor;
  EXPECT_TRUE(db->OpenCursor(def, jet::ReadOptions{}, &cursor).ok());
  // The loop ends when Next reports no further row or fails. Column 0 is the id, since MakeLibrary
  // declares it first.
  for (bool row = false; cursor->Next(&row).ok() && row;) ids.push_back(cursor->values()[0].as_int());
  return ids;
}

// Opens the file anew, without asking for write access, so the ids come from what is stored and
// not from a database object a test still holds. A failed open is reported as a test failure and
// gives an empty list, so UnitIds never gets a null database.
std::vector<int64_t> UnitIdsOf(const std::string& path, const std::string& password = "") {
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions o;
  o.password = password;
  Status s = jet::Database::Open(path, o, &db);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return s.ok() ? UnitIds(db.get()) : std::vector<int64_t>{};
}

// A folder that refuses new names, renames and deletions (what a read-only
// folder does; the tests run as root, which the real permissions let by);
// with only_rename, just the final rename is refused.
class ReadOnlyFolder final : public test_files::ForwardingFileSystem {
 public:
  // By default every change to the folder is refused. With only_rename, creating and deleting
  // files pass through, so a compaction can write its copy in full and must then clean it up when
  // the rename fails.
  explicit ReadOnlyFolder(bool only_rename = false) : only_rename_(only_rename) {}
  Status Open(const std::string& path, platform::OpenMode mode,
              std::unique_ptr<platform::RandomAccessFile>* file) override {
    // Only the modes that make a new name are refused. Opening an existing file still works, even
    // for writing, as it does in a real read-only folder.
    if (!only_rename_ &&
        (mode == platform::OpenMode::kCreateNew || mode == platform::OpenMode::kCreateOrTruncate)) {
      return Status::Permission(path + ": the folder is read-only");
    }
    return base()->Open(path, mode, file);
  }
  Status Delete(const std::string& path) override {
    return only_rename_ ? base()->Delete(path) : Status::Permission(path + ": read-only");
  }
  // Refused in both modes, so only_rename_ is not asked here.
  Status Rename(const std::string& from, const std::string&) override {
    return Status::Permission(from + ": read-only");
  }
  Status CreateFolder(const std::string& path) override { return Status::Permission(path); }

 private:
  bool only_rename_;
};

class CompactLibraryTest : public testing::Test {
 protected:
  // The table of open libraries outlives a test. Without clearing it, the next test would find
  // libraries at positions it expects to be free.
  void TearDown() override { db::ClearLibrariesForTesting(); }
};

TEST_F(CompactLibraryTest, ConnectionStringsEndInThePassword) {
  // The password key is written even when the password is empty, and it comes last with nothing
  // after it.
  EXPECT_EQ(ceramic::CompactConnectionString("C:\\lib\\00000000.mdb", ""),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\lib\\00000000.mdb;"
            "Jet OLEDB:Database password=");
  EXPECT_EQ(ceramic::CompactConnectionString("a.mdb", "pw"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database password=pw");
}

TEST_F(CompactLibraryTest, ShrinksInPlaceAndDeletesALeftOverAsideFile) {
  const std::string dir = ScratchDir("in_place");
  const std::string path = MakeLibrary(dir, 60, "secret");
  const uint64_t before = fs::file_size(path);
  { std::unique_ptr<platform::RandomAccessFile> f;
    // An empty file stands in for an aside file left by an earlier run. The braces close its
    // handle before the compaction has to delete it.
    ASSERT_TRUE(platform::FileSystem::Real()->Open(path + ".old", platform::OpenMode::kCreateNew, &f).ok()); }
  const std::vector<int64_t> ids = UnitIdsOf(path, "secret");

  ceramic::CompactLibrary(path.c_str(), "secret");
  // Half of the 60 rows were deleted, so the compacted file must be smaller, while the ids and
  // their table order stay the same.
  EXPECT_LT(fs::file_size(path), before);
  EXPECT_EQ(UnitIdsOf(path, "secret"), ids);
  EXPECT_EQ(FolderListing(dir), std::vector<std::string>{"00000000.mdb"});
  // The password stays.
  std::unique_ptr<jet::Database> db;
  EXPECT_EQ(jet::Database::Open(path, jet::OpenOptions{}, &db).code(), platform::StatusCode::kPermission);
}

TEST_F(CompactLibraryTest, LibraryOpenInTheTableKeepsWhatTheMergeCommitted) {
  const std::string dir = ScratchDir("open");
  const std::string update = MakeLibrary(ScratchDir("open_update"), 4);
  const std::string path = MakeLibrary(dir, 40);
  // The result 1 means success and is not a position: both calls return it, yet the second library
  // is found at position 1 below. The first one is there so that the library under test is not at
  // position 0.
  ASSERT_EQ(db::RegisterLibrary(update), 1);
  ASSERT_EQ(db::RegisterLibrary(path), 1);
  db::CADODataBase* library = db::CurrentLibrary();
  ASSERT_TRUE(library != nullptr && library->IsOpen());
  // A setting of the library object and not of the file. It is compared after the compaction to
  // show that closing and opening again does not lose it.
  ASSERT_TRUE(library->SetFileFolder(dir));
  // Commits that only the log holds yet, as after a merge.
  for (int i = 100; i < 110; ++i) {
    std::vector<Value> row = UnitRow(i);
    jet::RowId id;
    ASSERT_TRUE(library->database()->Insert("unit", &row, &id).ok());
  }
  const std::vector<int64_t> ids = UnitIds(library->database());
  // Shows that the log exists before the compaction starts. A compaction that copied only the main
  // file would lose ids 100 to 109, and the comparisons below would notice.
  ASSERT_TRUE(fs::exists(jet::LogPathFor(path)));

  // A compaction that fails opens the library again all the same.
  ReadOnlyFolder read_only;
  EXPECT_FALSE(ceramic::CompactLibraryFile(path, "", &read_only).ok());
  ASSERT_TRUE(library->IsOpen());
  EXPECT_EQ(UnitIds(library->database()), ids);

  ASSERT_TRUE(ceramic::CompactLibraryFile(path, "").ok());
  // Still open at position 1, writable, current, with every committed row.
  EXPECT_EQ(db::CurrentLibrary(), library);
  ASSERT_EQ(db::LibraryAt(1), library);
  ASSERT_TRUE(library->IsOpen());
  EXPECT_EQ(library->GetFileFolder(), dir);
  EXPECT_EQ(UnitIds(library->database()), ids);
  EXPECT_TRUE(library->Execute("INSERT INTO unit (id, name) VALUES (500, 'after')"))
      << library->GetLastErrorText();
  // Closes the libraries, so that the ids are read from a fresh opening and the listing shows that
  // no log stays behind.
  db::ClearLibrariesForTesting();
  std::vector<int64_t> expected = ids;
  expected.push_back(500);
  EXPECT_EQ(UnitIdsOf(path), expected);
  EXPECT_EQ(FolderListing(dir), std::vector<std::string>{"00000000.mdb"});
}

TEST_F(CompactLibraryTest, FailuresLeaveTheLibraryAsItWas) {
  const std::string dir = ScratchDir("failures");
  const std::string path = MakeLibrary(dir, 16);
  const std::vector<uint8_t> before = jet_test::ReadWholeFile(path);

  // A trial run with no faults counts the writes one compaction of this library makes. That number
  // bounds the loop below, so a fault is placed at each write in turn.
  platform::FaultFileSystem counting(platform::FileSystem::Real());
  const std::string probe = dir + "/probe.mdb";
  jet::CompactOptions options;
  options.file_system = &counting;
  ASSERT_TRUE(jet::CompactDatabase(path, probe, options).ok());
  // The probe must go, or the folder listings below would show a second file.
  fs::remove(probe);
  const int writes = counting.Count(platform::FaultFileSystem::Op::kWrite);
  // Guards the loop: with a count near zero it would pass while testing next to nothing.
  ASSERT_GT(writes, 5);

  // A full disk at every write, staying full.
  for (int nth = 1; nth <= writes; ++nth) {
    // A new file system for each round, so that counting starts at the first write again. With nth
    // = 1 nothing gets written; with nth = writes the copy is almost finished when the disk fills
    // up. The checks on bytes and listing are ASSERTs because every round starts from the same
    // file, and a round that changed it would spoil the later ones.
    platform::FaultFileSystem full(platform::FileSystem::Real());
    full.FailOn(platform::FaultFileSystem::Op::kWrite, nth, Status::NoSpace("disk full"), true);
    EXPECT_FALSE(ceramic::CompactLibraryFile(path, "", &full).ok()) << "write #" << nth;
    ASSERT_EQ(jet_test::ReadWholeFile(path), before) << "write #" << nth;
    ASSERT_EQ(FolderListing(dir), std::vector<std::string>{"00000000.mdb"}) << "write #" << nth;
  }

  // A read-only folder, with a left-over aside file it cannot delete.
  { std::unique_ptr<platform::RandomAccessFile> f;
    ASSERT_TRUE(platform::FileSystem::Real()->Open(path + ".old", platform::OpenMode::kCreateNew, &f).ok()); }
  ReadOnlyFolder read_only;
  EXPECT_EQ(ceramic::CompactLibraryFile(path, "", &read_only).code(), platform::StatusCode::kPermission);
  EXPECT_EQ(jet_test::ReadWholeFile(path), before);
  // The old aside file is still there because its deletion was refused; nothing else may have been
  // added.
  EXPECT_EQ(FolderListing(dir), (std::vector<std::string>{"00000000.mdb", "00000000.mdb.old"}));
  fs::remove(path + ".old");

  // Only the final rename refused: the checked copy is thrown away.
  ReadOnlyFolder no_rename(/*only_rename=*/true);
  EXPECT_EQ(ceramic::CompactLibraryFile(path, "", &no_rename).code(), platform::StatusCode::kPermission);
  EXPECT_EQ(jet_test::ReadWholeFile(path), before);
  // Deleting is allowed in this mode, so the copy must be gone although the rename failed.
  EXPECT_EQ(FolderListing(dir), std::vector<std::string>{"00000000.mdb"});

  // A damaged library: its catalog page overwritten.
  std::vector<uint8_t> damaged = before;
  // Fills bytes 8200 to 12287, which is page 2 of 4096 bytes without its first eight bytes. The
  // file keeps its length and its other pages.
  std::fill(damaged.begin() + 2 * 4096 + 8, damaged.begin() + 3 * 4096, 0xEE);
  {
    std::unique_ptr<platform::RandomAccessFile> f;
    ASSERT_TRUE(platform::FileSystem::Real()->Open(path, platform::OpenMode::kReadWrite, &f).ok());
    ASSERT_TRUE(f->WriteAt(0, damaged).ok());
  }
  ceramic::CompactLibrary(path.c_str(), "");
  // Compared with the damaged bytes and not with the original ones: a library that cannot be read
  // must be left exactly as it was found.
  EXPECT_EQ(jet_test::ReadWholeFile(path), damaged);
  EXPECT_EQ(FolderListing(dir), std::vector<std::string>{"00000000.mdb"});
}

}  // namespace
