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
#include <set>
#include <cctype>

#include "../jet/support/corpus.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "run_command.h"
#include "tools/export_format.h"
#include "tools/sql_dialect.h"

namespace {

namespace fs = std::filesystem;
using tools::SqlDialect;
using tools_test::Jetdb;
using tools_test::Quote;
using tools_test::RunCommand;

fs::path ScratchDir() { return tools_test::ScratchDir("sql"); }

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
      EXPECT_EQ(RunCommand("sqlite3 " + Quote(out) + " 'PRAGMA foreign_key_check'").out, "") << rel;
    }
    fs::remove(out);
  }
  EXPECT_GT(tables, 30);
  std::printf("%s%d tables, %llu rows compared\n", summary.c_str(), tables,
              static_cast<unsigned long long>(rows));
}

}  // namespace

namespace {

// ---- A fixture of awkward names and values --------------------------------

constexpr char kParent[] = "it's \"odd\" tablé";
constexpr char kChild[] = "kid \"rows\" ñ";

jet::Value GuidValue() {
  std::array<uint8_t, 16> g{};
  for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint8_t>(0x10 * i + 1);
  return jet::Value::Guid(g);
}

jet::Value DecimalValue() {
  jet::Decimal d;
  d.negative = true;
  d.precision = 10;
  d.scale = 3;
  d.low = 1234567;  // -1234.567
  return jet::Value::FromDecimal(d);
}

// Rows of the parent table (id left to the counter: 1, 2, 3).
std::vector<std::vector<jet::Value>> ParentRows() {
  using jet::Value;
  std::string ole(300, '\0');
  for (size_t i = 0; i < ole.size(); ++i) ole[i] = static_cast<char>(i * 7);
  return {
      {Value::Null(), Value::Text("O'Brien \"q\" \\n"), Value::Text("line1\nline2\\back 'x'"),
       Value::Binary(std::string("\0\x01\xff'", 4)), Value::Binary(ole), Value::DateTime(45000.5),
       Value::Currency(-12345678), Value::Bool(true), Value::Byte(255), Value::Int16(-32768),
       Value::Float(0.1f), Value::Double(1e300), GuidValue(), DecimalValue()},
      {Value::Null(), Value::Text("élan 中文\ttab"), Value::Null(), Value::Null(), Value::Null(),
       Value::Null(), Value::Null(), Value::Bool(false), Value::Null(), Value::Null(), Value::Null(),
       Value::Null(), Value::Null(), Value::Null()},
      {Value::Null(), Value::Text(""), Value::Text("\\"), Value::Binary(""), Value::Binary(""),
       Value::DateTime(-1.25), Value::Currency(5), Value::Bool(true), Value::Byte(0),
       Value::Int16(7), Value::Float(-3.5f), Value::Double(-0.000123456789012345),
       Value::Null(), Value::Null()},
  };
}

// A new file with the two tables, their rows and a relationship between
// them (cascading deletes).
std::string MakeFixture() {
  using jet::ColumnType;
  const std::string path = (ScratchDir() / "awkward.mdb").string();
  fs::remove(path);
  jet::CreateDatabaseOptions create;
  jet::NewTable parent{kParent,
                       {{"id", ColumnType::kInt32, 0, true},
                        {"na\"me", ColumnType::kText, 40},
                        {"mémo", ColumnType::kMemo},
                        {"blob bin", ColumnType::kBinary, 16},
                        {"ole", ColumnType::kLongBinary},
                        {"when", ColumnType::kDateTime},
                        {"price", ColumnType::kCurrency},
                        {"flag", ColumnType::kBoolean},
                        {"b", ColumnType::kByte},
                        {"i16", ColumnType::kInt16},
                        {"f", ColumnType::kFloat},
                        {"d", ColumnType::kDouble},
                        {"g", ColumnType::kGuid},
                        {"dec", ColumnType::kDecimal, 0, false, 10, 3}},
                       {{"pk", {"id"}, true},
                        {"name's", {"na\"me"}, false, true},
                        {"by when", {"when", "price"}, false, false, false, false, {true}}}};
  jet::NewTable child{kChild,
                      {{"parent", ColumnType::kInt32}, {"note", ColumnType::kText, 10}},
                      {{"by parent", {"parent"}}}};
  create.tables = {parent, child};
  platform::Status created = jet::CreateDatabase(path, create);
  EXPECT_TRUE(created.ok()) << created.ToString();
  jet::OpenOptions options;
  options.writable = true;
  std::unique_ptr<jet::Database> db;
  EXPECT_TRUE(jet::Database::Open(path, options, &db).ok());
  if (!db) return path;
  EXPECT_TRUE(db->Begin().ok());
  for (std::vector<jet::Value> row : ParentRows()) {
    jet::RowId id;
    platform::Status s = db->Insert(kParent, &row, &id);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  for (int parent_id : {1, 3}) {
    std::vector<jet::Value> row{jet::Value::Int32(parent_id), jet::Value::Text("n")};
    jet::RowId id;
    EXPECT_TRUE(db->Insert(kChild, &row, &id).ok());
  }
  // The relationship as Access stores it: one row per column pair.
  std::shared_ptr<const jet::TableDef> rel;
  EXPECT_TRUE(db->GetTable("MSysRelationships", &rel).ok());
  std::vector<jet::Value> row(rel->columns.size());
  auto set = [&](const char* column, jet::Value v) { row[rel->ColumnIndex(column)] = std::move(v); };
  set("szRelationship", jet::Value::Text("parent's \"kids\""));
  set("grbit", jet::Value::Int32(0x1000));
  set("ccolumn", jet::Value::Int32(1));
  set("icolumn", jet::Value::Int32(0));
  set("szObject", jet::Value::Text(kChild));
  set("szColumn", jet::Value::Text("parent"));
  set("szReferencedObject", jet::Value::Text(kParent));
  set("szReferencedColumn", jet::Value::Text("id"));
  jet::RowId id;
  platform::Status s = db->Insert("MSysRelationships", &row, &id);
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_TRUE(db->Commit().ok());
  return path;
}

// ---- A tokenizer of each dialect's quoting ----------------------------

struct Token {
  enum Kind { kIdent, kString, kBinary, kNumber, kWord, kPunct } kind;
  std::string text;  // identifiers and strings decoded; binaries as bytes
};

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Splits SQL text into tokens the way the dialect's parser reads quotes;
// *error says where it could not (an unterminated quote, an escape we
// never write, a MySQL plain string holding a backslash, whose meaning
// depends on the server's mode).
std::vector<Token> Tokenize(const std::string& sql, SqlDialect d, std::string* error) {
  std::vector<Token> out;
  size_t i = 0;
  auto quoted = [&](char q, bool backslash_escapes, std::string* text) {
    ++i;
    while (i < sql.size()) {
      char c = sql[i];
      if (c == q) {
        if (i + 1 < sql.size() && sql[i + 1] == q) {
          text->push_back(q);
          i += 2;
          continue;
        }
        ++i;
        return true;
      }
      if (c == '\\' && backslash_escapes) {
        if (i + 1 >= sql.size() || (sql[i + 1] != '\\' && sql[i + 1] != '\'')) return false;
        text->push_back(sql[i + 1]);
        i += 2;
        continue;
      }
      if (c == '\\' && d == SqlDialect::kMysql) return false;
      text->push_back(c);
      ++i;
    }
    return false;
  };
  while (i < sql.size() && error->empty()) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = sql.find('\n', i);
      if (i == std::string::npos) i = sql.size();
    } else if ((c == '"' && d != SqlDialect::kMysql) || (c == '`' && d == SqlDialect::kMysql)) {
      Token t{Token::kIdent, {}};
      if (!quoted(c, false, &t.text)) *error = "identifier at " + std::to_string(i);
      out.push_back(std::move(t));
    } else if (c == '\'') {
      Token t{Token::kString, {}};
      if (!quoted('\'', false, &t.text)) *error = "string at " + std::to_string(i);
      out.push_back(std::move(t));
    } else if (c == 'E' && d == SqlDialect::kPostgres && i + 1 < sql.size() && sql[i + 1] == '\'') {
      ++i;
      Token t{Token::kString, {}};
      if (!quoted('\'', true, &t.text)) *error = "E string at " + std::to_string(i);
      out.push_back(std::move(t));
    } else if (c == 'X' && i + 1 < sql.size() && sql[i + 1] == '\'' && d != SqlDialect::kPostgres) {
      ++i;
      std::string hex;
      if (!quoted('\'', false, &hex)) *error = "hex at " + std::to_string(i);
      out.push_back({Token::kBinary, Unhex(hex)});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t end = i;
      while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) ||
                                  sql[end] == '.' ||
                                  ((sql[end] == '+' || sql[end] == '-') && (sql[end - 1] == 'e')))) {
        ++end;
      }
      out.push_back({Token::kNumber, sql.substr(i, end - i)});
      i = end;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = i;
      while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
      out.push_back({Token::kWord, sql.substr(i, end - i)});
      i = end;
    } else {
      out.push_back({Token::kPunct, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

// The rows of the INSERT statements of a script, each value decoded to
// "NULL", "n:<number text>", "s:<text>" or "b:<hex>"; booleans as n:1/n:0.
// *names gets the table and column identifiers of the first statement.
std::vector<std::vector<std::string>> DecodeInserts(const std::vector<Token>& t, SqlDialect d,
                                                    std::vector<std::string>* names,
                                                    std::string* error) {
  std::vector<std::vector<std::string>> rows;
  size_t i = 0;
  auto at = [&](Token::Kind kind, const char* text) {
    return i < t.size() && t[i].kind == kind && (text == nullptr || t[i].text == text);
  };
  auto fail = [&](const std::string& what) {
    if (error->empty()) *error = what + " at token " + std::to_string(i);
  };
  while (i < t.size() && error->empty()) {
    const bool row_insert = at(Token::kWord, "INSERT") && i + 2 < t.size() &&
                            t[i + 2].kind == Token::kIdent;
    if (!row_insert) {
      while (i < t.size() && !at(Token::kPunct, ";")) ++i;  // another statement (sqlite_sequence)
      ++i;
      continue;
    }
    ++i;
    if (!at(Token::kWord, "INTO")) return fail("INTO"), rows;
    ++i;
    std::vector<std::string> these;
    these.push_back(t[i++].text);
    if (!at(Token::kPunct, "(")) return fail("("), rows;
    do {
      ++i;
      if (!at(Token::kIdent, nullptr)) return fail("column"), rows;
      these.push_back(t[i++].text);
    } while (at(Token::kPunct, ","));
    if (!at(Token::kPunct, ")")) return fail(")"), rows;
    ++i;
    if (names->empty()) *names = these;
    if (!at(Token::kWord, "VALUES")) return fail("VALUES"), rows;
    ++i;
    do {
      if (at(Token::kPunct, ",")) ++i;
      if (!at(Token::kPunct, "(")) return fail("row"), rows;
      std::vector<std::string> row;
      do {
        ++i;
        std::string sign;
        if (at(Token::kPunct, "-")) {
          sign = "-";
          ++i;
        }
        if (at(Token::kNumber, nullptr)) {
          row.push_back("n:" + sign + t[i++].text);
        } else if (at(Token::kWord, "NULL")) {
          row.push_back("NULL"), ++i;
        } else if (d == SqlDialect::kPostgres && (at(Token::kWord, "TRUE") || at(Token::kWord, "FALSE"))) {
          row.push_back(t[i++].text == "TRUE" ? "n:1" : "n:0");
        } else if (at(Token::kString, nullptr)) {
          row.push_back("s:" + t[i++].text);
        } else if (at(Token::kBinary, nullptr)) {
          row.push_back("b:" + Hex(t[i++].text));
        } else if (d == SqlDialect::kMysql && at(Token::kWord, "_utf8mb4") && i + 1 < t.size() &&
                   t[i + 1].kind == Token::kBinary) {
          row.push_back("s:" + t[i + 1].text), i += 2;
        } else if (d == SqlDialect::kPostgres && at(Token::kWord, "decode") && i + 5 < t.size() &&
                   t[i + 2].kind == Token::kString && t[i + 4].text == "hex" && t[i + 5].text == ")") {
          row.push_back("b:" + t[i + 2].text), i += 6;
        } else {
          return fail("value"), rows;
        }
      } while (at(Token::kPunct, ","));
      if (!at(Token::kPunct, ")")) return fail("end of row"), rows;
      ++i;
      rows.push_back(std::move(row));
    } while (at(Token::kPunct, ","));
    if (!at(Token::kPunct, ";")) return fail(";"), rows;
    ++i;
  }
  return rows;
}

// What a fixture value must decode to.
std::string Expected(const jet::Value& v) {
  switch (v.kind()) {
    case jet::ValueKind::kNull: return "NULL";
    case jet::ValueKind::kBool: return v.as_bool() ? "n:1" : "n:0";
    case jet::ValueKind::kFloat:
    case jet::ValueKind::kDouble: return "n:" + Printf("%.17g", v.as_double());
    case jet::ValueKind::kCurrency: {
      const int64_t i = v.as_int();
      return "n:" + Printf("%.4f", static_cast<double>(i) / 10000);
    }
    case jet::ValueKind::kDecimal: return "n:" + v.as_decimal().ToString();
    case jet::ValueKind::kDateTime: return "s:" + tools::FormatDateIso(v.as_double());
    case jet::ValueKind::kGuid: return "s:" + v.GuidString();
    case jet::ValueKind::kText: return "s:" + std::string(v.as_text());
    case jet::ValueKind::kBinary: return "b:" + Hex(v.as_bytes());
    default: return "n:" + std::to_string(v.as_int());
  }
}

// Numbers compared by value (a double must come back to the same bits).
std::string Normalised(const std::string& decoded) {
  if (decoded.rfind("n:", 0) != 0) return decoded;
  return "n:" + Printf("%.17g", std::strtod(decoded.c_str() + 2, nullptr));
}

class SqlDialectTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SqlDialectTest, FixtureInsertsDecodeToTheRows) {
  SqlDialect d;
  ASSERT_TRUE(tools::ParseSqlDialect(GetParam(), &d));
  const std::string path = MakeFixture();
  auto r = RunCommand(Jetdb("export --format sql --dialect " + std::string(GetParam()) + " " +
                            Quote(path) + " " + Quote(kParent)));
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("BEGIN;\n", 0), 0u);
  EXPECT_NE(r.out.find("\nCOMMIT;\n"), std::string::npos);
  std::string error;
  const std::vector<Token> tokens = Tokenize(r.out, d, &error);
  ASSERT_EQ(error, "") << r.out;
  std::vector<std::string> names;
  const auto rows = DecodeInserts(tokens, d, &names, &error);
  ASSERT_EQ(error, "") << r.out;
  const std::vector<std::string> want_names = {kParent, "id", "na\"me", "mémo", "blob bin", "ole",
                                               "when", "price", "flag", "b", "i16", "f", "d", "g",
                                               "dec"};
  EXPECT_EQ(names, want_names);
  const auto fixture = ParentRows();
  ASSERT_EQ(rows.size(), fixture.size());
  for (size_t n = 0; n < rows.size(); ++n) {
    ASSERT_EQ(rows[n].size(), fixture[n].size());
    EXPECT_EQ(rows[n][0], "n:" + std::to_string(n + 1));  // the counter's numbers
    for (size_t c = 1; c < rows[n].size(); ++c) {
      EXPECT_EQ(Normalised(rows[n][c]), Normalised(Expected(fixture[n][c])))
          << GetParam() << " row " << n << " column " << want_names[c + 1];
    }
  }
}

TEST_P(SqlDialectTest, DdlTokenizesWithTheFileNames) {
  SqlDialect d;
  ASSERT_TRUE(tools::ParseSqlDialect(GetParam(), &d));
  const std::string path = MakeFixture();
  auto r = RunCommand(Jetdb("schema --ddl " + std::string(GetParam()) + " " + Quote(path)));
  ASSERT_EQ(r.exit_code, 0);
  std::string error;
  const std::vector<Token> tokens = Tokenize(r.out, d, &error);
  ASSERT_EQ(error, "") << r.out;
  // Every identifier is a name of the file (indexes: "<table>_<index>").
  const std::set<std::string> names = {
      kParent, "id", "na\"me", "mémo", "blob bin", "ole", "when", "price", "flag", "b", "i16", "f",
      "d", "g", "dec", kChild, "parent", "note", "parent's \"kids\"",
      std::string(kParent) + "_name's", std::string(kParent) + "_by when",
      std::string(kChild) + "_by parent"};
  int statements = 0;
  int depth = 0;
  for (const Token& t : tokens) {
    if (t.kind == Token::kIdent) {
      EXPECT_EQ(names.count(t.text), 1u) << GetParam() << ": " << t.text;
    }
    EXPECT_NE(t.kind, Token::kString) << GetParam() << ": no literal belongs in the DDL";
    if (t.text == "(" && t.kind == Token::kPunct) ++depth;
    if (t.text == ")" && t.kind == Token::kPunct) --depth;
    if (t.text == ";" && t.kind == Token::kPunct) {
      EXPECT_EQ(depth, 0);
      ++statements;
    }
  }
  // Two tables, three indexes, and for the servers the foreign key.
  EXPECT_EQ(statements, d == SqlDialect::kSqlite ? 5 : 6);
}

INSTANTIATE_TEST_SUITE_P(Dialects, SqlDialectTest, ::testing::Values("sqlite", "postgres", "mysql"));

constexpr char kSqliteDdl[] = R"ddl(CREATE TABLE "it's ""odd"" tablé" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "na""me" TEXT,
  "mémo" TEXT,
  "blob bin" BLOB,
  "ole" BLOB,
  "when" DATETIME,
  "price" NUMERIC(19,4),
  "flag" BOOLEAN NOT NULL,
  "b" INTEGER,
  "i16" INTEGER,
  "f" REAL,
  "d" REAL,
  "g" TEXT,
  "dec" NUMERIC(10,3)
);
CREATE UNIQUE INDEX "it's ""odd"" tablé_name's" ON "it's ""odd"" tablé" ("na""me");
CREATE INDEX "it's ""odd"" tablé_by when" ON "it's ""odd"" tablé" ("when" DESC, "price");

CREATE TABLE "kid ""rows"" ñ" (
  "parent" INTEGER,
  "note" TEXT,
  CONSTRAINT "parent's ""kids""" FOREIGN KEY ("parent") REFERENCES "it's ""odd"" tablé" ("id") ON DELETE CASCADE
);
CREATE INDEX "kid ""rows"" ñ_by parent" ON "kid ""rows"" ñ" ("parent");

)ddl";

constexpr char kPostgresDdl[] = R"ddl(CREATE TABLE "it's ""odd"" tablé" (
  "id" INTEGER GENERATED BY DEFAULT AS IDENTITY,
  "na""me" VARCHAR(40),
  "mémo" TEXT,
  "blob bin" BYTEA,
  "ole" BYTEA,
  "when" TIMESTAMP,
  "price" NUMERIC(19,4),
  "flag" BOOLEAN NOT NULL,
  "b" SMALLINT,
  "i16" SMALLINT,
  "f" REAL,
  "d" DOUBLE PRECISION,
  "g" UUID,
  "dec" NUMERIC(10,3),
  PRIMARY KEY ("id")
);
CREATE UNIQUE INDEX "it's ""odd"" tablé_name's" ON "it's ""odd"" tablé" ("na""me");
CREATE INDEX "it's ""odd"" tablé_by when" ON "it's ""odd"" tablé" ("when" DESC, "price");

CREATE TABLE "kid ""rows"" ñ" (
  "parent" INTEGER,
  "note" VARCHAR(10)
);
CREATE INDEX "kid ""rows"" ñ_by parent" ON "kid ""rows"" ñ" ("parent");

ALTER TABLE "kid ""rows"" ñ" ADD CONSTRAINT "parent's ""kids""" FOREIGN KEY ("parent") REFERENCES "it's ""odd"" tablé" ("id") ON DELETE CASCADE;
)ddl";

constexpr char kMysqlDdl[] = R"ddl(CREATE TABLE `it's "odd" tablé` (
  `id` INT AUTO_INCREMENT,
  `na"me` VARCHAR(40),
  `mémo` LONGTEXT,
  `blob bin` VARBINARY(16),
  `ole` LONGBLOB,
  `when` DATETIME,
  `price` NUMERIC(19,4),
  `flag` BOOLEAN NOT NULL,
  `b` TINYINT UNSIGNED,
  `i16` SMALLINT,
  `f` FLOAT,
  `d` DOUBLE,
  `g` CHAR(38),
  `dec` NUMERIC(10,3),
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
CREATE UNIQUE INDEX `it's "odd" tablé_name's` ON `it's "odd" tablé` (`na"me`);
CREATE INDEX `it's "odd" tablé_by when` ON `it's "odd" tablé` (`when` DESC, `price`);

CREATE TABLE `kid "rows" ñ` (
  `parent` INT,
  `note` VARCHAR(10)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
CREATE INDEX `kid "rows" ñ_by parent` ON `kid "rows" ñ` (`parent`);

ALTER TABLE `kid "rows" ñ` ADD CONSTRAINT `parent's "kids"` FOREIGN KEY (`parent`) REFERENCES `it's "odd" tablé` (`id`) ON DELETE CASCADE;
)ddl";

struct DdlCase {
  const char* dialect;
  const char* script;
};

// The whole script for the fixture, statement by statement.
TEST(SqlOutputTest, FixtureDdlPerDialect) {
  const std::string path = MakeFixture();
  const DdlCase cases[] = {
      {"sqlite", kSqliteDdl},
      {"postgres", kPostgresDdl},
      {"mysql", kMysqlDdl},
  };
  for (const DdlCase& c : cases) {
    auto r = RunCommand(Jetdb("schema --ddl " + std::string(c.dialect) + " " + Quote(path)));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.script) << c.dialect;
  }
}

TEST(SqlOutputTest, FixtureConvertsToSqliteAndReadsBackEqual) {
  const std::string path = MakeFixture();
  const std::string out = (ScratchDir() / "awkward.sqlite").string();
  fs::remove(out);
  auto r = RunCommand(Jetdb("convert " + Quote(path) + " " + Quote(out) + " 2>&1"));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("2 tables, 5 rows"), std::string::npos) << r.out;
  int tables = 0;
  std::string summary;
  EXPECT_EQ(CompareWithExport(path, "", out, &tables, &summary), 5u);
  EXPECT_EQ(tables, 2);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(out.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  SqliteDb lite(raw);
  auto rows = [&](const std::string& query) {
    std::vector<std::string> got;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(lite.get(), query.c_str(), -1, &st, nullptr), SQLITE_OK) << query;
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        line += (i ? "|" : "") + std::string(p == nullptr ? "NULL" : p);
      }
      got.push_back(line);
    }
    sqlite3_finalize(st);
    return got;
  };
  EXPECT_EQ(rows("SELECT name, \"unique\", origin FROM pragma_index_list('it''s \"odd\" tablé') ORDER BY name"),
            (std::vector<std::string>{"it's \"odd\" tablé_by when|0|c",
                                      "it's \"odd\" tablé_name's|1|c"}));
  EXPECT_EQ(rows("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('kid \"rows\" ñ')"),
            (std::vector<std::string>{"it's \"odd\" tablé|parent|id|CASCADE"}));
  // The counter goes on after the largest number Jet handed out.
  EXPECT_EQ(rows("SELECT seq FROM sqlite_sequence"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(rows("PRAGMA foreign_key_check"), std::vector<std::string>{});

  // An existing file is refused and kept; no temporary is left behind.
  const std::string before = RunCommand("cat " + Quote(out) + " | sha256sum").out;
  r = RunCommand(Jetdb("convert " + Quote(path) + " " + Quote(out) + " 2>&1"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("the file is there"), std::string::npos) << r.out;
  EXPECT_EQ(RunCommand("cat " + Quote(out) + " | sha256sum").out, before);
  for (const auto& e : fs::directory_iterator(ScratchDir())) {
    EXPECT_EQ(e.path().string().find("awkward.sqlite."), std::string::npos) << e.path();
  }
}

TEST(SqlOutputTest, ConvertErrorsLeaveNoFile) {
  const std::string dir = ScratchDir().string();
  // A file that is not a database: nothing is written.
  const std::string bad = dir + "/not-a-database.mdb";
  std::ofstream(bad) << "hello";
  const std::string out = dir + "/never.sqlite";
  auto r = RunCommand(Jetdb("convert " + Quote(bad) + " " + Quote(out) + " 2>&1"));
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_FALSE(fs::exists(out));
  // A folder that does not exist: the error names the file.
  r = RunCommand(Jetdb("convert " + Quote(MakeFixture()) + " " + Quote(dir + "/no/such/x.sqlite") + " 2>&1"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("x.sqlite"), std::string::npos) << r.out;
}

struct QuoteCase {
  const char* name;
  SqlDialect dialect;
  const char* identifier;
};

TEST(SqlOutputTest, IdentifierQuoting) {
  const QuoteCase cases[] = {
      {"a b", SqlDialect::kSqlite, "\"a b\""},
      {"x\"y", SqlDialect::kPostgres, "\"x\"\"y\""},
      {"x`y\"", SqlDialect::kMysql, "`x``y\"`"},
      {"ñ'", SqlDialect::kMysql, "`ñ'`"},
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(tools::QuoteIdentifier(c.name, c.dialect), c.identifier);
}

}  // namespace
