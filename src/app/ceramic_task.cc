/*
 * Builds the ceramic library and update image paths from the task's start data and hands both to
 * RunLibraryTask, with RestoreCeramicLibrary as the restore step.
 */
#include "app/ceramic_task.h"

#include <string>

#include "app/ceramic_restore.h"
#include "app/library_task.h"
#include "app/locations.h"

int RunCeramicTask(const char* command_tail) {
  TaskStart start;
  if (!ReadTaskStart(command_tail, &start)) return 0;
  std::string location;
  if (!ReadCeramicLocation(start.regpath.c_str(), location)) return 0;

  // Existence isn't tested here; RunLibraryTask gets the path either way.
  std::string library_path = location + kCeramicLibrarySuffix;
  std::string update_path = start.module_folder + kCeramicUpdateSuffix;

  return RunLibraryTask(command_tail, start.type, "ceramic library", update_path, library_path,
                        RestoreCeramicLibrary);
}
