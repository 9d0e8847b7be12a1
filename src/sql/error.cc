/*
 * Builds the message for a fault in a statement, passing both the part at fault and the statement
 * through Excerpt so that the text stays short and printable.
 */
#include "sql/error.h"

#include "sql/token.h"

namespace sql {

std::string Excerpt(std::string_view text, size_t max_bytes) {
  std::string clean;
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8CharLength(text, i);
    // Bytes that are not UTF-8, and NUL, become '?': a message is always text.
    bool bad = n == 0 || text[i] == '\0';
    std::string_view piece = bad ? std::string_view("?") : text.substr(i, n);
    // Tested before appending, so a character goes in whole or not at all. The dots come on top of
    // max_bytes, so a cut result can be three bytes longer.
    if (clean.size() + piece.size() > max_bytes) return clean + "...";
    clean.append(piece);
    i += bad ? 1 : n;
  }
  return clean;
}

platform::Status MakeStatementError(const StatementFault& fault, std::string_view statement) {
  std::string message = fault.what;
  message += ' ';
  if (fault.part.empty()) {
    message += "end of statement";
  } else {
    message += '\'';
    message += Excerpt(fault.part, kMaxPartExcerpt);
    message += '\'';
  }
  message += " at position ";
  message += std::to_string(fault.position);
  if (!fault.detail.empty()) {
    message += " (";
    message += fault.detail;
    message += ')';
  }
  message += " in: ";
  message += Excerpt(statement, kMaxStatementExcerpt);
  return platform::Status::Error(fault.code, std::move(message));
}

}  // namespace sql
