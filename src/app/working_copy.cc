#include "app/working_copy.h"

#include <span>
#include <utility>
#include <vector>

#include "jet/compact/compact.h"
#include "jet/database.h"

using platform::OpenMode;
using platform::Status;

namespace {

// Bytes moved per read and write of the copy.
constexpr size_t kCopyBufferBytes = 1u << 20;

std::string FolderToSync(const std::string& path) {
  const std::string folder = platform::FolderOf(path);
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

WorkingCopy::WorkingCopy(std::string library_path, platform::FileSystem* fs)
    : fs_(fs != nullptr ? fs : platform::FileSystem::Default()),
      library_(std::move(library_path)),
      path_(library_ + kWorkingCopySuffix) {}

WorkingCopy::~WorkingCopy() {
  if (!done_) Discard();
}

void WorkingCopy::Discard() {
  done_ = true;
  RemoveFiles();
}

void WorkingCopy::RemoveFiles() {
  // Logs first: a copy made later under the same name must never meet the
  // log of an earlier one (the engine would replay it into the new copy).
  const std::string compacting = path_ + jet::kCompactTemporarySuffix;
  for (const std::string& name :
       {jet::Database::LogPath(path_), jet::Database::LogPath(compacting), compacting, path_}) {
    // A leftover that will not go makes the step that needs its name fail:
    // the copy (made new under path_) or the compaction (which refuses a
    // log it cannot remove); that failure is what gets reported.
    if (fs_->PathExists(name)) platform::IgnoreResult(fs_->Delete(name));
  }
}

Status WorkingCopy::CopyBytes() {
  std::unique_ptr<platform::RandomAccessFile> from;
  PLATFORM_RETURN_IF_ERROR(fs_->Open(library_, OpenMode::kReadOnly, &from));
  std::unique_ptr<platform::RandomAccessFile> to;
  PLATFORM_RETURN_IF_ERROR(fs_->Open(path_, OpenMode::kCreateNew, &to));
  std::vector<uint8_t> buffer(kCopyBufferBytes);
  uint64_t offset = 0;
  for (;;) {
    size_t got = 0;
    PLATFORM_RETURN_IF_ERROR(from->ReadAt(offset, buffer, &got));
    if (got == 0) break;
    PLATFORM_RETURN_IF_ERROR(to->WriteAt(offset, std::span<const uint8_t>(buffer.data(), got)));
    offset += got;
  }
  return Status::Ok();
}

Status WorkingCopy::Make() {
  done_ = false;
  RemoveFiles();
  for (const std::string& name : {path_, jet::Database::LogPath(path_)}) {
    if (fs_->PathExists(name)) {
      return Status::IoError("cannot remove '" + name + "' left by an earlier restore");
    }
  }
  Status s = CopyBytes();
  if (!s.ok()) {
    Discard();
    return s.WithContext("cannot copy the library to '" + path_ + "'");
  }
  return Status::Ok();
}

Status WorkingCopy::ReplaceLibrary() {
  // Synced before the permissions are set: a read-only library gives a
  // read-only copy.
  std::unique_ptr<platform::RandomAccessFile> file;
  Status s = fs_->Open(path_, OpenMode::kReadWrite, &file);
  if (s.ok()) s = file->Sync();
  file.reset();
  if (s.ok()) s = fs_->CopyPermissions(library_, path_);
  if (s.ok()) s = fs_->Rename(path_, library_);
  if (!s.ok()) {
    Discard();
    return s.WithContext("the library is unchanged");
  }
  // Whatever the copy's engine left beside it under its own name goes too.
  Discard();
  s = fs_->SyncFolder(FolderToSync(library_));
  return s.ok() ? s : s.WithContext("the library is replaced");
}

bool CloseWorkingCopy(db::CADODataBase* connection, std::string* why) {
  jet::Database* database = connection->database();
  if (database == nullptr || !database->writable()) {
    *why = "the working copy could not be opened for writing";
    connection->Close();
    return false;
  }
  const Status s = database->Close();
  connection->Close();
  if (!s.ok()) {
    *why = "the merge's writes failed: " + s.ToString();
    return false;
  }
  return true;
}
