/*
 * Checks how stored Jet text becomes UTF-8, how UTF-8 and UTF-16 convert into each other, and how
 * names compare without regard to case. A table of stored byte strings runs through DecodeJetText,
 * one named test per row; the other tests call their functions directly. Stored bytes are plain
 * UTF-16LE or, after the marker FF FE, runs in which a zero byte switches between one and two
 * bytes per character.
 */
#include "jet/value/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace jet {
namespace {

struct TextCase {
  const char* name;
  std::vector<uint8_t> stored;
  std::string utf8;
};

// The stored (uncompressed) form of a UTF-16 text.
std::vector<uint8_t> Le(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    // Low byte first, so U+4E2D becomes 2D 4E, the order the hand-written rows use.
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

class DecodeJetTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DecodeJetTextTest, Decodes) {
  const TextCase& c = GetParam();
  // Not empty at the start, so a decoder that appends to its output, or leaves it alone when there
  // is no input, fails.
  std::string out = "stale";
  DecodeJetText(Bytes(c.stored.data(), c.stored.size()), &out);
  EXPECT_EQ(out, c.utf8);
}

// A surrogate pair is joined into one four-byte character, while a lone D800 is kept as the three
// bytes ED A0 80. A two-byte run cut off after one byte yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeJetTextTest,
    ::testing::Values(
        TextCase{"empty", {}, ""},
        TextCase{"plain_ascii", {'a', 0, 'B', 0}, "aB"},
        TextCase{"plain_cjk", {0x2D, 0x4E, 0x87, 0x65}, "\xE4\xB8\xAD\xE6\x96\x87"},
        TextCase{"odd_trailing_byte_ignored", {'a', 0, 'b'}, "a"},
        TextCase{"compressed_ascii", {0xFF, 0xFE, 'a', 'b', 'c'}, "abc"},
        TextCase{"compressed_latin1", {0xFF, 0xFE, 0xE9}, "\xC3\xA9"},
        // one-byte run, switch, two-byte run (U+4E2D), switch back
        TextCase{"compressed_mixed", {0xFF, 0xFE, 'x', 0x00, 0x2D, 0x4E, 0x00, 'y'},
                 "x\xE4\xB8\xADy"},
        TextCase{"compressed_marker_only", {0xFF, 0xFE}, ""},
        TextCase{"compressed_truncated_pair", {0xFF, 0xFE, 0x00, 0x2D}, ""},
        TextCase{"surrogate_pair", {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        TextCase{"lone_surrogate_kept", {0x00, 0xD8, 'a', 0}, "\xED\xA0\x80" "a"},
        // Longer texts: ASCII runs read four units at a time, broken by
        // what is not ASCII anywhere in or across such a group.
        TextCase{"plain_ascii_then_cjk", Le(u"abcdefg\u4e2dhij"), "abcdefg\xE4\xB8\xADhij"},
        TextCase{"plain_pair_across_group", Le(u"abc\U0001F600defgh"), "abc\xF0\x9F\x98\x80" "defgh"},
        TextCase{"plain_u0080_in_group", Le(u"abc\u0080defg"), "abc\xC2\x80" "defg"},
        TextCase{"plain_all_cjk", Le(u"\u4e2d\u6587\u4e2d\u6587\u4e2d"),
                 "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD"},
        TextCase{"compressed_all_latin1", {0xFF, 0xFE, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9},
                 "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Utf16Test, RoundTripsEveryForm) {
  std::u16string samples[] = {u"", u"plain", u"\u00e9t\u00e9", u"\u4e2d\u6587",
                              std::u16string{0xD83D, 0xDE00}, std::u16string{0xDC00, u'x'}};
  // Unpaired DC00 must survive both directions, which strict UTF-8 would not allow. The byte FF
  // can begin no sequence and turns into a single U+FFFD.
  for (const std::u16string& s : samples) EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, 0xFFFD));
}

// Folding covers accented Latin and Cyrillic letters, but an accent still counts and a prefix is
// no match.
TEST(NamesEqualTest, IgnoresCase) {
  EXPECT_TRUE(NamesEqual("GroupID", "groupid"));
  EXPECT_TRUE(NamesEqual("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"));  // Été / éTÉ
  EXPECT_TRUE(NamesEqual("\xD0\x98\xD0\xBC\xD1\x8F", "\xD0\xB8\xD0\x9C\xD0\xAF"));  // Имя
  EXPECT_FALSE(NamesEqual("unit", "units"));
  EXPECT_FALSE(NamesEqual("a", "\xC3\xA0"));
}

}  // namespace
}  // namespace jet
