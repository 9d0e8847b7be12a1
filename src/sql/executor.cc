/*
 * Runs SQL text against a jet::Database. Query and Execute parse the text, reusing kept
 * statements, bind the parameter values and go on to RunSelect or RunChange. A select resolves its
 * names, chooses an access plan, streams rows through the condition and then projects, groups or
 * sorts them. A change resolves names and converts values first, collects the ids of the rows it
 * will touch, and then writes through the WriteTarget inside InTransaction. Faults come back as a
 * Status, in most cases quoting the statement.
 */
#include "sql/executor.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <utility>

#include "jet/value/column_type.h"
#include "jet/value/text.h"
#include "sql/column_value.h"
#include "sql/error.h"
#include "sql/parser.h"

namespace sql {
namespace {

using platform::Status;
using platform::StatusCode;

// Jet's names for aggregate columns written without an alias.
constexpr int kFirstExpressionNumber = 1000;

// Builds an error that points at a name in the statement, using the position the parser recorded
// for it. Faults in values go through ConvertFor, which has an expression's position to use.
Status Fault(StatusCode code, std::string what, const Name& name, std::string detail,
             std::string_view text) {
  StatementFault f;
  f.code = code;
  f.what = std::move(what);
  f.position = name.position;
  f.part = name.text;
  f.detail = std::move(detail);
  return MakeStatementError(f, text);
}

// A failure of the engine or the writer, with the statement it belongs to.
Status InStatement(const Status& s, std::string_view text) {
  if (s.ok()) return s;
  return Status::Error(s.code(), s.message() + " in: " + Excerpt(text, kMaxStatementExcerpt));
}

// Column names become indexes into table.columns here, and the rest of the code works with the
// index. ColumnIndex signals a miss with a negative number, which has to be tested before the cast
// to size_t. *out is left alone on failure.
Status ResolveColumn(const jet::TableDef& table, const Name& name, std::string_view text,
                     size_t* out) {
  const int at = table.ColumnIndex(name.text);
  if (at < 0) {
    return Fault(StatusCode::kNotFound, "unknown column", name,
                 "table " + table.name + " has no such column", text);
  }
  *out = static_cast<size_t>(at);
  return Status::Ok();
}

// Resolve yields the expression's value, and ConvertToColumn fits it to the column. On a mismatch
// the message gives the value itself but the position of the expression, so for a parameter it
// points at the place in the statement where the value was used.
Status ConvertFor(const ValueExpr& expr, const jet::ColumnDef& column,
                  const ParameterValues& parameters, std::string_view text, jet::Value* out) {
  const Datum& v = parameters.Resolve(expr);
  std::string why;
  if (ConvertToColumn(v, column, out, &why)) return Status::Ok();
  StatementFault f;
  f.what = "type mismatch for value";
  f.position = expr.position;
  f.part = v.type() == DatumType::kText ? v.bytes() : DescribeDatum(v);
  f.detail = "column " + column.name + ": " + why;
  return MakeStatementError(f, text);
}

// NULL first, as Jet sorts.
int OrderNullsFirst(const jet::Value& a, const jet::Value& b) {
  // Two nulls are equal and a single null comes first. CompareCells is reached only when both
  // cells have a value.
  if (a.is_null() || b.is_null()) return a.is_null() == b.is_null() ? 0 : (a.is_null() ? -1 : 1);
  return CompareCells(a, b);
}

// The result's columns: the table's, or the select list's (aggregates
// named Expr1000, Expr1001, ... unless aliased).
Status ResultColumns(const SelectStatement& select, const jet::TableDef& table,
                     std::string_view text, QueryResult* out) {
  // For SELECT * the result has the table's columns in their own order, each one its own source.
  if (select.all_columns) {
    for (size_t i = 0; i < table.columns.size(); ++i) {
      out->columns.push_back(table.columns[i]);
      out->source_columns.push_back(static_cast<int>(i));
    }
    return Status::Ok();
  }
  // The number advances for each aggregate, aliased or not. SELECT COUNT(*) AS n, MAX(x) therefore
  // names its columns n and Expr1001.
  int expression = kFirstExpressionNumber;
  for (const SelectItem& item : select.items) {
    jet::ColumnDef column;
    // Stays -1 for an item that names no column, as in COUNT(*). Accumulate and ExtremeFromIndex
    // test for this before using it as an index.
    int source = -1;
    if (item.aggregate == Aggregate::kCount) {
      column.type = jet::ColumnType::kInt32;
      column.length = 4;
    }
    if (!item.column.text.empty()) {
      size_t at = 0;
      PLATFORM_RETURN_IF_ERROR(ResolveColumn(table, item.column, text, &at));
      source = static_cast<int>(at);
      // MIN, MAX and plain columns take over the table column's definition, name included, and the
      // alias below may replace that name. COUNT(x) keeps the 32-bit type set above, whatever the
      // type of x.
      if (item.aggregate != Aggregate::kCount) column = table.columns[at];
    }
    if (item.alias) {
      column.name = item.alias->text;
    } else if (item.aggregate != Aggregate::kNone) {
      column.name = "Expr" + std::to_string(expression);
    }
    if (item.aggregate != Aggregate::kNone) ++expression;
    out->columns.push_back(column);
    out->source_columns.push_back(source);
  }
  return Status::Ok();
}

// The table columns ORDER BY and GROUP BY name.
Status KeyColumns(const SelectStatement& select, const jet::TableDef& table,
                  std::string_view text, std::vector<size_t>* order_columns,
                  std::vector<size_t>* group_columns) {
  // These names are looked up in the table and not among the result's aliases, so ORDER BY can use
  // a column that is not selected.
  for (const OrderTerm& term : select.order_by) {
    size_t at = 0;
    PLATFORM_RETURN_IF_ERROR(ResolveColumn(table, term.column, text, &at));
    order_columns->push_back(at);
  }
  for (const Name& name : select.group_by) {
    size_t at = 0;
    PLATFORM_RETURN_IF_ERROR(ResolveColumn(table, name, text, &at));
    const jet::ColumnType type = table.columns[at].type;
    if (type == jet::ColumnType::kMemo || type == jet::ColumnType::kLongBinary) {
      return Fault(StatusCode::kNotSupported, "GROUP BY on a Memo or OLE column", name,
                   "group on a Text, number or date column", text);
    }
    group_columns->push_back(at);
  }
  return Status::Ok();
}

// Aggregates accumulate in a Group: one without GROUP BY, else one per group.
struct Group {
  // Both vectors have one entry per select item. For MIN and MAX the accumulator holds the best
  // value so far, and for COUNT the number is in counts until GroupResult moves it over. For a
  // plain column, counts tells whether its value has been taken yet.
  std::vector<jet::Value> accumulators;
  std::vector<int64_t> counts;
};

// The accumulators start as default values, which Accumulate expects to be null, meaning that
// nothing has been seen yet.
Group NewGroup(size_t columns) {
  return Group{std::vector<jet::Value>(columns), std::vector<int64_t>(columns, 0)};
}

// Adds one row to a group. source_columns must line up with select.items, as ResultColumns leaves
// it.
void Accumulate(const SelectStatement& select, const std::vector<int>& source_columns,
                const std::vector<jet::Value>& row, Group* group) {
  for (size_t i = 0; i < select.items.size(); ++i) {
    const SelectItem& item = select.items[i];
    const int col = source_columns[i];
    if (item.aggregate == Aggregate::kNone) {
      // A grouped column: the group's first row gives its value.
      if (group->counts[i]++ == 0) group->accumulators[i] = row[static_cast<size_t>(col)];
      continue;
    }
    if (item.aggregate == Aggregate::kCount) {
      // COUNT(*) has no source column and counts the row; COUNT(x) counts it only if x is not
      // null. The test for a negative index has to come first, since it guards the lookup in row.
      if (col < 0 || !row[static_cast<size_t>(col)].is_null()) ++group->counts[i];
      continue;
    }
    const jet::Value& v = row[static_cast<size_t>(col)];
    // Nulls and long values take no part in MIN and MAX. If a group has nothing else, its result
    // stays null.
    if (v.is_null() || v.kind() == jet::ValueKind::kLongValue) continue;
    jet::Value& acc = group->accumulators[i];
    // The comparison is strict, so the first of several equal values is kept. MIN over 5, NULL, 3,
    // 3 takes 5, skips the null, moves to 3 and stays with that first 3.
    const int cmp = acc.is_null() ? 0 : CompareCells(v, acc);
    if (acc.is_null() || (item.aggregate == Aggregate::kMax ? cmp > 0 : cmp < 0)) acc = v;
  }
}

// A group's result row (its counts filled in); the group is spent.
std::vector<jet::Value> GroupResult(const SelectStatement& select, Group* group) {
  for (size_t i = 0; i < select.items.size(); ++i) {
    if (select.items[i].aggregate == Aggregate::kCount) {
      group->accumulators[i] = jet::Value::Int32(static_cast<int32_t>(group->counts[i]));
    }
  }
  return std::move(group->accumulators);
}

// Groups in the order of their key: NULL first, text under the General
// sort order, so 'abc' and 'ABC' are one group as Jet makes them.
struct GroupKeyLess {
  // Compares column by column, and the first difference decides. It assumes that both keys have
  // the same length, which holds because RunSelect builds each one from the same group_columns.
  bool operator()(const std::vector<jet::Value>& a, const std::vector<jet::Value>& b) const {
    for (size_t k = 0; k < a.size(); ++k) {
      const int c = OrderNullsFirst(a[k], b[k]);
      if (c != 0) return c < 0;
    }
    return false;
  }
};
using Groups = std::map<std::vector<jet::Value>, Group, GroupKeyLess>;

// The result rows of the groups, in key order; their ORDER BY keys go to
// *full_rows.
void GroupRows(const SelectStatement& select, const std::vector<size_t>& order_columns,
               const std::vector<size_t>& group_columns, Groups* groups, QueryResult* out,
               std::vector<std::vector<jet::Value>>* full_rows) {
  for (auto& [key, group] : *groups) {
    if (!order_columns.empty()) {
      // ORDER BY names grouped columns only (the parser checks).
      std::vector<jet::Value> keys;
      for (size_t c : order_columns) {
        // Translates a table column into its place in the group key. With GROUP BY a, b ORDER BY
        // b, the column is found at k = 1, so key[1] is the sort value. A column that is not found
        // would give k equal to the key's size, and a null is used instead.
        const size_t k = static_cast<size_t>(
            std::find(group_columns.begin(), group_columns.end(), c) - group_columns.begin());
        keys.push_back(k < key.size() ? key[k] : jet::Value::Null());
      }
      full_rows->push_back(std::move(keys));
    }
    // Each group adds its sort keys and its row in the same turn, so full_rows[i] belongs to
    // rows[i], as OrderRows requires.
    out->rows.push_back(GroupResult(select, &group));
  }
  // TOP is applied here only if no sorting follows. With ORDER BY, cutting now would drop groups
  // before their final order is known, so OrderRows does it.
  if (order_columns.empty() && select.top > 0 && out->rows.size() > select.top) {
    out->rows.resize(static_cast<size_t>(select.top));
  }
}

// Puts the result rows in ORDER BY order (full_rows[i] holds row i's keys)
// and applies TOP, keeping the rows that tie with the last one kept.
void OrderRows(const SelectStatement& select, const std::vector<std::vector<jet::Value>>& full_rows,
               QueryResult* out) {
  // Indexes are sorted in place of the rows, so rows, sort keys and row ids stay matched without
  // being moved during the sort.
  std::vector<size_t> permutation(out->rows.size());
  std::iota(permutation.begin(), permutation.end(), size_t{0});
  auto order = [&](size_t a, size_t b) {
    for (size_t k = 0; k < select.order_by.size(); ++k) {
      int c = OrderNullsFirst(full_rows[a][k], full_rows[b][k]);
      // Flipping the sign reverses the place of nulls too, so they come last in a descending term.
      if (select.order_by[k].descending) c = -c;
      if (c != 0) return c;
    }
    return 0;
  };
  // The stable sort leaves rows with equal keys in the order in which they were read, or in key
  // order for groups.
  std::stable_sort(permutation.begin(), permutation.end(),
                   [&](size_t a, size_t b) { return order(a, b) < 0; });
  if (select.top > 0 && select.top < permutation.size()) {
    // Jet's TOP keeps the rows that tie with the last one kept.
    size_t keep = static_cast<size_t>(select.top);
    // With TOP 2 over the sorted keys 1, 2, 2, 3, keep starts at 2. The third key equals the
    // second, so keep grows to 3; the fourth differs and three rows remain.
    while (keep < permutation.size() && order(permutation[keep - 1], permutation[keep]) == 0) {
      ++keep;
    }
    permutation.resize(keep);
  }
  std::vector<std::vector<jet::Value>> rows;
  std::vector<jet::RowId> ids;
  rows.reserve(permutation.size());
  // The permutation names no row twice, so each row can be moved out and not copied. Grouped
  // results have no row ids, because a group does not stand for one stored row, and their list
  // stays empty.
  for (size_t p : permutation) {
    rows.push_back(std::move(out->rows[p]));
    if (!out->row_ids.empty()) ids.push_back(out->row_ids[p]);
  }
  out->rows = std::move(rows);
  out->row_ids = std::move(ids);
}

}  // namespace

// Without a writer, the executor's own no_writer_ is used, so writer_ is not null and the change
// methods call it without a check.
Executor::Executor(jet::Database* db, WriteTarget* writer)
    : db_(db), writer_(writer != nullptr ? writer : &no_writer_) {}

// A missing table is reported at the name in the statement. Other engine failures keep their code
// and message and have the statement appended.
Status Executor::GetTable(const Name& name, std::string_view text,
                          std::shared_ptr<const jet::TableDef>* out) {
  Status s = db_->GetTable(name.text, out);
  if (s.code() == StatusCode::kNotFound) {
    return Fault(StatusCode::kNotFound, "unknown table", name, "", text);
  }
  return InStatement(s, text);
}

// Looks for the exact text among the kept statements before parsing. Texts that differ in spacing
// or case are separate entries. The shared pointer lets a caller go on using a statement after it
// has been dropped from the list.
Status Executor::Parse(std::string_view text, std::shared_ptr<const Statement>* out) {
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].text != text) continue;
    // Moves the match to the front and shifts those before it back by one: with A, B, C and a
    // match on C, the order becomes C, A, B. The last entry is thus the one unused for longest.
    std::rotate(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(i),
                kept_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    *out = kept_.front().statement;
    return Status::Ok();
  }
  auto parsed = std::make_shared<Statement>();
  PLATFORM_RETURN_IF_ERROR(ParseStatement(text, parsed.get()));
  // Text without parameters carries its values in itself and is seldom run
  // twice: only statements with `?` are kept.
  if (parsed->parameter_count > 0) {
    // A full list gives up its least recently used entry before the new one goes in at the front.
    if (kept_.size() == kKeptStatements) kept_.pop_back();
    kept_.insert(kept_.begin(), KeptStatement{std::string(text), parsed});
  }
  *out = std::move(parsed);
  return Status::Ok();
}

// Accepts only a SELECT, and refuses other statements before binding parameters, so no change can
// be made through this path.
Status Executor::Query(std::string_view text, const std::vector<Datum>& parameters,
                       QueryResult* out) {
  std::shared_ptr<const Statement> statement;
  PLATFORM_RETURN_IF_ERROR(Parse(text, &statement));
  const auto* select = std::get_if<SelectStatement>(&statement->body);
  if (select == nullptr) {
    return Status::InvalidArgument("statement yields no rows (not a SELECT) in: " +
                                   Excerpt(text, kMaxStatementExcerpt));
  }
  ParameterValues bound;
  PLATFORM_RETURN_IF_ERROR(BindParameters(*statement, parameters, &bound));
  return RunSelect(*select, text, bound, out);
}

Status Executor::Execute(std::string_view text, const std::vector<Datum>& parameters,
                         ChangeResult* out) {
  std::shared_ptr<const Statement> statement;
  PLATFORM_RETURN_IF_ERROR(Parse(text, &statement));
  ParameterValues bound;
  PLATFORM_RETURN_IF_ERROR(BindParameters(*statement, parameters, &bound));
  // A SELECT is run in full, so its errors still appear, but its rows are dropped and only the
  // plan is returned.
  if (const auto* select = std::get_if<SelectStatement>(&statement->body)) {
    QueryResult rows;
    PLATFORM_RETURN_IF_ERROR(RunSelect(*select, text, bound, &rows));
    *out = ChangeResult{};
    out->plan = rows.plan;
    return Status::Ok();
  }
  return RunChange(*statement, text, bound, out);
}

Status Executor::RunSelect(const SelectStatement& select, std::string_view text,
                           const ParameterValues& parameters, QueryResult* out) {
  // Values still missing are reported before the table is looked up or a page is read.
  PLATFORM_RETURN_IF_ERROR(parameters.CheckComplete());
  *out = QueryResult{};
  // The database's counter keeps running across statements, so the cost of this one is the
  // difference between two readings.
  const uint64_t reads_before = db_->page_reads();
  PLATFORM_RETURN_IF_ERROR(GetTable(select.table, text, &out->table));
  const jet::TableDef& table = *out->table;
  const bool aggregate = select.is_aggregate();
  PLATFORM_RETURN_IF_ERROR(ResultColumns(select, table, text, out));
  std::vector<size_t> order_columns;
  std::vector<size_t> group_columns;
  PLATFORM_RETURN_IF_ERROR(KeyColumns(select, table, text, &order_columns, &group_columns));

  // A lone MIN or MAX over the whole table may be answered from one end of an index. A condition
  // or grouping rules this out, since the end entry might not belong to the answer. If done stays
  // false, out has gained no rows and the ordinary scan below runs.
  if (aggregate && !select.is_grouped() && !select.where) {
    bool done = false;
    PLATFORM_RETURN_IF_ERROR(InStatement(ExtremeFromIndex(select, out, &done), text));
    if (done) {
      out->page_reads = db_->page_reads() - reads_before;
      return Status::Ok();
    }
  }

  BoundCondition where;
  if (select.where) {
    PLATFORM_RETURN_IF_ERROR(BindCondition(*select.where, table, parameters, text, &where));
  }
  out->plan = ChooseAccess(table, select.where ? &where : nullptr);
  std::unique_ptr<RowStream> source;
  PLATFORM_RETURN_IF_ERROR(InStatement(
      RowStream::Open(db_, out->table, &out->plan, jet::ReadOptions::LoadMemo(), &source), text));

  Groups groups;
  // Used for aggregates without GROUP BY. It exists even if no row matches, so such a query still
  // returns one row, with 0 for COUNT and NULL for MIN and MAX.
  Group total = NewGroup(out->columns.size());
  std::vector<std::vector<jet::Value>> full_rows;  // for ORDER BY
  bool has_row = false;
  Status s;
  // The loop ends on an error, at the end of the rows or once TOP is satisfied. The status is kept
  // in s and checked after the loop, so an error is not mistaken for the end.
  while ((s = source->Next(&has_row)).ok() && has_row) {
    const std::vector<jet::Value>& row = source->values();
    // Only kTrue keeps a row; a condition whose result is anything else drops it.
    if (select.where && Evaluate(where, row) != Truth::kTrue) continue;
    if (select.is_grouped()) {
      std::vector<jet::Value> key;
      key.reserve(group_columns.size());
      for (size_t c : group_columns) key.push_back(row[c]);
      // The group is looked up first, so the key is moved into the map and new accumulators are
      // made only for a key not met before.
      auto it = groups.find(key);
      if (it == groups.end()) it = groups.emplace(std::move(key), NewGroup(out->columns.size())).first;
      Accumulate(select, out->source_columns, row, &it->second);
      continue;
    }
    if (aggregate) {
      Accumulate(select, out->source_columns, row, &total);
      continue;
    }
    std::vector<jet::Value> projected;
    projected.reserve(out->source_columns.size());
    for (int col : out->source_columns) projected.push_back(row[static_cast<size_t>(col)]);
    if (!order_columns.empty()) {
      // Sort keys come from the full row and not from the projected one, which may lack the
      // columns that ORDER BY names.
      std::vector<jet::Value> keys;
      for (size_t c : order_columns) keys.push_back(row[c]);
      full_rows.push_back(std::move(keys));
    }
    out->rows.push_back(std::move(projected));
    out->row_ids.push_back(source->row_id());
    // TOP without ORDER BY: the first n rows read are the answer.
    if (select.top > 0 && order_columns.empty() && out->rows.size() >= select.top) break;
  }
  PLATFORM_RETURN_IF_ERROR(InStatement(s, text));

  if (select.is_grouped()) {
    GroupRows(select, order_columns, group_columns, &groups, out, &full_rows);
  } else if (aggregate) {
    out->rows.push_back(GroupResult(select, &total));
  }
  if (!order_columns.empty()) OrderRows(select, full_rows, out);
  out->page_reads = db_->page_reads() - reads_before;
  return Status::Ok();
}

// Answers a single MIN or MAX from an index. Each early Ok with *done still false means that the
// shortcut does not apply and the caller should scan; errors are returned as such. out is changed
// only once the answer is certain.
Status Executor::ExtremeFromIndex(const SelectStatement& select, QueryResult* out, bool* done) {
  *done = false;
  if (select.items.size() != 1 || out->source_columns.size() != 1) return Status::Ok();
  const Aggregate aggregate = select.items[0].aggregate;
  if (aggregate != Aggregate::kMax && aggregate != Aggregate::kMin) return Status::Ok();
  if (out->source_columns[0] < 0) return Status::Ok();
  const size_t column = static_cast<size_t>(out->source_columns[0]);
  const jet::TableDef& table = *out->table;
  // Numbers and dates only: their keys order exactly as their values (text
  // keys fold case, so equal keys could stand for different values). Yes/No
  // and Decimal columns take no such index here.
  const jet::ColumnType type = table.columns[column].type;
  if (!jet::IsNumericType(type) || type == jet::ColumnType::kBoolean ||
      type == jet::ColumnType::kDecimal) {
    return Status::Ok();
  }
  // The first index that starts with the column will do, whatever columns follow, because its
  // entries are ordered by the leading column first.
  const jet::LogicalIndexDef* chosen = nullptr;
  for (const jet::LogicalIndexDef& logical : table.indexes) {
    const jet::RealIndexDef& real = table.RealIndexOf(logical);
    if (!real.columns.empty() && real.columns[0].column == column) {
      chosen = &logical;
      break;
    }
  }
  if (chosen == nullptr) return Status::Ok();
  const bool ascending = table.RealIndexOf(*chosen).columns[0].ascending;
  std::unique_ptr<jet::IndexScan> scan;
  Status s = jet::IndexScan::Open(db_, out->table, *chosen, &scan);
  // An index that cannot be scanned this way is no failure of the query, so the caller falls back
  // to reading the rows.
  if (s.code() == StatusCode::kNotSupported) return Status::Ok();
  PLATFORM_RETURN_IF_ERROR(s);
  // Nulls key first in an ascending column and last in a descending one.
  const bool from_last = (aggregate == Aggregate::kMax) == ascending;
  jet::Value result = jet::Value::Null();
  bool has = false;
  // MAX on an ascending index and MIN on a descending one lie at the last entry; the other two
  // combinations lie at the first. On an ascending index holding NULL, 3, 7, MAX reads 7 from the
  // end, while MIN starts at the front and steps over the null to 3.
  if (from_last) {
    PLATFORM_RETURN_IF_ERROR(scan->SeekLast());
    PLATFORM_RETURN_IF_ERROR(scan->Next(&has));
    // If there is no entry, the result stays null. For an ascending index that is the right MAX of
    // no values, and a null in the last entry likewise means that there is nothing greater.
    if (has) result = scan->values()[column];
    // MIN over a descending column ends in its nulls: only a scan knows.
    if (result.is_null() && !ascending) return Status::Ok();
  } else {
    PLATFORM_RETURN_IF_ERROR(scan->SeekFirst());
    // Stops at the first entry with a value. If there are only nulls, the scan runs to its end and
    // the answer is NULL.
    while ((s = scan->Next(&has)).ok() && has) {
      if (!scan->values()[column].is_null()) {
        result = scan->values()[column];
        break;
      }
    }
    PLATFORM_RETURN_IF_ERROR(s);
  }
  out->plan = AccessPlan{};
  out->plan.kind = AccessPlan::Kind::kIndexEnd;
  out->plan.index = chosen->name;
  out->rows.push_back({std::move(result)});
  *done = true;
  return Status::Ok();
}

// Dispatches on the kind of statement after resetting *out, so the handlers can return early with
// a clean result. Kinds not matched here go to RunDefinition.
Status Executor::RunChange(const Statement& statement, std::string_view text,
                           const ParameterValues& parameters, ChangeResult* out) {
  PLATFORM_RETURN_IF_ERROR(parameters.CheckComplete());
  *out = ChangeResult{};
  if (const auto* s = std::get_if<SelectStatement>(&statement.body)) {
    QueryResult rows;
    PLATFORM_RETURN_IF_ERROR(RunSelect(*s, text, parameters, &rows));
    out->plan = rows.plan;
    return Status::Ok();
  }
  if (const auto* s = std::get_if<InsertStatement>(&statement.body)) {
    return RunInsert(*s, text, parameters, out);
  }
  if (const auto* s = std::get_if<UpdateStatement>(&statement.body)) {
    return RunUpdate(*s, text, parameters, out);
  }
  if (const auto* s = std::get_if<DeleteStatement>(&statement.body)) {
    return RunDelete(*s, text, parameters, out);
  }
  return RunDefinition(statement, text, out);
}

// Gathers the ids of the matching rows without changing them, for UPDATE and DELETE alike. Without
// a condition every row is taken. After an error, ids may hold part of the list, so callers must
// check the status before using it.
Status Executor::CollectRows(const jet::TableDef& table,
                             std::shared_ptr<const jet::TableDef> shared,
                             const std::optional<Condition>& where, std::string_view text,
                             const ParameterValues& parameters, std::vector<jet::RowId>* ids,
                             AccessPlan* plan) {
  BoundCondition bound;
  if (where) PLATFORM_RETURN_IF_ERROR(BindCondition(*where, table, parameters, text, &bound));
  *plan = ChooseAccess(table, where ? &bound : nullptr);
  std::unique_ptr<RowStream> source;
  PLATFORM_RETURN_IF_ERROR(InStatement(
      RowStream::Open(db_, std::move(shared), plan, jet::ReadOptions::LoadMemo(), &source), text));
  bool has_row = false;
  Status s;
  while ((s = source->Next(&has_row)).ok() && has_row) {
    if (!where || Evaluate(bound, source->values()) == Truth::kTrue) ids->push_back(source->row_id());
  }
  return InStatement(s, text);
}

Status Executor::RunInsert(const InsertStatement& s, std::string_view text,
                           const ParameterValues& parameters, ChangeResult* out) {
  std::shared_ptr<const jet::TableDef> table;
  PLATFORM_RETURN_IF_ERROR(GetTable(s.table, text, &table));
  // One slot per table column, all empty at first. Slots the statement does not fill are still
  // empty when the writer gets the row, and EngineWriter turns them into NULL.
  InsertRow row(table->columns.size());
  std::vector<size_t> targets;
  if (s.columns.empty()) {
    // Without a column list, values go to columns from the left. Fewer values than columns are
    // accepted and leave the remaining slots empty; more are refused.
    if (s.values.size() > table->columns.size()) {
      return Fault(StatusCode::kInvalidArgument, "too many values for table", s.table,
                   std::to_string(s.values.size()) + " values, " +
                       std::to_string(table->columns.size()) + " columns",
                   text);
    }
    for (size_t i = 0; i < s.values.size(); ++i) targets.push_back(i);
  } else {
    // Duplicates are found by column index, so two spellings that resolve to the same column count
    // as one.
    std::set<size_t> seen;
    for (const Name& name : s.columns) {
      size_t at = 0;
      PLATFORM_RETURN_IF_ERROR(ResolveColumn(*table, name, text, &at));
      if (!seen.insert(at).second) {
        return Fault(StatusCode::kInvalidArgument, "column named twice", name, "", text);
      }
      targets.push_back(at);
    }
  }
  // Value i goes to column targets[i]. If a is column 0 and b is column 1, INSERT INTO t (b, a)
  // VALUES (1, 2) has targets 1, 0 and puts 2 in row[0] and 1 in row[1]. All conversions finish
  // before the transaction, so a type mismatch does not open one.
  for (size_t i = 0; i < targets.size(); ++i) {
    jet::Value v;
    PLATFORM_RETURN_IF_ERROR(
        ConvertFor(s.values[i], table->columns[targets[i]], parameters, text, &v));
    row[targets[i]] = std::move(v);
  }
  Status st = InTransaction([&]() {
    jet::RowId id;
    return writer_->Insert(*table, row, &id);
  });
  PLATFORM_RETURN_IF_ERROR(InStatement(st, text));
  out->rows = 1;
  return Status::Ok();
}

Status Executor::RunUpdate(const UpdateStatement& s, std::string_view text,
                           const ParameterValues& parameters, ChangeResult* out) {
  std::shared_ptr<const jet::TableDef> table;
  PLATFORM_RETURN_IF_ERROR(GetTable(s.table, text, &table));
  RowChanges changes;
  // Values are converted once and reused for each row. A mismatch therefore fails the statement
  // even if no row matches the condition.
  for (const Assignment& a : s.assignments) {
    size_t at = 0;
    PLATFORM_RETURN_IF_ERROR(ResolveColumn(*table, a.column, text, &at));
    jet::Value v;
    PLATFORM_RETURN_IF_ERROR(ConvertFor(a.value, table->columns[at], parameters, text, &v));
    changes.emplace_back(at, std::move(v));
  }
  // Every row id first: a change to the indexed column the condition reads
  // through cannot bring a row back into the walk.
  std::vector<jet::RowId> ids;
  PLATFORM_RETURN_IF_ERROR(CollectRows(*table, table, s.where, text, parameters, &ids, &out->plan));
  // If nothing matched, the writer is not called at all and the result keeps its plan.
  if (ids.empty()) return Status::Ok();
  Status st = InTransaction([&]() {
    // The first failing row ends the lambda with its status, so InTransaction sees the failure and
    // later rows are not tried.
    for (const jet::RowId& id : ids) PLATFORM_RETURN_IF_ERROR(writer_->Update(*table, id, changes));
    return Status::Ok();
  });
  PLATFORM_RETURN_IF_ERROR(InStatement(st, text));
  out->rows = ids.size();
  return Status::Ok();
}

Status Executor::RunDelete(const DeleteStatement& s, std::string_view text,
                           const ParameterValues& parameters, ChangeResult* out) {
  std::shared_ptr<const jet::TableDef> table;
  PLATFORM_RETURN_IF_ERROR(GetTable(s.table, text, &table));
  // As in RunUpdate, the walk finishes before the first write, so deleting rows does not disturb
  // the scan that finds them.
  std::vector<jet::RowId> ids;
  PLATFORM_RETURN_IF_ERROR(CollectRows(*table, table, s.where, text, parameters, &ids, &out->plan));
  if (ids.empty()) return Status::Ok();
  Status st = InTransaction([&]() {
    for (const jet::RowId& id : ids) PLATFORM_RETURN_IF_ERROR(writer_->Delete(*table, id));
    return Status::Ok();
  });
  PLATFORM_RETURN_IF_ERROR(InStatement(st, text));
  out->rows = ids.size();
  return Status::Ok();
}

// Checks names against the current schema before a transaction is started, so that these faults
// can point into the statement. The writer then does the work inside InTransaction.
Status Executor::RunDefinition(const Statement& statement, std::string_view text,
                               ChangeResult* out) {
  out->rows = 0;
  if (const auto* s = std::get_if<CreateTableStatement>(&statement.body)) {
    std::shared_ptr<const jet::TableDef> existing;
    // Only a successful lookup means that the name is taken. With any other outcome the writer
    // goes ahead and reports problems of its own.
    if (db_->GetTable(s->table.text, &existing).ok()) {
      return Fault(StatusCode::kAlreadyExists, "table already exists:", s->table, "", text);
    }
    return InStatement(InTransaction([&]() { return writer_->CreateTable(*s); }), text);
  }
  if (const auto* s = std::get_if<CreateIndexStatement>(&statement.body)) {
    std::shared_ptr<const jet::TableDef> table;
    PLATFORM_RETURN_IF_ERROR(GetTable(s->table, text, &table));
    // The resolved index is not used; the loop is there to report an unknown column at its place
    // in the statement.
    for (const IndexColumn& c : s->columns) {
      size_t at = 0;
      PLATFORM_RETURN_IF_ERROR(ResolveColumn(*table, c.column, text, &at));
    }
    if (table->FindIndex(s->index.text) != nullptr) {
      return Fault(StatusCode::kAlreadyExists, "index already exists:", s->index,
                   "on table " + table->name, text);
    }
    return InStatement(InTransaction([&]() { return writer_->CreateIndex(*table, *s); }), text);
  }
  if (const auto* s = std::get_if<DropTableStatement>(&statement.body)) {
    std::shared_ptr<const jet::TableDef> table;
    PLATFORM_RETURN_IF_ERROR(GetTable(s->table, text, &table));
    return InStatement(InTransaction([&]() { return writer_->DropTable(*table); }), text);
  }
  if (const auto* s = std::get_if<DropIndexStatement>(&statement.body)) {
    std::shared_ptr<const jet::TableDef> table;
    PLATFORM_RETURN_IF_ERROR(GetTable(s->table, text, &table));
    if (table->FindIndex(s->index.text) == nullptr) {
      return Fault(StatusCode::kNotFound, "unknown index", s->index, "on table " + table->name,
                   text);
    }
    return InStatement(
        InTransaction([&]() { return writer_->DropIndex(*table, s->index.text); }), text);
  }
  return Status::InvalidArgument("statement kind not handled in: " +
                                 Excerpt(text, kMaxStatementExcerpt));
}

// Changes one row by its id without any SQL text, so errors are returned without a statement
// attached. The changes name columns by index, as those built in RunUpdate do.
Status Executor::UpdateRow(const jet::TableDef& table, jet::RowId id, const RowChanges& changes) {
  return InTransaction([&]() { return writer_->Update(table, id, changes); });
}

}  // namespace sql
