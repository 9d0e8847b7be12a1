/*
 * Compiles LIKE patterns and checks what they match, which ones are refused and that a hard one
 * finishes. A pattern goes through LikePattern::Compile first, which fills in the pattern or a
 * reason, and Matches is called only after that succeeded. Two tests walk tables of cases, so a
 * new rule is mostly one more row; the trace names the row that failed.
 */
#include "sql/like_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace sql {
namespace {

TEST(LikePatternTest, MatchesJetAndAnsiWildcardsUnderTheTextCollation) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  // A star or percent sign takes any run, even an empty one; a question mark or underscore takes
  // exactly one character and # one digit. Inside brackets these lose their meaning, so [#]
  // matches # but not 1. A ] right after the [ and a hyphen right before the ] stand for
  // themselves.
  const Case cases[] = {
      {"abc", "abc", true},
      {"abc", "ABC", true},                   // case does not count
      {"abc", "\xef\xbc\xa1\x62\x63", true},  // fullwidth Ａ equals a
      {"abc", "abcd", false},                 // the whole text must match
      {"abc", "ab", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"%", "anything", true},
      {"a*", "a", true},
      {"a*", "Alpha", true},
      {"a*", "beta", false},
      {"*ta", "Beta", true},
      {"*ta", "Betas", false},
      {"a%c", "abbbc", true},
      {"a%c", "abbbcd", false},
      {"*a*b*", "xxAyyBzz", true},
      {"*a*b*", "xxByyAzz", false},
      {"**a", "a", true},
      {"a?c", "abc", true},
      {"a_c", "a组c", true},  // one character, three bytes
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"?", "\xf0\x9f\x98\x80", true},  // one character outside the BMP
      {"#", "7", true},
      {"#", "x", false},
      {"r##", "r42", true},
      {"[abc]", "B", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bX", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "Ax", false},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"a[?]", "a?", true},
      {"[#]", "#", true},
      {"[#]", "1", false},
      {"5[%]", "5%", true},
      {"[_]x", "_x", true},
      {"[_]x", "ax", false},
      {"[[]", "[", true},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"组*", "组名", true},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x81", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.text);
    LikePattern pattern;
    std::string why;
    // A pattern that failed to compile must not be matched, so this assertion ends the test.
    ASSERT_TRUE(LikePattern::Compile(c.pattern, &pattern, &why)) << why;
    EXPECT_EQ(pattern.Matches(c.text), c.matches);
  }
}

TEST(LikePatternTest, RefusesMalformedPatterns) {
  struct Case {
    std::string pattern;
    std::string why;
  };
  const Case cases[] = {
      {"[abc", "[ without ] in LIKE pattern"},
      {"a[!", "[ without ] in LIKE pattern"},
      {"[z-a]", "range out of order in LIKE pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    LikePattern pattern;
    std::string why;
    EXPECT_FALSE(LikePattern::Compile(c.pattern, &pattern, &why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(LikePatternTest, ManyWildcardsDoNotBacktrackWithoutEnd) {
  // A pattern that backtracks exponentially in a naive matcher.
  LikePattern pattern;
  std::string why;
  ASSERT_TRUE(LikePattern::Compile("*a*a*a*a*a*a*a*a*a*a*b", &pattern, &why));
  // The text holds no b, so a naive matcher would try each way of spreading the letters over the
  // stars before giving up.
  EXPECT_FALSE(pattern.Matches(std::string(5000, 'a')));
  EXPECT_TRUE(pattern.Matches(std::string(5000, 'a') + "b"));
}

}  // namespace
}  // namespace sql
