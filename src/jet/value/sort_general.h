// The Jet 4 "General" sort order (Access 2010 and later call it "General
// Legacy"): how a text value becomes the bytes of an index key.
//
// Each UTF-16 code unit outside the surrogates has a code of one of these
// kinds (the codes themselves are in sort_general_table.cc):
//   simple          one to four primary bytes written inline
//   international   inline bytes plus one or two "extra" bytes, e.g. a letter
//                   with a diacritic: primary of the base letter, extra bytes
//                   naming the mark
//   unprintable     no inline bytes; a byte recorded with the character's
//                   position in a trailing section (control characters, the
//                   apostrophe, the hyphen, dashes)
//   unprintable ext no bytes of its own; a modifier added to the last extra
//                   byte written so far (combining marks, modifier letters):
//                   "e" + U+0301 gets the extra byte of "é"
//   international ext   inline and optional extra bytes like international,
//                   plus a two-valued flag kept in a section of its own
//                   (kana: the small letters have the first value)
//   ignored         nothing at all (U+0000, format characters, unassigned)
//
// A whole key, ascending form, is laid out as
//
//   inline bytes of every character, in order
//   0x01                                   end of the inline text
//   [extra bytes]                          per inline character up to the last
//                                          one given extra bytes or followed by
//                                          a modifier: its extra bytes, or 0x02
//                                          ("none"), a modifier added to the
//                                          last byte; trailing bytes 0x00-0x02
//                                          are dropped
//   [0x01 0x01                             only when the text has flags or
//                                          unprintable characters
//    [flags]                               only with international ext
//                                          characters: 2-bit flags (2 = first,
//                                          3 = second; trailing 3s dropped),
//                                          three per byte, 0x80 | f0 << 4 |
//                                          f1 << 2 | f2, then FF 02 80 FF 80
//                                          (even when every flag was dropped),
//                                          then FF when records follow
//    [0x01 unprintable records]]           each record is
//                                          BE16(0x8000 | (7 + 4 * n)) 0x06 byte
//   0x00                                   end of the key
//
// n counts places in the extra section: before any extra bytes were recorded
// it is the number of characters with inline bytes so far; after, the extra
// bytes so far plus the inline characters not yet given any, less one when a
// modifier had to start the section.
//
// A descending column stores every one of these bytes inverted (x ^ 0xFF).
// The case of a letter does not reach the key, nor does the width of a
// fullwidth form (U+FF21 'Ａ' has the key of 'A').
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace jet {

// Whether this engine computes the General-order code of `c`: every code
// unit except the surrogates U+D800-U+DFFF (characters outside the Basic
// Multilingual Plane have no key in a Jet 4 index that we know of).
bool GeneralSortSupports(char16_t c);

// Appends the ascending General-order key of `text` (UTF-16 code units) to
// `key`: the inline bytes, the trailing sections and the final 0x00, but not
// the column's flag byte. Returns NotSupported naming the first surrogate
// ("character U+D83D ... outside the Basic Multilingual Plane ..."), in which
// case `key` is left as it was.
platform::Status AppendGeneralTextKey(std::u16string_view text, std::vector<std::uint8_t>* key);

// The first character of `text` that GeneralSortSupports rejects, or
// std::u16string_view::npos when every character is supported.
std::size_t FindUnsupportedGeneralChar(std::u16string_view text);

// "U+00E9" style name of a UTF-16 code unit, for messages.
std::string CodeUnitName(char16_t c);

}  // namespace jet
