// LibraryLock: one library updater at a time per library.
//
// A run that changes a library, or copies it, first takes the library's
// lock and holds it until it has finished with the library. The lock lives
// in a file of its own beside the library, "<library>.lock", never in the
// library's bytes (Access locks byte ranges of its files, and our engine
// locks two bytes far beyond a database's end, see LockByteOffset).
//
//   POSIX   an open file description lock (F_OFD_SETLK, F_WRLCK) on the
//           lock file. Once it is taken the path must still name the file
//           locked (a holder that let go deletes the file first), else the
//           attempt starts over. Release deletes the file while the lock is
//           still held, then closes it. A file left by a killed run is no
//           obstacle: its lock died with the process.
//   Win32   the lock file opened with FILE_FLAG_DELETE_ON_CLOSE and locked
//           with LockFileEx (exclusive, failing at once, polled). A lock
//           file whose deletion is pending (its open is refused with access
//           denied) counts as held. The system deletes the file when the
//           last handle closes, so nothing is left when the process ends,
//           killed or not.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/status.h"

namespace platform {

// Appended to the library's path to name its lock file.
inline constexpr char kLibraryLockSuffix[] = ".lock";
// How long the library updater waits for another one to finish with a
// library before it leaves the library alone.
inline constexpr std::chrono::milliseconds kLibraryLockWait{10000};
// How often a waiting Acquire tries again.
inline constexpr std::chrono::milliseconds kLibraryLockPoll{50};

class LibraryLock {
 public:
  LibraryLock();
  // Releases the lock when it is held.
  ~LibraryLock();
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  // "<library>.lock".
  static std::string LockPath(const std::string& library_path);

  // Takes the lock of the library at library_path (which need not exist;
  // its folder must), trying again every kLibraryLockPoll for at most
  // `wait` (zero: one attempt). Busy when another run, or another
  // LibraryLock of this process, still holds it then. Another error (the
  // folder cannot be written, ...) when the lock file cannot be made; the
  // caller decides whether to go on without the lock.
  // REQUIRES: this object holds no lock.
  Status Acquire(const std::string& library_path, std::chrono::milliseconds wait);

  // Lets the lock go and removes the lock file; no-op when none is held.
  void Release();

  bool held() const { return holder_ != nullptr; }

 private:
  class Holder;  // the open lock file, defined by each face
  std::unique_ptr<Holder> holder_;
};

// The message of the Busy an Acquire gets.
std::string LibraryLockBusyMessage(const std::string& library_path);

}  // namespace platform
