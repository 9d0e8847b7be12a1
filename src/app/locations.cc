#include "app/locations.h"

#include <memory>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace {

int ReadLocation(const char* branch, const char* key_suffix, std::string& location) {
  if (branch == nullptr) return 0;
  std::string key_path = std::string(kProductKeyPrefix) + branch + key_suffix;
  // The limits count characters as the system's wide calls do (UTF-16 units).
  if (platform::Utf8ToUtf16(key_path).size() >= kKeyPathBufferSize) return 0;

  std::unique_ptr<platform::RegistryKey> key;
  if (!platform::Registry::Default()
           ->OpenKey(platform::RegistryRoot::kLocalMachine, key_path, &key)
           .ok()) {
    return 0;
  }
  platform::RegValue value;
  if (!key->QueryValue(kLocationValueName, kLocationBufferSize, &value).ok()) return 0;
  if (value.type != platform::kRegString && value.type != platform::kRegExpandString) return 0;
  location = value.data;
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
