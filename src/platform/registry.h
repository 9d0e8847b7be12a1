// Registry: read-only access to the system registry.
//
// Windows reads the real registry with the wide calls (RegOpenKeyExW /
// RegQueryValueExW). The product and its installer are 32-bit programs, so
// on 64-bit Windows their keys live in the 32-bit view
// (Software\Wow6432Node\...): a key is looked for there first
// (KEY_WOW64_32KEY), then in the native view, where a 64-bit installation
// would have written it. On 32-bit Windows both are the one view.
//
// POSIX has none; there HKEY_LOCAL_MACHINE is read from a registry export
// file (see reg_file.h): $LIBUPDATER_REGISTRY when set, else "registry.reg"
// in the executable's folder. A missing file is an empty registry; a file
// that is not a registry export is reported once on standard error and is
// also taken as empty.
//
// Key paths use '\' between key names on every system. Names and texts are
// UTF-8, whatever the system's code page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/reg_file.h"
#include "platform/status.h"

namespace platform {

enum class RegistryRoot { kLocalMachine };

// Environment variable naming the registry file on POSIX.
inline constexpr char kRegistryFileVariable[] = "LIBUPDATER_REGISTRY";
// Registry file looked for in the executable's folder when the variable is unset.
inline constexpr char kRegistryFileName[] = "registry.reg";

// One open key.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Reads a value as RegQueryValueExW does into a buffer of `room` units:
  // UTF-16 units for the text types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ;
  // their terminating zero counts), bytes for the others. *value receives
  // the type and the data: text as UTF-8 without its terminator (see
  // RegValue), other types as raw bytes. InvalidArgument when the value
  // needs more room, NotFound when the key has no such value. The type is
  // not checked against the caller's wish: interpreting it is the caller's
  // business.
  virtual Status QueryValue(const std::string& name, size_t room, RegValue* value) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // The process-wide registry: the system's unless a test replaced it.
  static Registry* Default();
  // Replaces the process-wide registry; nullptr restores the system's. The
  // caller keeps ownership and keeps it alive while it is installed.
  static void SetDefault(Registry* registry);
  // The system's registry, whatever SetDefault installed.
  static Registry* System();

  // Opens root\path for reading. NotFound when the key does not exist. The
  // key must not outlive this registry.
  virtual Status OpenKey(RegistryRoot root, const std::string& path,
                         std::unique_ptr<RegistryKey>* key) = 0;
};

// A registry whose HKEY_LOCAL_MACHINE holds the keys of a registry file.
class RegFileRegistry final : public Registry {
 public:
  explicit RegFileRegistry(RegFile file);
  Status OpenKey(RegistryRoot root, const std::string& path,
                 std::unique_ptr<RegistryKey>* key) override;

 private:
  RegFile file_;
};

// The UTF-16 units a value takes in a wide buffer: text with its
// terminator (two for a multi-string), other types in bytes.
size_t RegistryValueUnits(const RegValue& value);

}  // namespace platform
