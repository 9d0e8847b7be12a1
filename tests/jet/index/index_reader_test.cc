// Every index of every table (system tables included) of every Jet 4 corpus
// file: walking the index yields every row exactly once in key order, each
// entry holds exactly the key our encoder computes from the row, and an
// equal-key lookup finds each row. Then ranges on a few known tables, and
// keys from a definition built in memory.
#include "jet/index/index_reader.h"

#include "jet/database.h"
#include "jet/file/header.h"
#include "support/corpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace jet {
namespace {

// The environment variable wins over the compiled-in directory. With neither, the path is empty,
// which Jet4Files turns into an empty list and the tests into a skip rather than a failure.
std::filesystem::path CorpusDir() {
  if (const char* env = std::getenv("LIBUPDATER_SHARED")) return std::filesystem::path(env) / "corpus";
#ifdef LIBUPDATER_SHARED_DIR
  return std::filesystem::path(LIBUPDATER_SHARED_DIR) / "corpus";
#else
  return {};
#endif
}

// A file counts as Jet 4 when the byte at offset 0x14 is 0x01. The 0x15 bytes read are just enough
// to reach that byte, and a file too short to fill them fails the read and is left out.
std::vector<std::filesystem::path> Jet4Files() {
  std::vector<std::filesystem::path> files;
  const auto dir = CorpusDir();
  if (dir.empty() || !std::filesystem::exists(dir)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".mdb") continue;
    std::ifstream in(e.path(), std::ios::binary);
    char header[0x15] = {};
    if (in.read(header, sizeof header) && header[0x14] == 0x01) files.push_back(e.path());
  }
  // Directory iteration has no specified order, so sorting keeps the trace and the printed
  // messages in the same order from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The corpus's password files use "password".
platform::Status OpenCorpusFile(const std::filesystem::path& path, std::unique_ptr<Database>* db) {
  // The first try has no password. Only kPermission leads to a second try, so any other failure
  // reaches the caller unchanged.
  platform::Status st = Database::Open(path.string(), OpenOptions{}, db);
  if (st.code() == platform::StatusCode::kPermission) {
    OpenOptions options;
    options.password = "password";
    st = Database::Open(path.string(), options, db);
  }
  return st;
}

// Sums over the whole corpus run: the test counts files and tables, CheckIndex the rest. Entries
// of rows whose key cannot be computed are counted in entries but not in keys_matched, so the two
// may differ without a failure.
struct Totals {
  int files = 0, tables = 0, unreadable_tables = 0, indexes = 0, skipped_indexes = 0;
  int entries = 0, keys_matched = 0, lookups = 0, rows_not_encodable = 0;
};

// Compares the index with a full walk of the table in both directions, then looks up each row by
// its key. A fatal assertion returns from this function only, so the caller still goes on to the
// next index.
void CheckIndex(Database* db, const std::shared_ptr<const TableDef>& table,
                const LogicalIndexDef& index, Totals* totals) {
  SCOPED_TRACE("index " + index.name);
  const RealIndexDef& real = table->RealIndexOf(index);
  std::vector<KeyColumn> columns;
  // Asks whether the index can be encoded at all before any row is read. A kNotSupported answer is
  // counted as a skip; any other error fails the check.
  platform::Status st = KeyColumnsOf(*table, real, index.name, &columns);
  if (st.code() == platform::StatusCode::kNotSupported) {
    ++totals->skipped_indexes;
    std::printf("  skipped: %s\n", st.message().c_str());
    return;
  }
  ASSERT_TRUE(st.ok()) << st.ToString();
  ++totals->indexes;

  // Rows in table order with the keys we compute for them.
  std::map<std::uint32_t, KeyBytes> expected;  // by row pointer
  // Rows whose own key is refused although the index is supported. Their entries must still not
  // repeat, but no key is compared, no lookup is made and a missing entry is not reported.
  std::set<std::uint32_t> unsupported;
  std::map<std::uint32_t, std::vector<Value>> key_values;
  std::unique_ptr<TableCursor> rows;
  ASSERT_TRUE(db->OpenCursor(table, ReadOptions{}, &rows).ok());
  // The loop ends either on an error or at the end of the rows, and the assertion on st after it
  // tells the two apart. The flag is read only once Next has succeeded.
  for (bool has; (st = rows->Next(&has)).ok() && has;) {
    const std::uint32_t id = rows->row_id().ToPointer();
    std::vector<Value> kv;
    bool all_null = true;
    for (const IndexColumn& ic : real.columns) {
      // Values are gathered in the index's column order, not the table's, because SeekEqual is
      // later given this vector as it stands.
      kv.push_back(rows->values()[ic.column]);
      all_null = all_null && kv.back().is_null();
    }
    // One non-null column is enough to keep a row: for a key of (null, 5) all_null ends up false
    // and an entry is expected.
    if (real.ignores_nulls() && all_null) continue;  // such rows have no entry
    KeyBytes key;
    platform::Status kst = RowIndexKey(*table, real, index.name, rows->values(), &key);
    if (kst.code() == platform::StatusCode::kNotSupported) {
      unsupported.insert(id);
      ++totals->rows_not_encodable;
      continue;
    }
    ASSERT_TRUE(kst.ok()) << kst.ToString();
    expected[id] = key;
    key_values[id] = kv;
  }
  ASSERT_TRUE(st.ok()) << st.ToString();

  // The index, whole: every row once, keys as computed, in order (the cursor
  // itself fails on entries out of order).
  std::unique_ptr<IndexScan> scan;
  ASSERT_TRUE(IndexScan::Open(db, table, index, &scan).ok());
  ASSERT_TRUE(scan->SeekFirst().ok());
  std::set<std::uint32_t> seen;
  for (bool has; (st = scan->NextEntry(&has)).ok() && has;) {
    const std::uint32_t id = scan->row_id().ToPointer();
    ++totals->entries;
    EXPECT_TRUE(seen.insert(id).second) << "row " << scan->row_id().ToString() << " twice";
    // Must come before the search in expected, which does not hold these rows and would report
    // their entries as belonging to no row.
    if (unsupported.count(id)) continue;
    auto it = expected.find(id);
    // Also reached when an index that ignores nulls has an entry for an all-null key, since the
    // first loop left such rows out of expected.
    if (it == expected.end()) {
      ADD_FAILURE() << "entry for " << scan->row_id().ToString() << " which is no row of the table";
      continue;
    }
    if (it->second == scan->entry().key) {
      ++totals->keys_matched;
    } else {
      ADD_FAILURE() << "key differs for " << scan->row_id().ToString();
    }
  }
  ASSERT_TRUE(st.ok()) << st.ToString();
  // The walk above went from entries to rows; this goes from rows to entries and catches a row the
  // index lacks.
  for (const auto& [id, key] : expected) {
    EXPECT_TRUE(seen.count(id)) << "row " << RowId::FromPointer(id).ToString() << " missing";
  }

  // Each row by an equal-key lookup.
  for (const auto& [id, kv] : key_values) {
    // The same scan is positioned anew for each row. Where rows share a key the lookup may yield
    // several, so every one must carry the expected key and at least one must be this row.
    ASSERT_TRUE(scan->SeekEqual(kv).ok());
    bool found = false;
    for (bool has; (st = scan->Next(&has)).ok() && has;) {
      EXPECT_EQ(scan->entry().key, expected[id]);
      found = found || scan->row_id().ToPointer() == id;
    }
    ASSERT_TRUE(st.ok()) << st.ToString();
    EXPECT_TRUE(found) << "lookup missed " << RowId::FromPointer(id).ToString();
    ++totals->lookups;
  }
}

TEST(IndexReaderTest, EveryCorpusIndexHoldsEveryRowOnceInKeyOrder) {
  const auto files = Jet4Files();
  if (files.empty()) GTEST_SKIP() << "corpus not found under " << CorpusDir();
  Totals totals;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::unique_ptr<Database> db;
    platform::Status st = OpenCorpusFile(file, &db);
    ASSERT_TRUE(st.ok()) << st.ToString();
    ++totals.files;
    for (const std::string& name : db->TableNames(/*include_system=*/true)) {
      SCOPED_TRACE("table " + name);
      std::shared_ptr<const TableDef> table;
      st = db->GetTable(name, &table);
      if (st.code() == platform::StatusCode::kNotSupported) {  // the table reader's limit, not ours
        ++totals.unreadable_tables;
        std::printf("  unreadable table: %s\n", st.message().c_str());
        continue;
      }
      ASSERT_TRUE(st.ok()) << st.ToString();
      ++totals.tables;
      // Several logical indexes can name the same real index. Each real index is walked once,
      // under the first logical name that refers to it.
      std::set<std::size_t> real_done;
      for (const LogicalIndexDef& index : table->indexes) {
        if (!real_done.insert(index.real_index).second) continue;
        CheckIndex(db.get(), table, index, &totals);
      }
    }
  }
  std::printf(
      "%d files, %d tables (%d unreadable), %d indexes checked (%d skipped), %d entries, %d keys equal to ours, "
      "%d lookups, %d rows whose key we refuse to compute\n",
      totals.files, totals.tables, totals.unreadable_tables, totals.indexes, totals.skipped_indexes, totals.entries,
      totals.keys_matched, totals.lookups, totals.rows_not_encodable);
  // Keeps the test from passing when every index was skipped or no key could be compared.
  EXPECT_GT(totals.keys_matched, 0);
}

// Ranges and equal keys on corpus indexes: the rows a scan yields are exactly
// the table's rows whose keys fall in the range, in key order.
struct RangeCase {
  const char* file;
  const char* table;
  const char* index;
  // Bounds in index column order, which may cover only the leading columns. An empty last leaves
  // the range open at its end.
  std::vector<Value> first, last;
  std::size_t expected_rows;  // a floor that shows the case is not vacuous
};

TEST(IndexReaderTest, RangesYieldExactlyTheRowsBetweenTheirKeys) {
  if (Jet4Files().empty()) GTEST_SKIP() << "corpus not found under " << CorpusDir();
  const Value kTables = Value::Int32(0x0F000001);  // ParentId of the user tables
  // In a descending index larger values come first, so the range from 3000 to 1000 gives the
  // larger number as its first bound.
  const RangeCase cases[] = {
      {"jackcess/compIndexTestV2000.mdb", "Table1", "CD_AGENTE",  // descending
       {Value::Int32(3000)}, {Value::Int32(1000)}, 140},
      {"jackcess/compIndexTestV2000.mdb", "Table1", "CD_AGENTE", {Value::Int32(1635)},
       {Value::Int32(1635)}, 1},
      {"jackcess/compIndexTestV2000.mdb", "Table1", "CD_AGENTE", {Value::Int32(19)}, {}, 1},
      {"jackcess/compIndexTestV2000.mdb", "MSysObjects", "ParentIdName", {kTables}, {kTables}, 1},
      {"jackcess/testIndexPropertiesV2000.mdb", "MSysObjects", "ParentIdName",
       {kTables, Value::Text("TableIgnoreNulls1")}, {kTables, Value::Text("TableIgnoreNulls2_temp")}, 4},
      {"jackcess/fixedTextTestV2000.mdb", "users", "Users2_9_idx", {Value::DateTime(40100.0)},
       {Value::DateTime(40110.0)}, 1},
      {"jackcess/fixedTextTestV2000.mdb", "users", "Users2_1_idx", {Value::Text("A")},
       {Value::Text("b")}, 1},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.table + " " + c.index);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(OpenCorpusFile(CorpusDir() / c.file, &db).ok());
    std::shared_ptr<const TableDef> table;
    ASSERT_TRUE(db->GetTable(c.table, &table).ok());
    const LogicalIndexDef* index = table->FindIndex(c.index);
    ASSERT_NE(index, nullptr);
    const RealIndexDef& real = table->RealIndexOf(*index);

    KeyBytes lower, upper;
    ASSERT_TRUE(PartialIndexKey(*table, real, c.index, c.first, &lower).ok());
    // With no last bound upper stays empty, and the filter below tests c.last.empty() before it
    // would compare against it.
    if (!c.last.empty()) {
      ASSERT_TRUE(PartialIndexKey(*table, real, c.index, c.last, &upper).ok());
    }
    std::set<std::uint32_t> expected;
    std::unique_ptr<TableCursor> rows;
    ASSERT_TRUE(db->OpenCursor(table, ReadOptions{}, &rows).ok());
    for (bool has; rows->Next(&has).ok() && has;) {
      KeyBytes key;
      ASSERT_TRUE(RowIndexKey(*table, real, c.index, rows->values(), &key).ok());
      const bool above = CompareKeys(key, lower) >= 0;
      // A bound on leading columns is shorter than the keys it covers. With last = {kTables}, a
      // key made of kTables and a name sorts after the bound yet belongs to the range, so keys
      // that begin with upper are let in too. The lower bound needs no such case, as a longer key
      // already sorts after its own prefix.
      const bool below = c.last.empty() || CompareKeys(key, upper) <= 0 || KeyHasPrefix(key, upper);
      if (above && below) expected.insert(rows->row_id().ToPointer());
    }

    std::unique_ptr<IndexScan> scan;
    ASSERT_TRUE(IndexScan::Open(db.get(), table, *index, &scan).ok());
    ASSERT_TRUE(scan->SeekRange(c.first, c.last).ok());
    std::set<std::uint32_t> got;
    // Starts empty, which sorts before any key, so the first comparison holds. Equal neighbours
    // are allowed because keys may repeat.
    KeyBytes previous;
    platform::Status st;
    for (bool has; (st = scan->Next(&has)).ok() && has;) {
      EXPECT_TRUE(got.insert(scan->row_id().ToPointer()).second);
      EXPECT_LE(CompareKeys(previous, scan->entry().key), 0);
      previous = scan->entry().key;
      EXPECT_EQ(scan->values().size(), table->columns.size());
    }
    ASSERT_TRUE(st.ok()) << st.ToString();
    EXPECT_EQ(got, expected);
    // Without a floor, a scan and a filter that both came out empty would agree and prove nothing.
    EXPECT_GE(got.size(), c.expected_rows);
  }
}

// Keys from a definition built in memory: the refusals name table, index,
// column and character, and partial keys are prefixes of whole ones.
// Descents search intermediate pages where they lie; on every intermediate
// page of the corpus that must choose the child the decoded entries do, for
// each entry's key, keys just past and before it, and a leftmost descent.
TEST(IndexReaderTest, InPlaceChildChoiceAgreesWithDecodedPages) {
  JET_TEST_REQUIRE_CORPUS();
  size_t pages = 0;
  for (const std::string& name : jet_test::Jet4CorpusFiles()) {
    std::unique_ptr<Database> db;
    OpenOptions options;
    options.password = jet_test::PasswordFor(name);
    ASSERT_TRUE(Database::Open(jet_test::CorpusFile(name), options, &db).ok()) << name;
    PagerIndexPageSource in_place(jet::PagerOf(*db));
    // Goes through the file by page number instead of down each tree, so intermediate pages are
    // found whichever index they belong to.
    for (uint32_t number = 1; number < jet::PagerOf(*db)->page_count(); ++number) {
      PageRef page;
      ASSERT_TRUE(jet::PagerOf(*db)->ReadPage(number, &page).ok());
      if (page->type() != kIndexIntermediatePageType) continue;
      IndexPage decoded;
      if (!DecodeIndexPage(number, page->bytes, &decoded).ok()) continue;
      ++pages;
      // Probes for both ends: the empty key sorts before every non-empty one, and 0xFF aims at the
      // high end.
      std::vector<std::vector<uint8_t>> keys = {{}, {0xFF}};
      for (const IndexEntry& e : decoded.entries) {
        keys.push_back(e.key);
        // A second copy, lengthened by the next line. An entry key 7F 4D thus gives three probes:
        // 7F 4D itself, 7F 4D 01 just past it, and 7F before it.
        keys.push_back(e.key);
        keys.back().push_back(0x01);
        keys.emplace_back(e.key.begin(), e.key.end() - 1);
      }
      for (const auto& key : keys) {
        for (IndexDescent descent : {IndexDescent::kToKey, IndexDescent::kLeftmost}) {
          IndexChildChoice a;
          IndexChildChoice b;
          ASSERT_TRUE(in_place.ChooseChild(number, key, descent, &a).ok());
          // The qualified name calls the base class's version on the same object. Without it both
          // calls would run the same code and the comparison would show nothing.
          ASSERT_TRUE(in_place.IndexPageSource::ChooseChild(number, key, descent, &b).ok());
          EXPECT_EQ(a.next_page, b.next_page) << name << " page " << number;
          EXPECT_EQ(a.is_leaf, b.is_leaf);
        }
      }
    }
  }
  EXPECT_GT(pages, 0u);
}

TEST(IndexReaderTest, KeysFromValuesAndTheirRefusals) {
  TableDef table;
  table.name = "unit";
  ColumnDef id;
  id.name = "id";
  id.type = ColumnType::kInt32;
  ColumnDef name;
  name.name = "name";
  name.type = ColumnType::kText;
  name.sort_order = kSortOrderGeneral;
  ColumnDef memo;
  memo.name = "note";
  memo.type = ColumnType::kMemo;
  table.columns = {id, name, memo};
  RealIndexDef by_name;
  // The name leads and the id follows in descending order, so both directions appear in one key.
  by_name.columns = {IndexColumn{1, 1, true}, IndexColumn{0, 0, false}};

  const std::vector<Value> row = {Value::Int32(7), Value::Text("caf\xc3\xa9"), Value::Null()};
  KeyBytes whole, partial;
  ASSERT_TRUE(RowIndexKey(table, by_name, "by_name", row, &whole).ok());
  // The last five bytes are the descending id. Ascending, 7 would be 7F 80 00 00 07: a leading
  // flag, then the number with its sign bit flipped. Descending inverts every byte, giving 80 7F
  // FF FF F8.
  EXPECT_EQ(whole, (KeyBytes{0x7F, 0x4D, 0x4A, 0x53, 0x51, 0x01, 0x02, 0x02, 0x02, 0x0E, 0x00,
                             0x80, 0x7F, 0xFF, 0xFF, 0xF8}));
  // Partial keys take values in index order, so the name comes first here although it is the
  // second value of a row.
  const std::vector<Value> leading = {Value::Text("caf\xc3\xa9")};
  ASSERT_TRUE(PartialIndexKey(table, by_name, "by_name", leading, &partial).ok());
  EXPECT_TRUE(KeyHasPrefix(whole, partial));

  // U+1F600 lies outside the Basic Multilingual Plane. In UTF-16 it is the pair D83D DE00, and the
  // message is expected to name the first half, U+D83D.
  const std::vector<Value> emoji = {Value::Int32(7), Value::Text("\xF0\x9F\x98\x80"), Value::Null()};
  KeyBytes key;
  platform::Status st = RowIndexKey(table, by_name, "by_name", emoji, &key);
  EXPECT_EQ(st.code(), platform::StatusCode::kNotSupported);
  for (const char* part : {"table unit", "index by_name", "column name", "U+D83D"}) {
    EXPECT_NE(st.message().find(part), std::string::npos) << st.message();
  }
  // A refusal must not leave the bytes of a half-built key behind.
  EXPECT_TRUE(key.empty());

  // The table holds copies of the column definitions, so the change is made there and not on the
  // local name. The row is the one encoded above, which leaves the sort order as the only cause of
  // the refusal.
  table.columns[1].sort_order = 2052;  // a file made with another sort order
  st = RowIndexKey(table, by_name, "by_name", row, &key);
  EXPECT_EQ(st.code(), platform::StatusCode::kNotSupported);
  EXPECT_NE(st.message().find("sort order 2052"), std::string::npos) << st.message();

  // A memo column is refused from the definition alone, with no row given. This is the status
  // CheckIndex counts as a skipped index.
  RealIndexDef by_note;
  by_note.columns = {IndexColumn{2, 2, true}};
  std::vector<KeyColumn> columns;
  EXPECT_EQ(KeyColumnsOf(table, by_note, "by_note", &columns).code(),
            platform::StatusCode::kNotSupported);
}

}  // namespace
}  // namespace jet
