// General sort order text keys: every supported character against the
// published per-character reference tables (read at test time, never part of
// the build), and whole strings against keys Access wrote into corpus index
// pages.
#include "jet/sort_general.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace jet {
namespace {

using namespace std::literals;

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char ch : hex) {
    if (ch != ' ') digits += ch;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

Bytes KeyOf(std::u16string_view text) {
  Bytes key;
  platform::Status st = AppendGeneralTextKey(text, &key);
  EXPECT_TRUE(st.ok()) << st.ToString();
  return key;
}

std::filesystem::path SharedDir() {
  if (const char* env = std::getenv("LIBUPDATER_SHARED")) return env;
#ifdef LIBUPDATER_SHARED_DIR
  return LIBUPDATER_SHARED_DIR;
#else
  return {};
#endif
}

// One reference line ("<kind><hex>[,<hex>...]") turned into the key a string of
// that one character must have: the test's own reading of the layout.
// Returns false for kinds this engine does not claim.
bool ExpectedSingleCharKey(const std::string& line, Bytes* key) {
  if (line.empty()) return false;
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : line.substr(1)) {
    if (ch == ',') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  parts.push_back(cur);
  auto bytes = [](std::string hex) {
    if (hex.size() % 2 != 0) hex = "0" + hex;
    return Hex(hex);
  };
  key->clear();
  switch (line[0]) {
    case 'X':
      *key = {0x01, 0x00};
      return true;
    case 'S':
      *key = bytes(parts[0]);
      key->insert(key->end(), {0x01, 0x00});
      return true;
    case 'I': {
      if (parts.size() != 2) return false;
      *key = bytes(parts[0]);
      key->push_back(0x01);
      Bytes extra = bytes(parts[1]);
      key->insert(key->end(), extra.begin(), extra.end());
      key->push_back(0x00);
      return true;
    }
    case 'U': {
      *key = {0x01, 0x01, 0x01, 0x01, 0x80, 0x07, 0x06};
      Bytes b = bytes(parts[0]);
      key->insert(key->end(), b.begin(), b.end());
      key->push_back(0x00);
      return true;
    }
    default:
      return false;
  }
}

struct RangeCount {
  char16_t first, last;
  int checked = 0;
};

TEST(GeneralSortTest, EverySupportedCharacterMatchesTheReferenceTables) {
  const std::filesystem::path dir = SharedDir() / "jet-sort";
  std::ifstream latin(dir / "index_codes_genleg.txt");
  std::ifstream ext(dir / "index_codes_ext_genleg.txt");
  if (!latin || !ext) GTEST_SKIP() << "reference tables not found under " << dir;

  std::vector<std::string> lines;
  for (std::string line; std::getline(latin, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 0x100u);
  for (std::string line; std::getline(ext, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 0xA000u);

  std::vector<RangeCount> ranges = {{0x0000, 0x007F}, {0x0080, 0x00FF}, {0x0100, 0x017F},
                                    {0x2000, 0x206F}, {0x20AC, 0x20AC}, {0x3000, 0x3002},
                                    {0x3008, 0x3011}, {0x3400, 0x4DFF}, {0x4E00, 0x9FFF}};
  int supported = 0;
  for (std::size_t cp = 0; cp < lines.size() && cp <= 0xFFFF; ++cp) {
    const char16_t c = static_cast<char16_t>(cp);
    if (!GeneralSortSupports(c)) continue;
    ++supported;
    Bytes expected;
    ASSERT_TRUE(ExpectedSingleCharKey(lines[cp], &expected))
        << CodeUnitName(c) << " is claimed but its reference kind is " << lines[cp];
    const std::u16string text(1, c);
    EXPECT_EQ(ToHex(KeyOf(text)), ToHex(expected)) << CodeUnitName(c) << " ref " << lines[cp];
    for (RangeCount& r : ranges) {
      if (c >= r.first && c <= r.last) ++r.checked;
    }
  }
  // The claimed ranges are claimed whole.
  for (const RangeCount& r : ranges) {
    EXPECT_EQ(r.checked, r.last - r.first + 1) << CodeUnitName(r.first) << "-" << CodeUnitName(r.last);
  }
  EXPECT_EQ(supported, 0x180 + 0x70 + 1 + 3 + 10 + 0x1A00 + 0x5200);
}

// Whole strings, with the bytes Access wrote for them into index leaf pages of
// the corpus (file and index named in each row).
struct StringCase {
  std::u16string_view text;
  const char* key_hex;
  const char* where;
};

TEST(GeneralSortTest, StringsMatchKeysAccessWrote) {
  const StringCase cases[] = {
      {u"admin", "4a 4f 60 59 62 01 00", "fixedTextTestV2000 users.c_user_login"},
      {u"CORE USER", "4d 64 69 51 07 6f 6b 51 69 01 00", "fixedTextTestV2000 users.c_user_login"},
      {u"Admin User", "4a 4f 60 59 62 07 6f 6b 51 69 01 00", "fixedTextTestV2000 users.c_user_name"},
      {u"-1", "38 01 01 01 01 80 07 06 82 00", "fixedTextTestV2000 users.c_user_session"},
      {u"lots of stuff", "5e 64 6d 6b 07 64 53 07 6b 6d 6f 53 53 01 00",
       "testIndexPropertiesV2000 TableIgnoreNulls1.data"},
      {u"Project1", "66 69 64 5b 51 4d 6d 38 01 00", "test2V2000 MSP_PROJECTS.PROJ_NAME"},
      {u"MSysAccessObjects", "60 6b 76 6b 4a 4d 4d 51 6b 6b 64 4c 5b 51 4d 6d 6b 01 00",
       "MSysObjects.Name"},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(ToHex(KeyOf(c.text)), ToHex(Hex(c.key_hex))) << c.where;
  }
}

// The assembly rules on strings that mix the kinds; each expectation follows
// from the per-character codes checked above.
TEST(GeneralSortTest, MixedStringsAssembleTheTrailingSections) {
  const StringCase cases[] = {
      // Marks: placeholder 0x02 for unmarked characters before a marked one,
      // nothing after the last marked one.
      {u"caf\u00e9", "4d 4a 53 51 01 02 02 02 0e 00", "é last"},
      {u"\u00e9t\u00e9", "51 6d 51 01 0e 02 0e 00", "é t é"},
      {u"\u00c9te", "51 6d 51 01 0e 00", "É first, case folded"},
      // Unprintables: position counts characters with inline bytes.
      {u"a-b", "4a 4c 01 01 01 01 80 0b 06 82 00", "hyphen after one character"},
      {u"it's", "59 6d 6b 01 01 01 01 80 0f 06 80 00", "apostrophe after two"},
      // Both sections: extras first, then the unprintable records.
      {u"\u00e9-x", "51 75 01 0e 01 01 01 80 0b 06 82 00", "mark and hyphen"},
      // Ignored characters leave no trace; ideographs are plain two-byte codes.
      {u"a\u0000b"sv, "4a 4c 01 00", "U+0000 ignored"},
      {u"\u4e00\u4e01", "9f 02 9f 06 01 00", "ideographs"},
      {u"\u4e00\u3001\u4e01\u3002", "9f 02 1b 03 9f 06 1d 02 01 00", "ideographs and CJK punctuation"},
      {u"a\u2014b", "4a 4c 01 01 01 01 80 0b 06 8b 00", "em dash is unprintable"},
      {u"", "01 00", "empty text"},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(ToHex(KeyOf(c.text)), ToHex(Hex(c.key_hex))) << c.where;
  }
}

TEST(GeneralSortTest, UnsupportedCharacterIsNamedAndKeyUntouched) {
  Bytes key = {0x7F};
  platform::Status st = AppendGeneralTextKey(u"ab\u0391c", &key);  // Greek capital alpha
  EXPECT_EQ(st.code(), platform::StatusCode::kNotSupported);
  EXPECT_NE(st.message().find("U+0391"), std::string::npos) << st.message();
  EXPECT_EQ(key, Bytes{0x7F});
  EXPECT_EQ(FindUnsupportedGeneralChar(u"ab\u0391c"), 2u);
  EXPECT_EQ(FindUnsupportedGeneralChar(u"abc\u4e2d"), std::u16string_view::npos);
  EXPECT_FALSE(GeneralSortSupports(0xAC00));  // Hangul: not claimed
  EXPECT_FALSE(GeneralSortSupports(0xD800));  // lone surrogate
}

}  // namespace
}  // namespace jet
