// Moving one field between a record and column i of a recordset's current
// row, by the field's kind. Shared by the readers and writers of the
// group, class and unit records.
//
//   kind             read                                  written
//   32-bit integer   NULL or unreadable: 0                 as a 32-bit unsigned value, same bits
//   16-bit integer   low 16 bits, sign-extended; NULL: 0    the low 16 bits
//   real             NULL or unreadable: 0                 as a real
//   text             NULL or unreadable: empty text        (CADORecordset::WriteColumn: empty is NULL)
#pragma once

#include <cstdint>
#include <string>

namespace db {
class CADORecordset;
}

namespace ceramic {

int32_t ReadInt32(db::CADORecordset& recordset, int column);
int ReadInt16(db::CADORecordset& recordset, int column);
double ReadReal(db::CADORecordset& recordset, int column);
std::string ReadText(db::CADORecordset& recordset, int column);

void WriteInt32(db::CADORecordset& recordset, int column, int32_t value);
void WriteInt16(db::CADORecordset& recordset, int column, int value);

// Commits the edit; a refused commit (cancelled by the layer) is logged.
// True when the row was written.
bool CommitOrLog(db::CADORecordset& recordset);

}  // namespace ceramic
