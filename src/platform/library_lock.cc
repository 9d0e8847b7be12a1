// The parts of LibraryLock both faces share (library_lock.h).
#include "platform/library_lock.h"

namespace platform {

std::string LibraryLock::LockPath(const std::string& library_path) {
  return library_path + kLibraryLockSuffix;
}

std::string LibraryLockBusyMessage(const std::string& library_path) {
  return "'" + library_path + "' is locked by another library updater (" +
         LibraryLock::LockPath(library_path) + ")";
}

}  // namespace platform
