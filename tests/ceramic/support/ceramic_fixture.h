// The ceramic tests' fixture: a scratch folder, the system code page set to
// GBK (texts are UTF-8 whatever it is: the tests show it does not matter),
// the open-library table filled and emptied.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "ceramic_library.h"

namespace ceramic_test {

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the files in the folder, sorted.
  std::vector<std::string> Files() const;

 private:
  std::string path_;
};

// GBK as the system code page while alive; the previous one afterwards.
class ScopedGbk {
 public:
  ScopedGbk();
  ~ScopedGbk();
  bool ok() const { return ok_; }

 private:
  platform::CodePage gbk_;
  bool ok_ = false;
};

// The open-library table emptied at construction and destruction; the
// layer's message boxes collected instead of shown.
class LibrarySession {
 public:
  LibrarySession();
  ~LibrarySession();
  // RegisterLibrary on each path in order, then SetAllFileFolders(folder).
  bool Open(const std::vector<std::string>& paths, const std::string& folder);
  // Closes every library (so the files can be read back).
  void Close();
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::vector<std::string> messages_;
};

// Base of the ceramic tests: GBK as the system code page, a scratch folder
// with a "files" folder for binary columns, the open-library table emptied
// before and after.
class CeramicTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Creates path (in the scratch folder) with rows; fails the test on error.
  std::string Library(const std::string& name, const std::map<std::string, std::vector<Row>>& rows,
                      const LibraryShape& shape = {});
  // Registers the named libraries at positions 0, 1, ... with the files folder.
  void Open(const std::vector<std::string>& paths);
  std::string FilesFolder() const { return scratch_ / "files"; }
  std::vector<std::string> FilesLeft() const;

  ScopedGbk gbk_;
  ScratchFolder scratch_;
  LibrarySession session_;
};

}  // namespace ceramic_test
