// CADORecordset: the rows of one statement on a CADODataBase.
//
// Open runs the statement and yields its rows in order; the current row can
// be changed: BeginEdit, WriteColumn per column (or LoadBinaryColumn),
// Commit. The mode (read or edit) is kept as given and changes nothing: a
// recordset opened for reading can be edited too. All rows are read when
// the statement opens; binary (OLE) columns stay in the file until
// SaveBinaryColumn copies one to a file, piece by piece. A recordset that
// did not open is at its end: IsAtEnd is true, MoveNext does nothing, reads
// fail.
//
// Edit state: 0 (none) -> BeginEdit -> 2 (editing) -> Commit or Close -> 0.
#pragma once

#include <cstdint>
#include <string>

#include "db/ado_database.h"
#include "sql/executor.h"
#include "sql/write_target.h"

namespace db {

enum class RecordsetMode { kRead, kEdit };

inline constexpr int kEditNone = 0;
inline constexpr int kEditInProgress = 2;

class CADORecordset {
 public:
  // Takes the database's file folder as it is now.
  // REQUIRES: database outlives the recordset.
  explicit CADORecordset(CADODataBase* database);
  // Closes (a pending edit is cancelled).
  ~CADORecordset();
  CADORecordset(const CADORecordset&) = delete;
  CADORecordset& operator=(const CADORecordset&) = delete;

  // Runs `statement` with `values` for its `?` (a non-empty statement
  // replaces the stored statement and its values). True when it yielded a
  // row set; on failure the error text is composed and shown with the error
  // icon, and the recordset stays closed.
  bool Open(const std::string& statement, RecordsetMode mode, const StatementValues& values = {});
  // Closes the row set; a pending edit is cancelled.
  void Close();
  bool IsOpen() const { return open_; }

  // True when there is no current row (none, moved past the last, or not open).
  bool IsAtEnd() const;
  void MoveNext();
  int GetColumnCount() const;
  // The column's name; empty for an index outside the row set.
  std::string GetColumnName(int index) const;

  // Reads a column of the current row (conversions: column_read.h). False,
  // output unchanged, error text composed, no message, when there is no
  // such column or current row or the conversion is refused.
  bool ReadColumn(const std::string& name, std::string* out);
  bool ReadColumn(int index, std::string* out);
  bool ReadColumn(const std::string& name, int32_t* out);
  bool ReadColumn(int index, int32_t* out);
  bool ReadColumn(const std::string& name, double* out);
  bool ReadColumn(int index, double* out);
  // A 16-bit integer delivered as an int.
  bool ReadColumnInt16(const std::string& name, int* out);
  bool ReadColumnInt16(int index, int* out);

  // Starts editing the current row (edit state 2).
  void BeginEdit();
  int GetEditState() const { return edit_state_; }
  // Sets a column of the row being edited; false and nothing set outside
  // state 2. An empty text is stored as NULL. The value is converted to the
  // column's type; a value that does not fit is refused (false, error text).
  bool WriteColumn(const std::string& name, const std::string& text);
  bool WriteColumn(int index, const std::string& text);
  bool WriteColumn(const std::string& name, int16_t value);
  bool WriteColumn(int index, int16_t value);
  // Into a Long Integer column the value's 32 bits as they are (0xFFFFFFFD
  // stores -3); into other columns the unsigned number.
  bool WriteColumn(const std::string& name, uint32_t value);
  bool WriteColumn(int index, uint32_t value);
  bool WriteColumn(const std::string& name, double value);
  bool WriteColumn(int index, double value);
  // Writes the edited row: true when written, or when no edit was pending.
  // On failure the edit is cancelled and the result is false. The edit
  // state is 0 afterwards in every case.
  bool Commit();

  // Writes the current row's binary column `column` to the file folder
  // joined with `file_name`, replacing any file of that name; *path gets
  // the file's path. A NULL or empty column (or one that is not binary)
  // removes any file of that name instead, makes *path empty and gives false.
  // A column with bytes that cannot be saved (the file cannot be created or
  // written, the value cannot be read) does the same, and *failure (when
  // given) says why; *failure is emptied otherwise.
  bool SaveBinaryColumn(const std::string& column, const std::string& file_name,
                        std::string* path, std::string* failure = nullptr);
  // Gives the whole file at `path` to binary column `column` of the row
  // being edited (written at Commit), then deletes the file of the same
  // name in the file folder. False, column unchanged, file kept, when not
  // editing or the file cannot be read in full (the error text says why).
  // A Long Binary (OLE) column keeps the file open instead of its bytes:
  // Commit reads it into the library's pages piece by piece, and fails
  // (IoError naming the file, the row unchanged) when it cannot be read as
  // loaded, its size changed included. The file is closed when the edit
  // ends (Commit, Close, a later load into the column).
  bool LoadBinaryColumn(const std::string& column, const std::string& path);

  std::string GetLastErrorText() const { return last_error_text_; }
  uint32_t GetLastErrorCode() const { return last_error_code_; }
  const std::string& GetFileFolder() const { return file_folder_; }
  // How the last Open reached its rows ("table scan", "index ..."), for tools and tests.
  const sql::AccessPlan& plan() const { return result_.plan; }

 private:
  void SetError(uint32_t code, const std::string& source, const std::string& description_utf8);
  // Index of the column in the row set; -1 (error text composed) when absent.
  int FindColumn(const std::string& name);
  // The current row's value of column `index`; nullptr (error composed) when
  // there is no such column or row.
  const jet::Value* Cell(int index);
  bool StageWrite(int index, const sql::Datum& value);
  // Whether result column `index` is a stored Long Binary (OLE) column.
  bool IsLongBinary(int index) const;

  CADODataBase* database_;
  std::string file_folder_;
  std::string statement_;
  StatementValues values_;
  RecordsetMode mode_ = RecordsetMode::kRead;
  bool open_ = false;
  size_t position_ = 0;
  sql::QueryResult result_;
  int edit_state_ = kEditNone;
  sql::RowChanges pending_;
  std::string last_error_text_;
  uint32_t last_error_code_ = 0;
};

}  // namespace db
