// The printer: a parse tree back to canonical SQL text.
//
// Canonical form: keywords and type names in upper case, single blanks, a
// name bracketed only when it is not a bare word or is a reserved word, text
// in single quotes with '' for a quote, numbers as written, ? for a
// parameter, parentheses only where precedence needs them (AND binds tighter
// than OR, NOT tighter than both).
//
// For every tree the parser makes, parsing the printed text gives an equal
// tree, and printing that tree gives the same text.
#pragma once

#include <string>

#include "sql/statement.h"

namespace sql {

// REQUIRES: the tree holds no binary literal (the parser never makes one)
// and no real that is not finite.
std::string ToSql(const Statement& statement);
std::string ToSql(const Condition& condition);

// A name as it must be written: bare, or in brackets.
std::string QuoteName(const std::string& name);
// A literal as it must be written: NULL, -5, 12.345678, 'it''s'.
std::string FormatLiteral(const Datum& value);

}  // namespace sql
