// General sort order text keys: every BMP character and random mixed strings
// against keys built from the published per-character reference tables (read
// at test time, never part of the build), and whole strings against keys
// Access wrote into corpus index pages.
#include "jet/value/sort_general.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <utility>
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

// The reference tables read at test time: one line per code unit, the
// surrogates left out ("" for them).
std::vector<std::string> ReferenceLines() {
  const std::filesystem::path dir = SharedDir() / "jet-sort";
  std::ifstream latin(dir / "index_codes_genleg.txt");
  std::ifstream ext(dir / "index_codes_ext_genleg.txt");
  if (!latin || !ext) return {};
  std::vector<std::string> lines;
  for (std::string line; std::getline(latin, line);) lines.push_back(line);
  if (lines.size() != 0x100) return {};
  for (std::string line; std::getline(ext, line);) {
    if (lines.size() == 0xD800) lines.resize(0xE000);
    lines.push_back(line);
  }
  if (lines.size() != 0x10000) return {};
  return lines;
}

// One reference line ("<kind><hex>[,<hex>...]") as the test reads it.
struct RefCode {
  char kind = 'X';
  Bytes inline_bytes, extra, unprintable;
  std::uint8_t modifier = 0;
  bool first_flag = false;
};

RefCode ParseRef(const std::string& line) {
  RefCode code;
  code.kind = line.empty() ? '?' : line[0];
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : line.substr(line.empty() ? 0 : 1)) {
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
  switch (code.kind) {
    case 'S': code.inline_bytes = bytes(parts[0]); break;
    case 'I':
      code.inline_bytes = bytes(parts[0]);
      code.extra = bytes(parts.at(1));
      break;
    case 'U': code.unprintable = bytes(parts[0]); break;
    case 'P': code.modifier = bytes(parts[0]).at(0); break;
    case 'Z':
      code.inline_bytes = bytes(parts[0]);
      code.extra = bytes(parts.at(1));
      code.first_flag = parts.at(2) == "1";
      break;
    default: break;
  }
  return code;
}

// The key of `text` assembled from the reference codes, written from the
// layout facts in sort_general.h independently of the engine's code.
Bytes ReferenceKey(const std::vector<RefCode>& codes, std::u16string_view text) {
  Bytes inline_part, extras, flags, records;
  bool extras_begun = false;
  std::size_t chars_with_extras = 0, modifier_lead = 0, inline_chars = 0;
  auto pad = [&] {
    extras_begun = true;
    while (chars_with_extras < inline_chars) {
      extras.push_back(0x02);
      ++chars_with_extras;
    }
  };
  for (char16_t c : text) {
    const RefCode& code = codes[c];
    switch (code.kind) {
      case 'S': case 'I': case 'Z':
        inline_part.insert(inline_part.end(), code.inline_bytes.begin(), code.inline_bytes.end());
        if (!code.extra.empty()) {
          pad();
          extras.insert(extras.end(), code.extra.begin(), code.extra.end());
          ++chars_with_extras;
        }
        if (code.kind == 'Z') flags.push_back(code.first_flag ? 2 : 3);
        ++inline_chars;
        break;
      case 'P':
        pad();
        if (extras.empty()) {
          extras.push_back(code.modifier);
          modifier_lead = 1;
        } else {
          extras.back() = static_cast<std::uint8_t>(extras.back() + code.modifier);
        }
        break;
      case 'U': {
        const std::size_t n = extras_begun ? extras.size() + inline_chars - chars_with_extras - modifier_lead
                                           : inline_chars;
        const unsigned offset = 0x8000u | static_cast<unsigned>(7 + 4 * n);
        records.push_back(static_cast<std::uint8_t>(offset >> 8));
        records.push_back(static_cast<std::uint8_t>(offset));
        records.push_back(0x06);
        records.insert(records.end(), code.unprintable.begin(), code.unprintable.end());
        break;
      }
      default: break;
    }
  }
  Bytes key = inline_part;
  key.push_back(0x01);
  while (!extras.empty() && extras.back() <= 0x02) extras.pop_back();
  key.insert(key.end(), extras.begin(), extras.end());
  if (!flags.empty() || !records.empty()) {
    key.insert(key.end(), {0x01, 0x01});
    if (!flags.empty()) {
      while (!flags.empty() && flags.back() == 3) flags.pop_back();
      for (std::size_t i = 0; i < flags.size(); i += 3) {
        unsigned b = 0x80;
        for (std::size_t j = 0; j < 3 && i + j < flags.size(); ++j) b |= flags[i + j] << (4 - 2 * j);
        key.push_back(static_cast<std::uint8_t>(b));
      }
      key.insert(key.end(), {0xFF, 0x02, 0x80, 0xFF, 0x80});
      if (!records.empty()) key.push_back(0xFF);
    }
    if (!records.empty()) {
      key.push_back(0x01);
      key.insert(key.end(), records.begin(), records.end());
    }
  }
  key.push_back(0x00);
  return key;
}

bool IsSurrogate(std::size_t c) { return c >= 0xD800 && c <= 0xDFFF; }

TEST(GeneralSortTest, EveryBmpCharacterMatchesTheReferenceTables) {
  const std::vector<std::string> lines = ReferenceLines();
  if (lines.empty()) GTEST_SKIP() << "reference tables not found under " << SharedDir() / "jet-sort";
  std::vector<RefCode> codes;
  for (const std::string& line : lines) codes.push_back(ParseRef(line));

  int checked = 0, differences = 0;
  for (std::size_t cp = 0; cp <= 0xFFFF; ++cp) {
    const char16_t c = static_cast<char16_t>(cp);
    if (IsSurrogate(cp)) {
      EXPECT_FALSE(GeneralSortSupports(c)) << CodeUnitName(c);
      continue;
    }
    ASSERT_TRUE(GeneralSortSupports(c)) << CodeUnitName(c);
    const std::u16string text(1, c);
    const Bytes expected = ReferenceKey(codes, text);
    const Bytes got = KeyOf(text);
    ++checked;
    if (got != expected && ++differences <= 20) {
      ADD_FAILURE() << CodeUnitName(c) << " ref " << lines[cp] << ": " << ToHex(got) << " != " << ToHex(expected);
    }
  }
  EXPECT_EQ(checked, 0x10000 - 0x800);
  EXPECT_EQ(differences, 0);
}

// Strings that mix every kind of code, so positions, placeholders, modifiers,
// flags and records all meet: random draws from per-kind pools, fixed seed.
TEST(GeneralSortTest, MixedStringsMatchKeysBuiltFromTheReferenceTables) {
  const std::vector<std::string> lines = ReferenceLines();
  if (lines.empty()) GTEST_SKIP() << "reference tables not found under " << SharedDir() / "jet-sort";
  std::vector<RefCode> codes;
  std::map<char, std::vector<char16_t>> pools;
  for (std::size_t cp = 0; cp <= 0xFFFF; ++cp) {
    codes.push_back(ParseRef(lines[cp]));
    if (!IsSurrogate(cp)) pools[codes.back().kind].push_back(static_cast<char16_t>(cp));
  }
  for (char kind : {'S', 'I', 'U', 'P', 'Z', 'X'}) ASSERT_FALSE(pools[kind].empty()) << kind;

  std::mt19937 rng(20261215);
  const std::string kinds = "SSSIIUPPZZX";
  int differences = 0;
  constexpr int kStrings = 20000;
  for (int i = 0; i < kStrings; ++i) {
    std::u16string text;
    const int length = 1 + static_cast<int>(rng() % 14);
    for (int k = 0; k < length; ++k) {
      const std::vector<char16_t>& pool = pools[kinds[rng() % kinds.size()]];
      text += pool[rng() % pool.size()];
    }
    const Bytes expected = ReferenceKey(codes, text);
    const Bytes got = KeyOf(text);
    if (got != expected && ++differences <= 20) {
      std::string names;
      for (char16_t c : text) names += CodeUnitName(c) + " ";
      ADD_FAILURE() << names << ": " << ToHex(got) << " != " << ToHex(expected);
    }
  }
  EXPECT_EQ(differences, 0);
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

// Characters that share a key: width, case, kana script and a combining mark
// against the precomposed letter.
TEST(GeneralSortTest, EquivalentTextsShareOneKey) {
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"\uFF21\uFF22\uFF23", u"ABC"},                  // fullwidth letters
      {u"\uFF08800\u00D7800\uFF09", u"(800\u00D7800)"},  // fullwidth brackets
      {u"e\u0301", u"\u00E9"},                          // e + combining acute = é
      {u"\u30AB\u30BF", u"\u304B\u305F"},               // katakana = hiragana
      {u"\u0391\u03B2", u"\u03B1\u0392"},               // Greek case
      {u"\u0416", u"\u0436"},                           // Cyrillic case
  };
  for (const auto& [a, b] : cases) {
    EXPECT_EQ(ToHex(KeyOf(a)), ToHex(KeyOf(b)));
  }
  // ...and ones that do not.
  EXPECT_NE(KeyOf(u"\u3041"), KeyOf(u"\u3042"));  // small and full-size kana
  EXPECT_NE(KeyOf(u"\u2460"), KeyOf(u"1"));        // ① keeps its mark
}

// Hand-checked assemblies of the extended kinds, one fact per row.
TEST(GeneralSortTest, ExtendedKindsAssembleTheirSections) {
  const StringCase cases[] = {
      // A modifier with no extra bytes before it starts the extra section.
      {u"\u0301a", "4a 01 0c 00", "combining acute first"},
      // Small kana: flag 2 in the top pair of the flag byte.
      {u"\u3041", "7f 02 01 01 01 a0 ff 02 80 ff 80 00", "small a"},
      // A plain kana's flag 3 is dropped, the section end stays.
      {u"\u3042", "7f 02 01 01 01 ff 02 80 ff 80 00", "a"},
      // Flags then records: FF before the records' 0x01.
      {u"\u3041-", "7f 02 01 01 01 a0 ff 02 80 ff 80 ff 01 80 0b 06 82 00", "small a, hyphen"},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(ToHex(KeyOf(c.text)), ToHex(Hex(c.key_hex))) << c.where;
  }
}

TEST(GeneralSortTest, SurrogatesAreRefusedAndKeyUntouched) {
  for (std::u16string_view text : {u"ab\U0001F600c"sv, u"ab\xD800"sv, u"\xDC00"sv}) {
    Bytes key = {0x7F};
    platform::Status st = AppendGeneralTextKey(text, &key);
    EXPECT_EQ(st.code(), platform::StatusCode::kNotSupported);
    EXPECT_NE(st.message().find("surrogate"), std::string::npos) << st.message();
    EXPECT_NE(st.message().find(CodeUnitName(text[FindUnsupportedGeneralChar(text)])), std::string::npos)
        << st.message();
    EXPECT_EQ(key, Bytes{0x7F});
  }
  EXPECT_EQ(FindUnsupportedGeneralChar(u"ab\U0001F600c"), 2u);
  EXPECT_EQ(FindUnsupportedGeneralChar(u"\u0391\uAC00\uFF08\u2460"), std::u16string_view::npos);
  EXPECT_TRUE(GeneralSortSupports(0xAC00));   // Hangul
  EXPECT_TRUE(GeneralSortSupports(0xFFFF));
  EXPECT_FALSE(GeneralSortSupports(0xDBFF));
}

}  // namespace
}  // namespace jet
