// The POSIX file system: open(2), pread/pwrite, fsync, fcntl record locks.
// Paths are UTF-8 inside; each system call gets them in the locale's codeset.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"

namespace platform {

namespace {

constexpr char kTemporaryFolderVariable[] = "TMPDIR";
constexpr char kDefaultTemporaryFolder[] = "/tmp";
constexpr char kTemporaryFolderPrefix[] = "libupdater-";
constexpr mode_t kTemporaryFolderMode = 0700;

// The caller hands err over as a value, taken from errno before any other call can change it.
// Codes without a case of their own end as IoError, with the strerror text in the message.
Status ErrnoStatus(const std::string& what, const std::string& path, int err) {
  std::string msg = what + " '" + path + "': " + strerror(err);
  switch (err) {
    case ENOENT:
    case ENOTDIR: return Status::NotFound(msg);
    case EACCES:
    case EPERM:
    case EROFS: return Status::Permission(msg);
    case EEXIST: return Status::AlreadyExists(msg);
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Status::NoSpace(msg);
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, as on Linux, a second case label would not compile.
    case EWOULDBLOCK:
#endif
      return Status::Busy(msg);
    default: return Status::IoError(msg);
  }
}

// A UTF-8 path as the bytes the system calls take: the locale's codeset.
std::string Native(const std::string& path) { return Utf8ToSystemText(path); }

// Owns the descriptor from construction to destruction. Reads and writes name their offset, so the
// methods neither use nor move the descriptor's file position. path_ serves the messages and
// path() only; no call opens the file by it again.
class PosixFile final : public RandomAccessFile {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) close(fd_);
  }

  // Fills out unless the file ends first. A short read is Ok and *read tells its length: 20 bytes
  // asked at offset 90 of a 100-byte file give 10 from the first pread, 0 from the second, and
  // *read = 10. On an error *read still counts the bytes that arrived before it.
  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* read) override {
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = pread(fd_, out.data() + done, out.size() - done,
                        static_cast<off_t>(offset + done));
      if (n < 0) {
        // A signal came before any byte was read; done is unchanged, so the same range is asked
        // for again.
        if (errno == EINTR) continue;
        *read = done;
        return ErrnoStatus("cannot read", path_, errno);
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    *read = done;
    return Status::Ok();
  }

  // Ok means that all of data was written. An error may leave a first part of it in the file, as
  // earlier rounds are not undone.
  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = pwrite(fd_, data.data() + done, data.size() - done,
                         static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrnoStatus("cannot write", path_, errno);
      }
      done += static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  // Writes the parts one after the other from offset on, as if they were one block. As with
  // WriteAt, an error can leave a first part written.
  Status WriteAtGathered(uint64_t offset,
                         std::span<const std::span<const uint8_t>> parts) override {
    std::vector<iovec> pending;
    pending.reserve(parts.size());
    for (std::span<const uint8_t> part : parts) {
      // Empty parts must go: pwritev returns 0 for a list without bytes, which the loop below
      // takes for a failure. The const_cast is there because iovec has no const form; pwritev only
      // reads the bytes.
      if (!part.empty()) pending.push_back({const_cast<uint8_t*>(part.data()), part.size()});
    }
    size_t first = 0;
    while (first < pending.size()) {
      // The system refuses more than IOV_MAX entries in one call, so a longer list goes out in
      // several rounds.
      const int count = static_cast<int>(std::min<size_t>(pending.size() - first, IOV_MAX));
      ssize_t n = pwritev(fd_, pending.data() + first, count, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrnoStatus("cannot write", path_, errno);
      }
      // Each pending entry has bytes left, so 0 means no progress; going on would loop without
      // end.
      if (n == 0) return ErrnoStatus("cannot write", path_, EIO);
      // A short write goes on from where it stopped.
      offset += static_cast<uint64_t>(n);
      // Takes n off the front of the list. With parts of 10 and 20 bytes and n = 15, the first
      // part is used up and first moves on, then the second loses 5 bytes and keeps 15 for the
      // next round.
      for (auto left = static_cast<size_t>(n); left > 0;) {
        iovec& part = pending[first];
        const size_t taken = std::min(left, part.iov_len);
        part.iov_base = static_cast<uint8_t*>(part.iov_base) + taken;
        part.iov_len -= taken;
        left -= taken;
        if (part.iov_len == 0) ++first;
      }
    }
    return Status::Ok();
  }

  Status Sync() override {
#if defined(__linux__)
    // fdatasync leaves out metadata that reading the data back does not need, such as the
    // modification time; a changed file size is still written.
    if (fdatasync(fd_) != 0) return ErrnoStatus("cannot sync", path_, errno);
#else
    if (fsync(fd_) != 0) return ErrnoStatus("cannot sync", path_, errno);
#endif
    return Status::Ok();
  }

  Status Size(uint64_t* size) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return ErrnoStatus("cannot stat", path_, errno);
    *size = static_cast<uint64_t>(st.st_size);
    return Status::Ok();
  }

  // A size past the present end lengthens the file, and the new range reads as zeros.
  Status Truncate(uint64_t size) override {
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      return ErrnoStatus("cannot truncate", path_, errno);
    }
    return Status::Ok();
  }

  // Open file description locks: held per open file, so two opens of the same
  // file in one process exclude each other as two processes do.
  Status Lock(FileLock lock, LockMode mode) override {
    // fcntl wants a descriptor open for writing for F_WRLCK and one open for reading for F_RDLCK,
    // so an exclusive lock on a file opened kReadOnly fails with an error other than Busy.
    return SetLock(lock, mode == LockMode::kExclusive ? F_WRLCK : F_RDLCK);
  }
  Status Unlock(FileLock lock) override { return SetLock(lock, F_UNLCK); }

  const std::string& path() const override { return path_; }

 private:
  // Each FileLock stands for one byte at LockByteOffset. The call does not wait: a lock held
  // elsewhere comes back at once as Busy, and trying again is up to the caller.
  Status SetLock(FileLock lock, short type) {
    struct flock fl;
    // The zeroes matter: an open file description lock is refused unless l_pid is 0.
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(LockByteOffset(lock));
    fl.l_len = 1;
#ifdef F_OFD_SETLK
    int cmd = F_OFD_SETLK;
#else
    int cmd = F_SETLK;
#endif
    if (fcntl(fd_, cmd, &fl) != 0) {
      int err = errno;
      if (err == EACCES || err == EAGAIN) return Status::Busy(LockBusyMessage(path_, lock));
      return ErrnoStatus(type == F_UNLCK ? "cannot unlock" : "cannot lock", path_, err);
    }
    return Status::Ok();
  }

  int fd_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode,
              std::unique_ptr<RandomAccessFile>* file) override {
    // Without O_CLOEXEC a program started by exec would inherit the descriptor and could keep the
    // open file, and its locks, alive after this process closes it.
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kReadOnly: flags |= O_RDONLY; break;
      case OpenMode::kReadWrite: flags |= O_RDWR; break;
      // O_EXCL makes an existing name fail as AlreadyExists. The two creating modes do not follow
      // a symbolic link in the last part of the path; the other two do.
      case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
      case OpenMode::kCreateOrTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    }
    int fd;
    do {
      fd = open(Native(path).c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrnoStatus("cannot open", path, errno);
    // open succeeds on a folder when it only reads, so the type has to be checked here. No
    // PosixFile owns the descriptor yet, hence the close by hand.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      return Status::InvalidArgument("'" + path + "' is a folder, not a file");
    }
    *file = std::make_unique<PosixFile>(fd, path);
    return Status::Ok();
  }

  // stat follows links, so a link whose target is gone does not exist here. False also covers a
  // path that cannot be examined, for example for lack of permission.
  bool PathExists(const std::string& path) override {
    struct stat st;
    return stat(Native(path).c_str(), &st) == 0;
  }

  // Anything that is not a folder counts as a file, devices and pipes included.
  bool FindFile(const std::string& path) override {
    struct stat st;
    return stat(Native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  Status Delete(const std::string& path) override {
    if (unlink(Native(path).c_str()) != 0) return ErrnoStatus("cannot delete", path, errno);
    return Status::Ok();
  }

  // An existing file at the target is replaced in one step. A move to another file system fails;
  // nothing is copied instead. The new name is sure to survive a crash only after SyncFolder on
  // its folder.
  Status Rename(const std::string& from, const std::string& to) override {
    if (rename(Native(from).c_str(), Native(to).c_str()) != 0) {
      return ErrnoStatus("cannot rename to '" + to + "'", from, errno);
    }
    return Status::Ok();
  }

  Status CreateFolder(const std::string& path) override {
    if (mkdir(Native(path).c_str(), 0755) != 0) return ErrnoStatus("cannot create folder", path, errno);
    return Status::Ok();
  }

  Status CopyPermissions(const std::string& from, const std::string& to) override {
    struct stat st;
    if (stat(Native(from).c_str(), &st) != 0) return ErrnoStatus("cannot stat", from, errno);
    // Owner and group first: changing them may clear set-id bits that the
    // mode then puts back. Only a privileged process may give a file away;
    // for anyone else the file stays the process's own.
    if (chown(Native(to).c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) {
      return ErrnoStatus("cannot set the owner of", to, errno);
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
    // also holds.
    if (chmod(Native(to).c_str(), st.st_mode & 07777) != 0) {
      return ErrnoStatus("cannot set the permissions of", to, errno);
    }
    return Status::Ok();
  }

  Status SyncFolder(const std::string& path) override {
    int fd = open(Native(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrnoStatus("cannot open folder", path, errno);
    int rc = fsync(fd);
    // Kept now because close may change errno.
    int err = errno;
    close(fd);
    // Some file systems cannot sync a folder; that is not a failure of ours.
    if (rc != 0 && err != EINVAL && err != EROFS) return ErrnoStatus("cannot sync folder", path, err);
    return Status::Ok();
  }
};

}  // namespace

// Makes or reuses one folder per user and returns its path with a closing '/'. With TMPDIR
// "/var/tmp/" and user 1000 the result is "/var/tmp/libupdater-1000/". *folder is set on success
// only.
Status FileSystem::TemporaryFolder(std::string* folder) {
  const char* tmpdir = getenv(kTemporaryFolderVariable);
  std::string base =
      tmpdir != nullptr && tmpdir[0] != '\0' ? SystemTextToUtf8(tmpdir) : kDefaultTemporaryFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The root folder becomes empty, or the path would start with two slashes.
  if (base == "/") base.clear();
  uid_t uid = geteuid();
  std::string path = base + "/" + kTemporaryFolderPrefix + std::to_string(uid);

  // A name that exists already is no error yet; the checks below decide whether it can be used.
  if (mkdir(Native(path).c_str(), kTemporaryFolderMode) != 0 && errno != EEXIST) {
    return ErrnoStatus("cannot create temporary folder", path, errno);
  }
  // Look at what is there without following a link, and take the folder
  // only when it is ours.
  int fd = open(Native(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      return Status::Permission("temporary folder '" + path +
                                "' is a symbolic link or not a folder; refusing it");
    }
    return ErrnoStatus("cannot open temporary folder", path, errno);
  }
  struct stat st;
  // Owner and mode are read and changed through the descriptor, so they concern the folder that
  // was opened even if the name is given to another one meanwhile.
  int rc = fstat(fd, &st);
  int err = errno;
  if (rc == 0 && st.st_uid == uid && (st.st_mode & 07777) != kTemporaryFolderMode) {
    rc = fchmod(fd, kTemporaryFolderMode);
    err = errno;
  }
  close(fd);
  // Must come before the owner test: st holds nothing when fstat failed.
  if (rc != 0) return ErrnoStatus("cannot check temporary folder", path, err);
  if (st.st_uid != uid) {
    return Status::Permission("temporary folder '" + path + "' belongs to user " +
                              std::to_string(st.st_uid) + "; refusing it");
  }
  *folder = path + "/";
  return Status::Ok();
}

// Created on the first call and never deleted, so it can still be used while static objects are
// destroyed at exit.
FileSystem* FileSystem::Real() {
  static PosixFileSystem* fs = new PosixFileSystem();
  return fs;
}

}  // namespace platform
