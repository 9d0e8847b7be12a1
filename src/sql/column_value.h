// Values meet columns: a statement's value converted to a column's type,
// and two column values compared the way Jet compares them.
//
// Text compares under the General sort order, without regard to case: two
// texts are ordered by their General index keys, so a filter row by row and
// a lookup through a text index agree. Numbers compare by value whatever
// their storage type; NULL is not comparable (the caller treats it as
// unknown).
#pragma once

#include <string>
#include <string_view>

#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/status.h"
#include "sql/datum.h"

namespace sql {

// Converts `value` to the storage kind of `column` into *out. On a mismatch
// (text for a number, a number out of the column's range, a text longer
// than the column) returns false and sets *why to a short reason such as
// "text does not fit a LONG column"; *out is then unspecified. NULL converts
// to NULL for every column.
bool ConvertToColumn(const Datum& value, const jet::ColumnDef& column, jet::Value* out,
                     std::string* why);

// Order of two texts under the General sort order, the order of the keys an
// index on a text column holds (jet/sort_general.h): <0, 0, >0. Case and
// width do not count (U+FF21 'Ａ' equals 'a'). Characters outside the Basic
// Multilingual Plane, which have no key, only break ties: texts compare by
// the key of the rest, then by those characters' code units.
int CompareText(std::string_view a_utf8, std::string_view b_utf8);

// Order of two non-NULL values of one column (as read, or as converted by
// ConvertToColumn): <0, 0, >0. Values that cannot be ordered (long-value
// references) compare equal only when their bytes match.
int CompareCells(const jet::Value& a, const jet::Value& b);

// The value as a double for the numeric kinds (Currency in units, Decimal
// through its nearest double, Yes/No as -1 or 0); false for the others.
bool CellAsDouble(const jet::Value& value, double* out);

// Parses "YYYY-MM-DD[ HH:MM[:SS]]" into Jet's day number.
bool ParseDateTime(std::string_view text, double* days);

}  // namespace sql
