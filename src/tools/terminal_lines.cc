/*
 * Supplies prompt lines from standard input, through editline when the build has it and through
 * std::getline otherwise. TerminalLines returns whichever class was compiled in, so callers deal
 * only with LineSource. With editline the history is one list inside the library, filled from the
 * file on construction and written back on destruction.
 */
#include "tools/terminal_lines.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifdef JETDB_HAVE_EDITLINE
#include <editline/readline.h>
#endif

namespace tools {
namespace {

#ifdef JETDB_HAVE_EDITLINE

constexpr int kHistoryEntries = 1000;

class EditlineLines final : public LineSource {
 public:
  explicit EditlineLines(std::string history_file) : history_file_(std::move(history_file)) {
    using_history();
    stifle_history(kHistoryEntries);
    // A missing history file is the first session's.
    if (!history_file_.empty()) read_history(history_file_.c_str());
  }
  ~EditlineLines() override {
    if (!history_file_.empty() && write_history(history_file_.c_str()) != 0) {
      std::fprintf(stderr, "jetdb: history not saved to %s\n", history_file_.c_str());
    }
  }

  bool ReadLine(const char* prompt, std::string* line) override {
    // readline returns a malloc'd string without its newline, or null at end of input. The text is
    // copied before it is freed.
    char* text = readline(prompt);
    if (text == nullptr) return false;
    line->assign(text);
    std::free(text);
    return true;
  }
  void Remember(const std::string& entry) override { add_history(entry.c_str()); }

 private:
  std::string history_file_;
};

#endif

class PlainLines final : public LineSource {
 public:
  bool ReadLine(const char* prompt, std::string* line) override {
    std::fputs(prompt, stdout);
    // The prompt has no newline, so without a flush it could stay buffered while getline waits.
    std::fflush(stdout);
    if (!std::getline(std::cin, *line)) return false;
    // getline removes only '\n', so a line ending in "\r\n" would keep its '\r'.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }
};

}  // namespace

bool StandardInputIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) == 1;
#endif
}

std::unique_ptr<LineSource> TerminalLines(const std::string& history_file) {
#ifdef JETDB_HAVE_EDITLINE
  return std::make_unique<EditlineLines>(history_file);
#else
  (void)history_file;
  return std::make_unique<PlainLines>();
#endif
}

std::string DefaultHistoryFile() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; otherwise the path would be "/.jetdb_history" in the root
  // directory.
  return home != nullptr && *home != '\0' ? std::string(home) + "/.jetdb_history" : std::string();
}

}  // namespace tools
