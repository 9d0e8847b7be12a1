// The Win32 file system: the wide file calls, positioned ReadFile/WriteFile,
// FlushFileBuffers and LockFileEx.
//
// Paths arrive as UTF-8 and go to the system as UTF-16 (wide.h). Every
// open, delete, rename, copy and attribute change goes through Retried: a
// virus scanner, an indexer or a backup agent opens a file for a moment
// right after it changes, and the operation that meets that hold (a sharing
// violation, a lock violation, access denied) waits it out for a bounded
// time before the error is reported.
#include "platform/file_system.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/file_retry.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

// Tries at a fresh temporary name before a copy gives up.
constexpr int kCopyNameAttempts = 100;

std::atomic<unsigned> g_copy_counter{0};


Status ErrorStatus(const std::string& what, const std::string& path, DWORD err) {
  std::string msg = what + " '" + path + "': " + SystemErrorText(err);
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return Status::NotFound(msg);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return Status::Permission(msg);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return Status::AlreadyExists(msg);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Status::NoSpace(msg);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Status::Busy(msg);
    default: return Status::IoError(msg);
  }
}

// The errors another program's momentary hold on a file gives.
bool IsTransient(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
         err == ERROR_ACCESS_DENIED;
}

// Runs call (a Win32 call returning TRUE on success) until it succeeds, fails
// with an error that is not transient, or the waits of file_retry.h are
// spent. Returns 0 on success, else the last error.
template <typename Call>
DWORD Retried(const char* operation, const std::string& path, Call call) {
  for (int attempt = 0;; ++attempt) {
    if (call()) return 0;
    const DWORD err = GetLastError();
    if (!IsTransient(err) || !WaitBeforeRetry(operation, path, attempt)) return err;
  }
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED ov = {};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

class Win32File final : public RandomAccessFile {
 public:
  Win32File(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32File() override { CloseHandle(handle_); }

  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* read) override {
    size_t done = 0;
    while (done < out.size()) {
      DWORD want = static_cast<DWORD>(
          std::min<size_t>(out.size() - done, std::numeric_limits<DWORD>::max() / 2));
      DWORD got = 0;
      OVERLAPPED ov = At(offset + done);
      if (!ReadFile(handle_, out.data() + done, want, &got, &ov)) {
        DWORD err = GetLastError();
        if (err == ERROR_HANDLE_EOF) break;
        *read = done;
        return ErrorStatus("cannot read", path_, err);
      }
      if (got == 0) break;
      done += got;
    }
    *read = done;
    return Status::Ok();
  }

  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    size_t done = 0;
    while (done < data.size()) {
      DWORD want = static_cast<DWORD>(
          std::min<size_t>(data.size() - done, std::numeric_limits<DWORD>::max() / 2));
      DWORD put = 0;
      OVERLAPPED ov = At(offset + done);
      if (!WriteFile(handle_, data.data() + done, want, &put, &ov)) {
        return ErrorStatus("cannot write", path_, GetLastError());
      }
      done += put;
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (!FlushFileBuffers(handle_)) return ErrorStatus("cannot sync", path_, GetLastError());
    return Status::Ok();
  }

  Status Size(uint64_t* size) override {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(handle_, &li)) return ErrorStatus("cannot stat", path_, GetLastError());
    *size = static_cast<uint64_t>(li.QuadPart);
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(handle_, FileEndOfFileInfo, &info, sizeof info)) {
      return ErrorStatus("cannot truncate", path_, GetLastError());
    }
    return Status::Ok();
  }

  Status Lock(FileLock lock, LockMode mode) override {
    OVERLAPPED ov = At(LockByteOffset(lock));
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (mode == LockMode::kExclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    if (!LockFileEx(handle_, flags, 0, 1, 0, &ov)) {
      DWORD err = GetLastError();
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
        return Status::Busy(LockBusyMessage(path_, lock));
      }
      return ErrorStatus("cannot lock", path_, err);
    }
    return Status::Ok();
  }

  Status Unlock(FileLock lock) override {
    OVERLAPPED ov = At(LockByteOffset(lock));
    if (!UnlockFileEx(handle_, 0, 1, 0, &ov)) {
      DWORD err = GetLastError();
      if (err == ERROR_NOT_LOCKED) return Status::Ok();
      return ErrorStatus("cannot unlock", path_, err);
    }
    return Status::Ok();
  }

  const std::string& path() const override { return path_; }

 private:
  HANDLE handle_;
  std::string path_;
};

class Win32FileSystem final : public FileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode,
              std::unique_ptr<RandomAccessFile>* file) override {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
      case OpenMode::kReadOnly: break;
      case OpenMode::kReadWrite: access |= GENERIC_WRITE; break;
      case OpenMode::kCreateNew:
        access |= GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
      case OpenMode::kCreateOrTruncate:
        access |= GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
    }
    const std::wstring name = Wide(path);
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD err = Retried("open", path, [&] {
      h = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
      return h != INVALID_HANDLE_VALUE;
    });
    if (err != 0) return ErrorStatus("cannot open", path, err);
    *file = std::make_unique<Win32File>(h, path);
    return Status::Ok();
  }

  bool PathExists(const std::string& path) override {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool FindFile(const std::string& path) override {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide(path).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  Status Delete(const std::string& path) override {
    const std::wstring name = Wide(path);
    DWORD err = Retried("delete", path, [&] { return DeleteFileW(name.c_str()); });
    if (err != 0) return ErrorStatus("cannot delete", path, err);
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    DWORD err = MoveReplacing(from, to);
    if (err != 0) return ErrorStatus("cannot rename to '" + to + "'", from, err);
    return Status::Ok();
  }

  Status CreateFolder(const std::string& path) override {
    if (!CreateDirectoryW(Wide(path).c_str(), nullptr)) {
      return ErrorStatus("cannot create folder", path, GetLastError());
    }
    return Status::Ok();
  }

  Status CopyPermissions(const std::string& from, const std::string& to) override {
    constexpr DWORD kCopied = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    DWORD source = GetFileAttributesW(Wide(from).c_str());
    if (source == INVALID_FILE_ATTRIBUTES) {
      return ErrorStatus("cannot read the attributes of", from, GetLastError());
    }
    const std::wstring target_name = Wide(to);
    DWORD target = GetFileAttributesW(target_name.c_str());
    if (target == INVALID_FILE_ATTRIBUTES) {
      return ErrorStatus("cannot read the attributes of", to, GetLastError());
    }
    DWORD wanted = (target & ~kCopied) | (source & kCopied);
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    if (wanted != target) {
      DWORD err = Retried("set the attributes of", to,
                          [&] { return SetFileAttributesW(target_name.c_str(), wanted); });
      if (err != 0) return ErrorStatus("cannot set the attributes of", to, err);
    }
    return Status::Ok();
  }

  // CreateFileW for reading with share mode 0: it fails with a sharing
  // violation while any other handle can read, write or delete the file.
  bool HeldByOthers(const std::string& path, HoldProbe probe) override {
    const std::wstring name = Wide(path);
    auto open_alone = [&] {
      HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return false;
      CloseHandle(h);
      return true;
    };
    DWORD err = 0;
    if (probe == HoldProbe::kWaitOutMomentaryHolds) {
      err = Retried("open alone", path, open_alone);
    } else if (!open_alone()) {
      err = GetLastError();
    }
    return err == ERROR_SHARING_VIOLATION;
  }

  // Windows makes renames durable with MOVEFILE_WRITE_THROUGH; there is no
  // folder handle to flush.
  Status SyncFolder(const std::string&) override { return Status::Ok(); }

  // CopyFileW (contents, attributes and times, as the system copies) to a
  // fresh name beside the target; that copy is flushed and then renamed over
  // the target, so the target is never half-written.
  Status CopyFile(const std::string& from, const std::string& to, bool overwrite) override {
    if (!overwrite && PathExists(to)) return Status::AlreadyExists(to);
    const std::wstring source = Wide(from);
    std::string tmp;
    std::wstring tmp_name;
    for (int attempt = 0;; ++attempt) {
      tmp = to + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(g_copy_counter.fetch_add(1));
      tmp_name = Wide(tmp);
      DWORD err = Retried("copy", from, [&] {
        return CopyFileW(source.c_str(), tmp_name.c_str(), /*bFailIfExists=*/TRUE);
      });
      if (err == 0) break;
      bool taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
      if (!taken) DeleteFileW(tmp_name.c_str());  // whatever a failed copy left
      if (!taken || attempt >= kCopyNameAttempts) {
        return ErrorStatus("cannot copy to '" + to + "'", from, err);
      }
    }
    Status s = FlushCopy(tmp);
    if (s.ok()) {
      DWORD err = MoveReplacing(tmp, to);
      if (err != 0) s = ErrorStatus("cannot rename to '" + to + "'", tmp, err);
    }
    if (!s.ok()) {
      SetFileAttributesW(tmp_name.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(tmp_name.c_str());
    }
    return s;
  }

 private:
  // Puts a finished copy on stable storage. A read-only copy (of a read-only
  // source) is opened for writing only after its attribute is lifted, and
  // gets it back afterwards.
  // Renames from over to (replacing it), waiting out holds on either.
  static DWORD MoveReplacing(const std::string& from, const std::string& to) {
    const std::wstring source = Wide(from);
    const std::wstring target = Wide(to);
    return Retried("rename", to, [&] {
      return MoveFileExW(source.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    });
  }

  static Status FlushCopy(const std::string& path) {
    const std::wstring name = Wide(path);
    DWORD attributes = GetFileAttributesW(name.c_str());
    bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD err = Retried("open", path, [&] {
      h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
      return h != INVALID_HANDLE_VALUE;
    });
    Status s;
    if (err != 0) {
      s = ErrorStatus("cannot open", path, err);
    } else {
      if (!FlushFileBuffers(h)) s = ErrorStatus("cannot sync", path, GetLastError());
      CloseHandle(h);
    }
    if (read_only) SetFileAttributesW(name.c_str(), attributes);
    return s;
  }
};

}  // namespace

// GetTempPathW: %TMP%, else %TEMP%, else %USERPROFILE%, else the Windows
// folder; the answer already ends in a backslash.
Status FileSystem::TemporaryFolder(std::string* folder) {
  wchar_t buffer[MAX_PATH + 1];
  constexpr DWORD kBufferChars = sizeof buffer / sizeof buffer[0];
  DWORD n = GetTempPathW(kBufferChars, buffer);
  if (n == 0) return ErrorStatus("cannot find the temporary folder", "", GetLastError());
  if (n > kBufferChars) return Status::NotSupported("the temporary folder's name is too long");
  *folder = FromWide(std::wstring_view(buffer, n));
  if (folder->back() != '\\' && folder->back() != '/') folder->push_back('\\');
  return Status::Ok();
}

FileSystem* FileSystem::Real() {
  static Win32FileSystem* fs = new Win32FileSystem();
  return fs;
}

}  // namespace platform
