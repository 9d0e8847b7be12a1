#include "app/locations.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace {

int ReadLocation(const char* branch, const char* key_suffix, std::string& location) {
  if (branch == nullptr) return 0;
  std::string key_path = std::string(kProductKeyPrefix) + branch + key_suffix;
  if (key_path.size() >= kKeyPathBufferSize) return 0;

  std::unique_ptr<platform::RegistryKey> key;
  if (!platform::Registry::Default()
           ->OpenKey(platform::RegistryRoot::kLocalMachine, key_path, &key)
           .ok()) {
    return 0;
  }
  char buffer[kLocationBufferSize];
  uint32_t size = 0;
  uint32_t type = platform::kRegNone;
  if (!key->QueryValue(kLocationValueName, buffer, &size, &type).ok()) return 0;
  if (type != platform::kRegString && type != platform::kRegExpandString) return 0;
  location.assign(buffer, strnlen(buffer, size));
  return 1;
}

}  // namespace

int ReadCeramicLocation(const char* branch, std::string& location) {
  return ReadLocation(branch, kCeramicKeySuffix, location);
}

int ReadGeneralLocation(const char* branch, std::string& location) {
  return ReadLocation(branch, kGeneralKeySuffix, location);
}

void GetModuleFolder(std::string& folder) { folder = platform::FolderOf(platform::ModuleFileName()); }

int PathExists(const std::string& path) {
  return platform::FileSystem::Default()->PathExists(path) ? 1 : 0;
}
