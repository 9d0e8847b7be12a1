/*
 * Builds small CAD library files from plain row structs and reads their cells and groups back, so
 * tests can compare whole tables. CreateCadLibrary makes the tables first, then reopens the file
 * for writing and inserts the rows in one transaction. ReadCells and ReadGroups share one table
 * reader and turn its values back into structs. Rows are written and read by column position, so
 * the table definitions, the inserts and the readers must keep the same column order.
 */
#include "cad_fixture.h"

#include <memory>

#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "jet/table/table_cursor.h"
#include "jet/table/table_def.h"
#include "jet/value/value.h"

namespace cad_test {

namespace {

using jet::ColumnType;
using jet::NewColumn;
using jet::NewIndex;
using jet::NewTable;
using jet::Value;

// The name length is a parameter so that a test can make the engine refuse a long name. The id
// column numbers itself when a row brings null. A column added or moved here has to be matched in
// CreateCadLibrary and ReadCells, which go by index.
NewTable CellTable(uint16_t name_length) {
  return NewTable{
      "kvcell",
      {NewColumn{"cellid", ColumnType::kInt32, 0, true}, NewColumn{"groupid", ColumnType::kInt32},
       NewColumn{"celllocation", ColumnType::kText, 255},
       NewColumn{"cellname", ColumnType::kText, name_length},
       NewColumn{"cellissue", ColumnType::kInt16}, NewColumn{"usermode", ColumnType::kText, 50},
       NewColumn{"info", ColumnType::kMemo}, NewColumn{"cellscale", ColumnType::kInt32}},
      {NewIndex{.name = "PrimaryKey", .columns = {"cellid"}, .primary_key = true}, NewIndex{"celllocation", {"celllocation"}}}};
}

// ReadGroups relies on this order: id, parent id, name.
NewTable GroupTable(uint16_t name_length) {
  return NewTable{
      "kvgroup",
      {NewColumn{"groupid", ColumnType::kInt32, 0, true}, NewColumn{"upid", ColumnType::kInt32},
       NewColumn{"groupname", ColumnType::kText, name_length}},
      {NewIndex{.name = "PrimaryKey", .columns = {"groupid"}, .primary_key = true}}};
}

// Tables of a CAD library the merge leaves alone.
std::vector<NewTable> OtherTables() {
  return {NewTable{"kvucell",
                   {NewColumn{"cellid", ColumnType::kInt32, 0, true},
                    NewColumn{"groupid", ColumnType::kInt32},
                    NewColumn{"celllocation", ColumnType::kText, 255}},
                   {NewIndex{.name = "PrimaryKey", .columns = {"cellid"}, .primary_key = true}}},
          NewTable{"kvugroup",
                   {NewColumn{"groupid", ColumnType::kInt32, 0, true},
                    NewColumn{"upid", ColumnType::kInt32},
                    NewColumn{"groupname", ColumnType::kText, 100}},
                   {NewIndex{.name = "PrimaryKey", .columns = {"groupid"}, .primary_key = true}}},
          NewTable{"kvparam",
                   {NewColumn{"paramname", ColumnType::kText, 50},
                    NewColumn{"paramvalue", ColumnType::kText, 255}},
                   {}}};
}

// An empty text is stored as NULL, and Text() reads NULL back as empty, so the round trip holds
// but a reader cannot tell the two apart. Info does not go through here, because the merge tests
// need an empty info and a missing one as separate inputs.
Value TextOrNull(const std::string& text) {
  return text.empty() ? Value::Null() : Value::Text(text);
}

platform::Status ReadTable(const std::string& path, const std::string& table,
                           std::vector<std::vector<Value>>* rows) {
  std::unique_ptr<jet::Database> db;
  platform::Status s = jet::Database::Open(path, jet::OpenOptions{}, &db);
  if (!s.ok()) return s;
  std::shared_ptr<const jet::TableDef> def;
  s = db->GetTable(table, &def);
  if (!s.ok()) return s;
  std::unique_ptr<jet::TableCursor> cursor;
  s = db->OpenCursor(def, jet::ReadOptions{}, &cursor);
  if (!s.ok()) return s;
  for (;;) {
    bool has_row = false;
    s = cursor->Next(&has_row);
    // The end of the table and a failure leave by the same return: the status is good at the end
    // and carries the error otherwise. Rows read before a failure stay in the list.
    if (!s.ok() || !has_row) return s;
    rows->push_back(cursor->values());
  }
}

std::string Text(const Value& v) { return v.is_null() ? std::string() : std::string(v.as_text()); }
// A NULL number reads as 0, so a cell with a NULL groupid looks the same as one filed under group
// 0.
int32_t Int(const Value& v) { return v.is_null() ? 0 : static_cast<int32_t>(v.as_int()); }

}  // namespace

platform::Status CreateCadLibrary(const std::string& path, const CadLibrary& library) {
  jet::CreateDatabaseOptions options;
  if (library.with_cells_table) {
    options.tables.push_back(CellTable(library.cell_name_length));
    if (library.name_indexes) options.tables.back().indexes.push_back(NewIndex{"cellname", {"cellname"}});
  }
  if (library.with_groups_table) {
    options.tables.push_back(GroupTable(library.group_name_length));
    if (library.name_indexes) {
      options.tables.back().indexes.push_back(NewIndex{"groupname", {"groupname"}});
    }
  }
  for (NewTable& t : OtherTables()) options.tables.push_back(std::move(t));
  platform::Status s = jet::CreateDatabase(path, options);
  if (!s.ok()) return s;
  // Without rows the new file is complete, and the second open is not needed.
  if (library.groups.empty() && library.cells.empty()) return s;

  jet::OpenOptions open;
  open.writable = true;
  std::unique_ptr<jet::Database> db;
  s = jet::Database::Open(path, open, &db);
  if (!s.ok()) return s;
  s = db->Begin();
  for (const GroupRow& g : library.groups) {
    // Rows for a table that was left out are ignored instead of failing, so a test can drop a
    // table from a filled library.
    if (!s.ok() || !library.with_groups_table) break;
    // An id of 0 becomes null and is numbered by the engine; any other id is stored as given,
    // which lets tests lay out parent links in advance.
    std::vector<Value> row = {g.groupid == 0 ? Value::Null() : Value::Int32(g.groupid),
                              Value::Int32(g.upid), TextOrNull(g.name)};
    jet::RowId id;
    s = db->Insert("kvgroup", &row, &id);
  }
  for (const CellRow& c : library.cells) {
    if (!s.ok() || !library.with_cells_table) break;
    std::vector<Value> row = {c.cellid == 0 ? Value::Null() : Value::Int32(c.cellid),
                              Value::Int32(c.groupid),
                              TextOrNull(c.location),
                              TextOrNull(c.name),
                              Value::Int16(c.issue),
                              TextOrNull(c.user_mode),
                              c.info ? Value::Text(*c.info) : Value::Null(),
                              c.scale ? Value::Int32(*c.scale) : Value::Null()};
    jet::RowId id;
    s = db->Insert("kvcell", &row, &id);
  }
  // Returns the status of the step that failed, not that of the rollback.
  if (!s.ok()) {
    db->Rollback();
    return s;
  }
  return db->Commit();
}

platform::Status ReadCells(const std::string& path, std::vector<CellRow>* cells) {
  std::vector<std::vector<Value>> rows;
  platform::Status s = ReadTable(path, "kvcell", &rows);
  // Rows that were read before an error are still handed over, so callers have to check the status
  // as well.
  for (const std::vector<Value>& r : rows) {
    CellRow c;
    c.cellid = Int(r[0]);
    c.groupid = Int(r[1]);
    c.location = Text(r[2]);
    c.name = Text(r[3]);
    c.issue = static_cast<int16_t>(Int(r[4]));
    c.user_mode = Text(r[5]);
    // Only info and scale keep NULL apart from a value. A blank info comes back as " " and a
    // missing one as no value, which the merge tests compare.
    if (!r[6].is_null()) c.info = Text(r[6]);
    if (!r[7].is_null()) c.scale = Int(r[7]);
    cells->push_back(std::move(c));
  }
  return s;
}

platform::Status ReadGroups(const std::string& path, std::vector<GroupRow>* groups) {
  std::vector<std::vector<Value>> rows;
  platform::Status s = ReadTable(path, "kvgroup", &rows);
  for (const std::vector<Value>& r : rows)
    groups->push_back(GroupRow{Int(r[0]), Int(r[1]), Text(r[2])});
  return s;
}

// GoogleTest prints rows through this when lists differ. Texts are quoted and NULL is not, so a
// blank info shows as ' ' and cannot be mistaken for a missing one.
void PrintTo(const CellRow& c, std::ostream* out) {
  *out << "{cellid " << c.cellid << ", groupid " << c.groupid << ", '" << c.location << "', '"
       << c.name << "', issue " << c.issue << ", '" << c.user_mode << "', info "
       << (c.info ? "'" + *c.info + "'" : std::string("NULL")) << ", scale "
       << (c.scale ? std::to_string(*c.scale) : std::string("NULL")) << "}";
}

void PrintTo(const GroupRow& g, std::ostream* out) {
  *out << "{groupid " << g.groupid << ", upid " << g.upid << ", '" << g.name << "'}";
}

// Compares the location exactly, unlike the merge, which ignores case. The result points into the
// caller's vector and is valid only until that vector changes; it is null when no cell matches.
const CellRow* FindCell(const std::vector<CellRow>& cells, const std::string& location) {
  for (const CellRow& c : cells) {
    if (c.location == location) return &c;
  }
  return nullptr;
}

}  // namespace cad_test
