#include "tools/sqlite_convert.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "tools/ddl_writer.h"
#include "tools/export_format.h"
#include "tools/sql_dialect.h"

namespace tools {
namespace {

using platform::Status;

struct CloseSqlite {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

Status Exec(sqlite3* db, const std::string& out, const std::string& what, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return Status::Ok();
  std::string text = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return Status::IoError(out + ": " + what + ": " + text);
}

struct FinalizeStatement {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

Status SqliteError(sqlite3* db, const std::string& out, const std::string& what) {
  return Status::IoError(out + ": " + what + ": " + sqlite3_errmsg(db));
}

// Binds v as parameter i so that the row stored is the one the SQLite
// literal of AppendValueLiteral (sql_dialect.h) gave when inserted as text:
// integers and Yes/No as integers; Single and Double as the same double
// (infinities kept, NaN NULL); Currency and Decimal as the literal's text,
// which the column's NUMERIC affinity reads with the same number parser as
// a literal; dates and GUIDs as their text; Text and Memo as text (a zero
// character kept); Binary and OLE as a blob, an empty one not NULL. *text
// holds bound text until the statement has run. REQUIRES: v is loaded.
int BindValue(sqlite3_stmt* st, int i, const jet::Value& v, std::string* text) {
  using jet::ValueKind;
  switch (v.kind()) {
    case ValueKind::kNull:
    case ValueKind::kLongValue:
    case ValueKind::kBinarySource:  // never read from a file, only written
      return sqlite3_bind_null(st, i);
    case ValueKind::kBool:
      return sqlite3_bind_int64(st, i, v.as_bool() ? 1 : 0);
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32:
      return sqlite3_bind_int64(st, i, v.as_int());
    case ValueKind::kFloat:
    case ValueKind::kDouble:
      if (std::isnan(v.as_double())) return sqlite3_bind_null(st, i);
      return sqlite3_bind_double(st, i, v.as_double());
    case ValueKind::kCurrency:
      text->clear();
      AppendCurrencyText(v.as_int(), text);
      break;
    case ValueKind::kDecimal:
      *text = v.as_decimal().ToString();
      break;
    case ValueKind::kDateTime:
      text->clear();
      if (!AppendDateIso(v.as_double(), text)) return sqlite3_bind_null(st, i);
      break;
    case ValueKind::kGuid:
      *text = v.GuidString();
      break;
    case ValueKind::kText: {
      // A non-null pointer: an empty text is text, not NULL.
      const std::string_view s = v.as_text();
      return sqlite3_bind_text(st, i, s.empty() ? "" : s.data(), static_cast<int>(s.size()),
                               SQLITE_STATIC);
    }
    case ValueKind::kBinary: {
      const std::string_view b = v.as_bytes();
      return sqlite3_bind_blob(st, i, b.empty() ? "" : b.data(), static_cast<int>(b.size()),
                               SQLITE_STATIC);
    }
  }
  return sqlite3_bind_text(st, i, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
}

using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Rows per INSERT: one statement run per row costs SQLite about as much
// again as storing the row.
constexpr size_t kRowsPerStatement = 50;
// Rows held for a statement stop at this many bytes of text and binary
// values, so a table of large OLE values is not held many rows at a time.
constexpr size_t kHeldBytes = 1 << 20;

// INSERT INTO "t" ("a", "b") VALUES (?, ?), ... for rows rows: names as
// quoted identifiers, every value a parameter.
std::string InsertSql(const jet::TableDef& table, size_t rows) {
  const SqlDialect d = SqlDialect::kSqlite;
  std::string sql = "INSERT INTO " + QuoteIdentifier(table.name, d) + " (";
  std::string row = "(";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    sql += i ? ", " : "";
    sql += QuoteIdentifier(table.columns[i].name, d);
    row += i ? ", ?" : "?";
  }
  sql += ") VALUES ";
  row += ")";
  for (size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + row;
  return sql;
}

size_t HeldBytes(const std::vector<jet::Value>& values) {
  size_t bytes = 0;
  for (const jet::Value& v : values) {
    if (v.kind() == jet::ValueKind::kText || v.kind() == jet::ValueKind::kBinary) {
      bytes += v.as_bytes().size();
    }
  }
  return bytes;
}

// Every row of table, in table order, through prepared INSERTs of
// kRowsPerStatement rows (fewer where SQLite allows fewer parameters), the
// rest one row at a time; *rows: rows written.
Status InsertRows(jet::Database& jet_db, const std::shared_ptr<const jet::TableDef>& table,
                  sqlite3* db, const std::string& out, const std::string& what, uint64_t* rows) {
  const size_t columns = std::max<size_t>(table->columns.size(), 1);
  const size_t parameters = static_cast<size_t>(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  const size_t batch = std::clamp<size_t>(parameters / columns, 1, kRowsPerStatement);
  Statement one, many;
  for (auto [statement, count] : {std::pair{&one, size_t{1}}, std::pair{&many, batch}}) {
    const std::string sql = InsertSql(*table, count);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
      return SqliteError(db, out, what);
    }
    statement->reset(raw);
  }

  std::unique_ptr<jet::TableCursor> cursor;
  Status s = jet_db.OpenCursor(table, jet::ReadOptions::LoadLongValues(), &cursor);
  if (!s.ok()) return s;
  // The rows bound to the statement and the text made for their values:
  // bound in place, they must stay until the statement has run.
  std::vector<std::vector<jet::Value>> held(batch);
  std::vector<std::string> texts(batch * columns);
  size_t held_rows = 0;
  size_t held_bytes = 0;
  // Runs st with the held rows from first on, count of them.
  auto run = [&](sqlite3_stmt* st, size_t first, size_t count) {
    for (size_t r = 0; r < count; ++r) {
      const std::vector<jet::Value>& values = held[first + r];
      for (size_t c = 0; c < values.size(); ++c) {
        const size_t at = r * columns + c;
        if (BindValue(st, static_cast<int>(at + 1), values[c], &texts[at]) != SQLITE_OK) {
          return SqliteError(db, out, what);
        }
      }
    }
    if (sqlite3_step(st) != SQLITE_DONE) return SqliteError(db, out, what);
    sqlite3_reset(st);
    return Status::Ok();
  };
  // The held rows one at a time.
  auto run_each = [&]() {
    for (size_t r = 0; r < held_rows; ++r) {
      Status e = run(one.get(), r, 1);
      if (!e.ok()) return e;
    }
    return Status::Ok();
  };

  uint64_t n = 0;
  bool row = false;
  while ((s = cursor->Next(&row)).ok() && row) {
    held[held_rows] = cursor->values();
    held_bytes += HeldBytes(held[held_rows]);
    ++held_rows;
    ++n;
    if (held_rows == batch || held_bytes >= kHeldBytes) {
      s = held_rows == batch ? run(many.get(), 0, batch) : run_each();
      if (!s.ok()) return s;
      held_rows = 0;
      held_bytes = 0;
    }
  }
  if (!s.ok()) return s;
  s = run_each();
  if (!s.ok()) return s;
  *rows = n;
  return Status::Ok();
}

Status Fill(jet::Database& jet_db, sqlite3* db, const std::string& out, ConvertStats* stats) {
  const SqlDialect d = SqlDialect::kSqlite;
  std::vector<Relationship> relationships;
  Status s = ReadRelationships(jet_db, &relationships);
  if (!s.ok()) return s;
  // The file is a temporary until it is complete: no journal needed.
  s = Exec(db, out, "setting up", "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
  if (!s.ok()) return s;
  for (const std::string& name : jet_db.TableNames(false)) {
    std::shared_ptr<const jet::TableDef> def;
    s = jet_db.GetTable(name, &def);
    if (!s.ok()) return s;
    const TableDdl ddl = MakeTableDdl(*def, relationships, d);
    const std::string what = "table '" + name + "'";
    s = Exec(db, out, what, ddl.create_table);
    if (!s.ok()) return s;
    uint64_t rows = 0;
    s = InsertRows(jet_db, def, db, out, what, &rows);
    if (!s.ok()) return s;
    for (const std::string& counter : CounterStatements(*def, d)) {
      s = Exec(db, out, what, counter);
      if (!s.ok()) return s;
    }
    // Indexes after the rows: one sort each instead of a tree grown row by row.
    for (const std::string& index : ddl.create_indexes) {
      s = Exec(db, out, what, index);
      if (!s.ok()) return s;
    }
    ++stats->tables;
    stats->rows += rows;
  }
  return Exec(db, out, "commit", "COMMIT");
}

}  // namespace

Status ConvertToSqlite(jet::Database& jet_db, const std::string& out, ConvertStats* stats) {
  *stats = ConvertStats();
  struct stat st;
  if (::lstat(out.c_str(), &st) == 0) {
    return Status::AlreadyExists(out + ": the file is there; convert writes only a new one");
  }
  std::string temp = out + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return Status::IoError(out + ": cannot create a temporary file beside it: " + std::strerror(errno));
  ::close(fd);
  temp.assign(name.data());

  Status s;
  {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(temp.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, CloseSqlite> db(raw);
    if (rc != SQLITE_OK) {
      s = Status::IoError(temp + ": " + (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    } else {
      s = Fill(jet_db, db.get(), out, stats);
    }
  }
  if (s.ok()) {
    fd = ::open(temp.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
      s = Status::IoError(temp + ": cannot sync: " + std::strerror(errno));
    }
    if (fd >= 0) ::close(fd);
  }
  // link() refuses an existing name, so an `out` made meanwhile is kept.
  if (s.ok() && ::link(temp.c_str(), out.c_str()) != 0) {
    s = errno == EEXIST ? Status::AlreadyExists(out + ": the file is there; convert writes only a new one")
                        : Status::IoError(out + ": cannot create: " + std::strerror(errno));
  }
  ::unlink(temp.c_str());
  return s;
}

}  // namespace tools
