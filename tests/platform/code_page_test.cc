/*
 * Checks CodePage, which converts between a named byte encoding and UTF-16, and the free functions
 * for UTF-8 and ASCII, against literal bytes and code units. A converter is looked up by name
 * through Named, then asked about single bytes, character lengths or whole strings. Conversions
 * report a Status and write through a pointer, so a test asserts the status before it compares the
 * output. The tests share no state.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A failed lookup is recorded with EXPECT because ASSERT can't be used in a function that returns
// a value; the caller then goes on with cp as the lookup left it.
CodePage Named(const std::string& name) {
  CodePage cp;
  Status s = CodePage::ForName(name, &cp);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return cp;
}

// The GBK rows probe both sides of the lead range, 0x81 to 0xFE. In UTF-8, 0xE4 starts a
// three-byte sequence and still doesn't count as a lead byte.
TEST(CodePage, LeadBytesOfDoubleByteAndUtf8) {
  struct Case {
    const char* code_page;
    uint8_t byte;
    bool lead;
  } cases[] = {
      {"GBK", 'A', false},  {"GBK", 0x80, false}, {"GBK", 0x81, true},
      {"GBK", 0xB2, true},  {"GBK", 0xFE, true},  {"GBK", 0xFF, false},
      {"BIG5", 0xA4, true}, {"BIG5", 0x80, false}, {"UTF-8", 0xE4, false},
      {"UTF-8", 'a', false}, {"ISO-8859-1", 0xE9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Named(c.code_page).IsLeadByte(c.byte), c.lead)
        << c.code_page << " byte 0x" << std::hex << int{c.byte};
  }
}

TEST(CodePage, CharLengthStopsAtTheEnd) {
  CodePage gbk = Named("GBK");
  // Four bytes: 'a' at 0, a pair at 1 and 2, a lone lead at 3. The trail is spelled \x61 because a
  // plain 'a' would be read as another hex digit of \xB2.
  std::string text = "a\xB2\x61\xB2";
  EXPECT_EQ(gbk.CharLength(text, 0), 1u);
  EXPECT_EQ(gbk.CharLength(text, 1), 2u);  // trail 'a' belongs to the character
  EXPECT_EQ(gbk.CharLength(text, 3), 1u);  // a lone lead byte at the end
}

TEST(CodePage, GbkRoundTripsThroughUtf16) {
  CodePage gbk = Named("GBK");
  const std::string text = "\xB2\xFA\xC6\xB7 A";  // 产品 A
  std::u16string wide;
  ASSERT_TRUE(gbk.ToUtf16(text, &wide).ok());
  EXPECT_EQ(wide, u"\u4EA7\u54C1 A");
  std::string back;
  ASSERT_TRUE(gbk.FromUtf16(wide, &back).ok());
  EXPECT_EQ(back, text);
  EXPECT_EQ(Utf16ToUtf8(wide), "\xE4\xBA\xA7\xE5\x93\x81 A");
}

TEST(CodePage, UnmappableCharactersFailOrBecomeQuestionMarks) {
  CodePage latin1 = Named("ISO-8859-1");
  std::string out;
  EXPECT_FALSE(latin1.FromUtf16(u"a\u4EA7b", &out).ok());
  // U+1F600 is two UTF-16 units but must give a single question mark.
  ASSERT_TRUE(latin1.FromUtf16(u"a\u4EA7b\U0001F600c", &out, /*replace=*/true).ok());
  EXPECT_EQ(out, "a?b?c");

  CodePage gbk = Named("GBK");
  std::u16string wide;
  // The literal is split so that 'b' doesn't join the hex escape.
  EXPECT_FALSE(gbk.ToUtf16("a\xFF" "b", &wide).ok());
  ASSERT_TRUE(gbk.ToUtf16("a\xFF" "b", &wide, /*replace=*/true).ok());
  EXPECT_EQ(wide, u"a\uFFFDb");
}

// ASCII-only text skips the converter only where the converter itself gives
// every ASCII byte back as the same character; elsewhere it still decides.
TEST(CodePage, AsciiTextConvertsAsTheConverterSays) {
  struct Case {
    const char* code_page;
    bool keeps_ascii;
    std::u16string wide;  // of "a\\~z"
  } cases[] = {
      {"UTF-8", true, u"a\\~z"},
      {"CP1252", true, u"a\\~z"},
      {"GBK", true, u"a\\~z"},
      {"BIG5", true, u"a\\~z"},
      {"ISO-8859-1", true, u"a\\~z"},
#ifndef _WIN32
      // iconv's facts; Windows keeps ASCII in 932 (win32 tests).
      {"SHIFT_JIS", false, u"a\u00A5\u203Ez"},
      {"UTF-16LE", false, u""},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    CodePage cp = Named(c.code_page);
    EXPECT_EQ(cp.KeepsAscii(), c.keeps_ascii);
    // An empty expected text means that only KeepsAscii is checked for this code page.
    if (c.wide.empty()) continue;
    std::u16string wide;
    ASSERT_TRUE(cp.ToUtf16("a\\~z", &wide).ok());
    EXPECT_EQ(wide, c.wide);
    std::string back;
    ASSERT_TRUE(cp.FromUtf16(wide, &back).ok());
    // Holds for SHIFT_JIS too: U+00A5 and U+203E go back to the bytes of '\\' and '~'.
    EXPECT_EQ(back, "a\\~z");
  }
  EXPECT_TRUE(CodePage().KeepsAscii());
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii(std::string(17, '\x7F')));
  // Both ends of the first eight bytes, the start of the next eight, and the one byte left over
  // from 17.
  for (size_t at : {0, 7, 8, 16}) {
    std::string text(17, 'a');
    text[at] = '\x80';
    EXPECT_FALSE(IsAscii(text)) << at;
  }
}

TEST(CodePage, UnknownNameIsNotSupported) {
  CodePage cp;
  EXPECT_EQ(CodePage::ForName("NO-SUCH-CODE-PAGE", &cp).code(), StatusCode::kNotSupported);
}

TEST(CodePage, Utf8AndUtf16ConvertWithReplacement) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"abc", u"abc"},
      {"\xE4\xBA\xA7", u"\u4EA7"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF" "b", u"a\uFFFDb"},        // not a UTF-8 byte
      {"a\xE4\xBA", u"a\uFFFD"},          // cut short at the end
      {"\xC0\xAF", u"\uFFFD"},            // overlong form
      {"\xED\xA0\x80", u"\uFFFD"},        // a surrogate written in UTF-8
  };
  // A bad sequence gives one U+FFFD, not one for each byte: ED A0 80 is three bytes and becomes a
  // single unit.
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");  // lone surrogate
}

}  // namespace
}  // namespace platform
