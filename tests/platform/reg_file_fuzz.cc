// Registry files of any content: parsed without a crash, and what parses
// can be looked up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const platform::CodePage gbk = [] {
    platform::CodePage cp;
    (void)platform::CodePage::ForName("GBK", &cp);
    return cp;
  }();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  platform::RegFile file;
  if (platform::RegFile::Parse(bytes, gbk, &file).ok()) {
    file.HasKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\VARazodova\\P\\ceramic");
    file.FindValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\VARazodova\\P\\ceramic", "Location");
  }
  return 0;
}
