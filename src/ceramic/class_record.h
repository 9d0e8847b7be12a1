// ClassRecord: one row of table `tree0`, a class; ClassRecordArray; and the
// table operations on them.
//
//   column   type                    kind when read and written
//   id       Long Integer, the key   32-bit integer (NULL reads 0)
//   class    Text, the class code    text (NULL reads empty; empty writes NULL)
//   parent   Text                    text, the class code of the parent class
//   name     Text                    text
//   sort     Integer                 16-bit, sign-extended; writes the low 16 bits
//
// All five fields are always written. Columns are matched by name without
// regard to letter case; other columns are ignored. Positions, missing
// libraries and statements that cannot run: as in group_record.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace db {
class CADORecordset;
}

namespace ceramic {

struct ClassRecord {
  int32_t id = 0;
  std::string class_;  // column `class`
  std::string parent;
  std::string name;
  int sort = 0;

  bool operator==(const ClassRecord&) const = default;
};

// The classes of a query, in the order of its rows.
using ClassRecordArray = std::vector<ClassRecord>;

// Fills record from the recordset's current row. Returns 1.
int ReadClassRecord(db::CADORecordset& recordset, ClassRecord& record);
// Writes all five fields into the current row of a recordset in edit mode
// and commits. Returns 1 (a refused commit is cancelled and logged).
int WriteClassRecord(db::CADORecordset& recordset, const ClassRecord& record);

// Reads the first row of statement into record: 1, or 0 (record untouched).
int LoadFirstClass(int dbIndex, const std::string& statement, ClassRecord& record);
// Appends one record per row of statement (array not emptied first).
// Returns 1 when the array holds at least one record afterwards, else 0.
int LoadClassList(int dbIndex, const std::string& statement, ClassRecordArray& array);

// Rewrites the row whose id is record.id ("select * from tree0 where
// id=%d", edit mode); nothing when there is none. Returns record.id, or 0
// for a position without a library.
int UpdateClass(int dbIndex, const ClassRecord& record);

// Saves record: when no row has its id, a row holding the id and the class
// code is inserted first; an id of exactly 0 is first replaced by the
// table's largest id plus 1, stored in record. Then the row is rewritten as
// UpdateClass does. Returns the id, 0 when the insert failed or there is no
// library at dbIndex. Note: a record with id 0 rewrites an existing row with
// id 0; to add a class under a new id, take the id first (NewClassId).
int SaveClass(int dbIndex, ClassRecord& record);

// One more than the largest id of tree0 (1 for an empty table); 0 for a
// position without a library or when the next id would not fit.
int32_t NewClassId(int dbIndex);

// "select * from tree0 where class='<code>'", the code's quotes doubled;
// for an empty code "select * from tree0 where class is null or
// class=''", since NULL and an empty text both read as no code.
std::string ClassLookupStatement(const std::string& class_code);

}  // namespace ceramic
