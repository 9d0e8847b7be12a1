#include "sql/error.h"

namespace sql {

std::string Excerpt(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  size_t cut = max_bytes;
  // Step back over continuation bytes (10xxxxxx) so a character stays whole.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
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
