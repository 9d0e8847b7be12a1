/*
 * Carries a unit between its database row and a UnitRecord. Plain columns are copied as values,
 * while the three binary columns travel through files: reading saves each to a file named after
 * the unit's id and keeps the path in the record, and writing loads the column from that path.
 * Both directions find the field for a column through one name table. Problems with binary columns
 * are reported through the failure text, and the return value is 1 regardless.
 */
#include "ceramic/unit_record.h"

#include "ceramic/record_transfer.h"
#include "ceramic/statement_text.h"
#include "db/ado_recordset.h"
#include "platform/file_system.h"

namespace ceramic {

namespace {

// One value per column the record knows. kNone stands for any other column, which both switches
// pass over.
enum class Field {
  kNone, kId, kGroupId, kName, kType, kClass, kBrand, kManuf, kColor, kPrice, kSizeX, kSizeY,
  kSizeZ, kVolno, kXdata, kModel3d, kStyleId, kFlags, kComuse, kComment, kModFile, kViewFile,
  kTexFile,
};

struct FieldName {
  const char* column;
  Field field;
};

// The single list of column names for reading and writing. A new column needs an entry here and a
// case in both switches, or it is ignored.
constexpr FieldName kFields[] = {
    {"id", Field::kId},           {"groupid", Field::kGroupId}, {"name", Field::kName},
    {"type", Field::kType},       {"class", Field::kClass},     {"brand", Field::kBrand},
    {"manuf", Field::kManuf},     {"color", Field::kColor},     {"price", Field::kPrice},
    {"sizeX", Field::kSizeX},     {"sizeY", Field::kSizeY},     {"sizeZ", Field::kSizeZ},
    {"volno", Field::kVolno},     {"xdata", Field::kXdata},     {"model3d", Field::kModel3d},
    {"styleid", Field::kStyleId}, {"flags", Field::kFlags},     {"comuse", Field::kComuse},
    {"comment", Field::kComment}, {"modfile", Field::kModFile}, {"viewfile", Field::kViewFile},
    {"texfile", Field::kTexFile},
};

Field FieldOf(const std::string& column) {
  for (const FieldName& f : kFields) {
    if (SameColumnName(column, f.column)) return f.field;
  }
  return Field::kNone;
}

// Saves one binary column to its file and notes the path. A save that returns false without giving
// a reason is not counted as a failure, so the unit can still be carried.
void SaveBinary(db::CADORecordset& recordset, const std::string& column, const char* file_format,
                int32_t id, std::string* path, std::string* failure) {
  // Cleared first so that a path left in the record from earlier use is not taken for this row's
  // file.
  path->clear();
  std::string why;
  if (recordset.SaveBinaryColumn(column, FormatKeyStatement(file_format, id), path, &why) ||
      why.empty()) {
    return;
  }
  // Keeps the first reason only; a later column's failure does not replace it.
  if (failure != nullptr && failure->empty()) {
    *failure = "column " + column + " cannot be saved to a file: " + why;
  }
}

}  // namespace

// Fills the record in the order the recordset lists its columns. The file names are built from
// r.id at the moment a binary column is reached, so r.id must be set by the caller beforehand, as
// MergeUnit does, or the id column must come earlier in the row. Check failure rather than the
// return value to learn whether the binary columns came through, and pass it in empty.
int ReadUnitRecord(db::CADORecordset& recordset, UnitRecord& r, std::string* failure) {
  const int columns = recordset.GetColumnCount();
  for (int i = 0; i < columns; ++i) {
    const std::string name = recordset.GetColumnName(i);
    switch (FieldOf(name)) {
      case Field::kNone: break;
      case Field::kId: r.id = ReadInt32(recordset, i); break;
      case Field::kGroupId: r.groupid = ReadInt32(recordset, i); break;
      case Field::kName: r.name = ReadText(recordset, i); break;
      case Field::kType: r.type = ReadText(recordset, i); break;
      case Field::kClass: r.class_ = ReadText(recordset, i); break;
      case Field::kBrand: r.brand = ReadText(recordset, i); break;
      case Field::kManuf: r.manuf = ReadText(recordset, i); break;
      case Field::kColor: r.color = ReadText(recordset, i); break;
      case Field::kPrice: r.price = ReadReal(recordset, i); break;
      case Field::kSizeX: r.sizeX = ReadReal(recordset, i); break;
      case Field::kSizeY: r.sizeY = ReadReal(recordset, i); break;
      case Field::kSizeZ: r.sizeZ = ReadReal(recordset, i); break;
      case Field::kVolno: r.volno = ReadText(recordset, i); break;
      case Field::kXdata: r.xdata = ReadText(recordset, i); break;
      case Field::kModel3d: r.model3d = ReadText(recordset, i); break;
      case Field::kStyleId: r.styleid = ReadInt32(recordset, i); break;
      case Field::kFlags: r.flags = ReadInt32(recordset, i); break;
      case Field::kComuse: r.comuse = ReadInt16(recordset, i); break;
      case Field::kComment: r.comment = ReadText(recordset, i); break;
      case Field::kModFile:
        // The file name depends on the id, so two units with different ids do not share a model
        // file.
        SaveBinary(recordset, name, kModelFileName, r.id, &r.modfile, failure);
        break;
      case Field::kViewFile:
        SaveBinary(recordset, name, kViewFileName, r.id, &r.viewfile, failure);
        break;
      case Field::kTexFile:
        SaveBinary(recordset, name, kTextureFileName, r.id, &r.texfile, failure);
        break;
    }
  }
  return 1;
}

// Loads a binary column from its file. Having nothing to load counts as success, and the column
// then keeps what the row already holds; false means that a file was there but could not be
// loaded.
bool LoadBinaryFileIfPresent(db::CADORecordset& recordset, const char* column,
                             const std::string& path, std::string* failure) {
  // An empty path means that the read produced no file for this column.
  if (path.empty() || !platform::FileSystem::Default()->FindFile(path)) return true;
  if (recordset.LoadBinaryColumn(column, path)) return true;
  if (failure != nullptr && failure->empty()) {
    *failure = std::string("column ") + column + " cannot be loaded from " + path + ": " +
               recordset.GetLastErrorText();
  }
  return false;
}

// Writes the record into the current row, committing only if every binary column that had a file
// was loaded. The return value does not tell the outcome: *written does, and *failure gives the
// first reason.
int WriteUnitRecord(db::CADORecordset& recordset, const UnitRecord& r, bool* written,
                    std::string* failure) {
  // Set at the start so that the early return for a failed load reports an unwritten row.
  if (written != nullptr) *written = false;
  const int columns = recordset.GetColumnCount();
  bool loaded = true;
  recordset.BeginEdit();
  for (int i = 0; i < columns; ++i) {
    const std::string name = recordset.GetColumnName(i);
    switch (FieldOf(name)) {
      case Field::kNone: break;
      case Field::kId: WriteInt32(recordset, i, r.id); break;
      case Field::kGroupId: WriteInt32(recordset, i, r.groupid); break;
      case Field::kName: recordset.WriteColumn(i, r.name); break;
      case Field::kType: recordset.WriteColumn(i, r.type); break;
      case Field::kClass: recordset.WriteColumn(i, r.class_); break;
      case Field::kBrand: recordset.WriteColumn(i, r.brand); break;
      case Field::kManuf: recordset.WriteColumn(i, r.manuf); break;
      case Field::kColor: recordset.WriteColumn(i, r.color); break;
      case Field::kPrice: recordset.WriteColumn(i, r.price); break;
      case Field::kSizeX: recordset.WriteColumn(i, r.sizeX); break;
      case Field::kSizeY: recordset.WriteColumn(i, r.sizeY); break;
      case Field::kSizeZ: recordset.WriteColumn(i, r.sizeZ); break;
      case Field::kVolno:
        // volno, xdata and comment are written only when they hold text, so an empty one leaves
        // the stored value in place. The other text columns are written even when empty.
        if (!r.volno.empty()) recordset.WriteColumn(i, r.volno);
        break;
      case Field::kXdata:
        if (!r.xdata.empty()) recordset.WriteColumn(i, r.xdata);
        break;
      case Field::kModel3d: recordset.WriteColumn(i, r.model3d); break;
      case Field::kStyleId: WriteInt32(recordset, i, r.styleid); break;
      case Field::kFlags: WriteInt32(recordset, i, r.flags); break;
      case Field::kComuse: WriteInt16(recordset, i, r.comuse); break;
      case Field::kComment:
        if (!r.comment.empty()) recordset.WriteColumn(i, r.comment);
        break;
      case Field::kModFile:
        // The load stands left of && so that it runs even after an earlier column failed; with the
        // operands swapped, the remaining files would not be tried. A single false keeps loaded
        // false to the end.
        loaded = LoadBinaryFileIfPresent(recordset, name.c_str(), r.modfile, failure) && loaded;
        break;
      case Field::kViewFile:
        loaded = LoadBinaryFileIfPresent(recordset, name.c_str(), r.viewfile, failure) && loaded;
        break;
      case Field::kTexFile:
        loaded = LoadBinaryFileIfPresent(recordset, name.c_str(), r.texfile, failure) && loaded;
        break;
    }
  }
  // A column whose bytes did not arrive would be written half: the row
  // stays as it was (the edit ends with the recordset, uncommitted).
  if (!loaded) return 1;
  // Reached only with all loads successful, so a refusal here concerns the row as a whole.
  const bool ok = CommitOrLog(recordset);
  // An earlier reason passed in by the caller is kept; the commit's error text fills only an empty
  // one.
  if (!ok && failure != nullptr && failure->empty()) *failure = recordset.GetLastErrorText();
  if (written != nullptr) *written = ok;
  return 1;
}

}  // namespace ceramic
