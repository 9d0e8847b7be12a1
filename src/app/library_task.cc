#include "app/library_task.h"

#include <vector>

#include "app/library_users.h"
#include "app/locations.h"
#include "app/read_tag.h"
#include "app/task_messages.h"
#include "platform/file_system.h"
#include "platform/message_box.h"

namespace {

// True, after saying so, when another program uses the library. A users
// file nobody holds (left by a program that crashed) is no use of it.
bool RefuseLibraryInUse(platform::FileSystem* fs, const std::string& library_name,
                        const std::string& library_path) {
  const std::string users_path = UsersFilePath(library_path);
  const bool in_use =
      fs->HeldByOthers(users_path, platform::HoldProbe::kOnce) ||
      fs->HeldByOthers(library_path, platform::HoldProbe::kWaitOutMomentaryHolds);
  if (!in_use) return false;
  std::vector<LibraryUser> users;
  if (fs->FindFile(users_path)) ReadLibraryUsers(fs, users_path, &users);
  platform::ShowMessage(LibraryInUseMessage(library_name, library_path, users));
  return true;
}

}  // namespace

bool ReadTaskStart(const char* command_tail, TaskStart* out) {
  if (!ReadTag(command_tail, kTypeTag, out->type)) return false;
  if (!ReadTag(command_tail, kRegPathTag, out->regpath)) return false;
  GetModuleFolder(out->module_folder);
  return true;
}

int RunLibraryTask(const char* command_tail, const std::string& type,
                   const std::string& library_name, const std::string& update_path,
                   const std::string& library_path, LibraryRestore restore,
                   std::chrono::milliseconds lock_wait) {
  platform::FileSystem* fs = platform::FileSystem::Default();
  if (!fs->FindFile(update_path)) {
    platform::ShowMessage(FormatText(kCannotFindFileMessage, update_path));
    return 0;
  }
  if (!fs->FindFile(library_path)) {
    platform::ShowMessage(FormatText(kCannotFindFileMessage, library_path));
    return 0;
  }
  if (type != kTypeBackup && type != kTypeRestore) return 1;

  // Held until this function returns: after the restore's final replace
  // and the removal of its working files.
  platform::LibraryLock lock;
  const platform::Status locked = lock.Acquire(library_path, lock_wait);
  if (locked.code() == platform::StatusCode::kBusy) {
    platform::ShowMessage(FormatText(kLibraryBusyMessage, library_name + " '" + library_path + "'"));
    return 1;
  }
  if (!locked.ok()) {
    platform::LogLine(library_name + " '" + library_path +
                      "': going on without the lock: " + locked.ToString());
  }

  if (type == kTypeBackup) {
    // A failed backup is not reported (the installer goes on either way); the
    // copy never leaves a half-written file.
    platform::IgnoreResult(
        fs->CopyFile(library_path, library_path + kBackupSuffix, /*overwrite=*/true));
    return 1;
  }
  if (RefuseLibraryInUse(fs, library_name, library_path)) return 1;
  std::string dry_run;
  ReadTag(command_tail, kDryRunTag, dry_run);
  return restore(update_path, library_path, dry_run == kDryRunOn);
}
