// Ceramic libraries built with our own engine in a few lines, for tests,
// the demo and the benchmark: the tables unit, tree, tree0 and factory with
// their keys and indexes, rows put in by column name, and tables read back
// with their binary columns.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jet/value/column_type.h"
#include "jet/value/value.h"
#include "platform/code_page.h"
#include "platform/status.h"

namespace jet {
class Database;
}

namespace ceramic_test {

// A row by column name; columns not named are NULL.
using Row = std::map<std::string, jet::Value>;

inline jet::Value I32(int32_t v) { return jet::Value::Int32(v); }
inline jet::Value I16(int16_t v) { return jet::Value::Int16(v); }
inline jet::Value Real(double v) { return jet::Value::Double(v); }
inline jet::Value Text(std::string utf8) { return jet::Value::Text(std::move(utf8)); }
inline jet::Value Bytes(std::string bytes) { return jet::Value::Binary(std::move(bytes)); }
inline jet::Value Null() { return jet::Value::Null(); }

struct LibraryShape {
  // Columns of unit left out (to show statements that cannot run).
  std::vector<std::string> unit_columns_left_out;
  // Column types replaced, "table.column" -> type (e.g. comuse as Long).
  std::map<std::string, jet::ColumnType> column_types;
  bool with_tree0 = true;
  bool with_tree = true;
  bool unit_primary_key = true;  // false: unit.id may be NULL or repeated
  // Text indexes on unit.name and tree0.name too (tree.groupname and
  // tree0.class have one always).
  bool name_indexes = false;
};

// Creates a new ceramic library at path; rows[table] are inserted.
platform::Status CreateCeramicLibrary(const std::string& path,
                                      const std::map<std::string, std::vector<Row>>& rows,
                                      const LibraryShape& shape = {});

// Inserts count rows made by make(0..count-1) into table of an open
// writable database, rows_per_commit to a transaction (large fixtures, as
// the benchmarks build them). False, with the reason on standard error,
// when an insert or commit fails.
bool InsertRows(jet::Database* db, const std::string& table, int count,
                const std::function<Row(int)>& make, int rows_per_commit = 200);

// The group tree and classes of the benchmarks' libraries. Groups in three
// levels with ids 1..top (top level), then `middle` groups, each under a top
// group, then `leaves`, each under a middle group; every id stored plus
// id_offset, so that two libraries' groups can have other ids. Classes
// 1..classes named "C<(i-1) * class_step>".
struct BenchTree {
  int top, middle, leaves;
  int classes, class_step;
  int id_offset;
};

// The parent of group groupid (without the offset) in tree: 0 for a top
// group.
int32_t BenchGroupParent(int32_t groupid, const BenchTree& tree);

// Creates a library at path holding tree's groups and classes and `units`
// units made by unit(0..units-1). False, with the reason on standard error,
// when something cannot be written.
bool BuildBenchLibrary(const std::string& path, const BenchTree& tree, int units,
                       const std::function<Row(int)>& unit);

// Every row of table, long values loaded (the file must not be open for
// writing elsewhere), in the table's physical order, by column name.
std::vector<Row> ReadTable(const std::string& path, const std::string& table);

// The row of rows whose column `key` holds value; nullptr when none.
const Row* FindRow(const std::vector<Row>& rows, const std::string& key, int32_t value);
// Not on a temporary: the row would not outlive the statement.
const Row* FindRow(std::vector<Row>&& rows, const std::string& key, int32_t value) = delete;

}  // namespace ceramic_test
