// `jetdb export` against `mdb-export` for every table of every Jet 4 file of
// the corpus: same header, same values, same row order.
//
// Normalised, because mdbtools 1.0 is wrong there (and our default is not):
//   - an empty text: mdb-export writes nothing (as for NULL), we write "";
//   - a Binary value: mdb-export stops at the first zero byte, we write all
//     bytes; its field must be our field's prefix up to that byte;
//   - a date mdb-export cannot show ("01/00/00 00:00:00", before 1899-12-30
//     or after year ~4637): we write the real date;
//   - moved rows: mdb-export scans the moved copies where they lie, we read
//     them through their original slot (table order); for a table with moved
//     rows the rows are compared as sets, in order otherwise.
// OLE values are compared by length and hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "../jet/support/corpus.h"
#include "jet/database.h"
#include "run_command.h"

namespace {

using tools_test::Quote;
using tools_test::RunCommand;

struct Field {
  bool quoted = false;
  std::string text;
};
using Record = std::vector<Field>;

// Parses mdb-export's CSV: quoted fields may hold commas, newlines and
// doubled quotes.
std::vector<Record> ParseCsv(const std::string& s) {
  std::vector<Record> rows;
  Record row;
  size_t i = 0;
  while (i < s.size()) {
    Field f;
    if (s[i] == '"') {
      f.quoted = true;
      ++i;
      while (i < s.size()) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            f.text.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        f.text.push_back(s[i++]);
      }
    } else {
      while (i < s.size() && s[i] != ',' && s[i] != '\n') f.text.push_back(s[i++]);
    }
    row.push_back(std::move(f));
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == '\n') ++i;
    rows.push_back(std::move(row));
    row.clear();
  }
  return rows;
}

std::string Digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// Our field and mdb-export's agree, within the normalisations above.
bool SameField(const Field& ours, const Field& theirs, jet::ColumnType type) {
  if (ours.quoted && ours.text.empty() && !theirs.quoted && theirs.text.empty()) return true;
  if (type == jet::ColumnType::kBinary) {
    size_t nul = ours.text.find('\0');
    return theirs.text == ours.text.substr(0, nul);
  }
  if (type == jet::ColumnType::kLongBinary) return Digest(ours.text) == Digest(theirs.text);
  if (type == jet::ColumnType::kDateTime && theirs.text == "01/00/00 00:00:00") return true;
  return ours.quoted == theirs.quoted && ours.text == theirs.text;
}

std::string RecordKey(const Record& r) {
  std::string k;
  for (const Field& f : r) k += (f.quoted ? "q" : "b") + Digest(f.text) + "|";
  return k;
}

TEST(ExportCompareTest, EveryCorpusTableMatchesMdbExport) {
  JET_TEST_REQUIRE_CORPUS();
  if (!tools_test::HaveProgram("mdb-export")) GTEST_SKIP() << "mdb-export not installed: skipping";
  std::string summary;
  int tables = 0;
  for (const std::string& rel : jet_test::Jet4CorpusFiles()) {
    std::string path = jet_test::CorpusFile(rel);
    std::string password = jet_test::PasswordFor(rel);
    jet::OpenOptions options;
    options.password = password;
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, options, &db).ok()) << rel;
    // Same user tables as mdb-tables lists.
    auto listed = RunCommand("mdb-tables -1 " + Quote(path));
    std::string ours_listed;
    for (const std::string& t : db->TableNames()) ours_listed += t + "\n";
    EXPECT_EQ(ours_listed, listed.out) << rel;

    for (const std::string& table : db->TableNames()) {
      ++tables;
      std::shared_ptr<const jet::TableDef> def;
      ASSERT_TRUE(db->GetTable(table, &def).ok());
      std::unique_ptr<jet::TableCursor> cursor;
      ASSERT_TRUE(db->OpenCursor(def, jet::ReadOptions::KeepLongValues(), &cursor).ok());
      bool row = false;
      while (cursor->Next(&row).ok() && row) {
      }
      bool moved = cursor->moved_rows() > 0;

      std::string pw = password.empty() ? "" : " --password " + Quote(password);
      auto ours = RunCommand(std::string(JETDB_PATH) + " export " + Quote(path) + " " +
                             Quote(table) + pw);
      auto theirs = RunCommand("mdb-export " + Quote(path) + " " + Quote(table));
      ASSERT_EQ(ours.exit_code, 0) << rel << " " << table;
      ASSERT_EQ(theirs.exit_code, 0) << rel << " " << table;
      std::vector<Record> a = ParseCsv(ours.out);
      std::vector<Record> b = ParseCsv(theirs.out);
      ASSERT_EQ(a.size(), b.size()) << rel << " " << table << ": row counts differ";
      ASSERT_FALSE(a.empty());
      EXPECT_EQ(RecordKey(a[0]), RecordKey(b[0])) << rel << " " << table << ": header";
      std::vector<Record> body_a(a.begin() + 1, a.end());
      std::vector<Record> body_b(b.begin() + 1, b.end());
      if (moved) {
        // Put theirs into our order: match each of our rows to one of theirs.
        std::vector<Record> reordered;
        std::vector<bool> used(body_b.size(), false);
        for (const Record& r : body_a) {
          for (size_t k = 0; k < body_b.size(); ++k) {
            if (used[k] || body_b[k].size() != r.size()) continue;
            bool same = true;
            for (size_t c = 0; c < r.size() && same; ++c) {
              same = SameField(r[c], body_b[k][c], def->columns[c].type);
            }
            if (same) {
              used[k] = true;
              reordered.push_back(body_b[k]);
              break;
            }
          }
        }
        ASSERT_EQ(reordered.size(), body_b.size()) << rel << " " << table << ": row sets differ";
        body_b = std::move(reordered);
      }
      int differences = 0;
      for (size_t r = 0; r < body_a.size(); ++r) {
        ASSERT_EQ(body_a[r].size(), def->columns.size()) << rel << " " << table << " row " << r;
        ASSERT_EQ(body_b[r].size(), def->columns.size()) << rel << " " << table << " row " << r;
        for (size_t c = 0; c < def->columns.size(); ++c) {
          if (!SameField(body_a[r][c], body_b[r][c], def->columns[c].type)) {
            ++differences;
            ADD_FAILURE() << rel << " " << table << " row " << r << " column "
                          << def->columns[c].name << ": ours [" << body_a[r][c].text
                          << "] mdb-export [" << body_b[r][c].text << "]";
          }
        }
      }
      summary += rel + " " + table + ": " + std::to_string(body_a.size()) + " rows, " +
                 (differences ? "DIFFERENT" : moved ? "same (moved rows in table order)" : "same") +
                 "\n";
    }
  }
  EXPECT_GT(tables, 30);
  std::printf("%s", summary.c_str());
}

}  // namespace
