// The Win32 file system: the ANSI file calls, positioned ReadFile/WriteFile,
// FlushFileBuffers and LockFileEx.
#include "platform/file_system.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/win32/windows_api.h"

namespace platform {

namespace {

// Tries at a fresh temporary name before a copy gives up.
constexpr int kCopyNameAttempts = 100;

std::atomic<unsigned> g_copy_counter{0};

std::string SystemMessage(DWORD err) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string msg = n != 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(err);
  if (text != nullptr) LocalFree(text);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ')) {
    msg.pop_back();
  }
  return msg;
}

Status ErrorStatus(const std::string& what, const std::string& path, DWORD err) {
  std::string msg = what + " '" + path + "': " + SystemMessage(err);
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
    HANDLE h = CreateFileA(path.c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ErrorStatus("cannot open", path, GetLastError());
    *file = std::make_unique<Win32File>(h, path);
    return Status::Ok();
  }

  bool PathExists(const std::string& path) override {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool FindFile(const std::string& path) override {
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(path.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  Status Delete(const std::string& path) override {
    if (!DeleteFileA(path.c_str())) return ErrorStatus("cannot delete", path, GetLastError());
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ErrorStatus("cannot rename to '" + to + "'", from, GetLastError());
    }
    return Status::Ok();
  }

  Status CreateFolder(const std::string& path) override {
    if (!CreateDirectoryA(path.c_str(), nullptr)) {
      return ErrorStatus("cannot create folder", path, GetLastError());
    }
    return Status::Ok();
  }

  Status CopyPermissions(const std::string& from, const std::string& to) override {
    constexpr DWORD kCopied = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    DWORD source = GetFileAttributesA(from.c_str());
    if (source == INVALID_FILE_ATTRIBUTES) {
      return ErrorStatus("cannot read the attributes of", from, GetLastError());
    }
    DWORD target = GetFileAttributesA(to.c_str());
    if (target == INVALID_FILE_ATTRIBUTES) {
      return ErrorStatus("cannot read the attributes of", to, GetLastError());
    }
    DWORD wanted = (target & ~kCopied) | (source & kCopied);
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    if (wanted != target && !SetFileAttributesA(to.c_str(), wanted)) {
      return ErrorStatus("cannot set the attributes of", to, GetLastError());
    }
    return Status::Ok();
  }

  // Windows makes renames durable with MOVEFILE_WRITE_THROUGH; there is no
  // folder handle to flush.
  Status SyncFolder(const std::string&) override { return Status::Ok(); }

  // CopyFileA (contents, attributes and times, as the system copies) to a
  // fresh name beside the target; that copy is flushed and then renamed over
  // the target, so the target is never half-written.
  Status CopyFile(const std::string& from, const std::string& to, bool overwrite) override {
    if (!overwrite && PathExists(to)) return Status::AlreadyExists(to);
    std::string tmp;
    for (int attempt = 0;; ++attempt) {
      tmp = to + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(g_copy_counter.fetch_add(1));
      if (CopyFileA(from.c_str(), tmp.c_str(), /*bFailIfExists=*/TRUE)) break;
      DWORD err = GetLastError();
      bool taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
      if (!taken) DeleteFileA(tmp.c_str());  // whatever a failed copy left
      if (!taken || attempt >= kCopyNameAttempts) {
        return ErrorStatus("cannot copy to '" + to + "'", from, err);
      }
    }
    Status s = FlushCopy(tmp);
    if (s.ok() && !MoveFileExA(tmp.c_str(), to.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      s = ErrorStatus("cannot rename to '" + to + "'", tmp, GetLastError());
    }
    if (!s.ok()) {
      SetFileAttributesA(tmp.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(tmp.c_str());
    }
    return s;
  }

 private:
  // Puts a finished copy on stable storage. A read-only copy (of a read-only
  // source) is opened for writing only after its attribute is lifted, and
  // gets it back afterwards.
  static Status FlushCopy(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    Status s;
    if (h == INVALID_HANDLE_VALUE) {
      s = ErrorStatus("cannot open", path, GetLastError());
    } else {
      if (!FlushFileBuffers(h)) s = ErrorStatus("cannot sync", path, GetLastError());
      CloseHandle(h);
    }
    if (read_only) SetFileAttributesA(path.c_str(), attributes);
    return s;
  }
};

}  // namespace

// GetTempPathA: %TMP%, else %TEMP%, else %USERPROFILE%, else the Windows
// folder; the answer already ends in a backslash.
Status FileSystem::TemporaryFolder(std::string* folder) {
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  if (n == 0) return ErrorStatus("cannot find the temporary folder", "", GetLastError());
  if (n > sizeof buffer) return Status::NotSupported("the temporary folder's name is too long");
  folder->assign(buffer, n);
  if (folder->back() != '\\' && folder->back() != '/') folder->push_back('\\');
  return Status::Ok();
}

FileSystem* FileSystem::Real() {
  static Win32FileSystem* fs = new Win32FileSystem();
  return fs;
}

}  // namespace platform
