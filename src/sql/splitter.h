// Cuts a script of several statements at the semicolons between them.
//
// A ';' inside a string literal ('...' or "...") or a bracketed name does
// not cut. Each piece is trimmed of blanks and line breaks; pieces that are
// empty after trimming are dropped. An unterminated quote or bracket runs to
// the end of the script, where the parser will report it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace sql {

struct ScriptPiece {
  std::string_view text;  // a view into the script, without its ';'
  size_t offset = 0;      // byte offset of text in the script
};

// The statements of `script`, in order. The views stay valid as long as the
// script's bytes do.
std::vector<ScriptPiece> SplitStatements(std::string_view script);

// The length of the part of `script` that ends with its last complete
// statement: just past the last ';' outside quotes and brackets (0 when
// there is none). What follows is a statement still being typed.
size_t CompleteStatementsLength(std::string_view script);

}  // namespace sql
