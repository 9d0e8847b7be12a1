/*
 * Sets up and undoes the process-wide state a ceramic test relies on: a private folder, the
 * current code page, and the db layer's library table and message sink. The helpers change that
 * state in their constructors and restore or clear it in their destructors. Since members are
 * destroyed in reverse order, the session closes its libraries before the folder holding their
 * files is removed, and the code page goes last.
 */
#include "ceramic_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "db/db_messages.h"
#include "db/library_table.h"

namespace ceramic_test {

ScratchFolder::ScratchFolder() {
  // The process id separates test binaries running at once; the counter separates folders within
  // one process.
  static std::atomic<int> counter{0};
  path_ = (std::filesystem::temp_directory_path() /
           ("ceramic-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
              .string();
  // A finished process with the same id may have left a folder of this name.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> ScratchFolder::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ScopedGbk::ScopedGbk() {
  ok_ = platform::CodePage::ForName("GBK", &gbk_).ok();
  if (ok_) platform::CodePage::SetCurrent(&gbk_);
}

ScopedGbk::~ScopedGbk() {
  if (ok_) platform::CodePage::SetCurrent(nullptr);
}

LibrarySession::LibrarySession() {
  db::ClearLibrariesForTesting();
  // The sink captures this, so the destructor has to reset it before messages_ goes away.
  db::SetMessageSink([this](const std::string& text, db::MessageIcon) { messages_.push_back(text); });
}

LibrarySession::~LibrarySession() {
  db::ClearLibrariesForTesting();
  db::SetMessageSink(nullptr);
}

bool LibrarySession::Open(const std::vector<std::string>& paths, const std::string& folder) {
  for (const std::string& path : paths) {
    // Stops at the first failure; libraries registered before it stay open until the table is
    // cleared.
    if (db::RegisterLibrary(path) == 0) return false;
  }
  return db::SetAllFileFolders(folder) == 1;
}

void LibrarySession::Close() { db::ClearLibrariesForTesting(); }

}  // namespace ceramic_test

namespace ceramic_test {

void CeramicTest::SetUp() {
  // Skipping in SetUp also keeps the test body from running.
  if (!gbk_.ok()) GTEST_SKIP() << "no GBK converter on this system";
  std::filesystem::create_directories(FilesFolder());
}

std::string CeramicTest::Library(const std::string& name,
                                 const std::map<std::string, std::vector<Row>>& rows,
                                 const LibraryShape& shape) {
  const std::string path = scratch_ / name;
  platform::Status s = CreateCeramicLibrary(path, rows, shape);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return path;
}

void CeramicTest::Open(const std::vector<std::string>& paths) {
  ASSERT_TRUE(session_.Open(paths, FilesFolder()));
}

std::vector<std::string> CeramicTest::FilesLeft() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(FilesFolder())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ceramic_test
