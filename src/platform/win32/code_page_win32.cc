// The Win32 code page: the ANSI code page (GetACP), converted with
// MultiByteToWideChar / WideCharToMultiByte; lead bytes from IsDBCSLeadByteEx.
//
// A CodePage here is named by its number ("936", "65001"); ForName also
// takes the common names ("GBK", "UTF-8", "CP1252", "windows-1252").
#include <atomic>
#include <cctype>
#include <string>

#include "platform/code_page.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

std::atomic<const CodePage*> g_installed{nullptr};

constexpr UINT kUtf8CodePage = CP_UTF8;
constexpr char16_t kReplacementCharacter = 0xFFFD;
constexpr char kDefaultCharacter[] = "?";

struct NamedCodePage {
  const char* name;  // upper case, without '-' and '_'
  UINT number;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {"UTF8", CP_UTF8},  {"GBK", 936},      {"GB2312", 936},   {"BIG5", 950},
    {"SHIFTJIS", 932},  {"SJIS", 932},     {"EUCKR", 949},    {"ASCII", 20127},
    {"USASCII", 20127}, {"LATIN1", 28591}, {"ISO88591", 28591},
};

std::string Folded(const std::string& name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return folded;
}

// The code page number for a name, or 0 when the name means nothing here.
UINT NumberOf(const std::string& name) {
  std::string folded = Folded(name);
  for (const NamedCodePage& named : kNamedCodePages) {
    if (folded == named.name) return named.number;
  }
  for (const char* prefix : {"WINDOWS", "CP", "IBM", ""}) {
    std::string p = prefix;
    if (folded.compare(0, p.size(), p) != 0) continue;
    std::string digits = folded.substr(p.size());
    if (digits.empty() || digits.size() > 5) continue;
    bool all_digits = true;
    for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) return static_cast<UINT>(std::stoul(digits));
  }
  return 0;
}

bool IsUsable(UINT number) {
  CPINFO info;
  return number != 0 && GetCPInfo(number, &info) != 0;
}

// One conversion to UTF-16; false when a byte is no character of the code page.
bool Widen(UINT number, std::string_view text, std::u16string* out) {
  out->clear();
  if (text.empty()) return true;
  int length = static_cast<int>(text.size());
  int need = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (need <= 0) return false;
  std::wstring wide(static_cast<size_t>(need), L'\0');
  if (MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                          need) != need) {
    return false;
  }
  out->assign(wide.begin(), wide.end());
  return true;
}

// One conversion from UTF-16; false when a character is missing from the code
// page (or the text is not valid UTF-16).
bool Narrow(UINT number, std::u16string_view text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  std::wstring wide(text.begin(), text.end());
  int length = static_cast<int>(wide.size());
  BOOL used_default = FALSE;
  // UTF-8 takes neither a default character nor the best-fit flag.
  bool utf8 = number == kUtf8CodePage;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL* used = utf8 ? nullptr : &used_default;
  const char* default_char = utf8 ? nullptr : kDefaultCharacter;
  int need = WideCharToMultiByte(number, flags, wide.data(), length, nullptr, 0, default_char, used);
  if (need <= 0 || used_default) return false;
  out->resize(static_cast<size_t>(need));
  return WideCharToMultiByte(number, flags, wide.data(), length, out->data(), need, default_char,
                             used) == need &&
         !used_default;
}

}  // namespace

Status CodePage::ForName(const std::string& name, CodePage* out) {
  UINT number = NumberOf(name);
  if (!IsUsable(number)) return Status::NotSupported("no converter for code page '" + name + "'");
  CodePage cp;
  cp.name_ = std::to_string(number);
  if (number != kUtf8CodePage) {
    for (int b = 0x80; b <= 0xFF; ++b) {
      cp.lead_[static_cast<size_t>(b)] =
          IsDBCSLeadByteEx(number, static_cast<BYTE>(b)) != 0;
    }
  }
  // Asked of the converter itself, so the fast path can never differ from it.
  cp.keeps_ascii_ = false;
  cp.keeps_ascii_ = cp.ProbeKeepsAscii();
  *out = std::move(cp);
  return Status::Ok();
}

Status CodePage::ToUtf16(std::string_view text, std::u16string* out, bool replace) const {
  if (keeps_ascii_ && WidenAscii(text, out)) return Status::Ok();
  UINT number = NumberOf(name_);
  if (!IsUsable(number)) return Status::NotSupported("no converter for code page '" + name_ + "'");
  if (Widen(number, text, out)) return Status::Ok();
  if (!replace) {
    return Status::InvalidArgument("text in code page " + name_ + ": no such character");
  }
  // Character by character, each one that does not convert becoming U+FFFD.
  out->clear();
  std::u16string piece;
  for (size_t i = 0; i < text.size();) {
    size_t length = CharLength(text, i);
    if (Widen(number, text.substr(i, length), &piece)) {
      out->append(piece);
    } else {
      out->push_back(kReplacementCharacter);
    }
    i += length;
  }
  return Status::Ok();
}

Status CodePage::FromUtf16(std::u16string_view text, std::string* out, bool replace) const {
  if (keeps_ascii_ && NarrowAscii(text, out)) return Status::Ok();
  UINT number = NumberOf(name_);
  if (!IsUsable(number)) return Status::NotSupported("no converter for code page '" + name_ + "'");
  if (Narrow(number, text, out)) return Status::Ok();
  if (!replace) {
    return Status::InvalidArgument("text for code page " + name_ + ": no such character");
  }
  out->clear();
  std::string piece;
  for (size_t i = 0; i < text.size();) {
    // One UTF-16 unit, or two for a surrogate pair.
    size_t length = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF
                        ? 2
                        : 1;
    if (Narrow(number, text.substr(i, length), &piece)) {
      out->append(piece);
    } else {
      out->append(kDefaultCharacter);
    }
    i += length;
  }
  return Status::Ok();
}

const CodePage& CodePage::Current() {
  const CodePage* installed = g_installed.load();
  if (installed != nullptr) return *installed;
  static const CodePage* system = [] {
    auto* cp = new CodePage();
    if (!ForName(std::to_string(GetACP()), cp).ok()) *cp = CodePage();
    return cp;
  }();
  return *system;
}

void CodePage::SetCurrent(const CodePage* cp) { g_installed.store(cp); }

}  // namespace platform
