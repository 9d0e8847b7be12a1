// Input fields to column values for `jetdb import`, and the column types
// `import --create` takes from the data.
//
// A field's text is read by the column's type; it takes every form `jetdb
// export` writes (CSV, JSON lines) and a few more:
//   Yes/No            0, 1, -1, true, false (any case)
//   Byte, Integer,    a whole number in the type's range ("+" allowed)
//   Long Integer
//   Currency          a decimal number with at most 4 decimals
//   Single, Double    a decimal number, exponent allowed, read correctly
//                     rounded (from_chars); inf, infinity, nan (any case,
//                     also as JSON strings "NaN", "Infinity", "-Infinity")
//   Decimal           a decimal number with at most the column's scale of
//                     decimals and its precision of digits in all
//   Date/Time         MM/DD/YY[YY] [HH:MM[:SS]] (a two-digit year is
//                     1930..2029) and YYYY-MM-DD[( |T)HH:MM[:SS]]
//   Text, Memo        the text as it stands (UTF-8)
//   Binary, OLE       the bytes as they stand, or hex digits (--binary hex,
//                     and always in JSON lines)
//   Replication ID    {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} (braces optional)
// An empty unquoted CSV field and JSON null are NULL for every type.
#pragma once

#include <string>
#include <string_view>

#include "jet/schema/schema_definition.h"
#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/status.h"
#include "tools/import_input.h"

namespace tools {

// The value of column for field. InvalidArgument on failure, the message
// "column 'NAME' (TYPE): <the value> is not <what the type takes>".
// binary_hex: Binary and OLE fields are hex digits.
platform::Status FieldToValue(const jet::ColumnDef& column, const InputField& field,
                              bool binary_hex, jet::Value* out);

// The Date/Time forms above to days since 1899-12-30 (Date/Time values).
bool ParseDateTime(std::string_view text, double* days);

// The type --create gives one column, from every value of it:
//   all true/false (JSON)                          Yes/No
//   all whole numbers in Long Integer's range,     Long Integer
//     unquoted (CSV) or numbers (JSON)
//   all numbers, unquoted or JSON numbers          Double
//   all quoted / JSON strings in a Date/Time form  Date/Time
//   anything else, no value at all                 Text(255); Memo when a
//                                                  value is longer than 255
class ColumnGuess {
 public:
  void Add(const InputField& field);
  jet::NewColumn Column(const std::string& name) const;

 private:
  bool any_ = false;
  bool all_bool_ = true;
  bool all_long_ = true;
  bool all_number_ = true;
  bool all_date_ = true;
  size_t longest_ = 0;  // UTF-16 code units
};

}  // namespace tools
