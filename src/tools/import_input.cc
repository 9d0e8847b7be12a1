/*
 * Splits an input text into records, one per call, for either CSV or JSON lines. Next clears the
 * record and hands it to NextCsv, which walks the data byte by byte, or to NextJson, which cuts
 * out one line and gives it to a JsonLine parser. Both move the shared position and line counter,
 * so calls must run in input order, with ReadHeader before the first Next for CSV. JsonLine
 * reports failures as text, which NextJson wraps with source and line. CountRemaining reads ahead
 * from the position without moving it.
 */
#include "tools/import_input.h"

#include <cstdio>

#include "jet/value/text.h"

namespace tools {
namespace {

using platform::Status;

// '\n' is left out because NextJson has already split at it; '\r' is in, so a line ending in
// "\r\n" parses and a lone '\r' counts as blank.
bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One line of JSON lines: a flat object.
class JsonLine {
 public:
  explicit JsonLine(std::string_view s) : s_(s) {}

  // Fills record's names and fields; on failure *what says what and where.
  bool Parse(InputRecord* record, std::string* what) {
    // The duplicate check reads record->names, so the caller must pass a cleared record, as Next
    // does. After a failure the record keeps the members read before it.
    Space();
    if (!Take('{')) return Fail("a JSON object ('{') expected", what);
    Space();
    // An empty object is a valid record with no fields.
    if (Take('}')) return End(what);
    while (true) {
      Space();
      if (Peek() != '"') return Fail("a member name (a string) expected", what);
      std::string name;
      if (!String(&name, what)) return false;
      for (const std::string& seen : record->names) {
        if (seen == name) return Fail("member " + QuoteForMessage(name) + " given twice", what);
      }
      Space();
      if (!Take(':')) return Fail("':' expected after the member name", what);
      Space();
      InputField field;
      if (!Value(&field, what)) return false;
      // Both are pushed only once the value has parsed, so names[k] always belongs to fields[k].
      record->names.push_back(std::move(name));
      record->fields.push_back(std::move(field));
      Space();
      // Going round again demands another '"', which is why {"a":1,} fails with a member name
      // expected.
      if (Take(',')) continue;
      if (Take('}')) return End(what);
      return Fail("',' or '}' expected", what);
    }
  }

 private:
  // The '\0' at the end matches none of the characters the callers look for, so they need no
  // separate bounds check.
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void Space() {
    while (i_ < s_.size() && IsJsonSpace(s_[i_])) ++i_;
  }
  // Returns false so that callers can write "return Fail(...)". The position is a byte count from
  // 1.
  bool Fail(const std::string& text, std::string* what) const {
    *what = "character " + std::to_string(i_ + 1) + ": " + text;
    return false;
  }
  bool End(std::string* what) {
    Space();
    if (i_ != s_.size()) return Fail("text after the object's closing '}'", what);
    return true;
  }
  // Moves only on a full match, so alternatives can be tried in turn. What follows is not looked
  // at: in "truex" the word matches and Parse then stops at the 'x'.
  bool Word(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool Value(InputField* field, std::string* what) {
    const char c = Peek();
    if (c == '"') {
      field->kind = FieldKind::kString;
      return String(&field->text, what);
    }
    if (c == '-' || IsDigit(c)) {
      field->kind = FieldKind::kBare;
      return Number(&field->text, what);
    }
    if (Word("true") || Word("false")) {
      field->kind = FieldKind::kBool;
      // c was read before Word moved the position, so it still tells the two words apart.
      field->text = c == 't' ? "true" : "false";
      return true;
    }
    if (Word("null")) {
      field->kind = FieldKind::kNull;
      return true;
    }
    if (c == '{' || c == '[') return Fail("a nested object or array cannot go into a column", what);
    return Fail("a value (string, number, true, false or null) expected", what);
  }

  // JSON's number grammar; the text is kept as written.
  bool Number(std::string* out, std::string* what) {
    const size_t start = i_;
    Take('-');
    // Nothing more is read after a leading zero: in 012 the number is 0, and Parse then fails on
    // the '1' where ',' or '}' should stand.
    if (Take('0')) {
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++i_;
    } else {
      return Fail("a digit expected in the number", what);
    }
    if (Take('.')) {
      if (!IsDigit(Peek())) return Fail("a digit expected after the decimal point", what);
      while (IsDigit(Peek())) ++i_;
    }
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!IsDigit(Peek())) return Fail("a digit expected in the exponent", what);
      while (IsDigit(Peek())) ++i_;
    }
    out->assign(s_.substr(start, i_ - start));
    return true;
  }

  // Moves past the digits only on success, so an error points at the first of them. "00E9" gives
  // 0xE9.
  bool Hex4(uint32_t* out) {
    if (i_ + 4 > s_.size()) return false;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int d = HexDigit(s_[i_ + k]);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    i_ += 4;
    *out = v;
    return true;
  }

  // The position must be on the opening quote; both callers have peeked at it.
  bool String(std::string* out, std::string* what) {
    Take('"');
    out->clear();
    while (true) {
      if (i_ >= s_.size()) return Fail("the string is not closed", what);
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      // Without the cast, bytes of UTF-8 sequences would be negative where char is signed and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        return Fail("a control character inside a string (write it as an escape)", what);
      }
      if (c != '\\') {
        out->push_back(c);
        ++i_;
        continue;
      }
      ++i_;
      const char e = Peek();
      // After a backslash that ends the line this steps one past the end; Peek gave '\0', so the
      // default case below steps back before reporting.
      ++i_;
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return Fail("four hex digits expected after \\u", what);
          // A high surrogate followed by a low one is one character.
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            // If the second escape is no low surrogate, the position returns here and the loop
            // decodes that escape on its own.
            const size_t back = i_;
            i_ += 2;
            uint32_t low = 0;
            if (Hex4(&low) && low >= 0xDC00 && low < 0xE000) {
              // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
              // 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i_ = back;
            }
          }
          jet::AppendCodePoint(cp, out);
          break;
        }
        default:
          --i_;
          return Fail("unknown escape in a string", what);
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::string QuoteForMessage(std::string_view text) {
  constexpr size_t kShown = 60;
  std::string out = "\"";
  size_t n = 0;
  for (unsigned char c : text) {
    // Counts bytes of the input, not of the escaped output: 60 are shown, and a 61st brings the
    // dots.
    if (++n > kShown) {
      out += "...";
      break;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

InputReader::InputReader(InputFormat format, std::string_view data, std::string source)
    : format_(format), data_(data), source_(std::move(source)) {}

Status InputReader::Error(uint64_t line, const std::string& what) const {
  return Status::InvalidArgument(source_ + ": line " + std::to_string(line) + ": " + what);
}

Status InputReader::ReadHeader(std::vector<std::string>* names) {
  // The fields' text is taken whatever their kind, so an empty header field becomes an empty name.
  names->clear();
  InputRecord header;
  bool got = false;
  Status s = NextCsv(&header, &got);
  if (!s.ok()) return s;
  if (!got) return Error(1, "the input is empty: a header line of column names is needed");
  for (InputField& f : header.fields) names->push_back(std::move(f.text));
  return Status::Ok();
}

Status InputReader::Next(InputRecord* record, bool* got) {
  record->names.clear();
  record->fields.clear();
  return format_ == InputFormat::kCsv ? NextCsv(record, got) : NextJson(record, got);
}

Status InputReader::NextCsv(InputRecord* record, bool* got) {
  const size_t size = data_.size();
  // A final line end leaves the position at the end of the data, so "a\n" gives one record and no
  // blank one after it.
  if (pos_ >= size) {
    *got = false;
    return Status::Ok();
  }
  *got = true;
  record->line = line_;
  while (true) {
    InputField field;
    const std::string number = std::to_string(record->fields.size() + 1);
    if (pos_ < size && data_[pos_] == '"') {
      // Kept for the unclosed-quote error, since by then line_ has run on through the rest of the
      // input.
      const uint64_t opened = line_;
      field.kind = FieldKind::kString;
      ++pos_;
      bool closed = false;
      while (pos_ < size) {
        const char c = data_[pos_];
        if (c == '"') {
          if (pos_ + 1 < size && data_[pos_ + 1] == '"') {
            field.text.push_back('"');
            pos_ += 2;
            continue;
          }
          ++pos_;
          closed = true;
          break;
        }
        if (c == '\n') ++line_;
        field.text.push_back(c);
        ++pos_;
      }
      if (!closed) {
        return Error(opened, "field " + number + ": the quote it opens is never closed");
      }
      // A '\r' ends the field only as part of "\r\n" or as the last byte of the input.
      const bool at_end = pos_ >= size || data_[pos_] == ',' || data_[pos_] == '\n' ||
                          (data_[pos_] == '\r' && (pos_ + 1 == size || data_[pos_ + 1] == '\n'));
      if (!at_end) {
        return Error(line_, "field " + number + ": " + QuoteForMessage(data_.substr(pos_, 1)) +
                                " follows the closing quote (a quote inside a quoted field "
                                "is written twice)");
      }
    } else {
      size_t end = pos_;
      while (end < size && data_[end] != ',' && data_[end] != '\n') ++end;
      size_t text_end = end;
      // Drops the '\r' of a line end only: "x\r\n" gives "x", while a '\r' before a comma or
      // inside the text stays.
      if ((end == size || data_[end] == '\n') && text_end > pos_ && data_[text_end - 1] == '\r') {
        --text_end;
      }
      field.text.assign(data_.substr(pos_, text_end - pos_));
      field.kind = field.text.empty() ? FieldKind::kNull : FieldKind::kBare;
      pos_ = text_end;
    }
    record->fields.push_back(std::move(field));
    if (pos_ >= size) return Status::Ok();
    if (data_[pos_] == ',') {
      ++pos_;
      // The loop runs again even at the end of the data, so "a," gives two fields, the second
      // NULL.
      continue;
    }
    if (data_[pos_] == '\r') ++pos_;
    if (pos_ < size && data_[pos_] == '\n') {
      ++pos_;
      ++line_;
    }
    return Status::Ok();
  }
}

Status InputReader::NextJson(InputRecord* record, bool* got) {
  const size_t size = data_.size();
  while (pos_ < size) {
    size_t end = data_.find('\n', pos_);
    if (end == std::string_view::npos) end = size;
    const std::string_view line = data_.substr(pos_, end - pos_);
    const uint64_t number = line_;
    // Position and line move on before parsing, so a call after a failed line starts at the next
    // one. Blank lines are counted too, which keeps the numbers true to the input.
    pos_ = end < size ? end + 1 : size;
    ++line_;
    bool blank = true;
    for (char c : line) blank = blank && IsJsonSpace(c);
    if (blank) continue;
    record->line = number;
    std::string what;
    if (!JsonLine(line).Parse(record, &what)) return Error(number, what);
    *got = true;
    return Status::Ok();
  }
  *got = false;
  return Status::Ok();
}

uint64_t InputReader::CountRemaining() const {
  uint64_t count = 0;
  const std::string_view rest = data_.substr(pos_);
  if (format_ == InputFormat::kCsv) {
    bool quoted = false;
    for (char c : rest) {
      // A doubled quote flips the state twice and leaves it as it was, so no look-ahead is needed.
      // The scan assumes it starts between records.
      if (c == '"') quoted = !quoted;
      if (c == '\n' && !quoted) ++count;
    }
    // Counts a last record that has no line end.
    if (!rest.empty() && rest.back() != '\n') ++count;
    return count;
  }
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('\n', start);
    if (end == std::string_view::npos) end = rest.size();
    bool blank = true;
    // The same blank test as in NextJson, so skipped lines are not counted.
    for (size_t k = start; k < end; ++k) blank = blank && IsJsonSpace(rest[k]);
    if (!blank) ++count;
    start = end + 1;
  }
  return count;
}

}  // namespace tools
