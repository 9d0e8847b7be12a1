// The Win32 process facts: GetModuleFileNameW, the wide command line, and
// OLE for the thread.
#include <algorithm>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

#include <ole2.h>
#include <shellapi.h>

namespace platform {

namespace {
// The module name buffer, in characters (MAX_PATH).
constexpr DWORD kModuleNameBufferSize = MAX_PATH;
// Name used when the executable's own name cannot be read.
constexpr char kFallbackTitle[] = "libupdater";
}  // namespace

std::string ModuleFileName() {
  wchar_t buffer[kModuleNameBufferSize];
  DWORD n = GetModuleFileNameW(nullptr, buffer, kModuleNameBufferSize);
  // A name longer than the buffer comes back cut short, as it always has.
  if (n == 0) return std::string();
  return FromWide(std::wstring_view(buffer, std::min(n, kModuleNameBufferSize)));
}

bool RawCommandLine(std::string* line) {
  const wchar_t* wide = GetCommandLineW();
  if (wide == nullptr) return false;
  *line = FromWide(wide);
  return true;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // No wide form to be had: the C runtime's own arguments, as they are.
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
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
