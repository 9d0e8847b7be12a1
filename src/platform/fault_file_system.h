// FaultFileSystem: a FileSystem wrapper for tests that fails chosen
// operations and simulates a power cut.
//
// Every file opened through it counts its writes and syncs. A test arms a
// fault ("the 3rd write from now fails with NoSpace"); the armed operation
// then reports the error without touching the file (or, for a torn write,
// after writing the first half). Until a file is synced, the wrapper keeps
// the bytes each write replaced, and until a folder is synced it keeps each
// change to the folder's entries (a file created, renamed or deleted), so
// DropUnsyncedWrites() can show what a disk that loses its cache in a power
// cut would: every file as at its last sync (or its opening), a file created
// since its folder's last sync gone, a rename undone (the file it replaced
// back), a deleted file back as at its last sync. A deleted or replaced
// file's synced bytes are held in memory until its folder is synced: meant
// for test-sized files.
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
  // A read-only medium (or a folder the user may not change): every open
  // for writing, creation, rename and deletion fails with Permission.
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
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
  Status SyncFolder(const std::string& path) override;
  Status CopyPermissions(const std::string& from, const std::string& to) override;
  bool HeldByOthers(const std::string& path, HoldProbe probe) override {
    return base_->HeldByOthers(path, probe);
  }

  // Folder entries changed and not yet made durable by a SyncFolder.
  size_t unsynced_entry_changes() const { return entries_.size(); }

 private:
  friend class FaultFile;

  // One replaced range of a file, in the order the writes happened.
  struct Undo {
    uint64_t offset;
    std::vector<uint8_t> old_bytes;  // what the range held before
    uint64_t old_size;               // the file's size before the write
  };

  // One change to folder entries not yet made durable.
  struct EntryChange {
    enum class Kind { kCreated, kRenamed, kDeleted };
    Kind kind;
    std::string path;  // the file created; the new name; the name deleted
    std::string from;  // kRenamed: the old name
    // kDeleted: the file as at its last sync; kRenamed: the file the rename
    // replaced, as at its last sync (when `replaced`).
    std::vector<uint8_t> kept;
    bool replaced = false;
    std::vector<std::string> folders;  // still to be synced
  };

  // The file's bytes as at its last sync: what a power cut would leave.
  Status SyncedBytes(const std::string& path, std::vector<uint8_t>* out);
  void AddEntryChange(EntryChange change);
  // Puts a file back with exactly these bytes, durably.
  Status Restore(const std::string& path, const std::vector<uint8_t>& bytes);

  // Called by FaultFile before each operation; a failed Status means the
  // operation must not run. *torn is set when a write should store half.
  Status Check(Op op, bool* torn);

  FileSystem* base_;
  std::map<std::string, std::vector<Undo>> unsynced_;
  std::vector<EntryChange> entries_;  // in the order they happened
  int counts_[3] = {0, 0, 0};
  Op armed_op_ = Op::kWrite;
  int armed_countdown_ = 0;  // 0: nothing armed
  Status armed_error_;
  bool armed_sticky_ = false;
  bool armed_torn_ = false;
  bool failing_ = false;  // a sticky fault has fired
  bool read_only_ = false;
};

}  // namespace platform
