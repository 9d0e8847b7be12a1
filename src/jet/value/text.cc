#include "jet/value/text.h"

#include "jet/file/byte_store.h"

namespace jet {

namespace {

constexpr uint8_t kCompressedMarker0 = 0xFF;
constexpr uint8_t kCompressedMarker1 = 0xFE;

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one code point of generalised UTF-8 at s[*i]; advances *i.
uint32_t NextCodePoint(std::string_view s, size_t* i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(*i);
  if (b0 < 0x80) {
    ++*i;
    return b0;
  }
  size_t len = 0;
  uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07u;
  } else {
    ++*i;
    return 0xFFFD;
  }
  if (*i + len > s.size()) {
    ++*i;
    return 0xFFFD;
  }
  for (size_t k = 1; k < len; ++k) {
    uint8_t b = byte(*i + k);
    if ((b & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3Fu);
  }
  *i += len;
  return cp > 0x10FFFF ? 0xFFFD : cp;
}

uint32_t FoldCodePoint(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp < 0x80) return cp;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;          // Latin-1
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;       // Greek
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;                      // Cyrillic
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;                      // Cyrillic Ѐ-Џ
  if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 32;                    // full-width A-Z
  return cp;
}

}  // namespace

namespace {

// Writes the UTF-8 form of cp at d; returns the end of what it wrote (at
// most four bytes).
char* PutCodePoint(uint32_t cp, char* d) {
  if (cp < 0x80) {
    *d++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *d++ = static_cast<char>(0xC0 | (cp >> 6));
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *d++ = static_cast<char>(0xE0 | (cp >> 12));
    *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *d++ = static_cast<char>(0xF0 | (cp >> 18));
    *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return d;
}

// Writes `units` UTF-16LE code units at p as UTF-8 at d (at most three
// bytes a unit); returns the end of what it wrote.
char* PutUtf16Le(const uint8_t* p, size_t units, char* d) {
  size_t i = 0;
  while (i < units) {
    // Four ASCII units at a time: their high bytes and top bits are zero.
    if (i + 4 <= units) {
      const uint64_t four = LoadU64(p + 2 * i);
      if ((four & 0xFF80FF80FF80FF80ULL) == 0) {
        d[0] = static_cast<char>(four);
        d[1] = static_cast<char>(four >> 16);
        d[2] = static_cast<char>(four >> 32);
        d[3] = static_cast<char>(four >> 48);
        d += 4;
        i += 4;
        continue;
      }
    }
    uint32_t u = LoadU16(p + 2 * i);
    ++i;
    if (u < 0x80) {
      *d++ = static_cast<char>(u);
      continue;
    }
    if (IsHighSurrogate(u) && i < units) {
      uint32_t lo = LoadU16(p + 2 * i);
      if (IsLowSurrogate(lo)) {
        d = PutCodePoint(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), d);
        ++i;
        continue;
      }
    }
    d = PutCodePoint(u, d);
  }
  return d;
}

}  // namespace

void AppendCodePoint(uint32_t cp, std::string* out) {
  char bytes[4];
  out->append(bytes, static_cast<size_t>(PutCodePoint(cp, bytes) - bytes));
}

// Both write into room made for the longest result and then cut the string
// to what was written: a value's characters are not appended one by one.
void AppendUtf16LeAsUtf8(const uint8_t* p, size_t units, std::string* out) {
  const size_t at = out->size();
  out->resize(at + 3 * units);
  char* end = PutUtf16Le(p, units, out->data() + at);
  out->resize(static_cast<size_t>(end - out->data()));
}

void DecodeJetText(Bytes stored, std::string* out) {
  const uint8_t* p = stored.data();
  size_t n = stored.size();
  // A compressed byte becomes at most two bytes of UTF-8, a pair of bytes at
  // most three.
  out->resize(2 * n);
  char* d = out->data();
  if (n >= 2 && p[0] == kCompressedMarker0 && p[1] == kCompressedMarker1) {
    bool one_byte = true;
    size_t i = 2;
    while (i < n) {
      if (p[i] == 0) {
        one_byte = !one_byte;
        ++i;
      } else if (one_byte) {
        d = PutCodePoint(p[i], d);
        ++i;
      } else if (i + 1 < n) {
        // A two-byte run may hold a surrogate pair; decode pairwise.
        size_t start = i;
        while (i + 1 < n && p[i] != 0) i += 2;
        d = PutUtf16Le(p + start, (i - start) / 2, d);
      } else {
        break;
      }
    }
  } else {
    d = PutUtf16Le(p, n / 2, d);
  }
  out->resize(static_cast<size_t>(d - out->data()));
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = NextCodePoint(utf8, &i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string bytes;
  bytes.reserve(utf16.size() * 2);
  for (char16_t c : utf16) AppendU16(&bytes, c);
  std::string out;
  AppendUtf16LeAsUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), utf16.size(), &out);
  return out;
}

std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) AppendCodePoint(FoldCodePoint(NextCodePoint(name, &i)), &out);
  return out;
}

bool NamesEqual(std::string_view a, std::string_view b) { return FoldName(a) == FoldName(b); }

}  // namespace jet
