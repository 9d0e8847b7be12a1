// Table scans, moved and deleted rows, long values and the page cache, on
// the Access-written corpus.
#include "jet/table/table_cursor.h"

#include <gtest/gtest.h>

#include <set>

#include "jet/database.h"
#include "support/corpus.h"
#include "support/scan.h"

namespace jet {
namespace {

// Reads Access-written files through the public database calls and compares the different ways to
// the same data: full scans against stored row counts, scanned rows against rows fetched by id,
// and long values read whole against the same values read in pieces. This helper opens a corpus
// file with its password and a chosen cache size; on failure it records the error and the callers
// stop on the null pointer. AllRows does the scanning for most tests and hands back row ids and
// the moved-row count on request.
std::unique_ptr<Database> OpenCorpus(const std::string& rel, size_t cache_pages = 256) {
  OpenOptions options;
  options.password = jet_test::PasswordFor(rel);
  options.pager.cache_pages = cache_pages;
  std::unique_ptr<Database> db;
  platform::Status s = Database::Open(jet_test::CorpusFile(rel), options, &db);
  EXPECT_TRUE(s.ok()) << rel << ": " << s.ToString();
  return db;
}

// Scans with long values loaded, so the rows hold their contents and not references. ids, when
// given, grows in step with the rows: ids[i] belongs to rows[i], which the fetch by id relies on.
std::vector<std::vector<Value>> AllRows(Database* db, const std::string& table,
                                        std::vector<RowId>* ids = nullptr,
                                        uint64_t* moved = nullptr) {
  std::shared_ptr<const TableDef> def;
  EXPECT_TRUE(db->GetTable(table, &def).ok());
  std::unique_ptr<TableCursor> c;
  EXPECT_TRUE(db->OpenCursor(def, ReadOptions::LoadLongValues(), &c).ok());
  std::vector<std::vector<Value>> rows;
  bool row = false;
  platform::Status s;
  // The loop ends both at the end of the table (ok, row false) and on an error, so the last status
  // is checked after it; otherwise a broken scan would look like a short table.
  while ((s = c->Next(&row)).ok() && row) {
    rows.push_back(c->values());
    if (ids) ids->push_back(c->row_id());
  }
  EXPECT_TRUE(s.ok()) << s.ToString();
  // Taken after the loop, when the cursor has passed every row it will return.
  if (moved) *moved = c->moved_rows();
  return rows;
}

// (System tables are left out: Access does not keep their stored count
// exact; MSysACEs of testV2000.mdb stores 61 and holds 64 rows.)
TEST(CursorTest, EveryCorpusUserTableScansToItsStoredRowCount) {
  JET_TEST_REQUIRE_CORPUS();
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    auto db = OpenCorpus(rel);
    ASSERT_TRUE(db);
    for (const std::string& name : db->TableNames()) {
      std::shared_ptr<const TableDef> def;
      ASSERT_TRUE(db->GetTable(name, &def).ok());
      EXPECT_EQ(AllRows(db.get(), name).size(), def->row_count) << rel << " " << name;
    }
  }
}

TEST(CursorTest, MovedRowsAreReadThroughTheirOriginalSlot) {
  JET_TEST_REQUIRE_CORPUS();
  auto db = OpenCorpus("jackcess/overflowTestV2000.mdb");
  ASSERT_TRUE(db);
  std::vector<RowId> ids;
  uint64_t moved = 0;
  auto rows = AllRows(db.get(), "Table1", &ids, &moved);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(moved, 2u);
  // Original order: row1 .. row7 by their first non-null text.
  std::vector<std::string> tags;
  // Each row adds at most one tag, the first four characters of its first text value. A row
  // without text would add none and make the list too short to match.
  for (const auto& r : rows) {
    for (const Value& v : r) {
      if (v.kind() == ValueKind::kText) {
        tags.push_back(std::string(v.as_text()).substr(0, 4));
        break;
      }
    }
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"row1", "row2", "row3", "row4", "row5", "row6",
                                            "row7"}));
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable("Table1", &def).ok());
  for (size_t i = 0; i < ids.size(); ++i) {
    std::vector<Value> again;
    // Fetching by the id the cursor reported must give the same row, including the two that were
    // moved.
    ASSERT_TRUE(db->ReadRow(*def, ids[i], ReadOptions::LoadLongValues(), &again).ok());
    ASSERT_EQ(again.size(), rows[i].size());
    for (size_t k = 0; k < again.size(); ++k) {
      EXPECT_EQ(again[k].kind(), rows[i][k].kind());
      // Kinds are compared for every column, contents only for text.
      if (again[k].kind() == ValueKind::kText) {
        EXPECT_EQ(again[k].as_text(), rows[i][k].as_text());
      }
    }
  }
}

TEST(CursorTest, DeletedRowsAreSkippedAndNotFoundById) {
  JET_TEST_REQUIRE_CORPUS();
  auto db = OpenCorpus("jackcess/delTestV2000.mdb");
  ASSERT_TRUE(db);
  std::vector<RowId> ids;
  EXPECT_EQ(AllRows(db.get(), "Table", &ids).size(), 2u);
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable("Table", &def).ok());
  // Page 31 slot 1 of this file is a deleted row of the table.
  std::vector<Value> v;
  platform::Status s = db->ReadRow(*def, RowId{31, 1}, ReadOptions{}, &v);
  EXPECT_EQ(s.code(), platform::StatusCode::kNotFound) << s.ToString();
  // A deleted row gives kNotFound above, while this id and the next give kCorrupt, so a caller can
  // tell a row that is gone from an id that does not fit the table.
  s = db->ReadRow(*def, RowId{31, 9}, ReadOptions{}, &v);
  EXPECT_EQ(s.code(), platform::StatusCode::kCorrupt) << s.ToString();
  s = db->ReadRow(*def, RowId{2, 0}, ReadOptions{}, &v);  // not a data page of the table
  EXPECT_EQ(s.code(), platform::StatusCode::kCorrupt) << s.ToString();
}

TEST(CursorTest, LongValuesOfEveryKindReadWholeAndInPieces) {
  JET_TEST_REQUIRE_CORPUS();
  // Collected over all files, since no single file has to hold every storage form.
  std::set<uint8_t> kinds;
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    auto db = OpenCorpus(rel);
    ASSERT_TRUE(db);
    for (const std::string& name : db->TableNames(true)) {
      std::shared_ptr<const TableDef> def;
      ASSERT_TRUE(db->GetTable(name, &def).ok());
      std::unique_ptr<TableCursor> c;
      // Long values stay as references here, because both the whole read and the piecewise reader
      // below start from one.
      ASSERT_TRUE(db->OpenCursor(def, ReadOptions::KeepLongValues(), &c).ok());
      bool row = false;
      while (c->Next(&row).ok() && row) {
        for (size_t i = 0; i < c->values().size(); ++i) {
          const Value& v = c->values()[i];
          if (v.kind() != ValueKind::kLongValue) continue;
          const LongValueRef& ref = v.as_long_value();
          kinds.insert(ref.kind());
          std::string whole;
          ASSERT_TRUE(db->ReadLongValueBytes(*def, i, ref, &whole).ok()) << rel << " " << name;
          EXPECT_EQ(whole.size(), ref.length());
          // One byte at a time, several pieces to a page, and 5000 bytes, more than a 4096-byte
          // page can hold, so a piece may have to cross from one chained row to the next.
          for (size_t piece : {1u, 1000u, 5000u}) {
            // A new reader for each size, as a reader moves forward through its value.
            LongValueReader reader = db->OpenLongValue(*def, i, ref);
            std::string got;
            // An empty value counts as done from the start: no piece is asked for, and the empty
            // result must equal the whole read.
            bool done = reader.length() == 0;
            while (!done) ASSERT_TRUE(reader.ReadPiece(piece, &got, &done).ok());
            EXPECT_EQ(got, whole) << rel << " " << name << " piece " << piece;
          }
        }
      }
    }
  }
  // The corpus holds inline, single-page and chained long values.
  EXPECT_EQ(kinds, (std::set<uint8_t>{kLongValueInline, kLongValueSinglePage, kLongValueChain}));
}

TEST(CursorTest, MemoryStaysWithinTheCache) {
  JET_TEST_REQUIRE_CORPUS();
  for (const char* rel : {"jackcess/compIndexTestV2000.mdb", "jackcess/test2V2000.mdb"}) {
    // Two pages is far less than these scans touch, so pages have to be dropped along the way.
    auto db = OpenCorpus(rel, 2);
    ASSERT_TRUE(db);
    jet_test::ScanTotals totals;
    // This scan is given the path and not db, so it is the loop below that fills the cache
    // measured at the end.
    EXPECT_TRUE(jet_test::ScanEverything(platform::FileSystem::Default(), jet_test::CorpusFile(rel),
                                         "", &totals)
                    .ok());
    // The rows are thrown away; the scans serve only to send pages through db's cache.
    for (const std::string& name : db->TableNames()) AllRows(db.get(), name);
    EXPECT_LE(jet::PagerOf(*db)->cached_pages(), 2u) << rel;
  }
}

}  // namespace
}  // namespace jet
