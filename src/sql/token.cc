/*
 * Cuts one SQL statement into tokens in a single left-to-right pass and stops at the first fault.
 * The first byte of a token chooses its reader, which moves a shared position past the token and
 * then emits it, or records an error and returns false up the chain. Readers of words, names,
 * strings and dates step by whole UTF-8 characters, so malformed bytes are refused there. Date
 * literals are checked against the calendar and rewritten as text in one fixed form, and a
 * successful run closes the list with an end token.
 */
#include "sql/token.h"

#include <cstdint>
#include <string>

namespace sql {
namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Bytes from 0x80 up count as word characters, so é needs no brackets; whether they form valid
// UTF-8 is left to the caller to check.
bool StartsWord(unsigned char c) { return IsAsciiLetter(c) || c == '_' || c >= 0x80; }
bool ContinuesWord(unsigned char c) { return StartsWord(c) || IsDigit(c); }

// Characters Jet refuses in a name.
bool ForbiddenInName(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '.' || c == '!' || c == '`' || c == '[' || c == ']';
}

// Reads a run of 1..max digits at text[*i]; false when there is none.
bool ReadDigits(std::string_view text, size_t* i, size_t max, int* value, size_t* count) {
  size_t from = *i;
  *value = 0;
  // Stops after max digits and leaves the rest unread: with max 2, "123" gives 12 and the caller
  // then meets the 3. Callers pass 4 at most, so the int cannot overflow.
  while (*i < text.size() && IsDigit(static_cast<unsigned char>(text[*i])) && *i - from < max) {
    *value = *value * 10 + (text[*i] - '0');
    ++*i;
  }
  *count = *i - from;
  return *count > 0;
}

void SkipBlanks(std::string_view text, size_t* i) {
  while (*i < text.size() && (text[*i] == ' ' || text[*i] == '\t')) ++*i;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must already be 1..12, because it indexes the table.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// A value wider than width is written whole, not cut.
void AppendPadded(int value, size_t width, std::string* out) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) out->append(width - digits.size(), '0');
  *out += digits;
}

// The inside of a date literal, #...#, as "YYYY-MM-DD HH:MM:SS". Jet's forms:
// yyyy-mm-dd or yyyy/mm/dd, mm/dd/yyyy or mm-dd-yyyy (a two-digit year is
// 1930..2029), each with an optional time hh:mm[:ss] [AM|PM]; a time alone is
// on Jet's day 0, 1899-12-30.
bool ParseDateLiteral(std::string_view text, std::string* canonical) {
  size_t i = 0;
  SkipBlanks(text, &i);
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  int first = 0;
  size_t first_digits = 0;
  // Up to four digits, because this number may turn out to be a year, a month, a day-first-looking
  // month or an hour; what follows decides.
  if (!ReadDigits(text, &i, 4, &first, &first_digits)) return false;
  bool has_date = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '/')) {
    has_date = true;
    const char separator = text[i++];
    int second_part = 0, third = 0;
    size_t n = 0, third_digits = 0;
    if (!ReadDigits(text, &i, 2, &second_part, &n)) return false;
    // Both separators must match: 2024-01/02 is refused.
    if (i >= text.size() || text[i] != separator) return false;
    ++i;
    if (!ReadDigits(text, &i, 4, &third, &third_digits)) return false;
    // The width of the first number picks the order: four digits mean year, month, day; one or two
    // mean month, day, year. Three fit neither and are refused.
    if (first_digits == 4) {
      if (third_digits > 2) return false;
      year = first;
      month = second_part;
      day = third;
    } else {
      if (first_digits > 2 || (third_digits != 2 && third_digits != 4)) return false;
      month = first;
      day = second_part;
      // The two-digit pivot: 29 becomes 2029 and 30 becomes 1930.
      year = third_digits == 2 ? (third < 30 ? 2000 + third : 1900 + third) : third;
    }
    // The month range has to be tested before DaysInMonth, which relies on || stopping at the
    // first true test. February 29 passes for 2000 but not for 1900.
    if (year < 100 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
      return false;
    }
    SkipBlanks(text, &i);
    if (i < text.size()) {
      size_t n2 = 0;
      if (!ReadDigits(text, &i, 2, &hour, &n2)) return false;
    }
  } else {
    // No separator followed, so the number was an hour and the date keeps its initial 1899-12-30.
    hour = first;
    if (first_digits > 2) return false;
  }
  if (i < text.size()) {
    // The time: hh:mm[:ss] [AM|PM], hour already read.
    size_t n = 0;
    if (text[i] != ':') return false;
    ++i;
    if (!ReadDigits(text, &i, 2, &minute, &n) || n != 2) return false;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!ReadDigits(text, &i, 2, &second, &n) || n != 2) return false;
    }
    SkipBlanks(text, &i);
    if (i + 2 <= text.size()) {
      // Setting bit 0x20 folds ASCII capitals to lower case, so AM, am and Am all match.
      const char a = static_cast<char>(text[i] | 0x20);
      const char m = static_cast<char>(text[i + 1] | 0x20);
      if ((a == 'a' || a == 'p') && m == 'm') {
        if (hour < 1 || hour > 12) return false;
        // The remainder turns 12 into 0 first: 12 AM gives 0, 12 PM gives 12, 3 PM gives 15.
        hour = hour % 12 + (a == 'p' ? 12 : 0);
        i += 2;
        SkipBlanks(text, &i);
      }
    }
    // Anything left over after the time, such as a stray word, makes the whole literal invalid.
    if (i != text.size() || hour > 23 || minute > 59 || second > 59) return false;
  } else if (!has_date) {
    return false;  // a lone number is no date
  }
  // The output is first touched here, so a refused literal leaves the caller's string as it was.
  canonical->clear();
  AppendPadded(year, 4, canonical);
  *canonical += '-';
  AppendPadded(month, 2, canonical);
  *canonical += '-';
  AppendPadded(day, 2, canonical);
  *canonical += ' ';
  AppendPadded(hour, 2, canonical);
  *canonical += ':';
  AppendPadded(minute, 2, canonical);
  *canonical += ':';
  AppendPadded(second, 2, canonical);
  return true;
}

// Holds a view of the statement and borrowed pointers to the outputs, so all of them must outlive
// the run. A reader that returns false has already set status_ through Fail.
class Lexer {
 public:
  Lexer(std::string_view text, std::vector<Token>* tokens, StatementFault* fault)
      : text_(text), tokens_(tokens), fault_(fault) {}

  // Old tokens are dropped at the start. After a failure the list keeps the tokens read before the
  // fault and has no end token, so callers must look at the status first.
  platform::Status Run() {
    tokens_->clear();
    while (true) {
      while (pos_ < text_.size() && IsSpace(Byte(pos_))) ++pos_;
      if (pos_ >= text_.size()) break;
      if (!Next()) return status_;
    }
    Token end;
    end.kind = TokenKind::kEnd;
    end.position = text_.size();
    tokens_->push_back(std::move(end));
    return platform::Status::Ok();
  }

 private:
  unsigned char Byte(size_t i) const { return static_cast<unsigned char>(text_[i]); }

  // Returns false in every case so that a reader can fail and return in one statement. The status
  // is built before the fault is moved out to the caller, who may have passed null.
  bool Fail(const std::string& what, size_t position, size_t length, std::string detail = {}) {
    StatementFault fault;
    fault.what = what;
    fault.position = position;
    fault.part = std::string(text_.substr(position, length));
    fault.detail = std::move(detail);
    status_ = MakeStatementError(fault, text_);
    if (fault_ != nullptr) *fault_ = std::move(fault);
    return false;
  }

  // Call this only after pos_ has passed the token, since the length is measured from it. Length
  // counts source bytes, not the bytes of text: 'it''s' has length 7 and a text of 4.
  void Emit(TokenKind kind, size_t start, std::string text) {
    Token token;
    token.kind = kind;
    token.position = start;
    token.length = pos_ - start;
    token.text = std::move(text);
    tokens_->push_back(std::move(token));
  }

  // Advances over one character at pos_ (any valid UTF-8 sequence).
  bool StepChar() {
    size_t n = Utf8CharLength(text_, pos_);
    if (n == 0) {
      char hex[8];
      static const char kDigits[] = "0123456789abcdef";
      hex[0] = '0';
      hex[1] = 'x';
      hex[2] = kDigits[Byte(pos_) >> 4];
      hex[3] = kDigits[Byte(pos_) & 0xF];
      hex[4] = '\0';
      return Fail("invalid UTF-8 near", pos_, 1, std::string("byte ") + hex);
    }
    pos_ += n;
    return true;
  }

  bool CheckNameLength(size_t start, std::string_view name) {
    size_t chars = 0;
    for (unsigned char c : name) {
      // Continuation bytes have the form 10xxxxxx and are skipped, so the limit counts characters:
      // é is two bytes but one character. The name's bytes were already validated by StepChar.
      if ((c & 0xC0) != 0x80) ++chars;
    }
    if (chars > kMaxNameLength) {
      return Fail("name too long near", start, pos_ - start,
                  std::to_string(chars) + " characters, at most " + std::to_string(kMaxNameLength));
    }
    return true;
  }

  // Keywords are not told apart here; SELECT comes out as an identifier like any other word.
  bool Word() {
    size_t start = pos_;
    while (pos_ < text_.size() && ContinuesWord(Byte(pos_))) {
      if (!StepChar()) return false;
    }
    std::string_view word = text_.substr(start, pos_ - start);
    if (!CheckNameLength(start, word)) return false;
    Emit(TokenKind::kIdentifier, start, std::string(word));
    return true;
  }

  bool BracketedName() {
    size_t start = pos_;
    ++pos_;  // [
    size_t inner = pos_;
    while (pos_ < text_.size() && Byte(pos_) != ']') {
      unsigned char c = Byte(pos_);
      // Must come before the forbidden-character test, which would also catch a line break and
      // report it as a bad character.
      if (c == '\n') break;  // a name never spans lines: report it unterminated
      if (ForbiddenInName(c)) {
        return Fail("invalid character in name near", start, pos_ + 1 - start,
                    "names cannot hold control characters or . ! ` [ ]");
      }
      if (!StepChar()) return false;
    }
    if (pos_ >= text_.size() || Byte(pos_) != ']') {
      return Fail("unterminated bracketed name near", start, pos_ - start, "expected ]");
    }
    std::string_view name = text_.substr(inner, pos_ - inner);
    // Stepping past the bracket before the checks below lets their errors quote the name with both
    // brackets.
    ++pos_;  // ]
    if (name.empty()) return Fail("empty name near", start, pos_ - start);
    if (name.front() == ' ') {
      return Fail("invalid name near", start, pos_ - start, "a name cannot start with a blank");
    }
    if (!CheckNameLength(start, name)) return false;
    Emit(TokenKind::kQuotedName, start, std::string(name));
    return true;
  }

  bool String() {
    size_t start = pos_;
    char quote = text_[pos_];
    ++pos_;
    std::string value;
    while (true) {
      if (pos_ >= text_.size()) {
        return Fail("unterminated string near", start, pos_ - start,
                    std::string("expected closing ") + quote);
      }
      if (text_[pos_] == quote) {
        // A doubled quote stands for one quote and the string goes on. Only the opening kind
        // counts, so "it's" needs no doubling.
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == quote) {
          value += quote;
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      size_t from = pos_;
      if (!StepChar()) return false;
      value.append(text_.substr(from, pos_ - from));
    }
    Emit(TokenKind::kString, start, std::move(value));
    return true;
  }

  // #date#: a text literal in the form "YYYY-MM-DD HH:MM:SS".
  bool Date() {
    // The result is emitted as a string token, so later stages see #1/2/2024# just as they would
    // '2024-01-02 00:00:00'.
    size_t start = pos_;
    ++pos_;  // #
    while (pos_ < text_.size() && text_[pos_] != '#' && text_[pos_] != '\n') {
      if (!StepChar()) return false;
    }
    if (pos_ >= text_.size() || text_[pos_] != '#') {
      return Fail("unterminated date literal near", start, pos_ - start, "expected closing #");
    }
    const size_t close = pos_;
    ++pos_;
    std::string canonical;
    if (!ParseDateLiteral(text_.substr(start + 1, close - start - 1), &canonical)) {
      return Fail("invalid date literal near", start, pos_ - start,
                  "expected #yyyy-mm-dd# or #mm/dd/yyyy#, optionally with hh:mm[:ss] [AM|PM]");
    }
    Emit(TokenKind::kString, start, std::move(canonical));
    return true;
  }

  // A sign is not part of the number: -5 arrives as a minus token and then 5. The text is kept as
  // written and not converted, so no value can overflow here.
  bool Number() {
    size_t start = pos_;
    bool decimal = false;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < text_.size() && IsDigit(Byte(pos_))) ++pos_;
      return pos_ - from;
    };
    size_t whole = digits();
    size_t fraction = 0;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      decimal = true;
      ++pos_;
      fraction = digits();
    }
    // One digit on either side of the point is enough, so both 5. and .5 are decimals.
    bool bad = whole + fraction == 0;
    if (!bad && pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      decimal = true;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      // An exponent needs digits of its own: 1e5 is a decimal, while 1e and 1e+ are malformed.
      if (digits() == 0) bad = true;
    }
    // A number runs into no word: 12abc and 1.2.3 are one malformed token.
    size_t end = pos_;
    while (end < text_.size() && (ContinuesWord(Byte(end)) || Byte(end) == '.')) ++end;
    if (bad || end != pos_) {
      pos_ = end;
      return Fail("invalid number near", start, end - start);
    }
    Emit(decimal ? TokenKind::kDecimal : TokenKind::kInteger, start,
         std::string(text_.substr(start, pos_ - start)));
    return true;
  }

  bool Symbol() {
    size_t start = pos_;
    char c = text_[pos_];
    // At the end of the text a zero byte stands in, which matches no second character, so a final
    // < is still read as less-than.
    char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    TokenKind kind;
    size_t length = 1;
    switch (c) {
      case ',': kind = TokenKind::kComma; break;
      case '(': kind = TokenKind::kLeftParen; break;
      case ')': kind = TokenKind::kRightParen; break;
      case '*': kind = TokenKind::kStar; break;
      case ';': kind = TokenKind::kSemicolon; break;
      case '+': kind = TokenKind::kPlus; break;
      case '-': kind = TokenKind::kMinus; break;
      case '?': kind = TokenKind::kParameter; break;
      case '=': kind = TokenKind::kEqual; break;
      case '<':
        if (next == '>') {
          kind = TokenKind::kNotEqual;
          length = 2;
        } else if (next == '=') {
          kind = TokenKind::kLessEqual;
          length = 2;
        } else {
          kind = TokenKind::kLess;
        }
        break;
      case '>':
        if (next == '=') {
          kind = TokenKind::kGreaterEqual;
          length = 2;
        } else {
          kind = TokenKind::kGreater;
        }
        break;
      default: {
        size_t n = Utf8CharLength(text_, pos_);
        return Fail("unexpected character near", start, n == 0 ? 1 : n);
      }
    }
    pos_ += length;
    Emit(kind, start, std::string(text_.substr(start, length)));
    return true;
  }

  bool Next() {
    unsigned char c = Byte(pos_);
    if (StartsWord(c)) return Word();
    if (IsDigit(c)) return Number();
    // A point starts a number only when a digit follows; otherwise it falls through to Symbol,
    // which refuses it.
    if (c == '.' && pos_ + 1 < text_.size() && IsDigit(Byte(pos_ + 1))) return Number();
    if (c == '[') return BracketedName();
    if (c == '\'' || c == '"') return String();
    if (c == '#') return Date();
    return Symbol();
  }

  std::string_view text_;
  std::vector<Token>* tokens_;
  StatementFault* fault_;
  size_t pos_ = 0;
  platform::Status status_;
};

}  // namespace

// Returns the byte length of the character at i, or 0 if it is malformed. i must lie inside text.
// For E2 82 AC the lead leaves 2, then the code grows to 0x82 and to 0x20AC, and the result is 3.
size_t Utf8CharLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;  // continuation byte, overlong two-byte lead, or beyond U+10FFFF
  }
  // A character cut off by the end of the text is refused before its missing bytes could be read.
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // Refuses codes that would fit in fewer bytes, as E0 80 80 does, and the surrogate range D800 to
  // DFFF, which UTF-8 does not allow.
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  // The lead F4 can still reach past Unicode: F4 90 80 80 decodes to 0x110000.
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

// Applies the same character rules as Lexer::Word, so a word that passes is read back as one
// identifier if it is within the length limit. Neither that limit nor reserved words are checked
// here.
bool IsBareWord(std::string_view word) {
  if (word.empty() || !StartsWord(static_cast<unsigned char>(word[0]))) return false;
  for (size_t i = 0; i < word.size();) {
    if (!ContinuesWord(static_cast<unsigned char>(word[i]))) return false;
    size_t n = Utf8CharLength(word, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

platform::Status Tokenize(std::string_view statement, std::vector<Token>* tokens,
                          StatementFault* fault) {
  return Lexer(statement, tokens, fault).Run();
}

}  // namespace sql
