#include "platform/registry.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<Registry*> g_installed{nullptr};

constexpr char kLocalMachine[] = "HKEY_LOCAL_MACHINE";

class RegFileKey final : public RegistryKey {
 public:
  RegFileKey(const RegFile& file, std::string path) : file_(file), path_(std::move(path)) {}

  Status QueryValue(const std::string& name, size_t room, RegValue* value) override {
    const RegValue* found = file_.FindValue(path_, name);
    if (found == nullptr) return Status::NotFound("no value '" + name + "' in key " + path_);
    const size_t units = RegistryValueUnits(*found);
    if (units > room) {
      return Status::InvalidArgument("value '" + name + "' of key " + path_ + " needs " +
                                     std::to_string(units) + " units, the buffer has " +
                                     std::to_string(room));
    }
    *value = *found;
    return Status::Ok();
  }

 private:
  const RegFile& file_;
  std::string path_;  // with the root
};

}  // namespace

Registry* Registry::Default() {
  Registry* installed = g_installed.load();
  if (installed != nullptr) return installed;
  return System();
}

void Registry::SetDefault(Registry* registry) { g_installed.store(registry); }

RegFileRegistry::RegFileRegistry(RegFile file) : file_(std::move(file)) {}

Status RegFileRegistry::OpenKey(RegistryRoot root, const std::string& path,
                                std::unique_ptr<RegistryKey>* key) {
  (void)root;  // the only root there is
  std::string full = std::string(kLocalMachine) + "\\" + path;
  // A key name is never empty, so a path with a doubled '\' names no key.
  if (path.find("\\\\") != std::string::npos || !file_.HasKey(full)) {
    return Status::NotFound("no registry key " + full);
  }
  *key = std::make_unique<RegFileKey>(file_, full);
  return Status::Ok();
}

size_t RegistryValueUnits(const RegValue& value) {
  switch (value.type) {
    case kRegString:
    case kRegExpandString: return Utf8ToUtf16(value.data).size() + 1;
    case kRegMultiString: return Utf8ToUtf16(value.data).size() + 2;
    default: return value.data.size();
  }
}

}  // namespace platform
