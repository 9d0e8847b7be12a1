// The consistency check of index trees (index_page.h): every page reachable
// from the root belongs to this index alone and names the table; entries
// come in key order; every live row the index covers has exactly one entry,
// whose key is the key computed from the row (index_reader.h); no entry
// points anywhere else.
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "jet/check/check_context.h"
#include "jet/index/index_cursor.h"
#include "jet/index/index_reader.h"

namespace jet {

using platform::Status;

namespace {

// Bytes of a key shown in a message.
constexpr size_t kKeyBytesShown = 24;

// Shows at most kKeyBytesShown bytes, two lowercase digits each: a 25-byte key gives 48 digits and
// then "...".
std::string Hex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < bytes.size() && i < kKeyBytesShown; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 0xF];
  }
  if (bytes.size() > kKeyBytesShown) s += "...";
  return s;
}

// Several logical indexes can share one real index, so the names are joined in the order of
// table.indexes. With none using it, the result is a text such as "real index 2", so messages
// still identify the index.
std::string IndexName(const TableDef& table, const RealIndexDef& index) {
  std::string name;
  for (const LogicalIndexDef& l : table.indexes) {
    if (l.real_index != index.number) continue;
    if (!name.empty()) name += "/";
    name += l.name;
  }
  return name.empty() ? "real index " + std::to_string(index.number) : name;
}

// Claims every page of the tree under `root`. False when the tree cannot
// be walked (reported).
bool ClaimTree(CheckContext* ctx, const TableDef& table, const IndexExpectation& index,
               PageNumber root) {
  const std::string who = "table '" + table.name + "' index '" + index.name + "'";
  PagerIndexPageSource source(ctx->pager());
  std::deque<PageNumber> todo = {root};
  std::unordered_set<PageNumber> seen;
  bool ok = true;
  while (!todo.empty()) {
    PageNumber p = todo.front();
    todo.pop_front();
    if (p == 0) continue;
    // Meeting a page twice is normal here: a leaf is queued by its parent's entry and again by the
    // next_page of the leaf before it. The set makes each page claimed once and also ends the walk
    // when links form a loop.
    if (!seen.insert(p).second) continue;
    if (p >= ctx->page_count()) {
      ctx->Problem(CheckArea::kIndexes, table.name, index.name, p, -1,
                   "index points beyond the end of the file");
      ok = false;
      continue;
    }
    IndexPage page;
    Status s = source.ReadIndexPage(p, &page);
    if (!s.ok()) {
      ctx->Problem(CheckArea::kIndexes, table.name, index.name, p, -1, s.message());
      ok = false;
      continue;
    }
    // A refused claim is reported by Claim itself and leaves ok unchanged, since the page was read
    // and its links can still be followed.
    ctx->Claim(p, PageOwnerKind::kIndex, who);
    if (page.table_page != table.page) {
      ctx->Problem(CheckArea::kIndexes, table.name, index.name, p, -1,
                   "index page names table page " + std::to_string(page.table_page) +
                       ", not " + std::to_string(table.page));
    }
    // Entries of a leaf point at rows, not pages, so only the link to the next leaf is followed.
    if (page.is_leaf) {
      if (page.next_page != 0) todo.push_back(page.next_page);
      continue;
    }
    for (const IndexEntry& e : page.entries) todo.push_back(e.child_page);
    if (page.tail_page != 0) todo.push_back(page.tail_page);
  }
  return ok;
}

}  // namespace

std::vector<IndexExpectation> PrepareIndexChecks(CheckContext* ctx, const TableDef& table) {
  std::vector<IndexExpectation> out;
  for (const RealIndexDef& r : table.real_indexes) {
    IndexExpectation e;
    e.index = &r;
    e.name = IndexName(table, r);
    Status s = KeyColumnsOf(table, r, e.name, &e.key_columns);
    if (!s.ok()) {
      e.keys_known = false;
      ctx->Note(CheckArea::kIndexes, table.name,
                "keys of index '" + e.name + "' not compared (order and rows still are): " +
                    s.message());
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Has to run for the table's live rows before CheckIndex, which treats an entry for a row not
// added here as a problem.
void ExpectRowInIndexes(CheckContext* ctx, const TableDef& table, RowId row,
                        const std::vector<Value>& values, std::vector<IndexExpectation>* indexes) {
  for (IndexExpectation& e : *indexes) {
    const RealIndexDef& r = *e.index;
    if (r.ignores_nulls()) {
      // Only a row whose key columns are all null is left out: for key columns (a, b), (null,
      // null) is skipped but (null, 5) is expected. A column beyond the end of values counts as
      // not null, so such a row stays expected.
      bool all_null = std::all_of(r.columns.begin(), r.columns.end(), [&](const IndexColumn& c) {
        return c.column < values.size() && values[c.column].is_null();
      });
      if (all_null) continue;
    }
    KeyBytes key;
    if (e.keys_known) {
      Status s = RowIndexKey(table, r, e.name, values, &key);
      if (!s.ok()) {
        // An empty key marks the row as "entry required, key not compared"; CheckIndex tests for
        // it. Clearing drops whatever the failed call may have written.
        key.clear();
        ctx->Note(CheckArea::kIndexes, table.name,
                  row.ToString() + ": key not compared: " + s.message());
      }
    }
    e.expected.emplace_back(row.ToPointer(), std::move(key));
  }
}

void CheckIndex(CheckContext* ctx, const TableDef& table, IndexExpectation* index) {
  ++ctx->report()->indexes;
  const RealIndexDef& r = *index->index;
  auto problem = [&](PageNumber page, int row, const std::string& message) {
    ctx->Problem(CheckArea::kIndexes, table.name, index->name, page, row, message);
  };
  if (r.root_page == 0 || r.root_page >= ctx->page_count()) {
    problem(r.root_page, -1, "index root page is outside the file");
    return;
  }
  // Without a complete tree, rows on the unreachable pages would each be reported as having no
  // entry, so the comparison is not started.
  if (!ClaimTree(ctx, table, *index, r.root_page)) return;

  std::unordered_map<uint32_t, size_t> position;
  for (size_t i = 0; i < index->expected.size(); ++i) {
    position.emplace(index->expected[i].first, i);
  }
  std::vector<bool> found(index->expected.size(), false);
  PagerIndexPageSource source(ctx->pager());
  IndexCursor cursor(&source, r.root_page);
  Status s = cursor.SeekFirst();
  IndexEntry previous;
  bool first = true;
  bool has = false;
  while (s.ok()) {
    s = cursor.Next(&has);
    if (!s.ok() || !has) break;
    const IndexEntry& e = cursor.entry();
    ++ctx->report()->index_entries;
    RowId row{e.row.page, e.row.row};
    // Equality is a problem too: the order must be strictly ascending.
    if (!first && CompareIndexEntries(previous, e) >= 0) {
      problem(row.page, row.row, "entry is not after the one before it in key order (key " +
                                     Hex(e.key) + " after " + Hex(previous.key) + ")");
    }
    // Kept before the row lookup, whose branches may continue, so every neighbouring pair is
    // compared, including entries that match no expected row.
    previous = e;
    first = false;
    // Rows skipped by ExpectRowInIndexes are absent from position, so an entry for an all-null row
    // in an index that ignores nulls is reported here as well.
    auto it = position.find(row.ToPointer());
    if (it == position.end()) {
      problem(row.page, row.row, "entry (key " + Hex(e.key) +
                                     ") points at no live row of the table the index covers");
      continue;
    }
    if (found[it->second]) {
      problem(row.page, row.row, "the row has more than one entry");
      continue;
    }
    found[it->second] = true;
    const KeyBytes& want = index->expected[it->second].second;
    // An empty key means none could be computed; the entry has then been checked for order and row
    // only.
    if (!want.empty() && CompareKeys(want, e.key) != 0) {
      problem(row.page, row.row,
              "entry key " + Hex(e.key) + " differs from the row's key " + Hex(want));
    }
  }
  // Entries after the stop were not seen, so going on to the loop below would report their rows as
  // missing.
  if (!s.ok()) {
    problem(kNoCheckPage, -1, "index walk stops: " + s.message());
    return;
  }
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i]) continue;
    RowId row = RowId::FromPointer(index->expected[i].first);
    problem(row.page, row.row, "live row has no entry in the index");
  }
}

}  // namespace jet
