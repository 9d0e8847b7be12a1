// FileSystem: everything this program asks of the operating system's files.
//
// One interface, two implementations chosen at build time (posix/ and
// win32/). Paths are UTF-8, exactly as the caller built them; nothing here
// adds or removes separators. Each implementation hands them to the system in
// its own form (UTF-16 on Windows, the locale's codeset on POSIX). On Windows
// an open, delete, rename or copy that meets another program's momentary
// hold waits it out (file_retry.h). A test may put its own FileSystem in
// place of the default one (fault injection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/status.h"

namespace platform {

// The two locks a database file has. The writer lock is held by the one
// program writing the file. The readers lock is held shared by every reader
// while it reads, and exclusive by a writer while it puts pages into the
// file (a checkpoint or a log replay), so no reader sees a file half changed.
enum class FileLock { kWriter, kReaders };
enum class LockMode { kShared, kExclusive };

// One open file, read and written at explicit offsets. Not thread-safe.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;

  // Reads up to out.size() bytes at offset into out; *read receives how many
  // arrived (fewer only at the end of the file).
  virtual Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* read) = 0;
  // Writes all of data at offset, growing the file as needed.
  // REQUIRES: the file was opened for writing.
  virtual Status WriteAt(uint64_t offset, std::span<const uint8_t> data) = 0;
  // Writes the parts back to back at offset, as one WriteAt of them joined
  // would. This one joins them; a file system that can write them where
  // they lie does so.
  virtual Status WriteAtGathered(uint64_t offset, std::span<const std::span<const uint8_t>> parts);
  // Returns once everything written so far is on stable storage.
  virtual Status Sync() = 0;
  virtual Status Size(uint64_t* size) = 0;
  virtual Status Truncate(uint64_t size) = 0;
  // Takes one of the file's two locks without waiting: exclusive (the file
  // must be open for writing) or shared. Busy when another process, or
  // another open of the file in this process, holds it the conflicting way.
  // The locks are advisory on a byte far beyond the file's end, so they
  // never stop a program that ignores them from reading the data.
  virtual Status Lock(FileLock lock, LockMode mode) = 0;
  // Releases a lock this open file holds; no-op when it holds none.
  virtual Status Unlock(FileLock lock) = 0;
  // The writer lock, exclusive.
  Status LockExclusive() { return Lock(FileLock::kWriter, LockMode::kExclusive); }
  Status Unlock() { return Unlock(FileLock::kWriter); }
  // The path the file was opened under.
  virtual const std::string& path() const = 0;
};

// The creating modes never follow a symbolic link at the name: kCreateNew
// finds the name taken, kCreateOrTruncate fails.
enum class OpenMode {
  kReadOnly,          // must exist
  kReadWrite,         // must exist
  kCreateNew,         // read-write; fails with AlreadyExists when the name is taken
  kCreateOrTruncate,  // read-write; an existing file is emptied
};

// How HeldByOthers treats a hold it meets: decide at the first
// attempt, or first wait out another program's momentary hold as the file
// operations do (file_retry.h).
enum class HoldProbe { kOnce, kWaitOutMomentaryHolds };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The process-wide file system: the real one unless a test replaced it.
  static FileSystem* Default();
  // Replaces the process-wide file system; nullptr restores the real one.
  // The caller keeps ownership and keeps it alive while it is installed.
  static void SetDefault(FileSystem* fs);
  // The real operating-system file system, whatever SetDefault installed.
  static FileSystem* Real();

  virtual Status Open(const std::string& path, OpenMode mode,
                      std::unique_ptr<RandomAccessFile>* file) = 0;

  // True when the file system has an entry of that name, file or folder.
  virtual bool PathExists(const std::string& path) = 0;
  // True when a file (not a folder) of exactly that name exists. Wildcards
  // are not interpreted.
  virtual bool FindFile(const std::string& path) = 0;
  virtual Status Delete(const std::string& path) = 0;
  // Renames, replacing an existing file at `to` in one step.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Creates one folder level. AlreadyExists when it is there.
  virtual Status CreateFolder(const std::string& path) = 0;
  // Makes the folder's entries (creations, renames, deletions) durable.
  virtual Status SyncFolder(const std::string& path) = 0;
  // Copies `from` to `to`, replacing `to` when overwrite is set (else
  // AlreadyExists). The copy is written under a temporary name in the target
  // folder, synced, and renamed into place, so `to` is never half-written.
  virtual Status CopyFile(const std::string& from, const std::string& to, bool overwrite);
  // Gives the file `to` the permissions of the file `from`: on POSIX the
  // mode bits, and the owner and group where the process may set them; on
  // Windows the attributes hidden, system and archive (read-only is not
  // copied: a read-only file cannot be renamed over). The default does
  // nothing (file systems of tests that do not model permissions).
  virtual Status CopyPermissions(const std::string& from, const std::string& to);
  // True when another open of the file keeps this process from opening it
  // alone. On Windows the probe opens the file for reading, sharing
  // nothing, and closes it at once; a sharing violation means held. Every
  // other open that reads, writes or may delete the file counts, whatever
  // it shares itself (one that shares everything too): the probe cannot
  // tell a database user from any other reader. An open for attributes
  // only does not count. A missing file, or one that cannot be opened for
  // another reason, is not held. The file is never changed. POSIX has no
  // sharing modes: the default says false.
  virtual bool HeldByOthers(const std::string& path, HoldProbe probe);
  // The program's temporary folder, ending in a separator. On POSIX it is
  // private to the user: "libupdater-<uid>" in $TMPDIR (else /tmp), made with
  // mode 0700 when missing; Permission error when that name is a symbolic
  // link, not a folder, or owned by another user. On Windows it is the
  // system's temporary folder (GetTempPathW).
  virtual Status TemporaryFolder(std::string* folder);
};

// Where a lock lies: one byte each, far beyond any real file's end. Windows
// locks are mandatory, so locking the data itself would stop other programs
// from reading the database while we write it.
uint64_t LockByteOffset(FileLock lock);
// The message of the Busy a lock attempt gets.
std::string LockBusyMessage(const std::string& path, FileLock lock);

// Folder part of a path: everything before the last separator ('/' or, on
// Windows, also '\\'); empty when the path has none.
std::string FolderOf(const std::string& path);
// Name part of a path: everything after the last separator.
std::string NameOf(const std::string& path);

// Separator the platform uses when this program joins fixed path suffixes.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace platform
