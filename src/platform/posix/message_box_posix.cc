// POSIX has no message boxes: a message is a line on standard error.
#include <cstdio>
#include <string>

#include "platform/code_page.h"
#include "platform/message_box.h"

namespace platform {

void ShowSystemMessage(const std::string& title, const std::string& text, MessageIcon icon,
                       bool quiet) {
  (void)icon;   // a line has no icon
  (void)quiet;  // nothing waits for a click here, so there is nothing to suppress
  std::string line = Utf8ToCurrentCodePage(title + ": " + text + "\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
