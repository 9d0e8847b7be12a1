/*
 * Turns messages into single timestamped log lines and hands those meant for the user on to the
 * system's message display. LogLine only writes to the log, while ShowMessage writes there and
 * then displays. Both read one shared set of options, in which an empty log path switches logging
 * off. Each line opens the log afresh through the default file system, so a replacement installed
 * there receives log writes too.
 */
#include "platform/message_box.h"

#include <chrono>
#include <ctime>
#include <memory>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace platform {

namespace {

MessageOptions& Options() {
  static MessageOptions options;
  return options;
}

std::string UtcTimestamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  // The formatted time takes 20 characters plus the terminator for a four-digit year, so 32 bytes
  // are enough.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

void AppendToLog(const std::string& path, const std::string& line) {
  FileSystem* fs = FileSystem::Default();
  std::unique_ptr<RandomAccessFile> file;
  Status s = fs->Open(path, OpenMode::kReadWrite, &file);
  // The first open keeps existing content, and a file is created only when none was found, so
  // earlier lines are never emptied.
  if (s.code() == StatusCode::kNotFound) s = fs->Open(path, OpenMode::kCreateNew, &file);
  if (!s.ok()) return;
  uint64_t size = 0;
  if (!file->Size(&size).ok()) return;
  // Written in the system's code page, as the log's readers expect.
  const std::string text = Utf8ToCurrentCodePage(line);
  // The log is where failures are told; one that cannot be written has no
  // one else to tell.
  IgnoreResult(file->WriteAt(
      size, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

}  // namespace

// The face of a message box on this system: see message_box_<system>.cc.
void ShowSystemMessage(const std::string& title, const std::string& text, MessageIcon icon,
                       bool quiet);

void SetMessageOptions(const MessageOptions& options) { Options() = options; }
const MessageOptions& GetMessageOptions() { return Options(); }

std::string OneLine(std::string text) {
  for (char& c : text) {
    // Each character is replaced singly, so the length stays the same and "\r\n" becomes two
    // spaces.
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  return text;
}

std::string FormatLogLine(const std::string& timestamp, const std::string& title,
                          const std::string& text) {
  // Only the text is flattened, not the title. Title "T" with text "a\nb" ends the line as "T: a
  // b".
  return timestamp + " " + title + ": " + OneLine(text) + "\n";
}

void LogLine(const std::string& text) {
  const MessageOptions& options = Options();
  if (options.log_path.empty()) return;
  AppendToLog(options.log_path, FormatLogLine(UtcTimestamp(), ApplicationTitle(), text));
}

void ShowMessage(const std::string& text, MessageIcon icon) {
  const MessageOptions& options = Options();
  std::string title = ApplicationTitle();
  // Logged before the display call, and regardless of `quiet`, which is only passed on to that
  // call.
  if (!options.log_path.empty()) {
    AppendToLog(options.log_path, FormatLogLine(UtcTimestamp(), title, text));
  }
  ShowSystemMessage(title, text, icon, options.quiet);
}

}  // namespace platform
