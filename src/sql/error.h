// Errors that point into a statement's text.
//
// Every fault the SQL layer finds (a syntax error here, an unknown table or a
// type mismatch in execution) is reported as a platform::Status whose message
// names the part of the statement at fault and its byte position (0 = the
// first byte), followed by the statement itself:
//
//   syntax error near 'form' at position 9 (expected FROM) in: select * form unit
//   syntax error near end of statement at position 13 (expected a table name) in: select * from
//   unknown column 'x' at position 22 (table t has no such column) in: select * from t where x = 1
//
// Long statements and long tokens are cut (at a character boundary) with "...";
// bytes that are not UTF-8, and NUL bytes, are shown as '?'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace sql {

// The longest excerpt of a statement, and of the part at fault, that an
// error message repeats.
inline constexpr size_t kMaxStatementExcerpt = 256;
inline constexpr size_t kMaxPartExcerpt = 40;

// One fault found in a statement.
struct StatementFault {
  platform::StatusCode code = platform::StatusCode::kInvalidArgument;
  // What went wrong, e.g. "syntax error near" or "unknown column".
  std::string what;
  // Byte offset of the part at fault in the statement.
  size_t position = 0;
  // The part at fault as written; empty means the end of the statement.
  std::string part;
  // Optional explanation, e.g. "expected FROM"; shown in parentheses.
  std::string detail;
};

// The Status for `fault` in `statement`, in the form shown above.
platform::Status MakeStatementError(const StatementFault& fault, std::string_view statement);

// `text` with each byte that is not UTF-8 (and each NUL) replaced by '?', then
// cut to at most `max_bytes` bytes without splitting a character, with "..."
// appended when something was cut.
std::string Excerpt(std::string_view text, size_t max_bytes);

}  // namespace sql
