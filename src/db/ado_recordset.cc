#include "db/ado_recordset.h"

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "db/column_read.h"
#include "db/db_messages.h"
#include "db/error_text.h"
#include "db/library_table.h"
#include "jet/value/long_value_source.h"
#include "platform/file_system.h"
#include "sql/column_value.h"

namespace db {
namespace {

// Bytes of a long value copied to a file at a time.
constexpr size_t kBinaryPieceBytes = 64 * 1024;

#ifdef _WIN32
constexpr char kFolderSeparator = '\\';
#else
constexpr char kFolderSeparator = '/';
#endif

// Reads out.size() bytes from the start of file; IoError naming the file
// when fewer arrive (it has shrunk since its size was taken).
platform::Status ReadWholeFile(platform::RandomAccessFile* file, std::span<uint8_t> out) {
  if (out.empty()) return platform::Status::Ok();
  size_t got = 0;
  PLATFORM_RETURN_IF_ERROR(file->ReadAt(0, out, &got));
  if (got != out.size()) {
    return platform::Status::IoError(file->path() + ": " + std::to_string(got) + " of " +
                                     std::to_string(out.size()) + " bytes read");
  }
  return platform::Status::Ok();
}

// A loaded file as the source of a binary value: read when the row is
// written, at the offsets the engine's writer asks for. A file that no
// longer has the size it had when loaded is an IoError naming it, in the
// words a whole read gives ("<path>: 100 of 250 bytes read").
class FileBytes final : public jet::LongValueSource {
 public:
  FileBytes(std::unique_ptr<platform::RandomAccessFile> file, uint64_t size)
      : file_(std::move(file)), size_(size) {}

  uint64_t size() const override { return size_; }

  platform::Status ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    size_t got = 0;
    PLATFORM_RETURN_IF_ERROR(file_->ReadAt(offset, out, &got));
    if (got != out.size()) return Changed(offset + got);
    if (offset + out.size() == size_) {
      // The value's last bytes: the file must end with them, as it did.
      uint8_t beyond = 0;
      PLATFORM_RETURN_IF_ERROR(file_->ReadAt(size_, std::span<uint8_t>(&beyond, 1), &got));
      if (got != 0) return Changed(size_ + got);
    }
    return platform::Status::Ok();
  }

 private:
  // The error for a file whose size changed; `seen` is a size reads showed.
  platform::Status Changed(uint64_t seen) {
    uint64_t now = seen;
    if (!file_->Size(&now).ok()) now = seen;
    const std::string& path = file_->path();
    if (now < size_) {
      return platform::Status::IoError(path + ": " + std::to_string(now) + " of " +
                                       std::to_string(size_) + " bytes read");
    }
    return platform::Status::IoError(path + ": " + std::to_string(size_) +
                                     " bytes loaded, the file has grown to " +
                                     std::to_string(now) + " while being read");
  }

  std::unique_ptr<platform::RandomAccessFile> file_;
  uint64_t size_;
};

bool IsBinaryType(jet::ColumnType t) {
  return t == jet::ColumnType::kBinary || t == jet::ColumnType::kLongBinary;
}

// The name part of a path, after its last separator of either kind.
std::string FileNameOf(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

CADORecordset::CADORecordset(CADODataBase* database)
    : database_(database), file_folder_(database->GetFileFolder()) {}

CADORecordset::~CADORecordset() { Close(); }

void CADORecordset::SetError(uint32_t code, const std::string& source,
                             const std::string& description_utf8) {
  last_error_code_ = code;
  last_error_text_ = RecordsetErrorText(statement_, code, source, description_utf8);
}

bool CADORecordset::Open(const std::string& statement, RecordsetMode mode,
                         const StatementValues& values) {
  Close();
  if (!statement.empty()) {
    statement_ = statement;
    values_ = values;
  }
  mode_ = mode;
  platform::Status s;
  std::string text;
  std::vector<sql::Datum> engine_values;
  std::string refused;
  if (database_->executor() == nullptr) {
    SetError(kCodeObjectClosed, kLayerSource, "Operation is not allowed when the object is closed.");
  } else if (refused = StatementForEngine(statement_, values_, &text, &engine_values);
             !refused.empty()) {
    SetError(kCodeCommandError, kLayerSource, refused);
  } else {
    s = database_->executor()->Query(text, engine_values, &result_);
    if (s.ok()) {
      open_ = true;
      position_ = 0;
      return true;
    }
    SetError(CodeForStatus(s), kEngineSource, s.message());
  }
  result_ = sql::QueryResult{};
  ShowDbMessage(last_error_text_, MessageIcon::kError);
  return false;
}

void CADORecordset::Close() {
  pending_.clear();
  edit_state_ = kEditNone;
  open_ = false;
  result_ = sql::QueryResult{};
  position_ = 0;
}

bool CADORecordset::IsAtEnd() const { return !open_ || position_ >= result_.rows.size(); }

void CADORecordset::MoveNext() {
  if (!IsAtEnd()) ++position_;
}

int CADORecordset::GetColumnCount() const {
  return open_ ? static_cast<int>(result_.columns.size()) : 0;
}

std::string CADORecordset::GetColumnName(int index) const {
  if (index < 0 || index >= GetColumnCount()) return std::string();
  return result_.columns[static_cast<size_t>(index)].name;
}

int CADORecordset::FindColumn(const std::string& name) {
  if (open_) {
    for (size_t i = 0; i < result_.columns.size(); ++i) {
      if (SamePathIgnoringCase(result_.columns[i].name, name)) return static_cast<int>(i);
    }
  }
  SetError(kCodeItemNotFound, kLayerSource,
           "Item cannot be found in the collection corresponding to the requested name or "
           "ordinal: " + name);
  return -1;
}

const jet::Value* CADORecordset::Cell(int index) {
  if (index < 0 || index >= GetColumnCount()) {
    SetError(kCodeItemNotFound, kLayerSource,
             "Item cannot be found in the collection corresponding to the requested name or "
             "ordinal: " + std::to_string(index));
    return nullptr;
  }
  if (IsAtEnd()) {
    SetError(kCodeNoCurrentRow, kLayerSource,
             "Either BOF or EOF is True, or the current record has been deleted.");
    return nullptr;
  }
  return &result_.rows[position_][static_cast<size_t>(index)];
}

bool CADORecordset::ReadColumn(int index, std::string* out) {
  const jet::Value* v = Cell(index);
  if (v == nullptr) return false;
  std::string text;
  if (!CellToText(*v, &text)) {
    SetError(kCodeTypeMismatch, kLayerSource, "the column's value cannot be read as text");
    return false;
  }
  *out = std::move(text);
  return true;
}

bool CADORecordset::ReadColumn(int index, int32_t* out) {
  const jet::Value* v = Cell(index);
  if (v == nullptr) return false;
  if (!CellToInt32(*v, out)) {
    SetError(kCodeTypeMismatch, kLayerSource, "the column's value cannot be read as an integer");
    return false;
  }
  return true;
}

bool CADORecordset::ReadColumnInt16(int index, int* out) {
  const jet::Value* v = Cell(index);
  if (v == nullptr) return false;
  if (!CellToInt16(*v, out)) {
    SetError(kCodeTypeMismatch, kLayerSource, "the column's value cannot be read as an integer");
    return false;
  }
  return true;
}

bool CADORecordset::ReadColumn(int index, double* out) {
  const jet::Value* v = Cell(index);
  if (v == nullptr) return false;
  return CellToReal(*v, out);
}

bool CADORecordset::ReadColumn(const std::string& name, std::string* out) {
  const int i = FindColumn(name);
  return i >= 0 && ReadColumn(i, out);
}
bool CADORecordset::ReadColumn(const std::string& name, int32_t* out) {
  const int i = FindColumn(name);
  return i >= 0 && ReadColumn(i, out);
}
bool CADORecordset::ReadColumn(const std::string& name, double* out) {
  const int i = FindColumn(name);
  return i >= 0 && ReadColumn(i, out);
}
bool CADORecordset::ReadColumnInt16(const std::string& name, int* out) {
  const int i = FindColumn(name);
  return i >= 0 && ReadColumnInt16(i, out);
}

void CADORecordset::BeginEdit() { edit_state_ = kEditInProgress; }

bool CADORecordset::StageWrite(int index, const sql::Datum& value) {
  if (edit_state_ != kEditInProgress) return false;
  if (Cell(index) == nullptr) return false;
  const int source = result_.source_columns[static_cast<size_t>(index)];
  if (source < 0 || result_.row_ids.empty()) {
    SetError(kCodeNotUpdatable, kLayerSource, "the row set cannot be updated (no stored row)");
    return false;
  }
  const jet::ColumnDef& column = result_.table->columns[static_cast<size_t>(source)];
  jet::Value converted;
  std::string why;
  if (!sql::ConvertToColumn(value, column, &converted, &why)) {
    SetError(kCodeTypeMismatch, kLayerSource, "column " + column.name + ": " + why);
    return false;
  }
  const size_t at = static_cast<size_t>(source);
  for (auto& change : pending_) {
    if (change.first == at) {
      change.second = std::move(converted);
      return true;
    }
  }
  pending_.emplace_back(at, std::move(converted));
  return true;
}

bool CADORecordset::WriteColumn(int index, const std::string& text) {
  if (edit_state_ != kEditInProgress) return false;
  if (text.empty()) return StageWrite(index, sql::Datum::Null());
  if (!IsUtf8(text)) {
    SetError(kCodeTypeMismatch, kLayerSource, "the text is not UTF-8");
    return false;
  }
  return StageWrite(index, sql::Datum::Text(text));
}
bool CADORecordset::WriteColumn(int index, int16_t value) {
  return StageWrite(index, sql::Datum::Integer(value));
}
bool CADORecordset::WriteColumn(int index, uint32_t value) {
  // A Long Integer column takes the 32 bits as they are, so a signed key
  // written in its unsigned form keeps its sign; other columns the number.
  int64_t number = value;
  if (index >= 0 && static_cast<size_t>(index) < result_.source_columns.size() &&
      result_.table != nullptr) {
    const int source = result_.source_columns[static_cast<size_t>(index)];
    if (source >= 0 &&
        result_.table->columns[static_cast<size_t>(source)].type == jet::ColumnType::kInt32) {
      number = static_cast<int32_t>(value);
    }
  }
  return StageWrite(index, sql::Datum::Integer(number));
}
bool CADORecordset::WriteColumn(int index, double value) {
  return StageWrite(index, sql::Datum::Real(value));
}
bool CADORecordset::WriteColumn(const std::string& name, const std::string& text) {
  if (edit_state_ != kEditInProgress) return false;
  const int i = FindColumn(name);
  return i >= 0 && WriteColumn(i, text);
}
bool CADORecordset::WriteColumn(const std::string& name, int16_t value) {
  if (edit_state_ != kEditInProgress) return false;
  const int i = FindColumn(name);
  return i >= 0 && WriteColumn(i, value);
}
bool CADORecordset::WriteColumn(const std::string& name, uint32_t value) {
  if (edit_state_ != kEditInProgress) return false;
  const int i = FindColumn(name);
  return i >= 0 && WriteColumn(i, value);
}
bool CADORecordset::WriteColumn(const std::string& name, double value) {
  if (edit_state_ != kEditInProgress) return false;
  const int i = FindColumn(name);
  return i >= 0 && WriteColumn(i, value);
}

bool CADORecordset::Commit() {
  if (edit_state_ != kEditInProgress) return true;
  edit_state_ = kEditNone;
  sql::RowChanges changes = std::move(pending_);
  pending_.clear();
  if (changes.empty()) return true;
  if (IsAtEnd() || result_.row_ids.empty()) {
    SetError(kCodeNoCurrentRow, kLayerSource,
             "Either BOF or EOF is True, or the current record has been deleted.");
    return false;
  }
  platform::Status s = database_->executor()->UpdateRow(*result_.table, result_.row_ids[position_],
                                                       changes);
  if (!s.ok()) {
    SetError(CodeForStatus(s), kEngineSource, s.message() + " in: " + statement_);
    return false;
  }
  // The row set shows what was written (binary columns again as references
  // into the file, not as bytes held here).
  std::vector<jet::Value> stored;
  if (database_->database()
          ->ReadRow(*result_.table, result_.row_ids[position_], jet::ReadOptions::LoadMemo(), &stored)
          .ok()) {
    std::vector<jet::Value>& row = result_.rows[position_];
    for (size_t i = 0; i < result_.source_columns.size(); ++i) {
      const int source = result_.source_columns[i];
      if (source >= 0 && static_cast<size_t>(source) < stored.size()) {
        row[i] = stored[static_cast<size_t>(source)];
      }
    }
  }
  return true;
}

bool CADORecordset::SaveBinaryColumn(const std::string& column, const std::string& file_name,
                                     std::string* path, std::string* failure) {
  platform::FileSystem* fs = platform::FileSystem::Default();
  if (failure != nullptr) failure->clear();
  // Without a file folder the name alone is used (never the root folder).
  *path = file_folder_.empty() ? file_name : file_folder_ + kFolderSeparator + file_name;
  const int index = FindColumn(column);
  const jet::Value* v = index < 0 ? nullptr : Cell(index);
  auto nothing = [&]() {
    // Tidying a file of that name from an earlier run or another library:
    // the emptied path is what stands for this column, and callers load
    // only the paths they are given.
    if (fs->FindFile(*path)) platform::IgnoreResult(fs->Delete(*path));
    path->clear();
    return false;
  };
  if (v == nullptr || v->is_null()) return nothing();
  const int source = result_.source_columns[static_cast<size_t>(index)];
  if (source < 0) return nothing();
  const jet::TableDef& table = *result_.table;
  const jet::ColumnDef& def = table.columns[static_cast<size_t>(source)];
  if (!IsBinaryType(def.type)) return nothing();

  std::unique_ptr<platform::RandomAccessFile> file;
  platform::Status s;
  if (v->kind() == jet::ValueKind::kBinary) {
    if (v->as_bytes().empty()) return nothing();
    s = fs->Open(*path, platform::OpenMode::kCreateOrTruncate, &file);
    if (s.ok()) {
      s = file->WriteAt(0, std::span<const uint8_t>(
                               reinterpret_cast<const uint8_t*>(v->as_bytes().data()),
                               v->as_bytes().size()));
    }
  } else if (v->kind() == jet::ValueKind::kLongValue) {
    jet::LongValueReader reader =
        database_->database()->OpenLongValue(table, static_cast<size_t>(source), v->as_long_value());
    if (reader.length() == 0) return nothing();
    s = fs->Open(*path, platform::OpenMode::kCreateOrTruncate, &file);
    // The pieces go to the file from the pages where they lie, up to
    // kBinaryPieceBytes of them in one gathered write (their pages held
    // until it is done).
    std::vector<std::span<const uint8_t>> parts;
    std::vector<jet::PageRef> pages;
    size_t gathered = 0;
    uint64_t written = 0;
    bool done = false;
    while (s.ok() && !done) {
      std::span<const uint8_t> piece;
      jet::PageRef page;
      s = reader.NextPiece(kBinaryPieceBytes, &piece, &page, &done);
      if (!s.ok()) break;
      if (!piece.empty()) {
        parts.push_back(piece);
        pages.push_back(std::move(page));
        gathered += piece.size();
      }
      if (gathered > 0 && (done || gathered >= kBinaryPieceBytes)) {
        s = file->WriteAtGathered(written, parts);
        written += gathered;
        gathered = 0;
        parts.clear();
        pages.clear();
      }
    }
  } else {
    return nothing();
  }
  file.reset();
  if (!s.ok()) {
    SetError(CodeForStatus(s), kEngineSource, s.message());
    if (failure != nullptr) *failure = s.message();
    return nothing();
  }
  return true;
}

bool CADORecordset::LoadBinaryColumn(const std::string& column, const std::string& path) {
  if (edit_state_ != kEditInProgress) {
    SetError(kCodeNotUpdatable, kLayerSource, "no row is being edited");
    return false;
  }
  platform::FileSystem* fs = platform::FileSystem::Default();
  std::unique_ptr<platform::RandomAccessFile> file;
  uint64_t size = 0;
  platform::Status s = fs->Open(path, platform::OpenMode::kReadOnly, &file);
  if (s.ok()) s = file->Size(&size);
  if (!s.ok()) {
    SetError(CodeForStatus(s), kEngineSource, s.message());
    return false;
  }
  const int index = FindColumn(column);
  if (index < 0) return false;
  sql::Datum value;
  if (IsLongBinary(index)) {
    // The file stays open and is read at Commit, piece by piece into the
    // pages that hold the value.
    value = sql::Datum::BinaryFrom(std::make_shared<FileBytes>(std::move(file), size));
  } else {
    std::string bytes(static_cast<size_t>(size), '\0');
    s = ReadWholeFile(file.get(), std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()),
                                                      bytes.size()));
    if (!s.ok()) {
      SetError(CodeForStatus(s), kEngineSource, s.message());
      return false;
    }
    file.reset();
    value = sql::Datum::Binary(std::move(bytes));
  }
  if (!StageWrite(index, value)) return false;
  const std::string stale =
      file_folder_.empty() ? FileNameOf(path) : file_folder_ + kFolderSeparator + FileNameOf(path);
  // Tidying only: a file left here is replaced or removed by the next save
  // of that name. A staged file is read through its open handle, also when
  // that was its name.
  if (fs->FindFile(stale)) platform::IgnoreResult(fs->Delete(stale));
  return true;
}

bool CADORecordset::IsLongBinary(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= result_.source_columns.size() ||
      result_.table == nullptr) {
    return false;
  }
  const int source = result_.source_columns[static_cast<size_t>(index)];
  return source >= 0 &&
         result_.table->columns[static_cast<size_t>(source)].type == jet::ColumnType::kLongBinary;
}

}  // namespace db
