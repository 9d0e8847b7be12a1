/*
 * Works out which installed CAD library to use and where its update image lies, then leaves the
 * backup or restore to RunLibraryTask.
 */
#include "app/cad_task.h"

#include <string>

#include "app/cad_restore.h"
#include "app/library_task.h"
#include "app/locations.h"

int RunCadTask(const char* command_tail) {
  TaskStart start;
  if (!ReadTaskStart(command_tail, &start)) return 0;
  std::string location;
  if (!ReadGeneralLocation(start.regpath.c_str(), location)) return 0;

  std::string library_path;
  // The system path is tested first, so it wins when both files exist. The suffix is appended as
  // it stands, with no separator added here.
  if (PathExists(location + kCadLibrarySystemSuffix)) {
    library_path = location + kCadLibrarySystemSuffix;
  } else if (PathExists(location + kCadLibrarySuffix)) {
    library_path = location + kCadLibrarySuffix;
  } else {
    return 0;
  }
  std::string update_path = start.module_folder + kCadUpdateSuffix;

  // The CAD task ends with 1 whatever its restore met.
  return RunLibraryTask(command_tail, start.type, "CAD library", update_path, library_path,
                        [](const std::string& update, const std::string& library,
                           bool dry_run) {
                          RestoreCadLibrary(update, library, dry_run);
                          return 1;
                        });
}
