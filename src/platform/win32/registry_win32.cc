// The Win32 registry: RegOpenKeyExA with KEY_READ (the native view, no
// WOW64 flag) and RegQueryValueExA, so names and texts are in the ANSI code
// page exactly as the system converts them.
#include "platform/registry.h"

#include "platform/win32/windows_api.h"

namespace platform {

namespace {

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kLocalMachine: break;
  }
  return HKEY_LOCAL_MACHINE;
}

class Win32RegistryKey final : public RegistryKey {
 public:
  Win32RegistryKey(HKEY key, std::string path) : key_(key), path_(std::move(path)) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  Status QueryValue(const std::string& name, std::span<char> buffer, uint32_t* size,
                    uint32_t* type) override {
    DWORD value_type = REG_NONE;
    DWORD value_size = static_cast<DWORD>(buffer.size());
    LSTATUS rc = RegQueryValueExA(key_, name.c_str(), nullptr, &value_type,
                                  reinterpret_cast<BYTE*>(buffer.data()), &value_size);
    *type = value_type;
    *size = value_size;
    switch (rc) {
      case ERROR_SUCCESS: return Status::Ok();
      case ERROR_MORE_DATA:
        return Status::InvalidArgument("value '" + name + "' of key " + path_ + " needs " +
                                       std::to_string(value_size) + " bytes, the buffer has " +
                                       std::to_string(buffer.size()));
      case ERROR_FILE_NOT_FOUND:
        return Status::NotFound("no value '" + name + "' in key " + path_);
      default:
        return Status::IoError("cannot read value '" + name + "' of key " + path_ + ": error " +
                               std::to_string(rc));
    }
  }

 private:
  HKEY key_;
  std::string path_;
};

class Win32Registry final : public Registry {
 public:
  Status OpenKey(RegistryRoot root, const std::string& path,
                 std::unique_ptr<RegistryKey>* key) override {
    HKEY handle = nullptr;
    LSTATUS rc = RegOpenKeyExA(RootKey(root), path.c_str(), 0, KEY_READ, &handle);
    if (rc == ERROR_FILE_NOT_FOUND) return Status::NotFound("no registry key " + path);
    if (rc != ERROR_SUCCESS) {
      return Status::IoError("cannot open registry key " + path + ": error " + std::to_string(rc));
    }
    *key = std::make_unique<Win32RegistryKey>(handle, path);
    return Status::Ok();
  }
};

}  // namespace

Registry* Registry::System() {
  static Registry* system = new Win32Registry();
  return system;
}

}  // namespace platform
