// POSIX registry: HKEY_LOCAL_MACHINE from a registry export file.
#include <stdlib.h>

#include <cstdio>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace platform {

namespace {

// Largest registry file read; a larger one is refused as not ours.
constexpr uint64_t kMaxRegistryFileBytes = 64u << 20;

// A variable that is set but empty counts as not set; the file is then looked for beside the
// executable.
std::string RegistryFilePath() {
  const char* named = getenv(kRegistryFileVariable);
  if (named != nullptr && named[0] != '\0') return SystemTextToUtf8(named);
  std::string folder = FolderOf(ModuleFileName());
  return folder + kPathSeparator + kRegistryFileName;
}

Status ReadWholeFile(const std::string& path, std::string* bytes) {
  std::unique_ptr<RandomAccessFile> file;
  PLATFORM_RETURN_IF_ERROR(FileSystem::Default()->Open(path, OpenMode::kReadOnly, &file));
  uint64_t size = 0;
  PLATFORM_RETURN_IF_ERROR(file->Size(&size));
  if (size > kMaxRegistryFileBytes) return Status::NotSupported("file too large");
  bytes->resize(static_cast<size_t>(size));
  size_t read = 0;
  PLATFORM_RETURN_IF_ERROR(file->ReadAt(
      0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes->data()), bytes->size()), &read));
  // Fewer bytes than Size told may arrive if the file shrinks in between; the rest is cut off.
  bytes->resize(read);
  return Status::Ok();
}

// Never fails: a missing file gives an empty registry without a word, while one that cannot be
// read or parsed gives an empty registry and a line on standard error.
RegFile LoadRegistryFile() {
  std::string path = RegistryFilePath();
  std::string bytes;
  Status s = ReadWholeFile(path, &bytes);
  if (s.code() == StatusCode::kNotFound) return RegFile();
  RegFile file;
  if (s.ok()) s = RegFile::Parse(bytes, CodePage::Current(), &file);
  if (!s.ok()) {
    std::string line = ApplicationTitle() + ": registry file '" + path +
                       "' not read: " + s.message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return RegFile();
  }
  return file;
}

}  // namespace

// The file is read once, on the first call; later changes to it are not seen by this process. The
// object is never deleted.
Registry* Registry::System() {
  static Registry* system = new RegFileRegistry(LoadRegistryFile());
  return system;
}

}  // namespace platform
