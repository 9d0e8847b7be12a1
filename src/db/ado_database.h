// CADODataBase: one connection to one Access database file, and the two
// operations built on it, OpenLibraryDatabase and QueryColumnMax.
//
// The connection is our own Jet 4 engine, opened from an ADO-style
// connection string (connection_string.h). Every failure the object catches
// replaces its last error text and code (error_text.h); a failed Open also
// shows that text with the error icon. All texts are UTF-8, the engine's own
// text: statements and values go to it as they are, and one that is not
// well-formed UTF-8 is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/database.h"
#include "platform/status.h"
#include "sql/executor.h"
#include "sql/write_target.h"

namespace db {

// The values of a statement's `?` parameters, in their order: UTF-8 text or
// whole numbers. A value given this way is never read as part of the
// statement.
class StatementValues {
 public:
  StatementValues& Text(std::string utf8);
  StatementValues& Integer(int64_t value);

  // The values as the engine takes them. False when a text is not UTF-8;
  // *bad is then its position (0 = the first).
  bool ToEngine(std::vector<sql::Datum>* out, size_t* bad) const;

 private:
  std::vector<sql::Datum> values_;
};

// A statement and its values as the engine takes them (UTF-8). Empty when
// both are well-formed UTF-8; otherwise what is not, as the description of
// the error to report.
std::string StatementForEngine(const std::string& statement, const StatementValues& values,
                               std::string* text, std::vector<sql::Datum>* engine_values);

class CADODataBase {
 public:
  CADODataBase();
  // Closes the connection when open.
  ~CADODataBase();
  CADODataBase(const CADODataBase&) = delete;
  CADODataBase& operator=(const CADODataBase&) = delete;

  // Connects to the file the connection string names. A non-empty string
  // replaces the stored one; an empty one reconnects with the stored one.
  // An open connection is closed first. On failure: the error text is
  // composed and shown with the error icon, and the result is false.
  bool Open(const std::string& connection_string);
  // Later Opens read the file only: nothing is ever written to it or beside
  // it, and writes through the connection are refused.
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  // Later Opens write the file as a working copy: without the engine's log,
  // pages going into the file between commits and at the close, never
  // synced (jet::PagerOptions::private_file, SyncMode::kNever): the caller
  // syncs the file it keeps. A process killed meanwhile leaves a file that
  // must be thrown away: only for a copy its caller discards unless the
  // database's Close returned Ok.
  void SetWorkingCopy(bool working_copy) { working_copy_ = working_copy; }
  bool IsOpen() const { return database_ != nullptr; }
  // Closes the connection when it is open. The connection string stays.
  void Close();

  // Ok while writes through the connection can succeed; otherwise why not:
  // closed, opened read-only, or stopped by a write that failed (no space,
  // an I/O error), after which the engine refuses every write.
  platform::Status WriteState() const;

  // Runs a statement, with `values` for its `?` (a SELECT runs and its rows
  // are dropped). False (no message) when it did not run; the error text
  // says why. Changes nothing then.
  bool Execute(const std::string& statement, const StatementValues& values = {});

  std::string GetLastErrorText() const { return last_error_text_; }
  uint32_t GetLastErrorCode() const { return last_error_code_; }
  const std::string& GetConnectionString() const { return connection_string_; }

  // The folder where binary columns of recordsets built afterwards are
  // written. True when the path has an entry, or is a drive path (an
  // absolute path on POSIX), whose missing levels are then created
  // (MakeFolderPath: a level that cannot be created is not reported); the
  // path is stored unchanged. False, folder unchanged, otherwise.
  bool SetFileFolder(const std::string& folder);
  const std::string& GetFileFolder() const { return file_folder_; }

  // For CADORecordset: the engine and the executor of the open connection
  // (nullptr when closed), and error reporting.
  jet::Database* database() const { return database_.get(); }
  sql::Executor* executor() const { return executor_.get(); }

 private:
  void SetError(uint32_t code, const std::string& source, const std::string& description_utf8);

  std::string connection_string_;
  std::string last_error_text_;
  uint32_t last_error_code_ = 0;
  std::string file_folder_;
  bool read_only_ = false;
  bool working_copy_ = false;
  std::unique_ptr<jet::Database> database_;
  std::unique_ptr<sql::WriteTarget> writer_;
  std::unique_ptr<sql::Executor> executor_;
};

// Opens a library database file. Builds the connection string
// "Provider = Microsoft.Jet.OLEDB.4.0; Data Source = %s " (with a password:
// "...; Data Source = %s; Persist Security Info=False; Jet OLEDB:Database
// Password=%s; ") and opens it. 1 and the new object in *out on success. On
// failure the error text (already shown with the error icon by Open) is
// shown once more without icon, *out is reset and the result is 0.
int OpenLibraryDatabase(const std::string& path, std::unique_ptr<CADODataBase>* out,
                        const char* password = nullptr);
// The same, the file opened for reading only (SetReadOnly): a look at a
// library that must not change, with the same messages on failure.
int OpenLibraryDatabaseForReading(const std::string& path, std::unique_ptr<CADODataBase>* out);
// The same, the file opened as a working copy (SetWorkingCopy): a restore's
// private copy of a library, thrown away unless it is closed cleanly.
int OpenWorkingCopyDatabase(const std::string& path, std::unique_ptr<CADODataBase>* out);

// The largest value of an integer column: opens "SELECT MAX(%s) as gid FROM
// %s" in edit mode and reads "gid" as a 32-bit integer into *out: the
// largest value, 0 for a table without rows, 1 when the statement gave no
// row at all (it could not run). *out is always written.
void QueryColumnMax(CADODataBase* database, const std::string& table, const std::string& column,
                    int32_t* out);

// Creates the missing levels of a folder path. Result:
// 1 for a drive path ("C:\..." on Windows; an absolute path on POSIX) after
// its missing levels were created (a level that cannot be created is not
// reported); 0 for any other path, creating nothing.
int MakeFolderPath(const std::string& path);

// The writer for an open database: the engine's own (sql::EngineWriter).
// Tests may install a factory of their own (one returning nullptr makes
// every change fail with NotSupported, sql::NoWriteTarget); nullptr
// restores the engine's.
using WriteTargetFactory = std::unique_ptr<sql::WriteTarget> (*)(jet::Database* database);
void SetWriteTargetFactory(WriteTargetFactory factory);

}  // namespace db
