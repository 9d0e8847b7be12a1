// The parser's working state: the tokens of one statement, the cursor over
// them, the parameter count and the first fault. Shared by parser.cc
// (queries, changes, conditions, values) and ddl_parser.cc (CREATE, DROP);
// not for use outside sql/.
//
// Each Parse* step returns false after recording the fault in fault();
// SQL_TRY passes such a failure up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/error.h"
#include "sql/parser.h"
#include "sql/statement.h"
#include "sql/token.h"

namespace sql::internal {

// The do-while makes the expansion a single statement that takes a semicolon, even under an if
// without braces. It returns false from the enclosing function, so it fits only functions that
// return bool.
#define SQL_TRY(expr)          \
  do {                         \
    if (!(expr)) return false; \
  } while (0)

// Serves for one statement only: the cursor, the parameter counter and the fault are never reset.
class Parser {
 public:
  // REQUIRES: tokens is not empty and ends with the kEnd token, because Peek falls back to the
  // last token and Advance stops there. The text is not copied and must outlive the parser.
  Parser(std::string_view text, std::vector<Token> tokens)
      : text_(text), tokens_(std::move(tokens)) {}

  // Accepts one statement, at most one semicolon and then the end, so a second statement or a
  // second semicolon is refused. The parameter count is stored only when all of that succeeded.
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
    // Looking past the end gives the last token, so Peek(1) is valid wherever the cursor stands.
    size_t i = next_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& Advance() {
    // Returns the token being passed, not the new one. At the last token the cursor stays put, so
    // next_ remains a valid index however often this is called.
    const Token& token = tokens_[next_];
    if (next_ + 1 < tokens_.size()) ++next_;
    return token;
  }
  // The kind test keeps bracketed names from acting as keywords: [from] is never FROM.
  bool IsKeyword(const Token& token, std::string_view keyword) const {
    return token.kind == TokenKind::kIdentifier && EqualsIgnoreCase(token.text, keyword);
  }
  bool PeekKeyword(std::string_view keyword, size_t ahead = 0) const {
    return IsKeyword(Peek(ahead), keyword);
  }
  bool AcceptKeyword(std::string_view keyword) {
    // A mismatch consumes nothing and records no fault, so callers can try one keyword after
    // another.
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
    // Returning false lets callers write return Fail(...). The part is cut from the statement text
    // by the token's position and length, so the message shows it as it was typed.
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
    // Called before the next item is parsed: with a limit of 3, the fourth item is refused at its
    // first token.
    if (count < limit) return true;
    return Fail(Peek(), std::string("too many ") + what + " near",
                "at most " + std::to_string(limit));
  }

  // --- names and values ---------------------------------------------------

  bool ParseName(const char* what, Name* name) {
    const Token& token = Peek();
    // Brackets bypass the reserved-word test, which applies to bare identifiers only.
    if (token.kind == TokenKind::kQuotedName ||
        (token.kind == TokenKind::kIdentifier && !IsReservedWord(token.text))) {
      name->text = token.text;
      name->position = token.position;
      Advance();
      return true;
    }
    if (token.kind == TokenKind::kIdentifier) {
      return Fail(
          token, "reserved word used as a name near",
          std::string("expected ") + what + "; write [" + token.text + "] to use it as a name");
    }
    return Expected(what);
  }

  // Refuses a name that an earlier one in `names` already has (any case).
  template <typename T, typename GetName>
  bool CheckUnique(const std::vector<T>& items, GetName get, const char* what) {
    // Compares each item with those before it, so the later of two equal names is the one
    // reported. The work grows with the square of the list's length, which is a reason to limit
    // lists with Room first.
    for (size_t i = 1; i < items.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (EqualsIgnoreCase(get(items[i]).text, get(items[j]).text)) {
          const Name& dup = get(items[i]);
          fault_.what = std::string(what) + " named twice:";
          fault_.position = dup.position;
          // A Name's own text is used here, not the statement text, so a bracketed name appears
          // without its brackets.
          fault_.part = dup.text;
          fault_.detail.clear();
          return false;
        }
      }
    }
    return true;
  }

  // --- values, conditions, queries and changes (parser.cc) -----------------

  bool ParseNumber(Datum* value);
  bool ParseValue(bool allow_parameter, ValueExpr* value);
  bool StartsValue(const Token& token) const;
  bool ParseCompareOp(CompareOp* op);
  static void AddFlattened(Condition* node, Condition child);
  bool ParseOr(size_t depth, Condition* out);
  bool ParseAnd(size_t depth, Condition* out);
  bool Deeper(size_t depth);
  bool ParseUnary(size_t depth, Condition* out);
  bool ParsePredicate(Condition* out);
  bool ParseWhere(std::optional<Condition>* where);
  bool ParseBody(StatementBody* body);
  bool ParseSelectItem(SelectItem* item);
  bool ParseSelect(SelectStatement* select);
  bool ParseNameList(const char* what, size_t limit, std::vector<Name>* names);
  bool ParseInsert(InsertStatement* insert);
  bool ParseUpdate(UpdateStatement* update);
  bool ParseDelete(DeleteStatement* del);

  // --- definitions (ddl_parser.cc) -----------------------------------------

  bool ParseTypeNumber(const char* what, int64_t low, int64_t high, bool allow_sign, int64_t* out);
  bool ParseColumnType(ColumnDefinition* column);
  bool ParseKey(KeyKind* key);
  bool ParseColumnDefinition(ColumnDefinition* column);
  bool ParseCreateTable(CreateTableStatement* create);
  bool ParseCreateIndex(CreateIndexStatement* index);

  std::string_view text_;
  std::vector<Token> tokens_;
  // Index of the current token; stays below tokens_.size().
  size_t next_ = 0;
  // Number for the next parameter, and so also the count of those seen so far.
  size_t parameter_count_ = 0;
  // Meaningful only after a step has returned false.
  StatementFault fault_;
};

}  // namespace sql::internal
