// The records of a file for `jetdb import`: CSV as `jetdb export` writes it
// (and as spreadsheets do), and JSON lines.
//
// CSV:
//   - the first record is the header: column names;
//   - records end with "\n" or "\r\n"; a field that starts with '"' is
//     quoted and runs to the next lone '"' ("" inside is one '"'), holding
//     commas, line ends and any bytes (raw binaries) as they are; a quote
//     inside an unquoted field is taken as it stands;
//   - an empty unquoted field is NULL, "" is the empty text;
//   - every line is a record, a blank one too (the NULL of a one-column
//     table); the input's last line end is optional.
// JSON lines: one object per line, its members column name -> string,
// number, true, false or null; blank lines are skipped. Strings take every
// JSON escape (\uD83D\uDE00 pairs to one character, a lone surrogate keeps
// its generalised UTF-8 form as the engine does); numbers keep their text,
// so no digit is lost before the column's type is known.
//
// Errors are InvalidArgument, "<source>: line N: <what>", N the line where
// the record starts (the header is line 1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace tools {

enum class InputFormat { kCsv, kJsonLines };

enum class FieldKind : uint8_t {
  kNull,    // CSV: empty and unquoted; JSON: null
  kBare,    // CSV: unquoted; JSON: a number (text as written)
  kString,  // CSV: quoted; JSON: a string (escapes decoded)
  kBool,    // JSON true / false (text "true" / "false")
};

struct InputField {
  FieldKind kind = FieldKind::kNull;
  std::string text;
};

struct InputRecord {
  uint64_t line = 0;               // first line of the record, from 1
  std::vector<std::string> names;  // JSON lines: member names (CSV: empty)
  std::vector<InputField> fields;  // CSV: one per header field; JSON: per member
};

class InputReader {
 public:
  // REQUIRES: data outlives the reader. source names the input in errors.
  InputReader(InputFormat format, std::string_view data, std::string source);

  InputFormat format() const { return format_; }
  const std::string& source() const { return source_; }

  // CSV only, before the first Next: the header's names (its fields taken
  // as text, NULL as ""). InvalidArgument for an empty input.
  platform::Status ReadHeader(std::vector<std::string>* names);
  // The next record; *got is false at the end of the input.
  platform::Status Next(InputRecord* record, bool* got);
  // Records after the current position (a scan without decoding; a CSV
  // record with an unterminated quote counts as one). For progress only.
  uint64_t CountRemaining() const;

  // "<source>: line N: what".
  platform::Status Error(uint64_t line, const std::string& what) const;

 private:
  platform::Status NextCsv(InputRecord* record, bool* got);
  platform::Status NextJson(InputRecord* record, bool* got);

  InputFormat format_;
  std::string_view data_;
  std::string source_;
  size_t pos_ = 0;
  uint64_t line_ = 1;
};

// "\"text\"" with JSON's escapes, for messages showing a value.
std::string QuoteForMessage(std::string_view text);

}  // namespace tools
