// LibraryLock on POSIX: an open file description lock on "<library>.lock".
//
// OFD locks belong to the open file, not to the process, so a second
// LibraryLock of the same process is refused as another process is, and
// the lock dies with the last descriptor of its open file (a killed run's
// lock is gone although its file stays). The lock covers the whole file.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/code_page.h"
#include "platform/library_lock.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr mode_t kLockFileMode = 0644;

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;  // per process: only other processes are refused
#endif

Status LockError(const std::string& what, const std::string& path, int err) {
  std::string msg = what + " '" + path + "': " + strerror(err);
  if (err == EACCES || err == EPERM || err == EROFS) return Status::Permission(msg);
  if (err == ENOENT || err == ENOTDIR) return Status::NotFound(msg);
  return Status::IoError(msg);
}

// The write lock on the whole file, without waiting: 0, else errno.
int TryLock(int fd) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  while (fcntl(fd, kSetLock, &fl) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// True when path names the file open as fd.
bool NamesFile(const std::string& native_path, int fd) {
  struct stat by_fd;
  struct stat by_name;
  if (fstat(fd, &by_fd) != 0 || stat(native_path.c_str(), &by_name) != 0) return false;
  return by_fd.st_ino == by_name.st_ino && by_fd.st_dev == by_name.st_dev;
}

}  // namespace

class LibraryLock::Holder {
 public:
  Holder(int fd, std::string native_path) : fd_(fd), native_path_(std::move(native_path)) {}
  // Deleted while still locked: a waiter that locks the file afterwards
  // finds the name gone, or naming a newer file, and starts over.
  ~Holder() {
    unlink(native_path_.c_str());
    close(fd_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  int fd_;
  std::string native_path_;
};

LibraryLock::LibraryLock() = default;
LibraryLock::~LibraryLock() { Release(); }

void LibraryLock::Release() { holder_.reset(); }

Status LibraryLock::Acquire(const std::string& library_path, std::chrono::milliseconds wait) {
  const std::string path = LockPath(library_path);
  const std::string native = Utf8ToSystemText(path);
  const Clock::time_point deadline = Clock::now() + wait;
  int fd = -1;
  for (;;) {
    if (fd < 0) {
      do {
        fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) return LockError("cannot open the lock file", path, errno);
    }
    const int err = TryLock(fd);
    if (err == 0) {
      if (NamesFile(native, fd)) {
        holder_ = std::make_unique<Holder>(fd, native);
        return Status::Ok();
      }
      // The holder before us deleted the file while we waited on it: the
      // lock that counts is that of whatever the name holds now.
      close(fd);
      fd = -1;
      continue;
    }
    if (err != EAGAIN && err != EACCES) {
      close(fd);
      return LockError("cannot lock", path, err);
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      close(fd);
      return Status::Busy(LibraryLockBusyMessage(library_path));
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kLibraryLockPoll, deadline - now));
  }
}

}  // namespace platform
