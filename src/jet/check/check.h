// Consistency check of a whole Jet 4 file: every page has exactly one owner,
// the maps agree with the pages, row counts match the rows, long values are
// whole, and every index holds exactly the keys of the table's live rows.
//
//   CheckReport report;
//   Status s = CheckDatabase(db.get(), &report);
//   if (s.ok() && !report.clean()) std::fputs(report.ToString().c_str(), stderr);
//
// Page owners the check recognises:
//   header          page 0
//   free-page map   page 1 (row 0 is the map; a set bit is a free page)
//   map rows        data pages with owner 0 that hold usage-map rows
//   map page        a usage-map page (type 0x05) of a reference map
//   definition      a table's definition page chain
//   data            a data page in a table's usage map, owned by the table
//   long values     a long-value page ("LVAL") holding rows reachable from
//                   a table's Memo / OLE values
//   index           an index page reachable from an index root (tree, leaf
//                   chain and tail page)
//   free            a page marked in the free-page map
// A page that two of these claim (map rows and long-value pages may hold
// rows of several owners) and a page nobody claims are problems.
//
// Accepted quirks of Access-written files (reported as notes, not
// problems):
//   - the stored row count of a system table (MSys*) may differ from its
//     live rows: Access maintains those counts lazily;
//   - the row counts stored per real index are not checked (Access leaves
//     them stale);
//   - pages owned by nothing: Access leaves them behind (long-value pages
//     of deleted rows, definition pages of deleted tables, pages it
//     reserved but never wrote) until the file is compacted; testV2000.mdb
//     holds 693 of them. By default (UnownedPages::kProblem) each is a
//     problem unless the caller accepts it by number
//     (CheckOptions::accepted_unowned_pages, usually the unowned_pages of a
//     check of the file before it was written), so a page our writer leaks
//     is still found. With UnownedPages::kNote they are one note with
//     their count: housekeeping for compaction, not damage;
//   - a table's free-space map may list pages with no free room and omit
//     pages that have some: it is an allocation hint, not a fact. A page in
//     it that is not in the table's usage map is still a problem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/database.h"
#include "platform/status.h"

namespace jet {

// What a finding is about.
enum class CheckArea : uint8_t {
  kPages,       // ownership of pages
  kUsageMaps,   // table, index and free-page maps against the pages
  kRowCounts,   // stored row counts against live rows
  kLongValues,  // Memo / OLE values and their page chains
  kIndexes,     // index trees, entry order, keys against rows
};

const char* CheckAreaName(CheckArea area);

// One problem (or accepted quirk) with where it is. Empty strings and
// kNoCheckPage / -1 mean "not about one page / row".
inline constexpr PageNumber kNoCheckPage = 0xFFFFFFFF;

struct CheckFinding {
  CheckArea area = CheckArea::kPages;
  std::string table;
  std::string index;
  PageNumber page = kNoCheckPage;
  int row = -1;
  std::string message;

  // "indexes: table 'x' index 'y' page 12 row 3: message".
  std::string ToString() const;
};

struct CheckReport {
  std::vector<CheckFinding> problems;
  std::vector<CheckFinding> notes;  // accepted quirks (see above)

  // Figures of what was checked.
  uint32_t pages = 0;
  uint32_t tables = 0;
  uint64_t rows = 0;
  uint64_t long_values = 0;
  uint32_t indexes = 0;  // real indexes
  uint64_t index_entries = 0;
  uint32_t free_pages = 0;
  // Every page owned by nothing, accepted or not, ascending.
  std::vector<PageNumber> unowned_pages;

  bool clean() const { return problems.empty(); }
  // Every problem and note, one per line, then a summary line.
  std::string ToString() const;
};

// How pages owned by nothing are reported (see above).
enum class UnownedPages : uint8_t {
  // Each one not in accepted_unowned_pages is a problem: for files our
  // writer wrote, where such a page is a leak.
  kProblem,
  // Together they are one note, "N pages left unused; compaction reclaims
  // them", never a problem: for files Access wrote.
  kNote,
};

struct CheckOptions {
  // Most findings recorded before the check stops adding more (the
  // summary still counts); a badly broken file would otherwise flood.
  size_t max_findings = 1000;
  UnownedPages unowned_pages = UnownedPages::kProblem;
  // Pages owned by nothing that are only noted, not problems (see above),
  // as "N pages owned by nothing, accepted as left over before".
  std::vector<PageNumber> accepted_unowned_pages;
};

// Checks `db` and fills *report. Damage in the file, and pages that cannot
// be read, are findings in the report, never the returned status (Ok; an
// error is kept for a check that cannot run at all).
// REQUIRES: db was opened successfully; nothing writes it meanwhile.
platform::Status CheckDatabase(Database* db, CheckReport* report,
                               const CheckOptions& options = CheckOptions{});

}  // namespace jet
