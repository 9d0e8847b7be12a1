// Category paths: read upwards in one library, found or created by names in
// another.
#include "ceramic/group_path.h"

#include <gtest/gtest.h>

#include "support/ceramic_fixture.h"

namespace ceramic_test {
namespace {

using ceramic::GroupPath;

// The master id is ten times the group id and sort equals it, so a test can tell a row copied from
// the source by its numbers: group 12 carries 120. An empty comment leaves the column out of the
// row altogether.
Row Group(int32_t id, int32_t parent, const std::string& name, const std::string& comment = "") {
  Row row = {{"groupid", I32(id)}, {"parentid", I32(parent)}, {"groupname", Text(name)},
             {"masterid", I32(id * 10)}, {"sort", I16(static_cast<int16_t>(id))}};
  if (!comment.empty()) row["comment"] = Text(comment);
  return row;
}

// Source: G1 (11) > G2 (12) > G3 (13, a name with a quote); 20 names a
// missing parent; 30 and 31 are each other's parent; 32 is its own.
std::vector<Row> SourceTree() {
  return {Group(11, 0, "G1 陶瓷"), Group(12, 11, "G2"), Group(13, 12, "G3 'q'", "c3"),
          Group(20, 77, "orphan"), Group(30, 31, "loop a"), Group(31, 30, "loop b"),
          Group(32, 32, "self")};
}

// Keeps the order of the path, which runs from the top-level group down to the group asked for.
std::vector<int32_t> Ids(const GroupPath& path) {
  std::vector<int32_t> ids;
  for (const auto& g : path) ids.push_back(g.groupid);
  return ids;
}

class GroupPathTest : public CeramicTest {};

TEST_F(GroupPathTest, ReadsUpwardsAndStopsAtMissingParentsAndCycles) {
  Open({Library("source.mdb", {{"tree", SourceTree()}})});
  // Group 13 gives its whole line, top first. Group 20 names parent 77, which has no row, so the
  // path is 20 alone. From 30 the walk reads 31, whose parent 30 was already met, and stops with
  // 31 in front. No row has groupid 99, so that path is empty.
  const std::pair<int, std::vector<int32_t>> cases[] = {
      {13, {11, 12, 13}}, {11, {11}}, {20, {20}}, {99, {}},
      {30, {31, 30}},     {31, {30, 31}}, {32, {32}},
  };
  for (const auto& [groupid, ids] : cases) {
    GroupPath path;
    ceramic::GetGroupPath(path, 0, groupid);
    EXPECT_EQ(Ids(path), ids) << groupid;
  }
  GroupPath path;
  ceramic::GetGroupPath(path, 0, 13);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0].groupname, "G1 陶瓷");
  EXPECT_EQ(path[2].comment, "c3");
}

TEST_F(GroupPathTest, FindsOrCreatesByNames) {
  struct Case {
    const char* label;
    std::vector<Row> target;
    int32_t expected;
    // groupid -> (parentid, groupname) of the target's rows afterwards
    std::map<int32_t, std::pair<int32_t, std::string>> after;
    // Groups added to the target, and groups whose row was already there under the source's
    // groupid but was overwritten.
    int created, rewritten;
  };
  // Matching goes from the top down, by name under the parent found so far. In the first case G1
  // is found as 1 and G2 under it as 2; G3 is not under 2, so it is created with its source
  // groupid 13 and parent 2. In the last case 13 already belongs to "elsewhere", so that row is
  // moved and renamed instead of a new key being chosen: nothing created, one rewritten.
  const Case cases[] = {
      {"G3 missing under G2",
       {Group(1, 0, "G1 陶瓷"), Group(2, 1, "G2")},
       13,
       {{1, {0, "G1 陶瓷"}}, {2, {1, "G2"}}, {13, {2, "G3 'q'"}}},
       1, 0},
      {"empty tree",
       {},
       13,
       {{11, {0, "G1 陶瓷"}}, {12, {11, "G2"}}, {13, {12, "G3 'q'"}}},
       3, 0},
      {"all there",
       {Group(1, 0, "G1 陶瓷"), Group(2, 1, "G2"), Group(3, 2, "G3 'q'")},
       3,
       {{1, {0, "G1 陶瓷"}}, {2, {1, "G2"}}, {3, {2, "G3 'q'"}}},
       0, 0},
      // The lookup meets the G1 stored first (5), and the path goes on under it.
      {"the first of two top-level G1",
       {Group(5, 0, "G1 陶瓷"), Group(4, 0, "G1 陶瓷"), Group(6, 4, "G2"), Group(7, 5, "G2")},
       13,
       {{4, {0, "G1 陶瓷"}}, {5, {0, "G1 陶瓷"}}, {6, {4, "G2"}}, {7, {5, "G2"}},
        {13, {7, "G3 'q'"}}},
       1, 0},
      {"G3's groupid held by another group",
       {Group(1, 0, "G1 陶瓷"), Group(2, 1, "G2"), Group(13, 0, "elsewhere", "keep")},
       13,
       {{1, {0, "G1 陶瓷"}}, {2, {1, "G2"}}, {13, {2, "G3 'q'"}}},
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    session_.Close();
    const std::string target = Library(std::string(c.label) + ".mdb", {{"tree", c.target}});
    // The order of the paths sets the positions: the source is at 0, where the path is read, and
    // the target at 1, where it is matched.
    Open({Library(std::string(c.label) + "-source.mdb", {{"tree", SourceTree()}}), target});
    GroupPath path;
    ceramic::GetGroupPath(path, 0, 13);
    ceramic::GroupMatchTally tally;
    const int found = ceramic::MatchGroupPath(path, 1, &tally);
    session_.Close();
    // Keyed by groupid, so the order of the rows in the table does not matter, while an extra or
    // missing group still shows.
    std::map<int32_t, std::pair<int32_t, std::string>> after;
    for (const Row& row : ReadTable(target, "tree")) {
      after[static_cast<int32_t>(row.at("groupid").as_int())] = {
          static_cast<int32_t>(row.at("parentid").as_int()), std::string(row.at("groupname").as_text())};
    }
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(tally.created, c.created);
    EXPECT_EQ(tally.rewritten, c.rewritten);
  }
}

TEST_F(GroupPathTest, ARewrittenGroupKeepsItsCommentWhereTheSourceHasNone) {
  // The target's only group has groupid 12 but another name. G1 is not found and is created as 11;
  // G2 is not found under it either, and its groupid 12 is taken, so that row is rewritten with
  // parent 11 and master id 120.
  const std::string target =
      Library("target.mdb", {{"tree", {Group(12, 0, "elsewhere", "target comment")}}});
  Open({Library("source.mdb", {{"tree", SourceTree()}}), target});
  GroupPath path;
  ceramic::GetGroupPath(path, 0, 12);
  EXPECT_EQ(ceramic::MatchGroupPath(path, 1), 12);
  session_.Close();
  const std::vector<Row> tree = ReadTable(target, "tree");
  const Row& g2 = *FindRow(tree, "groupid", 12);
  EXPECT_EQ(g2.at("groupname").as_text(), "G2");
  EXPECT_EQ(g2.at("parentid").as_int(), 11);
  EXPECT_EQ(g2.at("masterid").as_int(), 120);
  EXPECT_EQ(g2.at("comment").as_text(), "target comment");
}

TEST_F(GroupPathTest, EmptyPathsAndTargetsWithoutATree) {
  LibraryShape no_tree;
  no_tree.with_tree = false;
  Open({Library("source.mdb", {{"tree", SourceTree()}}), Library("target.mdb", {}, no_tree)});
  // An empty path names no group, so the result is 0, the same as for a failed match.
  EXPECT_EQ(ceramic::MatchGroupPath(GroupPath{}, 1), 0);
  GroupPath path;
  ceramic::GetGroupPath(path, 0, 13);
  // Every lookup and save fails: the result is 0, nothing crashes.
  EXPECT_EQ(ceramic::MatchGroupPath(path, 1), 0);
  // Position 2 has no library at all, whereas the library at position 1 is open but lacks the tree
  // table.
  EXPECT_EQ(ceramic::MatchGroupPath(path, 2), 0);
}

}  // namespace
}  // namespace ceramic_test
