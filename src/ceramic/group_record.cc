/*
 * Moves category groups between rows of the tree table and GroupRecord values. A save runs in
 * stages: SaveGroup looks for the key with LoadFirstGroup, inserts a bare row if there is none,
 * then lets UpdateGroup open that row for editing and WriteGroupRecord fill it. Reading and
 * writing both walk the columns the recordset reports, so the same code serves a full select and
 * one that names a single column.
 */
#include "ceramic/group_record.h"

#include "ceramic/merge_log.h"
#include "ceramic/record_transfer.h"
#include "ceramic/statement_text.h"
#include "db/ado_database.h"
#include "db/ado_recordset.h"
#include "db/library_table.h"

namespace ceramic {

namespace {

constexpr char kTable[] = "tree";
constexpr char kKeyColumn[] = "groupid";
constexpr char kSelectByKey[] = "select * from tree where groupid=%d";
// Asks for the key alone, since SaveGroup needs to know only whether the row exists.
constexpr char kProbeKey[] = "select groupid from tree where groupid=%d";
constexpr char kInsertKey[] = "insert into tree (groupid) values (%d)";

}  // namespace

int ReadGroupRecord(db::CADORecordset& recordset, GroupRecord& record) {
  const int columns = recordset.GetColumnCount();
  for (int i = 0; i < columns; ++i) {
    const std::string name = recordset.GetColumnName(i);
    if (SameColumnName(name, "groupid")) {
      record.groupid = ReadInt32(recordset, i);
    } else if (SameColumnName(name, "parentid")) {
      record.parentid = ReadInt32(recordset, i);
    } else if (SameColumnName(name, "groupname")) {
      record.groupname = ReadText(recordset, i);
    } else if (SameColumnName(name, "masterid")) {
      record.masterid = ReadInt32(recordset, i);
    } else if (SameColumnName(name, "sort")) {
      record.sort = ReadInt16(recordset, i);
    } else if (SameColumnName(name, "comment")) {
      record.comment = ReadText(recordset, i);
    } else if (SameColumnName(name, "xdata")) {
      record.xdata = ReadText(recordset, i);
    }
  }
  // LoadFirstGroup passes this 1 on as its sign that a row was found.
  return 1;
}

int WriteGroupRecord(db::CADORecordset& recordset, const GroupRecord& record) {
  const int columns = recordset.GetColumnCount();
  // The column writes belong to the edit opened here, and CommitOrLog ends it after the last
  // column.
  recordset.BeginEdit();
  for (int i = 0; i < columns; ++i) {
    const std::string name = recordset.GetColumnName(i);
    if (SameColumnName(name, "groupid")) {
      WriteInt32(recordset, i, record.groupid);
    } else if (SameColumnName(name, "parentid")) {
      WriteInt32(recordset, i, record.parentid);
    } else if (SameColumnName(name, "groupname")) {
      recordset.WriteColumn(i, record.groupname);
    } else if (SameColumnName(name, "masterid")) {
      WriteInt32(recordset, i, record.masterid);
    } else if (SameColumnName(name, "sort")) {
      WriteInt16(recordset, i, record.sort);
    } else if (SameColumnName(name, "comment")) {
      // An empty comment or xdata leaves the stored text alone: a row whose comment is "old" still
      // has "old" after a rewrite from a record without one.
      if (!record.comment.empty()) recordset.WriteColumn(i, record.comment);
    } else if (SameColumnName(name, "xdata")) {
      if (!record.xdata.empty()) recordset.WriteColumn(i, record.xdata);
    }
  }
  CommitOrLog(recordset);
  return 1;
}

int LoadFirstGroup(int dbIndex, const std::string& statement, GroupRecord& record) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  db::CADORecordset recordset(library);
  recordset.Open(statement, db::RecordsetMode::kRead);
  // Stays 0 unless a row is read, so a query without rows leaves record as the caller passed it.
  int result = 0;
  if (!recordset.IsAtEnd()) result = ReadGroupRecord(recordset, record);
  recordset.Close();
  return result;
}

int UpdateGroup(int dbIndex, const GroupRecord& record) {
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  const int result = record.groupid;
  db::CADORecordset recordset(library);
  recordset.Open(FormatKeyStatement(kSelectByKey, record.groupid), db::RecordsetMode::kEdit);
  if (!recordset.IsAtEnd()) WriteGroupRecord(recordset, record);
  recordset.Close();
  return result;
}

int SaveGroup(int dbIndex, GroupRecord& record, bool* inserted) {
  if (inserted != nullptr) *inserted = false;
  db::CADODataBase* library = db::LibraryAt(dbIndex);
  if (library == nullptr) return 0;
  GroupRecord probe;
  // The probe comes before a groupid of 0 is replaced, so an existing row with key 0 is rewritten
  // under that key. With no such row and a largest key of 41, the record becomes group 42.
  if (LoadFirstGroup(dbIndex, FormatKeyStatement(kProbeKey, record.groupid), probe) == 0) {
    if (record.groupid == 0) {
      // Starting from 0 makes the first key 1 when the query finds no maximum to store.
      int32_t largest = 0;
      db::QueryColumnMax(library, kTable, kKeyColumn, &largest);
      if (!NextKey(largest, &record.groupid)) {
        AppendLogLine("no new groupid after " + std::to_string(largest));
        return 0;
      }
    }
    // Only the key goes in here. The row must exist before UpdateGroup runs, because that function
    // edits a row it finds and adds none.
    const std::string insert = FormatKeyStatement(kInsertKey, record.groupid);
    if (!library->Execute(insert)) {
      LogFailedStatement(*library, insert);
      return 0;
    }
    if (inserted != nullptr) *inserted = true;
  }
  return UpdateGroup(dbIndex, record);
}

}  // namespace ceramic
