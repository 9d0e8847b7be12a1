// The parse tree of one statement of the SQL subset.
//
// Plain values: copyable, comparable with ==, owning all their text. Names
// and values remember their byte position in the statement so that the
// executor can point at them in its errors (see sql/error.h); positions take
// no part in ==, so a statement printed and parsed again compares equal.
//
// What a tree can express is exactly what the parser accepts:
//   SELECT [TOP n] * | item, ... FROM table [WHERE cond] [GROUP BY col, ...]
//     [ORDER BY col [ASC|DESC], ...]
//     item: col [AS name] | MAX(col) | MIN(col) | COUNT(col) | COUNT(*), each [AS name]
//   INSERT INTO table [(col, ...)] VALUES (value, ...)
//   UPDATE table SET col = value, ... [WHERE cond]
//   DELETE [*] FROM table [WHERE cond]
//   CREATE TABLE table (column definition | table constraint, ...)
//   CREATE [UNIQUE] INDEX name ON table (col [ASC|DESC], ...)
//     [WITH PRIMARY | WITH DISALLOW NULL | WITH IGNORE NULL]
//   DROP TABLE table
//   DROP INDEX name ON table
//   value: literal | NULL | ?    (a date literal #...# is the text 'YYYY-MM-DD HH:MM:SS')
//   cond: col op value | value op col | col IS [NOT] NULL | NOT cond
//         | col [NOT] LIKE value | col [NOT] IN (value, ...)
//         | col [NOT] BETWEEN value AND value
//         | cond AND cond | cond OR cond | (cond)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sql/datum.h"

namespace sql {

// A table, column, index or constraint name, brackets removed, bytes as
// written. Names are matched without regard to case by the executor; ==
// here compares the bytes.
struct Name {
  std::string text;
  size_t position = 0;

  friend bool operator==(const Name& a, const Name& b) { return a.text == b.text; }
};

// A value in a statement: a literal (NULL included) or a `?` parameter.
struct ValueExpr {
  bool is_parameter = false;
  // The parameter's number: 0 for the first `?` of the statement, in text order.
  size_t parameter = 0;
  // The literal when !is_parameter.
  Datum literal;
  size_t position = 0;

  friend bool operator==(const ValueExpr& a, const ValueExpr& b) {
    return a.is_parameter == b.is_parameter && a.parameter == b.parameter && a.literal == b.literal;
  }
};

enum class CompareOp { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

// "=", "<>", "<", "<=", ">", ">=".
const char* CompareOpSymbol(CompareOp op);
// The operator that gives the same result with the operands swapped (< becomes >).
CompareOp Mirror(CompareOp op);

// A column compared with a value. `op` is as written; when the value was
// written first (5 < id), value_first is set and ColumnOp() gives the
// operator that reads "column op value" (id > 5).
struct Comparison {
  Name column;
  CompareOp op = CompareOp::kEqual;
  ValueExpr value;
  bool value_first = false;

  CompareOp ColumnOp() const { return value_first ? Mirror(op) : op; }
  friend bool operator==(const Comparison&, const Comparison&) = default;
};

// col IS NULL, or col IS NOT NULL when negated.
struct NullTest {
  Name column;
  bool negated = false;

  friend bool operator==(const NullTest&, const NullTest&) = default;
};

// col [NOT] LIKE pattern, col [NOT] IN (v, ...), col [NOT] BETWEEN low AND high.
// values: the pattern; the list (1 to kMaxInValues); low and high.
struct ColumnPredicate {
  Name column;
  bool negated = false;
  std::vector<ValueExpr> values;

  friend bool operator==(const ColumnPredicate&, const ColumnPredicate&) = default;
};

// The most values an IN list takes.
inline constexpr size_t kMaxInValues = 1000;

// A search condition. AND and OR hold two or more children and never a
// child of their own kind (a AND (b AND c) is one AND of three); NOT holds
// one child. Nesting is at most kMaxConditionDepth (sql/parser.h) deep.
struct Condition {
  enum class Kind { kComparison, kNullTest, kAnd, kOr, kNot, kLike, kIn, kBetween };

  Kind kind = Kind::kComparison;
  Comparison comparison;            // kComparison
  NullTest null_test;               // kNullTest
  ColumnPredicate predicate;        // kLike, kIn, kBetween
  std::vector<Condition> children;  // kAnd, kOr, kNot

  friend bool operator==(const Condition&, const Condition&) = default;
};

enum class Aggregate { kNone, kMax, kMin, kCount };

struct SelectItem {
  Aggregate aggregate = Aggregate::kNone;
  // The column; empty text for COUNT(*).
  Name column;
  std::optional<Name> alias;

  friend bool operator==(const SelectItem&, const SelectItem&) = default;
};

struct OrderTerm {
  Name column;
  bool descending = false;

  friend bool operator==(const OrderTerm&, const OrderTerm&) = default;
};

// Either all columns, or plain columns, or aggregates only (one result row,
// no ORDER BY), or with GROUP BY the grouped columns and aggregates (a row
// per group, ORDER BY on grouped columns only): the parser refuses the rest.
struct SelectStatement {
  // TOP n: at most n rows (1 or more), and with ORDER BY also the rows that
  // tie with the n-th on every ORDER BY column, as Jet gives them. 0: all rows.
  uint64_t top = 0;
  bool all_columns = false;
  std::vector<SelectItem> items;  // empty when all_columns
  Name table;
  std::optional<Condition> where;
  // GROUP BY: 1 to kMaxIndexColumns columns, no column twice.
  std::vector<Name> group_by;
  std::vector<OrderTerm> order_by;

  // True when some item is an aggregate.
  bool is_aggregate() const {
    for (const SelectItem& item : items) {
      if (item.aggregate != Aggregate::kNone) return true;
    }
    return false;
  }
  bool is_grouped() const { return !group_by.empty(); }
  friend bool operator==(const SelectStatement&, const SelectStatement&) = default;
};

// With a column list, values has as many entries as columns (the parser
// checks); without one, the values fill the table's columns in order.
// At most kMaxColumns of each.
struct InsertStatement {
  Name table;
  std::vector<Name> columns;
  std::vector<ValueExpr> values;

  friend bool operator==(const InsertStatement&, const InsertStatement&) = default;
};

struct Assignment {
  Name column;
  ValueExpr value;

  friend bool operator==(const Assignment&, const Assignment&) = default;
};

struct UpdateStatement {
  Name table;
  std::vector<Assignment> assignments;  // 1 to kMaxColumns; no column twice
  std::optional<Condition> where;

  friend bool operator==(const UpdateStatement&, const UpdateStatement&) = default;
};

struct DeleteStatement {
  Name table;
  std::optional<Condition> where;

  friend bool operator==(const DeleteStatement&, const DeleteStatement&) = default;
};

// The column types of a Jet 4 table. Each has one canonical SQL name
// (ColumnTypeName); the parser also takes Jet's synonyms.
enum class ColumnType {
  kBoolean,     // BIT, YESNO, LOGICAL, LOGICAL1, BOOLEAN
  kByte,        // BYTE, TINYINT, INTEGER1
  kInteger,     // SHORT, SMALLINT, INTEGER2 (16 bits)
  kLong,        // LONG, INT, INTEGER, INTEGER4, and COUNTER / AUTOINCREMENT
  kCurrency,    // CURRENCY, MONEY
  kSingle,      // SINGLE, REAL, FLOAT4, IEEESINGLE
  kDouble,      // DOUBLE [PRECISION], FLOAT, FLOAT8, IEEEDOUBLE, NUMBER
  kDateTime,    // DATETIME, DATE, TIME, TIMESTAMP
  kBinary,      // BINARY(n), VARBINARY(n), BINARY VARYING
  kText,        // TEXT(n), CHAR, VARCHAR, CHARACTER [VARYING], STRING, ...
  kLongBinary,  // LONGBINARY, OLEOBJECT, GENERAL, IMAGE
  kMemo,        // MEMO, LONGTEXT, LONGCHAR, NOTE, NTEXT, and TEXT without a size
  kGuid,        // GUID, UNIQUEIDENTIFIER
  kDecimal,     // DECIMAL(p, s), NUMERIC, DEC
};

// The canonical name: BIT, BYTE, SHORT, LONG, CURRENCY, SINGLE, DOUBLE,
// DATETIME, BINARY, TEXT, LONGBINARY, MEMO, GUID, DECIMAL.
const char* ColumnTypeName(ColumnType type);

// Limits of the sized types.
inline constexpr uint32_t kMaxTextLength = 255;      // characters
inline constexpr uint32_t kDefaultTextLength = 255;  // CHAR, VARCHAR without a size
inline constexpr uint32_t kMaxBinaryLength = 510;    // bytes; also the default
inline constexpr uint32_t kMaxDecimalPrecision = 28;
inline constexpr uint32_t kDefaultDecimalPrecision = 18;

// Jet's limits on columns: per table (and so per INSERT or UPDATE), and per index.
inline constexpr size_t kMaxColumns = 255;
inline constexpr size_t kMaxIndexColumns = 10;

enum class KeyKind { kNone, kPrimaryKey, kUnique };

struct ColumnDefinition {
  Name name;
  ColumnType type = ColumnType::kLong;
  // kText: characters (1..255); kBinary: bytes (1..510); otherwise 0.
  uint32_t size = 0;
  // kDecimal only: precision 1..28, scale 0..precision.
  uint32_t precision = 0;
  uint32_t scale = 0;
  // COUNTER / AUTOINCREMENT: a kLong whose value the engine assigns,
  // starting at seed and stepping by increment.
  bool auto_increment = false;
  int64_t seed = 1;
  int64_t increment = 1;
  bool not_null = false;
  // WITH COMPRESSION (kText and kMemo only): asks for Jet's compressed form
  // of text. EngineWriter does not pass it on (jet::NewColumn has no such flag).
  bool compressed = false;
  // A literal (never a parameter), or none.
  std::optional<Datum> default_value;
  // PRIMARY KEY or UNIQUE on this column alone, optionally named.
  KeyKind key = KeyKind::kNone;
  std::optional<Name> key_name;

  friend bool operator==(const ColumnDefinition&, const ColumnDefinition&) = default;
};

// [CONSTRAINT name] PRIMARY KEY (col, ...) | [CONSTRAINT name] UNIQUE (col, ...)
struct TableConstraint {
  KeyKind key = KeyKind::kPrimaryKey;  // never kNone
  std::optional<Name> name;
  std::vector<Name> columns;  // 1 to kMaxIndexColumns; no column twice

  friend bool operator==(const TableConstraint&, const TableConstraint&) = default;
};

// At least one and at most kMaxColumns columns; no column name twice; at
// most one primary key over the columns and the table constraints together.
struct CreateTableStatement {
  Name table;
  std::vector<ColumnDefinition> columns;
  std::vector<TableConstraint> constraints;

  friend bool operator==(const CreateTableStatement&, const CreateTableStatement&) = default;
};

struct IndexColumn {
  Name column;
  bool descending = false;

  friend bool operator==(const IndexColumn&, const IndexColumn&) = default;
};

enum class IndexOption { kNone, kPrimary, kDisallowNull, kIgnoreNull };

struct CreateIndexStatement {
  Name index;
  Name table;
  bool unique = false;
  std::vector<IndexColumn> columns;  // 1 to kMaxIndexColumns; no column twice
  IndexOption option = IndexOption::kNone;

  friend bool operator==(const CreateIndexStatement&, const CreateIndexStatement&) = default;
};

struct DropTableStatement {
  Name table;

  friend bool operator==(const DropTableStatement&, const DropTableStatement&) = default;
};

struct DropIndexStatement {
  Name index;
  Name table;

  friend bool operator==(const DropIndexStatement&, const DropIndexStatement&) = default;
};

using StatementBody = std::variant<SelectStatement, InsertStatement, UpdateStatement,
                                   DeleteStatement, CreateTableStatement, CreateIndexStatement,
                                   DropTableStatement, DropIndexStatement>;

struct Statement {
  StatementBody body;
  // How many `?` the statement holds; they are numbered 0 .. count-1.
  size_t parameter_count = 0;

  friend bool operator==(const Statement&, const Statement&) = default;
};

}  // namespace sql
