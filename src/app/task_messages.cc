#include "app/task_messages.h"

std::string FormatText(const char* format, const std::string& argument) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}
