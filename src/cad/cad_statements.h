// The statements the CAD cell merge runs, built from their values.
//
// Texts are system code page bytes and enter a statement as an SQL string
// literal in single quotes, every single quote of the value doubled, so
// that each character is stored or compared literally. Integers are written
// in decimal, with a minus sign when negative. The database compares the
// texts without regard to letter case.
#pragma once

#include <cstdint>
#include <string>

namespace cad {

inline constexpr char kCellTable[] = "kvcell";
inline constexpr char kGroupTable[] = "kvgroup";

// Column names of kvcell and kvgroup.
inline constexpr char kCellIdColumn[] = "cellid";
inline constexpr char kGroupIdColumn[] = "groupid";
inline constexpr char kCellLocationColumn[] = "celllocation";
inline constexpr char kCellNameColumn[] = "cellname";
inline constexpr char kCellIssueColumn[] = "cellissue";
inline constexpr char kUserModeColumn[] = "usermode";
inline constexpr char kInfoColumn[] = "info";
inline constexpr char kUpIdColumn[] = "upid";
inline constexpr char kGroupNameColumn[] = "groupname";

// Every cell of a library.
inline constexpr char kAllCellsStatement[] = "select * from kvcell";

// All columns of the kvcell rows whose celllocation equals location.
std::string CellLookupStatement(const std::string& location);
// Sets cellname and then usermode on the rows whose celllocation equals location.
std::string CellUpdateStatement(const std::string& name, const std::string& user_mode,
                                const std::string& location);
// A new kvcell row: groupid, celllocation, cellname, cellissue, usermode.
std::string CellInsertStatement(int32_t group_id, const std::string& location,
                                const std::string& name, int issue, const std::string& user_mode);
// The kvgroup row whose groupid is group_id.
std::string GroupByIdStatement(int32_t group_id);
// All columns of the kvgroup rows with that groupname and upid.
std::string GroupLookupStatement(const std::string& name, int32_t up_id);
// A new kvgroup row: upid, groupname.
std::string GroupInsertStatement(int32_t up_id, const std::string& name);

}  // namespace cad
