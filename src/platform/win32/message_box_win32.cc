// Win32 message boxes: MessageBoxA with an OK button and the application
// title, owned by no window. The text also goes to standard error, so a
// console or a test harness sees it; <quiet> leaves the box out.
#include <cstdio>
#include <string>

#include "platform/win32/windows_api.h"

namespace platform {

void ShowSystemMessage(const std::string& title, const std::string& text, bool quiet) {
  std::string line = title + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (quiet) return;
  MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK);
}

}  // namespace platform
