#include "platform/win32/wide.h"

#include "platform/code_page.h"

namespace platform {

// wchar_t is a UTF-16 unit on Windows: the conversions are those of
// code_page.h, copied between the two unit types.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t is UTF-16");

std::wstring Wide(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string FromWide(std::wstring_view wide) {
  const std::u16string units(wide.begin(), wide.end());
  return Utf16ToUtf8(units);
}

}  // namespace platform
