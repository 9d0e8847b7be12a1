// The interactive face of `jetdb sql`: a prompt that reads statements ended
// by ';' (over as many lines as they take) and a few dot commands, like the
// shells of other databases.
//
//   jetdb> SELECT name FROM unit
//     ...> WHERE id < 10;
//   jetdb> .tables
//
// Where lines come from (a terminal with line editing and history, or a
// test's script) and what a statement or a command does are passed in, so
// the loop itself is the same everywhere.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tools {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line, without its end of line; false at the end of the input.
  virtual bool ReadLine(const char* prompt, std::string* line) = 0;
  // A whole statement or command, for the history.
  virtual void Remember(const std::string& entry) { (void)entry; }
};

struct ShellActions {
  // Runs one statement (without its ';'); prints its rows or its error.
  std::function<void(const std::string& statement)> run;
  // `.tables` and `.schema [TABLE]`.
  std::function<void()> tables;
  std::function<void(const std::string& table)> schema;
};

inline constexpr const char* kShellPrompt = "jetdb> ";
inline constexpr const char* kShellContinuation = "  ...> ";

// Reads and runs until the end of the input or `.quit`; messages of the
// shell itself (help, an unknown command, a statement left unfinished at the
// end) go to `out`. Returns 0.
int RunSqlShell(LineSource* source, const ShellActions& actions, FILE* out);

}  // namespace tools
