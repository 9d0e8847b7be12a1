/*
 * Writes a statement or a condition back out as SQL text. ToSql visits the statement's body with
 * StatementPrinter, whose overloads and helpers append to one shared string from left to right.
 * Names go through QuoteName and values through FormatLiteral, so bracketing and quoting are each
 * decided in one place. The result is a uniform spelling and not the original text: keywords are
 * in capitals, and parentheses, which the tree does not record, are added only where the meaning
 * depends on them.
 */
#include "sql/printer.h"

#include <charconv>
#include <variant>

#include "sql/parser.h"
#include "sql/token.h"

namespace sql {
namespace {

// A parameter loses its number here, so the printer must write values in the order the parser
// reads them; otherwise parsing the output again would number them differently.
std::string FormatValueExpr(const ValueExpr& value) {
  return value.is_parameter ? "?" : FormatLiteral(value.literal);
}

void AppendNameList(const std::vector<Name>& names, std::string* out) {
  *out += '(';
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) *out += ", ";
    *out += QuoteName(names[i].text);
  }
  *out += ')';
}

void AppendCondition(const Condition& condition, std::string* out) {
  switch (condition.kind) {
    case Condition::Kind::kComparison: {
      const Comparison& c = condition.comparison;
      // Both sides are formatted first and then placed by value_first. The operator is printed
      // unchanged, so 5 < a stays 5 < a.
      std::string column = QuoteName(c.column.text);
      std::string value = FormatValueExpr(c.value);
      *out += c.value_first ? value : column;
      *out += ' ';
      *out += CompareOpSymbol(c.op);
      *out += ' ';
      *out += c.value_first ? column : value;
      return;
    }
    case Condition::Kind::kNullTest:
      *out += QuoteName(condition.null_test.column.text);
      *out += condition.null_test.negated ? " IS NOT NULL" : " IS NULL";
      return;
    case Condition::Kind::kLike:
    case Condition::Kind::kIn:
    case Condition::Kind::kBetween: {
      const ColumnPredicate& p = condition.predicate;
      *out += QuoteName(p.column.text);
      if (p.negated) *out += " NOT";
      if (condition.kind == Condition::Kind::kLike) {
        *out += " LIKE ";
        // The parser always gives LIKE one value and BETWEEN two; the size tests here and below
        // keep a tree built by hand from being read out of range.
        if (!p.values.empty()) *out += FormatValueExpr(p.values[0]);
      } else if (condition.kind == Condition::Kind::kBetween) {
        *out += " BETWEEN ";
        if (p.values.size() == 2) {
          *out += FormatValueExpr(p.values[0]) + " AND " + FormatValueExpr(p.values[1]);
        }
      } else {
        *out += " IN (";
        for (size_t i = 0; i < p.values.size(); ++i) {
          if (i > 0) *out += ", ";
          *out += FormatValueExpr(p.values[i]);
        }
        *out += ')';
      }
      return;
    }
    case Condition::Kind::kNot: {
      *out += "NOT ";
      if (condition.children.empty()) return;
      const Condition& child = condition.children[0];
      // NOT binds tighter than AND and OR. Without the parentheses, NOT (a = 1 OR b = 2) would be
      // read back as (NOT a = 1) OR b = 2. A comparison or another NOT needs none.
      bool group = child.kind == Condition::Kind::kAnd || child.kind == Condition::Kind::kOr;
      if (group) *out += '(';
      AppendCondition(child, out);
      if (group) *out += ')';
      return;
    }
    case Condition::Kind::kAnd:
    case Condition::Kind::kOr: {
      bool is_and = condition.kind == Condition::Kind::kAnd;
      // For an AND over a = 1 and an OR of b = 2 and c = 3 this prints a = 1 AND (b = 2 OR c = 3).
      // An AND under an OR stays bare, since AND binds tighter anyway.
      for (size_t i = 0; i < condition.children.size(); ++i) {
        if (i > 0) *out += is_and ? " AND " : " OR ";
        const Condition& child = condition.children[i];
        // OR under AND needs parentheses; so does a node of the parent's own
        // kind, which the parser never makes but a caller might.
        bool group = (is_and && child.kind == Condition::Kind::kOr) || child.kind == condition.kind;
        if (group) *out += '(';
        AppendCondition(child, out);
        if (group) *out += ')';
      }
      return;
    }
  }
}

void AppendWhere(const std::optional<Condition>& where, std::string* out) {
  if (!where) return;
  *out += " WHERE ";
  AppendCondition(*where, out);
}

const char* AggregateName(Aggregate aggregate) {
  switch (aggregate) {
    case Aggregate::kMax: return "MAX";
    case Aggregate::kMin: return "MIN";
    case Aggregate::kCount: return "COUNT";
    case Aggregate::kNone: break;
  }
  return "";
}

// Any kind other than a primary key prints as UNIQUE, so a caller that may hold kNone has to test
// for it first, as the column loop does.
std::string KeyClause(KeyKind key) {
  return key == KeyKind::kPrimaryKey ? "PRIMARY KEY" : "UNIQUE";
}

// std::visit needs an overload for each alternative of the statement body, so adding a statement
// type without one stops the build.
struct StatementPrinter {
  std::string* out;

  void operator()(const SelectStatement& s) const {
    *out += "SELECT ";
    if (s.top > 0) *out += "TOP " + std::to_string(s.top) + ' ';
    if (s.all_columns) {
      *out += '*';
    } else {
      for (size_t i = 0; i < s.items.size(); ++i) {
        const SelectItem& item = s.items[i];
        if (i > 0) *out += ", ";
        // In the aggregate branch, COUNT with an empty column text stands for COUNT(*), which is
        // how ParseSelectItem stores it.
        if (item.aggregate == Aggregate::kNone) {
          *out += QuoteName(item.column.text);
        } else {
          *out += AggregateName(item.aggregate);
          *out += '(';
          *out += item.column.text.empty() && item.aggregate == Aggregate::kCount
                      ? std::string("*")
                      : QuoteName(item.column.text);
          *out += ')';
        }
        if (item.alias) *out += " AS " + QuoteName(item.alias->text);
      }
    }
    *out += " FROM " + QuoteName(s.table.text);
    AppendWhere(s.where, out);
    // The first entry brings the keyword and later ones a comma, so an empty list prints nothing.
    // ORDER BY below works the same way.
    for (size_t i = 0; i < s.group_by.size(); ++i) {
      *out += i == 0 ? " GROUP BY " : ", ";
      *out += QuoteName(s.group_by[i].text);
    }
    for (size_t i = 0; i < s.order_by.size(); ++i) {
      *out += i == 0 ? " ORDER BY " : ", ";
      *out += QuoteName(s.order_by[i].column.text);
      if (s.order_by[i].descending) *out += " DESC";
    }
  }

  void operator()(const InsertStatement& s) const {
    *out += "INSERT INTO " + QuoteName(s.table.text);
    // An empty list is left out altogether, because the parser refuses () after the table name.
    if (!s.columns.empty()) {
      *out += ' ';
      AppendNameList(s.columns, out);
    }
    *out += " VALUES (";
    for (size_t i = 0; i < s.values.size(); ++i) {
      if (i > 0) *out += ", ";
      *out += FormatValueExpr(s.values[i]);
    }
    *out += ')';
  }

  void operator()(const UpdateStatement& s) const {
    *out += "UPDATE " + QuoteName(s.table.text) + " SET ";
    for (size_t i = 0; i < s.assignments.size(); ++i) {
      if (i > 0) *out += ", ";
      *out +=
          QuoteName(s.assignments[i].column.text) + " = " + FormatValueExpr(s.assignments[i].value);
    }
    AppendWhere(s.where, out);
  }

  void operator()(const DeleteStatement& s) const {
    *out += "DELETE FROM " + QuoteName(s.table.text);
    AppendWhere(s.where, out);
  }

  void AppendType(const ColumnDefinition& c) const {
    // An auto-increment column prints as COUNTER whatever its type field holds. Seed and increment
    // appear together unless both are 1: 10 and 5 give COUNTER(10, 5), and 1 and 1 give plain
    // COUNTER.
    if (c.auto_increment) {
      *out += "COUNTER";
      if (c.seed != 1 || c.increment != 1) {
        *out += "(" + std::to_string(c.seed) + ", " + std::to_string(c.increment) + ")";
      }
      return;
    }
    *out += ColumnTypeName(c.type);
    if (c.type == ColumnType::kText || c.type == ColumnType::kBinary) {
      *out += "(" + std::to_string(c.size) + ")";
    } else if (c.type == ColumnType::kDecimal) {
      *out += "(" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
    }
  }

  void operator()(const CreateTableStatement& s) const {
    *out += "CREATE TABLE " + QuoteName(s.table.text) + " (";
    bool first = true;
    for (const ColumnDefinition& c : s.columns) {
      if (!first) *out += ", ";
      first = false;
      *out += QuoteName(c.name.text) + ' ';
      AppendType(c);
      if (c.compressed) *out += " WITH COMPRESSION";
      if (c.not_null) *out += " NOT NULL";
      if (c.default_value) *out += " DEFAULT " + FormatLiteral(*c.default_value);
      if (c.key != KeyKind::kNone) {
        // A constraint name is printed only along with a key; on its own the clause would have
        // nothing to name.
        if (c.key_name) *out += " CONSTRAINT " + QuoteName(c.key_name->text);
        *out += ' ' + KeyClause(c.key);
      }
    }
    // The comma is written before each constraint without a test, which counts on at least one
    // column having been printed.
    for (const TableConstraint& t : s.constraints) {
      *out += ", ";
      if (t.name) *out += "CONSTRAINT " + QuoteName(t.name->text) + ' ';
      *out += KeyClause(t.key) + ' ';
      AppendNameList(t.columns, out);
    }
    *out += ')';
  }

  void operator()(const CreateIndexStatement& s) const {
    *out += s.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    *out += QuoteName(s.index.text) + " ON " + QuoteName(s.table.text) + " (";
    for (size_t i = 0; i < s.columns.size(); ++i) {
      if (i > 0) *out += ", ";
      *out += QuoteName(s.columns[i].column.text);
      if (s.columns[i].descending) *out += " DESC";
    }
    *out += ')';
    switch (s.option) {
      case IndexOption::kNone: break;
      case IndexOption::kPrimary: *out += " WITH PRIMARY"; break;
      case IndexOption::kDisallowNull: *out += " WITH DISALLOW NULL"; break;
      case IndexOption::kIgnoreNull: *out += " WITH IGNORE NULL"; break;
    }
  }

  void operator()(const DropTableStatement& s) const {
    *out += "DROP TABLE " + QuoteName(s.table.text);
  }

  void operator()(const DropIndexStatement& s) const {
    *out += "DROP INDEX " + QuoteName(s.index.text) + " ON " + QuoteName(s.table.text);
  }
};

}  // namespace

std::string QuoteName(const std::string& name) {
  // Both tests are needed: from is a single word but reserved, so it becomes [from], while max is
  // not reserved and stays bare.
  if (IsBareWord(name) && !IsReservedWord(name)) return name;
  return "[" + name + "]";
}

std::string FormatLiteral(const Datum& value) {
  switch (value.type()) {
    case DatumType::kNull: return "NULL";
    case DatumType::kInteger: return std::to_string(value.integer());
    case DatumType::kReal: {
      // Exact digits are printed as they stand, which avoids the rounding that a trip through
      // double would bring.
      if (value.has_exact_digits()) return value.bytes();
      char buffer[32];
      // std::to_chars writes the shortest text that reads back as the same double. That always
      // fits in 32 characters, so the error code is not looked at.
      auto result = std::to_chars(buffer, buffer + sizeof buffer, value.real());
      // Below, 2 becomes 2.0, while 1e+30 already reads as a real. The n in the search set matches
      // inf and nan, which get no .0 either.
      std::string text(buffer, result.ptr);
      // Keep it a real when read back: 2 would come back as an integer.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    }
    case DatumType::kText: return QuoteText(value.bytes());
    case DatumType::kBinary: {
      static const char kHex[] = "0123456789ABCDEF";
      std::string out = "0x";
      for (char c : value.bytes()) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside kHex,
        // hence the cast. The high half comes first, so the byte 175 prints as AF.
        auto byte = static_cast<unsigned char>(c);
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
      return out;
    }
  }
  // Reached only if the type is none of the enumerators above.
  return "NULL";
}

// Gives the bare condition, without WHERE and without parentheses around the whole.
std::string ToSql(const Condition& condition) {
  std::string out;
  AppendCondition(condition, &out);
  return out;
}

std::string ToSql(const Statement& statement) {
  std::string out;
  std::visit(StatementPrinter{&out}, statement.body);
  return out;
}

}  // namespace sql
