// Write scenarios on copies of Access-written corpus files: thousands of
// mixed inserts, updates and deletes (rows and long values growing and
// shrinking, rows forced to move, multi-page long values), checked against
// an in-memory model through our own reader and through mdb-export, with
// the page accounting of every table checked afterwards.
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../tools/run_command.h"
#include "jet/database.h"
#include "jet/table/data_page.h"
#include "jet/table/page_allocator.h"
#include "jet/table/usage_map.h"
#include "support/corpus.h"

namespace {

using jet::ColumnType;
using jet::Database;
using jet::RowId;
using jet::TableDef;
using jet::Value;
using jet::ValueKind;
using platform::Status;

// One value as both readers show it (mdb-export run with -Q -0 <N>).
// mdb-export shows an empty text as it shows NULL; as_mdb_export does too.
std::string Show(const Value& v, bool as_mdb_export) {
  char buf[64];
  if (as_mdb_export && v.kind() == ValueKind::kText && v.as_text().empty()) return "<N>";
  switch (v.kind()) {
    case ValueKind::kNull: return "<N>";
    case ValueKind::kBool:
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32: return std::to_string(v.as_int());
    // Generated doubles are half-integers between -999999.5 and 999999.5, so sixteen digits print
    // them exactly.
    case ValueKind::kDouble: std::snprintf(buf, sizeof buf, "%.16g", v.as_double()); return buf;
    case ValueKind::kDecimal: return v.as_decimal().ToString();
    case ValueKind::kGuid: return v.GuidString();
    default: return std::string(v.as_bytes());
  }
}

// Joins the fields with the same separator byte that mdb-export is given. A row becomes one string
// that can be sorted and compared whole, and commas or quotes in the text need no escaping.
std::string ShowRow(const std::vector<Value>& row, bool as_mdb_export = false) {
  std::string s;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) s += '\x1f';
    s += Show(row[i], as_mdb_export);
  }
  return s;
}

// Random text: ASCII, quotes, commas, Latin-1 and CJK ideographs.
std::string RandomText(std::mt19937& rng, size_t chars) {
  static const char* const kPieces[] = {"a", "Z", "7", " ", "\"", "'", ",", "é", "ü",
                                        "中", "文", "字", "漢", "語", "x", "-", "ß"};
  std::string s;
  for (size_t i = 0; i < chars; ++i) s += kPieces[rng() % std::size(kPieces)];
  return s;
}

struct Scenario {
  const char* file;
  const char* table;
  int operations;
  uint32_t seed;
  bool frees_pages;  // deletes empty whole pages (long values), so pages are reused
};

// Applies random operations to the database and mirrors each one in the model. One generator,
// seeded by the scenario, supplies rows, choices and batch sizes, so a failing run can be
// repeated; adding or removing a single draw changes everything that follows it.
class ScenarioRun {
 public:
  ScenarioRun(const Scenario& s, const TableDef& def) : s_(s), def_(def), rng_(s.seed) {}

  std::vector<Value> RandomRow() {
    std::vector<Value> row;
    bool big = rng_() % 8 == 0;  // a row that fills its text columns
    for (const jet::ColumnDef& c : def_.columns) {
      // The draw comes first, so big rows consume a number here too; they then ignore it and keep
      // their columns filled.
      if (rng_() % 10 == 0 && !big) {
        row.push_back(Value::Null());
        continue;
      }
      switch (c.type) {
        case ColumnType::kInt32:
          row.push_back(Value::Int32(static_cast<int32_t>(rng_())));
          break;
        case ColumnType::kDouble:
          row.push_back(Value::Double(static_cast<int>(rng_() % 2000000) - 1000000 + 0.5));
          break;
        case ColumnType::kText: {
          // The length is in bytes, two per character. For a length of 100, max is 50: a big row
          // gets 50 characters, any other row 0 to 12.
          size_t max = c.length / 2;
          size_t n = big ? max : rng_() % (max / 4 + 1);
          row.push_back(Value::Text(RandomText(rng_, n)));
          break;
        }
        case ColumnType::kMemo: {
          // Inline, one page, or a chain of pages.
          static const size_t kSizes[] = {0, 20, 300, 1500, 3000, 9000, 30000};
          size_t n = kSizes[rng_() % std::size(kSizes)];
          // Zero stays zero so that empty memos occur; the other sizes gain up to 99 characters,
          // so 300 becomes 300 to 399.
          if (n) n += rng_() % 100;
          row.push_back(Value::Text(RandomText(rng_, n)));
          break;
        }
        case ColumnType::kDecimal: {
          jet::Decimal d;
          d.precision = c.precision;
          d.scale = c.scale;
          d.low = rng_() % 1000000000u;
          // Zero is never made negative, so no comparison depends on how a minus zero is stored or
          // printed.
          d.negative = d.low != 0 && rng_() % 2 == 0;
          row.push_back(Value::FromDecimal(d));
          break;
        }
        default:
          row.push_back(Value::Null());
          break;
      }
    }
    return row;
  }

  // Runs the operations in transactions of 1..40, one in ten rolled back.
  void Run(Database* db, std::map<uint32_t, std::vector<Value>>* model) {
    int done = 0;
    while (done < s_.operations) {
      // A full copy taken before the batch, to put the model back if the batch is rolled back.
      auto before = *model;
      ASSERT_TRUE(db->Begin().ok());
      int batch = 1 + static_cast<int>(rng_() % 40);
      // Operations count towards the total even when their batch is rolled back later, and the
      // last batch is cut short when the total is reached.
      for (int k = 0; k < batch && done < s_.operations; ++k, ++done) {
        unsigned pick = static_cast<unsigned>(rng_() % 10);
        // Out of ten picks, 0 to 4 insert, 5 to 7 update and 8 or 9 delete. An empty model forces
        // an insert, as there is no row to update or delete and the modulo below would divide by
        // zero.
        if (model->empty() || pick < 5) {
          std::vector<Value> row = RandomRow();
          RowId id;
          Status st = db->Insert(s_.table, &row, &id);
          ASSERT_TRUE(st.ok()) << st.message();
          // Checked against live rows only: the id of a deleted row may come back, but one still
          // in the model may not.
          ASSERT_EQ(model->count(id.ToPointer()), 0u) << id.ToString() << " handed out twice";
          (*model)[id.ToPointer()] = row;
          ++inserts;
        } else {
          auto it = model->begin();
          std::advance(it, static_cast<long>(rng_() % model->size()));
          RowId id = RowId::FromPointer(it->first);
          if (pick < 8) {
            std::vector<Value> row = RandomRow();
            Status st = db->Update(s_.table, id, row);
            ASSERT_TRUE(st.ok()) << st.message();
            // The key stays as it was: a row must remain reachable under its first id, even when
            // it has grown and had to move.
            it->second = row;
            ++updates;
          } else {
            Status st = db->Delete(s_.table, id);
            ASSERT_TRUE(st.ok()) << st.message();
            model->erase(it);
            ++deletes;
          }
        }
      }
      // Undoing the batch also removes its new ids from the model, so later inserts may be given
      // them again without failing the duplicate check.
      if (rng_() % 10 == 0) {
        db->Rollback();
        *model = std::move(before);
        ++rollbacks;
      } else {
        Status st = db->Commit();
        ASSERT_TRUE(st.ok()) << st.message();
      }
    }
  }

  // Calls made, including those whose batch was rolled back.
  int inserts = 0, updates = 0, deletes = 0, rollbacks = 0;

 private:
  Scenario s_;
  // Held by reference, so the table definition must outlive the run.
  const TableDef& def_;
  std::mt19937 rng_;
};

// Drops the row ids and sorts, because the readers need not return rows in id order. Equal rows
// stay as separate entries, so a lost or doubled duplicate still shows.
std::vector<std::string> Expected(const std::map<uint32_t, std::vector<Value>>& model,
                                  bool as_mdb_export) {
  std::vector<std::string> rows;
  for (const auto& [id, row] : model) rows.push_back(ShowRow(row, as_mdb_export));
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Opens the file anew, so the result comes from what was written to it and not from the state of
// the writing database.
std::vector<std::string> OurRows(const std::string& path, const std::string& table) {
  std::unique_ptr<Database> db;
  Status s = Database::Open(path, jet::OpenOptions{}, &db);
  EXPECT_TRUE(s.ok()) << s.message();
  // The check above does not end the function, so this return keeps a failed open from reaching
  // the calls on db.
  if (!s.ok()) return {};
  std::shared_ptr<const TableDef> def;
  EXPECT_TRUE(db->GetTable(table, &def).ok());
  std::unique_ptr<jet::TableCursor> c;
  EXPECT_TRUE(db->OpenCursor(def, jet::ReadOptions::LoadLongValues(), &c).ok());
  std::vector<std::string> rows;
  // Ends on an error as well as after the last row; the status check below tells the two apart.
  for (bool row; (s = c->Next(&row)).ok() && row;) rows.push_back(ShowRow(c->values()));
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(def->row_count, rows.size()) << "row count in the table definition";
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Fields end in 1F and records in 1E, bytes the generated text never contains, so the output can
// be split without quoting.
std::vector<std::string> MdbExportRows(const std::string& path, const std::string& table) {
  auto r = tools_test::RunCommand("mdb-export -H -Q -0 '<N>' -d '\x1f' -R '\x1e' " +
                                  tools_test::Quote(path) + " " + tools_test::Quote(table) +
                                  " 2>/dev/null");
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> rows;
  size_t start = 0;
  // Each record runs up to its terminator; anything after the last terminator is not taken as a
  // row.
  for (size_t end; (end = r.out.find('\x1e', start)) != std::string::npos; start = end + 1) {
    rows.push_back(r.out.substr(start, end - start));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Pages owned through every usage map of every table, each page once; no
// page both owned and free; every data page of `table` in its map.
void CheckPageAccounting(const std::string& path, const std::string& table) {
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, jet::OpenOptions{}, &db).ok());
  jet::Pager* pager = jet::PagerOf(*db);
  std::map<jet::PageNumber, std::string> owner;
  // Enters each page of one usage map under the given owner. A fatal check in here leaves only the
  // lambda, so the remaining maps are still examined.
  auto claim = [&](uint32_t pointer, const std::string& who) {
    if (pointer == 0) return;
    jet::UsageMap map;
    Status s = jet::UsageMap::Read(pager, pointer, who, &map);
    ASSERT_TRUE(s.ok()) << s.message();
    jet::PageNumber p = 0;
    for (jet::PageNumber from = 0; map.NextPage(pager, from, &p, &s); from = p + 1) {
      if (p >= pager->page_count()) break;
      // emplace keeps an existing entry, so on a clash it->second still names the first owner and
      // the message can give both.
      auto [it, fresh] = owner.emplace(p, who);
      EXPECT_TRUE(fresh) << "page " << p << " owned by " << it->second << " and " << who;
    }
    ASSERT_TRUE(s.ok()) << s.message();
  };
  for (const std::string& name : db->TableNames(true)) {
    std::shared_ptr<const TableDef> def;
    if (!db->GetTable(name, &def).ok()) continue;
    claim(def->usage_map, "table " + name);
    for (const jet::RealIndexDef& ix : def->real_indexes) claim(ix.usage_map, "index of " + name);
  }
  // The free page map hangs on no table; it is found at a fixed page and row. It is read after all
  // claims are in, so each free page can be looked up among the owned ones.
  jet::UsageMap free_map;
  Status s = jet::UsageMap::Read(
      pager, RowId{jet::kFreePageMapPage, jet::kFreePageMapRow}.ToPointer(), "free pages", &free_map);
  ASSERT_TRUE(s.ok()) << s.message();
  jet::PageNumber p = 0;
  for (jet::PageNumber from = 0; free_map.NextPage(pager, from, &p, &s); from = p + 1) {
    if (p >= pager->page_count()) break;
    EXPECT_EQ(owner.count(p), 0u) << "page " << p << " is free and owned by " << owner[p];
  }
  std::shared_ptr<const TableDef> def;
  ASSERT_TRUE(db->GetTable(table, &def).ok());
  // Goes by the pages themselves, not the maps: a data page names its table's definition page. One
  // that no map claims gives an empty owner here and fails the comparison, which the map walk
  // above could not notice.
  for (jet::PageNumber q = 2; q < pager->page_count(); ++q) {
    jet::PageRef page;
    ASSERT_TRUE(pager->ReadPage(q, &page).ok());
    if (page->type() == jet::kPageTypeData && jet::DataPageOwner(*page) == def->page) {
      EXPECT_EQ(owner[q], "table " + std::string(table)) << "data page " << q;
    }
  }
}

class WriteScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(WriteScenarioTest, MatchesModelInOurReaderAndMdbExport) {
  JET_TEST_REQUIRE_CORPUS();
  const Scenario& s = GetParam();
  std::string source = jet_test::CorpusFile(s.file);
  if (source.empty()) GTEST_SKIP() << s.file << " not in the corpus";
  std::string path = jet_test::WriteScratchFile(
      "scenario_" + std::to_string(s.seed) + ".mdb", jet_test::ReadWholeFile(source));

  std::map<uint32_t, std::vector<Value>> model;
  uint64_t reused = 0;
  uint64_t appended = 0;
  uint32_t pages_before = 0;
  {
    std::unique_ptr<Database> db;
    jet::OpenOptions options;
    options.writable = true;
    Status st = Database::Open(path, options, &db);
    ASSERT_TRUE(st.ok()) << st.message();
    pages_before = jet::PagerOf(*db)->page_count();
    std::shared_ptr<const TableDef> def;
    ASSERT_TRUE(db->GetTable(s.table, &def).ok());
    // The scenarios are meant for tables without indexes; one that has an index stops the test
    // before anything is written.
    ASSERT_TRUE(def->real_indexes.empty()) << s.table << " has an index";
    // The rows already there join the model.
    std::unique_ptr<jet::TableCursor> c;
    ASSERT_TRUE(db->OpenCursor(def, jet::ReadOptions::LoadLongValues(), &c).ok());
    for (bool row; (st = c->Next(&row)).ok() && row;) {
      // Keyed by the packed row id, which Run turns back into a RowId for updates and deletes.
      model[c->row_id().ToPointer()] = c->values();
    }
    ASSERT_TRUE(st.ok()) << st.message();
    // Releases the reading cursor before the first transaction begins.
    c.reset();

    ScenarioRun run(s, *def);
    run.Run(db.get(), &model);
    // A fatal check inside Run returns only from Run, so the test has to stop itself here; the
    // model may no longer match the file.
    if (HasFatalFailure()) return;
    reused = db->pages_reused();
    appended = db->pages_appended();
    std::printf("[ scenario ] %s %s: %d inserts, %d updates, %d deletes, %d rollbacks; "
                "%zu rows; %u pages before, %u after; %llu pages reused, %llu appended\n",
                s.file, s.table, run.inserts, run.updates, run.deletes, run.rollbacks,
                model.size(), pages_before, jet::PagerOf(*db)->page_count(),
                static_cast<unsigned long long>(reused), static_cast<unsigned long long>(appended));
  }
  EXPECT_EQ(OurRows(path, s.table), Expected(model, false)) << "our reader";
  std::vector<std::string> expected = Expected(model, true);
  std::vector<std::string> exported = MdbExportRows(path, s.table);
  EXPECT_EQ(exported.size(), expected.size());
  std::vector<std::string> only_theirs, only_ours;
  // Both lists are sorted, as set_difference requires. Repeats count: a row exported three times
  // but expected twice is left over once. A changed row shows up in both differences, which is why
  // the message prints the first of each.
  std::set_difference(exported.begin(), exported.end(), expected.begin(), expected.end(),
                      std::back_inserter(only_theirs));
  std::set_difference(expected.begin(), expected.end(), exported.begin(), exported.end(),
                      std::back_inserter(only_ours));
  EXPECT_TRUE(only_theirs.empty() && only_ours.empty())
      << "mdb-export differs from the model in " << only_theirs.size() << " rows; first: "
      << (only_theirs.empty() ? "" : only_theirs[0]) << "\nmodel: "
      << (only_ours.empty() ? "" : only_ours[0]);
  CheckPageAccounting(path, s.table);
  // Where deletes may never empty a whole page, a count of zero is no failure, so reuse is
  // demanded only of scenarios that set the flag.
  if (s.frees_pages) {
    EXPECT_GT(reused, 0u) << "freed pages are reused";
  }
}

// Each scenario needs its own seed, since the seed also names the scratch file and equal seeds
// would share one.
INSTANTIATE_TEST_SUITE_P(
    Corpus, WriteScenarioTest,
    ::testing::Values(Scenario{"jackcess/testPromotionV2000.mdb", "jobDB1", 4000, 11, false},
                      Scenario{"jackcess/fixedNumericTestV2000.mdb", "test", 1500, 12, true},
                      Scenario{"jackcess/delTestV2000.mdb", "Table", 5000, 13, false}));

}  // namespace
