// The open-library table: the process's open libraries by position.
//
// Libraries are registered in order (position 0 first) and stay open until
// the process ends; the table owns them. One of them is the current
// library, set by RegisterLibrary, SetAllFileFolders and LibraryAt.
#pragma once

#include <cstddef>
#include <string>

#include "db/ado_database.h"

namespace db {

// Opens the file with OpenLibraryDatabase (no password) and appends it. 0
// without opening anything when a registered path equals `path` without
// regard to letter case; 0 when the open fails (its messages were shown),
// the current library is then none. 1 when appended.
int RegisterLibrary(const std::string& path);
// The same, the file opened with OpenWorkingCopyDatabase.
int RegisterWorkingCopy(const std::string& path);

// SetFileFolder on every library from position 0, each becoming the
// current library in turn. 0 at the first empty slot or failure; 1 when
// all succeeded (also for an empty table).
int SetAllFileFolders(const std::string& folder);

// The library at `position`, which becomes the current library; nullptr
// for a negative position or one at or past the end (current unchanged).
CADODataBase* LibraryAt(int position);

// Ends writing through every library: its committed changes are copied
// into its file (which then holds them for any reader), its log file is
// deleted and its writer lock released. The libraries stay open for
// reading; later writes through them fail. 1 when every library finished
// so, else 0 (*failure, when given, names the first that did not).
int FinishLibraryWrites(std::string* failure = nullptr);

CADODataBase* CurrentLibrary();
size_t LibraryCount();

// Closes and forgets every library: for tests only (the batch tasks never
// empty the table).
void ClearLibrariesForTesting();

// Paths equal without regard to letter case (ASCII letters only; paths are
// UTF-8, whose multi-byte characters hold no ASCII bytes).
bool SamePathIgnoringCase(const std::string& a, const std::string& b);

}  // namespace db
