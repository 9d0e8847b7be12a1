// The `jetdb sql` prompt: the loop over a script of typed lines, and the
// real program at a pseudo-terminal (line editing, history file, a database
// changed and read back).
#include "tools/sql_shell.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

namespace fs = std::filesystem;

// Typed lines from a list; records the prompts it was asked with.
class ScriptLines final : public tools::LineSource {
 public:
  explicit ScriptLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  // The prompt is recorded before the end check, so the call that returns false leaves one too:
  // three lines read to the end give four prompts. False stands for the end of input.
  bool ReadLine(const char* prompt, std::string* line) override {
    prompts.emplace_back(prompt);
    if (next_ == lines_.size()) return false;
    *line = lines_[next_++];
    return true;
  }
  // Kept in call order, so a test can compare the whole history at once.
  void Remember(const std::string& entry) override { history.push_back(entry); }

  std::vector<std::string> prompts;
  std::vector<std::string> history;

 private:
  std::vector<std::string> lines_;
  // Index of the next line to hand out; it stops at lines_.size(), and reads from then on keep
  // failing.
  size_t next_ = 0;
};

// Runs the shell over `source`; what it asked for, one entry per action
// ("run:<statement>", "tables", "schema:<table>"), and in *out what it
// printed itself.
std::vector<std::string> RunScript(ScriptLines* source, std::string* out) {
  std::vector<std::string> calls;
  tools::ShellActions actions;
  actions.run = [&](const std::string& s) { calls.push_back("run:" + s); };
  actions.tables = [&] { calls.push_back("tables"); };
  actions.schema = [&](const std::string& t) { calls.push_back("schema:" + t); };
  char* buffer = nullptr;
  size_t size = 0;
  // The stream grows `buffer` itself and sets `buffer` and `size` reliably only on a flush or
  // close, so fclose has to come before the copy below. The memory then belongs to the caller and
  // is released with free.
  FILE* stream = open_memstream(&buffer, &size);
  EXPECT_EQ(tools::RunSqlShell(source, actions, stream), 0);
  std::fclose(stream);
  out->assign(buffer, size);
  std::free(buffer);
  return calls;
}

TEST(SqlShellTest, StatementsEndAtSemicolonsAndCommandsRunAtOnce) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
    std::string out;  // part of the shell's own output ("" = none at all)
  };
  // `calls` shows the text handed to run: the closing ';' is gone, typed lines are joined with
  // '\n', and blanks before a statement are dropped. So "SELECT 1 FROM t; SELECT" followed by "2
  // FROM t;" gives "SELECT 1 FROM t" and then "SELECT\n2 FROM t".
  const Case cases[] = {
      {"one line", {"SELECT * FROM t;"}, {"run:SELECT * FROM t"}, ""},
      {"over three lines", {"SELECT *", "FROM t", "WHERE a = 1;"}, {"run:SELECT *\nFROM t\nWHERE a = 1"}, ""},
      {"two on a line", {"DELETE FROM t; SELECT * FROM t;"}, {"run:DELETE FROM t", "run:SELECT * FROM t"}, ""},
      {"rest of a line continues",
       {"SELECT 1 FROM t; SELECT", "2 FROM t;"},
       {"run:SELECT 1 FROM t", "run:SELECT\n2 FROM t"},
       ""},
      {"';' inside quotes and brackets",
       {"INSERT INTO t VALUES ('a;b", "c');", "SELECT [x;y] FROM t;"},
       {"run:INSERT INTO t VALUES ('a;b\nc')", "run:SELECT [x;y] FROM t"},
       ""},
      {"blank lines and lone ';'", {"", "   ", ";", "SELECT 1 FROM t;"}, {"run:SELECT 1 FROM t"}, ""},
      {"dot commands", {".tables", ".schema", ".schema unit  "}, {"tables", "schema:", "schema:unit"}, ""},
      {"a dot inside a statement is text", {"SELECT *", ".5 FROM t;"}, {"run:SELECT *\n.5 FROM t"}, ""},
      {"quit stops reading", {".quit", "SELECT 1 FROM t;"}, {}, ""},
      {"exit too", {"  .exit", "SELECT 1 FROM t;"}, {}, ""},
      {"help", {".help"}, {}, ".schema [TABLE]"},
      {"unknown command", {".frob x"}, {}, "unknown command '.frob x'"},
      {"unfinished at the end", {"SELECT * FROM t"}, {}, "statement not run: it has no closing ';'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptLines source(c.lines);
    std::string out;
    EXPECT_EQ(RunScript(&source, &out), c.calls);
    // An empty expectation needs its own branch, because find("") succeeds at position 0 of any
    // string and would let unexpected output pass.
    if (std::string(c.out).empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(c.out), std::string::npos) << out;
    }
  }
}

TEST(SqlShellTest, PromptsShowAContinuationAndHistoryKeepsWholeStatements) {
  ScriptLines source({"SELECT *", "FROM t;", ".tables"});
  std::string out;
  RunScript(&source, &out);
  // The second prompt is the continuation because "SELECT *" is still open; the fourth belongs to
  // the read that finds no more lines.
  EXPECT_EQ(source.prompts, (std::vector<std::string>{tools::kShellPrompt, tools::kShellContinuation,
                                                       tools::kShellPrompt, tools::kShellPrompt}));
  // A statement typed over two lines is one entry and keeps its ';', unlike the text passed to
  // run.
  EXPECT_EQ(source.history, (std::vector<std::string>{"SELECT *\nFROM t;", ".tables"}));
}

// jetdb at a pseudo-terminal: what it printed so far, read until `want`
// appears (or the program ends, or a minute passes: a hang fails the test
// rather than stopping the suite).
class Terminal {
 public:
  explicit Terminal(const std::vector<std::string>& argv, const std::string& home) {
    // The child gets the terminal as its stdin, stdout and stderr; the parent talks to it through
    // master_.
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      // Puts the history file in the test's own directory, where it is read back later, and leaves
      // the real home directory alone.
      setenv("HOME", home.c_str(), 1);
      setenv("TERM", "dumb", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      // execv finds the end of the argument list by this null pointer.
      args.push_back(nullptr);
      execv(args[0], args.data());
      // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied from
      // the test process, which must not run or be flushed twice.
      _exit(127);
    }
  }
  ~Terminal() {
    // The check matters: pid_ is -1 after a failed fork or after Wait, and kill(-1) would signal
    // every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Tells only that the fork worked; a failed execv shows up later, as a ReadUntil that returns
  // false.
  bool started() const { return pid_ > 0; }

  // Searches only text after the previous match, so a prompt or word already waited for cannot
  // satisfy a later call.
  bool ReadUntil(const std::string& want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (seen_.find(want, from_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      // Waiting a second at a time lets the deadline be checked even when nothing is printed.
      if (poll(&p, 1, 1000) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;  // the program ended
      seen_.append(buffer, static_cast<size_t>(n));
    }
    // Output beyond the match stays unread for the next call, even if it arrived in the same read.
    from_ = seen_.find(want, from_) + want.size();
    return true;
  }
  // Sends '\r', as the Enter key does. A failed ASSERT here leaves only this method, not the
  // calling test.
  void Type(const std::string& line) {
    const std::string text = line + "\r";
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Blocks until the program exits, so it has to be told to quit first. Clearing pid_ keeps the
  // destructor from signalling a process already reaped; death by a signal gives -1.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  // All output from the start, kept whole for failure messages.
  std::string seen_;
  size_t from_ = 0;
};

TEST(SqlShellTest, JetdbAtATerminalRunsTypedStatementsAndKeepsHistory) {
  // The process id keeps simultaneous runs apart; remove_all clears what an earlier process with
  // the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("jetdb-prompt-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db = (dir / "shell.mdb").string();
  ASSERT_EQ(tools_test::RunCommand(std::string(JETDB_PATH) + " create " + tools_test::Quote(db)).exit_code,
            0);
  {
    Terminal terminal({JETDB_PATH, "sql", db}, dir.string());
    ASSERT_TRUE(terminal.started());
    // Waiting for the prompt before each line shows that the previous statement has finished, and
    // moves the search past its echo and output.
    ASSERT_TRUE(terminal.ReadUntil(tools::kShellPrompt)) << terminal.seen();
    terminal.Type("CREATE TABLE pets (id LONG, name TEXT(20));");
    ASSERT_TRUE(terminal.ReadUntil(tools::kShellPrompt)) << terminal.seen();
    terminal.Type("INSERT INTO pets VALUES (1, 'Rex');");
    ASSERT_TRUE(terminal.ReadUntil(tools::kShellPrompt)) << terminal.seen();
    terminal.Type("SELECT name");
    ASSERT_TRUE(terminal.ReadUntil(tools::kShellContinuation)) << terminal.seen();
    terminal.Type("FROM pets WHERE id = 1;");
    // The typed INSERT also contains "Rex", but that text lies before the last match, so this one
    // must come from the query's result.
    ASSERT_TRUE(terminal.ReadUntil("Rex")) << terminal.seen();
    ASSERT_TRUE(terminal.ReadUntil(tools::kShellPrompt)) << terminal.seen();
    terminal.Type("SELECT nope FROM pets;");
    ASSERT_TRUE(terminal.ReadUntil("unknown column 'nope'")) << terminal.seen();
    ASSERT_TRUE(terminal.ReadUntil(tools::kShellPrompt)) << terminal.seen();
    terminal.Type(".tables");
    ASSERT_TRUE(terminal.ReadUntil("pets")) << terminal.seen();
    ASSERT_TRUE(terminal.ReadUntil(tools::kShellPrompt)) << terminal.seen();
    terminal.Type(".quit");
    EXPECT_EQ(terminal.Wait(), 0) << terminal.seen();
  }
  // The change is in the file (no log left), and the session's statements
  // are in the history file.
  EXPECT_EQ(tools_test::RunCommand(std::string(JETDB_PATH) + " export " + tools_test::Quote(db) + " pets")
                .out,
            "id,name\n1,\"Rex\"\n");
  EXPECT_FALSE(fs::exists(db + "-log"));
  std::ifstream history(dir / ".jetdb_history");
  std::string saved((std::istreambuf_iterator<char>(history)), {});
  // editline writes blanks and line ends as octal escapes.
  for (const auto& [escape, plain] : {std::pair<std::string, std::string>{"\\040", " "}, {"\\012", "\n"}}) {
    // Searching again from `at` is enough, since the replacement never contains the escape.
    // "SELECT\040name\012FROM" becomes "SELECT name", a line end and "FROM".
    for (size_t at = saved.find(escape); at != std::string::npos; at = saved.find(escape, at)) {
      saved.replace(at, escape.size(), plain);
    }
  }
  EXPECT_NE(saved.find("INSERT INTO pets VALUES (1, 'Rex');"), std::string::npos) << saved;
  EXPECT_NE(saved.find("SELECT name\nFROM pets WHERE id = 1;"), std::string::npos) << saved;
  EXPECT_NE(saved.find(".tables"), std::string::npos) << saved;
  fs::remove_all(dir);
}

}  // namespace
