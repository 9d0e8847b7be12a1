// CompactLibrary: the ceramic library compacted in place after a merge.
//
// The library is never missing or damaged under its own name: the engine
// writes the compacted copy to a temporary file in the library's folder
// (jet::kCompactTemporarySuffix), checks it, syncs it and only then puts it
// in the library's place in one rename. On any failure the library stays
// exactly as it was and neither a temporary file nor a ".old" file is left.
// (Moving the library aside to "<path>.old" before compacting, as the
// original step did, could leave the library missing under its own name;
// the aside name is kept only so that a file left under it by an earlier
// run is deleted first.)
//
// A library open in the open-library table (db/library_table.h), as the
// ceramic restore leaves it, is checkpointed and closed for the
// compaction, so that the compaction reads everything the merge committed
// and the engine's writer lock is free, and opened again afterwards with
// its connection string (file folder and position unchanged). When the
// checkpoint fails nothing is compacted.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace ceramic {

// Appended to the library's path to name the aside file.
inline constexpr char kAsideSuffix[] = ".old";

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>;Jet OLEDB:Database
// password=<password>": how the library is named to the engine (with an
// empty password the string ends in "password=").
std::string CompactConnectionString(const std::string& path, const std::string& password);

// Compacts the library at `path` (full path, UTF-8) whose
// database password is `password` (may be empty). Reports nothing and
// shows no message; the wait cursor is up while the engine works.
void CompactLibrary(const char* path, const char* password);

// CompactLibrary with its outcome, through `fs` (nullptr: the default file
// system): Ok when the compacted library is in place; otherwise the error,
// the library unchanged.
platform::Status CompactLibraryFile(const std::string& path, const std::string& password,
                                    platform::FileSystem* fs = nullptr);

}  // namespace ceramic
