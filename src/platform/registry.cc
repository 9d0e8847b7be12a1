#include "platform/registry.h"

#include <atomic>
#include <cstring>

namespace platform {

namespace {

std::atomic<Registry*> g_installed{nullptr};

constexpr char kLocalMachine[] = "HKEY_LOCAL_MACHINE";

class RegFileKey final : public RegistryKey {
 public:
  RegFileKey(const RegFile& file, std::string path, const CodePage& code_page)
      : file_(file), path_(std::move(path)), code_page_(code_page) {}

  Status QueryValue(const std::string& name, std::span<char> buffer, uint32_t* size,
                    uint32_t* type) override {
    std::u16string wide_name;
    std::string utf8_name = name;
    if (code_page_.ToUtf16(name, &wide_name, /*replace=*/true).ok()) {
      utf8_name = Utf16ToUtf8(wide_name);
    }
    const RegValue* value = file_.FindValue(path_, utf8_name);
    if (value == nullptr) return Status::NotFound("no value '" + name + "' in key " + path_);

    std::string bytes;
    if (value->type == kRegString || value->type == kRegExpandString ||
        value->type == kRegMultiString) {
      if (!code_page_.FromUtf16(Utf8ToUtf16(value->data), &bytes, /*replace=*/true).ok()) {
        bytes = value->data;
      }
      bytes.push_back('\0');
      if (value->type == kRegMultiString) bytes.push_back('\0');
    } else {
      bytes = value->data;
    }
    *type = value->type;
    *size = static_cast<uint32_t>(bytes.size());
    if (bytes.size() > buffer.size()) {
      return Status::InvalidArgument("value '" + name + "' needs " + std::to_string(bytes.size()) +
                                     " bytes, the buffer has " + std::to_string(buffer.size()));
    }
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return Status::Ok();
  }

 private:
  const RegFile& file_;
  std::string path_;  // UTF-8, with the root
  const CodePage& code_page_;
};

}  // namespace

Registry* Registry::Default() {
  Registry* installed = g_installed.load();
  if (installed != nullptr) return installed;
  return System();
}

void Registry::SetDefault(Registry* registry) { g_installed.store(registry); }

RegFileRegistry::RegFileRegistry(RegFile file, const CodePage& code_page)
    : file_(std::move(file)), code_page_(code_page) {}

Status RegFileRegistry::OpenKey(RegistryRoot root, const std::string& path,
                                std::unique_ptr<RegistryKey>* key) {
  (void)root;  // the only root there is
  std::u16string wide;
  std::string utf8 = path;
  if (code_page_.ToUtf16(path, &wide, /*replace=*/true).ok()) utf8 = Utf16ToUtf8(wide);
  std::string full = std::string(kLocalMachine) + "\\" + utf8;
  // A key name is never empty, so a path with a doubled '\' names no key.
  if (utf8.find("\\\\") != std::string::npos || !file_.HasKey(full)) {
    return Status::NotFound("no registry key " + full);
  }
  *key = std::make_unique<RegFileKey>(file_, full, code_page_);
  return Status::Ok();
}

}  // namespace platform
