// The merge of a source library (position 0) into a target (position 1).
#include "ceramic/merge_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/message_box.h"
#include "support/ceramic_fixture.h"

namespace ceramic_test {
namespace {

// Records what the progress window showed.
class RecordingFace final : public ui::ProgressFace {
 public:
  // The list belongs to the fixture and is not owned here. The merge takes over the face itself,
  // so the events must be stored somewhere that outlives it.
  explicit RecordingFace(std::vector<std::string>* events) : events_(events) {}
  void Open(const ui::ProgressView&) override { events_->push_back("open"); }
  void Update(const ui::ProgressView& v) override {
    // Gives position, range and text, as in "1/0..2 50%". A text that itself starts with a space
    // shows as two spaces, as in "0/0..1  0 %".
    events_->push_back(std::to_string(v.pos) + "/" + Range(v) + " " + v.text);
  }
  void Close() override { events_->push_back("close"); }

 private:
  static std::string Range(const ui::ProgressView& v) {
    return std::to_string(v.range_low) + ".." + std::to_string(v.range_high);
  }
  std::vector<std::string>* events_;
};

// Both files are made from the name, so a test can see whose files a row holds. The 3000 bytes in
// front make modfile a long value. The columns volno and comment are NULL, so that a rewrite shows
// what an empty source value does to a filled one in the target.
Row Unit(int32_t id, int32_t groupid, const std::string& name) {
  return {{"id", I32(id)},           {"groupid", I32(groupid)},
          {"name", Text(name)},      {"class", Text("C1")},
          {"manuf", Text("厂家")},   {"price", Real(2.5)},
          {"volno", Null()},         {"comment", Null()},
          {"viewfile", Bytes("view " + name)}, {"modfile", Bytes(std::string(3000, 'm') + name)}};
}

Row Group(int32_t id, int32_t parent, const std::string& name) {
  return {{"groupid", I32(id)}, {"parentid", I32(parent)}, {"groupname", Text(name)}};
}

Row Class(int32_t id, const std::string& code, const std::string& name) {
  return {{"id", I32(id)}, {"class", Text(code)}, {"name", Text(name)}};
}

class MergeLibraryTest : public CeramicTest {
 protected:
  // The result is expected to be 1 in every test, even with no library open or with failing
  // statements, so success has to be judged by the tally. The events of the progress window are
  // added to events_.
  ceramic::MergeTally Merge() {
    ceramic::MergeTally tally;
    EXPECT_EQ(ceramic::MergeLibrary(&tally, std::make_unique<RecordingFace>(&events_)), 1);
    return tally;
  }
  std::vector<std::string> events_;
};

TEST_F(MergeLibraryTest, ProgressFollowsTheUnitsAndOneUnitIsMerged) {
  struct Case {
    const char* label;
    std::vector<Row> units;
    std::vector<std::string> events;
  };
  // Without units the window is not opened at all. With units the position runs from 0 to their
  // number, and the percentage follows it: 1 of 2 is 50%.
  const Case cases[] = {
      {"no unit", {}, {}},
      // SetRange, then SetPosition(0), then i + 1 before unit i.
      {"one unit", {Unit(1, 0, "a")}, {"open", "0/0..1  0 %", "0/0..1 0%", "1/0..1 100%", "close"}},
      {"two units", {Unit(1, 0, "a"), Unit(2, 0, "b")},
       {"open", "0/0..2  0 %", "0/0..2 0%", "1/0..2 50%", "2/0..2 100%", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    session_.Close();
    // The cases share one fixture, so the events of the case before must be dropped.
    events_.clear();
    const std::string target = Library(std::string(c.label) + "-target.mdb", {});
    // The merge finds its libraries by position, so the source has to be opened first and the
    // target second.
    Open({Library(std::string(c.label) + ".mdb",
                  {{"unit", c.units}, {"tree0", {Class(1, "C1", "类")}}}),
          target});
    ceramic::MergeTally tally = Merge();
    EXPECT_EQ(events_, c.events);
    EXPECT_EQ(tally.units_inserted, static_cast<int>(c.units.size()));
    EXPECT_EQ(tally.classes_added, 1);  // the class pass runs in every case
    session_.Close();
    EXPECT_EQ(ReadTable(target, "unit").size(), c.units.size());
    EXPECT_EQ(ReadTable(target, "tree0").size(), 1u);
  }
}

TEST_F(MergeLibraryTest, UnitsAreRewrittenOrInsertedWithTheirGroupsAndFiles) {
  Row changed = Unit(7, 13, "新 'name'");
  // NULL here and filled in the target's unit 7, to show that a missing file does not erase a
  // stored one.
  changed["texfile"] = Null();
  const std::string source =
      Library("source.mdb",
              {{"unit", {changed, Unit(8, 13, "八"), Unit(0, 99, "zero")}},
               {"tree", {Group(11, 0, "卫浴"), Group(12, 11, "面盆"), Group(13, 12, "台'下")}}});
  Row old = Unit(7, 2, "old");
  old["volno"] = Text("v-old");
  old["comment"] = Text("c-old");
  old["texfile"] = Bytes("old texture");
  const std::string target = Library(
      "target.mdb",
      {{"unit", {old, Unit(1000, 2, "other")}}, {"tree", {Group(1, 0, "卫浴"), Group(2, 1, "面盆")}}});
  Open({source, target});
  ceramic::MergeTally tally = Merge();
  EXPECT_EQ(tally.units_updated, 1);
  // Unit 7 exists in the target and is rewritten; units 8 and 0 are new.
  EXPECT_EQ(tally.units_inserted, 2);
  EXPECT_TRUE(tally.skipped_ids.empty());
  // Units 7 and 8 share group 13. The first one creates it and the second finds it again, so it
  // counts once.
  EXPECT_EQ(tally.groups_created, 1);
  EXPECT_EQ(tally.files_left, 0);
  // Files made on the way from one library to the other must be gone when the merge ends, both by
  // the tally and by what is really in the folder.
  EXPECT_TRUE(FilesLeft().empty());
  session_.Close();

  std::vector<Row> units = ReadTable(target, "unit");
  ASSERT_EQ(units.size(), 4u);
  const Row& seven = *FindRow(units, "id", 7);
  EXPECT_EQ(seven.at("name").as_text(), "新 'name'");
  EXPECT_EQ(seven.at("groupid").as_int(), 13);  // 台'下 created under the target's 面盆
  // The source has NULL in volno, comment and texfile, so the three stored values stay, while the
  // name and the modfile, which the source does have, are replaced.
  EXPECT_EQ(seven.at("volno").as_text(), "v-old");
  EXPECT_EQ(seven.at("comment").as_text(), "c-old");
  EXPECT_EQ(seven.at("texfile").as_bytes(), "old texture");
  EXPECT_EQ(seven.at("modfile").as_bytes(), std::string(3000, 'm') + "新 'name'");
  EXPECT_EQ(FindRow(units, "id", 8)->at("viewfile").as_bytes(), "view 八");
  // id 0 is added under the larger of 600 and the largest id plus 1; its
  // group is missing in the source: groupid 0.
  const Row* zero = FindRow(units, "id", 1001);
  // The largest id in the target is 1000, so 1000 + 1 = 1001 wins over 600.
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->at("groupid").as_int(), 0);
  const std::vector<Row> tree = ReadTable(target, "tree");
  const Row& g = *FindRow(tree, "groupid", 13);
  // The parent is the target's own group 2 and not the source's 12: the path was matched by names,
  // and numbers from the source mean nothing for groups the target already has.
  EXPECT_EQ(g.at("parentid").as_int(), 2);
}

TEST_F(MergeLibraryTest, MissingClassesAreAddedUnderNewIds) {
  const std::string source = Library(
      "source.mdb", {{"tree0", {Class(3, "A", "甲"), Class(1, "B", "乙"), Class(2, "Q'x", "引"),
                                Class(4, "A", "甲 again"), Class(5, "K", "其他名")}}});
  // The target has K under another name, and a class with id 0.
  const std::string target = Library(
      "target.mdb", {{"tree0", {Class(20, "K", "原名"), Class(0, "Z", "零"), Class(-5, "N", "负")}}});
  Open({source, target});
  ceramic::MergeTally tally = Merge();
  // The codes are taken in order of the source's ids, and new ids count on from the target's
  // largest, 20. B (1) becomes 21, Q'x (2) becomes 22 and A (3) becomes 23. The second A (4) finds
  // the code already added, and K (5) exists in the target, where it keeps its own name.
  EXPECT_EQ(tally.classes_added, 3);
  session_.Close();
  std::map<int32_t, std::pair<std::string, std::string>> classes;
  for (const Row& row : ReadTable(target, "tree0")) {
    classes[static_cast<int32_t>(row.at("id").as_int())] = {std::string(row.at("class").as_text()),
                                                            std::string(row.at("name").as_text())};
  }
  const std::map<int32_t, std::pair<std::string, std::string>> expected = {
      {-5, {"N", "负"}},  {0, {"Z", "零"}},    {20, {"K", "原名"}},
      {21, {"B", "乙"}},  {22, {"Q'x", "引"}}, {23, {"A", "甲"}},
  };
  EXPECT_EQ(classes, expected);
}

// A unit whose row cannot be loaded again (here: listed with a NULL id) is
// skipped; it never becomes a unit of defaults in the target.
TEST_F(MergeLibraryTest, AUnitThatCannotBeLoadedAgainIsSkipped) {
  LibraryShape loose;
  // A primary key does not accept NULL, so the source table is built without one.
  loose.unit_primary_key = false;
  Row no_id = Unit(0, 0, "no id");
  no_id["id"] = Null();
  const std::string target = Library("target.mdb", {{"unit", {Unit(5, 0, "five")}}});
  Open({Library("source.mdb", {{"unit", {no_id, Unit(6, 0, "six")}}}, loose), target});
  ceramic::MergeTally tally = Merge();
  // The NULL id is listed as 0, but no row has id 0 when the unit is loaded again, so it is
  // skipped and noted under 0.
  EXPECT_EQ(tally.skipped_ids, std::vector<int32_t>{0});
  EXPECT_EQ(tally.units_inserted, 1);
  session_.Close();
  std::vector<Row> units = ReadTable(target, "unit");
  EXPECT_EQ(units.size(), 2u);
  // The largest id in the target is 5, so a unit added with id 0 would have been given 600.
  // Looking for that row shows that no unit of defaults was written.
  EXPECT_EQ(FindRow(units, "id", 600), nullptr);
  EXPECT_NE(FindRow(units, "id", 6), nullptr);
}

// Statements that cannot run (missing tables, a missing column) make the
// operations behave as queries without rows; the merge goes on and logs.
TEST_F(MergeLibraryTest, MissingTablesAndColumnsAreLoggedAndTheMergeGoesOn) {
  const std::string log = scratch_ / "merge.log";
  platform::MessageOptions options;
  // The messages go to a file in the scratch folder, where the test can read them afterwards.
  options.log_path = log;
  options.quiet = true;
  platform::SetMessageOptions(options);

  LibraryShape broken;
  broken.with_tree = false;
  broken.with_tree0 = false;
  broken.unit_columns_left_out = {"color"};
  const std::string target = Library("target.mdb", {{"unit", {Unit(5, 0, "five")}}}, broken);
  Open({Library("source.mdb",
                {{"unit", {Unit(5, 11, "new five"), Unit(6, 11, "six")}},
                 {"tree", {Group(11, 0, "g")}},
                 {"tree0", {Class(1, "C1", "c")}}}),
        target});
  ceramic::MergeTally tally = Merge();
  // These options are set for the process and not for the fixture, so the defaults are put back
  // before anything is checked.
  platform::SetMessageOptions(platform::MessageOptions{});
  // Unit 5 is already in the target and is rewritten in spite of the missing column; only the
  // insert of unit 6 fails on it.
  EXPECT_EQ(tally.units_updated, 1);
  EXPECT_EQ(tally.skipped_ids, std::vector<int32_t>{6});  // its insert names color
  EXPECT_EQ(tally.files_left, 0);  // six's files are deleted with it
  EXPECT_TRUE(FilesLeft().empty()) << FilesLeft().front();
  EXPECT_EQ(tally.classes_added, 0);
  EXPECT_FALSE(session_.messages().empty());  // the layer reported the statements
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("statement failed: insert into unit"), std::string::npos) << text;
  EXPECT_NE(text.find("statement failed: insert into tree (groupid)"), std::string::npos) << text;
  EXPECT_NE(text.find("unit 6 skipped: "), std::string::npos) << text;
  session_.Close();
  std::vector<Row> units = ReadTable(target, "unit");
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].at("name").as_text(), "new five");
  // The source puts the unit in group 11, but the target has no tree table in which to find or
  // create it, so it is stored with group 0.
  EXPECT_EQ(units[0].at("groupid").as_int(), 0);
}

TEST_F(MergeLibraryTest, NothingHappensWithoutTheLibraries) {
  ceramic::MergeTally tally = Merge();  // empty open-library table
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(tally.units_inserted + tally.units_updated + tally.classes_added, 0);
  // Only a source: every unit is read (its files made) and none written.
  Open({Library("source.mdb", {{"unit", {Unit(1, 0, "a")}}, {"tree0", {Class(1, "C", "c")}}})});
  tally = Merge();
  // Without a target the unit cannot be stored, and it is reported as skipped instead of stopping
  // the merge.
  EXPECT_EQ(tally.skipped_ids, std::vector<int32_t>{1});
  EXPECT_EQ(tally.classes_added, 0);
}

// Covers the wording that depends on counts: "id" for one skipped unit and "ids" for two, "1
// class" but "0 classes". Eleven skipped units give just their number without a list, which keeps
// the line short.
TEST(MergeSummaryTest, Lines) {
  ceramic::MergeTally t;
  t.units_updated = 12;
  t.units_inserted = 3;
  t.skipped_ids = {7};
  t.groups_created = 2;
  t.classes_added = 1;
  EXPECT_EQ(ceramic::MergeSummary(t, "/tmp/x"),
            "ceramic merge: 12 units updated, 3 inserted, 1 skipped (id 7); 2 groups created, 0 "
            "rewritten; 1 class added; 0 files left in /tmp/x");
  t.skipped_ids = {1, 2};
  t.classes_added = 0;
  EXPECT_NE(ceramic::MergeSummary(t, "f").find("2 skipped (ids 1, 2); "), std::string::npos);
  EXPECT_NE(ceramic::MergeSummary(t, "f").find("0 classes added"), std::string::npos);
  t.skipped_ids.assign(11, 4);
  EXPECT_NE(ceramic::MergeSummary(t, "f").find("11 skipped; "), std::string::npos);
}

}  // namespace
}  // namespace ceramic_test
