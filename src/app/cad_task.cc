#include "app/cad_task.h"

#include <string>

#include "app/cad_restore.h"
#include "app/locations.h"
#include "app/read_tag.h"
#include "app/task_messages.h"
#include "platform/file_system.h"
#include "platform/message_box.h"

int RunCadTask(const char* command_tail) {
  std::string type;
  std::string regpath;
  if (!ReadTag(command_tail, kTypeTag, type)) return 0;
  if (!ReadTag(command_tail, kRegPathTag, regpath)) return 0;

  std::string module_folder;
  GetModuleFolder(module_folder);
  std::string location;
  if (!ReadGeneralLocation(regpath.c_str(), location)) return 0;

  std::string library_path;
  if (PathExists(location + kCadLibrarySystemSuffix)) {
    library_path = location + kCadLibrarySystemSuffix;
  } else if (PathExists(location + kCadLibrarySuffix)) {
    library_path = location + kCadLibrarySuffix;
  } else {
    return 0;
  }
  std::string update_path = module_folder + kCadUpdateSuffix;

  platform::FileSystem* fs = platform::FileSystem::Default();
  if (!fs->FindFile(update_path)) {
    platform::ShowMessage(FormatText(kCannotFindFileMessage, update_path));
    return 0;
  }
  if (!fs->FindFile(library_path)) {
    platform::ShowMessage(FormatText(kCannotFindFileMessage, library_path));
    return 0;
  }

  if (type == kTypeBackup) {
    // A failed copy is not reported; the copy never leaves a half-written file.
    fs->CopyFile(library_path, library_path + kBackupSuffix, /*overwrite=*/true);
    return 1;
  }
  if (type == kTypeRestore) {
    std::string dry_run;
    ReadTag(command_tail, kDryRunTag, dry_run);
    RestoreCadLibrary(update_path, library_path, dry_run == kDryRunOn);
  }
  return 1;
}
