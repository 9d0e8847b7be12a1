// The half both library tasks share once they know their two files.
#pragma once

#include <chrono>
#include <string>

#include "platform/library_lock.h"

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
//
// A backup or restore first takes the library's lock (platform/library_lock.h),
// waiting at most lock_wait for another library updater to finish with it,
// and holds it until restore has returned (its working files gone). When the
// wait runs out the library is left alone and one message says so; a lock
// that cannot be made at all (a folder this run may not write in, where it
// cannot change anything either) is logged and the task goes on. A restore
// then refuses a library in use: its users file (library_users.h) held open
// by another program, or (waiting out a momentary hold) the library itself;
// the library stays as it was and one message names its users. library_name
// ("ceramic library", "CAD library") begins those messages.
int RunLibraryTask(const char* command_tail, const std::string& type,
                   const std::string& library_name, const std::string& update_path,
                   const std::string& library_path, LibraryRestore restore,
                   std::chrono::milliseconds lock_wait = platform::kLibraryLockWait);
