// The Win32 process facts: GetModuleFileNameA, and OLE for the thread.
#include <algorithm>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/win32/windows_api.h"

#include <ole2.h>

namespace platform {

namespace {
// The module name buffer, in characters (MAX_PATH).
constexpr DWORD kModuleNameBufferSize = MAX_PATH;
// Name used when the executable's own name cannot be read.
constexpr char kFallbackTitle[] = "libupdater";
}  // namespace

std::string ModuleFileName() {
  char buffer[kModuleNameBufferSize];
  DWORD n = GetModuleFileNameA(nullptr, buffer, kModuleNameBufferSize);
  // A name longer than the buffer comes back cut short, as it always has.
  if (n == 0) return std::string();
  return std::string(buffer, std::min(n, kModuleNameBufferSize));
}

std::string ApplicationTitle() {
  std::string name = NameOf(ModuleFileName());
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::string(kFallbackTitle) : name;
}

// OLE stays initialised until the process ends, as the application's exit
// processing would leave it.
bool InitializeComponents() { return SUCCEEDED(OleInitialize(nullptr)); }

}  // namespace platform
