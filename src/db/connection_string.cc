/*
 * Reads key=value pieces separated by semicolons in one pass from left to right, with pos at the
 * start of the next piece. Keys are trimmed and matched without regard to case; unknown ones are
 * skipped, and a repeated key keeps its last value. Whether a data source was given is judged only
 * after the whole text is read.
 */
#include "db/connection_string.h"

#include <cctype>

namespace db {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The casts matter because tolower is undefined for negative char values other than EOF.
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The settings are reset first, so after a failure they may hold the pieces read so far; *why is
// written only on failure.
bool ParseConnectionString(std::string_view text, ConnectionSettings* out, std::string* why) {
  *out = ConnectionSettings{};
  bool has_source = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t eq = text.find('=', pos);
    const size_t semi = text.find(';', pos);
    // In "abc;Provider=x" the semicolon at 3 precedes the '=' at 12, so parsing resumes at 4.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A piece without '=': blank pieces are fine, anything else is ignored.
      pos = semi == std::string_view::npos ? text.size() : semi + 1;
      continue;
    }
    const std::string_view key = Trim(text.substr(pos, eq - pos));
    size_t v = eq + 1;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
    std::string value;
    if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
      const char quote = text[v];
      const size_t close = text.find(quote, v + 1);
      if (close == std::string_view::npos) {
        *why = "unterminated quote in the value of " + std::string(key);
        return false;
      }
      // Quoted text is copied untrimmed and may contain semicolons: "a;b " keeps its last space.
      value.assign(text.substr(v + 1, close - v - 1));
      // Searching from the closing quote ignores semicolons inside the value; text between the
      // quote and the next semicolon is dropped.
      const size_t next = text.find(';', close);
      pos = next == std::string_view::npos ? text.size() : next + 1;
    } else {
      const size_t end = text.find(';', v);
      value.assign(Trim(text.substr(v, (end == std::string_view::npos ? text.size() : end) - v)));
      pos = end == std::string_view::npos ? text.size() : end + 1;
    }
    if (SameKey(key, "Provider")) {
      out->provider = value;
    } else if (SameKey(key, "Data Source")) {
      out->data_source = value;
      has_source = true;
    } else if (SameKey(key, "Jet OLEDB:Database Password")) {
      out->password = value;
    }
  }
  if (!has_source || out->data_source.empty()) {
    *why = "the connection string names no Data Source";
    return false;
  }
  return true;
}

}  // namespace db
