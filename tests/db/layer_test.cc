// The layer over corpus files: opening (and failing to), reading rows and
// columns, QueryColumnMax, the edit state machine with and without a
// writer, file folders, binary column files and the open-library table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../jet/support/corpus.h"
#include "../tools/run_command.h"
#include "db/ado_database.h"
#include "db/ado_recordset.h"
#include "db/db_messages.h"
#include "db/library_table.h"
#include "jet/check/check.h"
#include "jet/database.h"
#include "platform/code_page.h"
#include "sql/write_target.h"

namespace fs = std::filesystem;

namespace {

// Runs the database layer against copies of real Access files and checks what a caller gets back:
// values, states, error texts, messages and files on disk. The fixture gives each test an empty
// scratch folder and records the layer's messages; a test then opens a CADODataBase on a copy,
// builds a CADORecordset over it and reads or edits rows. The message sink, the writer factory and
// the library table are shared by the whole process, so TearDown resets them. Tests that replace
// the writer factory do so before they open a database.
constexpr char kTypes[] = "mdb-reader/V2000_test.mdb";  // Table1: 2 rows of many types; Table3 empty
constexpr char kIndexed[] = "jackcess/compIndexTestV2000.mdb";
constexpr char kOle[] = "jackcess/test2V2000.mdb";  // MSP_PROJECTS: an OLE column

// One message as the sink received it. Tests check the number and order of these as well as the
// text, because some failures show a message and others only set the last error.
struct Shown {
  std::string text;
  db::MessageIcon icon;
};

// Fixture that owns the scratch folder and the recorded messages. Its hooks are process-wide, so
// two of these tests must not run at the same time in one process.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so it must be taken out again before the fixture is
    // destroyed; TearDown does that first.
    db::SetMessageSink([this](const std::string& t, db::MessageIcon i) { shown.push_back({t, i}); });
    // The test's name is part of the folder name, so that tests of this class do not meet each
    // other's files.
    scratch = fs::temp_directory_path() /
              ("db_layer_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder of the same name, and stale files in it
    // would be taken for this test's copies.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
  }
  void TearDown() override {
    db::SetMessageSink(nullptr);
    // Without this, a factory set by one test would go on serving the next.
    db::SetWriteTargetFactory(nullptr);
    // The table is emptied before the folder goes, since its libraries were opened on files in
    // there.
    db::ClearLibrariesForTesting();
    fs::remove_all(scratch);
  }
  // A scratch copy of a corpus file: the layer opens files for writing.
  std::string Corpus(const std::string& relative) {
    const std::string original = jet_test::CorpusFile(relative);
    // An empty path means that the corpus lacks the file. It is passed on as it is, and
    // PasswordsReachTheEngine skips on it.
    if (original.empty()) return original;
    // Only the file name is kept, so two corpus files of the same name in different folders would
    // share one copy within a test.
    const fs::path copy = scratch / fs::path(relative).filename();
    // A second call in the same test must not copy again: WritesLandInTheFile reopens its library
    // through here and would find its changes overwritten by the original.
    if (!fs::exists(copy)) {
      fs::copy_file(original, copy);
      // Copying a file carries its permissions along, and a copy of a read-only original could not
      // be opened for writing.
      fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    }
    return copy.string();
  }
  // Makes every writing statement fail as in a build without a writer.
  static void WithoutWriter() {
    // The factory stays installed and returns no target, which the layer reports as writing not
    // being available.
    db::SetWriteTargetFactory(
        [](jet::Database*) -> std::unique_ptr<sql::WriteTarget> { return nullptr; });
  }
  // A function that returns a value cannot use ASSERT, so a failed open is only recorded here.
  // Callers have to test the pointer before they use it.
  std::unique_ptr<db::CADODataBase> Open(const char* relative) {
    std::unique_ptr<db::CADODataBase> out;
    EXPECT_EQ(db::OpenLibraryDatabase(Corpus(relative), &out), 1);
    return out;
  }

  // Filled by the sink in the order the messages arrive. A test that counts messages after earlier
  // failures clears it first.
  std::vector<Shown> shown;
  fs::path scratch;
};

TEST_F(LayerTest, ACorpusFileReadThroughTheLayer) {
  JET_TEST_REQUIRE_CORPUS();
  auto database = Open(kTypes);
  ASSERT_TRUE(database && database->IsOpen());
  EXPECT_TRUE(shown.empty());
  db::CADORecordset rs(database.get());
  // Descending order puts "abcdefg" before "a", so the checks below know which of the two rows is
  // current.
  ASSERT_TRUE(rs.Open("select * from Table1 order by a desc", db::RecordsetMode::kRead));
  ASSERT_EQ(rs.GetColumnCount(), 9);
  EXPECT_EQ(rs.GetColumnName(0), "A");
  EXPECT_EQ(rs.GetColumnName(8), "I");
  // The valid indexes are 0 to 8; one past the last gives an empty name and no failure.
  EXPECT_EQ(rs.GetColumnName(9), "");
  ASSERT_FALSE(rs.IsAtEnd());
  std::string text;
  int32_t long_value = 0;
  int short_value = 0;
  double real = 0;
  EXPECT_TRUE(rs.ReadColumn(std::string("a"), &text));  // names without regard to case
  EXPECT_EQ(text, "abcdefg");
  // Columns can be named by index or by name; index 4 is column E.
  EXPECT_TRUE(rs.ReadColumn(4, &long_value));
  EXPECT_EQ(long_value, 333333333);
  EXPECT_TRUE(rs.ReadColumnInt16(std::string("D"), &short_value));
  EXPECT_EQ(short_value, 222);
  EXPECT_TRUE(rs.ReadColumn(std::string("F"), &real));
  EXPECT_DOUBLE_EQ(real, 444.555);
  // The same cell as text carries 17 significant digits, so 444.555 shows its binary rounding.
  EXPECT_TRUE(rs.ReadColumn(std::string("F"), &text));
  EXPECT_EQ(text, "444.55500000000001");
  EXPECT_TRUE(rs.ReadColumn(std::string("G"), &text));
  EXPECT_EQ(text, "1974-09-21 00:00:00");
  // A marker that the four refused reads must leave as it is, two for a type that has no text
  // form, one for a missing column and one further down for the index read at the end's neighbour
  // checks.
  text = "kept";
  EXPECT_FALSE(rs.ReadColumn(std::string("I"), &text));  // Yes/No as text
  EXPECT_FALSE(rs.ReadColumn(std::string("H"), &text));  // Currency as text
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(rs.ReadColumn(std::string("nosuch"), &text));
  EXPECT_EQ(text, "kept");
  EXPECT_NE(rs.GetLastErrorText().find("Code = 800a0cc1"), std::string::npos);
  EXPECT_TRUE(shown.empty());  // reads are silent
  rs.MoveNext();
  ASSERT_FALSE(rs.IsAtEnd());
  EXPECT_TRUE(rs.ReadColumn(0, &text));
  EXPECT_EQ(text, "a");
  rs.MoveNext();
  EXPECT_TRUE(rs.IsAtEnd());
  // Past the last row a read fails with a code of its own, distinct from the one for a missing
  // column above.
  EXPECT_FALSE(rs.ReadColumn(0, &text));
  EXPECT_NE(rs.GetLastErrorText().find("Code = 800a0bcd"), std::string::npos);
  rs.MoveNext();  // past the end: nothing
  EXPECT_TRUE(rs.IsAtEnd());
}

TEST_F(LayerTest, FailedOpensShowTheirTextAndRecordsetsStayAtTheEnd) {
  JET_TEST_REQUIRE_CORPUS();
  const fs::path bad = scratch / "upgrade.mdb";
  std::ofstream(bad) << "this is not an Access file";
  // The pointer starts out non-null, so the check below proves that a failed open resets it and
  // does not just leave it.
  std::unique_ptr<db::CADODataBase> out = std::make_unique<db::CADODataBase>();
  EXPECT_EQ(db::OpenLibraryDatabase(bad.string(), &out), 0);
  EXPECT_EQ(out, nullptr);
  // One failed library open shows the same text twice, first with the error icon and then without
  // an icon. A failed recordset open further down shows its text once.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].icon, db::MessageIcon::kError);
  EXPECT_EQ(shown[1].icon, db::MessageIcon::kNone);
  EXPECT_EQ(shown[0].text, shown[1].text);
  // Searching backwards from position 0 can only match at the very start, so this is a test for a
  // prefix. The code that follows the prefix is left open.
  EXPECT_EQ(shown[0].text.rfind("Connection String = Provider = Microsoft.Jet.OLEDB.4.0; Data Source = " +
                                    bad.string() + " \nCADODataBase Error\n\tCode = ",
                                0),
            0u)
      << shown[0].text;

  shown.clear();
  auto database = Open(kTypes);
  ASSERT_TRUE(database);
  db::CADORecordset rs(database.get());
  EXPECT_FALSE(rs.Open("select * from untis", db::RecordsetMode::kRead));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].icon, db::MessageIcon::kError);
  // The position counts from 0: "select * from " is 14 characters long, so the unknown name starts
  // at 14. The number 3127 is 0x80040E37 - 0x80040200.
  EXPECT_EQ(shown[0].text,
            "Query = select * from untis\nCADORecordset Error\n\tCode = 80040e37\n\tCode meaning = "
            "IDispatch error #3127\n\tSource = Jet 4 engine\n\tDescription = unknown table 'untis' "
            "at position 14 in: select * from untis\n");
  EXPECT_TRUE(rs.IsAtEnd());
  EXPECT_EQ(rs.GetColumnCount(), 0);
  // After a failed open the recordset must still take calls: moving does nothing and reading
  // returns false without touching the output.
  rs.MoveNext();
  std::string text = "kept";
  EXPECT_FALSE(rs.ReadColumn(0, &text));
  EXPECT_EQ(text, "kept");

  // Connection strings the engine cannot serve.
  shown.clear();
  db::CADODataBase other;
  // The file is a good one, so the refusal can only come from the provider's name.
  EXPECT_FALSE(other.Open("Provider=Microsoft.ACE.OLEDB.12.0; Data Source=" +
                          Corpus(kTypes)));
  EXPECT_NE(other.GetLastErrorText().find("Code = 800a0e7a"), std::string::npos);
  EXPECT_FALSE(other.Open("Provider=Microsoft.Jet.OLEDB.4.0"));
  EXPECT_FALSE(other.IsOpen());
  // Executing on a closed database returns false and sets the last error, but shows no message.
  EXPECT_FALSE(other.Execute("delete from Table1"));
  EXPECT_NE(other.GetLastErrorText().find("Code = 800a0e78"), std::string::npos);
  EXPECT_EQ(shown.size(), 2u);  // the two failed opens; Execute is silent
  // The stored connection string is the last non-empty one; reopen with it.
  EXPECT_TRUE(other.Open("Provider = Microsoft.Jet.OLEDB.4.0; Data Source = " +
                         Corpus(kTypes)));
  // Close must keep the stored connection string, or the empty one passed below would have nothing
  // to fall back on.
  other.Close();
  EXPECT_FALSE(other.IsOpen());
  EXPECT_TRUE(other.Open(""));
}

TEST_F(LayerTest, PasswordsReachTheEngine) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string path = Corpus("mdb-reader/V2000_with-password.mdb");
  if (path.empty()) GTEST_SKIP() << "no password corpus file";
  std::unique_ptr<db::CADODataBase> database;
  EXPECT_EQ(db::OpenLibraryDatabase(path, &database, "password"), 1);
  // The same file with a wrong password. A failed library open shows two messages, so the count of
  // two below also proves that the first, successful open showed none.
  EXPECT_EQ(db::OpenLibraryDatabase(path, &database, "wrong"), 0);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].text.find("Code = 80040e4d"), std::string::npos) << shown[0].text;
}

TEST_F(LayerTest, QueryColumnMax) {
  JET_TEST_REQUIRE_CORPUS();
  auto types = Open(kTypes);
  auto indexed = Open(kIndexed);
  ASSERT_TRUE(types && indexed);
  // Starts at a value no query here returns, so that the 0 expected next must have been written by
  // the call.
  int32_t value = -1;
  db::QueryColumnMax(types.get(), "Table3", "a", &value);  // no rows
  EXPECT_EQ(value, 0);
  // Two databases are open at once, and each query must answer from the one it is given.
  db::QueryColumnMax(indexed.get(), "Table1", "CD_AGENTE", &value);
  EXPECT_EQ(value, 4813);
  db::QueryColumnMax(types.get(), "Table1", "E", &value);
  EXPECT_EQ(value, 333333333);
  shown.clear();
  // An unknown table gives 1 and one message, where an empty table gave 0 silently. The last error
  // and the messages tell the cases apart, the number alone does not.
  db::QueryColumnMax(types.get(), "nosuch", "a", &value);  // the open fails: no row
  EXPECT_EQ(value, 1);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(LayerTest, ExecuteReportsWithoutMessages) {
  JET_TEST_REQUIRE_CORPUS();
  WithoutWriter();
  auto database = Open(kTypes);
  ASSERT_TRUE(database);
  // A select needs no writer, so it succeeds even here.
  EXPECT_TRUE(database->Execute("select * from Table1"));
  EXPECT_FALSE(database->Execute("delete from Table1 where A = 'a'"));
  EXPECT_NE(database->GetLastErrorText().find("Code = 80004001\n\tCode meaning = Not implemented"),
            std::string::npos);
  EXPECT_NE(database->GetLastErrorText().find("writing is not available in this build"),
            std::string::npos);
  // The doubled quote stands for one quote inside the text value.
  EXPECT_FALSE(database->Execute("insert into Table1 (A) values ('x''y')"));
  // The column is looked up before a writer is asked for, so the error is about the name and not
  // about missing write support.
  EXPECT_FALSE(database->Execute("update Table1 set nosuch = 1"));
  EXPECT_NE(database->GetLastErrorText().find("IDispatch error #3088"), std::string::npos)
      << database->GetLastErrorText();
  EXPECT_TRUE(shown.empty());
}

// A writer that keeps the changes it is given, for the edit state machine.
class KeepingWriter : public sql::WriteTarget {
 public:
  // The layer creates its writers itself through Make, and a test never holds one. The record is
  // therefore static, outlives each writer and must be cleared by a test before use.
  static inline std::vector<std::pair<jet::RowId, sql::RowChanges>> updates;
  // While set, Update reports a duplicate key and records nothing, which lets a test see how the
  // layer handles a refused commit.
  static inline bool refuse = false;
  platform::Status Begin() override { return platform::Status::Ok(); }
  platform::Status Commit() override { return platform::Status::Ok(); }
  platform::Status Rollback() override { return platform::Status::Ok(); }
  // The operations other than Update accept their input and do nothing; this one leaves the row id
  // unset.
  platform::Status Insert(const jet::TableDef&, const sql::InsertRow&, jet::RowId*) override {
    return platform::Status::Ok();
  }
  platform::Status Update(const jet::TableDef&, jet::RowId id, const sql::RowChanges& c) override {
    if (refuse) return platform::Status::AlreadyExists("duplicate key in index PrimaryKey");
    updates.emplace_back(id, c);
    return platform::Status::Ok();
  }
  platform::Status Delete(const jet::TableDef&, jet::RowId) override { return platform::Status::Ok(); }
  platform::Status CreateTable(const sql::CreateTableStatement&) override { return platform::Status::Ok(); }
  platform::Status CreateIndex(const jet::TableDef&, const sql::CreateIndexStatement&) override {
    return platform::Status::Ok();
  }
  platform::Status DropTable(const jet::TableDef&) override { return platform::Status::Ok(); }
  platform::Status DropIndex(const jet::TableDef&, const std::string&) override {
    return platform::Status::Ok();
  }
  static std::unique_ptr<sql::WriteTarget> Make(jet::Database*) { return std::make_unique<KeepingWriter>(); }
};

TEST_F(LayerTest, EditStateMachineWithoutAWriter) {
  JET_TEST_REQUIRE_CORPUS();
  WithoutWriter();
  auto database = Open(kTypes);
  ASSERT_TRUE(database);
  db::CADORecordset rs(database.get());
  ASSERT_TRUE(rs.Open("select * from Table1 where A = 'a'", db::RecordsetMode::kEdit));
  EXPECT_EQ(rs.GetEditState(), db::kEditNone);
  // Values are taken only between BeginEdit and the Commit or Close that ends the edit.
  EXPECT_FALSE(rs.WriteColumn(std::string("B"), std::string("x")));  // not editing
  EXPECT_TRUE(rs.Commit());                                           // nothing pending
  rs.BeginEdit();
  EXPECT_EQ(rs.GetEditState(), db::kEditInProgress);
  EXPECT_TRUE(rs.WriteColumn(std::string("B"), std::string("x")));
  // A refused column does not end the edit: the value given for B just above stays pending, so the
  // Commit below has something to write and reaches the missing writer.
  EXPECT_FALSE(rs.WriteColumn(std::string("nosuch"), std::string("x")));
  EXPECT_FALSE(rs.WriteColumn(std::string("E"), std::string("text")));  // does not fit
  EXPECT_FALSE(rs.Commit());
  // A failed commit ends the edit as well. To try again, a caller has to begin a new edit and give
  // its values again.
  EXPECT_EQ(rs.GetEditState(), db::kEditNone);
  EXPECT_NE(rs.GetLastErrorText().find("writing is not available in this build"), std::string::npos);
  std::string text;
  EXPECT_TRUE(rs.ReadColumn(std::string("B"), &text));
  EXPECT_EQ(text, "b");  // unchanged
  EXPECT_TRUE(shown.empty());
}

TEST_F(LayerTest, EditStateMachineWithAWriter) {
  JET_TEST_REQUIRE_CORPUS();
  db::SetWriteTargetFactory(&KeepingWriter::Make);
  // Both statics may hold what an earlier run of this test left behind.
  KeepingWriter::updates.clear();
  KeepingWriter::refuse = false;
  auto database = Open(kTypes);
  ASSERT_TRUE(database);
  db::CADORecordset rs(database.get());
  ASSERT_TRUE(rs.Open("select * from Table1 where A = 'abcdefg'", db::RecordsetMode::kEdit));
  rs.BeginEdit();
  EXPECT_TRUE(rs.WriteColumn(std::string("B"), std::string()));  // empty text: NULL
  // Column 3 is D and column 4 is E, counted from 0. The C++ type of the argument selects the
  // overload, hence the casts.
  EXPECT_TRUE(rs.WriteColumn(3, static_cast<int16_t>(-7)));
  EXPECT_TRUE(rs.WriteColumn(4, static_cast<uint32_t>(600)));
  EXPECT_TRUE(rs.WriteColumn(5, 12.3456789));
  // A Long takes the unsigned value's 32 bits as they are: a signed key keeps its sign.
  EXPECT_TRUE(rs.WriteColumn(4, static_cast<uint32_t>(4000000000u)));
  EXPECT_TRUE(rs.WriteColumn(3, static_cast<int16_t>(-8)));  // the later value wins
  EXPECT_TRUE(rs.Commit());
  EXPECT_EQ(rs.GetEditState(), db::kEditNone);
  ASSERT_EQ(KeepingWriter::updates.size(), 1u);
  const sql::RowChanges& c = KeepingWriter::updates[0].second;
  // Six writes arrive as four changes, because columns 3 and 4 were each given twice and keep only
  // their last value.
  ASSERT_EQ(c.size(), 4u);
  // The first entry is B, at index 1, and its empty text has become NULL.
  EXPECT_EQ(c[0].first, 1u);
  EXPECT_TRUE(c[0].second.is_null());
  EXPECT_EQ(c[1].second.as_int(), -8);
  EXPECT_EQ(c[2].second.as_int(), -294967296);  // 4000000000 - 2^32
  EXPECT_DOUBLE_EQ(c[3].second.as_double(), 12.3456789);

  // A refused commit is cancelled: false, state 0, nothing kept pending.
  KeepingWriter::refuse = true;
  rs.BeginEdit();
  EXPECT_TRUE(rs.WriteColumn(std::string("B"), std::string("y")));
  EXPECT_FALSE(rs.Commit());
  EXPECT_NE(rs.GetLastErrorText().find("Code = 80040e2f"), std::string::npos);
  KeepingWriter::refuse = false;
  // An edit without values commits without calling the writer. Had the refused "y" stayed pending,
  // it would be written now and the count would be 2.
  rs.BeginEdit();
  EXPECT_TRUE(rs.Commit());
  EXPECT_EQ(KeepingWriter::updates.size(), 1u);

  // Close cancels a pending edit.
  rs.BeginEdit();
  EXPECT_TRUE(rs.WriteColumn(std::string("B"), std::string("z")));
  // Closing drops the pending "z" and never hands it to the writer, so the count stays 1.
  rs.Close();
  EXPECT_EQ(rs.GetEditState(), db::kEditNone);
  EXPECT_EQ(KeepingWriter::updates.size(), 1u);
  // Aggregate rows have no stored row to change.
  ASSERT_TRUE(rs.Open("select max(E) as gid from Table1", db::RecordsetMode::kEdit));
  rs.BeginEdit();
  // The edit itself may begin on such a row; it is the first value that is refused.
  EXPECT_FALSE(rs.WriteColumn(0, static_cast<uint32_t>(1)));
}

TEST_F(LayerTest, FileFoldersAndFolderPaths) {
  db::CADODataBase database;
  const std::string existing = scratch.string() + "/";
  EXPECT_TRUE(database.SetFileFolder(existing));
  EXPECT_EQ(database.GetFileFolder(), existing);  // stored unchanged, separator kept
  // A folder that cannot be set leaves the previous one in force and creates nothing on the way.
  EXPECT_FALSE(database.SetFileFolder("relative/not/there"));
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_EQ(database.GetFileFolder(), existing);
  // None of the three levels exists yet, and setting the folder has to create them all.
  const std::string deep = (scratch / "a" / "b" / "c").string();
  EXPECT_TRUE(database.SetFileFolder(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  // Relative paths are refused here with 0, while a full path with a trailing separator is
  // accepted.
  EXPECT_EQ(db::MakeFolderPath("relative/x"), 0);
  EXPECT_EQ(db::MakeFolderPath((scratch / "d" / "e").string() + "/"), 1);
  EXPECT_TRUE(fs::is_directory(scratch / "d" / "e"));
  // The path is built part by part. "f" is created, the empty part between the two slashes ends
  // the work, and the result still counts as success although "g" is missing.
  EXPECT_EQ(db::MakeFolderPath((scratch / "f").string() + "//g"), 1);  // stops at the empty part
  EXPECT_TRUE(fs::is_directory(scratch / "f"));
  EXPECT_FALSE(fs::exists(scratch / "f" / "g"));
  // A recordset keeps the folder its database had when it was built.
  db::CADORecordset rs(&database);
  EXPECT_TRUE(database.SetFileFolder(existing));
  // The folder was copied when the recordset was built, so the later change to the database does
  // not reach it.
  EXPECT_EQ(rs.GetFileFolder(), deep);
}

TEST_F(LayerTest, BinaryColumnsToFilesAndBack) {
  JET_TEST_REQUIRE_CORPUS();
  auto database = Open(kOle);
  ASSERT_TRUE(database);
  ASSERT_TRUE(database->SetFileFolder(scratch.string() + "/"));
  db::CADORecordset rs(database.get());
  ASSERT_TRUE(rs.Open("select * from MSP_PROJECTS", db::RecordsetMode::kRead));
  ASSERT_FALSE(rs.IsAtEnd());
  // A stale file of that name is replaced by the column's bytes.
  const fs::path model = scratch / "1a.mod";
  // The stale text is 24 bytes long, so the size check below cannot pass on it.
  std::ofstream(model) << "bytes of another library";
  std::string path;
  ASSERT_TRUE(rs.SaveBinaryColumn("RESERVED_BINARY_DATA", "1a.mod", &path));
  // A separator is added between folder and name whatever the folder ends with, which is why this
  // path has two.
  EXPECT_EQ(path, scratch.string() + "//1a.mod");
  // Binary mode keeps the bytes as they are on platforms that translate line ends.
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GT(saved.size(), 100u);
  EXPECT_NE(saved.find("Word.Document.8"), std::string::npos);
  // A NULL column: false, empty path, any stale file of that name removed
  // (no corpus OLE column holds NULL; a NULL Long column takes the same path).
  {
    auto keyed = Open(kIndexed);
    ASSERT_TRUE(keyed && keyed->SetFileFolder(scratch.string()));
    db::CADORecordset nulls(keyed.get());
    ASSERT_TRUE(nulls.Open("select * from Table1 where cd_agente is null", db::RecordsetMode::kRead));
    ASSERT_FALSE(nulls.IsAtEnd());
    std::ofstream(scratch / "1d.jpg") << "stale";
    // The path still holds the name of the file saved above, so the empty string expected next
    // shows that a failure clears it.
    EXPECT_FALSE(nulls.SaveBinaryColumn("CD_AGENTE", "1d.jpg", &path));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(fs::exists(scratch / "1d.jpg"));
  }
  // A text column is no binary column.
  ASSERT_TRUE(rs.Open("select * from MSP_PROJECTS", db::RecordsetMode::kRead));
  EXPECT_FALSE(rs.SaveBinaryColumn("PROJ_NAME", "1b.jpg", &path));
  EXPECT_EQ(path, "");
  EXPECT_FALSE(rs.SaveBinaryColumn("nosuch", "1b.jpg", &path));

  // Loading works only while editing; then the file of that name goes.
  EXPECT_FALSE(rs.LoadBinaryColumn("RESERVED_BINARY_DATA", model.string()));
  EXPECT_TRUE(fs::exists(model));
  // The recordset was opened with kRead, and the edit is accepted all the same.
  rs.BeginEdit();
  // A missing file fails this one call but leaves the edit open for the loads that follow.
  EXPECT_FALSE(rs.LoadBinaryColumn("RESERVED_BINARY_DATA", (scratch / "missing").string()));
  EXPECT_TRUE(rs.LoadBinaryColumn("RESERVED_BINARY_DATA", model.string()));
  EXPECT_FALSE(fs::exists(model));
  const fs::path picture = scratch / "new.jpg";
  std::ofstream(picture) << "bytes of the update image";
  EXPECT_TRUE(rs.LoadBinaryColumn("RESERVED_BINARY_DATA", picture.string()));  // the later wins
  EXPECT_TRUE(rs.Commit());
  // The loaded bytes are what the column now holds.
  ASSERT_TRUE(rs.Open("select * from MSP_PROJECTS", db::RecordsetMode::kEdit));
  ASSERT_TRUE(rs.SaveBinaryColumn("RESERVED_BINARY_DATA", "again.mod", &path));
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
            "bytes of the update image");
  // An empty file stores an empty value: nothing to save.
  const fs::path empty = scratch / "empty.jpg";
  std::ofstream(empty).close();
  rs.BeginEdit();
  EXPECT_TRUE(rs.LoadBinaryColumn("RESERVED_BINARY_DATA", empty.string()));
  EXPECT_TRUE(rs.Commit());
  ASSERT_TRUE(rs.Open("select * from MSP_PROJECTS", db::RecordsetMode::kRead));
  // The file again.mod still exists from the save above. An empty value is handled like NULL:
  // nothing is saved and the old file is removed.
  EXPECT_FALSE(rs.SaveBinaryColumn("RESERVED_BINARY_DATA", "again.mod", &path));
  EXPECT_FALSE(fs::exists(scratch / "again.mod"));
}

// Statements and edits through the layer reach the file through the
// engine's writer: the file checks clean, mdbtools reads what was written,
// and a second connection to a file being written reads but cannot write.
TEST_F(LayerTest, WritesLandInTheFile) {
  JET_TEST_REQUIRE_CORPUS();
  // This is the same copy that both Open calls below use, since Corpus copies a file only once per
  // test.
  const std::string path = Corpus(kIndexed);
  {
    auto database = Open(kIndexed);
    ASSERT_TRUE(database);
    EXPECT_TRUE(database->Execute("insert into Table1 (CD_AGENTE, RS_AGENTE) values (9000, 'x''y')"));
    EXPECT_TRUE(database->Execute("update Table1 set DC_AGENTE = 'changed' where CD_AGENTE = 9000"));
    EXPECT_TRUE(database->Execute("delete from Table1 where CD_AGENTE = 19"));
    int32_t max = 0;
    db::QueryColumnMax(database.get(), "Table1", "CD_AGENTE", &max);
    // The highest key before the insert was 4813, as in QueryColumnMax, so 9000 can only come from
    // the new row.
    EXPECT_EQ(max, 9000);

    db::CADORecordset rs(database.get());
    ASSERT_TRUE(rs.Open("select * from Table1 where CD_AGENTE = 9000", db::RecordsetMode::kEdit));
    ASSERT_FALSE(rs.IsAtEnd());
    rs.BeginEdit();
    EXPECT_TRUE(rs.WriteColumn(std::string("RS_AGENTE"), std::string("edited")));
    EXPECT_TRUE(rs.WriteColumn(std::string("DC_AGENTE"), std::string()));  // NULL
    EXPECT_TRUE(rs.Commit());

    // The file is being written: another connection opens it for reading
    // only and reads it as at the writer's last checkpoint (the commits
    // above are still in the writer's log), one consistent state.
    db::CADODataBase other;
    shown.clear();
    ASSERT_TRUE(other.Open("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" + path))
        << other.GetLastErrorText();
    EXPECT_TRUE(shown.empty());
    db::CADORecordset before(&other);
    ASSERT_TRUE(before.Open("select * from Table1 where CD_AGENTE = 9000", db::RecordsetMode::kRead));
    // The inserted row does not show yet, though the writing connection already found it above.
    EXPECT_TRUE(before.IsAtEnd());
    before.Close();
    other.Close();
  }
  // Closed, the file opens again, and reads what was written.
  {
    // The inner block has ended, so the writing connection is gone before the file is opened
    // again.
    auto again = Open(kIndexed);
    ASSERT_TRUE(again);
    db::CADORecordset read(again.get());
    ASSERT_TRUE(read.Open("select * from Table1 where CD_AGENTE = 9000", db::RecordsetMode::kRead));
    std::string text;
    EXPECT_TRUE(read.ReadColumn(std::string("RS_AGENTE"), &text));
    EXPECT_EQ(text, "edited");
  }
  std::unique_ptr<jet::Database> original;
  std::unique_ptr<jet::Database> written;
  // The untouched corpus file serves as the yardstick for the copy that was written to.
  ASSERT_TRUE(jet::Database::Open(jet_test::CorpusFile(kIndexed), jet::OpenOptions{}, &original).ok());
  ASSERT_TRUE(jet::Database::Open(path, jet::OpenOptions{}, &written).ok());
  jet::CheckReport before;
  ASSERT_TRUE(jet::CheckDatabase(original.get(), &before).ok());
  jet::CheckOptions options;
  // Pages that no object owns in the original are accepted in the copy too, so the check fails
  // only on what the writes have caused.
  options.accepted_unowned_pages = before.unowned_pages;
  jet::CheckReport after;
  ASSERT_TRUE(jet::CheckDatabase(written.get(), &after, options).ok());
  EXPECT_TRUE(after.clean()) << after.ToString();
  // The check by an outside reader runs only where the program is installed.
  if (tools_test::HaveProgram("mdb-export")) {
    const auto r = tools_test::RunCommand("mdb-export " + tools_test::Quote(path) + " Table1");
    // The closing comma with nothing after it is DC_AGENTE, which the edit set to NULL. The
    // leading line break ties the match to the start of a row, and below it keeps a key such as
    // 119 from being taken for 19.
    EXPECT_NE(r.out.find("\n9000,\"edited\",\n"), std::string::npos);
    EXPECT_EQ(r.out.find("\n19,"), std::string::npos);
  }
}

// Values given as statement parameters are stored and compared as they
// are, whatever they hold, and a reopened recordset keeps its values.
TEST_F(LayerTest, StatementValuesAreTakenLiterally) {
  JET_TEST_REQUIRE_CORPUS();
  auto database = Open(kIndexed);
  ASSERT_TRUE(database);
  // Pasted into the statement, this text would end the value list and add a delete. Passed as a
  // value it has to be stored character for character.
  const std::string tricky = "x'); delete from Table1 where ('1'='1";
  ASSERT_TRUE(database->Execute("insert into Table1 (CD_AGENTE, RS_AGENTE) values (?, ?)",
                                db::StatementValues().Integer(9001).Text(tricky)))
      << database->GetLastErrorText();
  db::CADORecordset rs(database.get());
  const char* by_name = "select * from Table1 where RS_AGENTE = ?";
  ASSERT_TRUE(rs.Open(by_name, db::RecordsetMode::kRead, db::StatementValues().Text(tricky)));
  int32_t key = 0;
  ASSERT_TRUE(rs.ReadColumn(std::string("CD_AGENTE"), &key));
  EXPECT_EQ(key, 9001);
  // The same text with another value; then the stored statement again.
  ASSERT_TRUE(rs.Open(by_name, db::RecordsetMode::kRead, db::StatementValues().Text("nobody")));
  EXPECT_TRUE(rs.IsAtEnd());
  // An empty statement repeats the last one together with its values. With "nobody" still in place
  // it finds no row, where the first text would have found one.
  ASSERT_TRUE(rs.Open("", db::RecordsetMode::kRead));
  EXPECT_TRUE(rs.IsAtEnd());
  ASSERT_TRUE(rs.Open("select count(*) as n from Table1 where CD_AGENTE = ?", db::RecordsetMode::kRead,
                      db::StatementValues().Integer(19)));
  int32_t count = 0;
  ASSERT_TRUE(rs.ReadColumn(std::string("n"), &count));
  // Row 19 is still there, so the delete inside the stored text was not run. The delete in
  // WritesLandInTheFile went to that test's own copy.
  EXPECT_EQ(count, 1);
  rs.Close();

  // A value that is not UTF-8 (a Latin-1 byte), or a missing one, runs
  // nothing.
  EXPECT_FALSE(database->Execute("update Table1 set RS_AGENTE = ? where CD_AGENTE = ?",
                                 db::StatementValues().Text("caf\xE9").Integer(9001)));
  // Values are counted from 1 in the message.
  EXPECT_NE(database->GetLastErrorText().find("value 1 of the statement is not UTF-8 text"),
            std::string::npos)
      << database->GetLastErrorText();
  // Two question marks but a single value: the statement is refused and not run with a gap.
  EXPECT_FALSE(database->Execute("update Table1 set RS_AGENTE = ? where CD_AGENTE = ?",
                                 db::StatementValues().Text("y")));
  // The row is still found by its first text, so neither of the refused updates changed it.
  ASSERT_TRUE(rs.Open(by_name, db::RecordsetMode::kRead, db::StatementValues().Text(tricky)));
  EXPECT_FALSE(rs.IsAtEnd());
  EXPECT_TRUE(shown.empty());
}

TEST_F(LayerTest, OpenLibraryTable) {
  JET_TEST_REQUIRE_CORPUS();
  EXPECT_EQ(db::LibraryCount(), 0u);
  // With no library to set, even a folder that cannot be made counts as success.
  EXPECT_EQ(db::SetAllFileFolders("relative/none"), 1);  // empty table
  const std::string source = Corpus(kTypes);
  const std::string target = Corpus(kIndexed);
  ASSERT_EQ(db::RegisterLibrary(source), 1);
  // A library that has just been registered becomes the current one.
  db::CADODataBase* first = db::CurrentLibrary();
  ASSERT_NE(first, nullptr);
  std::string upper = source;
  // toupper is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(db::RegisterLibrary(upper), 0);  // the same path in another case
  EXPECT_EQ(db::LibraryCount(), 1u);
  ASSERT_EQ(db::RegisterLibrary(target), 1);
  db::CADODataBase* second = db::CurrentLibrary();
  // Looking up a library by index also makes it the current one, as the next check shows. An index
  // out of range gives null and leaves the current one alone.
  EXPECT_EQ(db::LibraryAt(0), first);
  EXPECT_EQ(db::CurrentLibrary(), first);
  EXPECT_EQ(db::LibraryAt(2), nullptr);
  EXPECT_EQ(db::LibraryAt(-1), nullptr);
  EXPECT_EQ(db::CurrentLibrary(), first);  // unchanged
  EXPECT_EQ(db::SetAllFileFolders(scratch.string()), 1);
  // The call makes each library current in turn, so after a full pass the last one stays current.
  EXPECT_EQ(db::CurrentLibrary(), second);
  EXPECT_EQ(first->GetFileFolder(), scratch.string());
  EXPECT_EQ(db::SetAllFileFolders("relative/none"), 0);
  EXPECT_EQ(db::CurrentLibrary(), first);  // stopped at the first failure

  const fs::path bad = scratch / "bad.mdb";
  std::ofstream(bad) << "not a database";
  shown.clear();
  EXPECT_EQ(db::RegisterLibrary(bad.string()), 0);
  // A failed registration leaves no library current, although the two that were registered before
  // stay in the table.
  EXPECT_EQ(db::CurrentLibrary(), nullptr);
  EXPECT_EQ(db::LibraryCount(), 2u);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_TRUE(db::SamePathIgnoringCase("C:\\Lib\\A.MDB", "c:\\lib\\a.mdb"));
  // Only case is ignored: a trailing blank makes a different path.
  EXPECT_FALSE(db::SamePathIgnoringCase("a.mdb", "a.mdb "));
}

}  // namespace
