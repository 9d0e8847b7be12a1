// CREATE TABLE and CREATE INDEX, with Jet's column type names and their
// synonyms. (DROP is two names long and stays with the statement dispatch.)
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "sql/parser_internal.h"

namespace sql::internal {
namespace {

// How a type name takes arguments in parentheses.
enum class TypeArgs {
  kNone,        // no parentheses
  kTextOrMemo,  // TEXT(n) is a text column, TEXT alone a memo
  kText,        // optional (n), default kDefaultTextLength
  kBinary,      // optional (n), default kMaxBinaryLength
  kDecimal,     // optional (p) or (p, s)
  kCounter,     // optional (seed, increment)
};

// One row of the table that ParseColumnType walks: up to three words, the column type they stand
// for and the argument rule that follows them. The matcher takes an empty view as the end of a
// spelling, so a one-word row leaves the other two views empty.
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

}  // namespace

// An unsigned integer argument of a type, within [low, high].
bool Parser::ParseTypeNumber(const char* what, int64_t low, int64_t high, bool allow_sign,
                             int64_t* out) {
  // The token is noted before ParseNumber consumes anything, so a range fault points at the start
  // of the argument. Without allow_sign, a token of another kind stops here: TEXT('5') fails as an
  // expected text size, not as a number out of range.
  const Token& start = Peek();
  if (!allow_sign && start.kind != TokenKind::kInteger) return Expected(what);
  Datum value;
  SQL_TRY(ParseNumber(&value));
  if (value.type() != DatumType::kInteger || value.integer() < low || value.integer() > high) {
    // Both bounds are inclusive and are repeated in the message. For DECIMAL(10, 12) the scale is
    // checked against 0 to 10, because the caller passes the precision just read as the upper
    // bound.
    return Fail(start, std::string(what) + " out of range near",
                "expected " + std::to_string(low) + " to " + std::to_string(high));
  }
  *out = value.integer();
  return true;
}

// Finds the spelling, consumes its words, then reads the arguments its TypeArgs rule allows and
// fills the matching fields of the column. A failure can leave the column partly filled;
// ParseColumnDefinition passes the false straight up, so such a column is not added to the table.
bool Parser::ParseColumnType(ColumnDefinition* column) {
  const TypeSpelling* spelling = nullptr;
  size_t word_count = 0;
  // Looks ahead without consuming, and the first complete match wins, which is why the table's
  // order matters. For NATIONAL CHAR(20), the row NATIONAL CHAR VARYING matches two words but
  // still wants a third, so it is passed over; the later row NATIONAL CHAR matches two and ends
  // there, giving word_count 2.
  for (const TypeSpelling& candidate : kTypeSpellings) {
    size_t n = 0;
    while (n < 3 && !candidate.words[n].empty() && PeekKeyword(candidate.words[n], n)) ++n;
    // A row matches when all its words did, not just some. The test for n == 3 comes first because
    // words[3] would lie past the end of the array.
    if (n > 0 && (n == 3 || candidate.words[n].empty())) {
      spelling = &candidate;
      word_count = n;
      break;
    }
  }
  if (spelling == nullptr) return Expected("a column type");
  // Kept from before the words are consumed, so that a zero increment, noticed after the arguments
  // have been read, is reported at the type name.
  const Token& type_token = Peek();
  for (size_t i = 0; i < word_count; ++i) Advance();
  column->type = spelling->type;
  bool has_args = Peek().kind == TokenKind::kLeftParen;
  // A parenthesis after a type without arguments is refused here with the type's name, as in
  // LONG(4). Otherwise the caller would meet the parenthesis as a stray token and give a vaguer
  // message.
  if (has_args && spelling->args == TypeArgs::kNone) {
    return Fail(Peek(), "syntax error near",
                std::string("type ") + std::string(spelling->words[0]) + " takes no size");
  }
  // The opening parenthesis is consumed here and the closing one after the switch, so each case
  // below reads just what stands between them.
  if (has_args) Advance();
  constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMinInt32 = std::numeric_limits<int32_t>::min();
  switch (spelling->args) {
    case TypeArgs::kNone: break;
    case TypeArgs::kTextOrMemo:
    case TypeArgs::kText: {
      int64_t size = kDefaultTextLength;
      if (has_args) SQL_TRY(ParseTypeNumber("text size", 1, kMaxTextLength, false, &size));
      // TEXT alone keeps the memo type set from the table and leaves size untouched. TEXT(50)
      // turns into a text column of size 50, while a plain VARCHAR gets kDefaultTextLength.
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
          // The scale may not exceed the precision, so the precision has to be parsed first.
          // DECIMAL(10) leaves the scale at 0, and DECIMAL without arguments uses
          // kDefaultDecimalPrecision as well.
          SQL_TRY(ParseTypeNumber("scale", 0, precision, false, &scale));
        }
      }
      column->precision = static_cast<uint32_t>(precision);
      column->scale = static_cast<uint32_t>(scale);
      break;
    }
    // The column stays a kLong and is only marked as counting. Without parentheses, seed and
    // increment keep the values the ColumnDefinition came with; with them, both numbers are
    // required, so COUNTER(5) fails at the closing parenthesis. Either number may be negative.
    case TypeArgs::kCounter:
      column->auto_increment = true;
      if (has_args) {
        SQL_TRY(ParseTypeNumber("seed", kMinInt32, kMaxInt32, true, &column->seed));
        SQL_TRY(Expect(TokenKind::kComma, ", and an increment"));
        SQL_TRY(ParseTypeNumber("increment", kMinInt32, kMaxInt32, true, &column->increment));
        // Zero lies inside the 32-bit range that ParseTypeNumber accepts, so it needs a test of
        // its own.
        if (column->increment == 0) {
          return Fail(type_token, "increment out of range near", "an increment cannot be 0");
        }
      }
      break;
  }
  if (has_args) SQL_TRY(Expect(TokenKind::kRightParen, ")"));
  return true;
}

// Shared by column clauses and table constraints. The caller has already consumed an optional
// CONSTRAINT and its name, so a word other than PRIMARY or UNIQUE at this point is a syntax error.
// *key is written only when the whole key clause has been read.
bool Parser::ParseKey(KeyKind* key) {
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

// Reads the name and type, then clauses in whatever order they come, until a token starts none of
// them. That token, normally a comma or closing parenthesis, is left for ParseCreateTable to
// judge.
bool Parser::ParseColumnDefinition(ColumnDefinition* column) {
  SQL_TRY(ParseName("a column name", &column->name));
  SQL_TRY(ParseColumnType(column));
  while (true) {
    // Each turn notes the first token of its clause, so a fault found after more words are
    // consumed still points at where the clause began.
    const Token& start = Peek();
    if (AcceptKeyword("NOT")) {
      SQL_TRY(ExpectKeyword("NULL"));
      column->not_null = true;
    } else if (AcceptKeyword("NULL")) {
      if (column->not_null) return Fail(start, "NULL contradicts NOT NULL near", "");
    } else if (AcceptKeyword("DEFAULT")) {
      ValueExpr value;
      SQL_TRY(ParseValue(false, &value));
      // The literal travels with the definition, but accepting it here does not mean the table can
      // be made: ToNewTable in the engine writer refuses a column that has a default.
      column->default_value = std::move(value.literal);
    } else if (AcceptKeyword("WITH")) {
      if (!AcceptKeyword("COMPRESSION") && !AcceptKeyword("COMP")) {
        return Expected("COMPRESSION");
      }
      // This relies on ParseColumnType having run already. TEXT without a size counts as kMemo and
      // so passes.
      if (column->type != ColumnType::kText && column->type != ColumnType::kMemo) {
        return Fail(start, "WITH COMPRESSION on a column that is not text near", "");
      }
      column->compressed = true;
    } else if (PeekKeyword("CONSTRAINT") || PeekKeyword("PRIMARY") || PeekKeyword("UNIQUE")) {
      // A column takes one key clause, so UNIQUE PRIMARY KEY is refused. The test comes before
      // CONSTRAINT is consumed, which keeps the first key's name from being overwritten.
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

// Reads a parenthesised list in which columns come first and table constraints after them. An item
// is a constraint if it starts with CONSTRAINT, PRIMARY or UNIQUE, and a column definition
// otherwise.
bool Parser::ParseCreateTable(CreateTableStatement* create) {
  SQL_TRY(ParseName("a table name", &create->table));
  SQL_TRY(Expect(TokenKind::kLeftParen, "("));
  // Set by a column's own PRIMARY KEY or by a table constraint, whichever comes first, so the two
  // forms together still allow one primary key. The code tests only whether it is set.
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
      // The limit is checked before the next definition is parsed, so a list that is too long
      // stops early.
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
  // A list made up of constraints alone, such as (PRIMARY KEY (a)), gets through the loop and is
  // caught here.
  if (create->columns.empty()) {
    return Fail(Peek(), "table without columns near", "");
  }
  // Duplicate names are looked for once the list is complete, by handing CheckUnique a way to get
  // at each column's name.
  return CheckUnique(
      create->columns, [](const ColumnDefinition& c) -> const Name& { return c.name; }, "column");
}

// Reads from the index name onward. It does not set the definition's unique flag, which
// EngineWriter::CreateIndex reads later.
bool Parser::ParseCreateIndex(CreateIndexStatement* index) {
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
      // ASC is consumed if present and changes nothing, since a column without DESC is ascending
      // anyway.
      AcceptKeyword("ASC");
    }
    index->columns.push_back(std::move(column));
  } while (Accept(TokenKind::kComma));
  SQL_TRY(Expect(TokenKind::kRightParen, ", or )"));
  SQL_TRY(CheckUnique(
      index->columns, [](const IndexColumn& c) -> const Name& { return c.column; }, "column"));
  // The clause is optional and takes a single option; without it, index->option keeps its initial
  // value. WITH followed by another word is an error, not something left for the caller.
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

}  // namespace sql::internal
