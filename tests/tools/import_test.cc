// `jetdb import`: what `jetdb export` writes goes back in unchanged (every
// corpus table, CSV and JSON lines, into a fresh table of the same
// definition; the result passes `jetdb check` and mdb-export reads the same
// rows), a bad record stops the import with the file untouched and its line
// named, and --create takes column types from the data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <map>
#include <memory>

#include "../jet/support/corpus.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "run_command.h"
#include "tools/import_input.h"
#include "tools/import_progress.h"
#include "tools/import_values.h"

namespace {

namespace fs = std::filesystem;
using tools_test::Jetdb;
using tools_test::Quote;
using tools_test::RunCommand;

// Root of this program's scratch files: the corpus round trip works in its "corpus" subdirectory,
// each fixture test in one named after the test.
fs::path ScratchDir() { return tools_test::ScratchDir("import"); }

// Binary mode keeps "\r\n" and other control bytes as they lie on disk, so two reads can be
// compared for byte equality. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncation matters because the same input name is written again and again: a short text after a
// long one must not keep the old tail. The stream closes on return, so the bytes are on file
// before a jetdb process is started to read them.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The definition of `def` as a new table: same columns, types, sizes and
// indexes (a foreign key's index becomes a plain one: the other table is
// not there; it is renamed, as Access names them ".rC", which Jet's rules
// for names refuse).
jet::NewTable SameDefinition(const jet::TableDef& def) {
  jet::NewTable t;
  t.name = def.name;
  for (const jet::ColumnDef& c : def.columns) {
    jet::NewColumn n;
    n.name = c.name;
    n.type = c.type;
    // The definition holds a Text column's length in bytes, two per character, while a new column
    // takes characters: length 20 becomes text_length 10. A Binary column's length is passed on as
    // bytes, undivided.
    if (c.type == jet::ColumnType::kText) n.text_length = static_cast<uint16_t>(c.length / 2);
    if (c.type == jet::ColumnType::kBinary) n.text_length = c.length;
    n.autonumber = c.is_autonumber();
    n.precision = c.precision;
    n.scale = c.scale;
    t.columns.push_back(n);
  }
  for (const jet::LogicalIndexDef& logical : def.indexes) {
    // A logical index carries the name and the role (primary, foreign); the columns and the
    // unique, null and required flags sit in the real index it points to by position. Both are
    // needed to rebuild one NewIndex.
    const jet::RealIndexDef& real = def.real_indexes[logical.real_index];
    jet::NewIndex index;
    // The number is the count of indexes already added, so two renamed indexes cannot get the same
    // name: a foreign key's index that comes after two others is called "fk2".
    index.name = logical.is_foreign_key() ? "fk" + std::to_string(t.indexes.size()) : logical.name;
    for (const jet::IndexColumn& k : real.columns) {
      // The real index refers to columns by position, the new one by name. The two lists columns
      // and descending run in parallel, one entry each per key column, and the direction flag is
      // inverted on the way.
      index.columns.push_back(def.columns[k.column].name);
      index.descending.push_back(!k.ascending);
    }
    index.primary_key = logical.is_primary_key();
    index.unique = real.is_unique();
    index.ignore_nulls = real.ignores_nulls();
    index.required = real.is_required();
    t.indexes.push_back(index);
  }
  return t;
}

// A new database at path holding `table` (empty). Fails with the engine's
// error when the engine cannot make such a table.
platform::Status CreateWithTable(const std::string& path, const jet::NewTable& table) {
  // The database is made first and then opened writable for the table. The handle lives only in
  // this function, so the file is closed again when the caller starts jetdb on it. An error in the
  // last two steps leaves the created file behind.
  platform::Status s = jet::CreateDatabase(path, jet::CreateDatabaseOptions{});
  if (!s.ok()) return s;
  jet::OpenOptions options;
  options.writable = true;
  std::unique_ptr<jet::Database> db;
  s = jet::Database::Open(path, options, &db);
  if (!s.ok()) return s;
  return db->CreateTable(table);
}

// The records of a CSV text (quoted fields may hold line ends), each as
// its raw text: for comparing row sets.
std::vector<std::string> CsvRecords(const std::string& s) {
  std::vector<std::string> out;
  std::string record;
  bool quoted = false;
  for (char c : s) {
    // A doubled quote flips the state twice and so leaves it as it was. In "a""<newline>b" the
    // four quotes give open, closed, open, closed, so the line end before b is met while open and
    // stays in the record. The quotes themselves are kept, which keeps NULL (nothing) apart from
    // an empty text ("").
    if (c == '"') quoted = !quoted;
    if (c == '\n' && !quoted) {
      out.push_back(record);
      record.clear();
      continue;
    }
    record.push_back(c);
  }
  // Takes a last record that has no line end. A text that does end in a line end leaves record
  // empty here, so no extra empty record appears.
  if (!record.empty()) out.push_back(record);
  return out;
}

// Under the sanitizers every jetdb run is several times slower: there the
// corpus round trip takes the JSON-lines form (whose import is also compared
// as CSV) of every third file; the release build takes both forms of all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

struct RoundTrip {
  const char* format;    // --format of export (and its other options)
  const char* file;      // input name (its extension names the format)
  const char* compared;  // export formats that must come back equal
  bool exact;            // every Single, Double, Currency, Decimal comes back bit for bit
};

// Tells whether the --exact CSV can differ from the plain one for this table. Currency and Decimal
// columns do not count, as their text is the same in both.
bool HasReal(const jet::TableDef& def) {
  for (const jet::ColumnDef& c : def.columns) {
    if (c.type == jet::ColumnType::kFloat || c.type == jet::ColumnType::kDouble) return true;
  }
  return false;
}

// The Single, Double, Currency and Decimal values of every row of `table`,
// one line per row, exactly: a Single or Double as the bits of its value
// (any NaN as "NaN"), Currency as its ten-thousandths, Decimal with every
// digit. Comparing these, not export texts, shows a digit that both an
// export and its re-export lose.
std::vector<std::string> ExactNumbers(const std::string& path, const std::string& password,
                                      const std::string& table) {
  // The database is opened without the writable option, so reading the numbers cannot disturb the
  // file under test. A row with none of the four kinds still adds an empty line, so comparing two
  // results also compares their row counts. A file or table that cannot be read is reported as a
  // failure and gives an empty list.
  std::vector<std::string> out;
  jet::OpenOptions options;
  options.password = password;
  std::unique_ptr<jet::Database> db;
  std::shared_ptr<const jet::TableDef> def;
  std::unique_ptr<jet::TableCursor> cursor;
  if (!jet::Database::Open(path, options, &db).ok() || !db->GetTable(table, &def).ok() ||
      !db->OpenCursor(def, jet::ReadOptions::KeepLongValues(), &cursor).ok()) {
    ADD_FAILURE() << path << ": cannot read table " << table;
    return out;
  }
  for (bool row = false; cursor->Next(&row).ok() && row;) {
    std::string line;
    for (const jet::Value& v : cursor->values()) {
      char buf[32];
      switch (v.kind()) {
        case jet::ValueKind::kFloat: {
          // The value is handed out as a double, and every float fits a double exactly, so casting
          // back restores the stored Single without rounding.
          const float f = static_cast<float>(v.as_double());
          uint32_t bits = 0;
          // Comparing bits rather than values keeps 0 and -0 apart: -0 gives s80000000, while 0
          // gives s00000000. The letter in front keeps the kinds apart within a line.
          std::memcpy(&bits, &f, sizeof bits);
          std::snprintf(buf, sizeof buf, "s%08x ", static_cast<unsigned>(bits));
          line += std::isnan(f) ? std::string("s:NaN ") : std::string(buf);
          break;
        }
        case jet::ValueKind::kDouble: {
          const double d = v.as_double();
          uint64_t bits = 0;
          // Neighbouring Doubles that print alike at 16 digits differ here: 0.1 + 0.2 gives
          // d3fd3333333333334, while 0.3 gives d3fd3333333333333.
          std::memcpy(&bits, &d, sizeof bits);
          std::snprintf(buf, sizeof buf, "d%016llx ", static_cast<unsigned long long>(bits));
          line += std::isnan(d) ? std::string("d:NaN ") : std::string(buf);
          break;
        }
        // The integer is written without placing the decimal point, so 1.5 appears as c15000.
        case jet::ValueKind::kCurrency: line += "c" + std::to_string(v.as_int()) + " "; break;
        case jet::ValueKind::kDecimal: line += "m" + v.as_decimal().ToString() + " "; break;
        default: break;
      }
    }
    out.push_back(line);
  }
  return out;
}

// For each table the original's exports are taken once; then each trip writes one of them to a
// file, imports it into a fresh database and compares what comes out again, as text, as exact
// numbers, through the strict check and through mdb-export. A difference in these comparisons is
// noted and the run goes on, while a failing export or import command ends the test.
TEST(ImportTest, ExportOfEveryCorpusTableImportsBackUnchanged) {
  JET_TEST_REQUIRE_CORPUS();
  const bool have_mdb_export = tools_test::HaveProgram("mdb-export");
  if (!have_mdb_export) std::printf("mdb-export not installed: its reading is not checked\n");
  // CSV's 16 digits (mdb-export's) lose the last digit of some Doubles;
  // --exact and JSON lines keep every bit.
  const RoundTrip trips[] = {
      {"csv", "rows.csv", "csv", false},
      {"jsonl", "rows.jsonl", "jsonl csv", true},
      {"csv --exact", "rows.csv", "csv", true},
  };
  const fs::path dir = ScratchDir() / "corpus";
  fs::create_directories(dir);
  std::string summary;
  int imported = 0;
  int number = 0;
  int file_number = 0;
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    // With the sanitizer the files numbered 0, 3, 6 and so on are taken. In other builds the first
    // operand is false and the counter is not even touched.
    if (kSanitizerBuild && file_number++ % 3 != 0) continue;
    // The corpus file is only read; a copy keeps even that off the original.
    const fs::path original = dir / "original.mdb";
    // One name serves all corpus files, so each copy replaces the one before. The handle db
    // belongs to the loop body and is closed by the time the next copy is made.
    fs::copy_file(jet_test::CorpusFile(rel), original, fs::copy_options::overwrite_existing);
    const std::string password = jet_test::PasswordFor(rel);
    // Only commands on the original need the password. The fresh databases are made with default
    // options, so import, export and check run on them without one.
    const std::string pw = password.empty() ? "" : " --password " + Quote(password);
    jet::OpenOptions options;
    options.password = password;
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(original.string(), options, &db).ok()) << rel;
    for (const std::string& table : db->TableNames()) {
      std::shared_ptr<const jet::TableDef> def;
      ASSERT_TRUE(db->GetTable(table, &def).ok()) << rel << " " << table;
      std::unique_ptr<jet::TableCursor> cursor;
      ASSERT_TRUE(db->OpenCursor(def, jet::ReadOptions::KeepLongValues(), &cursor).ok());
      uint64_t rows = 0;
      // The count is used only for the summary printed at the end; the comparisons below do not
      // depend on it.
      for (bool row = false; cursor->Next(&row).ok() && row;) ++rows;
      // The original's forms, read once per table.
      std::map<std::string, std::string> original_export;
      // An entry may carry further options, since it is pasted after --format: "csv --exact"
      // becomes --format csv --exact. The same strings are the keys under which the trips look up
      // their input, so a new trip format must be added here as well.
      for (const char* format : {"csv", "jsonl", "csv --exact"}) {
        auto r = RunCommand(Jetdb("export " + Quote(original.string()) + " " + Quote(table) + pw +
                                  " --format " + format));
        ASSERT_EQ(r.exit_code, 0) << rel << " " << table;
        original_export[format] = r.out;
      }
      std::vector<std::string> theirs_before;
      if (have_mdb_export) {
        theirs_before =
            CsvRecords(RunCommand("mdb-export " + Quote(original.string()) + " " + Quote(table)).out);
        // Sorting keeps duplicates, so a row that occurs twice and comes back once still shows.
        // The header line is sorted in among the rows and is compared with them.
        std::sort(theirs_before.begin(), theirs_before.end());
      }
      for (const RoundTrip& trip : trips) {
        if (kSanitizerBuild && std::string(trip.format) != "jsonl") continue;
        // The exact CSV differs from the plain one only in Singles and Doubles.
        if (std::string(trip.format) == "csv --exact" && !HasReal(*def)) continue;
        const std::string where = rel + " " + table + " (" + trip.format + ")";
        // The import command below has no --format option, so the file name's extension alone
        // tells it how to read the input.
        const fs::path input = dir / trip.file;
        WriteBytes(input, original_export[trip.format]);

        const fs::path fresh = dir / ("fresh" + std::to_string(++number) + ".mdb");
        platform::Status made = CreateWithTable(fresh.string(), SameDefinition(*def));
        // A table that the engine refuses to make is listed as skipped, not failed. The lower
        // bound on imported at the end of the test keeps such skips from hollowing out the check.
        if (!made.ok()) {
          summary += where + ": skipped, the engine cannot make the table: " + made.ToString() + "\n";
          continue;
        }
        auto run = RunCommand(Jetdb("import " + Quote(fresh.string()) + " " + Quote(table) + " " +
                                    Quote(input.string()) + " 2>&1"));
        // Only a message with "not supported" counts as a limit of the engine; any other non-zero
        // exit fails the test below. The command joins standard error to its output, which is why
        // the message can be found in run.out.
        if (run.exit_code != 0 && run.out.find("not supported") != std::string::npos) {
          summary += where + ": skipped, the engine cannot write its rows: " + run.out;
          continue;
        }
        ASSERT_EQ(run.exit_code, 0) << where << ": " << run.out;
        for (const char* format : {"csv", "jsonl"}) {
          // The list is searched as plain text: "jsonl csv" contains both formats, "csv" only one.
          // The --exact trip is compared in the plain CSV form too, as the exact digits are
          // checked by ExactNumbers below.
          if (std::string(trip.compared).find(format) == std::string::npos) continue;
          auto after = RunCommand(Jetdb("export " + Quote(fresh.string()) + " " + Quote(table) +
                                        " --format " + format));
          ASSERT_EQ(after.exit_code, 0) << where;
          EXPECT_EQ(after.out, original_export[format]) << where << ": " << format << " export differs";
        }
        if (trip.exact) {
          EXPECT_EQ(ExactNumbers(fresh.string(), "", table),
                    ExactNumbers(original.string(), password, table))
              << where << ": a number came back changed";
        }
        auto check = RunCommand(Jetdb("check --strict " + Quote(fresh.string())));
        EXPECT_EQ(check.exit_code, 0) << where << ":\n" << check.out;
        if (have_mdb_export) {
          auto theirs_after = RunCommand("mdb-export " + Quote(fresh.string()) + " " + Quote(table));
          EXPECT_EQ(theirs_after.exit_code, 0) << where;
          // As sets: mdb-export lists moved rows where their copies lie.
          std::vector<std::string> b = CsvRecords(theirs_after.out);
          std::sort(b.begin(), b.end());
          EXPECT_EQ(theirs_before, b) << where << ": mdb-export reads other rows";
        }
        // Trips are counted, not tables: a table with a Double column adds up to three in a full
        // build, one without real numbers up to two. The bounds 8 and 60 are meant in this unit.
        ++imported;
        summary += where + ": " + std::to_string(rows) + " rows, same\n";
        // Each trip has its own numbered file, so removing it here keeps the scratch directory
        // from growing by one database per trip.
        fs::remove(fresh);
      }
    }
  }
  std::printf("%s", summary.c_str());
  // Nearly every table of the corpus can be written by the engine.
  EXPECT_GT(imported, kSanitizerBuild ? 8 : 60);
}

// ---- A table of every type, for the error cases and awkward values ------

const jet::NewTable& ItemTable() {
  // The narrow limits are what the error cases run into: name holds 10 characters, d holds 5
  // digits of which 2 are decimals, and byname refuses a second row with the same name. Changing
  // one of them means changing the inputs and messages in the bad-record test. The rows of
  // AwkwardRows follow this column order.
  static const jet::NewTable table{
      "item",
      {{"id", jet::ColumnType::kInt32, 0, true},
       {"name", jet::ColumnType::kText, 10},
       {"qty", jet::ColumnType::kInt16},
       {"b", jet::ColumnType::kByte},
       {"price", jet::ColumnType::kCurrency},
       {"at", jet::ColumnType::kDateTime},
       {"ok", jet::ColumnType::kBoolean},
       {"s", jet::ColumnType::kFloat},
       {"dbl", jet::ColumnType::kDouble},
       {"bin", jet::ColumnType::kBinary, 8},
       {"blob", jet::ColumnType::kLongBinary},
       {"memo", jet::ColumnType::kMemo},
       {"g", jet::ColumnType::kGuid},
       {"d", jet::ColumnType::kDecimal, 255, false, 5, 2}},
      {{"pk", {"id"}, true}, {"byname", {"name"}, false, true, true}}};
  return table;
}

// Rows whose exported forms are awkward: quotes, commas and line ends in
// text and raw binaries, a zero byte, NULLs, an empty text, dates before
// 1899-12-30 and after 2029, extreme numbers.
std::vector<std::vector<jet::Value>> AwkwardRows() {
  using jet::Value;
  // Digits and scale together give -123.45, which fills all five digits that column d can hold.
  jet::Decimal d;
  d.negative = true;
  d.precision = 5;
  d.scale = 2;
  d.low = 12345;
  std::array<uint8_t, 16> g{};
  // Gives the bytes 00, 11, 22 up to FF, all different, so that a swapped byte order in the GUID's
  // text form would show. The last, 15 * 17 = 255, just fits a byte.
  for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint8_t>(i * 17);
  // The binaries are built with an explicit length of 6, because a zero byte would otherwise end
  // the string early. DateTime -1.25 is 1899-12-29 06:00:00, and 2958465.999988426 is the last
  // second of the year 9999. The 5000-byte blob is longer than a 4096-byte Jet 4 page, and the
  // emoji at the end of the memo takes a surrogate pair in UTF-16. The ids 1 to 3 are taken by
  // these rows; the error cases use ids from 10 on.
  return {
      {Value::Int32(1), Value::Text("say \"hi\""), Value::Int16(-32768), Value::Byte(255),
       Value::Currency(-922337203685477580), Value::DateTime(-1.25), Value::Bool(true),
       Value::Float(3.4028235e38f), Value::Double(-1.7976931348623157e308),
       Value::Binary(std::string("a\0\n\",\r", 6)), Value::Binary(std::string("\"\n\r\0,x", 6)),
       Value::Text("line one\nline \"two\", three\r\n\tend"), Value::Guid(g),
       Value::FromDecimal(d)},
      {Value::Int32(2), Value::Text(""), Value::Null(), Value::Null(), Value::Null(),
       Value::DateTime(2958465.999988426), Value::Bool(false), Value::Float(1e-45f),
       Value::Double(5e-324), Value::Binary(""), Value::Null(), Value::Text(""), Value::Null(),
       Value::Null()},
      {Value::Int32(3), Value::Text("a,b\\c\u00e9"), Value::Int16(7), Value::Byte(0),
       Value::Currency(1), Value::DateTime(1.0 / 86400), Value::Bool(false), Value::Float(0.1f),
       Value::Double(0.1), Value::Null(), Value::Binary(std::string(5000, '\x01')),
       Value::Text(std::string(3000, 'm') + "\xF0\x9F\x98\x80"), Value::Null(), Value::Null()},
  };
}

// Gives each test an empty directory of its own, and helpers that build databases and input files
// in it and return full paths ready for a command line. Nothing is removed afterwards, so the
// files of a failed test stay until the same test runs again.
class ImportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // A new database with the item table holding the awkward rows.
  std::string FilledDatabase(const std::string& name) {
    return FilledDatabase(name, ItemTable(), AwkwardRows());
  }
  // A new database whose only table, `table`, holds rows.
  std::string FilledDatabase(const std::string& name, const jet::NewTable& table,
                             std::vector<std::vector<jet::Value>> rows) {
    const std::string path = (dir_ / name).string();
    // These are EXPECTs because an ASSERT can only stand in a function that returns void. A
    // failure therefore does not stop the caller, which can ask HasFailure() before it relies on
    // the file.
    EXPECT_TRUE(CreateWithTable(path, table).ok());
    jet::OpenOptions options;
    options.writable = true;
    std::unique_ptr<jet::Database> db;
    EXPECT_TRUE(jet::Database::Open(path, options, &db).ok());
    // Insert takes the row through a pointer to a non-const vector, which is why rows is passed by
    // value and the loop variable is not const. The handle closes on return, before jetdb opens
    // the same file.
    for (std::vector<jet::Value>& row : rows) {
      jet::RowId id;
      platform::Status s = db->Insert(table.name, &row, &id);
      EXPECT_TRUE(s.ok()) << s.ToString();
    }
    return path;
  }
  // The name's extension is significant: without a --format option the import takes the format
  // from it.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    WriteBytes(p, text);
    return p.string();
  }
  fs::path dir_;
};

struct FormatCase {
  const char* export_args;
  const char* input;
  const char* import_args;
  // Export forms that must come back equal. CSV's two-digit years read
  // back as 1930..2029, so after a CSV import only the CSV form is equal.
  std::vector<const char*> compared;
};

// "" when equal, else the first line that differs (shortened).
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  // Ends at the first unequal byte, or at the shorter length when one text is the beginning of the
  // other: "ab" against "abc" gives 2.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // Starts up to 40 bytes before the difference: at 100 the excerpt begins at 60, at 10 it begins
  // at 0, as the unsigned subtraction would wrap. Since from never passes the end of the shorter
  // text, both substr calls stay in range.
  const size_t from = at < 40 ? 0 : at - 40;
  return "differs at byte " + std::to_string(at) + ": " +
         tools::QuoteForMessage(a.substr(from, 100)) + " vs " +
         tools::QuoteForMessage(b.substr(from, 100));
}

// Each case exports the same source, imports the text into an empty copy of the table and then
// exports both databases in several forms. The forms compared may differ from the form imported,
// so a value that one form hides is seen in another.
TEST_F(ImportFixture, AwkwardValuesComeBackInEveryForm) {
  const std::string source = FilledDatabase("source.mdb");
  // The first case carries the binaries as raw bytes, with their quotes, line ends and zero bytes,
  // the second as hex digits. The last gives the input a .txt name, so there the format has to
  // come from the option.
  const FormatCase cases[] = {
      {"", "rows.csv", "", {""}},
      {"--binary hex", "rows.csv", "--binary hex", {"", "--binary hex"}},
      {"--format jsonl", "rows.jsonl", "", {"", "--format jsonl", "--format tsv --binary hex"}},
      {"--format jsonl", "rows.txt", "--format jsonl", {"--format jsonl"}},
  };
  int n = 0;
  for (const FormatCase& c : cases) {
    auto exported = RunCommand(Jetdb("export " + Quote(source) + " item " + c.export_args));
    ASSERT_EQ(exported.exit_code, 0);
    const std::string input = Write(c.input, exported.out);
    const std::string fresh = (dir_ / ("fresh" + std::to_string(++n) + ".mdb")).string();
    ASSERT_TRUE(CreateWithTable(fresh, ItemTable()).ok());
    auto run = RunCommand(Jetdb("import " + Quote(fresh) + " item " + Quote(input) + " " +
                                c.import_args + " 2>&1"));
    ASSERT_EQ(run.exit_code, 0) << c.export_args << ": " << run.out;
    // Standard error is no terminal here: no progress, only the summary.
    EXPECT_EQ(run.out, input + ": 3 rows -> " + fresh + " table 'item'\n");
    // Both sides are exported by the same program with the same options, so what differs must come
    // from the stored rows. FirstDifference keeps a failure readable, as the rows hold thousands
    // of bytes.
    for (const char* form : c.compared) {
      EXPECT_EQ(FirstDifference(RunCommand(Jetdb("export " + Quote(fresh) + " item " + form)).out,
                                RunCommand(Jetdb("export " + Quote(source) + " item " + form)).out),
                "")
          << c.export_args << " -> " << form;
    }
    EXPECT_EQ(RunCommand(Jetdb("check --strict " + Quote(fresh))).exit_code, 0) << c.export_args;
  }
}

// ---- Numbers that must come back bit for bit ---------------------------

const jet::NewTable& NumberTable() {
  // The three Decimal columns put the point after, inside and in front of 28 digits. Their scales
  // 0, 10 and 28 must agree with the scales array in AwkwardNumberRows, which converts the texts
  // for these columns.
  static const jet::NewTable table{
      "num",
      {{"id", jet::ColumnType::kInt32},
       {"dbl", jet::ColumnType::kDouble},
       {"s", jet::ColumnType::kFloat},
       {"cur", jet::ColumnType::kCurrency},
       {"d", jet::ColumnType::kDecimal, 255, false, 28, 0},
       {"ds", jet::ColumnType::kDecimal, 255, false, 28, 10},
       {"df", jet::ColumnType::kDecimal, 255, false, 28, 28}},
      {}};
  return table;
}

// One row per entry of the longest list; the shorter lists give NULL.
std::vector<std::vector<jet::Value>> AwkwardNumberRows() {
  using Dl = std::numeric_limits<double>;
  using Fl = std::numeric_limits<float>;
  const double sum = 0.1 + 0.2;  // 0.30000000000000004
  // Two entries sit at the edge of whole numbers: 9007199254740993 is 2^53 + 1 and rounds to
  // ...992 when it becomes a double, and ...994 is the next double above that. The position in the
  // list matters, because the JSON parts expected below name the Single or Currency that falls in
  // the same row.
  const std::vector<double> doubles = {
      sum, 1.0000000000000002, 0.1, 1.0 / 3, Dl::min(), Dl::denorm_min(),
      2.2250738585072009e-308,  // the largest subnormal
      Dl::max(), -Dl::max(), -0.0, 1e23, static_cast<double>(9007199254740993LL),
      9007199254740994.0, 123456789012345678.0, 4.35, Dl::quiet_NaN(), Dl::infinity(),
      -Dl::infinity()};
  // 16777217 is 2^24 + 1, which a Single rounds to 16777216. 1.00000012 is the first Single above
  // 1, and its shortest text is 1.0000001.
  const std::vector<float> floats = {
      0.1f, 1.0f / 3, Fl::min(), Fl::denorm_min(), Fl::max(), -0.0f, 16777217.0f, 1.00000012f,
      -3.4028235e38f, Fl::quiet_NaN(), Fl::infinity(), -Fl::infinity()};
  // The integers are ten-thousandths: the minimum is written as -922337203685477.5808, and
  // 123456789012345 stands for 12345678901.2345.
  const std::vector<int64_t> currencies = {std::numeric_limits<int64_t>::min(),
                                           std::numeric_limits<int64_t>::max(), 0, -1, 1,
                                           123456789012345};
  // Each text must carry the full scale of its column, as the decimal() helper expects ToString to
  // give back exactly the same characters. Zero at scale 10 is therefore spelled 0.0000000000.
  const std::vector<const char*> d28 = {"9999999999999999999999999999",
                                        "-9999999999999999999999999999", "0", "1",
                                        "-1234567890123456789012345678"};
  const std::vector<const char*> d28_10 = {"999999999999999999.9999999999", "-0.0000000001",
                                           "123456789012345678.1234567890", "0.0000000000"};
  const std::vector<const char*> d28_28 = {"0.9999999999999999999999999999",
                                           "-0.0000000000000000000000000001",
                                           "0.1234567890123456789012345678"};
  // Bare column definitions with just a name, a type, a precision and a scale, enough for
  // FieldToValue to convert a text. Going through the importer's own conversion avoids building
  // the values by hand: 28 digits do not fit a 64-bit integer.
  const std::vector<jet::ColumnDef> columns = [] {
    std::vector<jet::ColumnDef> out(3);
    const uint8_t scales[] = {0, 10, 28};
    for (size_t i = 0; i < out.size(); ++i) {
      out[i].name = "d";
      out[i].type = jet::ColumnType::kDecimal;
      out[i].precision = 28;
      out[i].scale = scales[i];
    }
    return out;
  }();
  auto decimal = [&](size_t which, const std::vector<const char*>& texts, size_t i) {
    // Past the end of a shorter list the column is NULL, so from the sixth row on the first
    // Decimal column is empty.
    if (i >= texts.size()) return jet::Value::Null();
    jet::Value v;
    const tools::InputField field{tools::FieldKind::kBare, texts[i]};
    EXPECT_TRUE(tools::FieldToValue(columns[which], field, false, &v).ok()) << texts[i];
    EXPECT_EQ(v.as_decimal().ToString(), texts[i]);
    return v;
  };
  std::vector<std::vector<jet::Value>> rows;
  // The loop runs over doubles, so that list has to stay the longest: an entry of another list
  // beyond its end would never be stored. It has 18 entries, the row count the test asserts.
  for (size_t i = 0; i < doubles.size(); ++i) {
    rows.push_back({jet::Value::Int32(static_cast<int32_t>(i)), jet::Value::Double(doubles[i]),
                    i < floats.size() ? jet::Value::Float(floats[i]) : jet::Value::Null(),
                    i < currencies.size() ? jet::Value::Currency(currencies[i]) : jet::Value::Null(),
                    decimal(0, d28, i), decimal(1, d28_10, i), decimal(2, d28_28, i)});
  }
  return rows;
}

struct ExactCase {
  const char* export_args;
  const char* input;  // its extension names the format
  bool exact;         // comes back bit for bit (else: mdb-export's 16 digits lose some)
};

TEST_F(ImportFixture, NumbersComeBackBitForBitFromJsonLinesAndExactCsv) {
  const std::string source = FilledDatabase("numbers.mdb", NumberTable(), AwkwardNumberRows());
  // The helpers that built the source report problems without stopping. This ends the test before
  // a damaged source is compared with itself.
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> before = ExactNumbers(source, "", "num");
  // Besides the row count, this rules out that two empty lists are later found equal.
  ASSERT_EQ(before.size(), 18u);

  // The forms themselves: shortest in JSON lines and with --exact,
  // mdb-export's 16 digits by default.
  const std::string jsonl = RunCommand(Jetdb("export --format jsonl " + Quote(source) + " num")).out;
  // Each part spans neighbouring columns, which ties a number to its row: 5e-324 beside -0 is row
  // 5 of both lists. The parts also fix the kinds of JSON value: Currency and Decimal are strings,
  // Double and Single are bare numbers, and NaN and the infinities are strings, as JSON has no
  // number for them.
  for (const char* part :
       {"\"dbl\":0.30000000000000004,\"s\":0.1,\"cur\":\"-922337203685477.5808\","
        "\"d\":\"9999999999999999999999999999\",\"ds\":\"999999999999999999.9999999999\","
        "\"df\":\"0.9999999999999999999999999999\"}",
        "\"dbl\":0.3333333333333333,\"s\":1e-45,", "\"dbl\":5e-324,\"s\":-0,",
        "\"dbl\":1.7976931348623157e+308,\"s\":1.0000001,", "\"dbl\":-0,\"s\":\"NaN\",",
        "\"dbl\":1e+23,\"s\":\"Infinity\",", "\"dbl\":9007199254740992,\"s\":\"-Infinity\",",
        "\"cur\":\"922337203685477.5807\"", "\"dbl\":\"NaN\",\"s\":null,",
        "\"dbl\":\"-Infinity\",\"s\":null,"}) {
    EXPECT_NE(jsonl.find(part), std::string::npos) << part << "\n" << jsonl;
  }
  const std::string csv = RunCommand(Jetdb("export " + Quote(source) + " num")).out;
  // The leading line end and the 0 anchor the match at the row with id 0. At 16 digits its Double,
  // 0.30000000000000004, is rounded to 0.3.
  EXPECT_NE(csv.find("\n0,0.3,0.1,"), std::string::npos) << csv;
  for (const char* format : {"csv", "tsv"}) {
    const std::string exact =
        RunCommand(Jetdb("export --exact --format " + std::string(format) + " " + Quote(source) +
                         " num")).out;
    EXPECT_NE(exact.find("0.30000000000000004"), std::string::npos) << exact;
    EXPECT_EQ(exact.find("0.3,"), std::string::npos) << exact;
  }

  const ExactCase cases[] = {
      {"--format jsonl", "rows.jsonl", true},
      {"--format jsonl --exact", "rows.jsonl", true},
      {"--exact", "rows.csv", true},
      // mdb-export's 16 digits: what the comparison would catch in the others.
      {"", "rows.csv", false},
  };
  int n = 0;
  for (const ExactCase& c : cases) {
    auto exported = RunCommand(Jetdb("export " + Quote(source) + " num " + c.export_args));
    ASSERT_EQ(exported.exit_code, 0) << c.export_args;
    const std::string input = Write(c.input, exported.out);
    const std::string fresh = (dir_ / ("exact" + std::to_string(++n) + ".mdb")).string();
    ASSERT_TRUE(CreateWithTable(fresh, NumberTable()).ok());
    auto run = RunCommand(Jetdb("import " + Quote(fresh) + " num " + Quote(input) + " 2>&1"));
    ASSERT_EQ(run.exit_code, 0) << c.export_args << ": " << run.out;
    const std::vector<std::string> after = ExactNumbers(fresh, "", "num");
    // The last case is the control: 0.1 + 0.2 goes out as 0.3 and comes back with other bits, so
    // the lists must differ. If they were equal there, the comparison would prove nothing for the
    // exact forms.
    if (c.exact) {
      EXPECT_EQ(after, before) << c.export_args;
    } else {
      EXPECT_NE(after, before) << c.export_args;
    }
  }
}

// All strings in said must occur in the output. The input's path followed by ": line" is checked
// separately for the cases without --create, so said holds only what is special to a case.
struct BadInput {
  const char* name;     // input file name
  const char* text;     // its content
  const char* args;     // more arguments
  std::vector<const char*> said;  // parts of the message
};

TEST_F(ImportFixture, ABadRecordStopsTheImportAndNamesItsLine) {
  const std::string path = FilledDatabase("target.mdb");
  const BadInput cases[] = {
      {"a.csv", "id,nme\n10,x\n", "", {"line 1", "table 'item' has no column \"nme\""}},
      {"a.csv", "id,qty\n10,5\n11,abc\n", "", {"line 3", "column 'qty' (Integer): abc is not a whole number"}},
      {"a.csv", "id,b\n10,300\n", "", {"line 2", "column 'b' (Byte): 300 is not in the range 0..255"}},
      {"a.csv", "id,at\n10,\"02/30/20 00:00:00\"\n", "", {"line 2", "column 'at' (Date/Time)"}},
      {"a.csv", "id,ok\n10,maybe\n", "", {"line 2", "column 'ok' (Yes/No)"}},
      {"a.csv", "id,price\n10,1.23456\n", "", {"line 2", "column 'price' (Currency)", "4 decimals"}},
      {"a.csv", "id,d\n10,1.234\n", "", {"line 2", "column 'd' (Decimal)", "keeps 2 decimals"}},
      {"a.csv", "id,d\n10,12345.6\n", "", {"line 2", "column 'd' (Decimal)", "holds 5 digits"}},
      {"a.csv", "id,g\n10,\"{0000}\"\n", "", {"line 2", "column 'g' (Replication ID)"}},
      {"a.csv", "id,bin\n10,\"0g\"\n", "--binary hex", {"line 2", "column 'bin' (Binary)", "hex digits"}},
      {"a.csv", "id,name\n10,\"a\nb\"\n11,x,y\n", "", {"line 4", "3 fields, the header has 2"}},
      {"a.csv", "id,name\n10,\"open\n11,x\n", "", {"line 2", "never closed"}},
      {"a.csv", "id,name\n10,\"a\"b\n", "", {"line 2", "follows the closing quote"}},
      {"a.csv", "id,name\n10,a\n11,b\n12,a\n", "", {"line 4", "already exists"}},
      {"a.csv", "id,name\n10,abcdefghijk\n", "", {"line 2", "column 'name'", "longer than"}},
      {"a.csv", "id,id\n10,11\n", "", {"line 1", "named twice"}},
      {"a.csv", "", "", {"line 1", "empty"}},
      {"a.jsonl", "{\"id\":10}\n\n{\"idx\":11}\n", "", {"line 3", "no column \"idx\""}},
      {"a.jsonl", "{\"id\":\"x\"}\n", "", {"line 1", "column 'id' (Long Integer)"}},
      {"a.jsonl", "{\"id\":10,}\n", "", {"line 1", "character 10"}},
      {"a.jsonl", "{\"id\":10,\"id\":11}\n", "", {"line 1", "given twice"}},
      {"a.jsonl", "{\"id\":10,\"blob\":[1]}\n", "", {"line 1", "nested"}},
      {"a.jsonl", "{\"id\":10,\"blob\":\"414\"}\n", "", {"line 1", "column 'blob' (OLE Object)", "hex digits"}},
      {"a.jsonl", "{\"id\":10,\"s\":1e99}\n", "", {"line 1", "column 's' (Single)"}},
      {"a.csv", "id\n10\n", "--create", {"table 'item' is there already"}},
  };
  // Read once for all cases: they run on the same file one after another, and each expects it
  // exactly as the first one found it.
  const std::string before = ReadBytes(path);
  for (const BadInput& c : cases) {
    const std::string input = Write(c.name, c.text);
    auto run = RunCommand(Jetdb("import " + Quote(path) + " item " + Quote(input) + " " + c.args +
                                " 2>&1"));
    EXPECT_EQ(run.exit_code, 1) << c.text;
    for (const char* part : c.said) {
      EXPECT_NE(run.out.find(part), std::string::npos) << c.text << "\nsaid: " << run.out;
    }
    // The --create case is refused because of the table, not because of a record, so no line is
    // asked of its message.
    if (std::string(c.args) != "--create") {
      EXPECT_NE(run.out.find(input + ": line"), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find("nothing imported"), std::string::npos) << run.out;
    // Nothing written: the file and its rows as they were, no log left.
    EXPECT_EQ(ReadBytes(path), before) << c.text;
    EXPECT_FALSE(fs::exists(path + "-log")) << c.text;
  }
  // A last look through jetdb itself: the three rows of the source are still there and the strict
  // check passes after all the refused imports.
  EXPECT_EQ(RunCommand(Jetdb("count " + Quote(path) + " item")).out, "3\n");
  EXPECT_EQ(RunCommand(Jetdb("check --strict " + Quote(path))).exit_code, 0);
}

TEST_F(ImportFixture, MissingOrSystemTableAndReadOnlyFile) {
  const std::string path = FilledDatabase("target.mdb");
  const std::string input = Write("in.csv", "id\n10\n");
  auto missing = RunCommand(Jetdb("import " + Quote(path) + " nosuch " + Quote(input) + " 2>&1"));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("no table named 'nosuch'"), std::string::npos) << missing.out;
  auto system = RunCommand(Jetdb("import " + Quote(path) + " MSysObjects " + Quote(input) + " 2>&1"));
  EXPECT_EQ(system.exit_code, 1);
  EXPECT_NE(system.out.find("'MSysObjects' is a system table"), std::string::npos) << system.out;
  // The missing file keeps a .csv ending, so that the format is known and the run fails on opening
  // the file.
  auto no_input = RunCommand(Jetdb("import " + Quote(path) + " item " + Quote(input + ".none.csv") +
                                   " 2>&1"));
  EXPECT_EQ(no_input.exit_code, 1);
  EXPECT_NE(no_input.out.find(".none.csv"), std::string::npos) << no_input.out;
  // The database itself is given as input: .mdb names no format, so the run ends with exit code 2
  // and points to --format, where the other refusals here give 1.
  auto no_format = RunCommand(Jetdb("import " + Quote(path) + " item " + Quote(path) + " 2>&1"));
  EXPECT_EQ(no_format.exit_code, 2);
  EXPECT_NE(no_format.out.find("--format"), std::string::npos) << no_format.out;

  // A file the user may not write. Root writes any file, so as root the
  // import runs as the user nobody (through setpriv).
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The input must stay readable for others, or the import run as another user would fail on it
  // and not on the database.
  fs::permissions(input, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string as_user;
  if (::geteuid() == 0) {
    // The skip comes this late on purpose of order: the missing table, system table, missing input
    // and format checks above have already run by then.
    if (!tools_test::HaveProgram("setpriv")) GTEST_SKIP() << "root without setpriv: read-only case skipped";
    // Another user can reach the files only if each directory above them grants search permission.
    // The loop adds that one bit on the way up and ends at the root, whose parent is itself.
    // Errors go into ec and are dropped, so a directory that refuses the change does not end the
    // loop.
    for (fs::path p = dir_; p != p.parent_path(); p = p.parent_path()) {
      std::error_code ec;
      fs::permissions(p, fs::perms::others_exec, fs::perm_options::add, ec);
    }
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const std::string before = ReadBytes(path);
  auto ro = RunCommand(as_user + Jetdb("import " + Quote(path) + " item " + Quote(input) + " 2>&1"));
  EXPECT_EQ(ro.exit_code, 1) << ro.out;
  EXPECT_NE(ro.out.find("permission denied"), std::string::npos) << ro.out;
  // The message has to name the database, which shows that the refusal concerns it and not the
  // input file.
  EXPECT_NE(ro.out.find(path), std::string::npos) << ro.out;
  EXPECT_EQ(ReadBytes(path), before);
}

struct Guessed {
  const char* column;
  jet::ColumnType type;
};

TEST_F(ImportFixture, CreateTakesTypesFromTheData) {
  const std::string path = (dir_ / "new.mdb").string();
  ASSERT_EQ(RunCommand(Jetdb("create " + Quote(path))).exit_code, 0);
  const std::string long_text(300, 'x');
  // Each column settles one case: x mixes 2.5, 3 and 1e3 and becomes Double; when mixes two date
  // forms; s and mixed hold both text and numbers and become Text; big has 300 characters, more
  // than the 255 a Text column can hold, and becomes Memo; none has no value at all and becomes
  // Text. The empty fields in n do not keep it from being a Long Integer.
  const std::string csv = Write("in.csv",
                                "n,x,when,s,big,none,mixed\n"
                                "1,2.5,\"06/19/24 10:30:00\",\"a\",\"" + long_text + "\",,1\n"
                                "-7,3,\"2024-06-20\",\"b\",,,\"two\"\n"
                                ",1e3,,5,\"c\",,\n");
  // The columns come in the order in which their names first appear, so s from the second record
  // stands before word from the third. 3000000000 is beyond 2147483647 and turns n into a Double.
  // A string that reads as a date makes a Date/Time column, while s, with "text" and 7, becomes
  // Text.
  const std::string jsonl = Write("in.jsonl",
                                  "{\"flag\":true,\"n\":1,\"x\":1.5,\"when\":\"2024-06-19 10:30:00\"}\n"
                                  "{\"flag\":false,\"n\":3000000000,\"x\":2,\"s\":\"text\"}\n"
                                  "{\"flag\":null,\"word\":\"06/19/2024\",\"s\":7}\n");
  struct CreateCase {
    const char* table;
    std::string input;
    uint64_t rows;
    std::vector<Guessed> columns;
  };
  const CreateCase cases[] = {
      {"from_csv", csv, 3,
       {{"n", jet::ColumnType::kInt32}, {"x", jet::ColumnType::kDouble},
        {"when", jet::ColumnType::kDateTime}, {"s", jet::ColumnType::kText},
        {"big", jet::ColumnType::kMemo}, {"none", jet::ColumnType::kText},
        {"mixed", jet::ColumnType::kText}}},
      {"from_json", jsonl, 3,
       {{"flag", jet::ColumnType::kBoolean}, {"n", jet::ColumnType::kDouble},
        {"x", jet::ColumnType::kDouble}, {"when", jet::ColumnType::kDateTime},
        {"s", jet::ColumnType::kText}, {"word", jet::ColumnType::kDateTime}}},
  };
  // Both cases write to the same file, so the second one adds a table to a database that already
  // has one. The handle opened to read the definition is closed at the end of each round, before
  // the next import writes.
  for (const CreateCase& c : cases) {
    auto run = RunCommand(Jetdb("import --create " + Quote(path) + " " + c.table + " " +
                                Quote(c.input) + " 2>&1"));
    ASSERT_EQ(run.exit_code, 0) << run.out;
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, jet::OpenOptions{}, &db).ok());
    std::shared_ptr<const jet::TableDef> def;
    ASSERT_TRUE(db->GetTable(c.table, &def).ok()) << c.table;
    ASSERT_EQ(def->columns.size(), c.columns.size()) << c.table;
    for (size_t i = 0; i < c.columns.size(); ++i) {
      EXPECT_EQ(def->columns[i].name, c.columns[i].column) << c.table;
      EXPECT_EQ(def->columns[i].type, c.columns[i].type) << c.table << " " << c.columns[i].column;
    }
    EXPECT_EQ(RunCommand(Jetdb("count " + Quote(path) + " " + c.table)).out,
              std::to_string(c.rows) + "\n");
  }
  // Shows the values after conversion: 1e3 is now 1000, the ISO date has taken the export's own
  // form, and the numbers in Text columns come back in quotes.
  EXPECT_EQ(RunCommand(Jetdb("export " + Quote(path) + " from_csv")).out,
            "n,x,when,s,big,none,mixed\n"
            "1,2.5,\"06/19/24 10:30:00\",\"a\",\"" + long_text + "\",,\"1\"\n"
            "-7,3,\"06/20/24 00:00:00\",\"b\",,,\"two\"\n"
            ",1000,,\"5\",\"c\",,\n");
  EXPECT_EQ(RunCommand(Jetdb("check --strict " + Quote(path))).exit_code, 0);
  // A bad record makes no table either.
  const std::string bad = Write("bad.csv", "a,b\n1,2\n3\n");
  auto run = RunCommand(Jetdb("import --create " + Quote(path) + " t3 " + Quote(bad) + " 2>&1"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("line 3"), std::string::npos) << run.out;
  EXPECT_EQ(RunCommand(Jetdb("tables " + Quote(path))).out, "from_csv\nfrom_json\n");
}

// ---- The readers and value forms on their own ---------------------------

TEST(ImportInputTest, CsvRecordsAndLines) {
  const std::string text =
      "a,b,c\r\n"
      "1,\"x,\"\"y\"\"\nz\",\r\n"
      ",\"\",bare \"quote\"\n"
      "\n"
      "last,,\"\"";
  tools::InputReader reader(tools::InputFormat::kCsv, text, "in.csv");
  std::vector<std::string> header;
  ASSERT_TRUE(reader.ReadHeader(&header).ok());
  EXPECT_EQ(header, (std::vector<std::string>{"a", "b", "c"}));
  // Counts records, not lines: five lines follow the header, but the quoted line end joins two of
  // them, which leaves four. Counting must not move the reader, as the loop below still reads all
  // four.
  EXPECT_EQ(reader.CountRemaining(), 4u);
  using K = tools::FieldKind;
  struct Want {
    uint64_t line;
    std::vector<std::pair<K, std::string>> fields;
  };
  // An empty field without quotes is NULL, one written as "" is an empty text. Quotes inside a
  // field that does not start with one are ordinary characters. An empty line is a record with a
  // single NULL field, and the last record counts although no line end follows it.
  const Want wants[] = {
      {2, {{K::kBare, "1"}, {K::kString, "x,\"y\"\nz"}, {K::kNull, ""}}},
      {4, {{K::kNull, ""}, {K::kString, ""}, {K::kBare, "bare \"quote\""}}},
      {5, {{K::kNull, ""}}},
      {6, {{K::kBare, "last"}, {K::kNull, ""}, {K::kString, ""}}},
  };
  for (const Want& w : wants) {
    tools::InputRecord r;
    bool got = false;
    ASSERT_TRUE(reader.Next(&r, &got).ok());
    ASSERT_TRUE(got);
    EXPECT_EQ(r.line, w.line);
    ASSERT_EQ(r.fields.size(), w.fields.size()) << w.line;
    for (size_t i = 0; i < w.fields.size(); ++i) {
      EXPECT_EQ(r.fields[i].kind, w.fields[i].first) << w.line << " " << i;
      EXPECT_EQ(r.fields[i].text, w.fields[i].second) << w.line << " " << i;
    }
  }
  tools::InputRecord r;
  // Starts as true so that the check below proves that Next cleared it. The end of the input is
  // not an error: the status is ok and only got tells it.
  bool got = true;
  ASSERT_TRUE(reader.Next(&r, &got).ok());
  EXPECT_FALSE(got);
}

TEST(ImportInputTest, JsonStringsAndNumbers) {
  const std::string text =
      "{\"t\":\"q\\\"b\\\\s\\/n\\n\\u00e9\\ud83d\\ude00\\ud800x\", \"n\" : -1.50e+3 ,"
      " \"z\":0, \"y\":true, \"f\":false, \"nil\":null}\r\n";
  tools::InputReader reader(tools::InputFormat::kJsonLines, text, "in.jsonl");
  tools::InputRecord r;
  bool got = false;
  ASSERT_TRUE(reader.Next(&r, &got).ok());
  ASSERT_TRUE(got);
  ASSERT_EQ(r.names, (std::vector<std::string>{"t", "n", "z", "y", "f", "nil"}));
  // The pair d83d, de00 becomes one four-byte character. The lone d800 is neither refused nor
  // replaced but kept as the three bytes ED A0 80, so such a unit in a text is not lost.
  EXPECT_EQ(r.fields[0].text, "q\"b\\s/n\n\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80x");
  EXPECT_EQ(r.fields[1].kind, tools::FieldKind::kBare);
  // A number keeps its spelling, sign, zeros and exponent included. It is turned into a value only
  // later, for the column it goes to, so no digit is rounded away on the way through a double.
  EXPECT_EQ(r.fields[1].text, "-1.50e+3");
  EXPECT_EQ(r.fields[2].text, "0");
  EXPECT_EQ(r.fields[3].kind, tools::FieldKind::kBool);
  EXPECT_EQ(r.fields[4].text, "false");
  EXPECT_EQ(r.fields[5].kind, tools::FieldKind::kNull);
  for (const char* bad : {"{\"a\":01}", "{\"a\":1.}", "{\"a\":\"\\x\"}", "{\"a\":\"\t\"}",
                          "[1]", "{\"a\":1} x", "{\"a\" 1}", "{\"a\":\"\\u12\"}", "{a:1}"}) {
    tools::InputReader one(tools::InputFormat::kJsonLines, bad, "in.jsonl");
    EXPECT_FALSE(one.Next(&r, &got).ok()) << bad;
  }
}

TEST(ImportValuesTest, DatesReadAsExportWritesThem) {
  struct Case {
    const char* text;
    double days;
  };
  // Day 0 is 1899-12-30 and the fraction is the time of day. Before that day the fraction still
  // counts forward within the day: -1.25 is day -1, 1899-12-29, plus a quarter of a day, 06:00.
  // The two-digit years turn over between 29, read as 2029, and 30, read as 1930.
  const Case cases[] = {
      {"09/21/74 00:00:00", 27293.0},
      {"12/30/99 12:00:00", 36524.5},  // a two-digit 99 is 1999
      {"01/01/29 00:00:00", 47119.0},  // and 29 is 2029
      {"01/01/30", 10959.0},
      {"12/30/1899 12:00:00", 0.5},
      {"1899-12-29 06:00:00", -1.25},
      {"1899-12-30", 0.0},
      {"9999-12-31 00:00:00", 2958465.0},
      {"2024-06-19T10:30", 45462.0 + 10.5 / 24},
      {"2/29/2000", 36585.0},
  };
  for (const Case& c : cases) {
    // Preset to a value that none of the cases expects, so a call that reports success without
    // storing a result is noticed.
    double days = -99;
    EXPECT_TRUE(tools::ParseDateTime(c.text, &days)) << c.text;
    EXPECT_DOUBLE_EQ(days, c.days) << c.text;
  }
  // Refused are days, months and times that do not exist (29 February 2001, month 13, day 0, hour
  // 24, second 60), and also forms cut short or followed by other text, such as a three-digit year
  // or a one-digit minute.
  for (const char* bad : {"", "2/29/2001", "13/01/20", "01/00/00 00:00:00", "2024-06-19 24:00",
                          "2024-06-19 10:3", "06/19/202", "2024-6-19x", "06/19/24 10:30:60"}) {
    double days = 0;
    EXPECT_FALSE(tools::ParseDateTime(bad, &days)) << bad;
  }
}

TEST(ImportProgressTest, LineShowsRowsAndRate) {
  struct Case {
    uint64_t done;
    uint64_t total;
    double seconds;
    const char* line;
  };
  // The bar is 30 characters wide: 50 of 100 rows fill 15. More rows than announced leave it full
  // while the numbers are shown as they are, and a total of 0 also counts as full. The rate is
  // rows divided by seconds, 50 / 2.0 = 25, and 0 when no time has passed.
  const Case cases[] = {
      {0, 100, 1.5, "import [..............................] 0/100 rows, 0 rows/s"},
      {50, 100, 2.0, "import [###############...............] 50/100 rows, 25 rows/s"},
      {100, 100, 4.0, "import [##############################] 100/100 rows, 25 rows/s"},
      {7, 5, 1.0, "import [##############################] 7/5 rows, 7 rows/s"},
      {3, 0, 0.0, "import [##############################] 3/0 rows, 0 rows/s"},
  };
  for (const Case& c : cases) {
    // The elapsed time is passed in, so the text can be checked without a clock or a terminal.
    EXPECT_EQ(tools::ImportProgress::Line(c.done, c.total, c.seconds), c.line) << c.done;
  }
}

}  // namespace
