/*
 * Turns statement text into a parse tree by recursive descent. ParseStatement tokenizes the whole
 * text, then a Parser chooses the statement kind from the leading keywords and moves forward over
 * the tokens, looking at most one past the current one. The steps share the cursor, the parameter
 * counter and a single fault record. A step that returns false has already recorded its fault, so
 * its caller must stop and pass the false up. Conditions descend from ParseOr through ParseAnd and
 * ParseUnary to ParsePredicate, from the loosest binding to the tightest.
 */
#include "sql/parser.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "sql/parser_internal.h"
#include "sql/token.h"

namespace sql {
namespace {

// ParseName refuses these words unless they are bracketed, and QuoteName brackets them on output,
// so adding a word here makes statements that use it as a bare name fail. LIKE, IN, BETWEEN, TOP
// and GROUP are matched as keywords by the parser yet are absent here, so a column may bear those
// names unbracketed. The order of entries does not matter.
constexpr std::string_view kReservedWords[] = {
    "AND",   "AS",     "ASC",    "BY",     "CONSTRAINT", "CREATE",  "DEFAULT", "DELETE",
    "DESC",  "DROP",   "FROM",   "INDEX",  "INSERT",     "INTO",    "IS",      "KEY",
    "NOT",   "NULL",   "ON",     "OR",     "ORDER",      "PRIMARY", "SELECT",  "SET",
    "TABLE", "UNIQUE", "UPDATE", "VALUES", "WHERE",      "WITH",
};

}  // namespace

namespace internal {

// A possibly signed number token, converted. The sign is its own token.
bool Parser::ParseNumber(Datum* value) {
  // The reference outlives the Advance calls below because they move an index and leave the token
  // vector untouched.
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
  // A plus sign is dropped here because std::from_chars accepts a leading minus but no leading
  // plus.
  std::string spelling = negative ? "-" + number.text : number.text;
  if (number.kind == TokenKind::kInteger) {
    uint64_t magnitude = 0;
    const char* begin = number.text.data();
    const char* end = begin + number.text.size();
    auto [ptr, ec] = std::from_chars(begin, end, magnitude);
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The negative range reaches one further than the positive one. 9223372036854775808 after a
    // minus becomes the lowest int64_t; without the minus it is one above the maximum and falls
    // through to the decimal path.
    if (ec == std::errc() && ptr == end && magnitude <= kMaxPositive + (negative ? 1u : 0u)) {
      if (negative) {
        // Negate in unsigned arithmetic: -(2^63) has no positive twin.
        *value = Datum::Integer(static_cast<int64_t>(0 - magnitude));
      } else {
        *value = Datum::Integer(static_cast<int64_t>(magnitude));
      }
      return true;
    }
    // Too large for 64 bits: it stays a number, kept as a decimal.
  }
  double approx = 0;
  const char* begin = spelling.data();
  const char* end = begin + spelling.size();
  auto [ptr, ec] = std::from_chars(begin, end, approx);
  // An integer of 400 digits, for example, gets past the 64-bit attempt and is refused here,
  // because it is beyond the range of a double.
  if (ec != std::errc() || ptr != end) {
    return Fail(number, "number out of range near", "");
  }
  *value = Datum::Decimal(approx, std::move(spelling));
  return true;
}

// A literal: string, number or NULL; parameters only when allowed.
bool Parser::ParseValue(bool allow_parameter, ValueExpr* value) {
  const Token& token = Peek();
  value->position = token.position;
  switch (token.kind) {
    case TokenKind::kParameter:
      if (!allow_parameter) return Fail(token, "parameter not allowed near", "");
      value->is_parameter = true;
      // The counter supplies the index and then moves on: in a = ? AND b = ? the first gets 0 and
      // the second 1. Values must therefore be parsed in text order.
      value->parameter = parameter_count_++;
      Advance();
      return true;
    case TokenKind::kString:
      value->literal = Datum::Text(token.text);
      Advance();
      return true;
    case TokenKind::kIdentifier:
      // Only the unbracketed word counts as the literal; [NULL] is a quoted name and ends in the
      // error below.
      if (IsKeyword(token, "NULL")) {
        value->literal = Datum::Null();
        Advance();
        return true;
      }
      break;
    case TokenKind::kMinus:
    case TokenKind::kPlus:
    case TokenKind::kInteger:
    case TokenKind::kDecimal: return ParseNumber(&value->literal);
    default: break;
  }
  return Expected(allow_parameter ? "a value or ?" : "a value");
}

// Must accept the same first tokens as ParseValue does with parameters allowed. ParsePredicate
// uses it to tell "5 < a" from "a > 5", and a kind left out here would be sent to ParseName and
// refused.
bool Parser::StartsValue(const Token& token) const {
  switch (token.kind) {
    case TokenKind::kParameter:
    case TokenKind::kString:
    case TokenKind::kMinus:
    case TokenKind::kPlus:
    case TokenKind::kInteger:
    case TokenKind::kDecimal: return true;
    case TokenKind::kIdentifier: return IsKeyword(token, "NULL");
    default: return false;
  }
}

bool Parser::ParseCompareOp(CompareOp* op) {
  switch (Peek().kind) {
    case TokenKind::kEqual: *op = CompareOp::kEqual; break;
    case TokenKind::kNotEqual: *op = CompareOp::kNotEqual; break;
    case TokenKind::kLess: *op = CompareOp::kLess; break;
    case TokenKind::kLessEqual: *op = CompareOp::kLessEqual; break;
    case TokenKind::kGreater: *op = CompareOp::kGreater; break;
    case TokenKind::kGreaterEqual: *op = CompareOp::kGreaterEqual; break;
    default: return Expected("a comparison operator");
  }
  // Shared by the successful cases; on failure the cursor stays on the offending token, which is
  // the one Expected reports.
  Advance();
  return true;
}

// Appends `child` to `node`'s children, taking the children of a child of
// the same kind in its place so that AND and OR stay flat.
void Parser::AddFlattened(Condition* node, Condition child) {
  if (child.kind == node->kind) {
    // One level is enough, since a child built by ParseOr or ParseAnd is already flat. For a = 1
    // AND (b = 2 AND c = 3) the group arrives as an AND with two children, and the result is one
    // AND with three.
    for (Condition& grandchild : child.children) node->children.push_back(std::move(grandchild));
  } else {
    node->children.push_back(std::move(child));
  }
}

// Reads operands through ParseAnd, which makes AND bind tighter: a = 1 OR b = 2 AND c = 3 becomes
// OR(a = 1, AND(b = 2, c = 3)). A lone operand is handed on without a wrapper, so an OR node has
// at least two children. The depth is passed on unchanged, as a chain of ORs is a loop and adds no
// nesting.
bool Parser::ParseOr(size_t depth, Condition* out) {
  Condition first;
  SQL_TRY(ParseAnd(depth, &first));
  if (!PeekKeyword("OR")) {
    *out = std::move(first);
    return true;
  }
  Condition node;
  // The kind has to be set before AddFlattened, which compares it with the child's kind.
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

// Works like ParseOr one level tighter, with ParseUnary reading the operands. The AND inside
// BETWEEN does not reach this loop, because ParsePredicate consumes it.
bool Parser::ParseAnd(size_t depth, Condition* out) {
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

// Bounds the recursion, and so the stack, for hostile or generated input. Depth starts at 0 in
// ParseWhere and grows by one for each NOT or parenthesis, so 64 levels pass with depths 0 to 63
// and the 65th is refused.
bool Parser::Deeper(size_t depth) {
  if (depth < kMaxConditionDepth) return true;
  return Fail(Peek(), "condition nested too deeply near",
              "at most " + std::to_string(kMaxConditionDepth) + " levels of ( and NOT");
}

bool Parser::ParseUnary(size_t depth, Condition* out) {
  if (PeekKeyword("NOT")) {
    SQL_TRY(Deeper(depth));
    Advance();
    Condition child;
    // The operand comes from ParseUnary and not ParseOr, so NOT covers only what directly follows:
    // NOT a = 1 AND b = 2 is read as (NOT a = 1) AND b = 2.
    SQL_TRY(ParseUnary(depth + 1, &child));
    out->kind = Condition::Kind::kNot;
    out->children.clear();
    out->children.push_back(std::move(child));
    return true;
  }
  if (Peek().kind == TokenKind::kLeftParen) {
    SQL_TRY(Deeper(depth));
    Advance();
    // Parentheses leave no node of their own; the grouping survives only in the shape of the tree,
    // and the printer has to put them back where they matter.
    SQL_TRY(ParseOr(depth + 1, out));
    return Expect(TokenKind::kRightParen, ")");
  }
  return ParsePredicate(out);
}

bool Parser::ParsePredicate(Condition* out) {
  if (StartsValue(Peek())) {
    // value op column
    Comparison& c = out->comparison;
    out->kind = Condition::Kind::kComparison;
    SQL_TRY(ParseValue(true, &c.value));
    SQL_TRY(ParseCompareOp(&c.op));
    // The operator is stored as written and not mirrored. 5 < a is kept as kLess with value_first
    // set, so whoever evaluates it must take the value as the left side.
    c.value_first = true;
    return ParseName("a column name", &c.column);
  }
  Name column;
  // What kind of condition this is shows only after the name, so the name is held here and moved
  // into the matching field later. A missing or malformed condition is also reported from here,
  // hence the wording "a condition".
  SQL_TRY(ParseName("a condition", &column));
  if (AcceptKeyword("IS")) {
    out->kind = Condition::Kind::kNullTest;
    out->null_test.column = std::move(column);
    out->null_test.negated = AcceptKeyword("NOT");
    return ExpectKeyword("NULL");
  }
  // NOT is taken only when one of these three words follows. Otherwise it stays unread, and for "a
  // NOT = 1" ParseCompareOp reports the fault at NOT.
  const bool negated = PeekKeyword("NOT") && (IsKeyword(Peek(1), "LIKE") ||
                                               IsKeyword(Peek(1), "IN") ||
                                               IsKeyword(Peek(1), "BETWEEN"));
  if (negated) Advance();
  if (AcceptKeyword("LIKE")) {
    out->kind = Condition::Kind::kLike;
    out->predicate.column = std::move(column);
    out->predicate.negated = negated;
    out->predicate.values.resize(1);
    return ParseValue(true, &out->predicate.values[0]);
  }
  if (AcceptKeyword("BETWEEN")) {
    out->kind = Condition::Kind::kBetween;
    out->predicate.column = std::move(column);
    out->predicate.negated = negated;
    out->predicate.values.resize(2);
    SQL_TRY(ParseValue(true, &out->predicate.values[0]));
    // This AND belongs to BETWEEN. In a BETWEEN 1 AND 5 AND b = 2 it is the first one; the second
    // is left for ParseAnd.
    SQL_TRY(ExpectKeyword("AND"));
    return ParseValue(true, &out->predicate.values[1]);
  }
  if (AcceptKeyword("IN")) {
    out->kind = Condition::Kind::kIn;
    out->predicate.column = std::move(column);
    out->predicate.negated = negated;
    SQL_TRY(Expect(TokenKind::kLeftParen, "("));
    do {
      // Checking before the value is parsed makes the fault point at the first value too many.
      // Since the loop body runs before any comma is looked for, IN () is refused.
      SQL_TRY(Room(out->predicate.values.size(), kMaxInValues, "values in the IN list"));
      ValueExpr value;
      SQL_TRY(ParseValue(true, &value));
      out->predicate.values.push_back(std::move(value));
    } while (Accept(TokenKind::kComma));
    return Expect(TokenKind::kRightParen, ", or )");
  }
  out->kind = Condition::Kind::kComparison;
  Comparison& c = out->comparison;
  c.column = std::move(column);
  SQL_TRY(ParseCompareOp(&c.op));
  // Gives a clearer message than ParseValue would. Reserved words are let through so that a = NULL
  // still reaches ParseValue and is read as a comparison with the NULL literal.
  if ((Peek().kind == TokenKind::kIdentifier && !IsReservedWord(Peek().text)) ||
      Peek().kind == TokenKind::kQuotedName) {
    return Fail(Peek(), "comparison of two columns near",
                "a column can be compared only with a value or ?");
  }
  return ParseValue(true, &c.value);
}

// Having no WHERE is a success and leaves the optional untouched.
bool Parser::ParseWhere(std::optional<Condition>* where) {
  if (!AcceptKeyword("WHERE")) return true;
  Condition condition;
  SQL_TRY(ParseOr(0, &condition));
  *where = std::move(condition);
  return true;
}

// Each branch first puts the matching statement type into the variant, then lets the step fill it
// in place. The keywords are consumed on the way, so those steps start at the token after them.
bool Parser::ParseBody(StatementBody* body) {
  if (AcceptKeyword("SELECT")) return ParseSelect(&body->emplace<SelectStatement>());
  if (AcceptKeyword("INSERT")) return ParseInsert(&body->emplace<InsertStatement>());
  if (AcceptKeyword("UPDATE")) return ParseUpdate(&body->emplace<UpdateStatement>());
  if (AcceptKeyword("DELETE")) return ParseDelete(&body->emplace<DeleteStatement>());
  if (AcceptKeyword("CREATE")) {
    if (AcceptKeyword("TABLE")) return ParseCreateTable(&body->emplace<CreateTableStatement>());
    // UNIQUE is consumed before it is known that INDEX follows. Once it has been seen, only INDEX
    // is possible, so CREATE UNIQUE TABLE is refused with "expected INDEX".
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

bool Parser::ParseSelectItem(SelectItem* item) {
  const Token& first = Peek();
  // A function is an unbracketed word directly followed by "(", so a column named max can still be
  // selected as plain max.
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
      // COUNT(*) leaves the column's text empty, and the printer recognizes it by that. MAX(*) and
      // MIN(*) go to ParseName below and are refused.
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

bool Parser::ParseSelect(SelectStatement* select) {
  // TOP is no reserved word: a column may be named top (SELECT top FROM t).
  if (PeekKeyword("TOP") && Peek(1).kind == TokenKind::kInteger) {
    Advance();
    const Token& count = Peek();
    uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(count.text.data(), count.text.data() + count.text.size(), n);
    // Zero is refused because a top of 0 stands for a select without TOP, as the printer reads it.
    // The upper bound keeps the count within int64_t.
    if (ec != std::errc() || ptr != count.text.data() + count.text.size() || n == 0 ||
        n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Fail(count, "invalid TOP count near", "TOP takes a whole number of rows from 1");
    }
    Advance();
    // A column named percent directly after the count has to be written [percent].
    if (PeekKeyword("PERCENT")) {
      return Fail(Peek(), "TOP n PERCENT not supported near", "give a number of rows");
    }
    select->top = n;
  }
  // Holds the first token of each item, parallel to select->items, so that checks made after GROUP
  // BY can still point at the item at fault. Both stay empty for SELECT *.
  std::vector<Token> item_starts;
  if (Accept(TokenKind::kStar)) {
    select->all_columns = true;
  } else {
    do {
      item_starts.push_back(Peek());
      SelectItem item;
      SQL_TRY(ParseSelectItem(&item));
      select->items.push_back(std::move(item));
    } while (Accept(TokenKind::kComma));
  }
  SQL_TRY(ExpectKeyword("FROM"));
  SQL_TRY(ParseName("a table name", &select->table));
  SQL_TRY(ParseWhere(&select->where));
  // GROUP is no reserved word either: only GROUP BY groups.
  if (PeekKeyword("GROUP") && PeekKeyword("BY", 1)) {
    const Token& group = Advance();
    Advance();  // BY
    if (select->all_columns) {
      return Fail(group, "GROUP BY with SELECT * near", "name the grouped columns");
    }
    do {
      SQL_TRY(Room(select->group_by.size(), kMaxIndexColumns, "GROUP BY columns"));
      Name name;
      SQL_TRY(ParseName("a column name", &name));
      select->group_by.push_back(std::move(name));
    } while (Accept(TokenKind::kComma));
    // Runs once the list is complete; GROUP BY a, A is refused because names are compared without
    // regard to case.
    SQL_TRY(CheckUnique(
        select->group_by, [](const Name& n) -> const Name& { return n; }, "column"));
  }
  auto grouped = [&](const Name& name) {
    for (const Name& g : select->group_by) {
      if (EqualsIgnoreCase(g.text, name.text)) return true;
    }
    return false;
  };
  // These checks wait until here because GROUP BY comes after the select list. Without it, each
  // item must agree with the first one: MAX(a), b is refused at b. With it, plain columns must be
  // among the grouped ones, while aggregates may appear freely.
  for (size_t i = 0; i < select->items.size(); ++i) {
    const SelectItem& item = select->items[i];
    if (select->group_by.empty()) {
      if ((item.aggregate == Aggregate::kNone) !=
          (select->items[0].aggregate == Aggregate::kNone)) {
        return Fail(item_starts[i], "aggregate mixed with plain columns near",
                    "select either columns or MAX, MIN and COUNT, or add GROUP BY");
      }
    } else if (item.aggregate == Aggregate::kNone && !grouped(item.column)) {
      return Fail(item_starts[i], "column not in GROUP BY near",
                  "a grouped select lists GROUP BY columns and aggregates");
    }
  }
  // ORDER is reserved, so unlike GROUP it needs no look at the next word before it is taken as the
  // clause.
  if (PeekKeyword("ORDER")) {
    if (select->is_aggregate() && select->group_by.empty()) {
      return Fail(Peek(), "ORDER BY with an aggregate near", "an aggregate gives one row");
    }
    Advance();
    SQL_TRY(ExpectKeyword("BY"));
    do {
      OrderTerm term;
      const Token& start = Peek();
      SQL_TRY(ParseName("a column name", &term.column));
      if (!select->group_by.empty() && !grouped(term.column)) {
        return Fail(start, "ORDER BY column not in GROUP BY near",
                    "a grouped select is ordered by its GROUP BY columns");
      }
      if (AcceptKeyword("DESC")) {
        term.descending = true;
      } else {
        // ASC is the default, so it is consumed and the result ignored.
        AcceptKeyword("ASC");
      }
      select->order_by.push_back(std::move(term));
    } while (Accept(TokenKind::kComma));
  }
  return true;
}

// Reads a parenthesized list of at least one name. Duplicates are looked for only after the
// closing parenthesis, so a syntax fault in the list is reported ahead of a repeated name.
bool Parser::ParseNameList(const char* what, size_t limit, std::vector<Name>* names) {
  SQL_TRY(Expect(TokenKind::kLeftParen, "("));
  do {
    SQL_TRY(Room(names->size(), limit, "columns"));
    Name name;
    SQL_TRY(ParseName(what, &name));
    names->push_back(std::move(name));
  } while (Accept(TokenKind::kComma));
  SQL_TRY(Expect(TokenKind::kRightParen, ", or )"));
  return CheckUnique(
      *names, [](const Name& n) -> const Name& { return n; }, "column");
}

bool Parser::ParseInsert(InsertStatement* insert) {
  SQL_TRY(ExpectKeyword("INTO"));
  SQL_TRY(ParseName("a table name", &insert->table));
  if (Peek().kind == TokenKind::kLeftParen) {
    SQL_TRY(ParseNameList("a column name", kMaxColumns, &insert->columns));
  }
  // Kept so that a count mismatch, which shows only after the last value, can be reported at
  // VALUES.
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
  // Without a column list there is nothing to compare with here, and any number of values up to
  // kMaxColumns passes.
  if (!insert->columns.empty() && insert->columns.size() != insert->values.size()) {
    return Fail(values_keyword, "value count differs from column count near",
                std::to_string(insert->columns.size()) + " columns, " +
                    std::to_string(insert->values.size()) + " values");
  }
  return true;
}

bool Parser::ParseUpdate(UpdateStatement* update) {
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
  // Comes before WHERE is parsed, so a column set twice is reported ahead of any fault in the
  // condition. Parameters in SET are numbered before those in WHERE.
  SQL_TRY(CheckUnique(
      update->assignments, [](const Assignment& a) -> const Name& { return a.column; }, "column"));
  return ParseWhere(&update->where);
}

bool Parser::ParseDelete(DeleteStatement* del) {
  // DELETE * FROM t is accepted as DELETE FROM t; the star is not recorded in the tree.
  Accept(TokenKind::kStar);
  SQL_TRY(ExpectKeyword("FROM"));
  SQL_TRY(ParseName("a table name", &del->table));
  return ParseWhere(&del->where);
}

}  // namespace internal

// Folds only a to z, independent of locale. Other bytes must match exactly, so accented letters in
// UTF-8 that differ in case count as different.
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
  // The whole text is tokenized before any parsing, so a malformed token near the end is reported
  // ahead of a syntax error before it.
  platform::Status status = Tokenize(text, &tokens, fault);
  if (!status.ok()) return status;
  // The parser keeps a view of the text and cuts the part at fault out of it, so the text must
  // stay alive for as long as the parser runs.
  internal::Parser parser(text, std::move(tokens));
  *out = Statement();
  if (parser.ParseAll(out)) return platform::Status::Ok();
  if (fault != nullptr) *fault = parser.fault();
  return MakeStatementError(parser.fault(), text);
}

}  // namespace sql
