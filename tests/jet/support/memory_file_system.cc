#include "memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace jet_test {

using platform::Status;

namespace {

class MemoryFile : public platform::RandomAccessFile {
 public:
  MemoryFile(std::shared_ptr<std::vector<uint8_t>> bytes, std::string path, bool writable)
      : bytes_(std::move(bytes)), path_(std::move(path)), writable_(writable) {}

  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* read) override {
    *read = 0;
    if (offset >= bytes_->size()) return Status::Ok();
    size_t n = std::min<uint64_t>(out.size(), bytes_->size() - offset);
    std::memcpy(out.data(), bytes_->data() + offset, n);
    *read = n;
    return Status::Ok();
  }
  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) return Status::Permission(path_ + ": opened read-only");
    if (bytes_->size() < offset + data.size()) bytes_->resize(offset + data.size());
    std::memcpy(bytes_->data() + offset, data.data(), data.size());
    return Status::Ok();
  }
  Status Sync() override { return Status::Ok(); }
  Status Size(uint64_t* size) override {
    *size = bytes_->size();
    return Status::Ok();
  }
  Status Truncate(uint64_t size) override {
    if (!writable_) return Status::Permission(path_ + ": opened read-only");
    bytes_->resize(size);
    return Status::Ok();
  }
  Status LockExclusive() override { return Status::Ok(); }
  Status Unlock() override { return Status::Ok(); }
  const std::string& path() const override { return path_; }

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  std::string path_;
  bool writable_;
};

}  // namespace

void MemoryFileSystem::Put(const std::string& path, std::vector<uint8_t> bytes) {
  files_[path] = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
}

Status MemoryFileSystem::Open(const std::string& path, platform::OpenMode mode,
                              std::unique_ptr<platform::RandomAccessFile>* file) {
  auto it = files_.find(path);
  bool create = mode == platform::OpenMode::kCreateNew || mode == platform::OpenMode::kCreateOrTruncate;
  if (it == files_.end()) {
    if (!create) return Status::NotFound("open '" + path + "': no such file");
    it = files_.emplace(path, std::make_shared<std::vector<uint8_t>>()).first;
  } else if (mode == platform::OpenMode::kCreateNew) {
    return Status::AlreadyExists("open '" + path + "': exists");
  } else if (mode == platform::OpenMode::kCreateOrTruncate) {
    it->second->clear();
  }
  *file = std::make_unique<MemoryFile>(it->second, path, mode != platform::OpenMode::kReadOnly);
  return Status::Ok();
}

bool MemoryFileSystem::PathExists(const std::string& path) { return files_.count(path) != 0; }
bool MemoryFileSystem::FindFile(const std::string& path) { return files_.count(path) != 0; }

Status MemoryFileSystem::Delete(const std::string& path) {
  return files_.erase(path) ? Status::Ok() : Status::NotFound("delete '" + path + "'");
}

Status MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return Status::NotFound("rename '" + from + "'");
  files_[to] = it->second;
  files_.erase(from);
  return Status::Ok();
}

Status MemoryFileSystem::CreateFolder(const std::string&) { return Status::Ok(); }
Status MemoryFileSystem::SyncFolder(const std::string&) { return Status::Ok(); }

}  // namespace jet_test
