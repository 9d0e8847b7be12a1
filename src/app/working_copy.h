// WorkingCopy: the copy of an installed library that a restore changes in
// its place.
//
// A restore never writes the installed library. It copies the file to
// "<library>.restoring" in the same folder, merges into that copy (opened
// as a working copy: the engine keeps no log for it, since a copy that was
// not finished is thrown away), and finally puts the finished copy in the
// library's place with one rename that replaces it. At every instant the file under the
// library's name is either the original or the complete result, and no log
// lies beside it: a reader that knows nothing of our log (the product's own
// engine) always finds a whole database.
//
//   WorkingCopy copy(library_path);
//   Status s = copy.Make();            // leftovers removed, bytes copied
//   ... open copy.path(), merge ...
//   if (!CloseWorkingCopy(connection, &why)) copy.Discard();
//   s = copy.ReplaceLibrary();         // or Discard() to leave the library as it was
//
// A copy neither put in place nor discarded is discarded when the object is
// destroyed. Files left by a restore that was killed (the copy, a log an
// older build kept beside it, a compaction's temporary file and its log)
// are removed by Make.
#pragma once

#include <string>

#include "db/ado_database.h"
#include "platform/file_system.h"
#include "platform/status.h"

// Appended to the library's path to name the working copy.
inline constexpr char kWorkingCopySuffix[] = ".restoring";

class WorkingCopy {
 public:
  // fs: nullptr for the default file system.
  explicit WorkingCopy(std::string library_path, platform::FileSystem* fs = nullptr);
  ~WorkingCopy();
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;

  // "<library>.restoring".
  const std::string& path() const { return path_; }

  // Removes what an earlier run left under the copy's names, then copies the
  // library's bytes to the copy (not synced: ReplaceLibrary syncs what it
  // puts in place, and a copy never put in place is thrown away). On failure (the library cannot
  // be read, the folder is full or read-only) nothing is left under the
  // copy's names and the error says why; the library is never written.
  platform::Status Make();

  // Gives the copy the library's permissions, syncs it, renames it over the
  // library in one step and syncs the folder. REQUIRES: the copy is closed
  // (no connection holds it, its log is gone). On failure before the rename
  // the library is unchanged and the copy is discarded; a failed folder sync
  // after the rename is reported although the result is in place.
  platform::Status ReplaceLibrary();

  // Removes the copy and everything beside it made under its names.
  // REQUIRES: the copy is closed.
  void Discard();

 private:
  platform::Status CopyBytes();
  void RemoveFiles();

  platform::FileSystem* fs_;
  std::string library_;
  std::string path_;
  bool done_ = false;  // put in place or discarded
};

// Ends writing through the connection the merge wrote the working copy
// with: every change the merge committed goes into the copy's file, and the
// connection closes so the file can be renamed or removed. False, with why,
// when the copy was never open for writing or a write of the merge failed:
// the copy is then to be discarded. The connection is closed either way.
bool CloseWorkingCopy(db::CADODataBase* connection, std::string* why);
