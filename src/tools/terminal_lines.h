// Lines typed at a terminal for the `jetdb sql` prompt: with line editing
// and a history kept in a file where the build has the editline library,
// else plain lines.
#pragma once

#include <memory>
#include <string>

#include "tools/sql_shell.h"

namespace tools {

// Whether standard input is a terminal (a person typing, not a script).
bool StandardInputIsTerminal();

// A line source over the terminal. `history_file` (when not empty) is read
// at the start and written when the source is destroyed.
std::unique_ptr<LineSource> TerminalLines(const std::string& history_file);

// $HOME/.jetdb_history, or empty without HOME.
std::string DefaultHistoryFile();

}  // namespace tools
