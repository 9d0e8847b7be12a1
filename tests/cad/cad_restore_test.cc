// The restore of the CAD library: both databases opened, the update image's
// cells counted, the merge run with the progress window when there is at
// least one (a single cell included), both databases closed; the summary
// line in the log.
#include "app/cad_restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cad_test_env.h"
#include "jet/database.h"
#include "platform/message_box.h"
#include "support/cad_fixture.h"
#include "support/progress_recorder.h"

namespace {

using cad_test::CadLibrary;
using cad_test::CellRow;

// One cell is in place from the start, so the number of cells after a restore is one plus those
// inserted. The last value, a cellid of 0, leaves the numbering to the engine.
CadLibrary Installed() {
  CadLibrary library;
  library.groups = {{1, 0, "Mech"}};
  library.cells = {CellRow{1, "lib/bolt.dwg", "Bolt", 3, "user", "old", 7, 0}};
  return library;
}

// The group is Mech again but under id 4, so its cells find the installed group by name and the
// log must say that no groups were created. The numbered locations differ from lib/bolt.dwg, which
// makes each cell an insert.
CadLibrary UpdateWith(int cells) {
  CadLibrary library;
  library.groups = {{4, 0, "Mech"}};
  for (int i = 0; i < cells; ++i) {
    library.cells.push_back(
        CellRow{4, "lib/new" + std::to_string(i) + ".dwg", "New", 1, "u", "i", std::nullopt, 0});
  }
  return library;
}

class RestoreTest : public cad_test::ScratchTest {
 protected:
  void TearDown() override {
    // The message options outlive the test and would keep pointing at a log in this scratch
    // folder, so they are reset before the base class deletes the folder.
    platform::SetMessageOptions({});
    ScratchTest::TearDown();
  }
  // True when nobody holds the file open for writing any more.
  bool Closed(const std::string& path) {
    jet::OpenOptions options;
    options.writable = true;
    std::unique_ptr<jet::Database> db;
    // The database opened for this probe is released on return, so a check does not itself hold
    // the file and can be repeated.
    return jet::Database::Open(path, options, &db).ok();
  }
  std::vector<CellRow> Cells(const std::string& path) {
    std::vector<CellRow> cells;
    EXPECT_TRUE(cad_test::ReadCells(path, &cells).ok());
    return cells;
  }
  // A log that was never written reads as an empty text, and the searches in the tests then fail
  // with that text shown.
  std::string Log() {
    std::ifstream in(Path("updater.log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(RestoreTest, MergesFromOneCellOn) {
  struct {
    int cells;
    bool window;
    // The installed cell plus the inserted ones: 1, 2 and 3 for update images with 0, 1 and 2
    // cells.
    size_t library_cells;
    const char* logged;
  } cases[] = {
      {0, false, 1, "nothing merged (cells in the update image: 0)"},
      {1, true, 2, "cells updated 0, inserted 1, skipped 0; groups created 0"},
      {2, true, 3, "cells updated 0, inserted 2, skipped 0; groups created 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    // Also removes the previous round's log, which the check for a single log line at the end of
    // the round depends on.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    platform::SetMessageOptions({Path("updater.log"), true});
    ASSERT_TRUE(cad_test::CreateCadLibrary(Path("upgradecad.mdb"), UpdateWith(c.cells)).ok());
    ASSERT_TRUE(cad_test::CreateCadLibrary(Path("kvlib.mdb"), Installed()).ok());
    cad_test::ProgressRecord record;
    cad::CadMergeSummary summary;
    EXPECT_EQ(RestoreCadLibrary(Path("upgradecad.mdb"), Path("kvlib.mdb"),
                                cad_test::RecordTo(&record), &summary),
              1);
    // An image without cells must not bring up the window at all, not even for a moment.
    EXPECT_EQ(record.opened, c.window ? 1 : 0);
    EXPECT_EQ(record.closed, record.opened);
    // With one cell there are four views: creation, range, position 0 from the restore and
    // position 0 from the merge. With two cells there are five, and the last position is 1 in a
    // range up to 2, so the position stays one short of the upper end. The size is asserted first
    // because back() needs an element.
    if (c.window) {
      // Created, range 0..count, position 0 from the restore, then one per cell.
      ASSERT_EQ(record.updates.size(), 3u + static_cast<size_t>(c.cells));
      EXPECT_EQ(record.updates.back().range_low, 0);
      EXPECT_EQ(record.updates.back().range_high, c.cells);
      EXPECT_EQ(record.updates.back().pos, c.cells - 1);
    }
    EXPECT_EQ(Cells(Path("kvlib.mdb")).size(), c.library_cells);
    // When nothing is merged the summary keeps its initial zeros.
    EXPECT_EQ(summary.inserted, c.window ? c.cells : 0);
    EXPECT_TRUE(Closed(Path("upgradecad.mdb")));
    EXPECT_TRUE(Closed(Path("kvlib.mdb")));
    EXPECT_TRUE(shown.empty());
    std::string log = Log();
    // The search starts at the colon, so whatever precedes it on the line is not compared, while
    // the closing newline makes sure that nothing follows the expected text.
    EXPECT_NE(log.find(": CAD library " + Path("kvlib.mdb") + ": " + c.logged + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// Both files are created in each round and one argument names a file that does not exist. The
// second round matters most for closing: the update image is there to be opened, and it must be
// free again after the library could not be.
TEST_F(RestoreTest, DatabaseThatCannotBeOpened) {
  struct {
    const char* update;
    const char* library;
  } cases[] = {{"missing.mdb", "kvlib.mdb"}, {"upgradecad.mdb", "missing.mdb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.update) + " " + c.library);
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    // Messages collect over the whole test, so without this the second round could pass on the
    // first round's message.
    shown.clear();
    ASSERT_TRUE(cad_test::CreateCadLibrary(Path("upgradecad.mdb"), UpdateWith(3)).ok());
    ASSERT_TRUE(cad_test::CreateCadLibrary(Path("kvlib.mdb"), Installed()).ok());
    cad_test::ProgressRecord record;
    // Failure is 0 here, and a null summary is accepted.
    EXPECT_EQ(
        RestoreCadLibrary(Path(c.update), Path(c.library), cad_test::RecordTo(&record), nullptr),
        0);
    EXPECT_EQ(record.opened, 0);
    EXPECT_FALSE(shown.empty());
    // The installed library must still hold its single cell, whichever of the two files was
    // missing.
    EXPECT_EQ(Cells(Path("kvlib.mdb")).size(), 1u);
    EXPECT_TRUE(Closed(Path("upgradecad.mdb")));
    EXPECT_TRUE(Closed(Path("kvlib.mdb")));
  }
}

// A cell whose group cannot be created is left out and named in the log.
TEST_F(RestoreTest, SkippedCellIsNamedInTheLog) {
  platform::SetMessageOptions({Path("updater.log"), true});
  CadLibrary update = UpdateWith(2);
  // The new group hangs under Mech (4), which the target has, so no group is created on the way
  // down. Its own name has 21 characters against the 10 allowed, and its insert fails.
  update.groups.push_back({5, 4, "A group name too long"});
  // Moves only lib/new1.dwg to the failing group. lib/new0.dwg stays under Mech and must still be
  // inserted, which brings the library to two cells.
  update.cells[1].groupid = 5;
  CadLibrary installed = Installed();
  installed.group_name_length = 10;
  ASSERT_TRUE(cad_test::CreateCadLibrary(Path("upgradecad.mdb"), update).ok());
  ASSERT_TRUE(cad_test::CreateCadLibrary(Path("kvlib.mdb"), installed).ok());
  // Leaves out the progress and summary arguments, so the defaults are covered too.
  EXPECT_EQ(RestoreCadLibrary(Path("upgradecad.mdb"), Path("kvlib.mdb")), 1);
  std::string log = Log();
  // The search stops after the colon because the reason that follows is the engine's own wording.
  EXPECT_NE(log.find("cells updated 0, inserted 1, skipped 1; groups created 0; skipped "
                     "'lib/new1.dwg': its group could not be created: "),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(Cells(Path("kvlib.mdb")).size(), 2u);
}

// The count statement cannot run: counted as no cells, both closed.
TEST_F(RestoreTest, UpdateImageWithoutCellTable) {
  CadLibrary update = UpdateWith(0);
  update.with_cells_table = false;
  ASSERT_TRUE(cad_test::CreateCadLibrary(Path("upgradecad.mdb"), update).ok());
  ASSERT_TRUE(cad_test::CreateCadLibrary(Path("kvlib.mdb"), Installed()).ok());
  cad_test::ProgressRecord record;
  // An image that cannot be counted is still a successful restore, so the result is 1 and not the
  // 0 of a failed open.
  EXPECT_EQ(RestoreCadLibrary(Path("upgradecad.mdb"), Path("kvlib.mdb"),
                              cad_test::RecordTo(&record), nullptr),
            1);
  EXPECT_EQ(record.opened, 0);
  // Exactly one message, from the count itself. A second one would mean that a further statement
  // ran against the missing table.
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(Cells(Path("kvlib.mdb")).size(), 1u);
  EXPECT_TRUE(Closed(Path("upgradecad.mdb")));
  EXPECT_TRUE(Closed(Path("kvlib.mdb")));
}

}  // namespace
