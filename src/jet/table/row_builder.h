// Row encoding: column values to the bytes of one stored row, the inverse
// of DecodeRow (see row.h for the layout).
//
// The writer stores every row with all of the table's columns: the column
// count is the table's highest column count, the fixed area is full size
// (null fixed columns keep their bytes, zeroed), null variable columns take
// no bytes, and text is stored as plain UTF-16LE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace jet {

// Largest row the writer stores: one row alone on a 4 KB page with room
// left for the page's directory.
inline constexpr size_t kMaxRowSize = 4060;

// Text as the writer stores it: UTF-16LE code units of the UTF-8 value.
std::string EncodeJetText(std::string_view utf8);

// Encodes values (one per def.columns entry, in that order) into *row.
// Memo and OLE columns take their stored field from long_fields[i] (the
// 12-byte reference plus any inline bytes; empty for null); their entry in
// values only says whether the column is null. Errors (InvalidArgument)
// name the table and column: a value whose kind does not suit the column,
// a number out of the column's range, a text longer than the column, a
// null in a required column, or a row larger than kMaxRowSize.
platform::Status EncodeRow(const TableDef& def, const std::vector<Value>& values,
                           const std::vector<std::string>& long_fields, std::string* row);

}  // namespace jet
