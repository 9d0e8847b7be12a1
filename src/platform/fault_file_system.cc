/*
 * Wraps another file system to inject failures and to simulate a power cut. Files opened here are
 * FaultFile wrappers, which ask Check before a write, sync or truncate and save the bytes about to
 * be lost in unsynced_, keyed by path. Creations, renames and deletions go to entries_ instead.
 * Syncing a file drops its undo records, and syncing a folder drops the entry changes it
 * completes. DropUnsyncedWrites then plays back what is left, newest first, to bring the base file
 * system to its last synced state.
 */
#include "platform/fault_file_system.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The folder whose entry holds path, spelled as SyncFolder callers do.
std::string EntryFolder(const std::string& path) {
  std::string folder = FolderOf(path);
  return folder.empty() ? std::string(".") : folder;
}

// Stops at one character so that the root folder "/" does not become empty.
std::string WithoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == kPathSeparator)) {
    folder.pop_back();
  }
  return folder;
}

}  // namespace

// Forwards to the base file. Write, sync and truncate consult the fault plan first; reads, size
// queries and locks go straight through and are not counted.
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
    // A plain injected failure stops here with nothing written. A torn one goes on, stores the
    // first half of the data (2048 of 4096 bytes) and still returns the error at the end.
    if (!s.ok() && !torn) return s;
    std::span<const uint8_t> part = torn ? data.first(data.size() / 2) : data;
    // Saved before the base write, so that even a write that fails partway can be undone.
    Status saved = Remember(offset, part.size());
    if (!saved.ok()) return saved;
    Status w = base_->WriteAt(offset, part);
    return w.ok() ? s : w;
  }

  Status Sync() override {
    bool torn = false;
    PLATFORM_RETURN_IF_ERROR(fs_->Check(FaultFileSystem::Op::kSync, &torn));
    PLATFORM_RETURN_IF_ERROR(base_->Sync());
    // Reached only when both the fault check and the base sync succeed. After a failed sync the
    // undo records stay, and a power cut still loses those writes.
    fs_->unsynced_.erase(path());
    return Status::Ok();
  }

  Status Size(uint64_t* size) override { return base_->Size(size); }

  Status Truncate(uint64_t size) override {
    bool torn = false;
    PLATFORM_RETURN_IF_ERROR(fs_->Check(FaultFileSystem::Op::kTruncate, &torn));
    uint64_t old_size = 0;
    PLATFORM_RETURN_IF_ERROR(base_->Size(&old_size));
    // Saves the tail that is about to be cut off, which could not be read afterwards.
    if (size < old_size) PLATFORM_RETURN_IF_ERROR(Remember(size, old_size - size));
    return base_->Truncate(size);
  }

  Status Lock(FileLock lock, LockMode mode) override { return base_->Lock(lock, mode); }
  Status Unlock(FileLock lock) override { return base_->Unlock(lock); }
  const std::string& path() const override { return base_->path(); }

 private:
  // Keeps what [offset, offset + n) holds now, so a power cut can restore it.
  Status Remember(uint64_t offset, uint64_t n) {
    uint64_t size = 0;
    PLATFORM_RETURN_IF_ERROR(base_->Size(&size));
    FaultFileSystem::Undo undo{offset, {}, size};
    // Only bytes that exist can be saved. Writing 20 bytes at offset 90 of a 100-byte file keeps
    // 10 bytes and old_size 100; a write starting at or past the end keeps the size alone, which
    // is enough to cut the file back.
    if (offset < size) {
      undo.old_bytes.resize(static_cast<size_t>(std::min<uint64_t>(n, size - offset)));
      size_t got = 0;
      PLATFORM_RETURN_IF_ERROR(base_->ReadAt(offset, undo.old_bytes, &got));
      undo.old_bytes.resize(got);
    }
    fs_->unsynced_[path()].push_back(std::move(undo));
    return Status::Ok();
  }

  // Not owned. Writes, syncs and truncates use it, so the FaultFileSystem must outlive the files
  // it opened.
  FaultFileSystem* fs_;
  std::unique_ptr<RandomAccessFile> base_;
};

FaultFileSystem::FaultFileSystem(FileSystem* base) : base_(base) {}
FaultFileSystem::~FaultFileSystem() = default;

// Replaces the previous plan, including a sticky failure in progress. With nth 3, two operations
// of kind op pass and the third fails; an nth of 0 arms nothing.
void FaultFileSystem::FailOn(Op op, int nth, Status error, bool sticky, bool torn) {
  armed_op_ = op;
  armed_countdown_ = nth;
  armed_error_ = std::move(error);
  armed_sticky_ = sticky;
  // Only WriteAt acts on the torn flag, so it is dropped for the other operations.
  armed_torn_ = torn && op == Op::kWrite;
  failing_ = false;
}

// Leaves the operation counts and the undo records alone: only the injected errors stop.
void FaultFileSystem::ClearFaults() {
  armed_countdown_ = 0;
  failing_ = false;
}

int FaultFileSystem::Count(Op op) const { return counts_[static_cast<int>(op)]; }

Status FaultFileSystem::Check(Op op, bool* torn) {
  // Counted before the outcome is known, so failed attempts are included in Count.
  ++counts_[static_cast<int>(op)];
  *torn = false;
  // Once a sticky fault has fired, each checked operation fails, whatever its kind. These later
  // failures are never torn, so they write nothing.
  if (failing_) return armed_error_;
  // The countdown falls only for the armed kind. At 0 the fault is used up, and without sticky the
  // next operation succeeds.
  if (armed_countdown_ > 0 && op == armed_op_ && --armed_countdown_ == 0) {
    failing_ = armed_sticky_;
    *torn = armed_torn_;
    return armed_error_;
  }
  return Status::Ok();
}

// Rebuilds in memory what the file held at its last sync, without changing the file: reads its
// present bytes, then lays the saved ones over them.
Status FaultFileSystem::SyncedBytes(const std::string& path, std::vector<uint8_t>* out) {
  std::unique_ptr<RandomAccessFile> file;
  PLATFORM_RETURN_IF_ERROR(base_->Open(path, OpenMode::kReadOnly, &file));
  uint64_t size = 0;
  PLATFORM_RETURN_IF_ERROR(file->Size(&size));
  out->resize(static_cast<size_t>(size));
  size_t got = 0;
  PLATFORM_RETURN_IF_ERROR(file->ReadAt(0, *out, &got));
  out->resize(got);
  auto it = unsynced_.find(path);
  if (it == unsynced_.end() || it->second.empty()) return Status::Ok();
  // Newest first, so that where writes overlap the oldest saved bytes, those of the synced state,
  // are laid down last and win.
  for (auto u = it->second.rbegin(); u != it->second.rend(); ++u) {
    size_t end = static_cast<size_t>(u->offset) + u->old_bytes.size();
    // A later truncate may have left the file shorter than the range an earlier record covers.
    if (out->size() < end) out->resize(end);
    if (!u->old_bytes.empty()) {
      std::memcpy(out->data() + u->offset, u->old_bytes.data(), u->old_bytes.size());
    }
  }
  // The oldest record holds the size before the first unsynced change, which cuts off what was
  // appended since.
  out->resize(static_cast<size_t>(it->second.front().old_size));
  return Status::Ok();
}

// Goes through base_, so putting a file back neither triggers a fault nor leaves new undo records.
Status FaultFileSystem::Restore(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<RandomAccessFile> file;
  PLATFORM_RETURN_IF_ERROR(base_->Open(path, OpenMode::kCreateOrTruncate, &file));
  PLATFORM_RETURN_IF_ERROR(file->WriteAt(0, bytes));
  return file->Sync();
}

void FaultFileSystem::AddEntryChange(EntryChange change) {
  // A rename within one folder names that folder twice; one entry is enough.
  std::sort(change.folders.begin(), change.folders.end());
  change.folders.erase(std::unique(change.folders.begin(), change.folders.end()),
                       change.folders.end());
  entries_.push_back(std::move(change));
}

Status FaultFileSystem::DropUnsyncedWrites() {
  // File contents come before folder entries, because unsynced_ is keyed by the present names, and
  // undoing a rename or creation first would move or remove those files.
  for (auto& [path, undos] : unsynced_) {
    if (undos.empty() || !base_->PathExists(path)) continue;
    std::unique_ptr<RandomAccessFile> file;
    PLATFORM_RETURN_IF_ERROR(base_->Open(path, OpenMode::kReadWrite, &file));
    for (auto it = undos.rbegin(); it != undos.rend(); ++it) {
      if (!it->old_bytes.empty()) PLATFORM_RETURN_IF_ERROR(file->WriteAt(it->offset, it->old_bytes));
    }
    // Comes after the writes, which may themselves have lengthened the file past its synced size.
    PLATFORM_RETURN_IF_ERROR(file->Truncate(undos.front().old_size));
    PLATFORM_RETURN_IF_ERROR(file->Sync());
  }
  unsynced_.clear();
  // Then the folder entries, newest change first.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    switch (it->kind) {
      case EntryChange::Kind::kCreated:
        if (base_->PathExists(it->path)) PLATFORM_RETURN_IF_ERROR(base_->Delete(it->path));
        break;
      case EntryChange::Kind::kRenamed:
        // Moves the file back before the replaced one is restored, since both need the same path.
        if (base_->PathExists(it->path)) PLATFORM_RETURN_IF_ERROR(base_->Rename(it->path, it->from));
        if (it->replaced) PLATFORM_RETURN_IF_ERROR(Restore(it->path, it->kept));
        break;
      case EntryChange::Kind::kDeleted:
        PLATFORM_RETURN_IF_ERROR(Restore(it->path, it->kept));
        break;
    }
  }
  entries_.clear();
  return Status::Ok();
}

Status FaultFileSystem::Open(const std::string& path, OpenMode mode,
                             std::unique_ptr<RandomAccessFile>* file) {
  if (read_only_ && mode != OpenMode::kReadOnly) {
    return Status::Permission("cannot open '" + path + "' for writing: read-only (injected)");
  }
  std::unique_ptr<RandomAccessFile> base;
  // Asked before the base file is opened, because opening may create it and a new file could no
  // longer be told from an old one.
  bool exists = base_->PathExists(path);
  if (mode == OpenMode::kCreateOrTruncate && exists) {
    // Truncating an existing file is a write like any other: keep its bytes.
    PLATFORM_RETURN_IF_ERROR(base_->Open(path, OpenMode::kReadWrite, &base));
    auto wrapped = std::make_unique<FaultFile>(this, std::move(base));
    // Uses the wrapper's Truncate, not the base's, so the old bytes are saved and an armed
    // truncate fault can make this Open fail.
    PLATFORM_RETURN_IF_ERROR(wrapped->Truncate(0));
    *file = std::move(wrapped);
    return Status::Ok();
  }
  PLATFORM_RETURN_IF_ERROR(base_->Open(path, mode, &base));
  if (!exists && (mode == OpenMode::kCreateNew || mode == OpenMode::kCreateOrTruncate)) {
    EntryChange change{EntryChange::Kind::kCreated, path, {}, {}, false, {EntryFolder(path)}};
    AddEntryChange(std::move(change));
  }
  *file = std::make_unique<FaultFile>(this, std::move(base));
  return Status::Ok();
}

Status FaultFileSystem::CopyPermissions(const std::string& from, const std::string& to) {
  if (read_only_) return Status::Permission("cannot change '" + to + "': read-only (injected)");
  return base_->CopyPermissions(from, to);
}

Status FaultFileSystem::Delete(const std::string& path) {
  if (read_only_) return Status::Permission("cannot delete '" + path + "': read-only (injected)");
  EntryChange change{EntryChange::Kind::kDeleted, path, {}, {}, false, {EntryFolder(path)}};
  // Must run before the delete. It keeps the synced bytes, not the present ones, because that is
  // what a power cut would bring back.
  if (base_->FindFile(path)) PLATFORM_RETURN_IF_ERROR(SyncedBytes(path, &change.kept));
  PLATFORM_RETURN_IF_ERROR(base_->Delete(path));
  // The kept copy already has these records applied. Left here, they would be played onto a later
  // file of the same name.
  unsynced_.erase(path);
  AddEntryChange(std::move(change));
  return Status::Ok();
}

Status FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  if (read_only_) return Status::Permission("cannot rename '" + from + "': read-only (injected)");
  EntryChange change{EntryChange::Kind::kRenamed, to, from, {}, false,
                     {EntryFolder(from), EntryFolder(to)}};
  if (base_->FindFile(to) && from != to) {
    PLATFORM_RETURN_IF_ERROR(SyncedBytes(to, &change.kept));
    change.replaced = true;
  }
  PLATFORM_RETURN_IF_ERROR(base_->Rename(from, to));
  // The records of the replaced file are already worked into change.kept. Those of the moved file
  // follow it to its new name below, so its unsynced writes can still be undone.
  unsynced_.erase(to);
  auto it = unsynced_.find(from);
  if (it != unsynced_.end()) {
    unsynced_[to] = std::move(it->second);
    unsynced_.erase(it);
  }
  AddEntryChange(std::move(change));
  return Status::Ok();
}

Status FaultFileSystem::SyncFolder(const std::string& path) {
  // The base sync comes first: if it fails, the changes stay recorded and can still be undone.
  PLATFORM_RETURN_IF_ERROR(base_->SyncFolder(path));
  std::string folder = WithoutTrailingSeparators(path);
  for (EntryChange& change : entries_) {
    auto& f = change.folders;
    f.erase(std::remove_if(f.begin(), f.end(),
                           [&](const std::string& x) { return WithoutTrailingSeparators(x) == folder; }),
            f.end());
  }
  // A change becomes permanent only when no folder is left to sync. A rename from one folder to
  // another needs both synced, and until then it is undone as a whole.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const EntryChange& c) { return c.folders.empty(); }),
                 entries_.end());
  return Status::Ok();
}

}  // namespace platform
