// Registry files of any content: parsed without a crash, and what parses can
// be looked up and read as the location readers read it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/reg_file.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const platform::CodePage gbk = [] {
    platform::CodePage cp;
    (void)platform::CodePage::ForName("GBK", &cp);
    return cp;
  }();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  platform::RegFile file;
  if (!platform::RegFile::Parse(bytes, gbk, &file).ok()) return 0;
  platform::RegFileRegistry registry(std::move(file));
  for (const char* path : {"SOFTWARE\\VARazodova\\P\\ceramic", "SOFTWARE\\VARazodova\\P\\general"}) {
    std::unique_ptr<platform::RegistryKey> key;
    if (!registry.OpenKey(platform::RegistryRoot::kLocalMachine, path, &key).ok()) continue;
    platform::RegValue value;
    for (const char* name : {"Location", "", "n", "b", "e", "m"}) {
      (void)key->QueryValue(name, 200, &value);
    }
  }
  return 0;
}
