// The consistency check: page ownership, maps, row counts and long values.
// Index trees and entries are checked in check_index.cc.
//
// Structures read here (layouts in the files named):
//   page 0            header.h
//   page 1, row 0     the free-page map, a usage map (usage_map.h) whose
//                     set bits are free pages; bits past the end of the
//                     file are set too
//   definition pages  table_def.h
//   data pages        data_page.h: owner field = the table's definition page
//   long-value pages  data pages with owner "LVAL" (lval.h)
//   map rows          usage maps (usage_map.h) live as rows of data pages
//                     whose owner field is 0
#include "jet/check/check.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "jet/check/check_context.h"
#include "jet/table/catalog.h"
#include "jet/table/data_page.h"
#include "jet/table/lval.h"
#include "jet/table/usage_map.h"

namespace jet {

using platform::Status;

namespace {

constexpr PageNumber kHeaderPage = 0;
constexpr PageNumber kFreeMapPage = 1;
// Evaluates to 0x100: the page number sits above the low 8 bits, which hold the row.
constexpr uint32_t kFreeMapPointer = kFreeMapPage << 8;  // page 1, row 0

const char* OwnerKindName(PageOwnerKind kind) {
  switch (kind) {
    case PageOwnerKind::kNone: return "nothing";
    case PageOwnerKind::kHeader: return "header";
    case PageOwnerKind::kFreeMap: return "free-page map";
    case PageOwnerKind::kMapRows: return "usage-map rows";
    case PageOwnerKind::kMapPage: return "usage-map page";
    case PageOwnerKind::kDefinition: return "definition";
    case PageOwnerKind::kData: return "data";
    case PageOwnerKind::kLongValue: return "long values";
    case PageOwnerKind::kIndex: return "index";
    case PageOwnerKind::kFree: return "free";
  }
  return "?";
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The whole check, one table after another.
class Checker {
 public:
  Checker(CheckContext* ctx, UnownedPages unowned, std::vector<PageNumber> accepted_unowned)
      : ctx_(ctx), unowned_(unowned), accepted_unowned_(std::move(accepted_unowned)) {
    // CheckUnowned looks pages up with a binary search, which needs them sorted.
    std::sort(accepted_unowned_.begin(), accepted_unowned_.end());
  }

  void Run();

 private:
  // Every page the usage map at `pointer` marks, claiming the row's page as
  // map rows and a reference map's pages. False when the map is unreadable
  // (reported).
  bool ReadMap(uint32_t pointer, const std::string& table, const std::string& what,
               std::vector<PageNumber>* pages);
  void CheckFreeMap();
  void CheckTable(const std::string& name, PageNumber page);
  void CheckDataPages(const TableDef& def, const std::vector<PageNumber>& pages);
  void CheckRows(const TableDef& def, std::vector<IndexExpectation>* indexes);
  void CheckLongValue(const TableDef& def, const ColumnDef& column, RowId row,
                      const LongValueRef& ref);
  void CheckLongValueMaps(const TableDef& def);
  void CheckUnreferencedLongValueRows();
  void CheckUnowned();

  CheckContext* ctx_;
  UnownedPages unowned_;
  std::vector<PageNumber> accepted_unowned_;
  // Filled by CheckFreeMap but claimed only after the tables have claimed their pages.
  std::vector<PageNumber> free_pages_;
  // Shared by all tables, so a row used by values of two different tables is noticed.
  std::unordered_set<uint32_t> long_value_rows_;        // row pointers in use
  // Ordered, so leaked rows are reported in ascending page order.
  std::set<PageNumber> long_value_pages_;               // pages reached
};

// The order of the steps matters. Tables claim their pages first and the free pages are claimed
// afterwards, so a page that is both in use and marked free is reported as owned twice. The search
// for leaked long-value rows needs the rows used by every table, and the search for unowned pages
// needs all claims to be finished.
void Checker::Run() {
  const uint32_t count = ctx_->page_count();
  if (count > kHeaderPage) ctx_->Claim(kHeaderPage, PageOwnerKind::kHeader, "header");
  if (count > kFreeMapPage) ctx_->Claim(kFreeMapPage, PageOwnerKind::kFreeMap, "free-page map");
  CheckFreeMap();

  // MSysObjects first, then every table of the catalog, each once.
  std::vector<std::pair<std::string, PageNumber>> tables = {{kCatalogTableName, kCatalogPage}};
  std::unordered_set<PageNumber> seen = {kCatalogPage};
  for (const CatalogEntry& e : ctx_->db()->catalog()) {
    if (!e.is_table()) continue;
    // Two catalog entries with the same definition page would otherwise claim that page's contents
    // twice, and its long values would look shared.
    if (!seen.insert(e.definition_page()).second) continue;
    tables.emplace_back(e.name, e.definition_page());
  }
  for (const auto& [name, page] : tables) CheckTable(name, page);
  CheckUnreferencedLongValueRows();
  for (PageNumber p : free_pages_) ctx_->Claim(p, PageOwnerKind::kFree, "free-page map");
  ctx_->report()->free_pages = static_cast<uint32_t>(free_pages_.size());
  CheckUnowned();
}

// A row whose first byte is kUsageMapReference lists map pages, which are decoded here so that
// each can be claimed; other forms are left to UsageMap. Callers depend on ascending page numbers:
// CheckFreeMap stops at the first page past the file's end and CheckTable runs a binary search on
// the result. After false, the list may hold only part of the pages.
bool Checker::ReadMap(uint32_t pointer, const std::string& table, const std::string& what,
                      std::vector<PageNumber>* pages) {
  pages->clear();
  RowId at = RowId::FromPointer(pointer);
  PageRef holder;
  if (!ctx_->ReadPage(at.page, CheckArea::kUsageMaps, table, &holder)) return false;
  RowSlot slot;
  Status s = ReadRowSlot(*holder, at.row, ctx_->pager()->path(), &slot);
  if (!s.ok() || slot.deleted || slot.overflow || slot.bytes.size() == 0) {
    ctx_->Problem(CheckArea::kUsageMaps, table, "", at.page, at.row,
                  what + " usage map row is " + (s.ok() ? "deleted or empty" : s.message()));
    return false;
  }
  // Page 1 is left out because Run has already claimed it as the free-page map; claiming it again
  // as map rows would report a double owner.
  if (at.page != kFreeMapPage) {
    if (holder->type() != kPageTypeData || DataPageOwner(*holder) != 0) {
      ctx_->Problem(CheckArea::kUsageMaps, table, "", at.page, at.row,
                    what + " usage map lies on a page that is not a map-row page (type " +
                        std::to_string(holder->type()) + ", owner " +
                        std::to_string(DataPageOwner(*holder)) + ")");
    } else {
      ctx_->Claim(at.page, PageOwnerKind::kMapRows, "usage maps");
    }
  }
  if (slot.bytes.data()[0] == kUsageMapReference) {
    // Map page k covers pages k*B .. k*B+B-1 (usage_map.h).
    const uint64_t per_page =
        (static_cast<uint64_t>(ctx_->pager()->page_size()) - kUsageMapPageBitmapOffset) * 8;
    for (size_t off = kReferenceUsageMapListOffset; off + 4 <= slot.bytes.size(); off += 4) {
      PageNumber map_page = LoadU32(slot.bytes.data() + off);
      // The slot's position alone fixes the range it covers: 8 bytes into the list is slot 2, so
      // its first bit stands for page 2 * per_page.
      const uint64_t base = (off - kReferenceUsageMapListOffset) / 4 * per_page;
      // An empty slot marks no pages, but it still takes up its range, so later slots keep their
      // base.
      if (map_page == 0) continue;
      // Both conditions are needed. A bad pointer in a slot whose range starts inside the file is
      // not skipped but goes on to ReadPage.
      if (map_page >= ctx_->page_count() && base >= ctx_->page_count()) {
        // Access fills unused slots of the free-page map with junk; they
        // would only cover pages past the end of the file.
        continue;
      }
      PageRef mp;
      if (!ctx_->ReadPage(map_page, CheckArea::kUsageMaps, table, &mp)) return false;
      if (mp->type() != kPageTypeUsageMap) {
        ctx_->Problem(CheckArea::kUsageMaps, table, "", map_page, -1,
                      what + " usage map names a page of type " + std::to_string(mp->type()) +
                          " as its map page");
        return false;
      }
      // The claim text names the table and the map, so two maps that share one map page count as
      // two owners.
      ctx_->Claim(map_page, PageOwnerKind::kMapPage, "usage map of " + table + " (" + what + ")");
      const uint8_t* bits = mp->bytes.data() + kUsageMapPageBitmapOffset;
      for (uint64_t bit = 0; bit < per_page; ++bit) {
        // Bits count from the lowest in each byte: bit 10 is byte 1, mask 0x04, and stands for
        // page base + 10.
        if (bits[bit / 8] & (1u << (bit % 8))) pages->push_back(static_cast<PageNumber>(base + bit));
      }
    }
    return true;
  }
  UsageMap map;
  s = UsageMap::Read(ctx_->pager(), pointer, what, &map);
  if (!s.ok()) {
    ctx_->Problem(CheckArea::kUsageMaps, table, "", at.page, at.row, s.message());
    return false;
  }
  PageNumber page = 0;
  PageNumber from = 0;
  Status walk;
  while (map.NextPage(ctx_->pager(), from, &page, &walk)) {
    pages->push_back(page);
    // Without this stop, page + 1 would wrap to 0 and the walk would start over.
    if (page == 0xFFFFFFFF) break;
    from = page + 1;
  }
  // The loop ends both after the last page and on a failure; only the status tells the two apart.
  if (!walk.ok()) {
    ctx_->Problem(CheckArea::kUsageMaps, table, "", at.page, at.row, walk.message());
    return false;
  }
  return true;
}

void Checker::CheckFreeMap() {
  if (ctx_->page_count() <= kFreeMapPage) return;
  std::vector<PageNumber> pages;
  // When the map cannot be read, no page counts as free, so pages that nothing else claims turn up
  // later in CheckUnowned.
  if (!ReadMap(kFreeMapPointer, "", "free-page", &pages)) return;
  for (PageNumber p : pages) {
    if (p >= ctx_->page_count()) break;  // the map runs on past the file's end
    // Run has claimed both pages already. Leaving them out of the list avoids a second finding
    // about a double owner for the same fault.
    if (p == kHeaderPage || p == kFreeMapPage) {
      ctx_->Problem(CheckArea::kUsageMaps, "", "", p, -1, "the free-page map marks this page free");
      continue;
    }
    free_pages_.push_back(p);
  }
}

// Checks one table from its definition down to its rows, indexes and long-value maps. If the
// definition cannot be read, none of the table's pages are claimed from here, so they may also be
// reported as unowned.
void Checker::CheckTable(const std::string& name, PageNumber page) {
  TableDef def;
  Status s = ReadTableDef(ctx_->pager(), page, name, &def);
  if (!s.ok()) {
    ctx_->Problem(CheckArea::kPages, name, "", page, -1,
                  "table definition cannot be read: " + s.message());
    return;
  }
  ++ctx_->report()->tables;
  const std::string who = "table " + Quoted(name);
  for (PageNumber p : def.pages) ctx_->Claim(p, PageOwnerKind::kDefinition, who + " definition");

  std::vector<PageNumber> data_pages;
  if (ReadMap(def.usage_map, name, "table", &data_pages)) CheckDataPages(def, data_pages);
  std::vector<PageNumber> free_space;
  if (ReadMap(def.free_map, name, "free-space", &free_space)) {
    for (PageNumber p : free_space) {
      // The free-space map should be a subset of the usage map. Its pages are only compared, not
      // claimed, since the usage map has claimed them.
      if (!std::binary_search(data_pages.begin(), data_pages.end(), p)) {
        ctx_->Problem(CheckArea::kUsageMaps, name, "", p, -1,
                      "the free-space map lists a page the table's usage map does not");
      }
    }
  }
  // The expectations are prepared first, CheckRows then passes every row it reads to them, and
  // only after that does CheckIndex get them.
  std::vector<IndexExpectation> indexes = PrepareIndexChecks(ctx_, def);
  CheckRows(def, &indexes);
  for (IndexExpectation& index : indexes) CheckIndex(ctx_, def, &index);
  CheckLongValueMaps(def);
}

// Claims a page only once its type and owner field show that it belongs to this table. A wrongly
// listed page thus stays open for its real owner instead of causing a second finding there.
void Checker::CheckDataPages(const TableDef& def, const std::vector<PageNumber>& pages) {
  const std::string who = "table " + Quoted(def.name) + " data";
  for (PageNumber p : pages) {
    if (p >= ctx_->page_count()) {
      ctx_->Problem(CheckArea::kUsageMaps, def.name, "", p, -1,
                    "the usage map marks a page beyond the end of the file (" +
                        std::to_string(ctx_->page_count()) + " pages)");
      continue;
    }
    PageRef page;
    if (!ctx_->ReadPage(p, CheckArea::kUsageMaps, def.name, &page)) continue;
    if (page->type() != kPageTypeData || DataPageOwner(*page) != def.page) {
      ctx_->Problem(CheckArea::kUsageMaps, def.name, "", p, -1,
                    "the usage map marks a page that is not a data page of this table (type " +
                        std::to_string(page->type()) + ", owner field " +
                        std::to_string(DataPageOwner(*page)) + ")");
      continue;
    }
    ctx_->Claim(p, PageOwnerKind::kData, who);
  }
}

// Reads the table once and uses each row three ways: for the count, for its long values and for
// the entries its indexes should hold.
void Checker::CheckRows(const TableDef& def, std::vector<IndexExpectation>* indexes) {
  auto shared = std::make_shared<TableDef>(def);
  std::unique_ptr<TableCursor> cursor;
  // Long values stay references in the rows, which lets CheckLongValue follow and verify their
  // pointers itself.
  Status s = ctx_->db()->OpenCursor(shared, ReadOptions::KeepLongValues(), &cursor);
  if (!s.ok()) {
    ctx_->Problem(CheckArea::kRowCounts, def.name, "", kNoCheckPage, -1,
                  "rows cannot be read: " + s.message());
    return;
  }
  uint64_t live = 0;
  bool has_row = false;
  while (true) {
    s = cursor->Next(&has_row);
    if (!s.ok()) {
      ctx_->Problem(CheckArea::kRowCounts, def.name, "", cursor->row_id().page,
                    cursor->row_id().row, "row scan stops: " + s.message());
      // The count so far is only partial, so it is not compared with the stored one.
      return;
    }
    if (!has_row) break;
    ++live;
    ++ctx_->report()->rows;
    const std::vector<Value>& values = cursor->values();
    for (size_t i = 0; i < values.size() && i < def.columns.size(); ++i) {
      if (values[i].kind() == ValueKind::kLongValue) {
        CheckLongValue(def, def.columns[i], cursor->row_id(), values[i].as_long_value());
      }
    }
    ExpectRowInIndexes(ctx_, def, cursor->row_id(), values, indexes);
  }
  // Report the figures under the table's name.
  if (live != def.row_count) {
    std::string message = "the definition stores " + std::to_string(def.row_count) +
                          " rows, the table holds " + std::to_string(live);
    // A wrong count in a system table becomes a note and does not add to the problems.
    if (IsSystemTable(def)) {
      ctx_->Note(CheckArea::kRowCounts, def.name, message + " (system table, accepted)");
    } else {
      ctx_->Problem(CheckArea::kRowCounts, def.name, "", def.page, -1, message);
    }
  }
}

// Follows a value's pointers through its long-value rows, records every row and page reached, and
// compares the bytes found with the declared length. A break in the chain is reported once and
// ends the walk without the length comparison, which would only repeat the fault.
void Checker::CheckLongValue(const TableDef& def, const ColumnDef& column, RowId row,
                             const LongValueRef& ref) {
  const std::string what = "column " + Quoted(column.name) + " at " + row.ToString();
  auto problem = [&](PageNumber page, int slot, const std::string& message) {
    ctx_->Problem(CheckArea::kLongValues, def.name, "", page, slot, what + ": " + message);
  };
  const uint32_t length = ref.length();
  const uint8_t kind = ref.kind();
  // An inline value lies in the table row itself, so there is no pointer to follow and it is not
  // counted in long_values.
  if (kind == kLongValueInline) {
    if (ref.inline_bytes.size() != length) {
      problem(row.page, row.row,
              "inline value declares " + std::to_string(length) + " bytes, the row holds " +
                  std::to_string(ref.inline_bytes.size()));
    }
    return;
  }
  if (kind != kLongValueSinglePage && kind != kLongValueChain) {
    problem(row.page, row.row, "unknown long value kind " + std::to_string(kind));
    return;
  }
  ++ctx_->report()->long_values;
  uint32_t next = LoadU32(ref.field.data() + kLongValuePointerOffset);
  // 64 bits wide, so the sum of a long chain cannot wrap round and match the 32-bit length by
  // accident.
  uint64_t total = 0;
  std::unordered_set<uint32_t> visited;
  const bool chain = kind == kLongValueChain;
  while (true) {
    RowId at = RowId::FromPointer(next);
    // Belongs to this value only and keeps a circular chain from running forever. The set
    // long_value_rows_ cannot do this, as it also holds the rows of other values.
    if (!visited.insert(next).second) {
      problem(at.page, at.row, "the chain loops back to " + at.ToString());
      return;
    }
    PageRef page;
    // Tested before the read so that the finding names the column and row holding the pointer.
    if (at.page >= ctx_->page_count()) {
      problem(at.page, at.row, "points beyond the end of the file (dangling pointer)");
      return;
    }
    if (!ctx_->ReadPage(at.page, CheckArea::kLongValues, def.name, &page)) return;
    if (page->type() != kPageTypeData || DataPageOwner(*page) != kLongValuePageMarker) {
      problem(at.page, at.row, "points at a page that is not a long-value page (dangling pointer)");
      return;
    }
    RowSlot slot;
    Status s = ReadRowSlot(*page, at.row, ctx_->pager()->path(), &slot);
    if (!s.ok() || slot.deleted) {
      problem(at.page, at.row,
              "points at " + std::string(s.ok() ? "a deleted row" : "no row") + " (dangling pointer)");
      return;
    }
    // Many values can lie on one page, so only the first to reach it makes the claim.
    if (long_value_pages_.insert(at.page).second) {
      ctx_->Claim(at.page, PageOwnerKind::kLongValue, "long values");
    }
    // Sharing a row is reported, but the walk goes on, so the length is still checked.
    if (!long_value_rows_.insert(next).second) {
      problem(at.page, at.row, "long-value row is used by another value too");
    }
    if (!chain) {
      // A single row is all data, whereas each chain row starts with a pointer to the next one,
      // which is taken off its size below.
      total = slot.bytes.size();
      break;
    }
    if (slot.bytes.size() < kLongValueNextSize) {
      problem(at.page, at.row, "chain row is too short for its next pointer");
      return;
    }
    total += slot.bytes.size() - kLongValueNextSize;
    next = LoadU32(slot.bytes.data());
    // A zero pointer marks the last row of the chain.
    if (next == 0) break;
  }
  if (total != length) {
    problem(row.page, row.row,
            "value declares " + std::to_string(length) + " bytes, its " +
                (chain ? "chain holds " : "row holds ") + std::to_string(total));
  }
}

// Reads the maps for the claims and findings that ReadMap makes; the page lists are dropped. A
// long-value page is claimed only when a value reaches it, so a page that is merely listed here
// can still be reported as unowned.
void Checker::CheckLongValueMaps(const TableDef& def) {
  for (const LongValueColumnMaps& m : def.long_value_maps) {
    std::vector<PageNumber> pages;
    const std::string what = "long-value column " + std::to_string(m.column_number);
    // A pointer into page 0 means the column has no map of that kind.
    if (RowId::FromPointer(m.usage_map).page != kHeaderPage) ReadMap(m.usage_map, def.name, what, &pages);
    if (RowId::FromPointer(m.free_map).page != kHeaderPage) {
      ReadMap(m.free_map, def.name, what + " free-space", &pages);
    }
  }
}

// Looks only at pages that some value reached; other long-value pages fall to CheckUnowned. Rows
// behind a break in a chain were never recorded, so one broken chain can also produce findings
// here.
void Checker::CheckUnreferencedLongValueRows() {
  for (PageNumber p : long_value_pages_) {
    PageRef page;
    if (!ctx_->ReadPage(p, CheckArea::kLongValues, "", &page)) continue;
    uint16_t rows = DataPageRowCount(*page);
    for (uint16_t r = 0; r < rows; ++r) {
      RowSlot slot;
      // A deleted or unreadable slot holds no live value, so it cannot be leaked.
      if (!ReadRowSlot(*page, r, ctx_->pager()->path(), &slot).ok() || slot.deleted) continue;
      if (long_value_rows_.count(RowId{p, r}.ToPointer()) == 0) {
        ctx_->Problem(CheckArea::kLongValues, "", "", p, r,
                      "long-value row is live but no value uses it (leaked)");
      }
    }
  }
}

void Checker::CheckUnowned() {
  size_t accepted = 0;
  size_t unused = 0;  // not accepted, only noted (UnownedPages::kNote)
  for (PageNumber p = 0; p < ctx_->page_count(); ++p) {
    if (ctx_->OwnerKindOf(p) != PageOwnerKind::kNone) continue;
    // Recorded before any sorting into kinds, so the report's list also holds the accepted and the
    // merely noted pages.
    ctx_->report()->unowned_pages.push_back(p);
    // Accepted pages are tested first, so they are counted as accepted even when unowned pages are
    // only noted.
    if (std::binary_search(accepted_unowned_.begin(), accepted_unowned_.end(), p)) {
      ++accepted;
      continue;
    }
    if (unowned_ == UnownedPages::kNote) {
      ++unused;
      continue;
    }
    PageRef page;
    // ReadPage has already reported the failure, so the page gets no second finding.
    if (!ctx_->ReadPage(p, CheckArea::kPages, "", &page)) continue;
    std::string hint = "type " + std::to_string(page->type());
    if (page->type() == kPageTypeData) {
      uint32_t owner = DataPageOwner(*page);
      hint += owner == kLongValuePageMarker ? ", long values no value reaches"
                                            : ", owner field " + std::to_string(owner);
    }
    ctx_->Problem(CheckArea::kPages, "", "", p, -1,
                  "page is owned by nothing (" + hint + "): not in any map, tree or free-page map");
  }
  if (accepted > 0) {
    ctx_->Note(CheckArea::kPages, "",
               std::to_string(accepted) + " pages owned by nothing, accepted as left over before");
  }
  if (unused > 0) {
    ctx_->Note(CheckArea::kPages, "",
               unused == 1 ? std::string("1 page left unused; compaction reclaims it")
                           : std::to_string(unused) +
                                 " pages left unused; compaction reclaims them");
  }
}

}  // namespace

// The owner table gets one entry per page, sized once from the page count at this moment; Claim
// treats any number past it as beyond the file.
CheckContext::CheckContext(Database* db, CheckReport* report, const CheckOptions& options)
    : db_(db), report_(report), options_(options), owners_(PagerOf(*db)->page_count()) {}

// Problems and notes count together towards the limit. With a limit of 100, the first problem
// after 100 findings adds the closing marker and later ones are dropped.
void CheckContext::Problem(CheckArea area, const std::string& table, const std::string& index,
                           PageNumber page, int row, std::string message) {
  if (report_->problems.size() + report_->notes.size() >= options_.max_findings) {
    // The marker is recognised by its text. Nothing is appended to the problems after it, so it
    // stays last and is added once.
    if (report_->problems.empty() || report_->problems.back().message != "more problems left out") {
      report_->problems.push_back(CheckFinding{area, "", "", kNoCheckPage, -1, "more problems left out"});
    }
    return;
  }
  report_->problems.push_back(CheckFinding{area, table, index, page, row, std::move(message)});
}

// Notes are not held back by the limit, though they use up room for problems.
void CheckContext::Note(CheckArea area, const std::string& table, std::string message) {
  report_->notes.push_back(CheckFinding{area, table, "", kNoCheckPage, -1, std::move(message)});
}

// The first claim of a page wins, and a conflicting later one is reported without replacing it.
// False means the claim failed and the finding has been made.
bool CheckContext::Claim(PageNumber page, PageOwnerKind kind, const std::string& who) {
  if (page >= owners_.size()) {
    Problem(CheckArea::kPages, "", "", page, -1,
            who + " refers to a page beyond the end of the file (" +
                std::to_string(owners_.size()) + " pages)");
    return false;
  }
  Owner& o = owners_[page];
  if (o.kind == PageOwnerKind::kNone) {
    o.kind = kind;
    o.who = who;
    return true;
  }
  // Map rows of several tables may share a page, and so may long values. For other kinds a
  // repeated claim passes only with the same text: two tables claiming one data page conflict
  // because the text names the table.
  bool shareable = kind == PageOwnerKind::kMapRows || kind == PageOwnerKind::kLongValue;
  if (o.kind == kind && (shareable || o.who == who)) return true;
  Problem(CheckArea::kPages, "", "", page, -1,
          std::string("page is owned twice: by ") + OwnerKindName(o.kind) + " (" + o.who +
              ") and by " + OwnerKindName(kind) + " (" + who + ")");
  return false;
}

// Reports a failed read under the caller's area and table, so callers only need to skip or stop.
bool CheckContext::ReadPage(PageNumber page, CheckArea area, const std::string& table,
                            PageRef* out) {
  Status s = PagerOf(*db_)->ReadPage(page, out);
  if (s.ok()) return true;
  Problem(area, table, "", page, -1, s.message());
  return false;
}

const char* CheckAreaName(CheckArea area) {
  switch (area) {
    case CheckArea::kPages: return "pages";
    case CheckArea::kUsageMaps: return "maps";
    case CheckArea::kRowCounts: return "rows";
    case CheckArea::kLongValues: return "long values";
    case CheckArea::kIndexes: return "indexes";
  }
  return "?";
}

// Puts in only the parts that are set: area rows, table units, page 12 and row -1 give "rows:
// table 'units' page 12: " and the message.
std::string CheckFinding::ToString() const {
  std::string where;
  if (!table.empty()) where += " table " + Quoted(table);
  if (!index.empty()) where += " index " + Quoted(index);
  if (page != kNoCheckPage) where += " page " + std::to_string(page);
  if (row >= 0) where += " row " + std::to_string(row);
  // "pages: message" when it is about no one place.
  return std::string(CheckAreaName(area)) + (where.empty() ? "" : ":") + where + ": " + message;
}

std::string CheckReport::ToString() const {
  std::string s;
  for (const CheckFinding& f : problems) s += "problem: " + f.ToString() + "\n";
  for (const CheckFinding& f : notes) s += "note: " + f.ToString() + "\n";
  s += std::to_string(problems.size()) + " problem" + (problems.size() == 1 ? "" : "s") + "; " +
       std::to_string(pages) + " pages, " + std::to_string(tables) + " tables, " +
       std::to_string(rows) + " rows, " + std::to_string(long_values) + " long values, " +
       std::to_string(indexes) + " indexes with " + std::to_string(index_entries) +
       " entries, " + std::to_string(free_pages) + " free pages\n";
  return s;
}

// Returns Ok even when problems were found; the result is in the report, whose earlier contents
// are discarded.
Status CheckDatabase(Database* db, CheckReport* report, const CheckOptions& options) {
  *report = CheckReport{};
  CheckContext ctx(db, report, options);
  Checker checker(&ctx, options.unowned_pages, options.accepted_unowned_pages);
  checker.Run();
  report->pages = PagerOf(*db)->page_count();
  return Status::Ok();
}

}  // namespace jet
