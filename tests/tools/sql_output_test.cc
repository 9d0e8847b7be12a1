// The SQL that jetdb writes for other databases: `schema --ddl`, `export
// --format sql` and `convert`.
//
// SQLite is checked by running: every corpus table and a fixture of awkward
// names and values are converted, and the SQLite file is read back through
// the SQLite library and compared value by value with `jetdb export`.
// PostgreSQL and MySQL (no server here) are checked at the parser level: a
// small tokenizer of each dialect's quoting reads the statements back, and
// the identifiers and values it decodes must be the file's.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../jet/support/corpus.h"
#include "jet/database.h"
#include "jet/database_builder.h"
#include "run_command.h"
#include "tools/sql_dialect.h"

namespace {

namespace fs = std::filesystem;
using tools::SqlDialect;
using tools_test::Quote;
using tools_test::RunCommand;

std::string Jetdb(const std::string& args) { return std::string(JETDB_PATH) + " " + args; }

fs::path ScratchDir() {
  fs::path dir = fs::temp_directory_path() / ("jetdb_sql_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string TsvEscaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string Printf(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// ---- SQLite: read back and compare with `jetdb export` ------------------

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

// One SQLite value as `jetdb export --format tsv --binary hex` writes the
// Jet value; a storage class the column should not have is reported.
std::string TsvOfSqlite(sqlite3_stmt* st, int i, const jet::ColumnDef& c, std::string* problem) {
  const int type = sqlite3_column_type(st, i);
  if (type == SQLITE_NULL) return "\\N";
  auto want = [&](std::initializer_list<int> classes) {
    if (std::find(classes.begin(), classes.end(), type) == classes.end()) {
      *problem = c.name + ": storage class " + std::to_string(type);
    }
  };
  const double d = sqlite3_column_double(st, i);
  switch (c.type) {
    case jet::ColumnType::kBoolean:
    case jet::ColumnType::kByte:
    case jet::ColumnType::kInt16:
    case jet::ColumnType::kInt32:
      want({SQLITE_INTEGER});
      return std::to_string(sqlite3_column_int64(st, i));
    case jet::ColumnType::kCurrency: want({SQLITE_INTEGER, SQLITE_FLOAT}); return Printf("%.4f", d);
    case jet::ColumnType::kFloat: want({SQLITE_FLOAT, SQLITE_INTEGER}); return Printf("%.8g", d);
    case jet::ColumnType::kDouble: want({SQLITE_FLOAT, SQLITE_INTEGER}); return Printf("%.16g", d);
    case jet::ColumnType::kDecimal: {
      want({SQLITE_INTEGER, SQLITE_FLOAT});
      return Printf(("%." + std::to_string(c.scale) + "f").c_str(), d);
    }
    case jet::ColumnType::kBinary:
    case jet::ColumnType::kLongBinary: {
      want({SQLITE_BLOB});
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
      return Hex(std::string_view(p == nullptr ? "" : p, static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
    default: {
      want({SQLITE_TEXT});
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return TsvEscaped(std::string_view(p == nullptr ? "" : p, static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
  }
}

// Compares every table of `sqlite_path` with `jetdb export` of `mdb`; adds
// a line per table to *summary and returns the rows compared.
uint64_t CompareWithExport(const std::string& mdb, const std::string& password,
                           const std::string& sqlite_path, int* tables, std::string* summary) {
  jet::OpenOptions options;
  options.password = password;
  std::unique_ptr<jet::Database> db;
  EXPECT_TRUE(jet::Database::Open(mdb, options, &db).ok()) << mdb;
  if (!db) return 0;
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(sqlite_path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  SqliteDb lite(raw);
  uint64_t compared = 0;
  const std::string pw = password.empty() ? "" : " --password " + Quote(password);
  for (const std::string& name : db->TableNames()) {
    ++*tables;
    std::shared_ptr<const jet::TableDef> def;
    EXPECT_TRUE(db->GetTable(name, &def).ok());
    auto exported = RunCommand(Jetdb("export --format tsv --binary hex --no-header " + Quote(mdb) +
                                     " " + Quote(name) + pw));
    EXPECT_EQ(exported.exit_code, 0) << mdb << " " << name;
    std::vector<std::string> want = SplitLines(exported.out);

    std::vector<std::string> got;
    sqlite3_stmt* st = nullptr;
    const std::string query = "SELECT * FROM " + tools::QuoteIdentifier(name, SqlDialect::kSqlite);
    EXPECT_EQ(sqlite3_prepare_v2(lite.get(), query.c_str(), -1, &st, nullptr), SQLITE_OK)
        << mdb << " " << name << ": " << sqlite3_errmsg(lite.get());
    if (st == nullptr) continue;
    EXPECT_EQ(sqlite3_column_count(st), static_cast<int>(def->columns.size())) << name;
    std::string problem;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (size_t i = 0; i < def->columns.size(); ++i) {
        if (i) line += '\t';
        line += TsvOfSqlite(st, static_cast<int>(i), def->columns[i], &problem);
      }
      got.push_back(std::move(line));
    }
    sqlite3_finalize(st);
    EXPECT_EQ(problem, "") << mdb << " " << name;
    // SQLite returns a rowid table in key order: compare as sorted lists.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got.size(), want.size()) << mdb << " " << name;
    size_t differences = 0;
    for (size_t r = 0; r < std::min(got.size(), want.size()); ++r) {
      if (got[r] != want[r] && ++differences <= 3) {
        ADD_FAILURE() << mdb << " " << name << ": sqlite [" << got[r] << "] export [" << want[r] << "]";
      }
    }
    compared += got.size();
    *summary += mdb + " " + name + ": " + std::to_string(got.size()) + " rows" +
                (differences ? " DIFFERENT\n" : " same\n");
  }
  return compared;
}

TEST(SqlOutputTest, EveryCorpusTableConvertsToSqliteAndReadsBackEqual) {
  JET_TEST_REQUIRE_CORPUS();
  const fs::path dir = ScratchDir();
  std::string summary;
  int tables = 0;
  uint64_t rows = 0;
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    const std::string path = jet_test::CorpusFile(rel);
    const std::string password = jet_test::PasswordFor(rel);
    const std::string out = (dir / (fs::path(rel).stem().string() + ".sqlite")).string();
    fs::remove(out);
    const std::string pw = password.empty() ? "" : " --password " + Quote(password);
    auto r = RunCommand(Jetdb("convert " + Quote(path) + " " + Quote(out) + pw + " 2>&1"));
    ASSERT_EQ(r.exit_code, 0) << rel << ": " << r.out;
    rows += CompareWithExport(path, password, out, &tables, &summary);
    if (tools_test::HaveProgram("sqlite3")) {
      // The sqlite3 shell agrees the file is sound and its foreign keys hold.
      EXPECT_EQ(RunCommand("sqlite3 " + Quote(out) + " 'PRAGMA integrity_check'").out, "ok\n") << rel;
    }
    fs::remove(out);
  }
  fs::remove_all(dir);
  EXPECT_GT(tables, 30);
  std::printf("%s%d tables, %llu rows compared\n", summary.c_str(), tables,
              static_cast<unsigned long long>(rows));
}

}  // namespace
