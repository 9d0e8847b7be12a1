// Category groups (table tree): reading and writing rows, loading, saving.
#include "ceramic/group_record.h"

#include <gtest/gtest.h>

#include "db/ado_recordset.h"
#include "db/library_table.h"
#include "support/ceramic_fixture.h"

namespace ceramic_test {
namespace {

using ceramic::GroupRecord;

// A tree with a top-level group 1 and its child 41, which has a comment.
std::map<std::string, std::vector<Row>> TwoGroups() {
  return {{"tree",
           {{{"groupid", I32(1)}, {"parentid", I32(0)}, {"groupname", Text("卫浴")},
             {"masterid", I32(7)}, {"sort", I16(-2)}, {"comment", Null()}, {"xdata", Text("x1")}},
            {{"groupid", I32(41)}, {"parentid", I32(1)}, {"groupname", Text("O'Neil 面盆")},
             {"masterid", I32(0)}, {"sort", I16(3)}, {"comment", Text("旧注释")}}}}};
}

class GroupRecordTest : public CeramicTest {};

TEST_F(GroupRecordTest, LoadFirstGroupReadsTheColumnsTheRowHas) {
  Open({Library("lib.mdb", TwoGroups())});
  struct Case {
    const char* statement;
    int result;
    GroupRecord expected;  // starting from `start`
  };
  GroupRecord start;
  start.groupname = "keep";
  start.comment = "keep";
  const Case cases[] = {
      // NULL comment reads empty; sort is sign-extended.
      {"select * from tree where groupid=1", 1, {1, 0, "卫浴", 7, -2, "", "x1"}},
      // Only the key selected: the other fields keep their values.
      {"select groupid from tree where groupid=41", 1, {41, 0, "keep", 0, 0, "keep", ""}},
      // A column named in another letter case still matches.
      {"select groupname as GROUPNAME, parentid as ParentID from tree where groupid=41", 1,
       {0, 1, "O'Neil 面盆", 0, 0, "keep", ""}},
      {"select * from tree where groupid=5", 0, start},
      // A statement that cannot run is a query without rows.
      {"select * from nosuchtable", 0, start},
      {"select nosuchcolumn from tree", 0, start},
  };
  for (const Case& c : cases) {
    GroupRecord record = start;
    EXPECT_EQ(ceramic::LoadFirstGroup(0, c.statement, record), c.result) << c.statement;
    EXPECT_EQ(record, c.expected) << c.statement;
  }
}

TEST_F(GroupRecordTest, SaveGroupInsertsOrRewritesByKey) {
  struct Case {
    const char* label;
    bool empty_tree;
    int32_t groupid;
    int32_t expected_key;
    size_t expected_rows;
  };
  const Case cases[] = {
      {"new key after the largest", false, 0, 42, 3},
      {"first key of an empty table", true, 0, 1, 1},
      {"a negative key stays", false, -3, -3, 3},
      {"an unused key stays", false, 5, 5, 3},
      {"an existing key is rewritten", false, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    session_.Close();
    const std::string path =
        Library(std::string(c.label) + ".mdb",
                c.empty_tree ? std::map<std::string, std::vector<Row>>{} : TwoGroups());
    Open({path});
    GroupRecord record{c.groupid, 41, "新 'group'", -9, 70000, "", "xd"};
    bool inserted = true;
    EXPECT_EQ(ceramic::SaveGroup(0, record, &inserted), c.expected_key);
    EXPECT_EQ(record.groupid, c.expected_key);
    session_.Close();
    std::vector<Row> rows = ReadTable(path, "tree");
    EXPECT_EQ(rows.size(), c.expected_rows);
    EXPECT_EQ(inserted, rows.size() != (c.empty_tree ? 0u : 2u));
    const Row* row = FindRow(rows, "groupid", c.expected_key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->at("parentid").as_int(), 41);
    EXPECT_EQ(row->at("groupname").as_text(), "新 'group'");
    EXPECT_EQ(row->at("masterid").as_int(), -9);
    EXPECT_EQ(row->at("sort").as_int(), 70000 - 65536);  // the low 16 bits
    EXPECT_EQ(row->at("xdata").as_text(), "xd");
    // An empty comment leaves a stored comment in place; a new row has none.
    if (c.groupid == 1) {
      EXPECT_TRUE(row->at("comment").is_null());
    }
  }
}

TEST_F(GroupRecordTest, EmptyCommentAndXdataLeaveTheStoredTexts) {
  const std::string path = Library("lib.mdb", TwoGroups());
  Open({path});
  GroupRecord record{41, 0, "", 0, 0, "", ""};
  EXPECT_EQ(ceramic::UpdateGroup(0, record), 41);
  // No row with that key: nothing written, the key still returned.
  GroupRecord missing{99, 0, "none", 0, 0, "", ""};
  EXPECT_EQ(ceramic::UpdateGroup(0, missing), 99);
  session_.Close();
  std::vector<Row> rows = ReadTable(path, "tree");
  ASSERT_EQ(rows.size(), 2u);
  const Row* row = FindRow(rows, "groupid", 41);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->at("comment").as_text(), "旧注释");
  EXPECT_TRUE(row->at("groupname").is_null());  // empty text always written: NULL
  EXPECT_EQ(row->at("parentid").as_int(), 0);
}

TEST_F(GroupRecordTest, PositionsWithoutALibraryGiveZero) {
  Open({Library("lib.mdb", TwoGroups())});
  for (int position : {-1, 1, 2}) {
    GroupRecord record{1, 0, "x", 0, 0, "", ""};
    EXPECT_EQ(ceramic::LoadFirstGroup(position, "select * from tree", record), 0);
    EXPECT_EQ(ceramic::UpdateGroup(position, record), 0);
    EXPECT_EQ(ceramic::SaveGroup(position, record), 0);
    EXPECT_EQ(record.groupname, "x");
  }
}

TEST_F(GroupRecordTest, AFailedInsertGivesZeroAndWritesNothing) {
  LibraryShape no_tree;
  no_tree.with_tree = false;
  Open({Library("lib.mdb", {}, no_tree)});
  GroupRecord record{0, 0, "x", 0, 0, "", ""};
  EXPECT_EQ(ceramic::SaveGroup(0, record), 0);
}

}  // namespace
}  // namespace ceramic_test
