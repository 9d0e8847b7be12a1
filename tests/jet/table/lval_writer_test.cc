// Long values written from a LongValueSource: the same file as from the
// bytes themselves, every byte read once and piece by piece, and a source
// that fails part-way leaves the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jet/check/check.h"
#include "jet/database.h"
#include "jet/schema/database_builder.h"
#include "jet/table/row_source.h"
#include "../../support/seeded_bytes.h"
#include "support/corpus.h"

namespace jet {
namespace {

using platform::Status;

// Bytes of one long-value row on a 4 KB page (lval_writer.cc), and of the
// value bytes a chain row holds after its 4-byte pointer.
constexpr size_t kSinglePageMost = 4096 - 14 - 2 - 4;
constexpr size_t kChainPiece = kSinglePageMost - 4;

// A value's bytes handed out on request, every read recorded; read number
// `fail_at` (1 = the first) fails as a file that cannot be read would.
class TestSource final : public LongValueSource {
 public:
  explicit TestSource(std::string bytes, int fail_at = 0)
      : bytes_(std::move(bytes)), fail_at_(fail_at) {}
  uint64_t size() const override { return bytes_.size(); }
  Status ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    EXPECT_LE(offset + out.size(), bytes_.size());
    reads.push_back({offset, out.size()});
    if (static_cast<int>(reads.size()) == fail_at_) return Status::IoError("source.bin: read failed");
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return Status::Ok();
  }

  struct Read {
    uint64_t offset;
    size_t size;
  };
  std::vector<Read> reads;

 private:
  std::string bytes_;
  int fail_at_;
};

std::string FreshDatabase(const std::string& name) {
  std::string path = jet_test::WriteScratchFile(name, {});
  std::remove(path.c_str());
  CreateDatabaseOptions options;
  options.creation_date = 46000.5;
  options.tables = {NewTable{"unit",
                             {{"id", ColumnType::kInt32, 0}, {"model", ColumnType::kLongBinary, 0}},
                             {{"PrimaryKey", {"id"}, true, false, false}}}};
  EXPECT_TRUE(CreateDatabase(path, options).ok());
  return path;
}

std::unique_ptr<Database> OpenWritable(const std::string& path) {
  OpenOptions options;
  options.writable = true;
  std::unique_ptr<Database> db;
  EXPECT_TRUE(Database::Open(path, options, &db).ok());
  return db;
}

// The stored bytes of column `model` of the row with that id, read whole
// and again piece by piece through views of the pages.
void ExpectModel(Database* db, int32_t id, const std::string& expected) {
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable("unit", &def).ok());
  std::unique_ptr<TableCursor> cursor;
  ASSERT_TRUE(db->OpenCursor(def, ReadOptions{}, &cursor).ok());
  bool row = false;
  while (cursor->Next(&row).ok() && row) {
    if (cursor->values()[0].as_int() != id) continue;
    const Value& v = cursor->values()[1];
    ASSERT_EQ(v.kind(), ValueKind::kLongValue);
    std::string whole;
    Status read = db->ReadLongValueBytes(*def, 1, v.as_long_value(), &whole);
    ASSERT_TRUE(read.ok()) << "id " << id << ": " << read.ToString();
    EXPECT_EQ(whole, expected) << "id " << id;
    LongValueReader reader = db->OpenLongValue(*def, 1, v.as_long_value());
    std::string viewed;
    std::vector<PageRef> held;  // views stay valid while their pages are held
    std::vector<std::span<const uint8_t>> pieces;
    for (bool done = expected.empty(); !done;) {
      std::span<const uint8_t> piece;
      PageRef page;
      ASSERT_TRUE(reader.NextPiece(3000, &piece, &page, &done).ok());
      pieces.push_back(piece);
      held.push_back(std::move(page));
    }
    for (std::span<const uint8_t> p : pieces) viewed.append(reinterpret_cast<const char*>(p.data()), p.size());
    EXPECT_EQ(viewed, expected) << "id " << id;
    return;
  }
  ADD_FAILURE() << "no row with id " << id;
}

// Sizes around every form: inline, one page, chains.
const size_t kSizes[] = {0,
                         1,
                         64,
                         65,
                         kSinglePageMost - 1,
                         kSinglePageMost,
                         kSinglePageMost + 1,
                         2 * kChainPiece,
                         2 * kChainPiece + 1,
                         5 * kChainPiece + 777,
                         100000};

TEST(LongValueSourceTest, WritesTheFileTheBytesWouldAndReadsEachByteOnceInPieces) {
  const std::string from_bytes = FreshDatabase("lval_from_bytes.mdb");
  const std::string from_source = FreshDatabase("lval_from_source.mdb");
  for (const std::string& path : {from_bytes, from_source}) {
    const bool streamed = path == from_source;
    std::unique_ptr<Database> db = OpenWritable(path);
    ASSERT_TRUE(db);
    int32_t id = 0;
    for (size_t size : kSizes) {
      ++id;
      const std::string bytes = test_files::SeededBytes(size, static_cast<uint32_t>(id));
      std::vector<Value> row = {Value::Int32(id), Value::Binary(bytes)};
      auto source = std::make_shared<TestSource>(bytes);
      if (streamed) row[1] = Value::BinaryFrom(source);
      RowId rid;
      ASSERT_TRUE(db->Insert("unit", &row, &rid).ok()) << size;
      if (!streamed) continue;
      // Every byte read exactly once, no read larger than one row's share.
      std::vector<TestSource::Read> reads = source->reads;
      std::sort(reads.begin(), reads.end(),
                [](const auto& a, const auto& b) { return a.offset < b.offset; });
      uint64_t next = 0;
      for (const TestSource::Read& r : reads) {
        EXPECT_EQ(r.offset, next) << size;
        EXPECT_LE(r.size, kSinglePageMost) << size;
        next += r.size;
      }
      EXPECT_EQ(next, size);
    }
    // Updates replace values with larger, smaller and equal ones.
    std::shared_ptr<const TableDef> def;
    ASSERT_TRUE(db->GetTable("unit", &def).ok());
    std::unique_ptr<TableCursor> cursor;
    ASSERT_TRUE(db->OpenCursor(def, ReadOptions{}, &cursor).ok());
    std::vector<RowId> ids;
    bool row = false;
    while (cursor->Next(&row).ok() && row) ids.push_back(cursor->row_id());
    ASSERT_EQ(ids.size(), std::size(kSizes));
    for (size_t i = 0; i < ids.size(); ++i) {
      const std::string bytes = test_files::SeededBytes(kSizes[(i + 3) % ids.size()], 1000 + static_cast<uint32_t>(i));
      std::vector<Value> values;
      ASSERT_TRUE(db->WrittenRow("unit", ids[i], &values).ok());
      values[1] = streamed ? Value::BinaryFrom(std::make_shared<TestSource>(bytes)) : Value::Binary(bytes);
      ASSERT_TRUE(db->Update("unit", ids[i], std::move(values)).ok()) << i;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      ExpectModel(db.get(), static_cast<int32_t>(i + 1),
                  test_files::SeededBytes(kSizes[(i + 3) % ids.size()], 1000 + static_cast<uint32_t>(i)));
    }
    CheckReport report;
    ASSERT_TRUE(CheckDatabase(db.get(), &report).ok());
    EXPECT_TRUE(report.clean()) << report.ToString();
    ASSERT_TRUE(db->Close().ok());
  }
  EXPECT_EQ(jet_test::ReadWholeFile(from_bytes), jet_test::ReadWholeFile(from_source));
}

// A source failing on any of its reads (the first piece written, one in
// the middle, the last) fails the write with its error, and the file is
// byte for byte as before: no page of the value is left behind.
TEST(LongValueSourceTest, AFailingReadLeavesTheFileAsItWas) {
  struct Case {
    size_t size;
    int fail_at;
    bool update;
  };
  const Case cases[] = {
      {10, 1, false},   {3000, 1, true},           {3 * kChainPiece + 5, 1, true},
      {3 * kChainPiece + 5, 2, true}, {3 * kChainPiece + 5, 4, false}, {3 * kChainPiece + 5, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, read " << c.fail_at << " fails"
                                    << (c.update ? ", update" : ", insert"));
    const std::string path = FreshDatabase("lval_failing.mdb");
    const std::string before = test_files::SeededBytes(2 * kChainPiece + 9, 7);
    {
      std::unique_ptr<Database> db = OpenWritable(path);
      ASSERT_TRUE(db);
      std::vector<Value> row = {Value::Int32(1), Value::Binary(before)};
      RowId rid;
      ASSERT_TRUE(db->Insert("unit", &row, &rid).ok());
      ASSERT_TRUE(db->Close().ok());
    }
    const std::vector<uint8_t> file = jet_test::ReadWholeFile(path);
    std::unique_ptr<Database> db = OpenWritable(path);
    ASSERT_TRUE(db);
    auto source = std::make_shared<TestSource>(test_files::SeededBytes(c.size, 3), c.fail_at);
    Status s;
    if (c.update) {
      std::shared_ptr<const TableDef> def;
      ASSERT_TRUE(db->GetTable("unit", &def).ok());
      std::unique_ptr<TableCursor> cursor;
      ASSERT_TRUE(db->OpenCursor(def, ReadOptions{}, &cursor).ok());
      bool row = false;
      ASSERT_TRUE(cursor->Next(&row).ok() && row);
      std::vector<Value> values;
      ASSERT_TRUE(db->WrittenRow("unit", cursor->row_id(), &values).ok());
      values[1] = Value::BinaryFrom(source);
      s = db->Update("unit", cursor->row_id(), std::move(values));
    } else {
      std::vector<Value> row = {Value::Int32(2), Value::BinaryFrom(source)};
      RowId rid;
      s = db->Insert("unit", &row, &rid);
    }
    EXPECT_EQ(s.code(), platform::StatusCode::kIoError) << s.ToString();
    EXPECT_EQ(s.message(), "source.bin: read failed");
    EXPECT_EQ(source->reads.size(), static_cast<size_t>(c.fail_at));
    EXPECT_FALSE(db->in_transaction());
    ExpectModel(db.get(), 1, before);
    ASSERT_TRUE(db->Close().ok());
    EXPECT_EQ(jet_test::ReadWholeFile(path), file);
  }
}

// What the row cannot hold is refused before any byte is read.
TEST(LongValueSourceTest, ARefusedRowReadsNothing) {
  const std::string path = FreshDatabase("lval_refused.mdb");
  std::unique_ptr<Database> db = OpenWritable(path);
  ASSERT_TRUE(db);
  std::vector<Value> first = {Value::Int32(1), Value::Binary("x")};
  RowId rid;
  ASSERT_TRUE(db->Insert("unit", &first, &rid).ok());
  // A duplicate key, and a value in a column that is not Long Binary.
  auto duplicate = std::make_shared<TestSource>(test_files::SeededBytes(9000, 1));
  std::vector<Value> again = {Value::Int32(1), Value::BinaryFrom(duplicate)};
  EXPECT_EQ(db->Insert("unit", &again, &rid).code(), platform::StatusCode::kAlreadyExists);
  EXPECT_TRUE(duplicate->reads.empty());
  auto misplaced = std::make_shared<TestSource>(test_files::SeededBytes(4, 1));
  std::vector<Value> wrong = {Value::BinaryFrom(misplaced), Value::Null()};
  EXPECT_EQ(db->Insert("unit", &wrong, &rid).code(), platform::StatusCode::kInvalidArgument);
  EXPECT_TRUE(misplaced->reads.empty());
}

}  // namespace
}  // namespace jet
