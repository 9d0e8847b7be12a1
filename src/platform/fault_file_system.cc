#include "platform/fault_file_system.h"

#include <algorithm>

namespace platform {

class FaultFile final : public RandomAccessFile {
 public:
  FaultFile(FaultFileSystem* fs, std::unique_ptr<RandomAccessFile> base)
      : fs_(fs), base_(std::move(base)) {}

  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* read) override {
    return base_->ReadAt(offset, out, read);
  }

  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    bool torn = false;
    Status s = fs_->Check(FaultFileSystem::Op::kWrite, &torn);
    if (!s.ok() && !torn) return s;
    std::span<const uint8_t> part = torn ? data.first(data.size() / 2) : data;
    Status saved = Remember(offset, part.size());
    if (!saved.ok()) return saved;
    Status w = base_->WriteAt(offset, part);
    return w.ok() ? s : w;
  }

  Status Sync() override {
    bool torn = false;
    PLATFORM_RETURN_IF_ERROR(fs_->Check(FaultFileSystem::Op::kSync, &torn));
    PLATFORM_RETURN_IF_ERROR(base_->Sync());
    fs_->unsynced_.erase(path());
    return Status::Ok();
  }

  Status Size(uint64_t* size) override { return base_->Size(size); }

  Status Truncate(uint64_t size) override {
    bool torn = false;
    PLATFORM_RETURN_IF_ERROR(fs_->Check(FaultFileSystem::Op::kTruncate, &torn));
    uint64_t old_size = 0;
    PLATFORM_RETURN_IF_ERROR(base_->Size(&old_size));
    if (size < old_size) PLATFORM_RETURN_IF_ERROR(Remember(size, old_size - size));
    return base_->Truncate(size);
  }

  Status LockExclusive() override { return base_->LockExclusive(); }
  Status Unlock() override { return base_->Unlock(); }
  const std::string& path() const override { return base_->path(); }

 private:
  // Keeps what [offset, offset + n) holds now, so a power cut can restore it.
  Status Remember(uint64_t offset, uint64_t n) {
    uint64_t size = 0;
    PLATFORM_RETURN_IF_ERROR(base_->Size(&size));
    FaultFileSystem::Undo undo{offset, {}, size};
    if (offset < size) {
      undo.old_bytes.resize(static_cast<size_t>(std::min<uint64_t>(n, size - offset)));
      size_t got = 0;
      PLATFORM_RETURN_IF_ERROR(base_->ReadAt(offset, undo.old_bytes, &got));
      undo.old_bytes.resize(got);
    }
    fs_->unsynced_[path()].push_back(std::move(undo));
    return Status::Ok();
  }

  FaultFileSystem* fs_;
  std::unique_ptr<RandomAccessFile> base_;
};

FaultFileSystem::FaultFileSystem(FileSystem* base) : base_(base) {}
FaultFileSystem::~FaultFileSystem() = default;

void FaultFileSystem::FailOn(Op op, int nth, Status error, bool sticky, bool torn) {
  armed_op_ = op;
  armed_countdown_ = nth;
  armed_error_ = std::move(error);
  armed_sticky_ = sticky;
  armed_torn_ = torn && op == Op::kWrite;
  failing_ = false;
}

void FaultFileSystem::ClearFaults() {
  armed_countdown_ = 0;
  failing_ = false;
}

int FaultFileSystem::Count(Op op) const { return counts_[static_cast<int>(op)]; }

Status FaultFileSystem::Check(Op op, bool* torn) {
  ++counts_[static_cast<int>(op)];
  *torn = false;
  if (failing_) return armed_error_;
  if (armed_countdown_ > 0 && op == armed_op_ && --armed_countdown_ == 0) {
    failing_ = armed_sticky_;
    *torn = armed_torn_;
    return armed_error_;
  }
  return Status::Ok();
}

Status FaultFileSystem::DropUnsyncedWrites() {
  for (auto& [path, undos] : unsynced_) {
    if (undos.empty() || !base_->PathExists(path)) continue;
    std::unique_ptr<RandomAccessFile> file;
    PLATFORM_RETURN_IF_ERROR(base_->Open(path, OpenMode::kReadWrite, &file));
    for (auto it = undos.rbegin(); it != undos.rend(); ++it) {
      if (!it->old_bytes.empty()) PLATFORM_RETURN_IF_ERROR(file->WriteAt(it->offset, it->old_bytes));
    }
    PLATFORM_RETURN_IF_ERROR(file->Truncate(undos.front().old_size));
    PLATFORM_RETURN_IF_ERROR(file->Sync());
  }
  unsynced_.clear();
  return Status::Ok();
}

Status FaultFileSystem::Open(const std::string& path, OpenMode mode,
                             std::unique_ptr<RandomAccessFile>* file) {
  std::unique_ptr<RandomAccessFile> base;
  if (mode == OpenMode::kCreateOrTruncate && base_->PathExists(path)) {
    // Truncating an existing file is a write like any other: keep its bytes.
    PLATFORM_RETURN_IF_ERROR(base_->Open(path, OpenMode::kReadWrite, &base));
    auto wrapped = std::make_unique<FaultFile>(this, std::move(base));
    PLATFORM_RETURN_IF_ERROR(wrapped->Truncate(0));
    *file = std::move(wrapped);
    return Status::Ok();
  }
  PLATFORM_RETURN_IF_ERROR(base_->Open(path, mode, &base));
  *file = std::make_unique<FaultFile>(this, std::move(base));
  return Status::Ok();
}

Status FaultFileSystem::Delete(const std::string& path) {
  PLATFORM_RETURN_IF_ERROR(base_->Delete(path));
  unsynced_.erase(path);
  return Status::Ok();
}

Status FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  PLATFORM_RETURN_IF_ERROR(base_->Rename(from, to));
  unsynced_.erase(to);
  auto it = unsynced_.find(from);
  if (it != unsynced_.end()) {
    unsynced_[to] = std::move(it->second);
    unsynced_.erase(it);
  }
  return Status::Ok();
}

}  // namespace platform
