// Registry: read-only access to the system registry.
//
// Windows reads the real registry (RegOpenKeyExA / RegQueryValueExA). POSIX
// has none; there HKEY_LOCAL_MACHINE is read from a registry export file
// (see reg_file.h): $LIBUPDATER_REGISTRY when set, else "registry.reg" in the
// executable's folder. A missing file is an empty registry; a file that is
// not a registry export is reported once on standard error and is also
// taken as empty.
//
// Key paths use '\' between key names on every system. Names are text of the
// system code page; texts come back in it too, characters it lacks as '?'.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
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
  // Reads a value as RegQueryValueExA does. *type receives its type and
  // *size the bytes it takes: text types in the system code page with their
  // terminating zero byte, others their raw bytes. When they fit in buffer
  // they are copied there and the result is ok; when they do not, buffer is
  // left undefined and the result is an InvalidArgument error. NotFound when
  // the key has no such value. The type is not checked against the caller's
  // wish: interpreting it is the caller's business.
  virtual Status QueryValue(const std::string& name, std::span<char> buffer, uint32_t* size,
                            uint32_t* type) = 0;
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
  // Texts are handed out in code_page, which must outlive this object.
  RegFileRegistry(RegFile file, const CodePage& code_page);
  Status OpenKey(RegistryRoot root, const std::string& path,
                 std::unique_ptr<RegistryKey>* key) override;

 private:
  RegFile file_;
  const CodePage& code_page_;
};

}  // namespace platform
