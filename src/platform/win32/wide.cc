/*
 * Carries text across the UTF-8/UTF-16 edge by converting through a temporary char16_t string and
 * copying its units; system error messages take the same path back to UTF-8.
 */
#include "platform/win32/wide.h"

#include "platform/code_page.h"
#include "platform/win32/windows_api.h"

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

std::string SystemErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast and the
  // LocalFree below. Inserts stay unexpanded because no arguments are passed for them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string msg = n != 0 && text != nullptr ? FromWide(std::wstring_view(text, n))
                                              : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  // "Access is denied.\r\n" becomes "Access is denied.", ready to sit inside a longer message.
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ')) {
    msg.pop_back();
  }
  return msg;
}

}  // namespace platform
