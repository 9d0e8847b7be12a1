// Compaction: every corpus file (a copy) compacts to a file whose tables
// read the same through mdb-export and our reader, that passes the check
// with no page accepted, keeps its password, and compacts again to the same
// size; a grown file shrinks to about a fresh load of its rows; and every
// failure (a full disk at any write or sync, a corrupt or foreign source,
// a taken name) leaves nothing behind.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../../tools/run_command.h"
#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "jet/database.h"
#include "jet/file/pager.h"
#include "jet/schema/database_builder.h"
#include "jet/value/text.h"
#include "platform/fault_file_system.h"
#include "support/corpus.h"

namespace {

namespace fs = std::filesystem;
using jet::CompactDatabase;
using jet::CompactOptions;
using jet::CompactStats;
using jet::Database;
using jet::Value;
using jet::ValueKind;
using platform::Status;

// The process id in the path keeps test processes running at the same time apart. The folder is
// wiped before it is created, so leftovers of an earlier run cannot reach the folder listings
// compared below. A second call with the same name therefore also destroys what the first one
// held.
std::string ScratchDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("jet_compact_test_" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// A private copy of a corpus file.
std::string CopyOf(const std::string& relative, const std::string& dir) {
  std::string to = dir + "/" + fs::path(relative).filename().string();
  fs::copy_file(jet_test::CorpusFile(relative), to, fs::copy_options::overwrite_existing);
  return to;
}

// The files in a folder, sorted.
std::vector<std::string> FolderListing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives names in no fixed order, so the exact comparisons in the tests need
  // this sort.
  std::sort(names.begin(), names.end());
  return names;
}

// Turns a value into text that can be compared across two files. Null gets its own marker, so it
// differs from an empty text. Kinds without a case fall to the default and give their raw bytes,
// embedded zeros included.
std::string Show(const Value& v) {
  char buf[64];
  switch (v.kind()) {
    case ValueKind::kNull: return "<null>";
    case ValueKind::kBool:
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32:
    case ValueKind::kCurrency: return std::to_string(v.as_int());
    case ValueKind::kFloat:
    case ValueKind::kDouble:
    // Seventeen significant digits are enough to tell any two different doubles apart, so a
    // changed last bit shows up in the comparison.
    case ValueKind::kDateTime: std::snprintf(buf, sizeof buf, "%.17g", v.as_double()); return buf;
    case ValueKind::kDecimal: return v.as_decimal().ToString();
    case ValueKind::kGuid: return v.GuidString();
    default: return std::string(v.as_bytes());
  }
}

// Every row of every table (system tables included) through our reader,
// with table ids shown as the table's name (they are definition pages,
// which compaction moves).
std::map<std::string, std::vector<std::string>> ReadAll(const std::string& path,
                                                        const std::string& password) {
  // Maps each table name to its rows in cursor order, so comparing two results checks row order as
  // well as content. Failures are reported with EXPECT because gtest's ASSERT macros cannot be
  // used in a function that returns a value. A file that does not open yields an empty map.
  std::map<std::string, std::vector<std::string>> out;
  std::unique_ptr<Database> db;
  jet::OpenOptions o;
  o.password = password;
  Status s = Database::Open(path, o, &db);
  EXPECT_TRUE(s.ok()) << s.ToString();
  if (!s.ok()) return out;
  std::map<int64_t, std::string> table_ids;
  for (const jet::CatalogEntry& e : db->catalog()) {
    if (e.is_table()) table_ids[e.id] = e.name;
  }
  for (const std::string& name : db->TableNames(true)) {
    std::shared_ptr<const jet::TableDef> def;
    s = db->GetTable(name, &def);
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (!s.ok()) continue;
    // One flag per column position, set where kObjectIdColumns lists this table and column. A
    // listed column that the table lacks gives a negative index and is passed over.
    std::vector<bool> id_column(def->columns.size(), false);
    for (const jet::ObjectIdColumn& c : jet::kObjectIdColumns) {
      int at = def->ColumnIndex(c.column);
      if (jet::NamesEqual(name, c.table) && at >= 0) id_column[static_cast<size_t>(at)] = true;
    }
    std::unique_ptr<jet::TableCursor> cursor;
    s = db->OpenCursor(def, jet::ReadOptions::LoadLongValues(), &cursor);
    EXPECT_TRUE(s.ok()) << s.ToString();
    // Taking the reference creates the entry even when the table has no rows, so an empty table
    // still counts when two maps are compared.
    std::vector<std::string>& rows = out[name];
    // The loop ends on a failed status or on row being false. Since s is declared outside, the
    // check after the loop can tell a read error from the normal end of the table.
    for (bool row = false; (s = cursor->Next(&row)).ok() && row;) {
      std::string line;
      for (size_t i = 0; i < cursor->values().size(); ++i) {
        const Value& v = cursor->values()[i];
        std::string shown = Show(v);
        // Only an id found in the catalog is replaced. If a table has id 40 in the source and 31
        // in the copy, both show as "table" and its name and compare equal; other numbers stay as
        // they are and must match exactly.
        if (id_column[i] && v.kind() == ValueKind::kInt32 && table_ids.count(v.as_int())) {
          shown = "table " + table_ids[v.as_int()];
        }
        // The separator ends each value so that neighbours cannot run together: "ab","c" and
        // "a","bc" give different lines.
        line += shown + '\x1f';
      }
      rows.push_back(line);
    }
    EXPECT_TRUE(s.ok()) << name << ": " << s.ToString();
  }
  return out;
}

// Every foreign key as "table.index -> related table" (the related table
// named through its definition page, which compaction moves).
std::vector<std::string> ForeignKeys(const std::string& path, const std::string& password) {
  // Resolves page numbers to names within the same file, so the lists of two files compare equal
  // although their pages differ. Entries follow the order of TableNames and of each table's
  // indexes, and that order is compared too.
  std::vector<std::string> out;
  std::unique_ptr<Database> db;
  jet::OpenOptions o;
  o.password = password;
  // The path is part of the result, so two files that both fail to open still compare unequal
  // instead of passing as two empty lists.
  if (!Database::Open(path, o, &db).ok()) return {"cannot open " + path};
  std::map<jet::PageNumber, std::string> by_page;
  for (const jet::CatalogEntry& e : db->catalog()) {
    if (e.is_table()) by_page[e.definition_page()] = e.name;
  }
  for (const std::string& name : db->TableNames(true)) {
    std::shared_ptr<const jet::TableDef> def;
    if (!db->GetTable(name, &def).ok()) continue;
    for (const jet::LogicalIndexDef& l : def->indexes) {
      // Page 0 marks an index that refers to no other table.
      if (l.related_table_page == 0) continue;
      auto it = by_page.find(l.related_table_page);
      // A page that is no table's definition page shows as "?". A copy that kept a page number
      // from the source would show "?" or a wrong table name here, and so differ from the source's
      // list.
      out.push_back(name + "." + l.name + " -> " + (it == by_page.end() ? "?" : it->second));
    }
  }
  return out;
}

// The exit code leads the text and error output is folded into it, so a run that fails on just one
// of the two files makes the results differ. Binary columns are exported as hex, which keeps the
// output printable.
std::string MdbExport(const std::string& path, const std::string& table) {
  auto r = tools_test::RunCommand("mdb-export -b hex " + tools_test::Quote(path) + " " +
                                  tools_test::Quote(table) + " 2>&1");
  return "exit " + std::to_string(r.exit_code) + "\n" + r.out;
}

// The lines of a text, sorted: rows that an update moved come at their
// original place in the copy and where they lay in the source's pages.
std::string SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The split is by line, not by record: a value with a line break in it spreads over several
  // sorted lines. Equal results mean the same lines occur the same number of times.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

uint64_t FileSize(const std::string& path) { return fs::file_size(path); }

class CorpusCompactTest : public testing::TestWithParam<std::string> {};

// Runs once per corpus file. The source copy is compacted to once.mdb, that file is compared with
// the source and checked, and then it becomes the source for twice.mdb. The handle on once.mdb has
// to be released in between.
TEST_P(CorpusCompactTest, CopyReadsTheSameChecksCleanAndIsStable) {
  JET_TEST_REQUIRE_CORPUS();
  const std::string relative = GetParam();
  const std::string password = jet_test::PasswordFor(relative);
  const std::string dir = ScratchDir(fs::path(relative).stem().string());
  const std::string source = CopyOf(relative, dir);
  const std::vector<uint8_t> before = jet_test::ReadWholeFile(source);
  const std::string once = dir + "/once.mdb";
  const std::string twice = dir + "/twice.mdb";

  CompactOptions options;
  options.password = password;
  CompactStats stats;
  Status s = CompactDatabase(source, once, options, &stats);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(jet_test::ReadWholeFile(source), before) << "the source changed";
  EXPECT_EQ(stats.dest_bytes, FileSize(once));
  EXPECT_LE(FileSize(once), FileSize(source));

  // Our reader: every table, system tables included, row by row.
  EXPECT_EQ(ReadAll(once, password), ReadAll(source, password));
  EXPECT_EQ(ForeignKeys(once, password), ForeignKeys(source, password));

  // mdb-export of every table and mdb-schema.
  std::unique_ptr<Database> db;
  jet::OpenOptions o;
  o.password = password;
  ASSERT_TRUE(Database::Open(once, o, &db).ok());
  for (const std::string& table : db->TableNames(false)) {
    const std::string theirs = MdbExport(source, table);
    const std::string ours = MdbExport(once, table);
    // Sorting is the fallback for exports that differ; identical output passes directly. The exit
    // code line is sorted along with the rows, so it still has to match.
    if (ours != theirs) {
      EXPECT_EQ(SortedLines(ours), SortedLines(theirs)) << table;
    }
  }
  auto schema = [](const std::string& p) {
    return tools_test::RunCommand("mdb-schema " + tools_test::Quote(p) + " 2>&1").out;
  };
  EXPECT_EQ(schema(once), schema(source));

  // The check, with no page accepted; the password kept.
  jet::CheckReport report;
  ASSERT_TRUE(jet::CheckDatabase(db.get(), &report).ok());
  EXPECT_TRUE(report.clean()) << report.ToString();
  EXPECT_TRUE(report.unowned_pages.empty());
  EXPECT_EQ(db->header().has_password, !password.empty());
  // Releases the handle on once.mdb after the last use of its header, before the file is opened
  // with a wrong password and read again as a source.
  db.reset();
  if (!password.empty()) {
    jet::OpenOptions wrong;
    wrong.password = "not" + password;
    EXPECT_EQ(Database::Open(once, wrong, &db).code(), platform::StatusCode::kPermission);
  }

  // Compacting the copy again changes nothing of its size.
  s = CompactDatabase(once, twice, options);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(FileSize(twice), FileSize(once));
  // The source's name varies by corpus file, so its place among the two fixed names does too and
  // the list is sorted like FolderListing's. An exact match also catches a temporary file left by
  // either compaction.
  std::vector<std::string> expected = {fs::path(source).filename().string(), "once.mdb", "twice.mdb"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderListing(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusCompactTest, testing::ValuesIn(jet_test::Jet4CorpusFiles()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string n = param.param;
                           for (char& c : n) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name. The names must also be unique, so two corpus paths may not
                             // differ in punctuation alone: "a-b.mdb" and "a b.mdb" would both
                             // become "a_b_mdb". The cast is needed because isalnum is undefined
                             // for negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

// ---- A library grown by rewrites and deletions ---------------------------

jet::NewTable UnitTable() {
  using T = jet::ColumnType;
  // The column order here is the order in which UnitRow lists its values; change both together.
  jet::NewTable t;
  t.name = "unit";
  t.columns = {{"id", T::kInt32}, {"name", T::kText, 64}, {"model", T::kLongBinary},
               {"note", T::kMemo}};
  t.indexes = {{"PrimaryKey", {"id"}, true}, {"name", {"name"}}};
  return t;
}

// The lengths depend on the id alone and the generation picks the fill letter, so an update
// rewrites a row at the same size with different content. Row 9 has a 6000-byte model (9 % 7 = 2)
// and a 1400-character note (9 % 5 = 4), filled with 'c' and 'C' in generation 2. Models run from
// 3000 to 12000 bytes, so most exceed one 4096-byte page.
std::vector<Value> UnitRow(int id, int generation) {
  std::string model(3000 + static_cast<size_t>(id % 7) * 1500, static_cast<char>('a' + generation));
  std::string note(200 + static_cast<size_t>(id % 5) * 300, static_cast<char>('A' + generation));
  return {Value::Int32(id), Value::Text("unit " + std::to_string(id)), Value::Binary(model),
          Value::Text(note)};
}

Status NewLibrary(const std::string& path, const std::string& password = "") {
  jet::CreateDatabaseOptions c;
  c.password = password;
  c.tables = {UnitTable()};
  return jet::CreateDatabase(path, c);
}

// Builds the same final rows in two ways: one file by inserting, rewriting twice and deleting, the
// other by inserting only the survivors. The second sets the size and the content that the
// compacted file is held to.
TEST(CompactGrowthTest, GrownLibraryShrinksToAFreshLoad) {
  const std::string dir = ScratchDir("growth");
  const std::string grown = dir + "/grown.mdb";
  const std::string fresh = dir + "/fresh.mdb";
  const std::string compacted = dir + "/compacted.mdb";
  constexpr int kRows = 300;
  ASSERT_TRUE(NewLibrary(grown).ok());
  {
    std::unique_ptr<Database> db;
    jet::OpenOptions o;
    o.writable = true;
    ASSERT_TRUE(Database::Open(grown, o, &db).ok());
    std::vector<jet::RowId> ids;
    ASSERT_TRUE(db->Begin().ok());
    for (int i = 0; i < kRows; ++i) {
      std::vector<Value> row = UnitRow(i, 0);
      // The slot is added first so that Insert can write the new row's id into it. Ids are stored
      // in insertion order, so ids[i] belongs to the row with id i, which the updates and deletes
      // below rely on.
      ids.emplace_back();
      ASSERT_TRUE(db->Insert("unit", &row, &ids.back()).ok());
    }
    ASSERT_TRUE(db->Commit().ok());
    for (int generation = 1; generation <= 2; ++generation) {
      for (int i = 0; i < kRows; ++i) {
        Status s = db->Update("unit", ids[static_cast<size_t>(i)], UnitRow(i, generation));
        ASSERT_TRUE(s.ok()) << s.ToString();
      }
    }
    // Removes the even ids, leaving the 150 odd ones in generation 2. The fresh load must insert
    // exactly these, in the same order, for the last comparison to hold.
    for (int i = 0; i < kRows; i += 2) ASSERT_TRUE(db->Delete("unit", ids[static_cast<size_t>(i)]).ok());
    ASSERT_TRUE(db->Close().ok());
  }
  ASSERT_TRUE(NewLibrary(fresh).ok());
  {
    std::unique_ptr<Database> db;
    jet::OpenOptions o;
    o.writable = true;
    ASSERT_TRUE(Database::Open(fresh, o, &db).ok());
    ASSERT_TRUE(db->Begin().ok());
    for (int i = 1; i < kRows; i += 2) {
      std::vector<Value> row = UnitRow(i, 2);
      jet::RowId id;
      ASSERT_TRUE(db->Insert("unit", &row, &id).ok());
    }
    ASSERT_TRUE(db->Commit().ok());
    ASSERT_TRUE(db->Close().ok());
  }
  Status s = CompactDatabase(grown, compacted, CompactOptions{});
  ASSERT_TRUE(s.ok()) << s.ToString();
  std::printf("grown %llu bytes, compacted %llu, fresh load %llu\n",
              static_cast<unsigned long long>(FileSize(grown)),
              static_cast<unsigned long long>(FileSize(compacted)),
              static_cast<unsigned long long>(FileSize(fresh)));
  EXPECT_LT(FileSize(compacted), FileSize(grown));
  // Allows a tenth over the fresh load: for 1,000,000 bytes the limit is 1,100,000.
  EXPECT_LE(FileSize(compacted), FileSize(fresh) + FileSize(fresh) / 10);
  EXPECT_EQ(ReadAll(compacted, "")["unit"], ReadAll(fresh, "")["unit"]);
}

// ---- Failures leave nothing behind ----------------------------------------

// A small library with a password, long values and two indexes.
std::string SmallLibrary(const std::string& dir) {
  const std::string path = dir + "/library.mdb";
  EXPECT_TRUE(NewLibrary(path, "pw").ok());
  std::unique_ptr<Database> db;
  jet::OpenOptions o;
  o.writable = true;
  o.password = "pw";
  EXPECT_TRUE(Database::Open(path, o, &db).ok());
  EXPECT_TRUE(db->Begin().ok());
  // With the 8 rows per commit set in the fault test, these 40 rows make five full batches.
  for (int i = 0; i < 40; ++i) {
    std::vector<Value> row = UnitRow(i, 0);
    jet::RowId id;
    EXPECT_TRUE(db->Insert("unit", &row, &id).ok());
  }
  EXPECT_TRUE(db->Commit().ok());
  EXPECT_TRUE(db->Close().ok());
  return path;
}

// One undisturbed run counts the operations, then the compaction is repeated with the first,
// second and each later one failing in turn. This needs a source that stays the same from run to
// run, so that the counts still fit.
TEST(CompactFailureTest, EveryFailedWriteOrSyncLeavesNothing) {
  const std::string dir = ScratchDir("faults");
  const std::string source = SmallLibrary(dir);
  const std::vector<uint8_t> before = jet_test::ReadWholeFile(source);
  const std::string dest = dir + "/copy.mdb";
  CompactOptions options;
  options.password = "pw";
  options.rows_per_commit = 8;  // several commits and checkpoints

  // How many writes and syncs a whole compaction makes.
  platform::FaultFileSystem counting(platform::FileSystem::Real());
  options.file_system = &counting;
  ASSERT_TRUE(CompactDatabase(source, dest, options).ok());
  const int writes = counting.Count(platform::FaultFileSystem::Op::kWrite);
  const int syncs = counting.Count(platform::FaultFileSystem::Op::kSync);
  // Guards the sweep itself: with a count near zero the loops below would pass without testing
  // much.
  ASSERT_GT(writes, 10);
  // Frees the name again, since a destination that exists is refused before any write and the
  // injected failures would never be reached.
  fs::remove(dest);

  struct Case {
    platform::FaultFileSystem::Op op;
    int count;
    bool torn;
  };
  // Writes are swept twice, with torn off and on; syncs once.
  for (const Case& c : {Case{platform::FaultFileSystem::Op::kWrite, writes, false},
                        Case{platform::FaultFileSystem::Op::kWrite, writes, true},
                        Case{platform::FaultFileSystem::Op::kSync, syncs, false}}) {
    for (int nth = 1; nth <= c.count; ++nth) {
      // A new wrapper for each round keeps the operation count and the failure rule of one round
      // out of the next. It lives only for that round, so options.file_system has to be set again
      // each time.
      platform::FaultFileSystem faulty(platform::FileSystem::Real());
      faulty.FailOn(c.op, nth, Status::NoSpace("disk full"), /*sticky=*/false, c.torn);
      options.file_system = &faulty;
      Status s = CompactDatabase(source, dest, options);
      if (s.ok()) {
        // A failure the copy never reached (the check's reads do not count).
        fs::remove(dest);
        continue;
      }
      EXPECT_EQ(FolderListing(dir), std::vector<std::string>{"library.mdb"})
          << "op " << static_cast<int>(c.op) << " #" << nth << ": " << s.ToString();
      // Stops the test at once, because a changed source would make the remaining rounds
      // meaningless.
      ASSERT_EQ(jet_test::ReadWholeFile(source), before);
    }
  }
}

TEST(CompactFailureTest, BadSourcesAndTakenNamesLeaveNothing) {
  const std::string dir = ScratchDir("bad");
  const std::string good = SmallLibrary(dir);
  const std::vector<uint8_t> bytes = jet_test::ReadWholeFile(good);

  // A damaged definition page of the user table (page 15 in a new file).
  std::vector<uint8_t> bad_definition = bytes;
  // Overwrites bytes 8 to 199 of page 15, which starts at file offset 61440, and leaves the first
  // eight bytes of the page intact.
  std::fill(bad_definition.begin() + 15 * 4096 + 8, bad_definition.begin() + 15 * 4096 + 200, 0xEE);
  // A damaged row page: its row directory points outside the page.
  std::vector<uint8_t> bad_rows = bytes;
  for (size_t p = 16; p * 4096 < bytes.size(); ++p) {
    // Picks the first page from 16 on that starts with 0x01 and has 15, the number of the user
    // table's definition page, at offset 4. Just this one page is damaged, at bytes 14 to 29.
    if (bytes[p * 4096] == 0x01 && bytes[p * 4096 + 4] == 15) {
      std::fill(bad_rows.begin() + static_cast<std::ptrdiff_t>(p * 4096 + 14),
                bad_rows.begin() + static_cast<std::ptrdiff_t>(p * 4096 + 30), 0xFF);
      break;
    }
  }
  // Fails if the search found no matching page; otherwise the bad_rows case would run on an
  // undamaged file.
  ASSERT_NE(bad_rows, bytes);
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
    std::string password;
    platform::StatusCode code;
  };
  // The code is the status expected from compaction. cut_short keeps pages 0 to 9, so the user
  // table's definition on page 15 is gone; wrong_password uses the undamaged bytes, so the
  // password is the sole reason to fail.
  const std::vector<Case> cases = {
      {"empty", {}, "pw", platform::StatusCode::kCorrupt},
      {"not_a_database", std::vector<uint8_t>(8192, 'x'), "pw", platform::StatusCode::kNotSupported},
      {"cut_short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4096 * 10), "pw",
       platform::StatusCode::kCorrupt},
      {"bad_definition", bad_definition, "pw", platform::StatusCode::kCorrupt},
      {"bad_rows", bad_rows, "pw", platform::StatusCode::kCorrupt},
      {"wrong_password", bytes, "nope", platform::StatusCode::kPermission},
  };
  for (const Case& c : cases) {
    // These folders lie beside the "bad" folder, not in it, so the listing of that folder at the
    // end of the test is not affected.
    const std::string case_dir = ScratchDir(std::string("bad_") + c.name);
    const std::string source = case_dir + "/library.mdb";
    {
      // The inner scope closes the file before compaction opens it. Empty content skips the write
      // and leaves a file of length zero.
      std::unique_ptr<platform::RandomAccessFile> f;
      ASSERT_TRUE(platform::FileSystem::Real()->Open(source, platform::OpenMode::kCreateNew, &f).ok());
      if (!c.content.empty()) {
        ASSERT_TRUE(f->WriteAt(0, c.content).ok());
      }
    }
    CompactOptions options;
    options.password = c.password;
    Status s = CompactDatabase(source, case_dir + "/copy.mdb", options);
    EXPECT_FALSE(s.ok()) << c.name;
    // A damaged file may also read as a format that is not supported.
    const bool also_unsupported = c.code == platform::StatusCode::kCorrupt &&
                                  s.code() == platform::StatusCode::kNotSupported;
    if (!also_unsupported) {
      EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.ToString();
    }
    EXPECT_EQ(FolderListing(case_dir), std::vector<std::string>{"library.mdb"}) << c.name;
    EXPECT_EQ(jet_test::ReadWholeFile(source), c.content) << c.name;
  }

  // A taken name is refused before anything is written.
  const std::string taken = dir + "/taken.mdb";
  fs::copy_file(good, taken);
  CompactOptions options;
  options.password = "pw";
  EXPECT_EQ(CompactDatabase(good, taken, options).code(), platform::StatusCode::kAlreadyExists);
  // The taken file is a byte copy of the good one, so it must still equal the original bytes after
  // the refusal.
  EXPECT_EQ(jet_test::ReadWholeFile(taken), bytes);
  // With replace_destination a file compacts onto itself.
  options.replace_destination = true;
  Status s = CompactDatabase(good, good, options);
  ASSERT_TRUE(s.ok()) << s.ToString();
  // The good file has just been rewritten in place, so the untouched copy under the taken name now
  // stands for the original content.
  EXPECT_EQ(ReadAll(good, "pw"), ReadAll(taken, "pw"));
  EXPECT_EQ(FolderListing(dir), (std::vector<std::string>{"library.mdb", "taken.mdb"}));
}

}  // namespace
