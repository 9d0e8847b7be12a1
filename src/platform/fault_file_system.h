// FaultFileSystem: a FileSystem wrapper for tests that fails chosen
// operations and simulates a power cut.
//
// Every file opened through it counts its writes and syncs. A test arms a
// fault ("the 3rd write from now fails with NoSpace"); the armed operation
// then reports the error without touching the file (or, for a torn write,
// after writing the first half). Until a file is synced, the wrapper keeps
// the bytes each write replaced, so DropUnsyncedWrites() can put every file
// back to what it held at its last sync: what a disk that loses its cache in
// a power cut would show. Creations, renames and deletions are taken as
// durable at once.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class FaultFileSystem final : public FileSystem {
 public:
  enum class Op { kWrite, kSync, kTruncate };

  // REQUIRES: base outlives this object and every file opened through it.
  explicit FaultFileSystem(FileSystem* base);
  ~FaultFileSystem() override;

  // Arms a fault: the nth operation of kind `op` from now (1 = the next one)
  // fails with `error`. With `sticky`, every later operation of any kind
  // fails too (a disk that stays full or gone). With `torn` (writes only), the
  // failing write stores its first half before failing.
  void FailOn(Op op, int nth, Status error, bool sticky = false, bool torn = false);
  // Disarms every fault.
  void ClearFaults();
  // Number of operations of that kind seen since construction.
  int Count(Op op) const;

  // Puts every file written through this wrapper back to its content at its
  // last sync (or at its opening, if never synced). Files must be closed.
  Status DropUnsyncedWrites();

  Status Open(const std::string& path, OpenMode mode,
              std::unique_ptr<RandomAccessFile>* file) override;
  bool PathExists(const std::string& path) override { return base_->PathExists(path); }
  bool FindFile(const std::string& path) override { return base_->FindFile(path); }
  Status Delete(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status CreateFolder(const std::string& path) override { return base_->CreateFolder(path); }
  Status SyncFolder(const std::string& path) override { return base_->SyncFolder(path); }

 private:
  friend class FaultFile;

  // One replaced range of a file, in the order the writes happened.
  struct Undo {
    uint64_t offset;
    std::vector<uint8_t> old_bytes;  // what the range held before
    uint64_t old_size;               // the file's size before the write
  };

  // Called by FaultFile before each operation; a failed Status means the
  // operation must not run. *torn is set when a write should store half.
  Status Check(Op op, bool* torn);

  FileSystem* base_;
  std::map<std::string, std::vector<Undo>> unsynced_;
  int counts_[3] = {0, 0, 0};
  Op armed_op_ = Op::kWrite;
  int armed_countdown_ = 0;  // 0: nothing armed
  Status armed_error_;
  bool armed_sticky_ = false;
  bool armed_torn_ = false;
  bool failing_ = false;  // a sticky fault has fired
};

}  // namespace platform
