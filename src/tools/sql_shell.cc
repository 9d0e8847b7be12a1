#include "tools/sql_shell.h"

#include <string_view>
#include <vector>

#include "sql/splitter.h"

namespace tools {
namespace {

constexpr const char* kHelp =
    "Statements end with ';' and may take several lines:\n"
    "  SELECT, INSERT, UPDATE, DELETE, CREATE/DROP TABLE, CREATE/DROP INDEX\n"
    "Commands:\n"
    "  .tables          the tables\n"
    "  .schema [TABLE]  columns, types and indexes (of every table, or of TABLE)\n"
    "  .help            this text\n"
    "  .quit, .exit     leave (so does the end of input, Ctrl-D)\n";

std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Runs a dot command; false when it asks to leave.
bool RunCommand(std::string_view line, const ShellActions& actions, FILE* out) {
  const size_t space = line.find_first_of(" \t");
  const std::string_view name = line.substr(0, space);
  const std::string_view argument =
      space == std::string_view::npos ? std::string_view() : Trim(line.substr(space));
  if (name == ".quit" || name == ".exit") return false;
  if (name == ".help") {
    std::fputs(kHelp, out);
  } else if (name == ".tables" && argument.empty()) {
    actions.tables();
  } else if (name == ".schema") {
    actions.schema(std::string(argument));
  } else {
    std::fprintf(out, "unknown command '%.*s': .help lists the commands\n",
                 static_cast<int>(line.size()), line.data());
  }
  return true;
}

}  // namespace

int RunSqlShell(LineSource* source, const ShellActions& actions, FILE* out) {
  std::string pending;  // the statement being typed, over its lines so far
  std::string line;
  while (source->ReadLine(pending.empty() ? kShellPrompt : kShellContinuation, &line)) {
    const std::string_view trimmed = Trim(line);
    if (pending.empty() && !trimmed.empty() && trimmed.front() == '.') {
      source->Remember(std::string(trimmed));
      if (!RunCommand(trimmed, actions, out)) return 0;
      continue;
    }
    if (pending.empty() && trimmed.empty()) continue;
    pending += line;
    pending += '\n';
    const size_t complete = sql::CompleteStatementsLength(pending);
    if (complete == 0) continue;
    const std::string done = pending.substr(0, complete);
    pending.erase(0, complete);
    if (Trim(pending).empty()) pending.clear();
    source->Remember(std::string(Trim(done)));
    for (const sql::ScriptPiece& piece : sql::SplitStatements(done)) {
      actions.run(std::string(piece.text));
    }
  }
  if (!Trim(pending).empty()) {
    std::fprintf(out, "statement not run: it has no closing ';'\n");
  }
  return 0;
}

}  // namespace tools
