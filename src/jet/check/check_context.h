// Internal to the consistency check (check.h): the findings being gathered
// and the owner each page has been claimed by so far.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/check/check.h"
#include "jet/database.h"
#include "jet/table/table_def.h"
#include "jet/value/index_key.h"

namespace jet {

// Who a page belongs to (check.h lists them).
enum class PageOwnerKind : uint8_t {
  kNone,
  kHeader,
  kFreeMap,
  kMapRows,
  kMapPage,
  kDefinition,
  kData,
  kLongValue,
  kIndex,
  kFree,
};

class CheckContext {
 public:
  // REQUIRES: db and report outlive the context.
  CheckContext(Database* db, CheckReport* report, const CheckOptions& options);

  Database* db() const { return db_; }
  CheckReport* report() const { return report_; }
  Pager* pager() const { return PagerOf(*db_); }
  uint32_t page_count() const { return PagerOf(*db_)->page_count(); }

  void Problem(CheckArea area, const std::string& table, const std::string& index,
               PageNumber page, int row, std::string message);
  void Note(CheckArea area, const std::string& table, std::string message);

  // Records that `who` (of kind `kind`) owns `page`. A page beyond the end
  // of the file, or one already claimed by another owner, is a problem; map
  // rows and long-value pages may be claimed by several owners of the same
  // kind. False when the claim was refused.
  bool Claim(PageNumber page, PageOwnerKind kind, const std::string& who);
  PageOwnerKind OwnerKindOf(PageNumber page) const { return owners_[page].kind; }
  const std::string& OwnerOf(PageNumber page) const { return owners_[page].who; }

  // Reads a page; an error (past the end, I/O) becomes a problem of `area`
  // and false.
  bool ReadPage(PageNumber page, CheckArea area, const std::string& table, PageRef* out);

 private:
  struct Owner {
    PageOwnerKind kind = PageOwnerKind::kNone;
    std::string who;
  };
  Database* db_;
  CheckReport* report_;
  CheckOptions options_;
  std::vector<Owner> owners_;
};

// One real index of a table, its name for messages and the key every live
// row should have in it.
struct IndexExpectation {
  const RealIndexDef* index = nullptr;
  std::string name;        // logical names using it, joined with '/'
  bool keys_known = true;  // false: keys cannot be computed (noted once)
  std::vector<KeyColumn> key_columns;
  // Row pointer -> key, for every live row the index should hold.
  std::vector<std::pair<uint32_t, KeyBytes>> expected;
};

// Prepares one IndexExpectation per real index of `table`.
std::vector<IndexExpectation> PrepareIndexChecks(CheckContext* ctx, const TableDef& table);

// Adds the row's key to every expectation (rows the index leaves out
// skipped).
void ExpectRowInIndexes(CheckContext* ctx, const TableDef& table, RowId row,
                        const std::vector<Value>& values, std::vector<IndexExpectation>* indexes);

// Claims the index's pages and compares its entries with the expectation:
// key order, each expected row once with its key, nothing else.
void CheckIndex(CheckContext* ctx, const TableDef& table, IndexExpectation* index);

}  // namespace jet
