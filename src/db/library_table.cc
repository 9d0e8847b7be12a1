/*
 * Keeps the process's open libraries in one shared table and tracks which of them is current. Both
 * register functions go through Register, which refuses a known path, opens the file and appends
 * it; positions are handed out in that order and stay valid because single entries are never
 * removed. Nothing here takes a lock, so callers must not use the table from several threads at
 * once.
 */
#include "db/library_table.h"

#include <memory>
#include <vector>

#include "jet/database.h"

namespace db {
namespace {

// The two vectors run in parallel: paths[i] belongs to libraries[i]. The current pointer does not
// own its library.
struct LibraryTable {
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<CADODataBase>> libraries;
  CADODataBase* current = nullptr;
};

LibraryTable& Table() {
  // Lives until the process ends, as the libraries in it do.
  static LibraryTable* table = new LibraryTable();
  return *table;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  // UTF-8: the bytes of a multi-byte character are never ASCII letters.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

namespace {

int Register(const std::string& path, bool working_copy) {
  LibraryTable& t = Table();
  for (const std::string& known : t.paths) {
    if (SamePathIgnoringCase(known, path)) return 0;
  }
  std::unique_ptr<CADODataBase> database;
  if (working_copy) {
    OpenWorkingCopyDatabase(path, &database);
  } else {
    OpenLibraryDatabase(path, &database);
  }
  t.current = database.get();
  if (!database) return 0;
  // Moving the unique_ptr leaves the object where it is, so the current pointer taken above stays
  // valid.
  t.libraries.push_back(std::move(database));
  t.paths.push_back(path);
  return 1;
}

}  // namespace

int RegisterLibrary(const std::string& path) { return Register(path, false); }

int RegisterWorkingCopy(const std::string& path) { return Register(path, true); }

int SetAllFileFolders(const std::string& folder) {
  LibraryTable& t = Table();
  for (auto& library : t.libraries) {
    // Set before the call, so after a failure the current library is the one that failed.
    t.current = library.get();
    if (library == nullptr || !library->SetFileFolder(folder)) return 0;
  }
  return 1;
}

int FinishLibraryWrites(std::string* failure) {
  int result = 1;
  for (const auto& library : Table().libraries) {
    jet::Database* database = library->database();
    if (database == nullptr) continue;
    platform::Status s = database->Close();
    // Only the first failure is kept, but the loop goes on so that the remaining libraries are
    // closed too.
    if (!s.ok() && result == 1) {
      result = 0;
      if (failure != nullptr) *failure = s.ToString();
    }
  }
  return result;
}

CADODataBase* LibraryAt(int position) {
  LibraryTable& t = Table();
  if (position < 0 || static_cast<size_t>(position) >= t.libraries.size()) return nullptr;
  t.current = t.libraries[static_cast<size_t>(position)].get();
  return t.current;
}

CADODataBase* CurrentLibrary() { return Table().current; }

size_t LibraryCount() { return Table().libraries.size(); }

void ClearLibrariesForTesting() {
  LibraryTable& t = Table();
  // Cleared first so that it never points at a destroyed library.
  t.current = nullptr;
  t.libraries.clear();
  t.paths.clear();
}

}  // namespace db
