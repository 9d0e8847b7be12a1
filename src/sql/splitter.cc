#include "sql/splitter.h"

namespace sql {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void AddPiece(std::string_view script, size_t begin, size_t end, std::vector<ScriptPiece>* out) {
  while (begin < end && IsBlank(script[begin])) ++begin;
  while (end > begin && IsBlank(script[end - 1])) --end;
  if (begin < end) out->push_back(ScriptPiece{script.substr(begin, end - begin), begin});
}

// Calls on_end(i) for the index of every ';' that ends a statement.
template <typename OnEnd>
void ForEachStatementEnd(std::string_view script, OnEnd on_end) {
  size_t i = 0;
  while (i < script.size()) {
    char c = script[i];
    if (c == '\'' || c == '"') {
      // A doubled quote inside is two quotes back to back: leaving and
      // re-entering the literal at once, which this loop does naturally.
      size_t close = script.find(c, i + 1);
      i = close == std::string_view::npos ? script.size() : close + 1;
    } else if (c == '[') {
      size_t close = script.find(']', i + 1);
      i = close == std::string_view::npos ? script.size() : close + 1;
    } else {
      if (c == ';') on_end(i);
      ++i;
    }
  }
}

}  // namespace

std::vector<ScriptPiece> SplitStatements(std::string_view script) {
  std::vector<ScriptPiece> pieces;
  size_t start = 0;
  ForEachStatementEnd(script, [&](size_t end) {
    AddPiece(script, start, end, &pieces);
    start = end + 1;
  });
  AddPiece(script, start, script.size(), &pieces);
  return pieces;
}

size_t CompleteStatementsLength(std::string_view script) {
  size_t length = 0;
  ForEachStatementEnd(script, [&](size_t end) { length = end + 1; });
  return length;
}

}  // namespace sql
