#include "app/library_task.h"

#include "app/locations.h"
#include "app/read_tag.h"
#include "app/task_messages.h"
#include "platform/file_system.h"
#include "platform/message_box.h"

bool ReadTaskStart(const char* command_tail, TaskStart* out) {
  if (!ReadTag(command_tail, kTypeTag, out->type)) return false;
  if (!ReadTag(command_tail, kRegPathTag, out->regpath)) return false;
  GetModuleFolder(out->module_folder);
  return true;
}

int RunLibraryTask(const char* command_tail, const std::string& type,
                   const std::string& update_path, const std::string& library_path,
                   LibraryRestore restore) {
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
    // A failed backup is not reported (the installer goes on either way); the
    // copy never leaves a half-written file.
    platform::IgnoreResult(
        fs->CopyFile(library_path, library_path + kBackupSuffix, /*overwrite=*/true));
    return 1;
  }
  if (type == kTypeRestore) {
    std::string dry_run;
    ReadTag(command_tail, kDryRunTag, dry_run);
    return restore(update_path, library_path, dry_run == kDryRunOn);
  }
  return 1;
}
