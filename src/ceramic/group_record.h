// GroupRecord: one row of table `tree`, a category group, and the table
// operations on it.
//
//   column     type                          kind when read and written
//   groupid    Long Integer, the key         32-bit integer (NULL reads 0)
//   parentid   Long Integer, 0: top level    32-bit integer
//   groupname  Text                          text (NULL reads empty; empty writes NULL)
//   masterid   Long Integer                  32-bit integer
//   sort       Integer                       16-bit, sign-extended; writes the low 16 bits
//   comment    Text                          text, written only when not empty
//   xdata      Text or Memo                  text, written only when not empty
//
// Columns are matched by name without regard to letter case; other columns
// are ignored, and a field whose column is not in the row keeps its value.
//
// The operations address a library by its position in the open-library
// table (db/library_table.h), which becomes the current library. A position
// without a library gives 0 and touches nothing. A statement that cannot be
// run behaves as a query without rows (the database layer reports it).
#pragma once

#include <cstdint>
#include <string>

namespace db {
class CADORecordset;
}

namespace ceramic {

struct GroupRecord {
  int32_t groupid = 0;
  int32_t parentid = 0;
  std::string groupname;
  int32_t masterid = 0;
  int sort = 0;
  std::string comment;
  std::string xdata;

  bool operator==(const GroupRecord&) const = default;
};

// Fills record from the recordset's current row. Returns 1.
int ReadGroupRecord(db::CADORecordset& recordset, GroupRecord& record);
// Writes record into the current row of a recordset in edit mode and
// commits. groupid, parentid, groupname, masterid and sort are always set;
// comment and xdata only when not empty. Returns 1 (a refused commit is
// cancelled by the layer and logged).
int WriteGroupRecord(db::CADORecordset& recordset, const GroupRecord& record);

// Reads the first row of statement into record: 1, or 0 (record untouched)
// when there is no row or no library at dbIndex.
int LoadFirstGroup(int dbIndex, const std::string& statement, GroupRecord& record);

// Rewrites the row whose groupid is record.groupid ("select * from tree
// where groupid=%d", edit mode); nothing when there is none. Returns
// record.groupid, or 0 for a position without a library.
int UpdateGroup(int dbIndex, const GroupRecord& record);

// Saves record: when no row has its groupid, a row holding only the key is
// inserted first ("insert into tree (groupid) values (%d)"); a groupid of
// exactly 0 is first replaced by the table's largest groupid plus 1 (1 for
// an empty table), stored in record. Then the row is rewritten as
// UpdateGroup does. Returns the groupid, 0 when the insert failed or there
// is no library at dbIndex. *inserted (when given) tells whether a row was
// added.
int SaveGroup(int dbIndex, GroupRecord& record, bool* inserted = nullptr);

}  // namespace ceramic
