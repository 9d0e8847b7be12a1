// Compaction of libraries whose text indexes use a sort order the engine
// cannot compute (another language's order, made here from General files by
// rewriting the header and the column definitions): the copy keeps the
// order and the key bytes the source held, each entry pointing at the row's
// new place; `jetdb compact --sort-order general` turns such a file into a
// General one with every text key computed. Row writes into such an index
// are refused, naming the sort order, and change nothing.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../support/mdb_reader_oracle.h"
#include "../../tools/run_command.h"
#include "jet/check/check.h"
#include "jet/check/sort_order_check.h"
#include "jet/compact/compact.h"
#include "jet/database.h"
#include "jet/file/header.h"
#include "jet/index/index_cursor.h"
#include "jet/index/index_reader.h"
#include "jet/schema/database_builder.h"
#include "support/corpus.h"
#include "support/sort_order_fixture.h"

namespace {

namespace fs = std::filesystem;
using jet::Database;
using jet::Value;
using platform::Status;

// Returns an empty directory, wiping what an earlier call with the same name left. A test that
// needs two libraries at once must therefore use two names. The process id in the parent's name
// keeps parallel test processes apart.
std::string ScratchDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() /
                 ("jet_compact_sort_order_test_" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 0xF];
  }
  return s;
}

// Opens for reading only. A failure is recorded without ending the test, so callers check the
// pointer before they use it.
std::unique_ptr<Database> OpenOrFail(const std::string& path, const std::string& password) {
  std::unique_ptr<Database> db;
  jet::OpenOptions o;
  o.password = password;
  Status s = Database::Open(path, o, &db);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return db;
}

// Per table and real index: every entry in index order as "key | row
// values", the row read where the entry points (system tables: only how
// many entries, as their rows and keys hold table ids that compaction
// changes). Equal for a source and its compacted copy exactly when every
// key was carried to its row.
std::map<std::string, std::vector<std::string>> IndexContents(const std::string& path,
                                                              const std::string& password) {
  std::map<std::string, std::vector<std::string>> out;
  std::unique_ptr<Database> db = OpenOrFail(path, password);
  if (!db) return out;
  for (const std::string& name : db->TableNames(true)) {
    std::shared_ptr<const jet::TableDef> def;
    if (!db->GetTable(name, &def).ok()) {
      // Errors become lines of the result instead of ending the walk, so a table or index that is
      // readable in only one of two files shows up as a difference.
      out[name].push_back("cannot read the definition");
      continue;
    }
    for (const jet::RealIndexDef& index : def->real_indexes) {
      // The reference creates the element even when the index turns out to have no entries. Empty
      // indexes are thus counted too, and a later lookup by this name succeeds for each table that
      // can be read.
      std::vector<std::string>& lines = out[name + " #" + std::to_string(index.number)];
      jet::PagerIndexPageSource pages(jet::PagerOf(*db));
      jet::IndexCursor cursor(&pages, index.root_page);
      Status s = cursor.SeekFirst();
      const bool system = def->table_type == jet::kTableTypeSystem;
      // Status and has-entry flag are both part of the condition, so the loop ends at the last
      // entry or at the first error, including one from ReadRow in the body. The error is then
      // added as a line after the loop.
      for (bool has = false; s.ok() && (s = cursor.Next(&has)).ok() && has;) {
        if (system) {
          lines.push_back("entry");
          continue;
        }
        std::vector<Value> values;
        const jet::RowId row{cursor.entry().row.page, cursor.entry().row.row};
        s = db->ReadRow(*def, row, jet::ReadOptions::LoadLongValues(), &values);
        // The row id is left out on purpose: compaction moves rows, so only the key and the values
        // it leads to can be compared between two files.
        std::string line = Hex(cursor.entry().key) + " |";
        for (const Value& v : values) line += " " + oracle_test::ValueForm(v);
        lines.push_back(line);
      }
      if (!s.ok()) lines.push_back("error: " + s.ToString());
    }
  }
  return out;
}

// The sort orders of the header and of every Text and Memo column.
std::vector<std::string> SortOrders(const std::string& path, const std::string& password) {
  std::unique_ptr<Database> db = OpenOrFail(path, password);
  if (!db) return {};
  // The header's entry comes first and must stay there, as callers read it with front().
  std::vector<std::string> out = {"header " + std::to_string(db->header().sort_order)};
  for (const std::string& name : db->TableNames(true)) {
    std::shared_ptr<const jet::TableDef> def;
    if (!db->GetTable(name, &def).ok()) continue;
    for (const jet::ColumnDef& c : def->columns) {
      if (c.type != jet::ColumnType::kText && c.type != jet::ColumnType::kMemo) continue;
      out.push_back(std::to_string(c.sort_order) + "/" + std::to_string(c.sort_order_version));
    }
  }
  // Sorting and removing duplicates start at the second element. The result is the header followed
  // by each distinct "order/version" once, however many columns use it.
  std::sort(out.begin() + 1, out.end());
  out.erase(std::unique(out.begin() + 1, out.end()), out.end());
  return out;
}

// Text keys in the file that the engine cannot compute: the check's notes
// about keys not compared. *clean: whether the check found no problem.
size_t KeysNotCompared(const std::string& path, const std::string& password, std::string* report,
                       bool* clean) {
  std::unique_ptr<Database> db = OpenOrFail(path, password);
  // On this path *report and *clean are not written. Callers start with clean set to false, so a
  // file that does not open also fails their expectation of a clean check.
  if (!db) return 0;
  jet::CheckReport r;
  EXPECT_TRUE(jet::CheckDatabase(db.get(), &r).ok());
  *clean = r.clean();
  *report = r.ToString();
  return static_cast<size_t>(std::count_if(r.notes.begin(), r.notes.end(), [](const jet::CheckFinding& f) {
    return f.ToString().find("not compared") != std::string::npos;
  }));
}

// Compaction may store rows in another order, so the lines are sorted before they are compared. A
// value with line breaks is split over several lines, but in the same way for both files. The exit
// code is part of the result, so a failure on one side only is a difference.
std::string SortedExport(const std::string& path, const std::string& table) {
  auto r = tools_test::RunCommand("mdb-export -b hex " + tools_test::Quote(path) + " " +
                                  tools_test::Quote(table) + " 2>&1");
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  std::string out = "exit " + std::to_string(r.exit_code) + "\n";
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// mdb-reader reads `path` as it reads `reference` (no comparison, with a
// note, when it is not installed and not required).
void ExpectMdbReaderReadsAlike(const std::string& reference, const std::string& path,
                               const std::string& password) {
  const std::string missing = oracle_test::MdbReaderMissing();
  if (!missing.empty()) {
    // When the oracle is required its absence is a failure, yet the function still returns early
    // because there is nothing to compare with.
    if (oracle_test::OraclesRequired()) ADD_FAILURE() << missing;
    std::printf("mdb-reader comparison skipped: %s\n", missing.c_str());
    return;
  }
  oracle_test::TableRows want, got;
  std::string error;
  ASSERT_TRUE(oracle_test::MdbReaderRows(reference, "", password, &want, &error)) << error;
  ASSERT_TRUE(oracle_test::MdbReaderRows(path, "", password, &got, &error)) << error;
  EXPECT_EQ(got, want);
}

// ---- The fixtures -------------------------------------------------------------

// A library the engine writes, with Chinese names in a text index, made
// into sort order `sort_order`.
std::string BuiltLibrary(const std::string& dir, uint16_t sort_order) {
  using T = jet::ColumnType;
  jet::NewTable t;
  t.name = "unit";
  t.columns = {{"id", T::kInt32}, {"name", T::kText, 64}, {"kind", T::kText, 32}, {"note", T::kMemo}};
  // The primary key has no text column, "name" has one and "kind_name" has two, so the library
  // covers indexes that are unaffected by the sort order as well as single and combined text keys.
  // Other tests depend on the sequence of these definitions.
  t.indexes = {{"PrimaryKey", {"id"}, true},
               {"name", {"name"}, false, /*unique=*/true},
               {"kind_name", {"kind", "name"}, false, false, false, false, {true, false}}};
  jet::CreateDatabaseOptions c;
  c.tables = {t};
  const std::string path = dir + "/library.mdb";
  EXPECT_TRUE(jet::CreateDatabase(path, c).ok());
  std::unique_ptr<Database> db;
  jet::OpenOptions o;
  o.writable = true;
  EXPECT_TRUE(Database::Open(path, o, &db).ok());
  EXPECT_TRUE(db->Begin().ok());
  const char* kinds[] = {"抛光砖", "仿古砖", "Wall tile", nullptr};
  for (int i = 1; i <= 300; ++i) {
    // 7919 and 1000 have no common factor, so the 300 names are distinct and satisfy the unique
    // index. They start 919, 838, 757, so rows do not arrive in rising order. Every fourth row (i
    // % 4 == 3) has a null kind. The notes run from 0 to 4000 characters, so the memo column holds
    // both empty and long values.
    std::vector<Value> row = {Value::Int32(i), Value::Text("瓷砖 " + std::to_string(i * 7919 % 1000)),
                              kinds[i % 4] ? Value::Text(kinds[i % 4]) : Value::Null(),
                              Value::Text(std::string(static_cast<size_t>(i % 9) * 500, 'n'))};
    jet::RowId id;
    Status s = db->Insert("unit", &row, &id);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  EXPECT_TRUE(db->Commit().ok());
  EXPECT_TRUE(db->Close().ok());
  db.reset();
  // The order is changed last, on a committed and closed file, because row writes into an index of
  // another order are refused. The rows therefore go in while the file is still General.
  EXPECT_TRUE(jet_test::ChangeSortOrder(path, "", sort_order).ok());
  return path;
}

struct Fixture {
  std::string name;      // a corpus file, or "built"
  uint16_t sort_order;
};

// Pairs each of the two orders with the built library and with each corpus file. The list is made
// when the tests are registered, before a test body has a chance to skip.
std::vector<Fixture> Fixtures() {
  std::vector<Fixture> out;
  for (uint16_t order : {jet_test::kSortOrderChinesePrc, jet_test::kSortOrderCyrillic}) {
    out.push_back({"built", order});
    for (const std::string& f : jet_test::Jet4CorpusFiles()) out.push_back({f, order});
  }
  return out;
}

// Both tests run the same fixtures: one compacts and keeps the sort order, the other converts to
// General.
class ForeignSortOrderCompactTest : public testing::TestWithParam<Fixture> {
 protected:
  // The fixture's file in its sort order; empty (test skipped) when the
  // file's pages are masked.
  std::string Make(const std::string& dir) {
    const Fixture& f = GetParam();
    if (f.name == "built") return BuiltLibrary(dir, f.sort_order);
    const std::string path = dir + "/" + fs::path(f.name).filename().string();
    // The sort order is changed in a copy, so the corpus file itself is not altered.
    fs::copy_file(jet_test::CorpusFile(f.name), path, fs::copy_options::overwrite_existing);
    Status s = jet_test::ChangeSortOrder(path, jet_test::PasswordFor(f.name), f.sort_order);
    // This one status means that no fixture can be made and the test is skipped; any other error
    // is a test failure.
    if (s.code() == platform::StatusCode::kNotSupported) return "";
    EXPECT_TRUE(s.ok()) << s.ToString();
    return path;
  }
  std::string password() const {
    return GetParam().name == "built" ? "" : jet_test::PasswordFor(GetParam().name);
  }
};

TEST_P(ForeignSortOrderCompactTest, CopyKeepsTheOrderAndTheKeys) {
  // The built library needs no corpus, so its cases run even where the corpus is absent.
  if (GetParam().name != "built") JET_TEST_REQUIRE_CORPUS();
  const std::string dir = ScratchDir("keep");
  const std::string source = Make(dir);
  if (source.empty()) GTEST_SKIP() << GetParam().name << ": pages are masked, no fixture made";
  // The bytes are taken after the sort order was changed, so the later comparison covers only what
  // compaction does.
  const std::vector<uint8_t> before = jet_test::ReadWholeFile(source);
  const std::string copy = dir + "/copy.mdb";

  jet::CompactOptions options;
  options.password = password();
  jet::CompactStats stats;
  Status s = jet::CompactDatabase(source, copy, options, &stats);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(jet_test::ReadWholeFile(source), before) << "the source changed";

  // The order stays; every entry holds its source key and points at its row.
  EXPECT_EQ(SortOrders(copy, password()), SortOrders(source, password()));
  const auto index_contents = IndexContents(source, password());
  const auto copied_contents = IndexContents(copy, password());
  // The loop below looks up only the source's indexes. Equal counts together with those lookups
  // mean that the copy has no additional index either.
  EXPECT_EQ(copied_contents.size(), index_contents.size());
  for (const auto& [index, lines] : index_contents) {
    auto it = copied_contents.find(index);
    ASSERT_NE(it, copied_contents.end()) << index;
    EXPECT_EQ(it->second.size(), lines.size()) << index;
    // The four-iterator form stops at the end of the shorter list. If the copy lacks entries,
    // diff.second is its end and is reported as missing; surplus entries in the copy are caught by
    // the size comparison above.
    auto diff = std::mismatch(lines.begin(), lines.end(), it->second.begin(), it->second.end());
    if (diff.first != lines.end()) {
      ADD_FAILURE() << index << ": entry " << (diff.first - lines.begin()) << " is\n  "
                    << (diff.second == it->second.end() ? "missing" : diff.second->substr(0, 200))
                    << "\nin the copy, in the source\n  " << diff.first->substr(0, 200);
    }
  }
  bool text_entries = false;
  {
    std::unique_ptr<Database> db = OpenOrFail(source, password());
    for (const std::string& name : db->TableNames(true)) {
      std::shared_ptr<const jet::TableDef> def;
      if (!db->GetTable(name, &def).ok()) continue;
      for (const jet::RealIndexDef& r : def->real_indexes) {
        // Only Text columns count here. A table definition that cannot be read is skipped, as it
        // has no entries under its index names in index_contents.
        bool text = std::any_of(r.columns.begin(), r.columns.end(), [&](const jet::IndexColumn& c) {
          return def->columns[c.column].type == jet::ColumnType::kText;
        });
        if (text && !index_contents.at(name + " #" + std::to_string(r.number)).empty()) text_entries = true;
      }
    }
  }
  // Keys must be copied exactly when some text index holds entries. A file without any must report
  // zero, and a zero for a file that has them would mean the keys came from somewhere other than
  // the source.
  EXPECT_EQ(stats.copied_keys > 0, text_entries) << stats.copied_keys << " keys copied";

  // Rows, as our reader, mdb-export and mdb-reader read them.
  oracle_test::TableRows want, got;
  std::string error;
  ASSERT_TRUE(oracle_test::EngineRows(source, "", password(), &want, &error)) << error;
  ASSERT_TRUE(oracle_test::EngineRows(copy, "", password(), &got, &error)) << error;
  EXPECT_EQ(got, want);
  for (const auto& [table, rows] : want) {
    EXPECT_EQ(SortedExport(copy, table), SortedExport(source, table)) << table;
  }
  ExpectMdbReaderReadsAlike(source, copy, password());
  std::string report;
  bool clean = false;
  // The returned count is ignored, because keys in the kept order still cannot be computed by the
  // check. That they are right is shown by the entry comparison above, not by this check.
  KeysNotCompared(copy, password(), &report, &clean);
  EXPECT_TRUE(clean) << report;
}

TEST_P(ForeignSortOrderCompactTest, SortOrderGeneralComputesEveryKey) {
  if (GetParam().name != "built") JET_TEST_REQUIRE_CORPUS();
  const std::string dir = ScratchDir("general");
  const std::string source = Make(dir);
  if (source.empty()) GTEST_SKIP() << GetParam().name << ": pages are masked, no fixture made";
  const std::string reference = dir + "/reference.mdb";
  // The command below compacts in place, so the comparison at the end needs its own copy of the
  // file as it was before.
  fs::copy_file(source, reference);
  std::string report;
  bool clean = false;
  // Taken before the conversion, to show further down that the built library really held keys the
  // check could not compare.
  const size_t uncomputed_before = KeysNotCompared(source, password(), &report, &clean);

  // In place, as support staff would run it.
  std::string command = std::string(JETDB_EXE) + " compact --sort-order general " +
                        tools_test::Quote(source);
  if (!password().empty()) command += " --password " + tools_test::Quote(password());
  auto r = tools_test::RunCommand(command + " 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("General sort order"), std::string::npos) << r.out;
  // The directory should hold just the library and the reference. Both lists are sorted because
  // directory iteration has no fixed order.
  std::vector<std::string> listing;
  for (const auto& e : fs::directory_iterator(dir)) listing.push_back(e.path().filename().string());
  std::sort(listing.begin(), listing.end());
  std::vector<std::string> expected = {fs::path(source).filename().string(), "reference.mdb"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing, expected) << "a temporary file was left";

  std::vector<std::string> orders = SortOrders(source, password());
  ASSERT_FALSE(orders.empty());
  // 1033 is the number of the General sort order. The header and each Text and Memo column must
  // have changed, since a column left in the old order would keep its keys uncomputable.
  EXPECT_EQ(orders.front(), "header 1033");
  for (size_t i = 1; i < orders.size(); ++i) EXPECT_EQ(orders[i], "1033/0");
  // Every text key is computed and compared by the check now.
  EXPECT_EQ(KeysNotCompared(source, password(), &report, &clean), 0u) << report;
  EXPECT_TRUE(clean) << report;
  // A corpus file need not contain any text key that was uncomputable, so only the built library
  // can promise a count above zero.
  if (GetParam().name == "built") {
    EXPECT_GT(uncomputed_before, 0u);
  }

  oracle_test::TableRows want, got;
  std::string error;
  ASSERT_TRUE(oracle_test::EngineRows(reference, "", password(), &want, &error)) << error;
  ASSERT_TRUE(oracle_test::EngineRows(source, "", password(), &got, &error)) << error;
  EXPECT_EQ(got, want);
  for (const auto& [table, rows] : want) {
    EXPECT_EQ(SortedExport(source, table), SortedExport(reference, table)) << table;
  }
  ExpectMdbReaderReadsAlike(reference, source, password());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ForeignSortOrderCompactTest, testing::ValuesIn(Fixtures()),
                         [](const testing::TestParamInfo<Fixture>& param) {
                           // Names of parameterized tests may hold only letters, digits and
                           // underscores and must be unique. "jackcess/test2V2000.mdb" with order
                           // 2052 becomes "jackcess_test2V2000_mdb_2052"; the number at the end
                           // separates the two orders of one file.
                           std::string n = param.param.name + "_" + std::to_string(param.param.sort_order);
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

// ---- Finding such an index before writing -------------------------------------

TEST(FindUncomputableTextIndexTest, NamesTheFirstTextIndexInAnotherOrderAmongTheTablesAsked) {
  const std::string dir = ScratchDir("find");
  const std::string general = BuiltLibrary(dir, jet::kSortOrderGeneral);
  // A second directory is needed because BuiltLibrary gives its file the same name each time, and
  // ScratchDir empties a directory it is asked for again.
  const std::string chinese_dir = ScratchDir("find_2052");
  const std::string chinese = BuiltLibrary(chinese_dir, jet_test::kSortOrderChinesePrc);
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> tables;
    bool found;
  };
  // The cases also settle that a table the database does not have is passed over: alone it yields
  // nothing found, and ahead of "unit" it does not keep the index there from being found. An empty
  // list means no tables, not all of them.
  const std::vector<Case> cases = {
      {"general", general, {"unit"}, false},
      {"other_order", chinese, {"missing", "unit"}, true},
      {"table_not_asked", chinese, {"MSysNoSuchTable"}, false},
      {"no_tables", chinese, {}, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Database> db = OpenOrFail(c.path, "");
    ASSERT_TRUE(db);
    jet::UncomputableTextIndex index;
    // Starts as true, so the cases that expect false pass only if the function really writes the
    // result.
    bool found = true;
    Status s = jet::FindUncomputableTextIndex(db.get(), c.tables, &index, &found);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.ToString();
    EXPECT_EQ(found, c.found) << c.name;
    if (!c.found) continue;
    // The first logical index in stored order with a text key column.
    EXPECT_EQ(index.table, "unit") << c.name;
    // PrimaryKey comes first but covers only the integer id. "kind_name" has text columns too but
    // is stored later, so "name" is the answer.
    EXPECT_EQ(index.index, "name") << c.name;
    EXPECT_EQ(index.column, "name") << c.name;
    EXPECT_EQ(index.sort_order, jet_test::kSortOrderChinesePrc) << c.name;
  }
}

TEST(ForeignSortOrderToolTest, AnUnknownSortOrderIsAUsageErrorAndChangesNothing) {
  const std::string dir = ScratchDir("tool");
  const std::string path = BuiltLibrary(dir, jet_test::kSortOrderChinesePrc);
  const std::vector<uint8_t> before = jet_test::ReadWholeFile(path);
  auto r = tools_test::RunCommand(std::string(JETDB_EXE) + " compact --sort-order chinese " +
                                  tools_test::Quote(path) + " 2>&1");
  // Exit code 2 stands for wrong usage. The message must name the option, and the file must be
  // untouched, so the value is rejected before anything is written.
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(r.out.find("--sort-order"), std::string::npos) << r.out;
  EXPECT_EQ(jet_test::ReadWholeFile(path), before);
  // Into a second file, the source stays as it was and keeps its order.
  const std::string out = dir + "/general.mdb";
  r = tools_test::RunCommand(std::string(JETDB_EXE) + " compact --sort-order general " +
                             tools_test::Quote(path) + " " + tools_test::Quote(out) + " 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(jet_test::ReadWholeFile(path), before);
  EXPECT_EQ(SortOrders(out, "").front(), "header 1033");
  // 2052 is the number behind kSortOrderChinesePrc; the source still has it after a General copy
  // was written elsewhere.
  EXPECT_EQ(SortOrders(path, "").front(), "header 2052");
}

// ---- Writes into an index in such an order ------------------------------------

TEST(ForeignSortOrderWriteTest, RowWritesAreRefusedNamingTheOrderAndChangeNothing) {
  const std::string dir = ScratchDir("writes");
  const std::string path = BuiltLibrary(dir, jet_test::kSortOrderChinesePrc);
  const std::vector<uint8_t> before = jet_test::ReadWholeFile(path);
  struct Case {
    const char* name;
    std::function<Status(Database*)> write;
  };
  // Gives update and delete an existing row to work on. The built table has 300 rows, so the first
  // step of the cursor finds one. Reading works in any sort order, which means that a refusal
  // comes from the write itself.
  auto first_row = [](Database* db, jet::RowId* id, std::vector<Value>* values) {
    std::shared_ptr<const jet::TableDef> def;
    PLATFORM_RETURN_IF_ERROR(db->GetTable("unit", &def));
    std::unique_ptr<jet::TableCursor> c;
    PLATFORM_RETURN_IF_ERROR(db->OpenCursor(def, jet::ReadOptions{}, &c));
    bool has = false;
    PLATFORM_RETURN_IF_ERROR(c->Next(&has));
    *id = c->row_id();
    *values = c->values();
    return Status::Ok();
  };
  const std::vector<Case> cases = {
      {"insert",
       [](Database* db) {
         // Neither the id 1000 nor this name occurs in the library, so a broken unique index
         // cannot be the reason for the refusal.
         std::vector<Value> row = {Value::Int32(1000), Value::Text("新砖"), Value::Text("仿古砖"),
                                   Value::Null()};
         jet::RowId id;
         return db->Insert("unit", &row, &id);
       }},
      {"update",
       [&](Database* db) {
         jet::RowId id;
         std::vector<Value> row;
         PLATFORM_RETURN_IF_ERROR(first_row(db, &id, &row));
         // Column 1 is the name, a key column of two text indexes, so the update would need new
         // keys in both.
         row[1] = Value::Text("改名");
         return db->Update("unit", id, row);
       }},
      {"delete",
       [&](Database* db) {
         jet::RowId id;
         std::vector<Value> row;
         PLATFORM_RETURN_IF_ERROR(first_row(db, &id, &row));
         // Deleting is refused as well, although it brings in no new text.
         return db->Delete("unit", id);
       }},
  };
  for (const Case& c : cases) {
    {
      // Each case opens the file anew, so a refused write leaves nothing in memory that could
      // affect the next case.
      std::unique_ptr<Database> db;
      jet::OpenOptions o;
      o.writable = true;
      ASSERT_TRUE(Database::Open(path, o, &db).ok());
      Status s = c.write(db.get());
      EXPECT_EQ(s.code(), platform::StatusCode::kNotSupported) << c.name << ": " << s.ToString();
      EXPECT_NE(s.message().find("sort order 2052"), std::string::npos) << c.name << ": " << s.ToString();
      EXPECT_NE(s.message().find("unit"), std::string::npos) << c.name << ": " << s.ToString();
      // The file is closed before its bytes are compared, so anything written while closing would
      // count as a change too.
      ASSERT_TRUE(db->Close().ok());
    }
    EXPECT_EQ(jet_test::ReadWholeFile(path), before) << c.name << " changed the file";
  }
}

}  // namespace
