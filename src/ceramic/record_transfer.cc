/*
 * Converts single fields between recordset columns and plain C++ values, giving the record readers
 * and writers one rule for columns that yield no value.
 */
#include "ceramic/record_transfer.h"

#include "ceramic/merge_log.h"
#include "db/ado_recordset.h"

namespace ceramic {

int32_t ReadInt32(db::CADORecordset& recordset, int column) {
  int32_t value = 0;
  // A failed read returns a fixed 0, whatever the call left in value.
  if (!recordset.ReadColumn(column, &value)) return 0;
  return value;
}

int ReadInt16(db::CADORecordset& recordset, int column) {
  int value = 0;
  if (!recordset.ReadColumnInt16(column, &value)) return 0;
  return value;
}

double ReadReal(db::CADORecordset& recordset, int column) {
  double value = 0;
  if (!recordset.ReadColumn(column, &value)) return 0;
  return value;
}

std::string ReadText(db::CADORecordset& recordset, int column) {
  std::string value;
  if (!recordset.ReadColumn(column, &value)) return std::string();
  return value;
}

void WriteInt32(db::CADORecordset& recordset, int column, int32_t value) {
  recordset.WriteColumn(column, static_cast<uint32_t>(value));
}

void WriteInt16(db::CADORecordset& recordset, int column, int value) {
  // Masking keeps the low 16 bits, which are then taken as signed: -1 stays -1, 40000 is stored as
  // -25536 and 70000 as 4464.
  recordset.WriteColumn(column,
                        static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(value) & 0xFFFFu)));
}

bool CommitOrLog(db::CADORecordset& recordset) {
  if (recordset.Commit()) return true;
  LogFailedCommit(recordset);
  return false;
}

}  // namespace ceramic
