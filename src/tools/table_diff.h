// `jetdb diff`: the rows one table gained, lost and changed between two
// database files.
//
// Rows are matched by the primary key of the table in A (when B has its key
// columns too), else by the whole row (then a changed row shows as one
// removed and one added). Columns are matched by name; values are compared
// exactly (every bit of a number, every byte of a text or binary), over the
// columns both tables have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/database.h"
#include "platform/status.h"

namespace tools {

struct TableDiff {
  std::string table;
  bool only_in_a = false;  // B has no such table (rows_a: its rows)
  bool only_in_b = false;
  uint64_t rows_a = 0;
  uint64_t rows_b = 0;
  std::vector<std::string> columns_only_in_a;
  std::vector<std::string> columns_only_in_b;
  std::vector<std::string> key;  // key column names; empty: whole rows
  uint64_t added = 0;
  uint64_t removed = 0;
  uint64_t changed = 0;
  // With rows: one line per row, in A's table order then B's for added rows:
  //   "- <row as export's CSV, binaries in hex>"  removed (a binary longer
  //                               than 32 bytes: "<its first 32>... (N bytes)")
  //   "+ <row>"                  added
  //   "~ <key>: <column> <old> -> <new>; ..."  changed
  std::vector<std::string> lines;

  bool differs() const {
    return only_in_a || only_in_b || added != 0 || removed != 0 || changed != 0 ||
           !columns_only_in_a.empty() || !columns_only_in_b.empty();
  }
  // "table 'unit': 2 added, 1 removed, 3 changed (by primary key id), 40 rows
  // in B", then the lines.
  std::string ToString() const;
};

// Compares table `name` of a and b (either may lack it; NotFound when both
// do). with_rows fills TableDiff::lines. Memory: B's rows of the table, as
// their keys and values.
platform::Status DiffTable(jet::Database* a, jet::Database* b, const std::string& name,
                           bool with_rows, TableDiff* out);

}  // namespace tools
