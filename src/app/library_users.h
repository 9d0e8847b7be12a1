// Who uses an installed library: the entries of its Access lock file.
//
// A program that opens an Access database shared keeps "<name>.ldb" beside
// "<name>.mdb" open for as long as it uses it, and writes one entry into
// it per user:
//
//   offset  size  meaning
//   0       32    computer name, text of the writer's ANSI code page,
//                 ended by zero bytes (or padded with spaces)
//   32      32    user name, the same way
//
// at most kUsersFileMaxEntries entries back to back. An entry is kept when
// its computer name is not empty and both names are text of the code page
// without control characters; the file of a program that crashed keeps
// entries of users long gone, so only a file somebody holds open says the
// library is in use (library_task.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"

inline constexpr size_t kUsersFileNameBytes = 32;
inline constexpr size_t kUsersFileEntryBytes = 2 * kUsersFileNameBytes;
inline constexpr size_t kUsersFileMaxEntries = 255;
inline constexpr char kUsersFileExtension[] = ".ldb";

struct LibraryUser {
  std::string computer;  // UTF-8
  std::string user;      // UTF-8, may be empty
  bool operator==(const LibraryUser&) const = default;
};

// "<library without its .mdb extension>.ldb" (any case of ".mdb"); a path
// without that extension gets ".ldb" appended.
std::string UsersFilePath(const std::string& library_path);

// The readable entries of the first kUsersFileMaxEntries whole entries of
// bytes, in file order, each pair once; text decoded from code_page.
std::vector<LibraryUser> ParseLibraryUsers(std::span<const uint8_t> bytes,
                                           const platform::CodePage& code_page);

// The users file at path read with fs and parsed in the current code page.
// False when it cannot be read at all.
bool ReadLibraryUsers(platform::FileSystem* fs, const std::string& path,
                      std::vector<LibraryUser>* users);

// "<library_name> '<path>' is in use (PC-01 alice, PC-02 bob): close the
// program that uses it and run the update again"; without users, no
// parenthesis.
std::string LibraryInUseMessage(const std::string& library_name, const std::string& library_path,
                                const std::vector<LibraryUser>& users);
