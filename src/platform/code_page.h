// CodePage: the system's narrow text encoding and conversions to and from UTF-16.
//
// Inside the program every text (command line, registry values, paths,
// library text, messages) is UTF-8. The system's narrow code page is met only
// at the edges, each in one place of this layer:
//   - the log file, standard output and standard error are written in it
//     (Utf8ToCurrentCodePage), as the callers that read them expect;
//   - on POSIX, the command line, environment variables and file names are
//     bytes of the locale's codeset (SystemTextToUtf8, Utf8ToSystemText);
//   - on Windows every system call takes and returns UTF-16 (win32/wide.h),
//     so the ANSI code page is never in the way of a path or a registry text.
// On POSIX the code page is the codeset of the locale the environment
// selects (UTF-8, GBK, ...), on Windows the ANSI code page. Double-byte code
// pages (GBK, Big5, Shift_JIS) put a lead byte before a trail byte, and a
// trail byte can be an ASCII letter; code that scans such text byte by byte
// asks IsLeadByte so it never stops inside a character.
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
  // True for UTF-8 (named "UTF-8", "utf8" or, on Windows, "65001").
  bool IsUtf8() const;
  // True for plain 7-bit ASCII ("ASCII", "US-ASCII", "ANSI_X3.4-1968", "646",
  // Windows' 20127) and for the code page without converter.
  bool IsAsciiOnly() const;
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
// messages and log lines are shown. Where the code page passes bytes
// through (see PassesBytesThrough) the text is left as it is.
std::string Utf8ToCurrentCodePage(std::string_view utf8);

// True when text of the current code page is taken as UTF-8 bytes unchanged:
// the code page is UTF-8, or it is plain ASCII (the POSIX "C" locale, which
// says nothing of the bytes beyond ASCII; file names there are UTF-8 by
// convention).
bool PassesBytesThrough();

// Text the system handed over in its code page (a POSIX command-line
// argument, environment variable or file name) as UTF-8. Bytes that are no
// character of the code page become U+FFFD.
std::string SystemTextToUtf8(std::string_view text);
// UTF-8 as the system's bytes for a POSIX system call. A character the code
// page lacks leaves the whole text as UTF-8 (no name is better than a wrong
// one: the call then fails to find it, instead of finding another file).
std::string Utf8ToSystemText(std::string_view utf8);

}  // namespace platform
