// The ANSI code page through the Win32 conversion calls: GBK (936) lead
// bytes, conversions both ways with and without replacement, and the tag
// reader stepping over double-byte characters with that table.
#include <gtest/gtest.h>

#include <string>

#include "app/read_tag.h"
#include "platform/code_page.h"

namespace platform {
namespace {

// "产品 版本 A" in GBK and in UTF-16.
constexpr char kProductGbk[] = "\xB2\xFA\xC6\xB7 \xB0\xE6\xB1\xBE A";
constexpr char16_t kProductUtf16[] = u"\u4EA7\u54C1 \u7248\u672C A";

CodePage Named(const std::string& name) {
  CodePage cp;
  EXPECT_TRUE(CodePage::ForName(name, &cp).ok()) << name;
  return cp;
}

TEST(Win32CodePage, NamesAndLeadBytes) {
  for (const char* name : {"GBK", "CP936", "936", "windows-936"}) {
    CodePage gbk = Named(name);
    EXPECT_FALSE(gbk.IsLeadByte(0x80)) << name;
    EXPECT_TRUE(gbk.IsLeadByte(0x81)) << name;
    EXPECT_TRUE(gbk.IsLeadByte(0xFE)) << name;
    EXPECT_FALSE(gbk.IsLeadByte(0xFF)) << name;
    EXPECT_FALSE(gbk.IsLeadByte('A')) << name;
  }
  for (const char* name : {"UTF-8", "CP1252"}) {
    CodePage single = Named(name);
    for (int b = 0; b < 256; ++b) EXPECT_FALSE(single.IsLeadByte(static_cast<uint8_t>(b))) << name;
  }
  CodePage none;
  EXPECT_EQ(CodePage::ForName("no-such-code-page", &none).code(), StatusCode::kNotSupported);
  EXPECT_FALSE(CodePage::Current().name().empty());
}

TEST(Win32CodePage, ConvertsBothWays) {
  CodePage gbk = Named("GBK");
  std::u16string wide;
  ASSERT_TRUE(gbk.ToUtf16(kProductGbk, &wide).ok());
  EXPECT_EQ(wide, kProductUtf16);
  std::string narrow;
  ASSERT_TRUE(gbk.FromUtf16(kProductUtf16, &narrow).ok());
  EXPECT_EQ(narrow, kProductGbk);

  // A lone lead byte is no character; an emoji has no GBK form.
  const std::string broken = std::string("a\x81", 2);
  EXPECT_FALSE(gbk.ToUtf16(broken, &wide).ok());
  ASSERT_TRUE(gbk.ToUtf16(broken, &wide, /*replace=*/true).ok());
  EXPECT_EQ(wide, u"a\uFFFD");
  const std::u16string smile = u"x\U0001F600y";
  EXPECT_FALSE(gbk.FromUtf16(smile, &narrow).ok());
  ASSERT_TRUE(gbk.FromUtf16(smile, &narrow, /*replace=*/true).ok());
  EXPECT_EQ(narrow, "x?y");

  CodePage utf8 = Named("UTF-8");
  ASSERT_TRUE(utf8.FromUtf16(kProductUtf16, &narrow).ok());
  EXPECT_EQ(narrow, "\xE4\xBA\xA7\xE5\x93\x81 \xE7\x89\x88\xE6\x9C\xAC A");
}

// The ANSI code pages keep ASCII as it is (932 included: Windows maps 0x5C to
// the backslash), so ASCII-only text needs no conversion call; an EBCDIC page
// does not, and still converts through the system.
TEST(Win32CodePage, AsciiIsKeptWhereTheSystemKeepsIt) {
  for (const char* name : {"GBK", "932", "CP1252", "UTF-8", "ASCII"}) {
    CodePage cp = Named(name);
    EXPECT_TRUE(cp.KeepsAscii()) << name;
    std::u16string wide;
    ASSERT_TRUE(cp.ToUtf16("a\\~z", &wide).ok()) << name;
    EXPECT_EQ(wide, u"a\\~z") << name;
  }
  CodePage ebcdic;
  if (CodePage::ForName("IBM037", &ebcdic).ok()) {
    EXPECT_FALSE(ebcdic.KeepsAscii());
    std::u16string wide;
    ASSERT_TRUE(ebcdic.ToUtf16("\x81", &wide).ok());  // 'a' in EBCDIC
    EXPECT_EQ(wide, u"a");
  }
}

TEST(Win32CodePage, TagReaderStepsOverDoubleByteCharacters) {
  CodePage gbk = Named("GBK");
  CodePage latin = Named("CP1252");
  struct Case {
    std::string text;
    const char* name;
    int gbk_result;
    std::string gbk_value;
    int latin_result;
  } cases[] = {
      {std::string("<regpath>") + kProductGbk + "</regpath>", "regpath", 1, kProductGbk, 1},
      // 0x81 leads a pair in GBK, which takes the '<' of the closing tag.
      {"<type>\x81</type>", "type", 0, "", 1},
      {"\xB0\x74<type>backup</type>", "TYPE", 1, "backup", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string value = "stale";
    EXPECT_EQ(ReadTag(c.text.c_str(), c.name, value, gbk), c.gbk_result);
    EXPECT_EQ(value, c.gbk_value);
    EXPECT_EQ(ReadTag(c.text.c_str(), c.name, value, latin), c.latin_result);
  }
}

}  // namespace
}  // namespace platform
