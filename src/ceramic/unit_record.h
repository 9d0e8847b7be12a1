// UnitRecord: one row of table `unit`, a model unit, and its transfer from
// and to a recordset's current row.
//
//   column                 type          read            rewrite (WriteUnitRecord)
//   id, groupid            Long Integer  32-bit          32-bit, same bits
//   name type class brand  Text          text            text, always (empty: NULL)
//   manuf color model3d    Text          text            text, always
//   price sizeX sizeY sizeZ Double       real            real, full value
//   volno xdata comment    Text / Memo   text            text, only when not empty
//   styleid flags          Long Integer  32-bit          32-bit, same bits
//   comuse                 Integer       16-bit, sign-extended   low 16 bits
//   modfile                OLE Object    to file "<id>a.mod"     from its file when it exists
//   viewfile               OLE Object    to file "<id>d.jpg"     from its file when it exists
//   texfile                OLE Object    to file "<id>b.jpg"     from its file when it exists
//
// Binary columns never stay in memory: reading saves each one to a file in
// the recordset's file folder, named from the record's id at that moment,
// and keeps the file's path in the record (empty when the column has no
// bytes); writing gives the file to the column, after which the layer
// deletes it. Columns are matched by name without regard to letter case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace db {
class CADORecordset;
}

namespace ceramic {

// The default of volno: one character of code 1, which tells a row read
// without a volno column from one whose volno is empty.
inline constexpr char kDefaultVolno[] = "\x01";
inline constexpr char kDefaultManuf[] = "Unknown";

// File names of the binary columns, "%d" being the unit's id.
inline constexpr char kModelFileName[] = "%da.mod";
inline constexpr char kViewFileName[] = "%dd.jpg";
inline constexpr char kTextureFileName[] = "%db.jpg";

struct UnitRecord {
  int32_t id = 0;
  int32_t groupid = 0;
  std::string name;
  std::string type;
  std::string class_;  // column `class`
  std::string brand;
  std::string manuf = kDefaultManuf;
  std::string color;
  double price = 0;
  double sizeX = 0;
  double sizeY = 0;
  double sizeZ = 0;
  std::string volno = kDefaultVolno;
  std::string xdata;
  std::string model3d;
  int32_t styleid = 0;
  int32_t flags = 0;
  int32_t comuse = 0;  // a 16-bit value
  std::string comment;
  std::string viewfile;  // path of the file holding column viewfile; empty: none
  std::string texfile;   // path of the file holding column texfile
  std::string modfile;   // path of the file holding column modfile

  bool operator==(const UnitRecord&) const = default;
};

// Units in insertion order.
using UnitRecordArray = std::vector<UnitRecord>;

// Fills record from the recordset's current row, saving binary columns to
// files as above. Fields whose column is not in the row keep their values.
// Returns 1. A binary column that holds bytes but cannot be saved (the
// folder is full or cannot be written) leaves its path empty; *failure
// (when given) then names the first such column and why, and stays as it
// was otherwise. A record read with a failure must not be written: it
// would lose that column's bytes.
int ReadUnitRecord(db::CADORecordset& recordset, UnitRecord& record,
                   std::string* failure = nullptr);

// Rewrites the current row of a recordset in edit mode from record and
// commits. Returns 1; *written (when given) tells whether the commit took.
// A binary file that exists but cannot be loaded cancels the whole edit:
// the row stays as it was, *written is false and *failure (when given)
// says which column and why.
int WriteUnitRecord(db::CADORecordset& recordset, const UnitRecord& record,
                    bool* written = nullptr, std::string* failure = nullptr);

// Gives the file at path to binary column `column` of the row being edited
// when a file exists there (the layer then deletes it). True when loaded or
// when there is no file; false (and *failure, when given, says why) when a
// file is there but could not be given to the column.
bool LoadBinaryFileIfPresent(db::CADORecordset& recordset, const char* column,
                             const std::string& path, std::string* failure = nullptr);

}  // namespace ceramic
