// POSIX has no message boxes: a message is a line on standard error.
#include <cstdio>
#include <string>

namespace platform {

void ShowSystemMessage(const std::string& title, const std::string& text, bool quiet) {
  (void)quiet;  // nothing waits for a click here, so there is nothing to suppress
  std::string line = title + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
