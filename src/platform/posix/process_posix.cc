/*
 * Tells the rest of the program its own file name, title and arguments, with system text converted
 * to UTF-8. The title is cut from the executable's name, and an empty name gives way to the
 * fallback.
 */
#include <limits.h>
#include <unistd.h>

#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace platform {

namespace {
// Name used when the executable's own name cannot be read.
constexpr char kFallbackTitle[] = "libupdater";
}  // namespace

std::string ModuleFileName() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      return SystemTextToUtf8(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    // readlink cuts a long target without an error, so a full buffer may hold only part of it.
    buffer.resize(buffer.size() * 2);
  }
}

std::string ApplicationTitle() {
  std::string name = NameOf(ModuleFileName());
  size_t dot = name.rfind('.');
  // "app.bin" becomes "app"; a name whose only dot comes first stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::string(kFallbackTitle) : name;
}

bool RawCommandLine(std::string*) { return false; }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.push_back(SystemTextToUtf8(argv[i]));
  return arguments;
}

bool InitializeComponents() { return true; }

}  // namespace platform
