// LikePattern: the pattern of a LIKE condition, compiled once per statement
// and matched against the texts of a column.
//
// Both wildcard sets are read, Jet's and ANSI's:
//   *  %     any run of characters, the empty run included
//   ?  _     exactly one character
//   #        one digit 0-9
//   [abc]    one of the listed characters; [a-z] a range, [!a-z] none of
//            them; [*] [?] [#] [%] [_] [[] stand for the character itself
// Every other character matches a character with the same General sort key,
// the collation of `=` on text (sql/column_value.h): case and width do not
// count, so 'Ａbc' LIKE 'a*' holds. Ranges in brackets are in the same
// order. Characters without a key (outside the Basic Multilingual Plane)
// match only themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sql {

class LikePattern {
 public:
  // Compiles `pattern` (UTF-8). False with *why set when it is malformed:
  // a [ without its ], or a range whose ends are reversed.
  static bool Compile(std::string_view pattern, LikePattern* out, std::string* why);

  // Whether the whole of `text` (UTF-8) matches.
  bool Matches(std::string_view text) const;

 private:
  // One character with its General key (empty when it has none).
  struct Char {
    char32_t code = 0;
    std::vector<uint8_t> key;
  };
  struct Range {
    Char low;
    Char high;
  };
  struct Element {
    enum class Kind { kAnyRun, kOne, kDigit, kChar, kSet };
    Kind kind = Kind::kChar;
    Char single;                // kChar
    bool negated = false;       // kSet: [!...]
    std::vector<Range> ranges;  // kSet; a listed character is a range of one
  };

  static std::vector<Char> Decode(std::string_view utf8);
  static bool Same(const Char& a, const Char& b);
  static int Order(const Char& a, const Char& b);
  static bool MatchesOne(const Element& element, const Char& c);

  std::vector<Element> elements_;
};

}  // namespace sql
