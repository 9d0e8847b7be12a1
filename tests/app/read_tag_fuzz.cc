// ReadTag on any text and tag name, in UTF-8 and in GBK: no crash, and a
// found value is a piece of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/read_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const platform::CodePage gbk = [] {
    platform::CodePage cp;
    (void)platform::CodePage::ForName("GBK", &cp);
    return cp;
  }();
  static const platform::CodePage utf8 = [] {
    platform::CodePage cp;
    (void)platform::CodePage::ForName("UTF-8", &cp);
    return cp;
  }();
  if (size == 0) return 0;
  // First byte: code page; then the tag name up to the first zero; the rest is the text.
  const platform::CodePage& cp = (data[0] & 1) != 0 ? gbk : utf8;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t cut = input.find('\0');
  std::string name = cut == std::string::npos ? std::string() : input.substr(0, cut);
  std::string text = cut == std::string::npos ? input : input.substr(cut + 1);

  std::string value = "x";
  int found = ReadTag(text.c_str(), name.c_str(), value, cp);
  if (found == 0 && !value.empty()) std::abort();
  if (found == 1 && std::string(text.c_str()).find(value) == std::string::npos) std::abort();
  return 0;
}
