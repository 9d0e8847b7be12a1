// The parser: statement text in, parse tree (sql/statement.h) out.
//
// Keywords and type names are matched without regard to ASCII letter case.
// Structural keywords (SELECT, FROM, WHERE, AND, NULL, ...) are reserved: to
// use one as a name, bracket it ([from]). Type names (TEXT, DATE, LONG, ...)
// and function names (MAX, ...) are not reserved.
//
// Nothing here touches a database: whether the tables and columns exist and
// whether values fit their columns is for the executor.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/status.h"
#include "sql/error.h"
#include "sql/statement.h"

namespace sql {

// How deep parentheses and NOT may nest in a condition.
inline constexpr size_t kMaxConditionDepth = 64;

// Parses one statement; a single trailing ';' is allowed.
// REQUIRES: out != nullptr.
// On success fills *out. On failure returns InvalidArgument whose message
// names the part at fault and its position (sql/error.h), leaves *out
// unspecified and, when `fault` is given, fills it. Never aborts, whatever
// the bytes: invalid UTF-8, deep nesting and huge numbers are errors.
platform::Status ParseStatement(std::string_view text, Statement* out,
                                StatementFault* fault = nullptr);

// True when `word` is one of the reserved keywords (any letter case).
bool IsReservedWord(std::string_view word);

// True when a and b are equal without regard to ASCII letter case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace sql
