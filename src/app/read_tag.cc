#include "app/read_tag.h"

#include <string_view>

namespace {

// A copy of text with its single-byte ASCII letters in upper case; the bytes
// of double-byte characters stay as they are, so positions do not move.
std::string UpperCase(std::string_view text, const platform::CodePage& code_page) {
  std::string upper(text);
  for (size_t i = 0; i < upper.size();) {
    size_t length = code_page.CharLength(upper, i);
    if (length == 1 && upper[i] >= 'a' && upper[i] <= 'z') {
      upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    }
    i += length;
  }
  return upper;
}

// Position of the first occurrence of needle in haystack that starts on a
// character boundary at or after from, or npos.
size_t FindOnBoundary(const std::string& haystack, const std::string& needle, size_t from,
                      const platform::CodePage& code_page) {
  for (size_t i = 0; i < haystack.size(); i += code_page.CharLength(haystack, i)) {
    if (i >= from && haystack.compare(i, needle.size(), needle) == 0) return i;
  }
  return std::string::npos;
}

}  // namespace

int ReadTag(const char* text, const char* name, std::string& value,
            const platform::CodePage& code_page) {
  value.clear();
  if (text == nullptr || text[0] == '\0' || name == nullptr || name[0] == '\0') return 0;

  std::string upper = UpperCase(text, code_page);
  std::string open = UpperCase("<" + std::string(name) + ">", code_page);
  std::string close = UpperCase("</" + std::string(name) + ">", code_page);

  size_t open_at = FindOnBoundary(upper, open, 0, code_page);
  if (open_at == std::string::npos) return 0;
  size_t start = open_at + open.size();
  size_t close_at = FindOnBoundary(upper, close, start, code_page);
  if (close_at == std::string::npos) return 0;
  value.assign(text + start, close_at - start);
  return 1;
}

int ReadTag(const char* text, const char* name, std::string& value) {
  // The command line is UTF-8 here, whose multi-byte characters hold no
  // ASCII byte: a code page without lead bytes scans it byte for byte.
  static const platform::CodePage utf8_text;
  return ReadTag(text, name, value, utf8_text);
}
