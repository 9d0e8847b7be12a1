// The cell merge on CAD libraries built with our engine: cells matched by
// location without regard to case, inserted with their group path
// re-created by names or updated in place, info written with a blank for
// an empty one; cycles, missing groups and tables, and statements the
// target refuses.
#include "cad/cad_cell_merge.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cad/cad_group_chain.h"
#include "cad_test_env.h"
#include "db/ado_database.h"
#include "platform/code_page.h"
#include "support/cad_fixture.h"
#include "support/progress_recorder.h"
#include "ui/progress_window.h"

namespace {

using cad_test::CadLibrary;
using cad_test::CellRow;
using cad_test::GroupRow;

// Builds a row for either side of a merge. The trailing cellid of 0 means not numbered yet:
// CreateCadLibrary writes it as null and the engine hands out the id. Expected rows must therefore
// name the id they got, since ReadCells returns the stored one. A scale left out stands for NULL,
// which is what an inserted cell has because the merge does not write that column.
CellRow Cell(int32_t groupid, std::string location, std::string name, int16_t issue,
             std::string user_mode, std::optional<std::string> info,
             std::optional<int32_t> scale = std::nullopt, int32_t cellid = 0) {
  return CellRow{groupid,
                 std::move(location),
                 std::move(name),
                 issue,
                 std::move(user_mode),
                 std::move(info),
                 scale,
                 cellid};
}

// The installed library most cases start from: Mech (1) > Bolts (2), one
// cell filed under Bolts with a value in the column the merge never writes.
CadLibrary Installed() {
  // The groups carry explicit ids 1 and 2, so the first group a merge creates here gets 3. The
  // cell has no id and is numbered 1 on insert, which makes 2 the id of the first merged cell.
  CadLibrary library;
  library.groups = {{1, 0, "Mech"}, {2, 1, "Bolts"}};
  library.cells = {Cell(2, "lib/bolt.dwg", "Bolt", 3, "user", "old", 7)};
  return library;
}
// The same row as it reads back, with the id 1 it was given. It heads the expected cells wherever
// the merge must leave the installed cell alone. kMergeCases copies this constant during static
// initialization, which runs in order of definition within a file, so it has to stay above that
// table.
const CellRow kInstalledBolt = Cell(2, "lib/bolt.dwg", "Bolt", 3, "user", "old", 7, 1);

// Narrows the two text columns so that the engine refuses longer values. This is how the cases
// provoke a failing insert or update: with a group name length of 10, "Mech" fits and "Eleven
// char", at 11 characters, does not. The library is taken by value, so the caller's copy keeps its
// lengths.
CadLibrary With(CadLibrary library, uint16_t group_name_length, uint16_t cell_name_length) {
  library.group_name_length = group_name_length;
  library.cell_name_length = cell_name_length;
  return library;
}
// A true argument drops that table. The rows stay in the struct, but CreateCadLibrary passes over
// rows whose table is missing, so Installed() can be used here unchanged.
CadLibrary Without(CadLibrary library, bool cells_table, bool groups_table) {
  library.with_cells_table = !cells_table;
  library.with_groups_table = !groups_table;
  return library;
}
// Group ids given here count only within the source. A cell under source group 11 with the path
// Mech > Bolts ends up under target group 2, because the path is followed by names.
CadLibrary Source(std::vector<GroupRow> groups, std::vector<CellRow> cells) {
  CadLibrary library;
  library.groups = std::move(groups);
  library.cells = std::move(cells);
  return library;
}
// Takes the first list by value and appends to that copy, so shared constants such as
// kInstalledGroups keep their rows for the next case.
template <typename T>
std::vector<T> Plus(std::vector<T> rows, const std::vector<T>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// Filled by position in the table below, so the order of the fields matters: {0, 1, 1, 0} reads as
// nothing updated, one cell inserted, one skipped and no group created.
struct Counts {
  int updated, inserted, skipped, groups_created;
};

// One merge with its complete outcome. The name becomes part of the test name, so it must be
// unique and made of letters, digits and underscores, as GoogleTest demands of parameter names.
struct MergeCase {
  const char* name;
  CadLibrary source;
  CadLibrary target;
  // kvcell and kvgroup of the target afterwards, in table order (not
  // compared for a table the target lacks).
  std::vector<CellRow> cells;
  // Created groups are numbered on from 2, parents before children. In
  // UpidCycleStopsAtRepeatedGroup the cell sits in Ring A (1), whose upid leads to Ring B (2),
  // whose upid leads back to 1. The walk ends there with Ring B on top, so the target gains {3, 0,
  // "Ring B"} and {4, 3, "Ring A"}, and the cell is filed under 4.
  std::vector<GroupRow> groups;
  Counts counts;
};

// GoogleTest finds this overload through the argument's namespace. Without it a failing case would
// be printed as the raw bytes of the struct.
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

// Copied into kMergeCases during static initialization, so it must stay defined before that table.
const std::vector<GroupRow> kInstalledGroups = {{1, 0, "Mech"}, {2, 1, "Bolts"}};

// An update changes name, user mode and info and keeps the row's id, group, location, issue and
// scale. In ExistingLocationInOtherCaseIsUpdated the source has issue 9 and group "Other"; the
// target row stays at issue 3 under group 2, and "Other" is not created. An insert takes its issue
// from the source. SameLocationTwiceInsertsThenUpdates shows both: the row ends up with the second
// cell's texts, yet with issue 1 and the spelling lib/x.dwg from the first.
const MergeCase kMergeCases[] = {
    {"NewCellUnderExistingPath",
     Source({{10, 0, "Mech"}, {11, 10, "Bolts"}},
            {Cell(11, "lib/nut.dwg", "Nut", 4, "admin", "M8")}),
     Installed(),
     {kInstalledBolt, Cell(2, "lib/nut.dwg", "Nut", 4, "admin", "M8", std::nullopt, 2)},
     kInstalledGroups,
     {0, 1, 0, 0}},
    {"NewChildGroupUnderExistingTop",
     Source({{10, 0, "Mech"}, {11, 10, "Nuts"}},
            {Cell(11, "lib/nut.dwg", "Nut", 4, "admin", "M8")}),
     Installed(),
     {kInstalledBolt, Cell(3, "lib/nut.dwg", "Nut", 4, "admin", "M8", std::nullopt, 2)},
     Plus(kInstalledGroups, {{3, 1, "Nuts"}}),
     {0, 1, 0, 1}},
    // The later cells of a group find the group the first one created,
    // among cells of other groups.
    {"CellsOfOneNewGroupShareIt",
     Source({{10, 0, "Mech"}, {11, 10, "Nuts"}, {12, 0, "Elec"}},
            {Cell(11, "lib/n1.dwg", "N1", 1, "u", "a"), Cell(12, "lib/e.dwg", "E", 1, "u", "b"),
             Cell(11, "lib/n2.dwg", "N2", 2, "u", "c")}),
     Installed(),
     {kInstalledBolt, Cell(3, "lib/n1.dwg", "N1", 1, "u", "a", std::nullopt, 2),
      Cell(4, "lib/e.dwg", "E", 1, "u", "b", std::nullopt, 3),
      Cell(3, "lib/n2.dwg", "N2", 2, "u", "c", std::nullopt, 4)},
     Plus(kInstalledGroups, {{3, 1, "Nuts"}, {4, 0, "Elec"}}),
     {0, 3, 0, 2}},
    {"WholePathCreatedFromTheTop",
     Source({{5, 0, "Elec"}, {6, 5, "Wires"}, {7, 6, "Thin"}},
            {Cell(7, "lib/w.dwg", "W", 1, "u", "i")}),
     Installed(),
     {kInstalledBolt, Cell(5, "lib/w.dwg", "W", 1, "u", "i", std::nullopt, 2)},
     Plus(kInstalledGroups, {{3, 0, "Elec"}, {4, 3, "Wires"}, {5, 4, "Thin"}}),
     {0, 1, 0, 3}},
    {"TopGroupMatchedWithoutCase",
     Source({{3, 0, "MECH"}}, {Cell(3, "lib/m.dwg", "M", 1, "u", "i")}),
     Installed(),
     {kInstalledBolt, Cell(1, "lib/m.dwg", "M", 1, "u", "i", std::nullopt, 2)},
     kInstalledGroups,
     {0, 1, 0, 0}},
    {"ExistingLocationInOtherCaseIsUpdated",
     Source({{1, 0, "Other"}}, {Cell(1, "LIB/BOLT.DWG", "Bolt M6", 9, "admin", "new")}),
     Installed(),
     {Cell(2, "lib/bolt.dwg", "Bolt M6", 3, "admin", "new", 7, 1)},
     kInstalledGroups,
     {1, 0, 0, 0}},
    {"EmptyAndNullInfoBecomeABlank",
     Source({}, {Cell(0, "lib/bolt.dwg", "Bolt", 3, "user", ""),
                 Cell(0, "lib/a.dwg", "A", 1, "u", std::nullopt)}),
     Installed(),
     {Cell(2, "lib/bolt.dwg", "Bolt", 3, "user", " ", 7, 1),
      Cell(0, "lib/a.dwg", "A", 1, "u", " ", std::nullopt, 2)},
     kInstalledGroups,
     {1, 1, 0, 0}},
    {"SameLocationTwiceInsertsThenUpdates",
     Source({}, {Cell(0, "lib/x.dwg", "First", 1, "u", "one"),
                 Cell(0, "Lib/X.dwg", "Second", 2, "v", "two")}),
     Installed(),
     {kInstalledBolt, Cell(0, "lib/x.dwg", "Second", 1, "v", "two", std::nullopt, 2)},
     kInstalledGroups,
     {1, 1, 0, 0}},
    // A cell without location is inserted once, as an empty text, and found
    // by the next cell without one.
    {"CellsWithoutLocation",
     Source({}, {Cell(0, "", "First", 1, "u", "one"), Cell(0, "", "Second", 2, "v", "two")}),
     Installed(),
     {kInstalledBolt, Cell(0, "", "Second", 1, "v", "two", std::nullopt, 2)},
     kInstalledGroups,
     {1, 1, 0, 0}},
    {"SingleQuotesStayLiteral",
     Source({{1, 0, "O'Brien's"}}, {Cell(1, "lib/o'neil.dwg", "It's", 1, "a'b", "x'y"),
                                    Cell(1, "LIB/O'NEIL.DWG", "It''s", 1, "'", "'")}),
     Installed(),
     {kInstalledBolt, Cell(3, "lib/o'neil.dwg", "It''s", 1, "'", "'", std::nullopt, 2)},
     Plus(kInstalledGroups, {{3, 0, "O'Brien's"}}),
     {1, 1, 0, 1}},
    {"GroupMissingInSourceFilesUnderNoGroup",
     Source({{1, 0, "X"}}, {Cell(0, "lib/g0.dwg", "G0", 1, "u", "i"),
                            Cell(99, "lib/g99.dwg", "G99", 1, "u", "i")}),
     Installed(),
     {kInstalledBolt, Cell(0, "lib/g0.dwg", "G0", 1, "u", "i", std::nullopt, 2),
      Cell(0, "lib/g99.dwg", "G99", 1, "u", "i", std::nullopt, 3)},
     kInstalledGroups,
     {0, 2, 0, 0}},
    {"MissingParentEndsChainAtTheTop",
     Source({{4, 77, "Bolts"}}, {Cell(4, "lib/b.dwg", "B", 1, "u", "i")}),
     Installed(),
     {kInstalledBolt, Cell(3, "lib/b.dwg", "B", 1, "u", "i", std::nullopt, 2)},
     Plus(kInstalledGroups, {{3, 0, "Bolts"}}),
     {0, 1, 0, 1}},
    {"UpidCycleStopsAtRepeatedGroup",
     Source({{1, 2, "Ring A"}, {2, 1, "Ring B"}}, {Cell(1, "lib/r.dwg", "R", 1, "u", "i")}),
     Installed(),
     {kInstalledBolt, Cell(4, "lib/r.dwg", "R", 1, "u", "i", std::nullopt, 2)},
     Plus(kInstalledGroups, {{3, 0, "Ring B"}, {4, 3, "Ring A"}}),
     {0, 1, 0, 2}},
    {"GroupThatIsItsOwnParent",
     Source({{5, 5, "Self"}}, {Cell(5, "lib/s.dwg", "S", 1, "u", "i")}),
     Installed(),
     {kInstalledBolt, Cell(3, "lib/s.dwg", "S", 1, "u", "i", std::nullopt, 2)},
     Plus(kInstalledGroups, {{3, 0, "Self"}}),
     {0, 1, 0, 1}},
    {"SourceWithoutGroupTable",
     Without(Source({}, {Cell(4, "lib/n.dwg", "N", 1, "u", "i")}), false, true),
     Installed(),
     {kInstalledBolt, Cell(0, "lib/n.dwg", "N", 1, "u", "i", std::nullopt, 2)},
     kInstalledGroups,
     {0, 1, 0, 0}},
    {"TargetWithoutGroupTableSkipsGroupedCells",
     Source({{1, 0, "Mech"}},
            {Cell(1, "lib/g.dwg", "G", 1, "u", "i"), Cell(0, "lib/n.dwg", "N", 1, "u", "i")}),
     Without(Installed(), false, true),
     {kInstalledBolt, Cell(0, "lib/n.dwg", "N", 1, "u", "i", std::nullopt, 2)},
     {},
     {0, 1, 1, 0}},
    {"TargetWithoutCellTableSkipsEveryCell",
     Source({{1, 0, "Mech"}},
            {Cell(1, "lib/g.dwg", "G", 1, "u", "i"), Cell(0, "lib/n.dwg", "N", 1, "u", "i")}),
     Without(Installed(), true, false),
     {},
     kInstalledGroups,
     {0, 0, 2, 0}},
    // The target's groupname holds 10 characters: the insert of a longer
    // name fails. The cell must not land under Bolts, the newest group.
    {"FailedGroupInsertSkipsTheCell",
     Source({{1, 0, "Mech"}, {2, 1, "Eleven char"}},
            {Cell(2, "lib/long.dwg", "L", 1, "u", "i"), Cell(1, "lib/ok.dwg", "K", 1, "u", "i")}),
     With(Installed(), 10, 100),
     {kInstalledBolt, Cell(1, "lib/ok.dwg", "K", 1, "u", "i", std::nullopt, 2)},
     kInstalledGroups,
     {0, 1, 1, 0}},
    {"FailedDeeperGroupInsertKeepsTheGroupsAbove",
     Source({{1, 0, "Elec"}, {2, 1, "Eleven char"}}, {Cell(2, "lib/long.dwg", "L", 1, "u", "i")}),
     With(Installed(), 10, 100),
     {kInstalledBolt},
     Plus(kInstalledGroups, {{3, 0, "Elec"}}),
     {0, 0, 1, 1}},
    // The target's cellname holds 5 characters.
    {"FailedUpdateLeavesTheRowAndItsInfo",
     Source({}, {Cell(0, "lib/bolt.dwg", "Too long", 3, "admin", "new")}),
     With(Installed(), 100, 5),
     {kInstalledBolt},
     kInstalledGroups,
     {0, 0, 1, 0}},
    {"FailedInsertAfterItsGroupWasCreated",
     Source({{1, 0, "New"}}, {Cell(1, "lib/new.dwg", "Too long", 1, "u", "i")}),
     With(Installed(), 100, 5),
     {kInstalledBolt},
     Plus(kInstalledGroups, {{3, 0, "New"}}),
     {0, 0, 1, 1}},
};

class MergeTest : public cad_test::ScratchTest {
 protected:
  // Builds both libraries, merges source into target, closes both.
  cad::CadMergeSummary Merge(const CadLibrary& source, const CadLibrary& target,
                             cad_test::ProgressRecord* record, int* counter) {
    // EXPECT is used throughout this helper because the ASSERT macros return without a value and
    // cannot be used in a function that returns a summary.
    EXPECT_TRUE(cad_test::CreateCadLibrary(Path("source.mdb"), source).ok());
    EXPECT_TRUE(cad_test::CreateCadLibrary(Path("target.mdb"), target).ok());
    std::unique_ptr<db::CADODataBase> from;
    std::unique_ptr<db::CADODataBase> to;
    // OpenLibraryDatabase reports success as 1, not 0.
    EXPECT_EQ(db::OpenLibraryDatabase(Path("source.mdb"), &from), 1);
    EXPECT_EQ(db::OpenLibraryDatabase(Path("target.mdb"), &to), 1);
    // The failed expectations above do not stop the function, so this return keeps a null database
    // from being dereferenced below.
    if (from == nullptr || to == nullptr) return {};
    // The window reports to the caller's record, which must outlive this call. Creating the window
    // and setting its range each add one view before the merge starts; the progress test skips
    // exactly these two, so a further call here would shift its positions.
    ui::CProgressWindow progress(0, cad_test::RecordTo(record));
    progress.CreateModeless();
    progress.SetRange(0, static_cast<int>(source.cells.size()));
    // The counter belongs to the caller and goes on from the value passed in. Both databases are
    // released when the pointers leave scope on return, so a test reads target.mdb only after this
    // call.
    return cad::MergeCadCells(*from, *to, progress, *counter);
  }
};

class MergeCaseTest : public MergeTest, public ::testing::WithParamInterface<MergeCase> {};

// Checks the returned counts first and then reopens the target file, so a count that disagrees
// with the stored rows shows up as well.
TEST_P(MergeCaseTest, TargetAfterMerge) {
  const MergeCase& c = GetParam();
  cad_test::ProgressRecord record;
  int counter = 0;
  cad::CadMergeSummary summary = Merge(c.source, c.target, &record, &counter);
  EXPECT_EQ(summary.updated, c.counts.updated);
  EXPECT_EQ(summary.inserted, c.counts.inserted);
  EXPECT_EQ(summary.skipped, c.counts.skipped);
  EXPECT_EQ(summary.groups_created, c.counts.groups_created);
  // One note per skipped cell holds only while a case skips no more than kMaxSkipNotes cells. The
  // table skips two at most; the limit has its own test below.
  EXPECT_EQ(summary.notes.size(), static_cast<size_t>(c.counts.skipped));
  // The counter advances for skipped cells too. FailedGroupInsertSkipsTheCell inserts one cell and
  // skips one, and the counter still ends at 2.
  EXPECT_EQ(counter, static_cast<int>(c.source.cells.size()));

  // Reading a table the target was built without would fail the assertion inside, so such a case
  // is judged by its counts alone.
  if (c.target.with_cells_table) {
    std::vector<CellRow> cells;
    ASSERT_TRUE(cad_test::ReadCells(Path("target.mdb"), &cells).ok());
    EXPECT_EQ(cells, c.cells);
  }
  if (c.target.with_groups_table) {
    std::vector<GroupRow> groups;
    ASSERT_TRUE(cad_test::ReadGroups(Path("target.mdb"), &groups).ok());
    EXPECT_EQ(groups, c.groups);
  }
  // A lookup on a missing table is shown by the database layer and taken
  // as one without rows; nothing else is shown.
  if (c.source.with_groups_table && c.target.with_cells_table && c.target.with_groups_table) {
    // The cases with refused inserts and updates come through here as well: a statement the target
    // rejects ends up in the summary's notes and must not raise a message.
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown.front());
  } else {
    EXPECT_FALSE(shown.empty());
  }
}

// Uses the case name instead of a running number. The full test name then contains slashes, which
// ScratchTest replaces before it names the folder.
INSTANTIATE_TEST_SUITE_P(Cases, MergeCaseTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(MergeTest, ProgressCountsEveryCellFromTheCallersStart) {
  struct {
    size_t cells;
    // The position reported for a cell is the counter before it is advanced: three cells give 0,
    // 1, 2 and leave the counter at 3.
    std::vector<int> positions;
  } cases[] = {{0, {}}, {1, {0}}, {3, {0, 1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    // SetUp runs once per test and not per round, so the folder is emptied here for the next pair
    // of libraries.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    CadLibrary source;
    for (size_t i = 0; i < c.cells; ++i) {
      // Group 0 keeps group handling out of this test, and the numbered locations make each cell
      // an insert.
      source.cells.push_back(Cell(0, "c" + std::to_string(i), "n", 1, "u", "i"));
    }
    cad_test::ProgressRecord record;
    int counter = 0;
    Merge(source, Installed(), &record, &counter);
    // The views after creation and SetRange, then one per position set.
    std::vector<int> positions;
    // With no cells the record holds just the two opening views, and the list stays empty as the
    // first case expects.
    for (size_t i = 2; i < record.updates.size(); ++i) positions.push_back(record.updates[i].pos);
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(counter, static_cast<int>(c.cells));
  }
}

TEST_F(MergeTest, SkippedCellsAreNamedInTheSummaryLine) {
  // Filled by position: updated, inserted, skipped, groups created, notes. The doubled quote is
  // part of the note and must come through the formatting unchanged.
  cad::CadMergeSummary summary = {2, 3, 1, 4, {"'lib/a''b.dwg': update failed: too long"}};
  EXPECT_EQ(cad::FormatCadMergeSummary(summary),
            "cells updated 2, inserted 3, skipped 1; groups created 4; skipped 'lib/a''b.dwg': "
            "update failed: too long");
}

TEST_F(MergeTest, NotesStopAtTheirLimitWhileCountsGoOn) {
  CadLibrary source;
  // The name has 25 characters and the target's column takes 10, so the group insert fails for
  // each cell and all of them are skipped.
  source.groups = {{1, 0, "A group name far too long"}};
  // Three more than the limit, so the skipped count and the number of notes must differ at the
  // end.
  const size_t cells = cad::kMaxSkipNotes + 3;
  for (size_t i = 0; i < cells; ++i)
    source.cells.push_back(Cell(1, "c" + std::to_string(i), "n", 1, "u", "i"));
  cad_test::ProgressRecord record;
  int counter = 0;
  cad::CadMergeSummary summary = Merge(source, With(Installed(), 10, 100), &record, &counter);
  EXPECT_EQ(summary.skipped, static_cast<int>(cells));
  // An assertion rather than an expectation, because front() below needs at least one note. The
  // note checked is that of c0, the first cell: the earliest notes are kept once the limit is
  // reached.
  ASSERT_EQ(summary.notes.size(), cad::kMaxSkipNotes);
  EXPECT_NE(summary.notes.front().find("'c0': its group could not be created"), std::string::npos)
      << summary.notes.front();
}

// Names reach the target as the same characters, and groups are matched by
// them, whatever the system's code page: Chinese, and characters code page
// 936 lacks (Hangul, an emoji, U+20000 beyond the BMP), under 936, 1252 and
// plain ASCII alike. (Texts once passed through the code page and came back
// as '?'.)
class MergeUnderCodePageTest : public MergeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MergeUnderCodePageTest, TextsArriveAsTheSameCharacters) {
  platform::CodePage code_page;
  // Not every system offers each conversion. Leaving here is possible because no code page has
  // been set yet.
  if (!platform::CodePage::ForName(GetParam(), &code_page).ok()) {
    GTEST_SKIP() << "no " << GetParam() << " conversion here";
  }
  // The current code page is now a local object, so it has to be unset before the function ends.
  // Merge uses only expectations, which do not leave the test, and the first assertion comes after
  // the reset.
  platform::CodePage::SetCurrent(&code_page);
  CadLibrary target = Installed();
  // The source has the same name under id 8. Matching it must give 3 and create nothing, so only
  // the child group is new; it gets id 4 with upid 3.
  target.groups.push_back({3, 0, "螺栓"});
  CadLibrary source = Source({{8, 0, "螺栓"}, {9, 8, "한국 😀 𠀀"}},
                             {Cell(9, "库/螺母 한국.dwg", "螺母 😀", 2, "用户", "说明 𠀀"),
                              Cell(8, "库/垫圈.dwg", "垫圈", 2, "타일", std::nullopt)});
  cad_test::ProgressRecord record;
  int counter = 0;
  cad::CadMergeSummary summary = Merge(source, target, &record, &counter);
  platform::CodePage::SetCurrent(nullptr);
  EXPECT_EQ(summary.inserted, 2);
  EXPECT_EQ(summary.groups_created, 1);
  std::vector<CellRow> cells;
  ASSERT_TRUE(cad_test::ReadCells(Path("target.mdb"), &cells).ok());
  // The first cell follows source group 9 to the new group 4, the second follows group 8 to the
  // existing group 3. The info missing in the source arrives as a blank.
  EXPECT_EQ(cells, (std::vector<CellRow>{
                       kInstalledBolt,
                       Cell(4, "库/螺母 한국.dwg", "螺母 😀", 2, "用户", "说明 𠀀", std::nullopt, 2),
                       Cell(3, "库/垫圈.dwg", "垫圈", 2, "타일", " ", std::nullopt, 3)}));
  std::vector<GroupRow> groups;
  ASSERT_TRUE(cad_test::ReadGroups(Path("target.mdb"), &groups).ok());
  EXPECT_EQ(groups, Plus(kInstalledGroups, {{3, 0, "螺栓"}, {4, 3, "한국 😀 𠀀"}}));
}

// The values are handed to CodePage::ForName. Without a name generator the tests are numbered from
// 0 in this order.
INSTANTIATE_TEST_SUITE_P(CodePages, MergeUnderCodePageTest,
                         ::testing::Values("CP936", "CP1252", "ASCII"));

}  // namespace
