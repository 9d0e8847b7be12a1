// CAD library fixtures built with our engine: the tables of a CAD library
// with the columns the cell merge uses, a column it never writes, and rows
// put in through the engine; and the rows read back through the engine.
//
//   kvcell   cellid (counter, primary key), groupid, celllocation (indexed),
//            cellname, cellissue (Integer), usermode, info, cellscale (a
//            Long Integer the merge never writes)
//   kvgroup  groupid (counter, primary key), upid, groupname
//   kvucell, kvugroup, kvparam   tables the merge never touches
//
// Texts here are UTF-8 (the engine's); the access layer sees them in the
// system code page.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/status.h"

namespace cad_test {

struct CellRow {
  int32_t groupid = 0;
  std::string location;
  std::string name;
  int16_t issue = 0;
  std::string user_mode;
  std::optional<std::string> info;  // nullopt: NULL
  std::optional<int32_t> scale;     // the column the merge never writes
  int32_t cellid = 0;               // 0 lets the counter choose
  bool operator==(const CellRow&) const = default;
};
void PrintTo(const CellRow& cell, std::ostream* out);

struct GroupRow {
  int32_t groupid = 0;  // 0 lets the counter choose
  int32_t upid = 0;
  std::string name;
  bool operator==(const GroupRow&) const = default;
};
void PrintTo(const GroupRow& group, std::ostream* out);

struct CadLibrary {
  std::vector<GroupRow> groups;
  std::vector<CellRow> cells;
  bool with_cells_table = true;      // false: no kvcell table at all
  bool with_groups_table = true;     // false: no kvgroup table at all
  uint16_t group_name_length = 100;  // characters kvgroup.groupname holds
  uint16_t cell_name_length = 100;   // characters kvcell.cellname holds
  bool name_indexes = false;         // text indexes on cellname and groupname
};

// Creates a CAD library file at path holding library's rows (groups first,
// in order; rows of a table left out are dropped). The name must be free.
platform::Status CreateCadLibrary(const std::string& path, const CadLibrary& library);

// The rows of kvcell (in table order) and kvgroup, read through the engine.
platform::Status ReadCells(const std::string& path, std::vector<CellRow>* cells);
platform::Status ReadGroups(const std::string& path, std::vector<GroupRow>* groups);

// The row whose location is exactly location; nullptr when none.
const CellRow* FindCell(const std::vector<CellRow>& cells, const std::string& location);

}  // namespace cad_test
