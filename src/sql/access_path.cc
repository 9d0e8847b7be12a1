/*
 * Turns a parsed condition into one bound to a table, picks an index for it, and reads the rows.
 * BindCondition comes first: it resolves column names and converts values, marking which may serve
 * as index keys. ChooseAccess then looks only at those keyable terms to build a plan, which
 * RowStream::Open runs as an index scan or a table scan. Evaluate decides the same bound condition
 * for a row in three-valued logic. A plan only narrows the rows read, so the full condition still
 * has to be evaluated on them.
 */
#include "sql/access_path.h"

#include <utility>

#include "jet/value/column_type.h"
#include "sql/column_value.h"
#include "sql/error.h"

namespace sql {
namespace {

using platform::Status;

// On failure *out stays untouched and the error carries the name's position in the statement. On
// success the index fits both table.columns and the row vectors Evaluate reads.
Status ResolveColumn(const Name& name, const jet::TableDef& table, std::string_view statement,
                     size_t* out) {
  const int at = table.ColumnIndex(name.text);
  if (at < 0) {
    StatementFault f;
    f.code = platform::StatusCode::kNotFound;
    f.what = "unknown column";
    f.position = name.position;
    f.part = name.text;
    f.detail = "table " + table.name + " has no such column";
    return MakeStatementError(f, statement);
  }
  *out = static_cast<size_t>(at);
  return Status::Ok();
}

// The comparison's value as the column's type; a number outside a numeric
// column's range is kept as a Double (compares right, cannot be a key).
Status BindValue(const ValueExpr& expr, const jet::ColumnDef& column,
                 const ParameterValues& parameters, std::string_view statement,
                 jet::Value* out, bool* keyable) {
  const Datum& v = parameters.Resolve(expr);
  *keyable = false;
  // A null is bound without an error, but not as a key: Evaluate gives unknown for it on every
  // row, so no index range could stand for it.
  if (v.is_null()) {
    *out = jet::Value::Null();
    return Status::Ok();
  }
  // Text for a text column skips ConvertToColumn and is taken as it is. Only a Text column makes
  // it keyable; a Memo comparison is left to Evaluate.
  if ((column.type == jet::ColumnType::kText || column.type == jet::ColumnType::kMemo) &&
      v.type() == DatumType::kText) {
    *out = jet::Value::Text(v.bytes());
    *keyable = column.type == jet::ColumnType::kText;
    return Status::Ok();
  }
  std::string why;
  if (ConvertToColumn(v, column, out, &why)) {
    *keyable = column.type != jet::ColumnType::kMemo && column.type != jet::ColumnType::kLongBinary &&
               column.type != jet::ColumnType::kDecimal;
    return Status::Ok();
  }
  // Reached when the conversion failed. With 70000 against a column that ends at 32767, the Double
  // still makes "less than" true for every non-null cell, where an error would reject a valid
  // question. keyable stays false.
  if (jet::IsNumericType(column.type) &&
      (v.type() == DatumType::kInteger || v.type() == DatumType::kReal)) {
    *out = jet::Value::Double(v.type() == DatumType::kInteger ? static_cast<double>(v.integer())
                                                              : v.real());
    return Status::Ok();
  }
  StatementFault f;
  f.what = "type mismatch for value";
  f.position = expr.position;
  f.part = v.type() == DatumType::kText ? v.bytes() : DescribeDatum(v);
  f.detail = "column " + column.name + ": " + why;
  return MakeStatementError(f, statement);
}

// col [NOT] LIKE pattern: a text column, a text pattern compiled once.
Status BindLike(const ColumnPredicate& p, const jet::TableDef& table,
                const ParameterValues& parameters, std::string_view statement,
                BoundCondition* out) {
  out->kind = Condition::Kind::kLike;
  out->negated = p.negated;
  PLATFORM_RETURN_IF_ERROR(ResolveColumn(p.column, table, statement, &out->column));
  const jet::ColumnDef& column = table.columns[out->column];
  StatementFault f;
  if (column.type != jet::ColumnType::kText && column.type != jet::ColumnType::kMemo) {
    f.what = "LIKE on a non-text column";
    f.position = p.column.position;
    f.part = p.column.text;
    f.detail = "column " + column.name + " is not Text or Memo";
    return MakeStatementError(f, statement);
  }
  const ValueExpr& expr = p.values.at(0);
  const Datum& v = parameters.Resolve(expr);
  if (v.is_null()) return Status::Ok();  // unknown on every row
  std::string why;
  if (v.type() != DatumType::kText) {
    f.what = "type mismatch for value";
    f.position = expr.position;
    f.part = DescribeDatum(v);
    f.detail = "a LIKE pattern is text";
    return MakeStatementError(f, statement);
  }
  LikePattern pattern;
  // On success the compiled pattern is stored in out; a null pattern value returned earlier leaves
  // it unset, which Evaluate reads as unknown.
  if (!LikePattern::Compile(v.bytes(), &pattern, &why)) {
    f.what = "invalid LIKE pattern";
    f.position = expr.position;
    f.part = v.bytes();
    f.detail = why;
    return MakeStatementError(f, statement);
  }
  out->pattern = std::move(pattern);
  return Status::Ok();
}

// Flattens nested ANDs: a = 1 AND (b = 2 AND c < 3) gives three terms. An OR or NOT stays one
// term, since no part of it must hold by itself. The pointers lead into the condition, which must
// outlive them.
void AndTerms(const BoundCondition& c, std::vector<const BoundCondition*>* out) {
  if (c.kind == Condition::Kind::kAnd) {
    for (const BoundCondition& child : c.children) AndTerms(child, out);
  } else {
    out->push_back(&c);
  }
}

// Finds the first keyable term on the column that is an equality, a lower bound or an upper bound;
// lower is ignored when equal is set. Further terms on the same column do not tighten the range.
// The caller takes only the value, so col > 5 and col >= 5 give the same bound, and Evaluate must
// drop the 5.
const BoundCondition* FindTerm(const std::vector<const BoundCondition*>& terms, size_t column,
                               bool equal, bool lower) {
  for (const BoundCondition* t : terms) {
    if (t->kind != Condition::Kind::kComparison || t->column != column || !t->keyable) continue;
    if (equal && t->op == CompareOp::kEqual) return t;
    if (!equal && lower && (t->op == CompareOp::kGreater || t->op == CompareOp::kGreaterEqual)) {
      return t;
    }
    if (!equal && !lower && (t->op == CompareOp::kLess || t->op == CompareOp::kLessEqual)) {
      return t;
    }
  }
  return nullptr;
}

}  // namespace

Status BindCondition(const Condition& condition, const jet::TableDef& table,
                     const ParameterValues& parameters, std::string_view statement,
                     BoundCondition* out) {
  // Provisional for IN and BETWEEN, which are rewritten below into OR, AND, NOT or a plain
  // comparison.
  out->kind = condition.kind;
  switch (condition.kind) {
    case Condition::Kind::kComparison: {
      const Comparison& c = condition.comparison;
      PLATFORM_RETURN_IF_ERROR(ResolveColumn(c.column, table, statement, &out->column));
      out->op = c.ColumnOp();
      return BindValue(c.value, table.columns[out->column], parameters, statement, &out->value,
                       &out->keyable);
    }
    case Condition::Kind::kNullTest:
      out->negated = condition.null_test.negated;
      return ResolveColumn(condition.null_test.column, table, statement, &out->column);
    case Condition::Kind::kLike:
      return BindLike(condition.predicate, table, parameters, statement, out);
    case Condition::Kind::kIn:
    case Condition::Kind::kBetween: {
      const ColumnPredicate& p = condition.predicate;
      size_t column = 0;
      PLATFORM_RETURN_IF_ERROR(ResolveColumn(p.column, table, statement, &column));
      const bool in = condition.kind == Condition::Kind::kIn;
      BoundCondition set;
      // x IN (1, 2) becomes x = 1 OR x = 2, and x BETWEEN 3 AND 7 becomes x >= 3 AND x <= 7. The
      // BETWEEN terms can then bound an index range like comparisons written out.
      set.kind = in ? Condition::Kind::kOr : Condition::Kind::kAnd;
      set.children.resize(p.values.size());
      for (size_t i = 0; i < p.values.size(); ++i) {
        BoundCondition& term = set.children[i];
        term.kind = Condition::Kind::kComparison;
        term.column = column;
        term.op = in ? CompareOp::kEqual
                     : (i == 0 ? CompareOp::kGreaterEqual : CompareOp::kLessEqual);
        PLATFORM_RETURN_IF_ERROR(BindValue(p.values[i], table.columns[column], parameters,
                                           statement, &term.value, &term.keyable));
      }
      // col IN (v) is col = v, which an index can serve.
      if (set.children.size() == 1) set = std::move(set.children[0]);
      // Negation wraps the whole set so that nulls keep their meaning: for x = 2, x NOT IN (1,
      // NULL) is NOT (false OR unknown), which is unknown and not true.
      if (!p.negated) {
        *out = std::move(set);
      } else {
        out->kind = Condition::Kind::kNot;
        out->children.clear();
        out->children.push_back(std::move(set));
      }
      return Status::Ok();
    }
    // AND, OR and NOT keep their shape, and the children are bound in order. The first error ends
    // the binding and leaves *out partly filled, so it must not be used then.
    default:
      out->children.resize(condition.children.size());
      for (size_t i = 0; i < condition.children.size(); ++i) {
        PLATFORM_RETURN_IF_ERROR(
            BindCondition(condition.children[i], table, parameters, statement, &out->children[i]));
      }
      return Status::Ok();
  }
}

namespace {

// Judged by the bound value and not by the column, so a comparison with null counts as cheap.
bool IsTextComparison(const BoundCondition& c) {
  return (c.kind == Condition::Kind::kComparison && c.value.kind() == jet::ValueKind::kText) ||
         c.kind == Condition::Kind::kLike;
}

}  // namespace

// Needs a condition from BindCondition and a row in the table's column order, as columns are read
// by index without a check.
Truth Evaluate(const BoundCondition& c, const std::vector<jet::Value>& row) {
  switch (c.kind) {
    case Condition::Kind::kComparison: {
      const jet::Value& cell = row[c.column];
      if (cell.is_null() || c.value.is_null()) return Truth::kUnknown;
      const int order = CompareCells(cell, c.value);
      bool r = false;
      switch (c.op) {
        case CompareOp::kEqual: r = order == 0; break;
        case CompareOp::kNotEqual: r = order != 0; break;
        case CompareOp::kLess: r = order < 0; break;
        case CompareOp::kLessEqual: r = order <= 0; break;
        case CompareOp::kGreater: r = order > 0; break;
        case CompareOp::kGreaterEqual: r = order >= 0; break;
      }
      return r ? Truth::kTrue : Truth::kFalse;
    }
    case Condition::Kind::kNullTest:
      // The inequality acts as an exclusive or: a null cell is true for IS NULL and false for IS
      // NOT NULL. This test never gives unknown.
      return (row[c.column].is_null() != c.negated) ? Truth::kTrue : Truth::kFalse;
    case Condition::Kind::kLike: {
      const jet::Value& cell = row[c.column];
      if (cell.is_null() || !c.pattern || cell.kind() != jet::ValueKind::kText) {
        return Truth::kUnknown;
      }
      return c.pattern->Matches(cell.as_text()) != c.negated ? Truth::kTrue : Truth::kFalse;
    }
    case Condition::Kind::kIn:
    case Condition::Kind::kBetween:
      break;  // bound as OR / AND
    case Condition::Kind::kNot: {
      const Truth t = Evaluate(c.children[0], row);
      return t == Truth::kUnknown ? t : (t == Truth::kTrue ? Truth::kFalse : Truth::kTrue);
    }
    case Condition::Kind::kAnd: {
      // Text comparisons (a General sort key per side) go last: any false
      // term decides, and evaluating has no effects, so the order is free.
      Truth result = Truth::kTrue;
      for (bool text_pass : {false, true}) {
        for (const BoundCondition& child : c.children) {
          if (IsTextComparison(child) != text_pass) continue;
          const Truth t = Evaluate(child, row);
          // False settles the AND at once, while unknown is only remembered, because a later false
          // still overrides it.
          if (t == Truth::kFalse) return t;
          if (t == Truth::kUnknown) result = t;
        }
      }
      return result;
    }
    case Condition::Kind::kOr: {
      // Mirror of AND: true settles it, unknown outlasts false, and an OR without children is
      // false.
      Truth result = Truth::kFalse;
      for (const BoundCondition& child : c.children) {
        const Truth t = Evaluate(child, row);
        if (t == Truth::kTrue) return t;
        if (t == Truth::kUnknown) result = t;
      }
      return result;
    }
  }
  return Truth::kUnknown;
}

std::string AccessPlan::ToString() const {
  switch (kind) {
    case Kind::kTableScan: return "table scan";
    case Kind::kIndexEqual:
      return "index " + index + " (= on " + std::to_string(equal_columns) + " column" +
             (equal_columns == 1 ? ")" : "s)");
    case Kind::kIndexRange:
      return "index " + index + " (range after = on " + std::to_string(equal_columns) + ")";
    case Kind::kIndexEnd: return "index " + index + " (one end)";
  }
  return "";
}

// Scores each index and keeps the best: 4 for each leading column with an equality, 2 more for a
// range on the next column, or 2 (unique) or 1 when every column is matched. With a = 1 AND b >=
// 5, an index on (a, b) scores 4 + 2 = 6, while a non-unique one on a scores 4 + 1 = 5. Without a
// usable term the default plan, a table scan, is returned.
AccessPlan ChooseAccess(const jet::TableDef& table, const BoundCondition* condition) {
  AccessPlan best;
  if (condition == nullptr) return best;
  std::vector<const BoundCondition*> terms;
  AndTerms(*condition, &terms);
  int best_score = 0;
  for (const jet::LogicalIndexDef& logical : table.indexes) {
    const jet::RealIndexDef& real = table.RealIndexOf(logical);
    AccessPlan plan;
    plan.index = logical.name;
    size_t k = 0;
    // Stops at the first column without an equality, as later columns are ordered only within
    // equal values of the earlier ones.
    for (; k < real.columns.size(); ++k) {
      const BoundCondition* eq = FindTerm(terms, real.columns[k].column, true, false);
      if (eq == nullptr) break;
      plan.first.push_back(eq->value);
    }
    plan.equal_columns = k;
    // Both ends start from the equality prefix; a range then extends each end separately. For a =
    // 1 AND b >= 5 on ascending (a, b), first is {1, 5} and last is {1}.
    plan.last = plan.first;
    int score = static_cast<int>(k) * 4;
    if (k == real.columns.size()) {
      plan.kind = AccessPlan::Kind::kIndexEqual;
      score += real.is_unique() ? 2 : 1;
    } else {
      const BoundCondition* lo = FindTerm(terms, real.columns[k].column, false, true);
      const BoundCondition* hi = FindTerm(terms, real.columns[k].column, false, false);
      if (lo != nullptr || hi != nullptr) {
        plan.kind = AccessPlan::Kind::kIndexRange;
        const bool ascending = real.columns[k].ascending;
        // Index order runs from the small end to the large one when ascending.
        const BoundCondition* from = ascending ? lo : hi;
        // In a descending column large values come first, so b >= 5 bounds the far end: 5 goes to
        // last, and first keeps the prefix alone.
        const BoundCondition* to = ascending ? hi : lo;
        if (from != nullptr) plan.first.push_back(from->value);
        if (to != nullptr) plan.last.push_back(to->value);
        score += 2;
      } else if (k > 0) {
        plan.kind = AccessPlan::Kind::kIndexEqual;
      }
    }
    // Nothing in the condition touches this index's leading column.
    if (plan.kind == AccessPlan::Kind::kTableScan) continue;
    // An empty `last` means "to the end of the index", so it is only right
    // when nothing bounds the far end.
    if (score > best_score) {
      // Only a strictly higher score gets here, so on a tie the index listed earlier in the table
      // stays.
      best_score = score;
      best = std::move(plan);
    }
  }
  return best;
}

// *plan is both input and output: if the index cannot serve, it is reset to a table scan, so the
// caller sees which access really runs.
Status RowStream::Open(jet::Database* db, std::shared_ptr<const jet::TableDef> table,
                       AccessPlan* plan, const jet::ReadOptions& options,
                       std::unique_ptr<RowStream>* out) {
  std::unique_ptr<RowStream> source(new RowStream());
  if (plan->kind != AccessPlan::Kind::kTableScan) {
    const jet::LogicalIndexDef* index = table->FindIndex(plan->index);
    std::unique_ptr<jet::IndexScan> scan;
    Status s = index == nullptr ? Status::NotFound(plan->index)
                                : jet::IndexScan::Open(db, table, *index, &scan, options);
    // The scan is handed to the stream only once the seek has worked; a failed one is dropped here
    // and leaves scan_ null for the fallback.
    if (s.ok()) s = scan->SeekRange(plan->first, plan->last);
    if (s.ok()) {
      source->scan_ = std::move(scan);
      *out = std::move(source);
      return Status::Ok();
    }
    // Damage and read errors are reported and not hidden behind a table scan. Other failures, such
    // as an index name not found, only cost speed.
    if (s.code() == platform::StatusCode::kCorrupt || s.code() == platform::StatusCode::kIoError) {
      return s;
    }
    *plan = AccessPlan();
  }
  PLATFORM_RETURN_IF_ERROR(db->OpenCursor(std::move(table), options, &source->cursor_));
  *out = std::move(source);
  return Status::Ok();
}

// After Open exactly one of scan_ and cursor_ is set, and a null scan_ selects the cursor here and
// in the accessors below.
Status RowStream::Next(bool* has_row) {
  return scan_ ? scan_->Next(has_row) : cursor_->Next(has_row);
}

const std::vector<jet::Value>& RowStream::values() const {
  return scan_ ? scan_->values() : cursor_->values();
}

jet::RowId RowStream::row_id() const { return scan_ ? scan_->row_id() : cursor_->row_id(); }

}  // namespace sql
