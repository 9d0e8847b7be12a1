// Classes (table tree0): loading one or all, rewriting, saving.
#include "ceramic/class_record.h"

#include <gtest/gtest.h>

#include "support/ceramic_fixture.h"

namespace ceramic_test {
namespace {

using ceramic::ClassRecord;
using ceramic::ClassRecordArray;

// Sets only the id and the code; parent, name and sort keep the defaults of ClassRecord. The list
// tests compare ids alone, and the tests of missing rows need no more.
ClassRecord WithId(int32_t id, const std::string& code = "") {
  ClassRecord record;
  record.id = id;
  record.class_ = code;
  return record;
}

// The row with the larger id is stored first, so a list in id order (3, 20) cannot come from table
// order by chance. The largest id, 20, is also what a new id is counted from. Row 3 has NULL texts
// and gives no sort.
std::map<std::string, std::vector<Row>> Classes() {
  return {{"tree0",
           {{{"id", I32(20)}, {"class", Text("A'1")}, {"parent", Text("A")},
             {"name", Text("浴缸")}, {"sort", I16(-1)}},
            {{"id", I32(3)}, {"class", Text("B")}, {"parent", Null()}, {"name", Null()}}}}};
}

class ClassRecordTest : public CeramicTest {};

TEST_F(ClassRecordTest, LoadingOneAndAll) {
  Open({Library("lib.mdb", Classes())});
  ClassRecord record;
  // The code holds a quote. The row is found only if ClassLookupStatement writes that quote so
  // that SQL reads it as part of the text.
  EXPECT_EQ(ceramic::LoadFirstClass(0, ceramic::ClassLookupStatement("A'1"), record), 1);
  EXPECT_EQ(record, (ClassRecord{20, "A'1", "A", "浴缸", -1}));
  ClassRecord untouched{1, "u", "u", "u", 1};
  // Without a matching row the result is 0 and the record passed in keeps all its fields, so a
  // caller's defaults survive a failed lookup.
  EXPECT_EQ(ceramic::LoadFirstClass(0, ceramic::ClassLookupStatement("a'2"), untouched), 0);
  EXPECT_EQ(untouched, (ClassRecord{1, "u", "u", "u", 1}));

  struct Case {
    const char* statement;
    ClassRecordArray before;
    int result;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"select * from tree0 order by id", {}, 1, {3, 20}},
      {"select * from tree0 where id=5", {}, 0, {}},
      // Records held before stay in front and count for the result.
      {"select * from tree0 where id=5", {WithId(7), WithId(8)}, 1, {7, 8}},
      {"select * from tree0 order by id", {WithId(7)}, 1, {7, 3, 20}},
      {"select * from nosuchtable", {}, 0, {}},
  };
  for (const Case& c : cases) {
    ClassRecordArray array = c.before;
    EXPECT_EQ(ceramic::LoadClassList(0, c.statement, array), c.result) << c.statement;
    std::vector<int32_t> ids;
    for (const ClassRecord& r : array) ids.push_back(r.id);
    EXPECT_EQ(ids, c.ids) << c.statement;
  }
  ClassRecordArray array;
  // One library is open, at position 0. Position 1 lies past the end and -1 before the start; both
  // give 0 rather than an error.
  EXPECT_EQ(ceramic::LoadClassList(1, "select * from tree0", array), 0);
  EXPECT_EQ(ceramic::LoadClassList(-1, "select * from tree0", array), 0);
}

TEST_F(ClassRecordTest, SavingAndRewriting) {
  struct Case {
    const char* label;
    ClassRecord record;
    int32_t expected_id;
    size_t rows_after;
  };
  // Classes() holds ids 20 and 3. Id 0 asks for a new one, 20 + 1 = 21, and makes three rows. Id
  // -3 is not in the table and is kept as given, so negative ids count as real keys. Id 3 exists,
  // so its row is rewritten and two rows remain.
  const Case cases[] = {
      {"new id after the largest", {0, "C'x", "", "name", 4}, 21, 3},
      {"a free id stays", {-3, "C", "P", "n", 0}, -3, 3},
      {"an existing id is rewritten", {3, "B2", "", "", 0}, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    session_.Close();
    const std::string path = Library(std::string(c.label) + ".mdb", Classes());
    Open({path});
    // SaveClass writes the chosen id back into the record it is given, hence a copy of the const
    // case.
    ClassRecord record = c.record;
    EXPECT_EQ(ceramic::SaveClass(0, record), c.expected_id);
    EXPECT_EQ(record.id, c.expected_id);
    session_.Close();
    std::vector<Row> rows = ReadTable(path, "tree0");
    EXPECT_EQ(rows.size(), c.rows_after);
    const Row* row = FindRow(rows, "id", c.expected_id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->at("class").as_text(), c.record.class_);
    // Every field is written: an empty parent or name becomes NULL.
    EXPECT_EQ(row->at("parent").is_null(), c.record.parent.empty());
    EXPECT_EQ(row->at("name").is_null(), c.record.name.empty());
    EXPECT_EQ(row->at("sort").as_int(), c.record.sort);
  }
}

TEST_F(ClassRecordTest, UpdateWithoutARowWritesNothing) {
  const std::string path = Library("lib.mdb", Classes());
  Open({path});
  // UpdateClass returns the record's id even when no row has it, so a nonzero result does not
  // prove that a row was written. Zero is what a position without a library gives, here 5.
  EXPECT_EQ(ceramic::UpdateClass(0, WithId(99, "Z")), 99);
  EXPECT_EQ(ceramic::UpdateClass(5, WithId(99, "Z")), 0);
  ClassRecord record = WithId(0, "Z");
  EXPECT_EQ(ceramic::SaveClass(5, record), 0);
  session_.Close();
  EXPECT_EQ(ReadTable(path, "tree0").size(), 2u);
}

}  // namespace
}  // namespace ceramic_test
