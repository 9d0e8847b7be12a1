// CompactLibrary (contract in compact_library.h).
//
// Steps:
//   1. delete "<path>.old" if an earlier run left it (outcome not tested)
//   2. build the source and destination connection strings (both name the
//      library: the copy replaces it) and read the file and password back
//   3. checkpoint and close the library where the open-library table has
//      it open; stop when the checkpoint fails
//   4. wait cursor up; the engine writes, checks and renames the copy
//   5. open the closed connections again
#include "ceramic/compact_library.h"

#include <vector>

#include "db/connection_string.h"
#include "db/error_text.h"
#include "db/library_table.h"
#include "jet/compact/compact.h"
#include "platform/wait_cursor.h"

namespace ceramic {

using platform::Status;

namespace {

constexpr char kConnectionFormatProvider[] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
constexpr char kConnectionFormatPassword[] = ";Jet OLEDB:Database password=";

// The libraries of the open-library table that are the file at `path`.
std::vector<db::CADODataBase*> OpenConnectionsTo(const std::string& path) {
  std::vector<db::CADODataBase*> out;
  db::CADODataBase* current = db::CurrentLibrary();
  int current_position = -1;
  const int count = static_cast<int>(db::LibraryCount());
  for (int i = 0; i < count; ++i) {
    db::CADODataBase* library = db::LibraryAt(i);
    if (library == current) current_position = i;
    if (library == nullptr || !library->IsOpen()) continue;
    db::ConnectionSettings settings;
    std::string why;
    if (db::ParseConnectionString(library->GetConnectionString(), &settings, &why) &&
        db::SamePathIgnoringCase(settings.data_source, path)) {
      out.push_back(library);
    }
  }
  // Looking the libraries up moved the current one; put it back.
  if (current_position >= 0) db::LibraryAt(current_position);
  return out;
}

}  // namespace

std::string CompactConnectionString(const std::string& path, const std::string& password) {
  return kConnectionFormatProvider + path + kConnectionFormatPassword + password;
}

Status CompactLibraryFile(const std::string& path, const std::string& password,
                          platform::FileSystem* fs) {
  if (fs == nullptr) fs = platform::FileSystem::Default();
  const std::string aside = path + kAsideSuffix;
  // Tidying only ("outcome not tested"): nothing here reads or writes an
  // aside file any more.
  if (fs->PathExists(aside)) platform::IgnoreResult(fs->Delete(aside));

  const std::string source = CompactConnectionString(path, password);
  const std::string dest = CompactConnectionString(path, password);
  db::ConnectionSettings from;
  db::ConnectionSettings to;
  std::string why;
  if (!db::ParseConnectionString(source, &from, &why) ||
      !db::ParseConnectionString(dest, &to, &why)) {
    return Status::InvalidArgument(path + ": " + why);
  }
  jet::CompactOptions options;
  options.password = from.password;
  options.replace_destination = true;
  options.file_system = fs;

  // Everything the merge committed goes into the file before it is read.
  std::vector<db::CADODataBase*> open = OpenConnectionsTo(path);
  for (db::CADODataBase* library : open) {
    jet::Database* database = library->database();
    if (database != nullptr && database->writable()) {
      PLATFORM_RETURN_IF_ERROR(database->Checkpoint());
    }
  }
  for (db::CADODataBase* library : open) library->Close();

  Status s;
  {
    platform::WaitCursor busy;
    s = jet::CompactDatabase(from.data_source, to.data_source, options);
  }
  for (db::CADODataBase* library : open) library->Open(std::string());
  return s;
}

void CompactLibrary(const char* path, const char* password) {
  // Reports nothing, by contract: the library stays as the merge left it.
  platform::IgnoreResult(
      CompactLibraryFile(path != nullptr ? path : "", password != nullptr ? password : ""));
}

}  // namespace ceramic
