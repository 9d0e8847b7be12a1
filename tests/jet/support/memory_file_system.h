// MemoryFileSystem: a platform::FileSystem over byte vectors, for tests and
// fuzz targets that open many mutated databases without touching the disk.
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
  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files_;
};

}  // namespace jet_test
