// Table writer facts: rows round-trip through the encoder, bad values are
// refused by name, a grown row moves and keeps its id, indexed tables are
// refused without index maintenance (file unchanged), autonumbers count on
// from the largest handed out, and a failing index rolls the write back.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/table/data_page.h"
#include "jet/table/row.h"
#include "jet/table/row_builder.h"
#include "support/corpus.h"

namespace {

using jet::ColumnDef;
using jet::ColumnType;
using jet::Database;
using jet::RowId;
using jet::TableDef;
using jet::Value;
using jet::ValueKind;
using platform::Status;

// Runs the table writer on scratch copies of corpus files, and the row encoder on a table made in
// memory. Column, MixedTable and MixedRow supply encoder input that DecodeRow reads back, with
// SameValue comparing the two. ScratchCopy and OpenWritable give the writer tests a file they may
// change. CountingIndexes stands in for index maintenance and can refuse a row before it is stored
// or fail after, which is how the rollback tests choose the moment of failure.
ColumnDef Column(const char* name, ColumnType type, uint16_t number, bool fixed, uint16_t offset,
                 uint16_t length) {
  ColumnDef c;
  c.name = name;
  c.type = type;
  // One number serves as column number, null bit and position, so a table built from these must
  // list its columns in number order from 0.
  c.number = c.null_bit = c.column_index = number;
  c.flags = static_cast<uint8_t>((fixed ? jet::kColumnFlagFixed : 0) | jet::kColumnFlagNullable);
  // offset is a byte position for a fixed column but a slot number for a variable one.
  if (fixed) c.fixed_offset = offset;
  else c.var_slot = offset;
  c.length = length;
  return c;
}

// A table with one column of each kind the writer stores.
TableDef MixedTable() {
  TableDef t;
  t.name = "mixed";
  // Fixed columns sit back to back: each offset is the previous one plus its length, from b at 0
  // to g at 31, ending at 47. flag has length 0, since its value lives in the null mask. Text
  // lengths are in bytes, so 20 holds 10 characters.
  t.columns = {Column("flag", ColumnType::kBoolean, 0, true, 0, 0),
               Column("b", ColumnType::kByte, 1, true, 0, 1),
               Column("i", ColumnType::kInt16, 2, true, 1, 2),
               Column("l", ColumnType::kInt32, 3, true, 3, 4),
               Column("money", ColumnType::kCurrency, 4, true, 7, 8),
               Column("d", ColumnType::kDouble, 5, true, 15, 8),
               Column("when", ColumnType::kDateTime, 6, true, 23, 8),
               Column("g", ColumnType::kGuid, 7, true, 31, 16),
               Column("name", ColumnType::kText, 8, false, 0, 20),
               Column("raw", ColumnType::kBinary, 9, false, 1, 8),
               Column("note", ColumnType::kText, 10, false, 2, 510)};
  t.max_columns = 11;
  t.variable_column_count = 3;
  return t;
}

std::vector<Value> MixedRow() {
  // One value per column in MixedTable's order. The binary passes its length because it starts
  // with a zero byte, which would otherwise end the string, and the last value leaves a variable
  // column null.
  return {Value::Bool(true),           Value::Byte(200),
          Value::Int16(-12345),        Value::Int32(2000000000),
          Value::Currency(-123456789), Value::Double(3.25),
          Value::DateTime(45000.5),    Value::Guid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
          Value::Text("中文 \"q\""),   Value::Binary(std::string("\0\1\2", 3)),
          Value::Null()};
}

// Compares kinds before values, so an Int16 that comes back as an Int32 fails even with the same
// number.
bool SameValue(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::kNull: return true;
    case ValueKind::kFloat:
    case ValueKind::kDouble:
    case ValueKind::kDateTime: return a.as_double() == b.as_double();
    case ValueKind::kText:
    case ValueKind::kBinary:
    case ValueKind::kGuid: return a.as_bytes() == b.as_bytes();
    default: return a.as_int() == b.as_int();
  }
}

TEST(RowBuilderTest, EncodedRowsDecodeToTheSameValues) {
  TableDef t = MixedTable();
  std::vector<Value> all_null(t.columns.size());
  // A Boolean has no null: its mask bit is the value, so a null here would come back as false and
  // fail the comparison.
  all_null[0] = Value::Bool(false);
  for (const std::vector<Value>& row : {MixedRow(), all_null}) {
    std::string bytes;
    Status s = jet::EncodeRow(t, row, std::vector<std::string>(t.columns.size()), &bytes);
    ASSERT_TRUE(s.ok()) << s.message();
    std::vector<Value> back;
    s = jet::DecodeRow(t, jet::Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                       "mem", RowId{}, &back);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_EQ(back.size(), row.size());
    for (size_t i = 0; i < row.size(); ++i) {
      EXPECT_TRUE(SameValue(row[i], back[i])) << "column " << t.columns[i].name;
    }
  }
}

TEST(RowBuilderTest, RefusesValuesTheColumnCannotHold) {
  struct Case {
    size_t column;
    Value value;
    const char* column_name;
  };
  // Text("12") must be refused, not parsed as a number. The length cases are just over the limit:
  // 11 characters take 22 bytes where 20 are allowed, and 9 binary bytes meet a limit of 8.
  const Case cases[] = {
      {1, Value::Int32(256), "'b'"},                      // Byte out of range
      {2, Value::Int32(40000), "'i'"},                    // Integer out of range
      {3, Value::Text("12"), "'l'"},                      // text into a number
      {7, Value::Binary("short"), "'g'"},                 // not 16 bytes
      {8, Value::Text(std::string(11, 'x')), "'name'"},   // 11 characters, 10 allowed
      {9, Value::Binary(std::string(9, 'x')), "'raw'"},   // 9 bytes, 8 allowed
  };
  TableDef t = MixedTable();
  for (const Case& c : cases) {
    // Starts from a row that encodes, so the one replaced value is the sole reason for refusal.
    std::vector<Value> row = MixedRow();
    row[c.column] = c.value;
    std::string bytes;
    Status s = jet::EncodeRow(t, row, std::vector<std::string>(t.columns.size()), &bytes);
    EXPECT_EQ(s.code(), platform::StatusCode::kInvalidArgument) << c.column_name;
    EXPECT_NE(s.message().find(c.column_name), std::string::npos) << s.message();
    EXPECT_NE(s.message().find("'mixed'"), std::string::npos) << s.message();
  }
}

// Copies a corpus file so that writes do not touch the corpus. Returns an empty path when the file
// is absent; callers test for that and skip.
std::string ScratchCopy(const std::string& relative, const std::string& name) {
  std::string source = jet_test::CorpusFile(relative);
  if (source.empty()) return "";
  return jet_test::WriteScratchFile(name, jet_test::ReadWholeFile(source));
}

// A failed open is recorded without stopping the test, so callers assert the pointer before use.
std::unique_ptr<Database> OpenWritable(const std::string& path) {
  jet::OpenOptions options;
  options.writable = true;
  std::unique_ptr<Database> db;
  Status s = Database::Open(path, options, &db);
  EXPECT_TRUE(s.ok()) << s.message();
  return db;
}

TEST(TableWriterTest, GrownRowMovesAndKeepsItsId) {
  JET_TEST_REQUIRE_CORPUS();
  std::string path = ScratchCopy("jackcess/delTestV2000.mdb", "moved.mdb");
  if (path.empty()) GTEST_SKIP() << "delTestV2000.mdb not in the corpus";
  auto db = OpenWritable(path);
  ASSERT_TRUE(db);
  // Fill a page with small rows, then grow the first one past the page.
  std::vector<RowId> ids;
  ASSERT_TRUE(db->Begin().ok());
  for (int i = 0; i < 150; ++i) {
    std::vector<Value> row = {Value::Text(std::string(40, 'a')), Value::Text("x")};
    RowId id;
    ASSERT_TRUE(db->Insert("Table", &row, &id).ok());
    ids.push_back(id);
  }
  ASSERT_TRUE(db->Commit().ok());
  RowId first = ids.front();
  Status s = db->Update("Table", first, {Value::Text(std::string(50, 'b')), Value::Text("y")});
  ASSERT_TRUE(s.ok()) << s.message();
  s = db->Update("Table", first, {Value::Text(std::string(50, 'c')), Value::Text(std::string(50, 'd'))});
  ASSERT_TRUE(s.ok()) << s.message();
  jet::PageRef page;
  // Reads the page itself instead of the row, since WrittenRow follows the pointer and would hide
  // it.
  ASSERT_TRUE(jet::PagerOf(*db)->ReadPage(first.page, &page).ok());
  jet::RowSlot slot;
  ASSERT_TRUE(jet::ReadRowSlot(*page, first.row, path, &slot).ok());
  EXPECT_TRUE(slot.overflow) << "the full page keeps a pointer to the moved row";
  std::vector<Value> back;
  // Takes the original id and has to return the latest values, wherever they are stored now.
  ASSERT_TRUE(db->WrittenRow("Table", first, &back).ok());
  EXPECT_EQ(back[1].as_text(), std::string(50, 'd'));
  // Deleting through the original id removes both slots.
  ASSERT_TRUE(db->Delete("Table", first).ok());
  EXPECT_EQ(db->WrittenRow("Table", first, &back).code(), platform::StatusCode::kNotFound);
}

// Without index maintenance (removed here; a writable database has the
// engine's own) an indexed table refuses every write.
TEST(TableWriterTest, IndexedTableIsRefusedWithoutMaintenanceAndTheFileUnchanged) {
  JET_TEST_REQUIRE_CORPUS();
  std::string path = ScratchCopy("mdb-reader/V2000_no-password.mdb", "refused.mdb");
  if (path.empty()) GTEST_SKIP() << "V2000_no-password.mdb not in the corpus";
  std::vector<uint8_t> before = jet_test::ReadWholeFile(path);
  {
    // The inner scope destroys the database before the file is compared, so anything written on
    // closing is seen as well.
    auto db = OpenWritable(path);
    ASSERT_TRUE(db);
    db->SetIndexMaintainer(nullptr);
    std::vector<Value> row = {Value::Null(), Value::Text("Four")};
    RowId id;
    Status statuses[] = {db->Insert("Table1", &row, &id),
                         db->Update("Table1", RowId{30, 0}, row),
                         db->Delete("Table1", RowId{30, 0})};
    for (const Status& s : statuses) {
      EXPECT_EQ(s.code(), platform::StatusCode::kNotSupported) << s.message();
      EXPECT_NE(s.message().find("'Table1'"), std::string::npos) << s.message();
      EXPECT_NE(s.message().find("'PrimaryKey'"), std::string::npos) << s.message();
      EXPECT_NE(s.message().find("index maintenance not available"), std::string::npos);
    }
  }
  EXPECT_EQ(jet_test::ReadWholeFile(path), before);
}

// Accepts every entry and counts the calls; fails the insert numbered
// fail_at (1-based) when set.
class CountingIndexes : public jet::IndexMaintainer {
 public:
  // Called before a row is stored. refuse_checks rejects the row while no page has changed;
  // InsertEntry can give the same status later, so only the moment differs.
  Status CheckEntry(const TableDef&, const jet::RealIndexDef&, const std::vector<Value>&,
                    const RowId*, jet::EntryCheck* check) override {
    *check = jet::kNoEntryCheck;
    if (refuse_checks) return Status::AlreadyExists("index 'PrimaryKey': duplicate key");
    return Status::Ok();
  }
  Status InsertEntry(const TableDef&, const jet::RealIndexDef&, const std::vector<Value>&,
                     RowId, jet::EntryCheck) override {
    // Counts first, then compares, so the failing call is counted too: with fail_at 5 the fifth
    // call fails. The default of -1 matches no call.
    if (++inserts == fail_at) return Status::AlreadyExists("index 'PrimaryKey': duplicate key");
    return Status::Ok();
  }
  Status DeleteEntry(const TableDef&, const jet::RealIndexDef&, const std::vector<Value>&,
                     RowId) override {
    ++deletes;
    return Status::Ok();
  }
  int inserts = 0;
  int deletes = 0;
  int fail_at = -1;
  bool refuse_checks = false;
};

TEST(TableWriterTest, AutonumberCountsOnFromTheLargestHandedOut) {
  JET_TEST_REQUIRE_CORPUS();
  std::string path = ScratchCopy("mdb-reader/V2000_no-password.mdb", "autonumber.mdb");
  if (path.empty()) GTEST_SKIP() << "V2000_no-password.mdb not in the corpus";
  // Declared outside the scope because it must outlive the database that is given its address.
  CountingIndexes indexes;
  {
    auto db = OpenWritable(path);
    ASSERT_TRUE(db);
    db->SetIndexMaintainer(&indexes);
    // The file's rows are 1..3 and its counter says 3.
    const struct {
      Value given;
      int32_t expected;
    } cases[] = {{Value::Null(), 4}, {Value::Null(), 5}, {Value::Int32(10), 10}, {Value::Null(), 11}};
    for (const auto& c : cases) {
      std::vector<Value> row = {c.given, Value::Text("row")};
      RowId id;
      Status s = db->Insert("Table1", &row, &id);
      ASSERT_TRUE(s.ok()) << s.message();
      // Insert writes the number it chose back into the caller's row, where the null was.
      EXPECT_EQ(row[0].as_int(), c.expected);
    }
    EXPECT_EQ(indexes.inserts, 4);
    // A failing index entry leaves neither the row nor the counter behind.
    indexes.fail_at = 5;
    std::vector<Value> row = {Value::Null(), Value::Text("dup")};
    RowId id;
    EXPECT_EQ(db->Insert("Table1", &row, &id).code(), platform::StatusCode::kAlreadyExists);
  }
  // Opened anew after the writer is gone, so the counts below come from the file.
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, jet::OpenOptions{}, &db).ok());
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable("Table1", &def).ok());
  // The counter holds the last number handed out: 11, not the 12 that the rolled-back row would
  // have taken. The row count is 3 original rows plus 4.
  EXPECT_EQ(def->next_autonumber, 11u);
  EXPECT_EQ(def->row_count, 7u);
  std::unique_ptr<jet::TableCursor> c;
  ASSERT_TRUE(db->OpenCursor(def, jet::ReadOptions{}, &c).ok());
  int rows = 0;
  Status s;
  for (bool row; (s = c->Next(&row)).ok() && row;) {
    ++rows;
    EXPECT_NE(c->values()[1].as_text(), "dup");
  }
  EXPECT_EQ(rows, 7);
}

// Inside the caller's transaction a failed write is judged by what it had
// changed, not by its status code: the same AlreadyExists keeps the
// transaction (and the row written before in it) when the check refused
// the row before any page changed, and rolls the whole transaction back
// when the index entry failed after the row was stored.
TEST(TableWriterTest, AFailedWriteRollsBackExactlyWhenPagesChanged) {
  JET_TEST_REQUIRE_CORPUS();
  const struct {
    const char* what;
    bool refuse_check;   // else the index entry fails after the row is stored
    bool stays_open;
  } cases[] = {{"refused by the check", true, true}, {"failed after the row was stored", false, false}};
  // Declared before db, so it is destroyed after it; db uses its address.
  CountingIndexes indexes;
  const std::string path = ScratchCopy("mdb-reader/V2000_no-password.mdb", "failure_scope.mdb");
  if (path.empty()) GTEST_SKIP() << "V2000_no-password.mdb not in the corpus";
  auto db = OpenWritable(path);
  ASSERT_TRUE(db);
  db->SetIndexMaintainer(&indexes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<const TableDef> def;
    ASSERT_TRUE(db->GetTable("Table1", &def).ok());
    // Both cases run on one open database and the first leaves a row behind, so the starting count
    // is read anew each time.
    const uint32_t rows_before = def->row_count;

    // Both switches are reset so that the first insert succeeds; the failure is armed only after
    // it.
    indexes.refuse_checks = false;
    indexes.fail_at = -1;
    ASSERT_TRUE(db->Begin().ok());
    std::vector<Value> kept = {Value::Null(), Value::Text("kept")};
    RowId id;
    ASSERT_TRUE(db->Insert("Table1", &kept, &id).ok());
    indexes.refuse_checks = c.refuse_check;
    // inserts runs on across the cases, so the call to fail is counted from its current value.
    indexes.fail_at = c.refuse_check ? -1 : indexes.inserts + 1;
    std::vector<Value> failing = {Value::Null(), Value::Text("failing")};
    EXPECT_EQ(db->Insert("Table1", &failing, &id).code(), platform::StatusCode::kAlreadyExists);
    EXPECT_EQ(db->in_transaction(), c.stays_open);
    if (db->in_transaction()) {
      ASSERT_TRUE(db->Commit().ok());
    }
    ASSERT_TRUE(db->GetTable("Table1", &def).ok());
    // A rollback takes the kept row with it, so the count returns to its old value; after a
    // refused check it rises by one.
    EXPECT_EQ(def->row_count, rows_before + (c.stays_open ? 1u : 0u));
  }
  ASSERT_TRUE(db->Close().ok());
}

}  // namespace
