// The Jet 4 "General" sort order (Access 2010 and later call it "General
// Legacy"): how a text value becomes the bytes of an index key.
//
// Each character has a code of one of these kinds:
//   simple         one or more primary bytes written inline
//   international  primary bytes inline plus one secondary ("extra") byte,
//                  e.g. a letter with a diacritic: primary of the base letter,
//                  extra byte naming the mark
//   unprintable    no inline bytes; a byte recorded with the character's
//                  position in a trailing section (control characters, the
//                  apostrophe and the hyphen)
//   ignored        nothing at all (e.g. U+0000)
//
// A whole key, ascending form, is laid out as
//
//   inline bytes of every character, in order
//   0x01                                   end of the inline text
//   [extra bytes]                          one byte per inline character up to
//                                          the last one that has a mark; 0x02
//                                          stands for "no mark"
//   [0x01 0x01 0x01 unprintable records]   only when the text has unprintable
//                                          characters; each record is
//                                          BE16(0x8000 | (7 + 4 * n)) 0x06 byte,
//                                          n = the number of characters with
//                                          inline bytes before it
//   0x00                                   end of the key
//
// A descending column stores every one of these bytes inverted (x ^ 0xFF).
// The case of a letter does not reach the key.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace jet {

// Whether this engine computes the exact General-order code of `c`. The
// supported characters are U+0000-U+017F (ASCII, Latin-1, Latin Extended-A),
// U+2000-U+206F (General Punctuation), U+20AC (euro sign), U+3000-U+3002 and
// U+3008-U+3011 (CJK space, comma, full stop, brackets), U+3400-U+4DFF (CJK
// Extension A and Yijing hexagrams, all ignored by the order) and
// U+4E00-U+9FFF (the CJK unified ideographs; U+9FA6 on ignored).
bool GeneralSortSupports(char16_t c);

// Appends the ascending General-order key of `text` (UTF-16 code units) to
// `key`: the inline bytes, the trailing sections and the final 0x00, but not
// the column's flag byte. Returns NotSupported naming the first character
// outside GeneralSortSupports ("character U+XXXX ..."), in which case `key`
// is left as it was.
platform::Status AppendGeneralTextKey(std::u16string_view text, std::vector<std::uint8_t>* key);

// The first character of `text` that GeneralSortSupports rejects, or
// std::u16string_view::npos when every character is supported.
std::size_t FindUnsupportedGeneralChar(std::u16string_view text);

// "U+00E9" style name of a UTF-16 code unit, for messages.
std::string CodeUnitName(char16_t c);

}  // namespace jet
