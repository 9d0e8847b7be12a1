// General sort order text keys. The key layout is described in
// sort_general.h; this file holds the character codes.
//
// Character codes, by range (primary bytes are written inline):
//
//   U+0000            ignored
//   U+0001-U+0008     unprintable, byte = c + 0x02
//   U+0009-U+000D     simple 0x08 (c - 0x06): the white-space controls sort
//                     just after U+00A0 (0x08 0x02) and before the space (0x07
//                     sorts first)
//   U+000E-U+001F     unprintable, byte = c - 0x03
//   U+007F-U+009F     unprintable, byte = c - 0x62
//   ' - U+00AD        unprintable 0x80, 0x82, 0x83 (they only break ties)
//   punctuation and symbols: fixed codes, kSymbols below
//   digits            0x36 + 2 * digit; superscripts share their digit's code
//   letters           kLetterPrimary; case never matters; a letter with a
//                     diacritic is international: its base letter's primary
//                     and the mark's secondary byte (kMark*)
//   U+4E00-U+9FA5     simple, two bytes: the ideograph's ordinal in the
//                     order, counted from 0x9F 0x02 with 254 values (0x02-0xFF)
//                     per first byte; kIdeographGaps lists where other
//                     characters take ordinals between two ideographs
//   U+3400-U+4DFF, U+9FA6-U+9FFF  ignored
//   U+2000-U+206F     General Punctuation: white space (0x08 ..), quotes and
//                     other marks in runs (kPunctuationRuns), dashes
//                     unprintable, format characters ignored; also the euro
//                     sign and the CJK space, comma, full stop and brackets
#include "jet/sort_general.h"

#include <array>
#include <cstdio>

namespace jet {
namespace {

using platform::Status;

// Bytes of the key structure.
constexpr std::uint8_t kEndOfInlineText = 0x01;
constexpr std::uint8_t kNoMarkPlaceholder = 0x02;
constexpr std::uint8_t kEndOfKey = 0x00;
constexpr std::uint8_t kUnprintableMidByte = 0x06;
constexpr unsigned kUnprintableOffsetFlag = 0x8000;
constexpr unsigned kUnprintableOffsetStart = 7;
constexpr unsigned kUnprintableOffsetStep = 4;
constexpr int kUnprintableSectionStarts = 3;  // 0x01 bytes before the records

enum class Kind : std::uint8_t { kUnsupported, kIgnored, kSimple, kInternational, kUnprintable };

struct CharCode {
  Kind kind = Kind::kUnsupported;
  std::uint8_t inline_len = 0;
  std::array<std::uint8_t, 2> inline_bytes{};
  std::uint8_t extra = 0;        // kInternational: the mark's secondary byte
  std::uint8_t unprintable = 0;  // kUnprintable: the byte of its record
};

CharCode Simple(std::uint8_t b0) { return {Kind::kSimple, 1, {b0, 0}, 0, 0}; }
CharCode Simple(std::uint8_t b0, std::uint8_t b1) { return {Kind::kSimple, 2, {b0, b1}, 0, 0}; }
CharCode Unprintable(std::uint8_t b) { return {Kind::kUnprintable, 0, {}, 0, b}; }
CharCode Ignored() { return {Kind::kIgnored, 0, {}, 0, 0}; }

// Secondary bytes of the diacritic marks.
constexpr std::uint8_t kMarkOrdinal = 0x03;  // ª º, and ı ĸ
constexpr std::uint8_t kMarkAcute = 0x0E;
constexpr std::uint8_t kMarkGrave = 0x0F;
constexpr std::uint8_t kMarkDotAbove = 0x10;
constexpr std::uint8_t kMarkMiddleDot = 0x11;
constexpr std::uint8_t kMarkCircumflex = 0x12;
constexpr std::uint8_t kMarkDiaeresis = 0x13;
constexpr std::uint8_t kMarkCaron = 0x14;
constexpr std::uint8_t kMarkBreve = 0x15;
constexpr std::uint8_t kMarkMacron = 0x17;
constexpr std::uint8_t kMarkTilde = 0x19;
constexpr std::uint8_t kMarkRing = 0x1A;
constexpr std::uint8_t kMarkOgonek = 0x1B;
constexpr std::uint8_t kMarkCedilla = 0x1C;
constexpr std::uint8_t kMarkDoubleAcute = 0x1D;
constexpr std::uint8_t kMarkBar = 0x1E;     // đ ħ ŧ
constexpr std::uint8_t kMarkLStroke = 0x1F; // ł
constexpr std::uint8_t kMarkSlash = 0x21;   // ø
constexpr std::uint8_t kMarkApostrophe = 0x48;  // ŉ
constexpr std::uint8_t kMarkEth = 0x68;     // ð

// Primary bytes of the letters a-z. The gaps leave room for letters such as
// ŋ (0x63 0x05) that sort between two of them.
constexpr std::array<std::uint8_t, 26> kLetterPrimary = {
    0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5C, 0x5E, 0x60,
    0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};

constexpr std::uint8_t kDigitZeroPrimary = 0x36;
constexpr std::uint8_t kDigitStep = 2;

CharCode Letter(char base) {
  return Simple(kLetterPrimary[static_cast<unsigned>(base - 'a')]);
}
CharCode Marked(char base, std::uint8_t mark) {
  CharCode code = Letter(base);
  code.kind = Kind::kInternational;
  code.extra = mark;
  return code;
}
CharCode Digit(unsigned digit) {
  return Simple(static_cast<std::uint8_t>(kDigitZeroPrimary + kDigitStep * digit));
}

// Punctuation, symbols and letters that are not one base letter plus a mark.
struct SymbolCode {
  char16_t ch;
  std::uint8_t len;
  std::uint8_t b0, b1;
};
constexpr SymbolCode kSymbols[] = {
    {0x0020, 1, 0x07, 0}, {0x0021, 1, 0x09, 0}, {0x0022, 1, 0x0A, 0}, {0x0023, 1, 0x0C, 0},
    {0x0024, 1, 0x0E, 0}, {0x0025, 1, 0x10, 0}, {0x0026, 1, 0x12, 0}, {0x0028, 1, 0x14, 0},
    {0x0029, 1, 0x16, 0}, {0x002A, 1, 0x18, 0}, {0x002B, 1, 0x2C, 0}, {0x002C, 1, 0x1A, 0},
    {0x002E, 1, 0x1C, 0}, {0x002F, 1, 0x1E, 0}, {0x003A, 1, 0x20, 0}, {0x003B, 1, 0x22, 0},
    {0x003C, 1, 0x2E, 0}, {0x003D, 1, 0x30, 0}, {0x003E, 1, 0x32, 0}, {0x003F, 1, 0x24, 0},
    {0x0040, 1, 0x26, 0}, {0x005B, 1, 0x27, 0}, {0x005C, 1, 0x29, 0}, {0x005D, 1, 0x2A, 0},
    {0x005E, 2, 0x2B, 0x02}, {0x005F, 2, 0x2B, 0x03}, {0x0060, 2, 0x2B, 0x07},
    {0x007B, 2, 0x2B, 0x09}, {0x007C, 2, 0x2B, 0x0B}, {0x007D, 2, 0x2B, 0x0D},
    {0x007E, 2, 0x2B, 0x0F},
    {0x00A0, 2, 0x08, 0x02}, {0x00A1, 2, 0x2B, 0x10}, {0x00A2, 2, 0x34, 0xA6},
    {0x00A3, 2, 0x34, 0xA7}, {0x00A4, 2, 0x34, 0xA8}, {0x00A5, 2, 0x34, 0xA9},
    {0x00A6, 2, 0x2B, 0x11}, {0x00A7, 2, 0x34, 0xAA}, {0x00A8, 2, 0x2B, 0x12},
    {0x00A9, 2, 0x34, 0xAB}, {0x00AB, 2, 0x33, 0x05}, {0x00AC, 2, 0x34, 0xAC},
    {0x00AE, 2, 0x34, 0xAD}, {0x00AF, 2, 0x2B, 0x13}, {0x00B0, 2, 0x34, 0xAE},
    {0x00B1, 2, 0x33, 0x04}, {0x00B4, 2, 0x2B, 0x14}, {0x00B5, 2, 0x34, 0xAF},
    {0x00B6, 2, 0x34, 0xB0}, {0x00B7, 2, 0x34, 0xB1}, {0x00B8, 2, 0x2B, 0x15},
    {0x00BB, 2, 0x33, 0x07}, {0x00BC, 2, 0x37, 0x12}, {0x00BD, 2, 0x37, 0x16},
    {0x00BE, 2, 0x37, 0x1A}, {0x00BF, 2, 0x2B, 0x16}, {0x00D7, 2, 0x33, 0x09},
    {0x00F7, 2, 0x33, 0x0A},
    // Ligatures and letters with a primary of their own.
    {0x00C6, 2, 0x4A, 0x51}, {0x00E6, 2, 0x4A, 0x51},  // æ = a e
    {0x00DE, 2, 0x6D, 0x57}, {0x00FE, 2, 0x6D, 0x57},  // þ = t h
    {0x00DF, 2, 0x6B, 0x6B},                           // ß = s s
    {0x0132, 2, 0x59, 0x5B}, {0x0133, 2, 0x59, 0x5B},  // ĳ = i j
    {0x014A, 2, 0x63, 0x05}, {0x014B, 2, 0x63, 0x05},  // ŋ
    {0x0152, 2, 0x64, 0x51}, {0x0153, 2, 0x64, 0x51},  // œ = o e
    {0x017F, 2, 0x6C, 0x06},                           // ſ
};

// Latin-1 letters U+00C0-U+00DE (their lower case is 0x20 above), as base
// letter and mark; base 0 means the character is in kSymbols.
struct Decomposition {
  char base;
  std::uint8_t mark;
};
constexpr char16_t kLatin1LettersFirst = 0x00C0;
constexpr char16_t kLatin1LettersLast = 0x00DE;
constexpr char16_t kLatin1LowerOffset = 0x20;
constexpr Decomposition kLatin1Letters[] = {
    {'a', kMarkGrave}, {'a', kMarkAcute}, {'a', kMarkCircumflex}, {'a', kMarkTilde},     // C0
    {'a', kMarkDiaeresis}, {'a', kMarkRing}, {0, 0}, {'c', kMarkCedilla},                // C4
    {'e', kMarkGrave}, {'e', kMarkAcute}, {'e', kMarkCircumflex}, {'e', kMarkDiaeresis}, // C8
    {'i', kMarkGrave}, {'i', kMarkAcute}, {'i', kMarkCircumflex}, {'i', kMarkDiaeresis}, // CC
    {'d', kMarkEth}, {'n', kMarkTilde}, {'o', kMarkGrave}, {'o', kMarkAcute},            // D0
    {'o', kMarkCircumflex}, {'o', kMarkTilde}, {'o', kMarkDiaeresis}, {0, 0},            // D4
    {'o', kMarkSlash}, {'u', kMarkGrave}, {'u', kMarkAcute}, {'u', kMarkCircumflex},     // D8
    {'u', kMarkDiaeresis}, {'y', kMarkAcute}, {0, 0},                                    // DC
};
static_assert(std::size(kLatin1Letters) == kLatin1LettersLast - kLatin1LettersFirst + 1);

// Latin Extended-A letters, as runs: `count` code points from `first` (an
// upper and lower case pair when 2) share one decomposition.
struct LetterRun {
  char16_t first;
  std::uint8_t count;
  char base;
  std::uint8_t mark;
};
constexpr LetterRun kLatinExtendedA[] = {
    {0x0100, 2, 'a', kMarkMacron}, {0x0102, 2, 'a', kMarkBreve}, {0x0104, 2, 'a', kMarkOgonek},
    {0x0106, 2, 'c', kMarkAcute}, {0x0108, 2, 'c', kMarkCircumflex},
    {0x010A, 2, 'c', kMarkDotAbove}, {0x010C, 2, 'c', kMarkCaron}, {0x010E, 2, 'd', kMarkCaron},
    {0x0110, 2, 'd', kMarkBar}, {0x0112, 2, 'e', kMarkMacron}, {0x0114, 2, 'e', kMarkBreve},
    {0x0116, 2, 'e', kMarkDotAbove}, {0x0118, 2, 'e', kMarkOgonek}, {0x011A, 2, 'e', kMarkCaron},
    {0x011C, 2, 'g', kMarkCircumflex}, {0x011E, 2, 'g', kMarkBreve},
    {0x0120, 2, 'g', kMarkDotAbove}, {0x0122, 2, 'g', kMarkCedilla},
    {0x0124, 2, 'h', kMarkCircumflex}, {0x0126, 2, 'h', kMarkBar}, {0x0128, 2, 'i', kMarkTilde},
    {0x012A, 2, 'i', kMarkMacron}, {0x012C, 2, 'i', kMarkBreve}, {0x012E, 2, 'i', kMarkOgonek},
    {0x0130, 1, 'i', kMarkDotAbove}, {0x0131, 1, 'i', kMarkOrdinal},
    {0x0134, 2, 'j', kMarkCircumflex}, {0x0136, 2, 'k', kMarkCedilla},
    {0x0138, 1, 'k', kMarkOrdinal}, {0x0139, 2, 'l', kMarkAcute}, {0x013B, 2, 'l', kMarkCedilla},
    {0x013D, 2, 'l', kMarkCaron}, {0x013F, 2, 'l', kMarkMiddleDot},
    {0x0141, 2, 'l', kMarkLStroke}, {0x0143, 2, 'n', kMarkAcute}, {0x0145, 2, 'n', kMarkCedilla},
    {0x0147, 2, 'n', kMarkCaron}, {0x0149, 1, 'n', kMarkApostrophe},
    {0x014C, 2, 'o', kMarkMacron}, {0x014E, 2, 'o', kMarkBreve},
    {0x0150, 2, 'o', kMarkDoubleAcute}, {0x0154, 2, 'r', kMarkAcute},
    {0x0156, 2, 'r', kMarkCedilla}, {0x0158, 2, 'r', kMarkCaron}, {0x015A, 2, 's', kMarkAcute},
    {0x015C, 2, 's', kMarkCircumflex}, {0x015E, 2, 's', kMarkCedilla},
    {0x0160, 2, 's', kMarkCaron}, {0x0162, 2, 't', kMarkCedilla}, {0x0164, 2, 't', kMarkCaron},
    {0x0168, 2, 'u', kMarkTilde}, {0x016A, 2, 'u', kMarkMacron}, {0x016C, 2, 'u', kMarkBreve},
    {0x016E, 2, 'u', kMarkRing}, {0x0170, 2, 'u', kMarkDoubleAcute},
    {0x0172, 2, 'u', kMarkOgonek}, {0x0174, 2, 'w', kMarkCircumflex},
    {0x0176, 2, 'y', kMarkCircumflex}, {0x0178, 1, 'y', kMarkDiaeresis},
    {0x0179, 2, 'z', kMarkAcute}, {0x017B, 2, 'z', kMarkDotAbove}, {0x017D, 2, 'z', kMarkCaron},
};

// ŧ has a primary of its own between t and u, and a bar mark.
constexpr char16_t kTWithStrokeUpper = 0x0166;
constexpr char16_t kTWithStrokeLower = 0x0167;
constexpr std::uint8_t kTWithStrokePrimary[2] = {0x6E, 0x06};

// Unprintable characters outside the control ranges.
constexpr char16_t kApostrophe = 0x0027;
constexpr char16_t kHyphen = 0x002D;
constexpr char16_t kSoftHyphen = 0x00AD;
constexpr std::uint8_t kApostropheCode = 0x80;
constexpr std::uint8_t kHyphenCode = 0x82;
constexpr std::uint8_t kSoftHyphenCode = 0x83;

constexpr char16_t kLastLatinExtendedA = 0x017F;
constexpr char16_t kWhiteSpaceControlFirst = 0x0009;
constexpr char16_t kWhiteSpaceControlLast = 0x000D;
constexpr std::uint8_t kWhiteSpacePrimary = 0x08;

// CJK unified ideographs.
constexpr char16_t kIdeographFirst = 0x4E00;
constexpr char16_t kIdeographLast = 0x9FA5;
constexpr char16_t kIgnoredCjkFirst = 0x3400;      // Extension A, hexagrams
constexpr char16_t kIgnoredCjkLast = 0x4DFF;
constexpr char16_t kIgnoredIdeographLast = 0x9FFF;  // unassigned tail of the block
constexpr std::uint8_t kIdeographFirstLead = 0x9F;
constexpr std::uint8_t kIdeographTrailFirst = 0x02;
constexpr unsigned kIdeographTrailValues = 254;

// Before the ideograph `ch`, `skipped` ordinals belong to other characters.
struct IdeographGap {
  char16_t ch;
  std::uint8_t skipped;
};
constexpr IdeographGap kIdeographGaps[] = {
    {0x4E01, 3}, {0x4E02, 1}, {0x4E04, 2}, {0x4E0A, 3}, {0x4E0B, 2}, {0x4E0C, 2},
    {0x4E1A, 1}, {0x4E2E, 2}, {0x4E5A, 1}, {0x4E5E, 2}, {0x4E8D, 3}, {0x4E95, 2},
    {0x4EBB, 1}, {0x4EDE, 1}, {0x4EE4, 1}, {0x4F02, 2}, {0x4F12, 2}, {0x512B, 1},
    {0x516C, 2}, {0x516E, 2}, {0x52DF, 2}, {0x5342, 2}, {0x5355, 2}, {0x5371, 1},
    {0x53F4, 1}, {0x540E, 2}, {0x547D, 1}, {0x56DC, 3}, {0x5720, 2}, {0x5731, 1},
    {0x591D, 1}, {0x5928, 1}, {0x592A, 1}, {0x5974, 1}, {0x5B79, 2}, {0x5B98, 1},
    {0x5BEC, 1}, {0x5DE7, 1}, {0x5E74, 1}, {0x65E6, 2}, {0x660F, 1}, {0x662E, 1},
    {0x6709, 2}, {0x670A, 2}, {0x6729, 2}, {0x682B, 3}, {0x6B64, 1}, {0x6C35, 2},
    {0x6CE9, 1}, {0x706C, 2}, {0x727A, 2}, {0x7533, 1}, {0x7538, 1}, {0x76E4, 2},
    {0x793F, 2}, {0x795E, 2}, {0x796E, 1}, {0x79D9, 1}, {0x81EB, 1}, {0x81F4, 1},
    {0x8CA2, 2}, {0x8CC8, 2}, {0x906A, 1}, {0x91AC, 1}, {0x91D2, 2}, {0x9806, 1},
};

CharCode IdeographCode(char16_t c) {
  unsigned ordinal = static_cast<unsigned>(c - kIdeographFirst);
  for (const IdeographGap& gap : kIdeographGaps) {
    if (gap.ch > c) break;
    ordinal += gap.skipped;
  }
  return Simple(static_cast<std::uint8_t>(kIdeographFirstLead + ordinal / kIdeographTrailValues),
                static_cast<std::uint8_t>(kIdeographTrailFirst + ordinal % kIdeographTrailValues));
}

// General Punctuation (U+2000-U+206F), a few CJK symbols and the euro sign:
// runs of simple two-byte codes, `lead` then `trail` growing by `step` per
// character.
struct SimpleRun {
  char16_t first, last;
  std::uint8_t lead, trail, step;
};
constexpr SimpleRun kPunctuationRuns[] = {
    {0x2000, 0x200C, 0x08, 0x08, 1},  // en quad .. zero width non-joiner: white space
    {0x2016, 0x201F, 0x2B, 0x35, 1},  // double bar, quotation marks
    {0x2020, 0x2026, 0x34, 0xB3, 1},  // daggers, bullets, leaders, ellipsis
    {0x2028, 0x2029, 0x08, 0x15, 1},  // line and paragraph separators
    {0x2030, 0x2031, 0x34, 0xBA, 1},  // per mille, per ten thousand
    {0x2032, 0x203A, 0x2B, 0x3F, 1},  // primes, carets, angle quotes
    {0x203B, 0x203B, 0x34, 0xBC, 1},  // reference mark
    {0x203C, 0x203F, 0x2B, 0x48, 1},  // double exclamation .. undertie
    {0x2040, 0x2042, 0x34, 0xBD, 1},  // character tie, caret insertion, asterism
    {0x2044, 0x2044, 0x2D, 0x05, 1},  // fraction slash
    {0x20AC, 0x20AC, 0x35, 0xA1, 1},  // euro sign
    {0x3001, 0x3001, 0x1B, 0x03, 1},  // ideographic comma
    {0x3002, 0x3002, 0x1D, 0x02, 1},  // ideographic full stop
    {0x3008, 0x3011, 0x2B, 0x51, 2},  // CJK angle, corner and lenticular brackets
};
constexpr char16_t kIdeographicSpace = 0x3000;
constexpr std::uint8_t kSpacePrimary = 0x07;

// Dashes and other unprintables of General Punctuation.
struct UnprintableCode {
  char16_t ch;
  std::uint8_t code;
};
constexpr UnprintableCode kPunctuationUnprintables[] = {
    {0x2010, 0x84}, {0x2011, 0x85}, {0x2012, 0x88}, {0x2013, 0x89},
    {0x2014, 0x8B}, {0x2015, 0x8C}, {0x2027, 0x86}, {0x2043, 0x87},
};

constexpr char16_t kGeneralPunctuationFirst = 0x2000;
constexpr char16_t kGeneralPunctuationLast = 0x206F;
constexpr std::uint8_t kBracketPrimary = 0x27;  // [ and ] are 0x27 and 0x2A
constexpr std::uint8_t kRightBracketPrimary = 0x2A;
constexpr std::uint8_t kQuillMark = 0x1C;

CharCode PunctuationCode(char16_t c) {
  for (const SimpleRun& run : kPunctuationRuns) {
    if (c >= run.first && c <= run.last) {
      return Simple(run.lead, static_cast<std::uint8_t>(run.trail + run.step * (c - run.first)));
    }
  }
  for (const UnprintableCode& u : kPunctuationUnprintables) {
    if (u.ch == c) return Unprintable(u.code);
  }
  if (c == kIdeographicSpace) return Simple(kSpacePrimary);
  if (c == 0x2045 || c == 0x2046) {  // square brackets with quill
    CharCode code = Simple(c == 0x2045 ? kBracketPrimary : kRightBracketPrimary);
    code.kind = Kind::kInternational;
    code.extra = kQuillMark;
    return code;
  }
  // Everything else in the block (joiners, direction marks, the unassigned
  // rest) is ignored.
  if (c >= kGeneralPunctuationFirst && c <= kGeneralPunctuationLast) return Ignored();
  return {};
}

CharCode LatinCode(char16_t c) {
  if (c == 0) return Ignored();
  if (c <= 0x0008) return Unprintable(static_cast<std::uint8_t>(c + 0x02));
  if (c >= kWhiteSpaceControlFirst && c <= kWhiteSpaceControlLast) {
    return Simple(kWhiteSpacePrimary, static_cast<std::uint8_t>(c - 0x06));
  }
  if (c >= 0x000E && c <= 0x001F) return Unprintable(static_cast<std::uint8_t>(c - 0x03));
  if (c >= 0x007F && c <= 0x009F) return Unprintable(static_cast<std::uint8_t>(c - 0x62));
  if (c == kApostrophe) return Unprintable(kApostropheCode);
  if (c == kHyphen) return Unprintable(kHyphenCode);
  if (c == kSoftHyphen) return Unprintable(kSoftHyphenCode);
  if (c >= '0' && c <= '9') return Digit(static_cast<unsigned>(c - '0'));
  if (c == 0x00B9) return Digit(1);  // superscripts sort as their digit
  if (c == 0x00B2) return Digit(2);
  if (c == 0x00B3) return Digit(3);
  if (c >= 'A' && c <= 'Z') return Letter(static_cast<char>(c - 'A' + 'a'));
  if (c >= 'a' && c <= 'z') return Letter(static_cast<char>(c));
  if (c == 0x00AA) return Marked('a', kMarkOrdinal);
  if (c == 0x00BA) return Marked('o', kMarkOrdinal);
  if (c == 0x00FF) return Marked('y', kMarkDiaeresis);
  if (c == kTWithStrokeUpper || c == kTWithStrokeLower) {
    CharCode code = Simple(kTWithStrokePrimary[0], kTWithStrokePrimary[1]);
    code.kind = Kind::kInternational;
    code.extra = kMarkBar;
    return code;
  }
  for (const SymbolCode& s : kSymbols) {
    if (s.ch == c) return s.len == 1 ? Simple(s.b0) : Simple(s.b0, s.b1);
  }
  char16_t upper = c;
  if (upper >= kLatin1LettersFirst + kLatin1LowerOffset &&
      upper <= kLatin1LettersLast + kLatin1LowerOffset) {
    upper = static_cast<char16_t>(upper - kLatin1LowerOffset);
  }
  if (upper >= kLatin1LettersFirst && upper <= kLatin1LettersLast) {
    const Decomposition& d = kLatin1Letters[upper - kLatin1LettersFirst];
    if (d.base != 0) return Marked(d.base, d.mark);
  }
  for (const LetterRun& run : kLatinExtendedA) {
    if (c >= run.first && c < run.first + run.count) return Marked(run.base, run.mark);
  }
  return {};
}

CharCode Lookup(char16_t c) {
  if (c <= kLastLatinExtendedA) return LatinCode(c);
  if (c >= kIgnoredCjkFirst && c <= kIgnoredCjkLast) return Ignored();
  if (c >= kIdeographFirst && c <= kIdeographLast) return IdeographCode(c);
  if (c > kIdeographLast && c <= kIgnoredIdeographLast) return Ignored();
  return PunctuationCode(c);
}

}  // namespace

bool GeneralSortSupports(char16_t c) { return Lookup(c).kind != Kind::kUnsupported; }

std::size_t FindUnsupportedGeneralChar(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!GeneralSortSupports(text[i])) return i;
  }
  return std::u16string_view::npos;
}

std::string CodeUnitName(char16_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

Status AppendGeneralTextKey(std::u16string_view text, std::vector<std::uint8_t>* key) {
  std::vector<std::uint8_t> inline_bytes;
  std::vector<std::uint8_t> extras;       // one byte per inline character so far
  std::vector<std::uint8_t> unprintables;  // records
  inline_bytes.reserve(text.size() * 2);
  unsigned position = 0;  // characters with inline bytes so far
  for (char16_t c : text) {
    const CharCode code = Lookup(c);
    switch (code.kind) {
      case Kind::kUnsupported:
        return Status::NotSupported("character " + CodeUnitName(c) +
                                    " has no known key in the General sort order");
      case Kind::kIgnored:
        break;
      case Kind::kSimple:
      case Kind::kInternational:
        inline_bytes.insert(inline_bytes.end(), code.inline_bytes.begin(),
                            code.inline_bytes.begin() + code.inline_len);
        if (code.kind == Kind::kInternational) {
          extras.resize(position, kNoMarkPlaceholder);
          extras.push_back(code.extra);
        }
        ++position;
        break;
      case Kind::kUnprintable: {
        const unsigned offset =
            (kUnprintableOffsetFlag | (kUnprintableOffsetStart + kUnprintableOffsetStep * position)) &
            0xFFFFu;
        unprintables.push_back(static_cast<std::uint8_t>(offset >> 8));
        unprintables.push_back(static_cast<std::uint8_t>(offset & 0xFF));
        unprintables.push_back(kUnprintableMidByte);
        unprintables.push_back(code.unprintable);
        break;
      }
    }
  }
  key->insert(key->end(), inline_bytes.begin(), inline_bytes.end());
  key->push_back(kEndOfInlineText);
  key->insert(key->end(), extras.begin(), extras.end());
  if (!unprintables.empty()) {
    key->insert(key->end(), kUnprintableSectionStarts, kEndOfInlineText);
    key->insert(key->end(), unprintables.begin(), unprintables.end());
  }
  key->push_back(kEndOfKey);
  return Status::Ok();
}

}  // namespace jet
