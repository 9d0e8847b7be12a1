// Runs a shell command and captures its standard output, for tool tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tools_test {

struct CommandResult {
  int exit_code = -1;
  std::string out;  // stdout, byte for byte
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Single-quotes a word for the shell.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

inline bool HaveProgram(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null 2>&1 && echo yes").out == "yes\n";
}

#ifdef JETDB_PATH
// The command line that runs the jetdb under test with args.
inline std::string Jetdb(const std::string& args) { return std::string(JETDB_PATH) + " " + args; }
#endif

// The scratch folders this process made, removed when its tests are done.
inline std::set<std::filesystem::path> scratch_dirs;

class ScratchCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const std::filesystem::path& dir : scratch_dirs) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
};
[[maybe_unused]] inline ::testing::Environment* const scratch_cleanup =
    ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

// This process's own folder for the files of `topic`
// (<temp>/jetdb_<topic>_<pid>), made on first use.
inline std::filesystem::path ScratchDir(const std::string& topic) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("jetdb_" + topic + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  scratch_dirs.insert(dir);
  return dir;
}

}  // namespace tools_test
