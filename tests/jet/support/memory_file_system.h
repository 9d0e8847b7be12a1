// MemoryFileSystem: a platform::FileSystem over byte vectors, for tests and
// fuzz targets that open many mutated databases without touching the disk.
// Its locks behave as the real ones do between open files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace jet_test {

class MemoryFileSystem : public platform::FileSystem {
 public:
  // Adds or replaces a file.
  void Put(const std::string& path, std::vector<uint8_t> bytes);

  platform::Status Open(const std::string& path, platform::OpenMode mode,
                        std::unique_ptr<platform::RandomAccessFile>* file) override;
  bool PathExists(const std::string& path) override;
  bool FindFile(const std::string& path) override;
  platform::Status Delete(const std::string& path) override;
  platform::Status Rename(const std::string& from, const std::string& to) override;
  platform::Status CreateFolder(const std::string& path) override;
  platform::Status SyncFolder(const std::string& path) override;

 private:
  // A file: its bytes and who holds its locks.
  struct Node {
    std::vector<uint8_t> bytes;
    int shared[2] = {0, 0};
    bool exclusive[2] = {false, false};
  };
  friend class MemoryFile;

  std::map<std::string, std::shared_ptr<Node>> files_;
};

}  // namespace jet_test
