// Index maintenance on copies of Access-written corpus files: random
// inserts, updates and deletes (CJK, quotes, nulls, duplicates), after which
// every index of the table walks every live row exactly once in key order,
// with each entry's key equal to the key computed from its row, and finds
// each row by an equal-key seek; mdb-export still reads the table. A
// duplicate in a unique index and a key the engine cannot compute are
// refused with the file byte-identical.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tools/run_command.h"
#include "jet/check/check.h"
#include "jet/database.h"
#include "jet/index/index_reader.h"
#include "jet/index/index_writer.h"
#include "jet/schema/database_builder.h"
#include "jet/table/page_allocator.h"
#include "jet/table/row_source.h"
#include "jet/table/table_cursor.h"
#include "support/corpus.h"

namespace {

using jet::ColumnType;
using jet::Database;
using jet::RowId;
using jet::TableDef;
using jet::Value;
using platform::Status;

std::string RandomText(std::mt19937& rng, size_t chars) {
  static const char* const kPieces[] = {"a", "B", "c", "Z", "7", " ", "\"", "'", ",", "é", "É",
                                        "ü", "中", "文", "字", "漢", "語", "x", "-", "ß", "ñ"};
  std::string s;
  for (size_t i = 0; i < chars; ++i) s += kPieces[rng() % std::size(kPieces)];
  return s;
}

// A value for a column; `narrow` draws from few values so keys repeat.
Value RandomValue(std::mt19937& rng, const jet::ColumnDef& c, bool narrow) {
  if (rng() % 12 == 0 && c.type != ColumnType::kBoolean) return Value::Null();
  const uint32_t r = narrow ? static_cast<uint32_t>(rng() % 50) : static_cast<uint32_t>(rng());
  switch (c.type) {
    case ColumnType::kBoolean: return Value::Bool(rng() % 2 == 0);
    case ColumnType::kByte: return Value::Byte(static_cast<uint8_t>(r));
    case ColumnType::kInt16: return Value::Int16(static_cast<int16_t>(r));
    case ColumnType::kInt32: return Value::Int32(static_cast<int32_t>(r) - (narrow ? 25 : 0));
    case ColumnType::kCurrency: return Value::Currency(static_cast<int64_t>(r) * 137 - 5000000);
    case ColumnType::kDouble: return Value::Double(static_cast<int32_t>(r) / 7.0);
    case ColumnType::kDateTime: return Value::DateTime(static_cast<double>(r % 80000) - 20000.25);
    case ColumnType::kText: {
      size_t max = std::max<size_t>(1, c.length / 2);
      size_t n = rng() % 4 == 0 ? max : rng() % std::min<size_t>(max, narrow ? 3 : 40);
      return Value::Text(RandomText(rng, n));
    }
    default: return Value::Null();
  }
}

struct Scenario {
  const char* file;
  const char* table;
  int operations;
  uint32_t seed;
};

std::string Copy(const std::string& relative, const std::string& name) {
  return jet_test::WriteScratchFile(name, jet_test::ReadWholeFile(jet_test::CorpusFile(relative)));
}

// Every index walks every live row once, in key order, with the right keys.
void CheckIndexes(const std::string& path, const std::string& table,
                  const std::set<uint32_t>& live) {
  std::unique_ptr<Database> db;
  Status s = Database::Open(path, jet::OpenOptions{}, &db);
  ASSERT_TRUE(s.ok()) << s.message();
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable(table, &def).ok());
  for (const jet::LogicalIndexDef& logical : def->indexes) {
    const jet::RealIndexDef& real = def->RealIndexOf(logical);
    std::unique_ptr<jet::IndexScan> scan;
    ASSERT_TRUE(jet::IndexScan::Open(db.get(), def, logical, &scan).ok());
    ASSERT_TRUE(scan->SeekFirst().ok());
    std::multiset<uint32_t> seen;
    std::vector<std::pair<RowId, std::vector<Value>>> rows;
    bool has = false;
    while ((s = scan->Next(&has)).ok() && has) {
      seen.insert(scan->row_id().ToPointer());
      jet::KeyBytes key;
      ASSERT_TRUE(jet::RowIndexKey(*def, real, logical.name, scan->values(), &key).ok());
      ASSERT_EQ(key, scan->entry().key) << logical.name << " " << scan->row_id().ToString();
      rows.emplace_back(scan->row_id(), scan->values());
    }
    ASSERT_TRUE(s.ok()) << logical.name << ": " << s.message();
    std::multiset<uint32_t> expected;
    for (const auto& [id, values] : rows) (void)values;
    for (uint32_t id : live) {
      // An index that ignores nulls leaves out rows whose key is all null.
      std::vector<Value> values;
      ASSERT_TRUE(db->ReadRow(*def, RowId::FromPointer(id), jet::ReadOptions::KeepLongValues(), &values).ok());
      bool all_null = true;
      for (const jet::IndexColumn& c : real.columns) all_null &= values[c.column].is_null();
      if (!(all_null && real.ignores_nulls())) expected.insert(id);
    }
    ASSERT_EQ(seen, expected) << "index " << logical.name;
    // Equal-key seeks find a sample of rows.
    for (size_t i = 0; i < rows.size(); i += 1 + rows.size() / 50) {
      std::vector<Value> key_values;
      for (const jet::IndexColumn& c : real.columns) key_values.push_back(rows[i].second[c.column]);
      ASSERT_TRUE(scan->SeekEqual(key_values).ok());
      bool found = false;
      while ((s = scan->Next(&has)).ok() && has) found |= scan->row_id() == rows[i].first;
      ASSERT_TRUE(found) << logical.name << ": equal-key seek misses " << rows[i].first.ToString();
    }
  }
}

class IndexScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(IndexScenarioTest, EveryIndexExactAfterRandomWrites) {
  JET_TEST_REQUIRE_CORPUS();
  const Scenario& sc = GetParam();
  if (jet_test::CorpusFile(sc.file).empty()) GTEST_SKIP() << sc.file << " not in the corpus";
  const std::string path = Copy(sc.file, std::string("ix_") + std::to_string(sc.seed) + ".mdb");
  std::unique_ptr<Database> db;
  jet::OpenOptions options;
  options.writable = true;
  Status s = Database::Open(path, options, &db);
  ASSERT_TRUE(s.ok()) << s.message();
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable(sc.table, &def).ok());
  std::set<uint32_t> live;
  {
    std::unique_ptr<jet::TableCursor> c;
    ASSERT_TRUE(db->OpenCursor(def, jet::ReadOptions::KeepLongValues(), &c).ok());
    bool has = false;
    while ((s = c->Next(&has)).ok() && has) live.insert(c->row_id().ToPointer());
  }
  std::mt19937 rng(sc.seed);
  int inserts = 0, updates = 0, deletes = 0, duplicates = 0;
  for (int op = 0; op < sc.operations; ++op) {
    // Deletes thin the table out in the middle third.
    const unsigned pick = static_cast<unsigned>(rng() % 10);
    const bool thin = op > sc.operations / 3 && op < 2 * sc.operations / 3;
    const bool narrow = rng() % 3 == 0;
    std::vector<Value> row;
    for (const jet::ColumnDef& c : def->columns) {
      row.push_back(c.is_autonumber() ? Value::Null() : RandomValue(rng, c, narrow));
    }
    if (live.empty() || pick < (thin ? 2u : 6u)) {
      RowId id;
      s = db->Insert(sc.table, &row, &id);
      if (s.code() == platform::StatusCode::kAlreadyExists) {
        ++duplicates;
        continue;
      }
      ASSERT_TRUE(s.ok()) << s.message();
      live.insert(id.ToPointer());
      ++inserts;
      continue;
    }
    auto it = live.begin();
    std::advance(it, static_cast<long>(rng() % live.size()));
    const RowId id = RowId::FromPointer(*it);
    if (pick < 8) {
      if (rng() % 4 == 0) {
        // Change only columns outside every index half the time.
        std::vector<Value> old;
        ASSERT_TRUE(db->WrittenRow(sc.table, id, &old).ok());
        for (const jet::RealIndexDef& ix : def->real_indexes) {
          for (const jet::IndexColumn& c : ix.columns) row[c.column] = old[c.column];
        }
      }
      s = db->Update(sc.table, id, row);
      if (s.code() == platform::StatusCode::kAlreadyExists) {
        ++duplicates;
        continue;
      }
      ASSERT_TRUE(s.ok()) << s.message();
      ++updates;
    } else {
      s = db->Delete(sc.table, id);
      ASSERT_TRUE(s.ok()) << s.message();
      live.erase(it);
      ++deletes;
    }
  }
  db.reset();
  std::printf("%s %s: %d inserts, %d updates, %d deletes, %d duplicates refused, %zu rows\n",
              sc.file, sc.table, inserts, updates, deletes, duplicates, live.size());
  CheckIndexes(path, sc.table, live);
  {
    // The whole-file check: pages left unowned by Access in the original
    // are accepted, nothing else.
    jet::CheckOptions check_options;
    std::unique_ptr<Database> original;
    ASSERT_TRUE(Database::Open(jet_test::CorpusFile(sc.file), jet::OpenOptions{}, &original).ok());
    jet::CheckReport before;
    ASSERT_TRUE(jet::CheckDatabase(original.get(), &before).ok());
    check_options.accepted_unowned_pages = before.unowned_pages;
    std::unique_ptr<Database> written;
    ASSERT_TRUE(Database::Open(path, jet::OpenOptions{}, &written).ok());
    jet::CheckReport after;
    ASSERT_TRUE(jet::CheckDatabase(written.get(), &after, check_options).ok());
    EXPECT_TRUE(after.clean()) << after.ToString();
  }
  if (tools_test::HaveProgram("mdb-export")) {
    auto r = tools_test::RunCommand("mdb-export " + tools_test::Quote(path) + " " + tools_test::Quote(sc.table) +
                              " | wc -l");
    EXPECT_EQ(std::stoul(r.out), live.size() + 1) << "mdb-export lines";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, IndexScenarioTest,
    ::testing::Values(Scenario{"jackcess/indexTestV2000.mdb", "Table1", 2000, 11},
                      Scenario{"jackcess/compIndexTestV2000.mdb", "Table1", 2000, 12},
                      Scenario{"jackcess/bigIndexTestV2000.mdb", "Table1", 3000, 13},
                      Scenario{"jackcess/fixedTextTestV2000.mdb", "users", 1500, 14},
                      Scenario{"jackcess/testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", 1500, 15}));

// Seeks and index writes in one open file share the index pages kept open
// between descents: every seek sees the trees as they are at that moment,
// through inserts that split pages, an update, and a rolled-back
// transaction that had split them further.
// A new file at scratch `file` holding one empty table t (id Long, name
// Text(60)) with `indexes`; its path.
std::string NewFileWithTableT(const char* file, std::vector<jet::NewIndex> indexes) {
  const std::string path = jet_test::WriteScratchFile(file, {});
  std::remove(path.c_str());
  jet::CreateDatabaseOptions create;
  jet::NewTable table;
  table.name = "t";
  jet::NewColumn id, name;
  id.name = "id";
  id.type = ColumnType::kInt32;
  name.name = "name";
  name.type = ColumnType::kText;
  name.text_length = 60;
  table.columns = {id, name};
  table.indexes = std::move(indexes);
  create.tables = {table};
  EXPECT_TRUE(jet::CreateDatabase(path, create).ok());
  return path;
}

TEST(IndexSharedPagesTest, SeeksSeeEveryWriteAndRollback) {
  jet::NewIndex primary, by_name;
  primary.name = "PrimaryKey";
  primary.columns = {"id"};
  primary.primary_key = true;
  by_name.name = "name";
  by_name.columns = {"name"};
  const std::string path = NewFileWithTableT("ix_shared_pages.mdb", {primary, by_name});
  std::unique_ptr<Database> db;
  jet::OpenOptions options;
  options.writable = true;
  Status s = Database::Open(path, options, &db);
  ASSERT_TRUE(s.ok()) << s.message();

  // The row ids an equal-key seek of `index` finds.
  auto seek = [&](const char* index, Value key) {
    std::vector<int32_t> found;
    std::shared_ptr<const TableDef> def;
    EXPECT_TRUE(db->GetTable("t", &def).ok());
    std::unique_ptr<jet::IndexScan> scan;
    EXPECT_TRUE(jet::IndexScan::Open(db.get(), def, *def->FindIndex(index), &scan).ok());
    EXPECT_TRUE(scan->SeekEqual(std::span<const Value>(&key, 1)).ok());
    bool has = false;
    while (scan->Next(&has).ok() && has) found.push_back(static_cast<int32_t>(scan->values()[0].as_int()));
    return found;
  };
  auto name_of = [](int32_t i) { return "unit " + std::to_string((i * 7919) % 10007) + " " + std::to_string(i); };
  auto insert = [&](int32_t i) {
    std::vector<Value> row = {Value::Int32(i), Value::Text(name_of(i))};
    RowId at;
    return db->Insert("t", &row, &at);
  };
  using Ids = std::vector<int32_t>;

  std::vector<int32_t> ids(3000);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i + 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
  for (size_t k = 0; k < ids.size(); ++k) {
    ASSERT_TRUE(insert(ids[k]).ok());
    if (k % 97 == 0) {
      ASSERT_EQ(seek("PrimaryKey", Value::Int32(ids[k])), Ids{ids[k]}) << "after insert " << k;
      ASSERT_EQ(seek("name", Value::Text(name_of(ids[k]))), Ids{ids[k]}) << "after insert " << k;
      ASSERT_EQ(seek("PrimaryKey", Value::Int32(ids[k] + 5000)), Ids{});
    }
  }

  // Inside a transaction: its own rows are found, then forgotten.
  ASSERT_TRUE(db->Begin().ok());
  for (int32_t i = 3001; i <= 5000; ++i) {
    ASSERT_TRUE(insert(i).ok());
    if (i % 89 == 0) {
      ASSERT_EQ(seek("PrimaryKey", Value::Int32(i)), Ids{i});
      ASSERT_EQ(seek("name", Value::Text(name_of(i))), Ids{i});
    }
  }
  db->Rollback();
  for (int32_t i = 1; i <= 5000; i += 37) {
    const Ids expected = i <= 3000 ? Ids{i} : Ids{};
    ASSERT_EQ(seek("PrimaryKey", Value::Int32(i)), expected) << "after the rollback, id " << i;
    ASSERT_EQ(seek("name", Value::Text(name_of(i))), expected) << "after the rollback, id " << i;
  }

  // An update moves the row's name key.
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable("t", &def).ok());
  std::unique_ptr<jet::IndexScan> scan;
  ASSERT_TRUE(jet::IndexScan::Open(db.get(), def, *def->FindIndex("PrimaryKey"), &scan).ok());
  const Value wanted = Value::Int32(1234);
  ASSERT_TRUE(scan->SeekEqual(std::span<const Value>(&wanted, 1)).ok());
  bool has = false;
  ASSERT_TRUE(scan->Next(&has).ok() && has);
  const RowId row = scan->row_id();
  scan.reset();
  ASSERT_TRUE(db->Update("t", row, {Value::Int32(1234), Value::Text("renamed")}).ok());
  EXPECT_EQ(seek("name", Value::Text("renamed")), Ids{1234});
  EXPECT_EQ(seek("name", Value::Text(name_of(1234))), Ids{});
  db.reset();
  CheckIndexes(path, "t", [&] {
    std::set<uint32_t> live;
    std::unique_ptr<Database> reread;
    EXPECT_TRUE(Database::Open(path, jet::OpenOptions{}, &reread).ok());
    std::shared_ptr<const TableDef> t;
    EXPECT_TRUE(reread->GetTable("t", &t).ok());
    std::unique_ptr<jet::TableCursor> c;
    EXPECT_TRUE(reread->OpenCursor(t, jet::ReadOptions{}, &c).ok());
    bool more = false;
    while (c->Next(&more).ok() && more) live.insert(c->row_id().ToPointer());
    EXPECT_EQ(live.size(), 3000u);
    return live;
  }());
}

// The key a check computed goes only to the insert that names the check's
// ticket. A row vector used again (the same memory, another row) after a
// check whose operation went no further gets its own key, and so does an
// insert given an older ticket; the fresh ticket's key is the one kept.
TEST(IndexWriterTest, CheckedKeysGoOnlyToTheInsertOfTheirTicket) {
  jet::NewIndex by_name;
  by_name.name = "name";
  by_name.columns = {"name"};
  const std::string path = NewFileWithTableT("ix_check_tickets.mdb", {by_name});
  std::unique_ptr<Database> db;
  jet::OpenOptions options;
  options.writable = true;
  ASSERT_TRUE(Database::Open(path, options, &db).ok());
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable("t", &def).ok());
  const jet::RealIndexDef& index = def->real_indexes[def->FindIndex("name")->real_index];

  ASSERT_TRUE(db->Begin().ok());
  jet::Pager* pager = jet::PagerOf(*db);
  jet::PageAllocator allocator(pager);
  jet::IndexWriter writer(pager, &allocator);
  auto row_of = [](int32_t i, const char* text) { return std::vector<Value>{Value::Int32(i), Value::Text(text)}; };
  std::map<std::vector<uint8_t>, RowId> expected;
  auto expect = [&](const std::vector<Value>& row, RowId at) {
    jet::KeyBytes key;
    ASSERT_TRUE(jet::RowIndexKey(*def, index, "name", row, &key).ok());
    expected[key] = at;
  };

  std::vector<Value> row = row_of(1, "first");
  jet::EntryCheck abandoned = jet::kNoEntryCheck;
  ASSERT_TRUE(writer.CheckEntry(*def, index, row, nullptr, &abandoned).ok());
  // That operation ends there; the same vector now holds another row.
  row = row_of(2, "second");
  ASSERT_TRUE(writer.InsertEntry(*def, index, row, RowId{100, 0}, jet::kNoEntryCheck).ok());
  expect(row, RowId{100, 0});

  row = row_of(3, "third");
  jet::EntryCheck fresh = jet::kNoEntryCheck;
  ASSERT_TRUE(writer.CheckEntry(*def, index, row, nullptr, &fresh).ok());
  EXPECT_NE(fresh, abandoned);
  const std::vector<Value> other = row_of(4, "fourth");
  ASSERT_TRUE(writer.InsertEntry(*def, index, other, RowId{100, 1}, abandoned).ok());
  expect(other, RowId{100, 1});
  ASSERT_TRUE(writer.InsertEntry(*def, index, row, RowId{100, 2}, fresh).ok());
  expect(row, RowId{100, 2});

  std::map<std::vector<uint8_t>, RowId> entries;
  jet::PagerIndexPageSource source(pager);
  jet::IndexCursor cursor(&source, index.root_page);
  ASSERT_TRUE(cursor.SeekFirst().ok());
  for (bool has = false; cursor.Next(&has).ok() && has;) {
    entries[cursor.entry().key] = RowId{cursor.entry().row.page, cursor.entry().row.row};
  }
  EXPECT_EQ(entries, expected);
  db->Rollback();
}

// A write the indexes refuse leaves the file as it was: a duplicate in a
// unique index, and a text key with a character outside the Basic
// Multilingual Plane (U+1F600, which has no General sort order key), both
// alone and inside a transaction.
struct Refusal {
  const char* file;
  const char* table;
  bool duplicate;  // else the uncomputable key
};

class IndexRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(IndexRefusalTest, LeavesFileByteIdentical) {
  JET_TEST_REQUIRE_CORPUS();
  const Refusal& rc = GetParam();
  if (jet_test::CorpusFile(rc.file).empty()) GTEST_SKIP() << rc.file << " not in the corpus";
  const std::string path = Copy(rc.file, std::string("ix_refuse_") + (rc.duplicate ? "dup" : "char") + ".mdb");
  const std::vector<uint8_t> before = jet_test::ReadWholeFile(path);
  {
    std::unique_ptr<Database> db;
    jet::OpenOptions options;
    options.writable = true;
    ASSERT_TRUE(Database::Open(path, options, &db).ok());
    std::shared_ptr<const TableDef> def;
    ASSERT_TRUE(db->GetTable(rc.table, &def).ok());
    std::unique_ptr<jet::TableCursor> c;
    ASSERT_TRUE(db->OpenCursor(def, jet::ReadOptions::KeepLongValues(), &c).ok());
    bool has = false;
    ASSERT_TRUE(c->Next(&has).ok());
    ASSERT_TRUE(has || !rc.duplicate) << "a duplicate needs a row";
    std::vector<Value> row = has ? c->values() : std::vector<Value>(def->columns.size());
    if (!rc.duplicate) {
      for (size_t i = 0; i < def->columns.size(); ++i) {
        if (def->columns[i].type == ColumnType::kText) row[i] = Value::Text("a\xF0\x9F\x98\x80");  // a, U+1F600
      }
    }
    const auto expected = rc.duplicate ? platform::StatusCode::kAlreadyExists
                                       : platform::StatusCode::kNotSupported;
    for (bool in_transaction : {false, true}) {
      if (in_transaction) {
        ASSERT_TRUE(db->Begin().ok());
      }
      std::vector<Value> values = row;
      RowId id;
      Status s = db->Insert(rc.table, &values, &id);
      EXPECT_EQ(s.code(), expected) << s.message();
      EXPECT_NE(s.message().find(rc.table), std::string::npos) << s.message();
      EXPECT_NE(s.message().find("index "), std::string::npos) << s.message();
      if (!rc.duplicate) {
        EXPECT_NE(s.message().find("U+D83D"), std::string::npos) << s.message();
      }
      if (in_transaction) {
        EXPECT_TRUE(db->in_transaction()) << "a refused write keeps the transaction";
        EXPECT_TRUE(db->Commit().ok());
      }
    }
  }
  EXPECT_TRUE(jet_test::ReadWholeFile(path) == before) << "file changed";
}

INSTANTIATE_TEST_SUITE_P(Corpus, IndexRefusalTest,
                         ::testing::Values(Refusal{"jackcess/indexTestV2000.mdb", "Table1", true},
                                           Refusal{"jackcess/bigIndexTestV2000.mdb", "Table1", false}));

}  // namespace
