// Win32 message boxes: MessageBoxW with an OK button and the application
// title, owned by no window. The text also goes to standard error (in the
// ANSI code page), so a console or a test harness sees it; <quiet> leaves
// the box out.
#include <cstdio>
#include <string>

#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace platform {

void ShowSystemMessage(const std::string& title, const std::string& text, MessageIcon icon,
                       bool quiet) {
  std::string line = Utf8ToCurrentCodePage(title + ": " + text + "\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (quiet) return;
  const UINT style = MB_OK | (icon == MessageIcon::kError ? MB_ICONERROR : 0u);
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(), style);
}

}  // namespace platform
