#include "memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace jet_test {

using platform::Status;

class MemoryFile : public platform::RandomAccessFile {
 public:
  using Node = MemoryFileSystem::Node;

  MemoryFile(std::shared_ptr<Node> node, std::string path, bool writable)
      : node_(std::move(node)), path_(std::move(path)), writable_(writable) {}
  // A closed handle lets go of its locks (unlocking what is not held is ok).
  ~MemoryFile() override {
    platform::IgnoreResult(Unlock(platform::FileLock::kWriter));
    platform::IgnoreResult(Unlock(platform::FileLock::kReaders));
  }

  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* read) override {
    const std::vector<uint8_t>& bytes = node_->bytes;
    *read = 0;
    if (offset >= bytes.size()) return Status::Ok();
    size_t n = std::min<uint64_t>(out.size(), bytes.size() - offset);
    std::memcpy(out.data(), bytes.data() + offset, n);
    *read = n;
    return Status::Ok();
  }
  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) return Status::Permission(path_ + ": opened read-only");
    std::vector<uint8_t>& bytes = node_->bytes;
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size());
    if (!data.empty()) std::memcpy(bytes.data() + offset, data.data(), data.size());
    return Status::Ok();
  }
  Status Sync() override { return Status::Ok(); }
  Status Size(uint64_t* size) override {
    *size = node_->bytes.size();
    return Status::Ok();
  }
  Status Truncate(uint64_t size) override {
    if (!writable_) return Status::Permission(path_ + ": opened read-only");
    node_->bytes.resize(size);
    return Status::Ok();
  }
  Status Lock(platform::FileLock lock, platform::LockMode mode) override {
    int i = static_cast<int>(lock);
    bool exclusive = mode == platform::LockMode::kExclusive;
    if (exclusive && !writable_) {
      return Status::Permission(path_ + ": an exclusive lock needs the file open for writing");
    }
    platform::IgnoreResult(Unlock(lock));  // a new lock replaces the one this open holds
    int others = node_->shared[i];
    if (node_->exclusive[i] || (exclusive && others > 0)) {
      return Status::Busy(platform::LockBusyMessage(path_, lock));
    }
    if (exclusive) {
      node_->exclusive[i] = true;
    } else {
      ++node_->shared[i];
    }
    held_[i] = exclusive ? 2 : 1;
    return Status::Ok();
  }
  Status Unlock(platform::FileLock lock) override {
    int i = static_cast<int>(lock);
    if (held_[i] == 2) node_->exclusive[i] = false;
    if (held_[i] == 1) --node_->shared[i];
    held_[i] = 0;
    return Status::Ok();
  }
  const std::string& path() const override { return path_; }

 private:
  std::shared_ptr<Node> node_;
  std::string path_;
  bool writable_;
  int held_[2] = {0, 0};  // 0: none, 1: shared, 2: exclusive
};

void MemoryFileSystem::Put(const std::string& path, std::vector<uint8_t> bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  files_[path] = std::move(node);
}

Status MemoryFileSystem::Open(const std::string& path, platform::OpenMode mode,
                              std::unique_ptr<platform::RandomAccessFile>* file) {
  auto it = files_.find(path);
  bool create = mode == platform::OpenMode::kCreateNew || mode == platform::OpenMode::kCreateOrTruncate;
  if (it == files_.end()) {
    if (!create) return Status::NotFound("open '" + path + "': no such file");
    it = files_.emplace(path, std::make_shared<Node>()).first;
  } else if (mode == platform::OpenMode::kCreateNew) {
    return Status::AlreadyExists("open '" + path + "': exists");
  } else if (mode == platform::OpenMode::kCreateOrTruncate) {
    it->second->bytes.clear();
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
