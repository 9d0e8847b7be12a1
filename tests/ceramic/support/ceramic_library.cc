/*
 * Builds library files straight through the jet engine and reads them back the same way, without
 * the db layer that the tests exercise. A shape is turned into table definitions, the file is
 * created from them, and rows given by column name are then placed into value arrays in the
 * table's column order. The benchmark path reuses the same creation step with no rows, then fills
 * the tables in batches of one transaction each.
 */
#include "ceramic_library.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "jet/table/table_cursor.h"
#include "jet/table/table_def.h"

namespace ceramic_test {

namespace {

using jet::ColumnType;
using jet::NewColumn;
using jet::NewIndex;
using jet::NewTable;

NewColumn Column(const std::string& table, const std::string& name, ColumnType type,
                 const LibraryShape& shape) {
  // The key joins table and column, so an entry "unit.comuse" changes that column only and leaves
  // a comuse elsewhere alone.
  auto replaced = shape.column_types.find(table + "." + name);
  NewColumn c;
  c.name = name;
  c.type = replaced == shape.column_types.end() ? type : replaced->second;
  return c;
}

std::vector<NewTable> CeramicTables(const LibraryShape& shape) {
  const ColumnType L = ColumnType::kInt32, S = ColumnType::kInt16, T = ColumnType::kText,
                   D = ColumnType::kDouble, M = ColumnType::kMemo, O = ColumnType::kLongBinary;
  // Applies the shape's type replacements and omissions while turning a column list into a table.
  // Only columns are filtered by left_out, not indexes, so a column that an index names, such as
  // unit's id or groupid, must not be left out.
  auto make = [&](const std::string& name,
                  std::vector<std::pair<std::string, ColumnType>> columns,
                  std::vector<NewIndex> indexes, const std::vector<std::string>& left_out = {}) {
    NewTable t;
    t.name = name;
    for (auto& [column, type] : columns) {
      if (std::find(left_out.begin(), left_out.end(), column) != left_out.end()) continue;
      t.columns.push_back(Column(name, column, type, shape));
    }
    t.indexes = std::move(indexes);
    return t;
  };
  std::vector<NewTable> tables;
  // The size columns are spelled as the rows are read (sizeX); the insert
  // names them sizex.
  tables.push_back(make("unit",
                        {{"id", L}, {"groupid", L}, {"name", T}, {"type", T}, {"class", T},
                         {"brand", T}, {"manuf", T}, {"color", T}, {"price", D}, {"sizeX", D},
                         {"sizeY", D}, {"sizeZ", D}, {"volno", T}, {"xdata", M}, {"model3d", T},
                         {"styleid", L}, {"flags", L}, {"comuse", S}, {"comment", M},
                         {"viewfile", O}, {"texfile", O}, {"modfile", O}},
                        {NewIndex{.name = "PrimaryKey", .columns = {"id"}, .primary_key = shape.unit_primary_key, .unique = shape.unit_primary_key},
                         NewIndex{.name = "groupid", .columns = {"groupid"}}},
                        shape.unit_columns_left_out));
  // back() is still unit here, so this has to come before the next table is pushed.
  if (shape.name_indexes) tables.back().indexes.push_back(NewIndex{"name", {"name"}});
  if (shape.with_tree) {
    tables.push_back(make("tree",
                          {{"groupid", L}, {"parentid", L}, {"groupname", T}, {"masterid", L},
                           {"sort", S}, {"comment", T}, {"xdata", M}},
                          {NewIndex{.name = "PrimaryKey", .columns = {"groupid"}, .primary_key = true, .unique = true},
                           NewIndex{.name = "parentid", .columns = {"parentid"}},
                           NewIndex{.name = "groupname", .columns = {"groupname"}}}));
  }
  if (shape.with_tree0) {
    tables.push_back(make("tree0",
                          {{"id", L}, {"class", T}, {"parent", T}, {"name", T}, {"sort", S}},
                          {NewIndex{.name = "PrimaryKey", .columns = {"id"}, .primary_key = true, .unique = true},
                           NewIndex{.name = "class", .columns = {"class"}}}));
    // By now back() is tree0, which gets its own index on name.
    if (shape.name_indexes) tables.back().indexes.push_back(NewIndex{"name", {"name"}});
  }
  tables.push_back(make("factory",
                        {{"id", L}, {"name", T}, {"comment", T}, {"itemrule", T},
                         {"grouprule", T}, {"version", S}},
                        {NewIndex{.name = "PrimaryKey", .columns = {"id"}, .primary_key = true, .unique = true}}));
  return tables;
}

}  // namespace

platform::Status CreateCeramicLibrary(const std::string& path,
                                      const std::map<std::string, std::vector<Row>>& rows,
                                      const LibraryShape& shape) {
  jet::CreateDatabaseOptions options;
  options.tables = CeramicTables(shape);
  platform::Status s = jet::CreateDatabase(path, options);
  // With no rows the new file is complete as created and need not be opened for writing.
  if (!s.ok() || rows.empty()) return s;
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions open;
  open.writable = true;
  s = jet::Database::Open(path, open, &db);
  if (!s.ok()) return s;
  // The map yields tables in name order, whatever order the caller listed them in. The first error
  // ends the work, and rows inserted before it are not taken back here.
  for (const auto& [table, table_rows] : rows) {
    std::shared_ptr<const jet::TableDef> def;
    s = db->GetTable(table, &def);
    if (!s.ok()) return s;
    for (const Row& row : table_rows) {
      // One slot per column in definition order; slots that the row does not name keep the default
      // value.
      std::vector<jet::Value> values(def->columns.size());
      for (const auto& entry : row) {
        const std::string& name = entry.first;
        const jet::Value& value = entry.second;
        auto column = std::find_if(def->columns.begin(), def->columns.end(),
                                   [&](const jet::ColumnDef& c) { return c.name == name; });
        // Names are compared exactly, so "sizex" does not find sizeX. A misspelt column is
        // reported as an error instead of silently leaving the real one NULL.
        if (column == def->columns.end()) {
          return platform::Status::Error(platform::StatusCode::kInvalidArgument,
                                         "no column " + name + " in " + table);
        }
        values[static_cast<size_t>(column - def->columns.begin())] = value;
      }
      jet::RowId id;
      s = db->Insert(table, &values, &id);
      if (!s.ok()) return s;
    }
  }
  return platform::Status();
}

// Gives an empty result when the file, the table or the cursor cannot be opened, so a caller
// cannot tell that from an empty table. An error while stepping ends the loop with the rows read
// so far.
std::vector<Row> ReadTable(const std::string& path, const std::string& table) {
  std::vector<Row> rows;
  std::unique_ptr<jet::Database> db;
  if (!jet::Database::Open(path, jet::OpenOptions{}, &db).ok()) return rows;
  std::shared_ptr<const jet::TableDef> def;
  if (!db->GetTable(table, &def).ok()) return rows;
  std::unique_ptr<jet::TableCursor> cursor;
  jet::ReadOptions options;
  // Needed for tests that compare the contents of viewfile, texfile and modfile.
  options.load_long_binary = true;
  if (!db->OpenCursor(def, options, &cursor).ok()) return rows;
  bool has_row = false;
  while (cursor->Next(&has_row).ok() && has_row) {
    Row row;
    for (size_t i = 0; i < def->columns.size(); ++i) row[def->columns[i].name] = cursor->values()[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

const Row* FindRow(const std::vector<Row>& rows, const std::string& key, int32_t value) {
  for (const Row& row : rows) {
    // A row lacking the column, or holding NULL in it, is passed over before as_int is called. The
    // first match wins, and the pointer is good only while the caller's vector is unchanged.
    auto it = row.find(key);
    if (it != row.end() && !it->second.is_null() && it->second.as_int() == value) return &row;
  }
  return nullptr;
}


// Batches rows into transactions: with count 450 and rows_per_commit 200 it begins at i = 0, 200
// and 400, and commits after i = 199, 399 and 449. A count of 0 begins nothing. rows_per_commit
// must be above zero, as it is used as a divisor.
bool InsertRows(jet::Database* db, const std::string& table, int count,
                const std::function<Row(int)>& make, int rows_per_commit) {
  std::shared_ptr<const jet::TableDef> def;
  if (!db->GetTable(table, &def).ok()) return false;
  for (int i = 0; i < count; ++i) {
    if (i % rows_per_commit == 0 && !db->Begin().ok()) return false;
    Row row = make(i);
    std::vector<jet::Value> values(def->columns.size());
    for (size_t c = 0; c < def->columns.size(); ++c) {
      // The lookup goes from column to row, unlike in CreateCeramicLibrary, so a name in the row
      // that matches no column is ignored.
      auto it = row.find(def->columns[c].name);
      if (it != row.end()) values[c] = it->second;
    }
    jet::RowId rid;
    platform::Status s = db->Insert(table, &values, &rid);
    if (!s.ok()) {
      std::fprintf(stderr, "insert into %s: %s\n", table.c_str(), s.ToString().c_str());
      return false;
    }
    // The second condition commits a last batch that is not full.
    if ((i + 1) % rows_per_commit == 0 || i + 1 == count) {
      if (!db->Commit().ok()) return false;
    }
  }
  return true;
}

// Spreads children over their parents in turn. With top 3 and middle 6, groups 4 to 9 get parents
// 1, 2, 3, 1, 2, 3; leaf 10 gets 3 + 1 + 9 % 6 = 7 and leaf 13 gets 4 + 12 % 6 = 4. Leaf parents
// thus stay within 4 to 9, the middle ids. top must not be zero if there are middle groups, nor
// middle if there are leaves.
int32_t BenchGroupParent(int32_t groupid, const BenchTree& tree) {
  if (groupid <= tree.top) return 0;
  if (groupid <= tree.top + tree.middle) return 1 + (groupid - 1) % tree.top;
  return tree.top + 1 + (groupid - 1) % tree.middle;
}

bool BuildBenchLibrary(const std::string& path, const BenchTree& tree, int units,
                       const std::function<Row(int)>& unit) {
  // The default shape supplies the tree and tree0 tables filled below. The status carries over, so
  // the single check after the open reports a failure of either step.
  platform::Status s = CreateCeramicLibrary(path, {});
  std::unique_ptr<jet::Database> db;
  if (s.ok()) {
    jet::OpenOptions options;
    options.writable = true;
    s = jet::Database::Open(path, options, &db);
  }
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), s.ToString().c_str());
    return false;
  }
  auto group = [&tree](int i) {
    const int32_t id = i + 1;
    // The parent is worked out from the plain id and the offset added afterwards. A top group
    // keeps parentid 0 whatever the offset; with top 3 and offset 1000, group 5 is stored as 1005
    // under 1002. The name uses the plain id, so it is the same under any offset.
    const int32_t parent = BenchGroupParent(id, tree);
    return Row{{"groupid", I32(id + tree.id_offset)},
               {"parentid", I32(parent == 0 ? 0 : parent + tree.id_offset)},
               {"groupname", Text("组 " + std::to_string(id))}};
  };
  // With class_step 10, i = 2 gives id 3, class "C20" and a name ending in 2.
  auto klass = [&tree](int i) {
    return Row{{"id", I32(i + 1)},
               {"class", Text("C" + std::to_string(i * tree.class_step))},
               {"name", Text("类 " + std::to_string(i))}};
  };
  // The chain stops at the first table that fails, leaving later tables empty.
  return InsertRows(db.get(), "tree", tree.top + tree.middle + tree.leaves, group) &&
         InsertRows(db.get(), "tree0", tree.classes, klass) &&
         InsertRows(db.get(), "unit", units, unit);
}

}  // namespace ceramic_test
