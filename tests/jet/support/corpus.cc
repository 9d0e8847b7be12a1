#include "corpus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace jet_test {

namespace fs = std::filesystem;

std::string SharedDir() {
  const char* env = std::getenv("LIBUPDATER_SHARED");
  std::string dir = env && *env ? env : "";
#ifdef LIBUPDATER_SHARED_DIR
  if (dir.empty()) dir = LIBUPDATER_SHARED_DIR;
#endif
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(fs::path(dir) / "corpus", ec)) return std::string();
  return dir;
}

std::string CorpusFile(const std::string& relative) {
  std::string shared = SharedDir();
  if (shared.empty()) return std::string();
  fs::path p = fs::path(shared) / "corpus" / relative;
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

std::vector<std::string> Jet4CorpusFiles() {
  std::vector<std::string> out;
  std::string shared = SharedDir();
  if (shared.empty()) return out;
  fs::path root = fs::path(shared) / "corpus";
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (!e.is_regular_file() || e.path().extension() != ".mdb") continue;
    std::string rel = fs::relative(e.path(), root).generic_string();
    if (rel == "jackcess/testV1997.mdb") continue;  // Jet 3
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteScratchFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::path dir = fs::temp_directory_path() / ("jet_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

std::string PasswordFor(const std::string& relative) {
  return relative.find("with-password") != std::string::npos ? kCorpusPassword : "";
}

}  // namespace jet_test
