// Row formats of `jetdb export`.
//
// kCsv is the comma-separated form that mdb-export writes by default, so
// the two can be compared directly:
//   - a header line of the column names, comma-separated;
//   - one line per row ("\n"), values comma-separated, NULL as nothing;
//   - Text, Memo, Date/Time, Binary, OLE and Replication ID in double
//     quotes, a double quote inside doubled; other types bare;
//   - Yes/No 0/1; Single "%.8g"; Double "%.16g" (with ExportStyle::exact:
//     the shortest text that reads back to the same value); Currency with 4
//     decimals; Decimal with exactly its scale's decimals;
//   - Date/Time "%m/%d/%y %H:%M:%S" (two-digit year);
//   - Binary and OLE bytes raw (or in hex with BinaryMode::kHex);
//   - Replication ID "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
// Where mdb-export loses information we do not copy it: an empty text is
// "" (mdb-export: nothing, like NULL), a date mdb-export cannot show
// (before 1899-12-30 or after about 4637) is the real date (mdb-export:
// "01/00/00 00:00:00"), and a Binary value keeps bytes after a zero byte.
//
// kTsv: tab-separated, no quotes, "\t", "\n", "\r" and "\\" escaped with a
// backslash, NULL as "\N", dates "YYYY-MM-DD HH:MM:SS"; numbers as in kCsv.
// kJsonLines: one JSON object per row, column names as keys; numbers as
// numbers, a Single or Double always in the shortest text that reads back
// to the same value (-0 as -0; NaN and the infinities, which JSON numbers
// cannot be, as the strings "NaN", "Infinity", "-Infinity"), Currency and
// Decimal as strings with every digit, dates "YYYY-MM-DD HH:MM:SS", Binary
// and OLE as hex strings, NULL as null.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jet/table/table_def.h"
#include "jet/value/value.h"

namespace tools {

enum class ExportFormat { kCsv, kTsv, kJsonLines };
enum class BinaryMode { kRaw, kHex };

struct ExportStyle {
  ExportFormat format = ExportFormat::kCsv;
  BinaryMode binary = BinaryMode::kRaw;
  bool header = true;
  // kCsv, kTsv: Single and Double in the shortest text that reads back to
  // the same value instead of mdb-export's 8 / 16 digits (kJsonLines always).
  bool exact = false;
};

// Appends the header line for the table (nothing for JSON lines).
void AppendHeader(const jet::TableDef& table, const ExportStyle& style, std::string* out);
// Appends one row line. REQUIRES: values has one loaded value (no
// kLongValue) per column of table.
void AppendRow(const jet::TableDef& table, const std::vector<jet::Value>& values,
               const ExportStyle& style, std::string* out);

// mdb-export's Date/Time text, "%m/%d/%y %H:%M:%S".
std::string FormatDateShort(double days);
// ISO form "YYYY-MM-DD HH:MM:SS"; empty when the value is not a date.
std::string FormatDateIso(double days);
// The same appended to *out; false (nothing appended) when not a date.
bool AppendDateIso(double days, std::string* out);
// Currency (ten-thousandths) with its 4 decimals: "-12.3400".
void AppendCurrencyText(int64_t ten_thousandths, std::string* out);

}  // namespace tools
