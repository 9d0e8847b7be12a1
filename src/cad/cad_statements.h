// The statements the CAD cell merge runs.
//
// Texts are UTF-8 and go to the statement as parameters,
// so that each character is stored or compared literally; the one integer
// written into a statement's text is in decimal, with a minus sign when
// negative. The database compares the texts without regard to letter case.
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

// The statements with `?` take their values as parameters (db::StatementValues),
// in the order the comments give; the values are never part of the text.

// All columns of the kvcell rows whose celllocation equals the value.
inline constexpr char kCellLookupStatement[] = "select * from kvcell where celllocation=?";
// Sets cellname and then usermode on the rows whose celllocation equals
// location. Values: cellname, usermode, celllocation.
inline constexpr char kCellUpdateStatement[] =
    "update kvcell set cellname=?,usermode=? where celllocation=?";
// A new kvcell row. Values: groupid, celllocation, cellname, cellissue, usermode.
inline constexpr char kCellInsertStatement[] =
    "insert into kvcell (groupid,celllocation,cellname,cellissue,usermode) values (?,?,?,?,?)";
// All columns of the kvgroup rows with that groupname and upid. Values:
// groupname, upid.
inline constexpr char kGroupLookupStatement[] = "select * from kvgroup where groupname=? and upid=?";
// A new kvgroup row. Values: upid, groupname.
inline constexpr char kGroupInsertStatement[] = "insert into kvgroup (upid,groupname) values (?,?)";

// The kvgroup row whose groupid is group_id.
std::string GroupByIdStatement(int32_t group_id);

}  // namespace cad
