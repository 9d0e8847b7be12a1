/*
 * Moves class rows between table tree0 and ClassRecord values. Reading and writing follow the
 * columns the recordset has, so a statement selecting fewer columns fills fewer fields. Saving
 * takes two steps: SaveClass inserts a bare row when the id has none, then UpdateClass reopens the
 * row and writes the fields. Each function that takes a dbIndex looks up its library first and
 * returns 0 without one.
 */
#include "ceramic/class_record.h"

#include "ceramic/merge_log.h"
#include "ceramic/record_transfer.h"
#include "ceramic/statement_text.h"
#include "db/ado_database.h"
#include "db/ado_recordset.h"
#include "db/library_table.h"
#include "sql/datum.h"

namespace ceramic {

namespace {

constexpr char kTable[] = "tree0";
constexpr char kKeyColumn[] = "id";
constexpr char kSelectByKey[] = "select * from tree0 where id=%d";
constexpr char kProbeKey[] = "select id from tree0 where id=%d";
// Left open after the comma: SaveClass appends the quoted class code and the closing parenthesis.
constexpr char kInsertKey[] = "insert into tree0 (id,class) values (%d,";
constexpr char kLookupByCode[] = "select * from tree0 where class=";
// An empty code reads back from NULL as well as from '': both are "no code".
constexpr char kLookupNoCode[] = "select * from tree0 where class is null or class=''";

}  // namespace

// A field whose column is not in the result keeps the value it had. The constant 1 lets
// LoadFirstClass pass the result on as "row found".
int ReadClassRecord(db::CADORecordset& recordset, ClassRecord& record) {
  const int columns = recordset.GetColumnCount();
  for (int i = 0; i < columns; ++i) {
    const std::string name = recordset.GetColumnName(i);
    if (SameColumnName(name, "id")) {
      record.id = ReadInt32(recordset, i);
    } else if (SameColumnName(name, "class")) {
      record.class_ = ReadText(recordset, i);
    } else if (SameColumnName(name, "parent")) {
      record.parent = ReadText(recordset, i);
    } else if (SameColumnName(name, "name")) {
      record.name = ReadText(recordset, i);
    } else if (SameColumnName(name, "sort")) {
      record.sort = ReadInt16(recordset, i);
    }
  }
  return 1;
}

// The recordset must be opened for editing and stand on a row. BeginEdit has to come before the
// column writes, and CommitOrLog ends the edit. The id is written as well, but UpdateClass selects
// the row by that same id, so the key keeps its value.
int WriteClassRecord(db::CADORecordset& recordset, const ClassRecord& record) {
  const int columns = recordset.GetColumnCount();
  recordset.BeginEdit();
  for (int i = 0; i < columns; ++i) {
    const std::string name = recordset.GetColumnName(i);
    if (SameColumnName(name, "id")) {
      WriteInt32(recordset, i, record.id);
    } else if (SameColumnName(name, "class")) {
      recordset.WriteColumn(i, record.class_);
    } else if (SameColumnName(name, "parent")) {
      recordset.WriteColumn(i, record.parent);
    } else if (SameColumnName(name, "name")) {
      recordset.WriteColumn(i, record.name);
    } else if (SameColumnName(name, "sort")) {
      WriteInt16(recordset, i, record.sort);
    }
  }
  CommitOrLog(recordset);
  return 1;
}

int LoadFirstClass(int dbIndex, const std::string& statement, ClassRecord& record) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  db::CADORecordset recordset(library);
  recordset.Open(statement, db::RecordsetMode::kRead);
  int result = 0;
  if (!recordset.IsAtEnd()) result = ReadClassRecord(recordset, record);
  recordset.Close();
  return result;
}

int LoadClassList(int dbIndex, const std::string& statement, ClassRecordArray& array) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  db::CADORecordset recordset(library);
  recordset.Open(statement, db::RecordsetMode::kRead);
  while (!recordset.IsAtEnd()) {
    // A new record for each row, so a field without a column stays at its default instead of
    // carrying over the previous row's value.
    ClassRecord record;
    ReadClassRecord(recordset, record);
    array.push_back(record);
    recordset.MoveNext();
  }
  recordset.Close();
  return array.empty() ? 0 : 1;
}

int UpdateClass(int dbIndex, const ClassRecord& record) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  const int result = record.id;
  db::CADORecordset recordset(library);
  recordset.Open(FormatKeyStatement(kSelectByKey, record.id), db::RecordsetMode::kEdit);
  if (!recordset.IsAtEnd()) WriteClassRecord(recordset, record);
  recordset.Close();
  return result;
}

// Reserves nothing: with 41 as the largest id, two calls with no insert between them both return
// 42.
int32_t NewClassId(int dbIndex) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  int32_t largest = 0;
  db::QueryColumnMax(library, kTable, kKeyColumn, &largest);
  int32_t next = 0;
  return NextKey(largest, &next) ? next : 0;
}

int SaveClass(int dbIndex, ClassRecord& record) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  ClassRecord probe;
  // Read into a scratch record, so the caller's values are not overwritten by what the table
  // holds.
  if (LoadFirstClass(dbIndex, FormatKeyStatement(kProbeKey, record.id), probe) == 0) {
    // Only an id of 0 is replaced. If the largest id is 9, a record with id 0 becomes 10, while
    // one with the unused id 15 is inserted as 15.
    if (record.id == 0) {
      int32_t largest = 0;
      db::QueryColumnMax(library, kTable, kKeyColumn, &largest);
      if (!NextKey(largest, &record.id)) {
        AppendLogLine("no new class id after " + std::to_string(largest));
        return 0;
      }
    }
    // The code is joined on after the number is formatted, so a percent sign in it is never read
    // as a format. Id 10 with code A1 ends in "values (10,'A1')".
    const std::string insert =
        FormatKeyStatement(kInsertKey, record.id) + sql::QuoteText(record.class_) + ")";
    if (!library->Execute(insert)) {
      LogFailedStatement(*library, insert);
      return 0;
    }
  }
  // A new row holds just id and class so far; this adds parent, name and sort. For a row that
  // already existed it is the only write.
  return UpdateClass(dbIndex, record);
}

std::string ClassLookupStatement(const std::string& class_code) {
  if (class_code.empty()) return kLookupNoCode;
  return kLookupByCode + sql::QuoteText(class_code);
}

}  // namespace ceramic
