#include "tools/sqlite_convert.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/ddl_writer.h"
#include "tools/sql_export.h"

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
    SqlExportOptions options;
    options.dialect = d;
    uint64_t rows = 0;
    s = ExportInserts(
        jet_db, def, options,
        [&](const std::string& statement) { return Exec(db, out, what, statement); }, &rows);
    if (!s.ok()) return s;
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
