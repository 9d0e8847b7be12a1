// hold_library: holds an Access library as a program that opened it shared
// does, for the end-to-end run under Wine (run-e2e-in-use.sh).
//
//   hold_library MDB LDB COMPUTER USER MARKER RELEASE [SECONDS]
//
// Opens MDB for reading and writing, sharing reading and writing (not
// deletion); creates LDB with one entry (COMPUTER and USER, each text of
// the ANSI code page padded with zero bytes to 32 bytes), keeps it open
// sharing reading and writing, and locks a byte of it far beyond its end
// for its user slot, as the database engine does. Then it writes MARKER
// and holds everything until the file RELEASE appears or SECONDS (default
// 120) have passed; at the end it closes both files and deletes LDB, as
// the last user of a database does. Exit 0 when it held them, 1 when it
// could not, 2 on a usage error.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr size_t kNameBytes = 32;
// The slot lock of the first user: one byte far beyond the file's end.
constexpr DWORD kSlotLockOffset = 0x10000001;
constexpr DWORD kPollMilliseconds = 100;
constexpr int kDefaultSeconds = 120;

// Wide text in the ANSI code page, cut or padded with zero bytes to 32.
std::string AnsiName(const wchar_t* text) {
  char buffer[256] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  std::string name(buffer, n > 0 ? static_cast<size_t>(n - 1) : 0);
  name.resize(kNameBytes, '\0');
  return name;
}

int Fail(const char* what) {
  std::fprintf(stderr, "hold_library: %s (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 7) {
    std::fprintf(stderr, "usage: hold_library MDB LDB COMPUTER USER MARKER RELEASE [SECONDS]\n");
    return 2;
  }
  const int seconds = argc > 7 ? _wtoi(argv[7]) : kDefaultSeconds;

  HANDLE mdb = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mdb == INVALID_HANDLE_VALUE) return Fail("cannot open the library");
  HANDLE ldb = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ldb == INVALID_HANDLE_VALUE) return Fail("cannot create the users file");
  const std::string entry = AnsiName(argv[3]) + AnsiName(argv[4]);
  DWORD written = 0;
  if (!WriteFile(ldb, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr) ||
      written != entry.size()) {
    return Fail("cannot write the users file");
  }
  OVERLAPPED at = {};
  at.Offset = kSlotLockOffset;
  if (!LockFileEx(ldb, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return Fail("cannot lock the users file");
  }

  HANDLE marker = CreateFileW(argv[5], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return Fail("cannot write the marker");
  CloseHandle(marker);

  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (GetFileAttributesW(argv[6]) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) {
    Sleep(kPollMilliseconds);
  }
  UnlockFileEx(ldb, 0, 1, 0, &at);
  CloseHandle(ldb);
  CloseHandle(mdb);
  DeleteFileW(argv[2]);
  LocalFree(argv);
  return 0;
}
