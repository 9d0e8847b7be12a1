// A file system and a file that pass every call to another, for tests that
// change only a few of them: derive, override those, and the rest still
// reach the real file system. A header only, for the Windows test binaries
// too.
//
//   class NoRenames final : public test_files::ForwardingFileSystem {
//     Status Rename(const std::string& from, const std::string&) override {
//       return Status::Permission(from);
//     }
//   };
//
// CopyFile is not passed on: the default copy opens both files through
// this file system, so an Open or a file a test overrides sees the copy's
// reads and writes too. WriteAtGathered is not passed on for the same
// reason: the default joins the pieces and calls WriteAt.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/status.h"

namespace test_files {

class ForwardingFileSystem : public platform::FileSystem {
 public:
  // base: nullptr for the real file system.
  explicit ForwardingFileSystem(platform::FileSystem* base = nullptr)
      : base_(base != nullptr ? base : platform::FileSystem::Real()) {}

  platform::Status Open(const std::string& path, platform::OpenMode mode,
                        std::unique_ptr<platform::RandomAccessFile>* file) override {
    return base_->Open(path, mode, file);
  }
  bool PathExists(const std::string& path) override { return base_->PathExists(path); }
  bool FindFile(const std::string& path) override { return base_->FindFile(path); }
  platform::Status Delete(const std::string& path) override { return base_->Delete(path); }
  platform::Status Rename(const std::string& from, const std::string& to) override {
    return base_->Rename(from, to);
  }
  platform::Status CreateFolder(const std::string& path) override {
    return base_->CreateFolder(path);
  }
  platform::Status SyncFolder(const std::string& path) override { return base_->SyncFolder(path); }
  platform::Status CopyPermissions(const std::string& from, const std::string& to) override {
    return base_->CopyPermissions(from, to);
  }
  bool HeldByOthers(const std::string& path, platform::HoldProbe probe) override {
    return base_->HeldByOthers(path, probe);
  }
  platform::Status TemporaryFolder(std::string* folder) override {
    return base_->TemporaryFolder(folder);
  }

 protected:
  platform::FileSystem* base() const { return base_; }

 private:
  platform::FileSystem* base_;
};

class ForwardingFile : public platform::RandomAccessFile {
 public:
  explicit ForwardingFile(std::unique_ptr<platform::RandomAccessFile> inner)
      : inner_(std::move(inner)) {}

  platform::Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* read) override {
    return inner_->ReadAt(offset, out, read);
  }
  platform::Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    return inner_->WriteAt(offset, data);
  }
  platform::Status Sync() override { return inner_->Sync(); }
  platform::Status Size(uint64_t* size) override { return inner_->Size(size); }
  platform::Status Truncate(uint64_t size) override { return inner_->Truncate(size); }
  platform::Status Lock(platform::FileLock lock, platform::LockMode mode) override {
    return inner_->Lock(lock, mode);
  }
  platform::Status Unlock(platform::FileLock lock) override { return inner_->Unlock(lock); }
  const std::string& path() const override { return inner_->path(); }

 protected:
  platform::RandomAccessFile* inner() const { return inner_.get(); }

 private:
  std::unique_ptr<platform::RandomAccessFile> inner_;
};

}  // namespace test_files
