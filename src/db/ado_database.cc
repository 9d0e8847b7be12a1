#include "db/ado_database.h"

#include <cstdio>
#include <utility>

#include "db/ado_recordset.h"
#include "db/connection_string.h"
#include "db/db_messages.h"
#include "db/error_text.h"
#include "db/library_table.h"
#include "platform/file_system.h"
#include "sql/engine_writer.h"

namespace db {
namespace {

std::unique_ptr<sql::WriteTarget> EngineWriterFor(jet::Database* database) {
  return std::make_unique<sql::EngineWriter>(database);
}

WriteTargetFactory& WriterFactory() {
  static WriteTargetFactory factory = &EngineWriterFor;
  return factory;
}

// Opens the file for reading and writing; where that cannot be (a read-only
// file or folder, another program writing it) for reading only, so that an
// update image on read-only media still opens. Writes to a database opened
// that way are refused with the reason. With read_only the file is opened
// for reading only from the start; with private_file it is written as a
// private file (jet::PagerOptions::private_file).
platform::Status OpenEngineDatabase(const std::string& path, const std::string& password,
                                    bool read_only, bool private_file,
                                    std::unique_ptr<jet::Database>* out) {
  jet::OpenOptions options;
  options.password = password;
  options.writable = !read_only;
  options.pager.private_file = private_file && !read_only;
  // A working copy is synced by whoever keeps it, once, before it takes a
  // library's place (a compaction may replace it first).
  if (options.pager.private_file) options.pager.sync = jet::SyncMode::kNever;
  if (read_only) return jet::Database::Open(path, options, out);
  platform::Status s = jet::Database::Open(path, options, out);
  if (s.ok()) return s;
  const platform::StatusCode code = s.code();
  if (code != platform::StatusCode::kPermission && code != platform::StatusCode::kIoError &&
      code != platform::StatusCode::kBusy) {
    return s;
  }
  options.writable = false;
  return jet::Database::Open(path, options, out);
}

bool IsDrivePath(const std::string& path) {
#ifdef _WIN32
  return path.find(":\\") != std::string::npos;
#else
  return !path.empty() && path[0] == '/';
#endif
}

#ifdef _WIN32
constexpr char kFolderSeparator = '\\';
#else
constexpr char kFolderSeparator = '/';
#endif

}  // namespace

void SetWriteTargetFactory(WriteTargetFactory factory) {
  WriterFactory() = factory != nullptr ? factory : &EngineWriterFor;
}

CADODataBase::CADODataBase() = default;

CADODataBase::~CADODataBase() { Close(); }

void CADODataBase::SetError(uint32_t code, const std::string& source,
                            const std::string& description_utf8) {
  last_error_code_ = code;
  last_error_text_ = DatabaseErrorText(connection_string_, code, source, description_utf8);
}

bool CADODataBase::Open(const std::string& connection_string) {
  Close();
  if (!connection_string.empty()) connection_string_ = connection_string;
  ConnectionSettings settings;
  std::string why;
  bool ok = ParseConnectionString(connection_string_, &settings, &why);
  if (!ok) {
    SetError(kCodeUnspecified, kLayerSource, why);
  } else if (!settings.provider.empty() && !SamePathIgnoringCase(settings.provider, kJetProvider)) {
    ok = false;
    SetError(kCodeNoProvider, kLayerSource,
             "Provider cannot be found: " + settings.provider + " (this engine is " +
                 std::string(kJetProvider) + ")");
  }
  if (ok) {
    const std::string& password = settings.password;
    std::unique_ptr<jet::Database> database;
    platform::Status s = OpenEngineDatabase(settings.data_source, password, read_only_,
                                            working_copy_, &database);
    if (s.ok()) {
      database_ = std::move(database);
      WriteTargetFactory factory = WriterFactory();
      if (factory != nullptr) writer_ = factory(database_.get());
      executor_ = std::make_unique<sql::Executor>(database_.get(), writer_.get());
      return true;
    }
    SetError(CodeForStatus(s), kEngineSource, s.message());
  }
  ShowDbMessage(last_error_text_, MessageIcon::kError);
  return false;
}

void CADODataBase::Close() {
  executor_.reset();
  writer_.reset();
  database_.reset();
}

platform::Status CADODataBase::WriteState() const {
  if (!IsOpen()) return platform::Status::InvalidArgument("the connection is closed");
  if (!database_->writable()) {
    return platform::Status::Permission(database_->path() + ": open read-only");
  }
  if (database_->in_transaction()) return platform::Status::Ok();
  // Starting a transaction reports the failure that stopped writing.
  platform::Status s = database_->Begin();
  if (s.ok()) database_->Rollback();
  return s;
}

StatementValues& StatementValues::Text(std::string utf8) {
  values_.push_back(sql::Datum::Text(std::move(utf8)));
  return *this;
}

StatementValues& StatementValues::Integer(int64_t value) {
  values_.push_back(sql::Datum::Integer(value));
  return *this;
}

bool StatementValues::ToEngine(std::vector<sql::Datum>* out, size_t* bad) const {
  for (size_t i = 0; i < values_.size(); ++i) {
    const sql::Datum& v = values_[i];
    if (v.type() == sql::DatumType::kText && !IsUtf8(v.bytes())) {
      *bad = i;
      return false;
    }
  }
  *out = values_;
  return true;
}

std::string StatementForEngine(const std::string& statement, const StatementValues& values,
                               std::string* text, std::vector<sql::Datum>* engine_values) {
  if (!IsUtf8(statement)) return "the statement is not UTF-8 text";
  *text = statement;
  size_t bad = 0;
  if (!values.ToEngine(engine_values, &bad)) {
    return "value " + std::to_string(bad + 1) + " of the statement is not UTF-8 text";
  }
  return std::string();
}

bool CADODataBase::Execute(const std::string& statement, const StatementValues& values) {
  if (!IsOpen()) {
    SetError(kCodeObjectClosed, kLayerSource, "Operation is not allowed when the object is closed.");
    return false;
  }
  std::string text;
  std::vector<sql::Datum> engine_values;
  std::string refused = StatementForEngine(statement, values, &text, &engine_values);
  if (!refused.empty()) {
    SetError(kCodeCommandError, kLayerSource, refused);
    return false;
  }
  sql::ChangeResult result;
  platform::Status s = executor_->Execute(text, engine_values, &result);
  if (!s.ok()) {
    SetError(CodeForStatus(s), kEngineSource, s.message());
    return false;
  }
  return true;
}

bool CADODataBase::SetFileFolder(const std::string& folder) {
  if (platform::FileSystem::Default()->PathExists(folder)) {
    file_folder_ = folder;
    return true;
  }
  if (MakeFolderPath(folder) == 0) return false;
  file_folder_ = folder;
  return true;
}

int MakeFolderPath(const std::string& path) {
  if (!IsDrivePath(path)) return 0;
  platform::FileSystem* fs = platform::FileSystem::Default();
  std::string built;
  size_t start = 0;
#ifndef _WIN32
  // The root stands where a drive would: the walk starts after it.
  start = 1;
#endif
  while (start <= path.size()) {
    size_t end = path.find(kFolderSeparator, start);
    if (end == std::string::npos) end = path.size();
    if (end == start) break;  // the end, a trailing separator, or two in a row
    const std::string part = path.substr(start, end - start);
#ifdef _WIN32
    built = built.empty() ? part : built + kFolderSeparator + part;
#else
    built = built + kFolderSeparator + part;
#endif
    // A failure is not reported: the save into a missing folder says it.
    if (!fs->PathExists(built)) platform::IgnoreResult(fs->CreateFolder(built));
    start = end + 1;
  }
  return 1;
}

namespace {

enum class OpenFor { kWriting, kReading, kWorkingCopy };

int OpenLibrary(const std::string& path, std::unique_ptr<CADODataBase>* out, const char* password,
                OpenFor use) {
  std::string connection;
  if (password == nullptr) {
    connection = "Provider = Microsoft.Jet.OLEDB.4.0; Data Source = " + path + " ";
  } else {
    connection = "Provider = Microsoft.Jet.OLEDB.4.0; Data Source = " + path +
                 "; Persist Security Info=False; Jet OLEDB:Database Password=" + password + "; ";
  }
  *out = std::make_unique<CADODataBase>();
  (*out)->SetReadOnly(use == OpenFor::kReading);
  (*out)->SetWorkingCopy(use == OpenFor::kWorkingCopy);
  if ((*out)->Open(connection)) return 1;
  ShowDbMessage((*out)->GetLastErrorText(), MessageIcon::kNone);
  out->reset();
  return 0;
}

}  // namespace

int OpenLibraryDatabase(const std::string& path, std::unique_ptr<CADODataBase>* out,
                        const char* password) {
  return OpenLibrary(path, out, password, OpenFor::kWriting);
}

int OpenWorkingCopyDatabase(const std::string& path, std::unique_ptr<CADODataBase>* out) {
  return OpenLibrary(path, out, nullptr, OpenFor::kWorkingCopy);
}

int OpenLibraryDatabaseForReading(const std::string& path, std::unique_ptr<CADODataBase>* out) {
  return OpenLibrary(path, out, nullptr, OpenFor::kReading);
}

void QueryColumnMax(CADODataBase* database, const std::string& table, const std::string& column,
                    int32_t* out) {
  CADORecordset recordset(database);
  recordset.Open("SELECT MAX(" + column + ") as gid FROM " + table, RecordsetMode::kEdit);
  if (recordset.IsAtEnd()) {
    *out = 1;
  } else {
    int32_t value = 0;
    recordset.ReadColumn(std::string("gid"), &value);
    *out = value;
  }
  recordset.Close();
}

}  // namespace db
