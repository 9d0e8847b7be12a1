#include "app/task_messages.h"

#include "platform/code_page.h"

std::string FormatText(const char* format, const std::string& argument) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

std::string NarrowMessage(const char* utf8) {
  std::string narrow;
  platform::CodePage::Current().FromUtf16(platform::Utf8ToUtf16(utf8), &narrow, /*replace=*/true);
  return narrow;
}
