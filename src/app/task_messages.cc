#include "app/task_messages.h"

#include <cstdio>

#include "platform/code_page.h"
#include "platform/message_box.h"

std::string FormatText(const char* format, const std::string& argument) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

void ReportLine(const std::string& text, bool to_standard_output) {
  platform::LogLine(text);
  if (to_standard_output) {
    std::fputs(platform::Utf8ToCurrentCodePage(platform::OneLine(text) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
}
