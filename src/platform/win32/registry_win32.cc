// The Win32 registry: RegOpenKeyExW with KEY_READ, in the 32-bit view first
// (KEY_WOW64_32KEY) and then in the native one, and RegQueryValueExW. Names
// and texts cross as UTF-16 (wide.h), so no code page touches them.
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/registry.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

// The views a key is looked for in, in order: where the product's 32-bit
// installer wrote it, then the native view of this process.
constexpr REGSAM kViews[] = {KEY_WOW64_32KEY, 0};

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kLocalMachine: break;
  }
  return HKEY_LOCAL_MACHINE;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

class Win32RegistryKey final : public RegistryKey {
 public:
  Win32RegistryKey(HKEY key, std::string path) : key_(key), path_(std::move(path)) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  Status QueryValue(const std::string& name, size_t room, RegValue* value) override {
    const std::wstring wide_name = Wide(name);
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    LSTATUS rc = RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type, nullptr, &bytes);
    // The value may change between the two calls: read until it fits.
    std::vector<BYTE> data;
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
      data.resize(bytes + sizeof(wchar_t));
      DWORD got = bytes;
      rc = RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type, data.data(), &got);
      if (rc == ERROR_SUCCESS) {
        data.resize(got);
        break;
      }
      bytes = got;
    }
    switch (rc) {
      case ERROR_SUCCESS: break;
      case ERROR_FILE_NOT_FOUND: return Status::NotFound("no value '" + name + "' in key " + path_);
      default:
        return Status::IoError("cannot read value '" + name + "' of key " + path_ + ": error " +
                               std::to_string(rc));
    }
    RegValue read;
    read.type = type;
    if (IsText(type)) {
      std::wstring text(data.size() / sizeof(wchar_t), L'\0');
      if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
      // As RegFile holds text: a string up to its first zero, a
      // multi-string without the zeros that end it.
      if (type == REG_MULTI_SZ) {
        while (!text.empty() && text.back() == L'\0') text.pop_back();
      } else {
        text.resize(std::wcslen(text.c_str()));
      }
      read.data = FromWide(text);
    } else {
      read.data.assign(reinterpret_cast<const char*>(data.data()), data.size());
    }
    const size_t units = RegistryValueUnits(read);
    if (units > room) {
      return Status::InvalidArgument("value '" + name + "' of key " + path_ + " needs " +
                                     std::to_string(units) + " units, the buffer has " +
                                     std::to_string(room));
    }
    *value = std::move(read);
    return Status::Ok();
  }

 private:
  HKEY key_;
  std::string path_;
};

class Win32Registry final : public Registry {
 public:
  Status OpenKey(RegistryRoot root, const std::string& path,
                 std::unique_ptr<RegistryKey>* key) override {
    const std::wstring wide_path = Wide(path);
    LSTATUS rc = ERROR_FILE_NOT_FOUND;
    for (REGSAM view : kViews) {
      HKEY handle = nullptr;
      rc = RegOpenKeyExW(RootKey(root), wide_path.c_str(), 0, KEY_READ | view, &handle);
      if (rc == ERROR_SUCCESS) {
        *key = std::make_unique<Win32RegistryKey>(handle, path);
        return Status::Ok();
      }
      if (rc != ERROR_FILE_NOT_FOUND) break;
    }
    if (rc == ERROR_FILE_NOT_FOUND) return Status::NotFound("no registry key " + path);
    return Status::IoError("cannot open registry key " + path + ": error " + std::to_string(rc));
  }
};

}  // namespace

Registry* Registry::System() {
  static Registry* system = new Win32Registry();
  return system;
}

}  // namespace platform
