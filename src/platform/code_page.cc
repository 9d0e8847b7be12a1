/*
 * Converts text between UTF-8, UTF-16 and the process's narrow code page. The system-facing
 * functions take the cheapest route that is right: ASCII is copied when the code page keeps it,
 * UTF-8 and plain ASCII code pages pass bytes through, and the rest goes by way of UTF-16 and the
 * CodePage's converter. When that converter fails, they return the input bytes instead of an
 * error. The UTF-8 and UTF-16 routines need no code page and replace malformed input with U+FFFD.
 */
#include "platform/code_page.h"

#include <cstring>

namespace platform {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// REQUIRES: c is at most 0x10FFFF. A larger value would push the high half out of the surrogate
// range.
void AppendUtf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
}  // namespace

// The name is what makes this object plain ASCII, since IsAsciiOnly compares it. With the lead
// table all false, CharLength gives 1 everywhere.
CodePage::CodePage() : name_("ASCII") {}

namespace {
// Upper case, without '-', '_' and '.': "ANSI_X3.4-1968" -> "ANSIX341968".
std::string FoldedName(const std::string& name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.') continue;
    folded.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return folded;
}
}  // namespace

bool CodePage::IsUtf8() const {
  // Compares the whole folded name, so "utf-8", "UTF_8" and "Utf8" all match, while a name with a
  // suffix does not.
  const std::string folded = FoldedName(name_);
  return folded == "UTF8" || folded == "65001";
}

bool CodePage::IsAsciiOnly() const {
  const std::string folded = FoldedName(name_);
  return folded == "ASCII" || folded == "USASCII" || folded == "ANSIX341968" || folded == "646" ||
         folded == "20127";
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time: no byte of a word has its top bit set.
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    // Copying avoids an unaligned read, as text may start at an address that is no multiple of
    // eight. The mask is the same in each byte, so byte order does not matter.
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<uint8_t>(text[i]) >= 0x80) return false;
  }
  return true;
}

bool CodePage::WidenAscii(std::string_view text, std::u16string* out) {
  // Tested in full before out is resized, which is what leaves out unchanged on failure.
  if (!IsAscii(text)) return false;
  out->resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) (*out)[i] = static_cast<uint8_t>(text[i]);
  return true;
}

bool CodePage::NarrowAscii(std::u16string_view text, std::string* out) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  out->resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) (*out)[i] = static_cast<char>(text[i]);
  return true;
}

bool CodePage::ProbeKeepsAscii() const {
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  std::u16string wide;
  std::string back;
  if (!ToUtf16(ascii, &wide).ok() || !FromUtf16(wide, &back).ok()) return false;
  if (back != ascii || wide.size() != ascii.size()) return false;
  for (size_t i = 0; i < wide.size(); ++i) {
    // The round trip alone proves too little: a code page that reads 0x5C as the yen sign and
    // writes it back as 0x5C would pass it. The UTF-16 values must match as well.
    if (wide[i] != static_cast<char16_t>(i)) return false;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    size_t need;
    char32_t c;
    char32_t min;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      // min is the smallest code point that needs this length. It exposes overlong forms: C0 80
      // decodes to 0, which is below 0x80.
      need = 1, c = b & 0x1Fu, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2, c = b & 0x0Fu, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 3, c = b & 0x07u, min = 0x10000;
    } else {
      // A stray continuation byte or a lead of 0xF8 and above costs one byte and gives one
      // replacement.
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= need && i + j < text.size(); ++j) {
      uint8_t t = static_cast<uint8_t>(text[i + j]);
      if ((t & 0xC0) != 0x80) break;
      c = (c << 6) | (t & 0x3Fu);
    }
    // j <= need means the sequence was cut short, by the end of the text or by a byte that is no
    // continuation. The upper limit matters for four-byte forms: F4 90 80 80 decodes to 0x110000.
    if (j <= need || c < min || c > kMaxCodePoint || IsSurrogate(c)) {
      out.push_back(static_cast<char16_t>(kReplacement));
      // The byte that broke the sequence is read again as a new start, so E2 82 41 gives U+FFFD
      // and then 'A'.
      i += j;  // skip the lead and the continuation bytes seen
      continue;
    }
    AppendUtf16(c, &out);
    i += need + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit is consumed here as
      // well.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (IsSurrogate(c)) {
      c = kReplacement;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

bool PassesBytesThrough() {
  const CodePage& cp = CodePage::Current();
  return cp.IsUtf8() || cp.IsAsciiOnly();
}

std::string SystemTextToUtf8(std::string_view text) {
  const CodePage& cp = CodePage::Current();
  if (IsAscii(text) && cp.KeepsAscii()) return std::string(text);
  if (PassesBytesThrough()) return std::string(text);
  std::u16string wide;
  // With replace set, bytes that are no character do not fail the call, so this fallback is for a
  // conversion that cannot be done at all.
  if (!cp.ToUtf16(text, &wide, /*replace=*/true).ok()) return std::string(text);
  return Utf16ToUtf8(wide);
}

std::string Utf8ToSystemText(std::string_view utf8) {
  const CodePage& cp = CodePage::Current();
  if (IsAscii(utf8) && cp.KeepsAscii()) return std::string(utf8);
  if (PassesBytesThrough()) return std::string(utf8);
  std::string out;
  // Leaves replace off on purpose: a '?' in a file name would name something else.
  // Utf8ToCurrentCodePage sets it, because its text is only shown.
  if (!cp.FromUtf16(Utf8ToUtf16(utf8), &out).ok()) return std::string(utf8);
  return out;
}

std::string Utf8ToCurrentCodePage(std::string_view utf8) {
  if (CodePage::Current().KeepsAscii() && IsAscii(utf8)) return std::string(utf8);
  if (PassesBytesThrough()) return std::string(utf8);
  std::string out;
  // With '?' for what is missing, only a code page without a converter
  // fails; the text is then better shown as it is than not at all.
  if (!CodePage::Current().FromUtf16(Utf8ToUtf16(utf8), &out, /*replace=*/true).ok()) {
    return std::string(utf8);
  }
  return out;
}

}  // namespace platform
