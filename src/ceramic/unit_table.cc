#include "ceramic/unit_table.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "ceramic/merge_log.h"
#include "ceramic/record_transfer.h"
#include "ceramic/statement_text.h"
#include "db/ado_database.h"
#include "db/ado_recordset.h"
#include "db/library_table.h"
#include "sql/datum.h"

namespace ceramic {

namespace {

constexpr char kTable[] = "unit";
constexpr char kKeyColumn[] = "id";
constexpr char kDeleteUnitById[] = "delete from unit where id=%d";
constexpr char kInsertColumns[] =
    "insert into unit (id,groupid,name,type,class,brand,manuf,color,price,sizex,sizey,sizez,"
    "volno,xdata,model3d,styleid,flags,comuse,comment) values (";

// The id InsertUnit stores the record under; false when none fits.
bool ChooseUnitId(int dbIndex, db::CADODataBase* library, int32_t wanted, int32_t* chosen) {
  if (wanted != 0) {
    UnitRecord probe;
    if (LoadFirstUnit(dbIndex, FormatKeyStatement(kProbeUnitId, wanted), probe) == 0) {
      *chosen = wanted;
      return true;
    }
  }
  int32_t largest = 0;
  db::QueryColumnMax(library, kTable, kKeyColumn, &largest);
  if (!NextKey(largest, chosen)) return false;
  if (wanted == 0) *chosen = std::max(*chosen, static_cast<int32_t>(kFirstNewUnitId));
  return true;
}

// Reads each row the statement selects into a record and hands it to visit.
// False when the library is not open.
bool VisitUnits(int dbIndex, const std::string& statement,
                const std::function<void(UnitRecord&)>& visit) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return false;
  db::CADORecordset recordset(library);
  recordset.Open(statement, db::RecordsetMode::kRead);
  while (!recordset.IsAtEnd()) {
    UnitRecord record;
    ReadUnitRecord(recordset, record);
    visit(record);
    recordset.MoveNext();
  }
  recordset.Close();
  return true;
}

}  // namespace

int LoadFirstUnit(int dbIndex, const std::string& statement, UnitRecord& record,
                  std::string* failure) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  db::CADORecordset recordset(library);
  recordset.Open(statement, db::RecordsetMode::kRead);
  int result = 0;
  if (!recordset.IsAtEnd()) result = ReadUnitRecord(recordset, record, failure);
  recordset.Close();
  return result;
}

int LoadUnitList(int dbIndex, const std::string& statement, UnitRecordArray& array) {
  const bool read = VisitUnits(dbIndex, statement, [&array](UnitRecord& record) {
    array.push_back(std::move(record));
  });
  return read ? static_cast<int>(array.size()) : 0;
}

int LoadUnitIds(int dbIndex, const std::string& statement, std::vector<int32_t>& ids) {
  const bool read =
      VisitUnits(dbIndex, statement, [&ids](UnitRecord& record) { ids.push_back(record.id); });
  return read ? static_cast<int>(ids.size()) : 0;
}

int UpdateUnit(int dbIndex, const UnitRecord& record, bool* written, std::string* failure) {
  if (written != nullptr) *written = false;
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  db::CADORecordset recordset(library);
  recordset.Open(FormatKeyStatement(kSelectUnitById, record.id), db::RecordsetMode::kEdit);
  if (!recordset.IsAtEnd()) WriteUnitRecord(recordset, record, written, failure);
  recordset.Close();
  return record.id;
}

std::string UnitInsertStatement(const UnitRecord& r, int32_t id) {
  std::string s = kInsertColumns;
  s += std::to_string(id) + "," + std::to_string(r.groupid) + ",";
  for (const std::string* text : {&r.name, &r.type, &r.class_, &r.brand, &r.manuf, &r.color}) {
    s += sql::QuoteText(*text) + ",";
  }
  for (double real : {r.price, r.sizeX, r.sizeY, r.sizeZ}) s += FixedSixDecimals(real) + ",";
  for (const std::string* text : {&r.volno, &r.xdata, &r.model3d}) {
    s += sql::QuoteText(*text) + ",";
  }
  s += std::to_string(r.styleid) + "," + std::to_string(r.flags) + "," +
       std::to_string(r.comuse) + "," + sql::QuoteText(r.comment) + ")";
  return s;
}

int InsertUnit(int dbIndex, UnitRecord& record, std::string* failure) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  int32_t id = 0;
  if (!ChooseUnitId(dbIndex, library, record.id, &id)) {
    AppendLogLine("no new unit id for unit " + std::to_string(record.id));
    if (failure != nullptr) *failure = "no new unit id";
    return -1;
  }
  record.id = id;
  const std::string insert = UnitInsertStatement(record, id);
  if (!library->Execute(insert)) {
    LogFailedStatement(*library, insert);
    if (failure != nullptr) *failure = library->GetLastErrorText();
    return -1;
  }
  db::CADORecordset recordset(library);
  recordset.Open(FormatKeyStatement(kSelectUnitById, id), db::RecordsetMode::kEdit);
  bool whole = true;
  if (!recordset.IsAtEnd()) {
    std::string why;
    recordset.BeginEdit();
    whole = LoadBinaryFileIfPresent(recordset, "viewfile", record.viewfile, &why) && whole;
    whole = LoadBinaryFileIfPresent(recordset, "texfile", record.texfile, &why) && whole;
    whole = LoadBinaryFileIfPresent(recordset, "modfile", record.modfile, &why) && whole;
    if (whole && !CommitOrLog(recordset)) {
      whole = false;
      why = recordset.GetLastErrorText();
    }
    if (!whole && failure != nullptr) *failure = why;
  }
  recordset.Close();
  if (whole) return id;
  // The row without its binary columns would be a unit written half.
  const std::string remove = FormatKeyStatement(kDeleteUnitById, id);
  if (!library->Execute(remove)) LogFailedStatement(*library, remove);
  return -1;
}

}  // namespace ceramic
