/*
 * Supplies the system-independent part of the file layer: the process-wide file system pointer,
 * path splitting, the lock offsets and messages, and default bodies for some virtual methods.
 * CopyFile is built from the object's own virtual calls, so a derived file system that keeps this
 * default sees each open, sync, rename and delete of a copy and can fail it. The installed pointer
 * and the copy counter are the shared state, and both are atomic.
 */
#include "platform/file_system.h"

#include <atomic>
#include <vector>

namespace platform {

namespace {
std::atomic<FileSystem*> g_installed{nullptr};
std::atomic<unsigned> g_copy_counter{0};

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

size_t LastSeparator(const std::string& path) {
  // The index runs one ahead of the character tested, so the unsigned counter can stop at 0
  // without wrapping. For "a/b" the match comes at i = 2 and returns 1.
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}
}  // namespace

uint64_t LockByteOffset(FileLock lock) {
  // Bit 62 still fits a signed 64-bit file offset. The readers lock takes the very next byte, so
  // the two locks never overlap.
  constexpr uint64_t kWriterLockByte = uint64_t{1} << 62;
  return lock == FileLock::kWriter ? kWriterLockByte : kWriterLockByte + 1;
}

std::string LockBusyMessage(const std::string& path, FileLock lock) {
  if (lock == FileLock::kWriter) return "'" + path + "' is being written by another program";
  return "'" + path + "' is in use by another program (reading it, or writing changes into it)";
}

FileSystem* FileSystem::Default() {
  FileSystem* fs = g_installed.load();
  return fs != nullptr ? fs : Real();
}

void FileSystem::SetDefault(FileSystem* fs) { g_installed.store(fs); }

std::string FolderOf(const std::string& path) {
  size_t pos = LastSeparator(path);
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string NameOf(const std::string& path) {
  size_t pos = LastSeparator(path);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool FileSystem::HeldByOthers(const std::string&, HoldProbe) { return false; }

Status RandomAccessFile::WriteAtGathered(uint64_t offset,
                                         std::span<const std::span<const uint8_t>> parts) {
  std::vector<uint8_t> joined;
  for (std::span<const uint8_t> part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return WriteAt(offset, joined);
}

Status FileSystem::CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  if (!overwrite && PathExists(to)) return Status::AlreadyExists(to);

  std::unique_ptr<RandomAccessFile> src;
  PLATFORM_RETURN_IF_ERROR(Open(from, OpenMode::kReadOnly, &src));

  // The copy goes to a fresh name beside the target and is renamed over it
  // only when complete and synced.
  std::string tmp;
  std::unique_ptr<RandomAccessFile> dst;
  // The counter keeps names apart within this process, but a leftover file or another process may
  // hold one, so a taken name moves on to the next number. Any other error ends the copy at once,
  // as does a taken name once attempt reaches 101.
  for (int attempt = 0;; ++attempt) {
    tmp = to + ".tmp" + std::to_string(g_copy_counter.fetch_add(1));
    Status s = Open(tmp, OpenMode::kCreateNew, &dst);
    if (s.ok()) break;
    if (s.code() != StatusCode::kAlreadyExists || attempt > 100) return s;
  }

  // Clean-up after a failure, which is what the caller hears.
  auto fail = [&](const Status& s) {
    // Closed before the delete, since an open handle can block deletion on Windows.
    dst.reset();
    IgnoreResult(Delete(tmp));
    return s;
  };

  std::vector<uint8_t> buffer(1 << 20);
  uint64_t offset = 0;
  for (;;) {
    size_t got = 0;
    Status s = src->ReadAt(offset, buffer, &got);
    if (!s.ok()) return fail(s);
    // A read of zero bytes marks the end, so an empty source gives an empty copy. A 2.5 MiB file
    // takes reads of 1, 1 and 0.5 MiB, then the empty one.
    if (got == 0) break;
    s = dst->WriteAt(offset, std::span<const uint8_t>(buffer.data(), got));
    if (!s.ok()) return fail(s);
    offset += got;
  }
  // Synced before the rename; otherwise a power cut could leave the new name pointing at bytes
  // that never reached the disk.
  Status s = dst->Sync();
  if (!s.ok()) return fail(s);
  dst.reset();
  s = Rename(tmp, to);
  if (!s.ok()) {
    IgnoreResult(Delete(tmp));  // clean-up; the rename's failure is reported
    return s;
  }
  // Makes the rename itself durable. An error here is returned although the complete copy already
  // stands at `to`.
  std::string folder = FolderOf(to);
  return SyncFolder(folder.empty() ? std::string(".") : folder);
}

Status FileSystem::CopyPermissions(const std::string&, const std::string&) { return Status::Ok(); }

}  // namespace platform
