// The half both library tasks share once they know their two files.
#pragma once

#include <string>

// The task's <type> and <regpath> tags, and the executable's folder (where
// the update images lie).
struct TaskStart {
  std::string type;
  std::string regpath;
  std::string module_folder;
};

// False when the command line lacks either tag.
bool ReadTaskStart(const char* command_tail, TaskStart* out);

// Merges the update image into the library; returns the task's result.
using LibraryRestore = int (*)(const std::string& update_path, const std::string& library_path,
                               bool dry_run);

// Checks that the update image and then the library exist (saying "Can not
// find file '<path>'" for the first one missing and returning 0); then for
// type "backup" copies the library to <library>.bak, for "restore" runs
// restore with the command line's <dryrun> tag. Returns 1 otherwise, for any
// other type too.
int RunLibraryTask(const char* command_tail, const std::string& type,
                   const std::string& update_path, const std::string& library_path,
                   LibraryRestore restore);
