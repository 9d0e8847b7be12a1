#include "test_files.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace test_files {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::pair<int, std::string> Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool Have(const std::string& program) {
  return Shell("command -v " + ShellQuote(program) + " >/dev/null 2>&1").first == 0;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::string RegistryText(const std::string& branch, const std::string& ceramic_location,
                         const std::string& general_location) {
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARazodova\\" + branch + "\\";
  std::string text = "REGEDIT4\r\n\r\n" + key + "ceramic]\r\n\"Location\"=\"" + ceramic_location + "\"\r\n";
  if (!general_location.empty()) {
    text += "\r\n" + key + "general]\r\n\"Location\"=\"" + general_location + "\"\r\n";
  }
  return text;
}

}  // namespace test_files
