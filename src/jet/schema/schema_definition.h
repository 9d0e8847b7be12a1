// New tables and indexes as the caller describes them, and the table
// definitions (TableDef) they become. Used for the tables of a new file
// (database_builder.h) and for tables and indexes added to an open one
// (Database::CreateTable / CreateIndex).
//
//   NewTable t{"unit", {{"id", ColumnType::kInt32, 0, true}, {"name", ColumnType::kText, 80}},
//              {{"pk", {"id"}, true}}};
//   TableDef def;
//   Status s = DefineTable(t, &def);  // pages, maps and roots still 0
#pragma once

#include <string>
#include <vector>

#include "jet/table/table_def.h"
#include "jet/value/column_type.h"
#include "platform/status.h"

namespace jet {

// A column of a new table.
struct NewColumn {
  std::string name;
  ColumnType type = ColumnType::kInt32;
  uint16_t text_length = 255;  // Text: characters (1..255); Binary: bytes (1..510)
  // A counter (Long Integer only): an insert that leaves it null gets one
  // more than the largest number handed out.
  bool autonumber = false;
  // Decimal only: digits in all (1..28) and after the point (0..precision).
  uint8_t precision = 18;
  uint8_t scale = 0;
};

struct NewIndex {
  std::string name;
  std::vector<std::string> columns;  // key columns, 1..10
  bool primary_key = false;          // implies unique and required
  bool unique = false;
  bool ignore_nulls = false;
  // Refuses rows whose key columns are null (Jet's "disallow null"); the
  // row writer does not enforce it.
  bool required = false;
  // Per key column: true sorts it descending. Missing entries: ascending.
  std::vector<bool> descending = {};
};

struct NewTable {
  std::string name;
  std::vector<NewColumn> columns;
  std::vector<NewIndex> indexes;
};

// Longest table, column or index name, in UTF-16 code units.
inline constexpr size_t kMaxObjectNameLength = 64;

// The definition of a new user table: columns numbered in order (fixed
// columns packed in order, variable ones in slot order), one real and one
// logical index per NewIndex. Page numbers, map pointers and index roots
// are left 0 for the caller to place. InvalidArgument naming the table and
// the column or index for what the format cannot hold: no columns, an empty
// or too long name, a name with a control character, . ! ` [ ] or a leading
// blank (Jet's rules), a name used twice, a size out of range, a counter that
// is not a Long Integer, an index naming no column or a column whose type
// has no index keys, more than one primary key.
platform::Status DefineTable(const NewTable& table, TableDef* out);

// The real and logical index for `index` on `def` (numbered after the
// indexes def has; usage map and root left 0). Same errors as DefineTable,
// and InvalidArgument for a name the table already uses or a second primary
// key.
platform::Status DefineIndex(const TableDef& def, const NewIndex& index, RealIndexDef* real,
                             LogicalIndexDef* logical);

}  // namespace jet
