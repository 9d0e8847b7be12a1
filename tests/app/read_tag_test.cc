#include "app/read_tag.h"

#include <gtest/gtest.h>

namespace {

platform::CodePage Named(const char* name) {
  platform::CodePage cp;
  EXPECT_TRUE(platform::CodePage::ForName(name, &cp).ok());
  return cp;
}

struct Case {
  const char* text;
  const char* name;
  int found;
  const char* value;
};

void Check(const Case& c, const platform::CodePage& cp) {
  std::string value = "left over";
  EXPECT_EQ(ReadTag(c.text, c.name, value, cp), c.found) << c.text << " / " << c.name;
  EXPECT_EQ(value, c.value) << c.text << " / " << c.name;
}

TEST(ReadTag, TaggedValues) {
  const Case cases[] = {
      {"<type>backup</type><regpath>X</regpath>", "type", 1, "backup"},
      {"<type>backup</type><regpath>X</regpath>", "regpath", 1, "X"},
      {"<regpath>X</regpath> junk <type>backup</type>", "type", 1, "backup"},
      {"<regpath>X</regpath> junk <type>backup</type>", "regpath", 1, "X"},
      {"<TYPE>backup</Type>", "type", 1, "backup"},
      {"<type>backup</type>", "TyPe", 1, "backup"},
      {"<type>Backup</type>", "type", 1, "Backup"},
      {"<type> backup </type>", "type", 1, " backup "},
      {"<type></type>", "type", 1, ""},
      {"</type>backup<type>", "type", 0, ""},
      {"<type>a<type>b</type>", "type", 1, "a<type>b"},
      {"<type>backup", "type", 0, ""},
      // Only the first opening tag counts, even when a later element is whole.
      {"<type>x <type>y</type>", "type", 1, "x <type>y"},
      {"<type>x", "type", 0, ""},
      {"<type>x</regpath><type>y</type>", "type", 1, "x</regpath><type>y"},
      {"<typed>x</typed><type>y</type>", "type", 1, "y"},
      {"\"quoted\" <regpath>A B</regpath>\"", "regpath", 1, "A B"},
      {"", "type", 0, ""},
      {"<type>backup</type>", "", 0, ""},
      {"<>empty</>", "", 0, ""},
  };
  platform::CodePage utf8 = Named("UTF-8");
  for (const Case& c : cases) Check(c, utf8);
}

TEST(ReadTag, NullArgumentsFindNothing) {
  std::string value = "x";
  EXPECT_EQ(ReadTag(nullptr, "type", value), 0);
  EXPECT_EQ(value, "");
  value = "x";
  EXPECT_EQ(ReadTag("<type>a</type>", nullptr, value), 0);
  EXPECT_EQ(value, "");
}

TEST(ReadTag, Utf8ValuesComeBackByteForByte) {
  Check({"<regpath>\xE4\xBA\xA7\xE5\x93\x81 \xE7\x89\x88\xE6\x9C\xAC A</regpath>", "regpath", 1,
         "\xE4\xBA\xA7\xE5\x93\x81 \xE7\x89\x88\xE6\x9C\xAC A"},
        Named("UTF-8"));
}

// In GBK the second byte of a character may be an ASCII letter: 0xB2 0x61
// and 0xB2 0x41 are two different characters, not one in two letter cases.
TEST(ReadTag, GbkTrailBytesAreNeverLetters) {
  platform::CodePage gbk = Named("GBK");
  std::u16string a, b;
  ASSERT_TRUE(gbk.ToUtf16("\xB2\x61", &a).ok());
  ASSERT_TRUE(gbk.ToUtf16("\xB2\x41", &b).ok());
  ASSERT_EQ(a.size(), 1u);
  ASSERT_NE(a, b);

  const Case cases[] = {
      // 产品 版本 A: a value with spaces and Chinese characters.
      {"<regpath>\xB2\xFA\xC6\xB7 \xB0\xE6\xB1\xBE A</regpath>", "regpath", 1,
       "\xB2\xFA\xC6\xB7 \xB0\xE6\xB1\xBE A"},
      // A value whose characters end in lower-case letters keeps them.
      {"<type>\xB2\x61\xB2\x62</type>", "type", 1, "\xB2\x61\xB2\x62"},
      {"<TYPE>\xB2\x61</type>", "type", 1, "\xB2\x61"},
      // A tag name with a double-byte character matches only that character.
      {"<\xB2\x61>v</\xB2\x61>", "\xB2\x61", 1, "v"},
      {"<\xB2\x41>v</\xB2\x41>", "\xB2\x61", 0, ""},
      {"<\xB2\x61>v</\xB2\x41>", "\xB2\x61", 0, ""},
      {"<\xB2\x41>w</\xB2\x41><\xB2\x61>v</\xB2\x61>", "\xB2\x61", 1, "v"},
      {"<\xB2\x61>v</\xB2\x61>", "\xB2\x41", 0, ""},
      // A lead byte takes the byte after it, whatever that is: this '<' is
      // part of a character, so the first element does not start there.
      {"\xB2<type>x</type><type>y</type>", "type", 1, "y"},
      // A lone lead byte at the very end is a character of its own.
      {"<type>v</type>\xB2", "type", 1, "v"},
      {"<type>v\xB2</type>", "type", 0, ""},
  };
  for (const Case& c : cases) Check(c, gbk);
}

}  // namespace
