#include "sql/parser.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "sql/token.h"

namespace sql {
namespace {

constexpr std::string_view kReservedWords[] = {
    "AND",    "AS",     "ASC",   "BY",    "CONSTRAINT", "CREATE", "DEFAULT", "DELETE",
    "DESC",   "DROP",   "FROM",  "INDEX", "INSERT",     "INTO",   "IS",      "KEY",
    "NOT",    "NULL",   "ON",    "OR",    "ORDER",      "PRIMARY", "SELECT", "SET",
    "TABLE",  "UNIQUE", "UPDATE", "VALUES", "WHERE",    "WITH",
};

// How a type name takes arguments in parentheses.
enum class TypeArgs {
  kNone,        // no parentheses
  kTextOrMemo,  // TEXT(n) is a text column, TEXT alone a memo
  kText,        // optional (n), default kDefaultTextLength
  kBinary,      // optional (n), default kMaxBinaryLength
  kDecimal,     // optional (p) or (p, s)
  kCounter,     // optional (seed, increment)
};

struct TypeSpelling {
  std::string_view words[3];  // upper case; unused trailing words empty
  ColumnType type;
  TypeArgs args;
};

// Jet's type names and synonyms. A longer spelling comes before its prefix.
constexpr TypeSpelling kTypeSpellings[] = {
    {{"TEXT"}, ColumnType::kMemo, TypeArgs::kTextOrMemo},
    {{"CHARACTER", "VARYING"}, ColumnType::kText, TypeArgs::kText},
    {{"CHARACTER"}, ColumnType::kText, TypeArgs::kText},
    {{"CHAR"}, ColumnType::kText, TypeArgs::kText},
    {{"VARCHAR"}, ColumnType::kText, TypeArgs::kText},
    {{"ALPHANUMERIC"}, ColumnType::kText, TypeArgs::kText},
    {{"STRING"}, ColumnType::kText, TypeArgs::kText},
    {{"NCHAR"}, ColumnType::kText, TypeArgs::kText},
    {{"NVARCHAR"}, ColumnType::kText, TypeArgs::kText},
    {{"NATIONAL", "CHARACTER", "VARYING"}, ColumnType::kText, TypeArgs::kText},
    {{"NATIONAL", "CHAR", "VARYING"}, ColumnType::kText, TypeArgs::kText},
    {{"NATIONAL", "CHARACTER"}, ColumnType::kText, TypeArgs::kText},
    {{"NATIONAL", "CHAR"}, ColumnType::kText, TypeArgs::kText},
    {{"MEMO"}, ColumnType::kMemo, TypeArgs::kNone},
    {{"LONGTEXT"}, ColumnType::kMemo, TypeArgs::kNone},
    {{"LONGCHAR"}, ColumnType::kMemo, TypeArgs::kNone},
    {{"NOTE"}, ColumnType::kMemo, TypeArgs::kNone},
    {{"NTEXT"}, ColumnType::kMemo, TypeArgs::kNone},
    {{"BYTE"}, ColumnType::kByte, TypeArgs::kNone},
    {{"TINYINT"}, ColumnType::kByte, TypeArgs::kNone},
    {{"INTEGER1"}, ColumnType::kByte, TypeArgs::kNone},
    {{"SHORT"}, ColumnType::kInteger, TypeArgs::kNone},
    {{"SMALLINT"}, ColumnType::kInteger, TypeArgs::kNone},
    {{"INTEGER2"}, ColumnType::kInteger, TypeArgs::kNone},
    {{"LONG"}, ColumnType::kLong, TypeArgs::kNone},
    {{"INT"}, ColumnType::kLong, TypeArgs::kNone},
    {{"INTEGER"}, ColumnType::kLong, TypeArgs::kNone},
    {{"INTEGER4"}, ColumnType::kLong, TypeArgs::kNone},
    {{"SINGLE"}, ColumnType::kSingle, TypeArgs::kNone},
    {{"REAL"}, ColumnType::kSingle, TypeArgs::kNone},
    {{"FLOAT4"}, ColumnType::kSingle, TypeArgs::kNone},
    {{"IEEESINGLE"}, ColumnType::kSingle, TypeArgs::kNone},
    {{"DOUBLE", "PRECISION"}, ColumnType::kDouble, TypeArgs::kNone},
    {{"DOUBLE"}, ColumnType::kDouble, TypeArgs::kNone},
    {{"FLOAT"}, ColumnType::kDouble, TypeArgs::kNone},
    {{"FLOAT8"}, ColumnType::kDouble, TypeArgs::kNone},
    {{"IEEEDOUBLE"}, ColumnType::kDouble, TypeArgs::kNone},
    {{"NUMBER"}, ColumnType::kDouble, TypeArgs::kNone},
    {{"CURRENCY"}, ColumnType::kCurrency, TypeArgs::kNone},
    {{"MONEY"}, ColumnType::kCurrency, TypeArgs::kNone},
    {{"DATETIME"}, ColumnType::kDateTime, TypeArgs::kNone},
    {{"DATE"}, ColumnType::kDateTime, TypeArgs::kNone},
    {{"TIME"}, ColumnType::kDateTime, TypeArgs::kNone},
    {{"TIMESTAMP"}, ColumnType::kDateTime, TypeArgs::kNone},
    {{"BIT"}, ColumnType::kBoolean, TypeArgs::kNone},
    {{"YESNO"}, ColumnType::kBoolean, TypeArgs::kNone},
    {{"LOGICAL"}, ColumnType::kBoolean, TypeArgs::kNone},
    {{"LOGICAL1"}, ColumnType::kBoolean, TypeArgs::kNone},
    {{"BOOLEAN"}, ColumnType::kBoolean, TypeArgs::kNone},
    {{"GUID"}, ColumnType::kGuid, TypeArgs::kNone},
    {{"UNIQUEIDENTIFIER"}, ColumnType::kGuid, TypeArgs::kNone},
    {{"LONGBINARY"}, ColumnType::kLongBinary, TypeArgs::kNone},
    {{"OLEOBJECT"}, ColumnType::kLongBinary, TypeArgs::kNone},
    {{"GENERAL"}, ColumnType::kLongBinary, TypeArgs::kNone},
    {{"IMAGE"}, ColumnType::kLongBinary, TypeArgs::kNone},
    {{"BINARY", "VARYING"}, ColumnType::kBinary, TypeArgs::kBinary},
    {{"BINARY"}, ColumnType::kBinary, TypeArgs::kBinary},
    {{"VARBINARY"}, ColumnType::kBinary, TypeArgs::kBinary},
    {{"DECIMAL"}, ColumnType::kDecimal, TypeArgs::kDecimal},
    {{"NUMERIC"}, ColumnType::kDecimal, TypeArgs::kDecimal},
    {{"DEC"}, ColumnType::kDecimal, TypeArgs::kDecimal},
    {{"COUNTER"}, ColumnType::kLong, TypeArgs::kCounter},
    {{"AUTOINCREMENT"}, ColumnType::kLong, TypeArgs::kCounter},
};

// Each parse step returns false after recording the fault; this passes it up.
#define SQL_TRY(expr) \
  do {                \
    if (!(expr)) return false; \
  } while (0)

class Parser {
 public:
  Parser(std::string_view text, std::vector<Token> tokens)
      : text_(text), tokens_(std::move(tokens)) {}

  bool ParseAll(Statement* out) {
    SQL_TRY(ParseBody(&out->body));
    if (Peek().kind == TokenKind::kSemicolon) Advance();
    if (Peek().kind != TokenKind::kEnd) return Expected("end of statement");
    out->parameter_count = parameter_count_;
    return true;
  }

  const StatementFault& fault() const { return fault_; }

 private:
  // --- tokens -------------------------------------------------------------

  const Token& Peek(size_t ahead = 0) const {
    size_t i = next_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& Advance() {
    const Token& token = tokens_[next_];
    if (next_ + 1 < tokens_.size()) ++next_;
    return token;
  }
  bool IsKeyword(const Token& token, std::string_view keyword) const {
    return token.kind == TokenKind::kIdentifier && EqualsIgnoreCase(token.text, keyword);
  }
  bool PeekKeyword(std::string_view keyword, size_t ahead = 0) const {
    return IsKeyword(Peek(ahead), keyword);
  }
  bool AcceptKeyword(std::string_view keyword) {
    if (!PeekKeyword(keyword)) return false;
    Advance();
    return true;
  }
  bool Accept(TokenKind kind) {
    if (Peek().kind != kind) return false;
    Advance();
    return true;
  }

  // --- faults -------------------------------------------------------------

  bool Fail(const Token& token, std::string what, std::string detail) {
    fault_.what = std::move(what);
    fault_.position = token.position;
    fault_.part = std::string(text_.substr(token.position, token.length));
    fault_.detail = std::move(detail);
    return false;
  }
  bool Expected(const std::string& what) {
    return Fail(Peek(), "syntax error near", "expected " + what);
  }
  bool ExpectKeyword(std::string_view keyword) {
    if (AcceptKeyword(keyword)) return true;
    return Expected(std::string(keyword));
  }
  bool Expect(TokenKind kind, const char* what) {
    if (Accept(kind)) return true;
    return Expected(what);
  }
  // Refuses the next item of a list that already holds `count` of at most `limit`.
  bool Room(size_t count, size_t limit, const char* what) {
    if (count < limit) return true;
    return Fail(Peek(), std::string("too many ") + what + " near",
                "at most " + std::to_string(limit));
  }

  // --- names and values ---------------------------------------------------

  bool ParseName(const char* what, Name* name) {
    const Token& token = Peek();
    if (token.kind == TokenKind::kQuotedName ||
        (token.kind == TokenKind::kIdentifier && !IsReservedWord(token.text))) {
      name->text = token.text;
      name->position = token.position;
      Advance();
      return true;
    }
    if (token.kind == TokenKind::kIdentifier) {
      return Fail(token, "reserved word used as a name near",
                  std::string("expected ") + what + "; write [" + token.text +
                      "] to use it as a name");
    }
    return Expected(what);
  }

  // Refuses a name that an earlier one in `names` already has (any case).
  template <typename T, typename GetName>
  bool CheckUnique(const std::vector<T>& items, GetName get, const char* what) {
    for (size_t i = 1; i < items.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (EqualsIgnoreCase(get(items[i]).text, get(items[j]).text)) {
          const Name& dup = get(items[i]);
          fault_.what = std::string(what) + " named twice:";
          fault_.position = dup.position;
          fault_.part = dup.text;
          fault_.detail.clear();
          return false;
        }
      }
    }
    return true;
  }

  // A possibly signed number token, converted. The sign is its own token.
  bool ParseNumber(Value* value) {
    const Token& first = Peek();
    bool negative = false;
    if (first.kind == TokenKind::kMinus || first.kind == TokenKind::kPlus) {
      negative = first.kind == TokenKind::kMinus;
      Advance();
    }
    const Token& number = Peek();
    if (number.kind != TokenKind::kInteger && number.kind != TokenKind::kDecimal) {
      return Expected("a number");
    }
    Advance();
    std::string spelling = negative ? "-" + number.text : number.text;
    if (number.kind == TokenKind::kInteger) {
      uint64_t magnitude = 0;
      const char* begin = number.text.data();
      const char* end = begin + number.text.size();
      auto [ptr, ec] = std::from_chars(begin, end, magnitude);
      constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
      if (ec == std::errc() && ptr == end && magnitude <= kMaxPositive + (negative ? 1u : 0u)) {
        if (negative) {
          // Negate in unsigned arithmetic: -(2^63) has no positive twin.
          *value = Value::Integer(static_cast<int64_t>(0 - magnitude));
        } else {
          *value = Value::Integer(static_cast<int64_t>(magnitude));
        }
        return true;
      }
      // Too large for 64 bits: it stays a number, kept as a decimal.
    }
    double approx = 0;
    const char* begin = spelling.data();
    const char* end = begin + spelling.size();
    auto [ptr, ec] = std::from_chars(begin, end, approx);
    if (ec != std::errc() || ptr != end) {
      return Fail(number, "number out of range near", "");
    }
    *value = Value::Decimal(approx, std::move(spelling));
    return true;
  }

  // A literal: string, number or NULL; parameters only when allowed.
  bool ParseValue(bool allow_parameter, ValueExpr* value) {
    const Token& token = Peek();
    value->position = token.position;
    switch (token.kind) {
      case TokenKind::kParameter:
        if (!allow_parameter) return Fail(token, "parameter not allowed near", "");
        value->is_parameter = true;
        value->parameter = parameter_count_++;
        Advance();
        return true;
      case TokenKind::kString:
        value->literal = Value::Text(token.text);
        Advance();
        return true;
      case TokenKind::kIdentifier:
        if (IsKeyword(token, "NULL")) {
          value->literal = Value::Null();
          Advance();
          return true;
        }
        break;
      case TokenKind::kMinus:
      case TokenKind::kPlus:
      case TokenKind::kInteger:
      case TokenKind::kDecimal:
        return ParseNumber(&value->literal);
      default:
        break;
    }
    return Expected(allow_parameter ? "a value or ?" : "a value");
  }

  bool StartsValue(const Token& token) const {
    switch (token.kind) {
      case TokenKind::kParameter:
      case TokenKind::kString:
      case TokenKind::kMinus:
      case TokenKind::kPlus:
      case TokenKind::kInteger:
      case TokenKind::kDecimal:
        return true;
      case TokenKind::kIdentifier:
        return IsKeyword(token, "NULL");
      default:
        return false;
    }
  }

  bool ParseCompareOp(CompareOp* op) {
    switch (Peek().kind) {
      case TokenKind::kEqual: *op = CompareOp::kEqual; break;
      case TokenKind::kNotEqual: *op = CompareOp::kNotEqual; break;
      case TokenKind::kLess: *op = CompareOp::kLess; break;
      case TokenKind::kLessEqual: *op = CompareOp::kLessEqual; break;
      case TokenKind::kGreater: *op = CompareOp::kGreater; break;
      case TokenKind::kGreaterEqual: *op = CompareOp::kGreaterEqual; break;
      default: return Expected("a comparison operator");
    }
    Advance();
    return true;
  }

  // --- conditions ---------------------------------------------------------

  // Appends `child` to `node`'s children, taking the children of a child of
  // the same kind in its place so that AND and OR stay flat.
  static void AddFlattened(Condition* node, Condition child) {
    if (child.kind == node->kind) {
      for (Condition& grandchild : child.children) node->children.push_back(std::move(grandchild));
    } else {
      node->children.push_back(std::move(child));
    }
  }

  bool ParseOr(size_t depth, Condition* out) {
    Condition first;
    SQL_TRY(ParseAnd(depth, &first));
    if (!PeekKeyword("OR")) {
      *out = std::move(first);
      return true;
    }
    Condition node;
    node.kind = Condition::Kind::kOr;
    AddFlattened(&node, std::move(first));
    while (AcceptKeyword("OR")) {
      Condition next;
      SQL_TRY(ParseAnd(depth, &next));
      AddFlattened(&node, std::move(next));
    }
    *out = std::move(node);
    return true;
  }

  bool ParseAnd(size_t depth, Condition* out) {
    Condition first;
    SQL_TRY(ParseUnary(depth, &first));
    if (!PeekKeyword("AND")) {
      *out = std::move(first);
      return true;
    }
    Condition node;
    node.kind = Condition::Kind::kAnd;
    AddFlattened(&node, std::move(first));
    while (AcceptKeyword("AND")) {
      Condition next;
      SQL_TRY(ParseUnary(depth, &next));
      AddFlattened(&node, std::move(next));
    }
    *out = std::move(node);
    return true;
  }

  bool Deeper(size_t depth) {
    if (depth < kMaxConditionDepth) return true;
    return Fail(Peek(), "condition nested too deeply near",
                "at most " + std::to_string(kMaxConditionDepth) + " levels of ( and NOT");
  }

  bool ParseUnary(size_t depth, Condition* out) {
    if (PeekKeyword("NOT")) {
      SQL_TRY(Deeper(depth));
      Advance();
      Condition child;
      SQL_TRY(ParseUnary(depth + 1, &child));
      out->kind = Condition::Kind::kNot;
      out->children.clear();
      out->children.push_back(std::move(child));
      return true;
    }
    if (Peek().kind == TokenKind::kLeftParen) {
      SQL_TRY(Deeper(depth));
      Advance();
      SQL_TRY(ParseOr(depth + 1, out));
      return Expect(TokenKind::kRightParen, ")");
    }
    return ParsePredicate(out);
  }

  bool ParsePredicate(Condition* out) {
    if (StartsValue(Peek())) {
      // value op column
      Comparison& c = out->comparison;
      out->kind = Condition::Kind::kComparison;
      SQL_TRY(ParseValue(true, &c.value));
      SQL_TRY(ParseCompareOp(&c.op));
      c.value_first = true;
      return ParseName("a column name", &c.column);
    }
    Name column;
    SQL_TRY(ParseName("a condition", &column));
    if (AcceptKeyword("IS")) {
      out->kind = Condition::Kind::kNullTest;
      out->null_test.column = std::move(column);
      out->null_test.negated = AcceptKeyword("NOT");
      return ExpectKeyword("NULL");
    }
    out->kind = Condition::Kind::kComparison;
    Comparison& c = out->comparison;
    c.column = std::move(column);
    SQL_TRY(ParseCompareOp(&c.op));
    if ((Peek().kind == TokenKind::kIdentifier && !IsReservedWord(Peek().text)) ||
        Peek().kind == TokenKind::kQuotedName) {
      return Fail(Peek(), "comparison of two columns near",
                  "a column can be compared only with a value or ?");
    }
    return ParseValue(true, &c.value);
  }

  bool ParseWhere(std::optional<Condition>* where) {
    if (!AcceptKeyword("WHERE")) return true;
    Condition condition;
    SQL_TRY(ParseOr(0, &condition));
    *where = std::move(condition);
    return true;
  }

  // --- statements ---------------------------------------------------------

  bool ParseBody(StatementBody* body) {
    if (AcceptKeyword("SELECT")) return ParseSelect(&body->emplace<SelectStatement>());
    if (AcceptKeyword("INSERT")) return ParseInsert(&body->emplace<InsertStatement>());
    if (AcceptKeyword("UPDATE")) return ParseUpdate(&body->emplace<UpdateStatement>());
    if (AcceptKeyword("DELETE")) return ParseDelete(&body->emplace<DeleteStatement>());
    if (AcceptKeyword("CREATE")) {
      if (AcceptKeyword("TABLE")) return ParseCreateTable(&body->emplace<CreateTableStatement>());
      bool unique = AcceptKeyword("UNIQUE");
      if (AcceptKeyword("INDEX")) {
        auto& index = body->emplace<CreateIndexStatement>();
        index.unique = unique;
        return ParseCreateIndex(&index);
      }
      return Expected(unique ? "INDEX" : "TABLE or INDEX");
    }
    if (AcceptKeyword("DROP")) {
      if (AcceptKeyword("TABLE")) {
        return ParseName("a table name", &body->emplace<DropTableStatement>().table);
      }
      if (AcceptKeyword("INDEX")) {
        auto& drop = body->emplace<DropIndexStatement>();
        SQL_TRY(ParseName("an index name", &drop.index));
        SQL_TRY(ExpectKeyword("ON"));
        return ParseName("a table name", &drop.table);
      }
      return Expected("TABLE or INDEX");
    }
    return Expected("SELECT, INSERT, UPDATE, DELETE, CREATE or DROP");
  }

  bool ParseSelectItem(SelectItem* item) {
    const Token& first = Peek();
    if (first.kind == TokenKind::kIdentifier && Peek(1).kind == TokenKind::kLeftParen &&
        !IsReservedWord(first.text)) {
      if (EqualsIgnoreCase(first.text, "MAX")) {
        item->aggregate = Aggregate::kMax;
      } else if (EqualsIgnoreCase(first.text, "MIN")) {
        item->aggregate = Aggregate::kMin;
      } else if (EqualsIgnoreCase(first.text, "COUNT")) {
        item->aggregate = Aggregate::kCount;
      } else {
        return Fail(first, "unknown function near", "expected MAX, MIN or COUNT");
      }
      Advance();
      Advance();  // (
      if (item->aggregate == Aggregate::kCount && Peek().kind == TokenKind::kStar) {
        item->column.position = Peek().position;
        Advance();
      } else {
        SQL_TRY(ParseName("a column name", &item->column));
      }
      SQL_TRY(Expect(TokenKind::kRightParen, ")"));
    } else {
      SQL_TRY(ParseName("a column name or *", &item->column));
    }
    if (AcceptKeyword("AS")) {
      Name alias;
      SQL_TRY(ParseName("a name after AS", &alias));
      item->alias = std::move(alias);
    }
    return true;
  }

  bool ParseSelect(SelectStatement* select) {
    if (Accept(TokenKind::kStar)) {
      select->all_columns = true;
    } else {
      do {
        const Token& start = Peek();
        SelectItem item;
        SQL_TRY(ParseSelectItem(&item));
        if (!select->items.empty() &&
            (item.aggregate == Aggregate::kNone) != (select->items[0].aggregate == Aggregate::kNone)) {
          return Fail(start, "aggregate mixed with plain columns near",
                      "select either columns or MAX, MIN and COUNT");
        }
        select->items.push_back(std::move(item));
      } while (Accept(TokenKind::kComma));
    }
    SQL_TRY(ExpectKeyword("FROM"));
    SQL_TRY(ParseName("a table name", &select->table));
    SQL_TRY(ParseWhere(&select->where));
    if (PeekKeyword("ORDER")) {
      if (select->is_aggregate()) {
        return Fail(Peek(), "ORDER BY with an aggregate near", "an aggregate gives one row");
      }
      Advance();
      SQL_TRY(ExpectKeyword("BY"));
      do {
        OrderTerm term;
        SQL_TRY(ParseName("a column name", &term.column));
        if (AcceptKeyword("DESC")) {
          term.descending = true;
        } else {
          AcceptKeyword("ASC");
        }
        select->order_by.push_back(std::move(term));
      } while (Accept(TokenKind::kComma));
    }
    return true;
  }

  bool ParseNameList(const char* what, size_t limit, std::vector<Name>* names) {
    SQL_TRY(Expect(TokenKind::kLeftParen, "("));
    do {
      SQL_TRY(Room(names->size(), limit, "columns"));
      Name name;
      SQL_TRY(ParseName(what, &name));
      names->push_back(std::move(name));
    } while (Accept(TokenKind::kComma));
    SQL_TRY(Expect(TokenKind::kRightParen, ", or )"));
    return CheckUnique(*names, [](const Name& n) -> const Name& { return n; }, "column");
  }

  bool ParseInsert(InsertStatement* insert) {
    SQL_TRY(ExpectKeyword("INTO"));
    SQL_TRY(ParseName("a table name", &insert->table));
    if (Peek().kind == TokenKind::kLeftParen) {
      SQL_TRY(ParseNameList("a column name", kMaxColumns, &insert->columns));
    }
    const Token& values_keyword = Peek();
    SQL_TRY(ExpectKeyword("VALUES"));
    SQL_TRY(Expect(TokenKind::kLeftParen, "("));
    do {
      SQL_TRY(Room(insert->values.size(), kMaxColumns, "values"));
      ValueExpr value;
      SQL_TRY(ParseValue(true, &value));
      insert->values.push_back(std::move(value));
    } while (Accept(TokenKind::kComma));
    SQL_TRY(Expect(TokenKind::kRightParen, ", or )"));
    if (!insert->columns.empty() && insert->columns.size() != insert->values.size()) {
      return Fail(values_keyword, "value count differs from column count near",
                  std::to_string(insert->columns.size()) + " columns, " +
                      std::to_string(insert->values.size()) + " values");
    }
    return true;
  }

  bool ParseUpdate(UpdateStatement* update) {
    SQL_TRY(ParseName("a table name", &update->table));
    SQL_TRY(ExpectKeyword("SET"));
    do {
      SQL_TRY(Room(update->assignments.size(), kMaxColumns, "columns"));
      Assignment assignment;
      SQL_TRY(ParseName("a column name", &assignment.column));
      SQL_TRY(Expect(TokenKind::kEqual, "="));
      SQL_TRY(ParseValue(true, &assignment.value));
      update->assignments.push_back(std::move(assignment));
    } while (Accept(TokenKind::kComma));
    SQL_TRY(CheckUnique(update->assignments,
                        [](const Assignment& a) -> const Name& { return a.column; }, "column"));
    return ParseWhere(&update->where);
  }

  bool ParseDelete(DeleteStatement* del) {
    Accept(TokenKind::kStar);
    SQL_TRY(ExpectKeyword("FROM"));
    SQL_TRY(ParseName("a table name", &del->table));
    return ParseWhere(&del->where);
  }

  // An unsigned integer argument of a type, within [low, high].
  bool ParseTypeNumber(const char* what, int64_t low, int64_t high, bool allow_sign,
                       int64_t* out) {
    const Token& start = Peek();
    if (!allow_sign && start.kind != TokenKind::kInteger) return Expected(what);
    Value value;
    SQL_TRY(ParseNumber(&value));
    if (value.type() != ValueType::kInteger || value.integer() < low || value.integer() > high) {
      return Fail(start, std::string(what) + " out of range near",
                  "expected " + std::to_string(low) + " to " + std::to_string(high));
    }
    *out = value.integer();
    return true;
  }

  bool ParseColumnType(ColumnDefinition* column) {
    const TypeSpelling* spelling = nullptr;
    size_t word_count = 0;
    for (const TypeSpelling& candidate : kTypeSpellings) {
      size_t n = 0;
      while (n < 3 && !candidate.words[n].empty() && PeekKeyword(candidate.words[n], n)) ++n;
      if (n > 0 && (n == 3 || candidate.words[n].empty())) {
        spelling = &candidate;
        word_count = n;
        break;
      }
    }
    if (spelling == nullptr) return Expected("a column type");
    const Token& type_token = Peek();
    for (size_t i = 0; i < word_count; ++i) Advance();
    column->type = spelling->type;
    bool has_args = Peek().kind == TokenKind::kLeftParen;
    if (has_args && spelling->args == TypeArgs::kNone) {
      return Fail(Peek(), "syntax error near",
                  std::string("type ") + std::string(spelling->words[0]) + " takes no size");
    }
    if (has_args) Advance();
    constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMinInt32 = std::numeric_limits<int32_t>::min();
    switch (spelling->args) {
      case TypeArgs::kNone:
        break;
      case TypeArgs::kTextOrMemo:
      case TypeArgs::kText: {
        int64_t size = kDefaultTextLength;
        if (has_args) SQL_TRY(ParseTypeNumber("text size", 1, kMaxTextLength, false, &size));
        if (spelling->args == TypeArgs::kText || has_args) {
          column->type = ColumnType::kText;
          column->size = static_cast<uint32_t>(size);
        }
        break;
      }
      case TypeArgs::kBinary: {
        int64_t size = kMaxBinaryLength;
        if (has_args) SQL_TRY(ParseTypeNumber("binary size", 1, kMaxBinaryLength, false, &size));
        column->size = static_cast<uint32_t>(size);
        break;
      }
      case TypeArgs::kDecimal: {
        int64_t precision = kDefaultDecimalPrecision;
        int64_t scale = 0;
        if (has_args) {
          SQL_TRY(ParseTypeNumber("precision", 1, kMaxDecimalPrecision, false, &precision));
          if (Accept(TokenKind::kComma)) {
            SQL_TRY(ParseTypeNumber("scale", 0, precision, false, &scale));
          }
        }
        column->precision = static_cast<uint32_t>(precision);
        column->scale = static_cast<uint32_t>(scale);
        break;
      }
      case TypeArgs::kCounter:
        column->auto_increment = true;
        if (has_args) {
          SQL_TRY(ParseTypeNumber("seed", kMinInt32, kMaxInt32, true, &column->seed));
          SQL_TRY(Expect(TokenKind::kComma, ", and an increment"));
          SQL_TRY(ParseTypeNumber("increment", kMinInt32, kMaxInt32, true, &column->increment));
          if (column->increment == 0) {
            return Fail(type_token, "increment out of range near", "an increment cannot be 0");
          }
        }
        break;
    }
    if (has_args) SQL_TRY(Expect(TokenKind::kRightParen, ")"));
    return true;
  }

  bool ParseKey(KeyKind* key) {
    if (AcceptKeyword("PRIMARY")) {
      SQL_TRY(ExpectKeyword("KEY"));
      *key = KeyKind::kPrimaryKey;
      return true;
    }
    if (AcceptKeyword("UNIQUE")) {
      *key = KeyKind::kUnique;
      return true;
    }
    return Expected("PRIMARY KEY or UNIQUE");
  }

  bool ParseColumnDefinition(ColumnDefinition* column) {
    SQL_TRY(ParseName("a column name", &column->name));
    SQL_TRY(ParseColumnType(column));
    while (true) {
      const Token& start = Peek();
      if (AcceptKeyword("NOT")) {
        SQL_TRY(ExpectKeyword("NULL"));
        column->not_null = true;
      } else if (AcceptKeyword("NULL")) {
        if (column->not_null) return Fail(start, "NULL contradicts NOT NULL near", "");
      } else if (AcceptKeyword("DEFAULT")) {
        ValueExpr value;
        SQL_TRY(ParseValue(false, &value));
        column->default_value = std::move(value.literal);
      } else if (AcceptKeyword("WITH")) {
        if (!AcceptKeyword("COMPRESSION") && !AcceptKeyword("COMP")) {
          return Expected("COMPRESSION");
        }
        if (column->type != ColumnType::kText && column->type != ColumnType::kMemo) {
          return Fail(start, "WITH COMPRESSION on a column that is not text near", "");
        }
        column->compressed = true;
      } else if (PeekKeyword("CONSTRAINT") || PeekKeyword("PRIMARY") || PeekKeyword("UNIQUE")) {
        if (column->key != KeyKind::kNone) {
          return Fail(start, "second key on one column near", "");
        }
        if (AcceptKeyword("CONSTRAINT")) {
          Name name;
          SQL_TRY(ParseName("a constraint name", &name));
          column->key_name = std::move(name);
        }
        SQL_TRY(ParseKey(&column->key));
      } else {
        return true;
      }
    }
  }

  bool ParseCreateTable(CreateTableStatement* create) {
    SQL_TRY(ParseName("a table name", &create->table));
    SQL_TRY(Expect(TokenKind::kLeftParen, "("));
    const Token* first_primary = nullptr;
    do {
      const Token& start = Peek();
      if (PeekKeyword("CONSTRAINT") || PeekKeyword("PRIMARY") || PeekKeyword("UNIQUE")) {
        TableConstraint constraint;
        if (AcceptKeyword("CONSTRAINT")) {
          Name name;
          SQL_TRY(ParseName("a constraint name", &name));
          constraint.name = std::move(name);
        }
        SQL_TRY(ParseKey(&constraint.key));
        SQL_TRY(ParseNameList("a column name", kMaxIndexColumns, &constraint.columns));
        if (constraint.key == KeyKind::kPrimaryKey) {
          if (first_primary != nullptr) return Fail(start, "second primary key near", "");
          first_primary = &start;
        }
        create->constraints.push_back(std::move(constraint));
      } else {
        SQL_TRY(Room(create->columns.size(), kMaxColumns, "columns"));
        if (!create->constraints.empty()) {
          return Fail(start, "column after a table constraint near",
                      "list the columns before the constraints");
        }
        ColumnDefinition column;
        SQL_TRY(ParseColumnDefinition(&column));
        if (column.key == KeyKind::kPrimaryKey) {
          if (first_primary != nullptr) return Fail(start, "second primary key near", "");
          first_primary = &start;
        }
        create->columns.push_back(std::move(column));
      }
    } while (Accept(TokenKind::kComma));
    SQL_TRY(Expect(TokenKind::kRightParen, ", or )"));
    if (create->columns.empty()) {
      return Fail(Peek(), "table without columns near", "");
    }
    return CheckUnique(
        create->columns, [](const ColumnDefinition& c) -> const Name& { return c.name; },
        "column");
  }

  bool ParseCreateIndex(CreateIndexStatement* index) {
    SQL_TRY(ParseName("an index name", &index->index));
    SQL_TRY(ExpectKeyword("ON"));
    SQL_TRY(ParseName("a table name", &index->table));
    SQL_TRY(Expect(TokenKind::kLeftParen, "("));
    do {
      SQL_TRY(Room(index->columns.size(), kMaxIndexColumns, "columns"));
      IndexColumn column;
      SQL_TRY(ParseName("a column name", &column.column));
      if (AcceptKeyword("DESC")) {
        column.descending = true;
      } else {
        AcceptKeyword("ASC");
      }
      index->columns.push_back(std::move(column));
    } while (Accept(TokenKind::kComma));
    SQL_TRY(Expect(TokenKind::kRightParen, ", or )"));
    SQL_TRY(CheckUnique(index->columns,
                        [](const IndexColumn& c) -> const Name& { return c.column; }, "column"));
    if (AcceptKeyword("WITH")) {
      if (AcceptKeyword("PRIMARY")) {
        index->option = IndexOption::kPrimary;
      } else if (AcceptKeyword("DISALLOW")) {
        SQL_TRY(ExpectKeyword("NULL"));
        index->option = IndexOption::kDisallowNull;
      } else if (AcceptKeyword("IGNORE")) {
        SQL_TRY(ExpectKeyword("NULL"));
        index->option = IndexOption::kIgnoreNull;
      } else {
        return Expected("PRIMARY, DISALLOW NULL or IGNORE NULL");
      }
    }
    return true;
  }

  std::string_view text_;
  std::vector<Token> tokens_;
  size_t next_ = 0;
  size_t parameter_count_ = 0;
  StatementFault fault_;
};

#undef SQL_TRY

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool IsReservedWord(std::string_view word) {
  for (std::string_view reserved : kReservedWords) {
    if (EqualsIgnoreCase(word, reserved)) return true;
  }
  return false;
}

platform::Status ParseStatement(std::string_view text, Statement* out, StatementFault* fault) {
  std::vector<Token> tokens;
  platform::Status status = Tokenize(text, &tokens, fault);
  if (!status.ok()) return status;
  Parser parser(text, std::move(tokens));
  *out = Statement();
  if (parser.ParseAll(out)) return platform::Status::Ok();
  if (fault != nullptr) *fault = parser.fault();
  return MakeStatementError(parser.fault(), text);
}

}  // namespace sql
