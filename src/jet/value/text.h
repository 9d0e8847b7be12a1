// Text as Jet 4 stores it, and the engine's one text form, UTF-8.
//
// Jet 4 stores text as UTF-16LE (UCS-2 in its day), optionally in the
// "compressed Unicode" form:
//
//   offset  size  meaning
//   0       2     0xFF 0xFE marker: the rest is compressed
//   2       ...   runs of one-byte characters (high byte 0); a 0x00 byte
//                 switches between one-byte and two-byte (UTF-16LE) runs;
//                 the text starts in the one-byte run
//
// Engine values carry text as UTF-8. A lone surrogate (possible in UCS-2
// data) is kept as its three-byte generalised UTF-8 form, so converting back
// to UTF-16 gives the stored code units unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jet/file/byte_order.h"

namespace jet {

// Appends code point cp as UTF-8. A surrogate (a lone UTF-16 unit) takes
// the three-byte generalised form.
void AppendCodePoint(uint32_t cp, std::string* out);

// Appends the UTF-8 form of `units` UTF-16LE code units at p.
void AppendUtf16LeAsUtf8(const uint8_t* p, size_t units, std::string* out);

// Replaces *out with the UTF-8 form of a stored text value (compressed or
// not). An odd trailing byte of an uncompressed value is ignored.
void DecodeJetText(Bytes stored, std::string* out);

// UTF-8 (generalised, see above) to UTF-16 code units and back. Malformed
// UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Object names (tables, columns, indexes) compare without regard to case:
// ASCII, Latin-1, Greek and Cyrillic letters fold to lower case.
std::string FoldName(std::string_view name);
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace jet
