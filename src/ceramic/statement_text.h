// The pieces the ceramic operations build their statements from (text
// literals come from sql::QuoteText, sql/datum.h): formatted keys, the insert's fixed-point reals, and column names
// matched without regard to letter case.
#pragma once

#include <cstdint>
#include <string>

namespace ceramic {

// format with its one "%d" replaced by value in signed decimal.
std::string FormatKeyStatement(const char* format, int32_t value);

// value in fixed-point notation with exactly six digits after a full stop,
// whatever the locale: 2.5 -> "2.500000", 0.0000004 -> "0.000000",
// -1.25 -> "-1.250000". A value that is not finite gives its plain name
// ("nan", "inf"), which no statement accepts as a number.
std::string FixedSixDecimals(double value);

// True when the column name equals field without regard to the case of
// ASCII letters.
bool SameColumnName(const std::string& column, const char* field);

// Adds one to a key taken as the largest of its column; false when the
// result does not fit a 32-bit key.
bool NextKey(int32_t largest, int32_t* next);

}  // namespace ceramic
