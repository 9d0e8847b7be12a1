// LibraryLock on Windows: "<library>.lock" opened with
// FILE_FLAG_DELETE_ON_CLOSE, its first byte locked with LockFileEx.
//
// Every run opens the lock file sharing everything (each handle asks for
// DELETE through the flag), so the byte lock alone decides who holds it.
// When a handle with the flag closes, the file's deletion is pending: it
// can no longer be opened (access denied) and goes when its last handle
// closes. A run that finds it so waits as for a held lock; the file is
// never left behind, however the process ends.
#include "platform/library_lock.h"

#include <algorithm>

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;


Status LockError(const std::string& what, const std::string& path, DWORD err) {
  std::string msg = what + " '" + path + "': " + SystemErrorText(err);
  if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT) return Status::Permission(msg);
  if (err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND) return Status::NotFound(msg);
  return Status::IoError(msg);
}

// The errors an open of a lock file meets while another run holds it: its
// deletion is pending, or (a program that does not share) it is open.
bool OpenMeetsHolder(DWORD err) {
  return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
}

}  // namespace

class LibraryLock::Holder {
 public:
  explicit Holder(HANDLE handle) : handle_(handle) {}
  // Closing the handle deletes the file (and with it the lock).
  ~Holder() { CloseHandle(handle_); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  HANDLE handle_;
};

LibraryLock::LibraryLock() = default;
LibraryLock::~LibraryLock() { Release(); }

void LibraryLock::Release() { holder_.reset(); }

Status LibraryLock::Acquire(const std::string& library_path, std::chrono::milliseconds wait) {
  const std::string path = LockPath(library_path);
  const std::wstring name = Wide(path);
  const Clock::time_point deadline = Clock::now() + wait;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD open_error = 0;
  for (;;) {
    if (h == INVALID_HANDLE_VALUE) {
      h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        open_error = GetLastError();
        if (!OpenMeetsHolder(open_error)) return LockError("cannot open the lock file", path, open_error);
      }
    }
    if (h != INVALID_HANDLE_VALUE) {
      OVERLAPPED ov = {};
      if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
        holder_ = std::make_unique<Holder>(h);
        return Status::Ok();
      }
      const DWORD err = GetLastError();
      if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
        CloseHandle(h);
        return LockError("cannot lock", path, err);
      }
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      // Access denied to a lock file that is not there: the folder itself
      // refuses us, no run holds the lock.
      if (h == INVALID_HANDLE_VALUE && open_error == ERROR_ACCESS_DENIED &&
          GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES &&
          GetLastError() == ERROR_FILE_NOT_FOUND) {
        return LockError("cannot open the lock file", path, open_error);
      }
      return Status::Busy(LibraryLockBusyMessage(library_path));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    Sleep(static_cast<DWORD>(std::min(kLibraryLockPoll, left).count()) + 1);
  }
}

}  // namespace platform
