// Message boxes: the messages a user must see.
//
// A message box has the application title (process.h) and an OK button only,
// and returns when it is dismissed. On POSIX it is a line "<title>: <text>"
// on standard error. Texts are UTF-8. The box shows them as they are; the
// log and standard error get them in the system's code page, where a
// character the code page lacks becomes '?' (see code_page.h).
//
// Two options, taken from the command line at start-up:
//   log    a file to which every message is appended, with a UTC timestamp:
//          "2024-05-01T12:00:00Z <title>: <text>"
//   quiet  no message box is shown (on Windows); the message still goes to
//          standard error and to the log.
#pragma once

#include <string>

namespace platform {

// The icon of a message box: none, or the error icon.
enum class MessageIcon { kNone, kError };

struct MessageOptions {
  std::string log_path;  // empty: no log
  bool quiet = false;
};

// Options for every later message of the process.
void SetMessageOptions(const MessageOptions& options);
const MessageOptions& GetMessageOptions();

// Shows text to the user as the options say. Never fails: a log that cannot
// be written is skipped. The icon shows on Windows only.
void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::kNone);

// Appends "<timestamp> <title>: <text>" to the log only: no box, nothing on
// standard error. Without a log, or when it cannot be written, nothing.
void LogLine(const std::string& text);

// text as one line: every line break and tab becomes a blank, so that one
// entry of the log is one line whatever its text holds (an error text of
// the database layer spans several).
std::string OneLine(std::string text);

// "<timestamp> <title>: <text>\n", the form of one line of the log (text
// made OneLine).
std::string FormatLogLine(const std::string& timestamp, const std::string& title,
                          const std::string& text);

}  // namespace platform
