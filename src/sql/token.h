// Tokens of the SQL subset and the lexer that cuts a statement into them.
//
// The statement is UTF-8. Keywords are not told apart here: every bare word
// is an identifier token and the parser compares it with its keywords
// without regard to ASCII letter case. Bytes of names and string literals are
// kept as written (after undoing the quote doubling of a string).
//
//   bare word     letter, '_' or any non-ASCII character, then also digits
//   [name]        any characters except control characters and . ! ` [ ],
//                 not starting with a blank
//   'text'        single quotes, '' for a quote; "text" with "" likewise
//   #date#        Jet's date literal, a kString "YYYY-MM-DD HH:MM:SS":
//                 #2024-06-19#, #06/19/2024 10:30#, #6/19/24 2:05:09 PM#
//   number        digits [. digits] [e [+|-] digits], or . digits ...; the
//                 sign of a negative number is a separate token
//   ?             a parameter
//   , ( ) * ; + - = <> < <= > >=
//
// Names are at most kMaxNameLength characters, as in Jet.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "sql/error.h"

namespace sql {

inline constexpr size_t kMaxNameLength = 64;

enum class TokenKind {
  kIdentifier,  // bare word, keyword or name; text as written
  kQuotedName,  // [name]; text without the brackets
  kString,      // 'text' or "text"; text with the doubled quotes undone; #date#
  kInteger,     // digits only; text is the spelling
  kDecimal,     // a number with a point or an exponent; text is the spelling
  kParameter,   // ?
  kComma,
  kLeftParen,
  kRightParen,
  kStar,
  kSemicolon,
  kPlus,
  kMinus,
  kEqual,
  kNotEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kEnd,  // after the last token; position is the statement's length
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  size_t position = 0;  // byte offset of the token's first byte
  size_t length = 0;    // bytes of the token in the statement, quotes included
  std::string text;     // see TokenKind
};

// Cuts `statement` into tokens, ending with one kEnd token.
// On failure returns InvalidArgument (message in the form of sql/error.h),
// leaves *tokens unspecified and, when `fault` is given, fills it.
// Faults: an unterminated string or bracketed name, a character that starts
// no token, a malformed number, an invalid name, invalid UTF-8, an
// unterminated or invalid date literal (a day the month does not have included).
platform::Status Tokenize(std::string_view statement, std::vector<Token>* tokens,
                          StatementFault* fault = nullptr);

// The number of bytes of the UTF-8 character that starts at text[i], or 0
// when the bytes there are not valid UTF-8 (truncated, overlong, surrogate,
// beyond U+10FFFF). REQUIRES: i < text.size().
size_t Utf8CharLength(std::string_view text, size_t i);

// True when the word can stand bare as a name: it matches the bare-word
// pattern above. Says nothing about keywords.
bool IsBareWord(std::string_view word);

}  // namespace sql
