// `jetdb convert` binds each row's values to prepared INSERTs. What it
// stores must be what SQLite stored for the literals of `jetdb export
// --format sql` run as statements (how convert wrote rows before), cell by
// cell in storage class and bytes, on a table of the values where binding
// can go wrong: numbers at their limits, a Currency or Decimal that a double
// cannot hold, an empty text or blob beside NULL, a zero character and
// characters beyond the BMP, dates outside the years the ISO text holds.
// Single and Double are held to a stricter fact, the file's own bits:
// SQLite's reading of a 17-digit literal is one unit off for some tiny
// values, and convert no longer goes through it.
#include "tools/sqlite_convert.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "run_command.h"
#include "tools/ddl_writer.h"
#include "tools/sql_export.h"

namespace {

namespace fs = std::filesystem;
using jet::ColumnType;
using jet::Value;

struct CloseSqlite {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, CloseSqlite>;

constexpr char kTable[] = "awkward \"values\"";

jet::Value DecimalOf(bool negative, uint8_t precision, uint8_t scale, uint64_t high, uint64_t low) {
  jet::Decimal d;
  d.negative = negative;
  d.precision = precision;
  d.scale = scale;
  d.high = high;
  d.low = low;
  return Value::FromDecimal(d);
}

// A column and the values it takes, one a row (rows past the end: NULL).
// The rows are written kRepeats times over, so that they reach convert
// both in statements of many rows and one at a time; a column that does
// not repeat gives every row's value itself.
struct ColumnCase {
  jet::NewColumn column;
  std::vector<Value> values;
  bool repeats = true;
};

constexpr size_t kCaseRows = 13;  // the longest values list
constexpr size_t kRepeats = 6;
constexpr size_t kRows = kCaseRows * kRepeats;

Value ValueAt(const ColumnCase& c, size_t row) {
  const size_t i = c.repeats ? row % kCaseRows : row;
  return i < c.values.size() ? c.values[i] : Value::Null();
}

std::vector<Value> Bulk() {
  std::vector<Value> values(kRows);
  values[kRows - 20] = Value::Binary(std::string(700000, 'b'));
  values[kRows - 8] = Value::Binary(std::string(700000, 'B'));
  return values;
}

std::vector<ColumnCase> Cases() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float finf = std::numeric_limits<float>::infinity();
  std::array<uint8_t, 16> guid{};
  for (size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<uint8_t>(0xF0 - 0x0F * i);
  // 10^28 - 1 and 1234567890123456789012345678 as high * 2^64 + low.
  const uint64_t max28_high = 542101086, max28_low = 4477988020393345023u;
  const uint64_t digits28_high = 66926059, digits28_low = 7888470988696384334u;
  std::string ole(100000, '\0');
  for (size_t i = 0; i < ole.size(); ++i) ole[i] = static_cast<char>(i * 131 + i / 256);
  return {
      {{"flag", ColumnType::kBoolean}, {Value::Bool(true), Value::Bool(false)}},
      {{"byte", ColumnType::kByte}, {Value::Byte(0), Value::Byte(255)}},
      {{"int16", ColumnType::kInt16}, {Value::Int16(-32768), Value::Int16(32767)}},
      {{"long", ColumnType::kInt32},
       {Value::Int32(std::numeric_limits<int32_t>::min()),
        Value::Int32(std::numeric_limits<int32_t>::max()), Value::Int32(0)}},
      {{"money", ColumnType::kCurrency},
       {Value::Currency(std::numeric_limits<int64_t>::min()),
        Value::Currency(std::numeric_limits<int64_t>::max()), Value::Currency(0),
        Value::Currency(1), Value::Currency(-1), Value::Currency(50000),
        Value::Currency(-123456789), Value::Currency(90071992547409930)}},
      {{"single", ColumnType::kFloat},
       {Value::Float(0.1f), Value::Float(std::numeric_limits<float>::denorm_min()),
        Value::Float(FLT_MAX), Value::Float(-0.0f), Value::Float(finf), Value::Float(-finf),
        Value::Float(std::numeric_limits<float>::quiet_NaN()), Value::Float(16777216.0f)}},
      {{"double", ColumnType::kDouble},
       {Value::Double(0.1 + 0.2), Value::Double(std::numeric_limits<double>::denorm_min()),
        Value::Double(DBL_MAX), Value::Double(-DBL_MAX), Value::Double(-0.0),
        Value::Double(DBL_MIN), Value::Double(6.4883151700602646e-307),
        Value::Double(9007199254740992.0), Value::Double(1e20), Value::Double(inf),
        Value::Double(-inf), Value::Double(nan), Value::Double(-1e-300)}},
      {{"dec28", ColumnType::kDecimal, 255, false, 28, 0},
       {DecimalOf(false, 28, 0, max28_high, max28_low),
        DecimalOf(true, 28, 0, max28_high, max28_low),
        DecimalOf(false, 28, 0, 0, 9223372036854775808u),
        DecimalOf(true, 28, 0, 0, 9223372036854775808u),
        DecimalOf(false, 28, 0, 0, 1234567890123456789u), DecimalOf(true, 28, 0, 0, 0),
        DecimalOf(false, 28, 0, 0, 0)}},
      {{"dec28s10", ColumnType::kDecimal, 255, false, 28, 10},
       {DecimalOf(false, 28, 10, digits28_high, digits28_low),
        DecimalOf(true, 28, 10, digits28_high, digits28_low), DecimalOf(false, 28, 10, 0, 1),
        DecimalOf(true, 28, 10, 0, 50000000000u), DecimalOf(true, 28, 10, 0, 0)}},
      {{"when", ColumnType::kDateTime},
       {Value::DateTime(45000.5), Value::DateTime(-1.25), Value::DateTime(2958465.99998),
        Value::DateTime(-657434.0), Value::DateTime(1e10), Value::DateTime(0)}},
      {{"guid", ColumnType::kGuid}, {Value::Guid(guid)}},
      {{"text", ColumnType::kText, 255},
       {Value::Text(""), Value::Text("it's \"quoted\" ''"),
        Value::Text("g\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E clef"),
        Value::Text(std::string("zero\0inside", 11)), Value::Text(std::string(255, 'w')),
        Value::Null(), Value::Text("%s %d ?1 :a")}},
      {{"memo", ColumnType::kMemo},
       {Value::Text(std::string(5000, 'm') + "\xC3\xA9"), Value::Text(""), Value::Null(),
        Value::Text("'")}},
      {{"bin", ColumnType::kBinary, 16},
       {Value::Binary(""), Value::Binary(std::string("\0\x01\xff'", 4)), Value::Null()}},
      {{"ole", ColumnType::kLongBinary}, {Value::Binary(ole), Value::Binary(""), Value::Null()}},
      // Two large values after the first 50 rows: rows held for one
      // statement stop at a megabyte and go one at a time.
      {{"bulk", ColumnType::kLongBinary}, Bulk(), false},
  };
}

// The table with the cases' rows, in a new file; empty when it failed.
std::string MakeFile(const fs::path& dir, const std::vector<ColumnCase>& cases) {
  const std::string path = (dir / "awkward_values.mdb").string();
  fs::remove(path);
  jet::CreateDatabaseOptions create;
  jet::NewTable table;
  table.name = kTable;
  for (const ColumnCase& c : cases) {
    EXPECT_LE(c.values.size(), c.repeats ? kCaseRows : kRows) << c.column.name;
    table.columns.push_back(c.column);
  }
  create.tables = {table};
  platform::Status s = jet::CreateDatabase(path, create);
  EXPECT_TRUE(s.ok()) << s.ToString();
  jet::OpenOptions options;
  options.writable = true;
  std::unique_ptr<jet::Database> db;
  s = jet::Database::Open(path, options, &db);
  EXPECT_TRUE(s.ok()) << s.ToString();
  if (!s.ok()) return "";
  EXPECT_TRUE(db->Begin().ok());
  for (size_t r = 0; r < kRows; ++r) {
    std::vector<Value> row;
    for (const ColumnCase& c : cases) row.push_back(ValueAt(c, r));
    jet::RowId id;
    s = db->Insert(kTable, &row, &id);
    EXPECT_TRUE(s.ok()) << "row " << r << ": " << s.ToString();
  }
  EXPECT_TRUE(db->Commit().ok());
  return path;
}

std::string RealText(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  char buf[64];
  std::snprintf(buf, sizeof buf, "real %.17g (%016llx)", d, static_cast<unsigned long long>(bits));
  return buf;
}

// One stored value, exactly: storage class and bytes (a real's bits).
std::string Cell(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_INTEGER:
      return "integer " + std::to_string(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
      return RealText(sqlite3_column_double(st, i));
    default: {
      const bool text = sqlite3_column_type(st, i) == SQLITE_TEXT;
      const void* p =
          text ? static_cast<const void*>(sqlite3_column_text(st, i)) : sqlite3_column_blob(st, i);
      const size_t n = static_cast<size_t>(sqlite3_column_bytes(st, i));
      return (text ? "text '" : "blob '") +
             std::string(p == nullptr ? "" : static_cast<const char*>(p), n) + "'";
    }
  }
}

// What a Single or Double must come back as: its bits, but NaN is NULL and
// a zero has no sign (SQLite keeps a whole-number real as an integer).
std::string RealCell(const Value& v) {
  if (v.is_null() || std::isnan(v.as_double())) return "NULL";
  return RealText(v.as_double() == 0 ? 0.0 : v.as_double());
}

// Every row of the table as cells, in rowid order.
std::vector<std::vector<std::string>> Cells(sqlite3* db) {
  std::vector<std::vector<std::string>> rows;
  const std::string query = "SELECT * FROM \"awkward \"\"values\"\"\" ORDER BY rowid";
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) row.push_back(Cell(st, i));
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  return rows;
}

TEST(SqliteConvertTest, BoundValuesAreStoredAsTheLiteralsWereAndRealsToTheBit) {
  const fs::path dir = tools_test::ScratchDir("sqlite_convert");
  const std::vector<ColumnCase> cases = Cases();
  const std::string path = MakeFile(dir, cases);
  ASSERT_FALSE(path.empty());
  std::unique_ptr<jet::Database> jet_db;
  ASSERT_TRUE(jet::Database::Open(path, jet::OpenOptions{}, &jet_db).ok());

  const std::string out = (dir / "awkward_values.sqlite").string();
  fs::remove(out);
  tools::ConvertStats stats;
  platform::Status s = tools::ConvertToSqlite(*jet_db, out, &stats);
  ASSERT_TRUE(s.ok()) << s.ToString();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(out.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  SqliteDb converted(raw);

  // The literal route: the same table made by the same DDL, its rows as
  // the INSERT statements of `export --format sql`.
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  SqliteDb literals(raw);
  std::shared_ptr<const jet::TableDef> def;
  ASSERT_TRUE(jet_db->GetTable(kTable, &def).ok());
  const tools::TableDdl ddl = tools::MakeTableDdl(*def, {}, tools::SqlDialect::kSqlite);
  ASSERT_EQ(sqlite3_exec(literals.get(), ddl.create_table.c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
  s = tools::ExportInserts(
      *jet_db, def, tools::SqlExportOptions{}, [&](const std::string& statement) {
        EXPECT_EQ(sqlite3_exec(literals.get(), statement.c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(literals.get());
        return platform::Status::Ok();
      });
  ASSERT_TRUE(s.ok()) << s.ToString();

  const auto got = Cells(converted.get());
  const auto want = Cells(literals.get());
  ASSERT_EQ(got.size(), want.size());
  ASSERT_EQ(got.size(), kRows);
  ASSERT_EQ(stats.rows, kRows);
  for (size_t r = 0; r < got.size(); ++r) {
    ASSERT_EQ(got[r].size(), cases.size());
    for (size_t c = 0; c < cases.size(); ++c) {
      const jet::NewColumn& column = cases[c].column;
      const bool real = column.type == ColumnType::kFloat || column.type == ColumnType::kDouble;
      EXPECT_EQ(got[r][c], real ? RealCell(ValueAt(cases[c], r)) : want[r][c])
          << "row " << r << " column " << column.name;
    }
  }
}

}  // namespace
