// CodePage: the system's narrow text encoding and conversions to and from UTF-16.
//
// Every text this program handles (command line, registry values, paths,
// messages) is a byte string in the system's narrow code page: on POSIX the
// codeset of the locale the environment selects (UTF-8, GBK, ...), on
// Windows the ANSI code page. Double-byte code pages (GBK, Big5, Shift_JIS)
// put a lead byte before a trail byte, and a trail byte can be an ASCII
// letter; code that scans text byte by byte asks IsLeadByte so it never
// stops inside such a character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

class CodePage {
 public:
  // The process's narrow code page (or the one a test installed). On POSIX
  // the codeset of the locale that LC_ALL, LC_CTYPE or LANG selects; when that
  // locale is not installed, the codeset its name gives ("zh_CN.GBK": GBK);
  // ASCII when neither is known.
  static const CodePage& Current();
  // Installs cp as the process's code page; nullptr restores the system's.
  // The caller keeps cp alive while it is installed.
  static void SetCurrent(const CodePage* cp);
  // The code page of the given name ("GBK", "UTF-8", "CP1252", ...).
  // NotSupported when the system has no converter for it.
  static Status ForName(const std::string& name, CodePage* out);

  // A single-byte code page without converter: ASCII only.
  CodePage();

  const std::string& name() const { return name_; }
  // True when byte starts a two-byte character in this code page. Always
  // false for UTF-8, whose multi-byte characters never hold ASCII bytes.
  bool IsLeadByte(uint8_t byte) const { return lead_[byte]; }
  // Bytes of the character that starts at text[pos]: 2 for a lead byte with a
  // byte after it, else 1. REQUIRES: pos < text.size().
  size_t CharLength(std::string_view text, size_t pos) const {
    return IsLeadByte(static_cast<uint8_t>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
  }

  // Text of this code page as UTF-16. Bytes that are no character here give
  // an error, or U+FFFD each when replace is set.
  Status ToUtf16(std::string_view text, std::u16string* out, bool replace = false) const;
  // UTF-16 as text of this code page. Characters this code page lacks give an
  // error, or '?' each when replace is set (as the Windows ANSI calls do).
  Status FromUtf16(std::u16string_view text, std::string* out, bool replace = false) const;

  // True when the 128 ASCII characters are the same bytes here, as in every
  // locale codeset and ANSI code page in use (not so for iconv's Shift_JIS,
  // where 0x5C is the yen sign). Text of ASCII alone then converts byte for
  // byte, without asking the converter.
  bool KeepsAscii() const { return keeps_ascii_; }

 private:
  // Asks the converter whether the ASCII bytes come back as themselves.
  bool ProbeKeepsAscii() const;
  // The conversions of ASCII-only text; false (out unchanged) for any other.
  static bool WidenAscii(std::string_view text, std::u16string* out);
  static bool NarrowAscii(std::u16string_view text, std::string* out);

  std::string name_;
  std::array<bool, 256> lead_{};
  bool keeps_ascii_ = true;
};

// True when every byte of text is ASCII (below 0x80).
bool IsAscii(std::string_view text);

// UTF-8 <-> UTF-16 without any converter. Malformed input becomes U+FFFD
// (UTF-8 side) or the replacement character's UTF-8 form.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 text in the current code page, '?' for each character it lacks: how
// messages and log lines are shown.
std::string Utf8ToCurrentCodePage(std::string_view utf8);

}  // namespace platform
