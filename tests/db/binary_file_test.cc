// Binary column files on a library of our own: a loaded file reaches the
// library's pages at Commit through its open handle, and one that cannot
// be read then as it was loaded (a failing read, a file cut or grown before
// or during the write) fails the Commit naming the file and leaves the row
// and the library file exactly as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/ado_database.h"
#include "db/ado_recordset.h"
#include "db/db_messages.h"
#include "db/error_text.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "platform/file_system.h"
#include "../support/forwarding_file_system.h"
#include "../support/seeded_bytes.h"

namespace fs = std::filesystem;

namespace {

using platform::Status;

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The real file system, with the reads of one file (opened read-only)
// counted and open handles to it tracked; `before_read` runs before each
// of them with its number (1 = the first) and may fail it.
class WatchedReads final : public test_files::ForwardingFileSystem {
 public:
  std::string watched;
  int reads = 0;
  int open = 0;
  std::function<Status(int)> before_read;

  Status Open(const std::string& path, platform::OpenMode mode,
              std::unique_ptr<platform::RandomAccessFile>* file) override {
    PLATFORM_RETURN_IF_ERROR(base()->Open(path, mode, file));
    if (path == watched && mode == platform::OpenMode::kReadOnly) {
      *file = std::make_unique<File>(this, std::move(*file));
    }
    return Status::Ok();
  }

 private:
  class File final : public test_files::ForwardingFile {
   public:
    File(WatchedReads* owner, std::unique_ptr<platform::RandomAccessFile> inner)
        : ForwardingFile(std::move(inner)), owner_(owner) {
      ++owner_->open;
    }
    ~File() override { --owner_->open; }
    Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* read) override {
      const int n = ++owner_->reads;
      if (owner_->before_read) {
        Status s = owner_->before_read(n);
        if (!s.ok()) {
          *read = 0;
          return s;
        }
      }
      return inner()->ReadAt(offset, out, read);
    }

   private:
    WatchedReads* owner_;
  };
};

// Bytes of one long-value row on a 4 KB page, and of the value a chain row holds.
constexpr size_t kSinglePageMost = 4076;
constexpr size_t kChainPiece = kSinglePageMost - 4;

class BinaryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::SetMessageSink([](const std::string&, db::MessageIcon) {});
    scratch = fs::temp_directory_path() /
              ("db_binary_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch);
    fs::create_directories(scratch / "files");
    fs::create_directories(scratch / "update");
    library = (scratch / "library.mdb").string();
    jet::CreateDatabaseOptions options;
    options.tables = {jet::NewTable{"unit",
                                    {{"id", jet::ColumnType::kInt32, 0},
                                     {"model", jet::ColumnType::kLongBinary, 0},
                                     {"code", jet::ColumnType::kBinary, 16}},
                                    {{"PrimaryKey", {"id"}, true, false, false}}}};
    ASSERT_TRUE(jet::CreateDatabase(library, options).ok());
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions open;
    open.writable = true;
    ASSERT_TRUE(jet::Database::Open(library, open, &db).ok());
    std::vector<jet::Value> row = {jet::Value::Int32(1), jet::Value::Binary(stored),
                                   jet::Value::Binary("abc")};
    jet::RowId id;
    ASSERT_TRUE(db->Insert("unit", &row, &id).ok());
    ASSERT_TRUE(db->Close().ok());
    platform::FileSystem::SetDefault(&watch);
  }
  void TearDown() override {
    platform::FileSystem::SetDefault(nullptr);
    db::SetMessageSink(nullptr);
    fs::remove_all(scratch);
  }

  std::unique_ptr<db::CADODataBase> OpenLibrary() {
    std::unique_ptr<db::CADODataBase> out;
    EXPECT_EQ(db::OpenLibraryDatabase(library, &out), 1);
    if (out) {
      EXPECT_TRUE(out->SetFileFolder((scratch / "files").string()));
    }
    return out;
  }
  // The bytes column `column` of unit 1 holds, as SaveBinaryColumn writes them.
  std::string Saved(db::CADODataBase* database, const std::string& column) {
    db::CADORecordset rs(database);
    EXPECT_TRUE(rs.Open("select * from unit where id = 1", db::RecordsetMode::kRead));
    std::string path;
    if (!rs.SaveBinaryColumn(column, "saved.bin", &path)) return std::string();
    return FileBytes(path);
  }

  const std::string stored = test_files::SeededBytes(3 * kChainPiece + 100, 1);
  fs::path scratch;
  std::string library;
  WatchedReads watch;
};

// Every form a value takes (inline, one page, chains of one and of many
// gathered writes) goes in from a file and out to a file unchanged; the
// file is read at Commit, through the handle Load opened, even when Load
// has deleted its name, and is closed when the Commit ends.
TEST_F(BinaryFileTest, FilesOfEverySizeGoInAtCommitAndComeOutTheSame) {
  auto database = OpenLibrary();
  ASSERT_TRUE(database);
  const size_t sizes[] = {1,          64,          65,          kSinglePageMost,
                          kSinglePageMost + 1, 5 * kChainPiece, 200001};
  uint32_t seed = 10;
  for (size_t size : sizes) {
    for (bool in_file_folder : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << " bytes" << (in_file_folder ? ", in the file folder" : ""));
      const fs::path file = (in_file_folder ? scratch / "files" : scratch / "update") / "1.mod";
      const std::string bytes = test_files::SeededBytes(size, ++seed);
      PutFile(file, bytes);
      watch.watched = file.string();
      watch.reads = 0;
      db::CADORecordset rs(database.get());
      ASSERT_TRUE(rs.Open("select * from unit where id = 1", db::RecordsetMode::kEdit));
      rs.BeginEdit();
      ASSERT_TRUE(rs.LoadBinaryColumn("model", file.string())) << rs.GetLastErrorText();
      EXPECT_EQ(watch.reads, 0);
      EXPECT_EQ(watch.open, 1);
      EXPECT_EQ(fs::exists(file), !in_file_folder);
      ASSERT_TRUE(rs.Commit()) << rs.GetLastErrorText();
      EXPECT_GT(watch.reads, 0);
      EXPECT_EQ(watch.open, 0);
      EXPECT_EQ(Saved(database.get(), "model"), bytes);
      fs::remove(file);
    }
  }
  // A Binary column takes a short file's bytes at once, as before.
  const fs::path code = scratch / "update" / "code.bin";
  PutFile(code, "0123456789");
  watch.watched = code.string();
  db::CADORecordset rs(database.get());
  ASSERT_TRUE(rs.Open("select * from unit where id = 1", db::RecordsetMode::kEdit));
  rs.BeginEdit();
  ASSERT_TRUE(rs.LoadBinaryColumn("code", code.string()));
  EXPECT_EQ(watch.open, 0);
  ASSERT_TRUE(rs.Commit());
  EXPECT_EQ(Saved(database.get(), "code"), "0123456789");
}

TEST_F(BinaryFileTest, AFileThatChangesOrFailsAtCommitLeavesTheRowAndTheLibrary) {
  const std::string loaded = test_files::SeededBytes(5 * kChainPiece + 10, 2);
  const fs::path file = scratch / "update" / "1.mod";
  const std::string path = file.string();
  struct Case {
    const char* name;
    // Runs between Load and Commit.
    std::function<void()> before_commit;
    std::function<Status(int)> before_read;
    std::string message;  // what the error text says about the file
  };
  const std::string cut_message = path + ": " + std::to_string(loaded.size() / 2) + " of " +
                                  std::to_string(loaded.size()) + " bytes read";
  const Case cases[] = {
      {"cut before the commit", [&] { fs::resize_file(file, loaded.size() / 2); }, nullptr,
       cut_message},
      {"grown before the commit", [&] { fs::resize_file(file, loaded.size() + 3); }, nullptr,
       path + ": " + std::to_string(loaded.size()) + " bytes loaded, the file has grown to " +
           std::to_string(loaded.size() + 3) + " while being read"},
      {"cut between two reads", nullptr,
       [&](int n) {
         if (n == 2) fs::resize_file(file, loaded.size() / 2);
         return Status::Ok();
       },
       cut_message},
      {"the first read fails", nullptr,
       [&](int n) { return n == 1 ? Status::IoError("cannot read '" + path + "': injected") : Status::Ok(); },
       "cannot read '" + path + "': injected"},
      {"a later read fails", nullptr,
       [&](int n) { return n == 4 ? Status::IoError("cannot read '" + path + "': injected") : Status::Ok(); },
       "cannot read '" + path + "': injected"},
  };
  const std::string before = FileBytes(library);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutFile(file, loaded);
    watch.watched = path;
    watch.reads = 0;
    watch.before_read = nullptr;
    {
      auto database = OpenLibrary();
      ASSERT_TRUE(database);
      db::CADORecordset rs(database.get());
      ASSERT_TRUE(rs.Open("select * from unit where id = 1", db::RecordsetMode::kEdit));
      rs.BeginEdit();
      ASSERT_TRUE(rs.WriteColumn(std::string("code"), std::string("changed")));
      ASSERT_TRUE(rs.LoadBinaryColumn("model", path));
      if (c.before_commit) c.before_commit();
      watch.before_read = c.before_read;
      EXPECT_FALSE(rs.Commit());
      watch.before_read = nullptr;
      EXPECT_EQ(rs.GetEditState(), db::kEditNone);
      EXPECT_EQ(rs.GetLastErrorCode(), db::kCodeUnspecified);
      EXPECT_NE(rs.GetLastErrorText().find(c.message), std::string::npos) << rs.GetLastErrorText();
      EXPECT_EQ(watch.open, 0);
      // Neither the loaded column nor the other one changed.
      EXPECT_EQ(Saved(database.get(), "model"), stored);
      EXPECT_EQ(Saved(database.get(), "code"), "abc");
      database->Close();
    }
    EXPECT_EQ(FileBytes(library), before);
  }
}

}  // namespace
