/*
 * Joins argv into one command line and cuts the program name off such a line again. Arguments are
 * joined unquoted, so their original boundaries are lost.
 */
#include "app/command_line.h"

namespace {

constexpr char kQuote = '"';
constexpr unsigned char kSpace = ' ';

bool IsSpaceOrControl(char c) {
  // Without the cast, UTF-8 bytes above 127 could be negative where char is signed. Zero doesn't
  // count as blank here.
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= kSpace;
}

bool NeedsQuotes(std::string_view name) {
  if (name.empty()) return true;
  for (char c : name) {
    if (static_cast<unsigned char>(c) <= kSpace) return true;
  }
  return false;
}

}  // namespace

std::string BuildCommandLine(int argc, const char* const* argv) {
  if (argc <= 0 || argv == nullptr || argv[0] == nullptr) return std::string();
  std::string line;
  std::string_view name = argv[0];
  if (NeedsQuotes(name)) {
    line += kQuote;
    line += name;
    line += kQuote;
  } else {
    line += name;
  }
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    line += ' ';
    line += argv[i];
  }
  return line;
}

std::string CommandLineTail(std::string_view command_line) {
  size_t i = 0;
  if (!command_line.empty() && command_line[0] == kQuote) {
    i = command_line.find(kQuote, 1);
    // For "a b" c the closing quote is at 4, so i becomes 5 and the tail is c. Without a closing
    // quote the tail is empty.
    i = i == std::string_view::npos ? command_line.size() : i + 1;
  } else {
    while (i < command_line.size() && static_cast<unsigned char>(command_line[i]) > kSpace) ++i;
  }
  while (i < command_line.size() && IsSpaceOrControl(command_line[i])) ++i;
  return std::string(command_line.substr(i));
}
