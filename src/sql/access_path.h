// Access paths: which rows of a table a WHERE condition can reach, and how.
//
// A condition is first bound to the table (BindCondition): every column
// resolved, every value converted to its column's type. ChooseAccess then
// looks at the condition's top-level AND terms: an index whose leading key
// columns are all compared with `=`, optionally followed by a range (<, <=,
// >, >=) on the next key column, is read from the first matching key to the
// last, a descent of the tree plus the leaf pages in range. Otherwise every
// row is read in table order. Either way each row is tested against the
// whole condition (Evaluate), so the index only narrows what is read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/database.h"
#include "jet/index/index_reader.h"
#include "jet/table/table_cursor.h"
#include "jet/table/table_def.h"
#include "jet/value/value.h"
#include "platform/status.h"
#include "sql/like_pattern.h"
#include "sql/parameters.h"
#include "sql/statement.h"

namespace sql {

// A condition over the columns of one table, values converted. IN binds to
// an OR of `=`, BETWEEN to an AND of >= and <= (under a NOT when negated),
// so that a BETWEEN on an indexed column reads only its range.
struct BoundCondition {
  Condition::Kind kind = Condition::Kind::kComparison;
  size_t column = 0;           // kComparison, kNullTest: position in TableDef::columns
  CompareOp op = CompareOp::kEqual;  // kComparison, read "column op value"
  jet::Value value;            // kComparison; NULL makes the comparison unknown
  // kComparison: the value is exactly of the column's type, so it can be an
  // index key (false for e.g. 300 compared with a Byte column).
  bool keyable = false;
  bool negated = false;        // kNullTest: IS NOT NULL; kLike: NOT LIKE
  // kLike: the compiled pattern; none when the pattern is NULL (unknown).
  std::optional<LikePattern> pattern;
  std::vector<BoundCondition> children;  // kAnd, kOr, kNot
};

// Resolves `condition` against `table`. NotFound ("unknown column") or
// InvalidArgument ("type mismatch", "LIKE on a non-text column",
// "invalid LIKE pattern") naming the part of `statement` at fault.
// REQUIRES: every parameter the condition uses is bound.
platform::Status BindCondition(const Condition& condition, const jet::TableDef& table,
                               const ParameterValues& parameters, std::string_view statement,
                               BoundCondition* out);

enum class Truth { kFalse, kTrue, kUnknown };

// The condition on one row (values in TableDef::columns order). Three-valued:
// a comparison with NULL is unknown; only kTrue keeps a row.
Truth Evaluate(const BoundCondition& condition, const std::vector<jet::Value>& row);

// How the rows are reached.
struct AccessPlan {
  // kIndexEnd: MAX or MIN read from one end of an index (the executor's
  // own path; RowStream does not open it).
  enum class Kind { kTableScan, kIndexEqual, kIndexRange, kIndexEnd };
  Kind kind = Kind::kTableScan;
  std::string index;                 // logical index name, for the index kinds
  std::vector<jet::Value> first;     // SeekRange bounds (IndexScan), index order
  std::vector<jet::Value> last;      // empty: to the end of the index
  size_t equal_columns = 0;          // leading key columns fixed by `=`

  // "table scan", "index PrimaryKey (= on 1 column)", "index k (range)".
  std::string ToString() const;
};

// The cheapest way to the rows `condition` (or none: all rows) can match.
AccessPlan ChooseAccess(const jet::TableDef& table, const BoundCondition* condition);

// The rows of a plan, one after another.
class RowStream {
 public:
  // Opens the plan; an index that the engine cannot seek in (a key column
  // it cannot encode, a character outside the sort order) falls back to a
  // table scan and *plan says so.
  static platform::Status Open(jet::Database* db, std::shared_ptr<const jet::TableDef> table,
                               AccessPlan* plan, const jet::ReadOptions& options,
                               std::unique_ptr<RowStream>* out);

  platform::Status Next(bool* has_row);
  // REQUIRES: the last Next gave a row.
  const std::vector<jet::Value>& values() const;
  jet::RowId row_id() const;

 private:
  RowStream() = default;
  std::unique_ptr<jet::TableCursor> cursor_;
  std::unique_ptr<jet::IndexScan> scan_;
};

}  // namespace sql
