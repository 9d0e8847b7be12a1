// `jetdb import`: the records of a CSV or JSON-lines input into a table,
// all in one transaction.
//
// Columns are matched by name (the CSV header, the JSON members; without
// regard to case, as Jet compares names); a column the input does not name is
// NULL (a counter then gets its next number). With create the table is made
// first, in the same transaction, with the types ColumnGuess takes from the
// data and the input's column order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "tools/import_input.h"

namespace tools {

struct ImportOptions {
  InputFormat format = InputFormat::kCsv;
  // CSV: Binary and OLE fields are hex digits (JSON lines always are).
  bool binary_hex = false;
  // Make the table (AlreadyExists when it is there).
  bool create = false;
  std::string password;
  // Called after each row with rows done and the input's rows in all.
  std::function<void(uint64_t done, uint64_t total)> progress;
};

struct ImportStats {
  uint64_t rows = 0;
};

// Adds every record of data (named source in errors) to table of the
// database at path. All rows or none: the first bad record stops the import
// and nothing is written; the error names source and the record's line and,
// for a value, the column ("in.csv: line 7: column 'qty' (Integer): abc is
// not a whole number"). Errors of the engine (a duplicate key, a text too
// long for its column, a file opened read-only) keep their code and get
// the same prefix. A system table is refused (InvalidArgument).
platform::Status ImportRows(const std::string& path, const std::string& table,
                            std::string_view data, const std::string& source,
                            const ImportOptions& options, ImportStats* stats);

}  // namespace tools
