/*
 * Runs short SQL texts through the tokenizer and checks what it cuts them into, where each token
 * lies and how it reports text it can't accept. Tokenize fills a vector that ends with a kEnd
 * token, so the expected sizes are one more than the visible tokens. Quotes and brackets are gone
 * from a token's text but count in its position and length. On failure it returns kInvalidArgument
 * and fills a StatementFault with the place and the kind of fault. The two helpers for UTF-8
 * characters and bare words are tested on their own at the end.
 */
#include "sql/token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sql {
namespace {

// Reduces the tokens to their kinds, so a whole statement can be compared in one step.
std::vector<TokenKind> Kinds(const std::vector<Token>& tokens) {
  std::vector<TokenKind> kinds;
  for (const Token& t : tokens) kinds.push_back(t.kind);
  return kinds;
}

TEST(LexerTest, CutsEveryKindOfToken) {
  std::vector<Token> tokens;
  ASSERT_TRUE(Tokenize("sel [a b] 'it''s' \"x\"\"y\" 12 1.5 .5 2e-3 ? , ( ) * ; + - = <> < <= > >=",
                       &tokens)
                  .ok());
  using K = TokenKind;
  // Single and double quotes both give a string, and each operator of two characters is one token,
  // not two.
  EXPECT_EQ(
      Kinds(tokens),
      (std::vector<K>{K::kIdentifier, K::kQuotedName,   K::kString,   K::kString,    K::kInteger,
                      K::kDecimal,    K::kDecimal,      K::kDecimal,  K::kParameter, K::kComma,
                      K::kLeftParen,  K::kRightParen,   K::kStar,     K::kSemicolon, K::kPlus,
                      K::kMinus,      K::kEqual,        K::kNotEqual, K::kLess,      K::kLessEqual,
                      K::kGreater,    K::kGreaterEqual, K::kEnd}));
  EXPECT_EQ(tokens[1].text, "a b");
  // A doubled quote inside a string stands for one.
  EXPECT_EQ(tokens[2].text, "it's");
  EXPECT_EQ(tokens[3].text, "x\"y");
  // Numbers keep their spelling from the source; the exponent and its sign belong to the token.
  EXPECT_EQ(tokens[7].text, "2e-3");
  // Positions and lengths cover the source bytes, quotes included.
  EXPECT_EQ(tokens[2].position, 10u);
  // Seven bytes in the source for the four characters of it's: two outer quotes and the doubled
  // one.
  EXPECT_EQ(tokens[2].length, 7u);
  // The end token lies just past the last byte, at the length of the text.
  EXPECT_EQ(tokens.back().position, 70u);
}

TEST(LexerTest, KeepsNonAsciiBytesOfNamesAndStrings) {
  std::vector<Token> tokens;
  ASSERT_TRUE(Tokenize("组名 = '卫''浴'", &tokens).ok());
  // Name, equals sign, string and end.
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].kind, TokenKind::kIdentifier);
  EXPECT_EQ(tokens[0].text, "组名");
  EXPECT_EQ(tokens[2].text, "卫'浴");
}

TEST(LexerTest, NegativeNumberIsSignAndNumber) {
  std::vector<Token> tokens;
  ASSERT_TRUE(Tokenize("-12.345678", &tokens).ok());
  // The sign is left for the parser, so the three tokens are minus, number and end.
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].kind, TokenKind::kMinus);
  EXPECT_EQ(tokens[1].text, "12.345678");
}

TEST(LexerTest, Faults) {
  struct Case {
    std::string text;
    size_t position;
    std::string what;
  };
  // Most faults are placed at the start of the token, such as 4 for the opening quote in "a =
  // 'abc". Invalid UTF-8 is placed at the bad byte itself: in the date literal that is 7, not the
  // 2 of its "#". "!=" is refused because inequality is written "<>".
  const Case cases[] = {
      {"a = 'abc", 4, "unterminated string near"},
      {"a = \"abc", 4, "unterminated string near"},
      {"[abc", 0, "unterminated bracketed name near"},
      {"[ab\nc]", 0, "unterminated bracketed name near"},
      {"x []", 2, "empty name near"},
      {"[a.b]", 0, "invalid character in name near"},
      {"[a!b]", 0, "invalid character in name near"},
      {"[a[b]", 0, "invalid character in name near"},
      {"[ ab]", 0, "invalid name near"},
      {"12abc", 0, "invalid number near"},
      {"1.2.3", 0, "invalid number near"},
      {"1e", 0, "invalid number near"},
      {"1e+", 0, "invalid number near"},
      {"a # b", 2, "unterminated date literal near"},
      {"a #1/2/2024\n#", 2, "unterminated date literal near"},
      {"a #1/2/\xff#", 7, "invalid UTF-8 near"},
      {"a #1/2/2024 10:30 XM#", 2, "invalid date literal near"},
      {"a ! b", 2, "unexpected character near"},
      {"a != b", 2, "unexpected character near"},
      {"a \xff", 2, "invalid UTF-8 near"},
      {"'\xc0\x80'", 1, "invalid UTF-8 near"},
      {std::string(65, 'n'), 0, "name too long near"},
      {"[" + std::string(65, 'n') + "]", 0, "name too long near"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Token> tokens;
    StatementFault fault;
    platform::Status status = Tokenize(c.text, &tokens, &fault);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.code(), platform::StatusCode::kInvalidArgument);
    EXPECT_EQ(fault.position, c.position);
    EXPECT_EQ(fault.what, c.what);
    // The returned status must carry the same wording as the fault, since some callers see only
    // the status.
    EXPECT_NE(status.message().find(c.what), std::string::npos) << status.message();
  }
}

TEST(LexerTest, NamesUpToTheLimitPass) {
  std::vector<Token> tokens;
  EXPECT_TRUE(Tokenize(std::string(kMaxNameLength, 'n'), &tokens).ok());
  // The limit counts characters, not bytes: 64 Chinese characters are 192 bytes.
  std::string chinese;
  // Each turn adds one character of three bytes.
  for (size_t i = 0; i < kMaxNameLength; ++i) chinese += "组";
  EXPECT_TRUE(Tokenize("[" + chinese + "]", &tokens).ok());
  // One character more makes 65 and fails; the brackets themselves don't count towards the limit.
  EXPECT_FALSE(Tokenize("[" + chinese + "组]", &tokens).ok());
}

TEST(LexerTest, Utf8CharLength) {
  struct Case {
    std::string bytes;
    size_t length;
  };
  // Zero means that no valid character starts here. In the last case the literal is split because
  // "\xe7a" would be read as one longer hex escape.
  const Case cases[] = {
      {"a", 1},
      {"\xc3\xa9", 2},          // é
      {"\xe7\xbb\x84", 3},      // 组
      {"\xf0\x9f\x98\x80", 4},  // U+1F600
      {"\xc0\x80", 0},          // overlong NUL
      {"\xe0\x80\x80", 0},      // overlong
      {"\xed\xa0\x80", 0},      // surrogate
      {"\xf4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xe7\xbb", 0},          // cut short
      {"\x80", 0},              // stray continuation byte
      {"\xe7"
       "a"
       "\x84",
       0},  // broken continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8CharLength(c.bytes, 0), c.length);
  }
}

// A word may start with a letter, an underscore or a non-ASCII character, but not with a digit,
// and must be valid UTF-8 throughout.
TEST(LexerTest, IsBareWord) {
  EXPECT_TRUE(IsBareWord("unit"));
  EXPECT_TRUE(IsBareWord("_x1"));
  EXPECT_TRUE(IsBareWord("组名"));
  EXPECT_FALSE(IsBareWord(""));
  EXPECT_FALSE(IsBareWord("1x"));
  EXPECT_FALSE(IsBareWord("a b"));
  EXPECT_FALSE(IsBareWord("a-b"));
  EXPECT_FALSE(IsBareWord("\xff"));
}

}  // namespace
}  // namespace sql
