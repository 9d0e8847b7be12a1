/*
 * Checks that SQL text written from names, literals and condition trees has the exact expected
 * form and keeps its meaning when read again. Two table-driven tests compare names and literals
 * with fixed spellings. A third sends printed doubles through ParseStatement and compares the
 * value that comes back. The last builds nested Condition trees by hand, reusing the smaller ones
 * inside the larger, to show where ToSql adds parentheses.
 */
#include "sql/printer.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/parser.h"

namespace sql {
namespace {

TEST(PrinterTest, QuoteName) {
  struct Case {
    std::string name;
    std::string written;
  };
  // Brackets go round reserved words in either case, a leading digit, and characters such as a
  // space, hyphen or quote. Non-ASCII letters need none, and text and max stay bare.
  const Case cases[] = {
      {"unit", "unit"},           {"sizeX", "sizeX"}, {"_a1", "_a1"},
      {"组名", "组名"},           {"from", "[from]"}, {"Order", "[Order]"},
      {"my table", "[my table]"}, {"2x", "[2x]"},     {"a-b", "[a-b]"},
      {"it's", "[it's]"},         {"text", "text"},   {"max", "max"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteName(c.name), c.written);
  }
}

TEST(PrinterTest, FormatLiteral) {
  struct Case {
    Datum value;
    std::string written;
  };
  const Case cases[] = {
      {Datum::Null(), "NULL"},
      {Datum::Integer(-5), "-5"},
      {Datum::Integer(INT64_MIN), "-9223372036854775808"},
      {Datum::Decimal(12.345678, "12.345678"), "12.345678"},
      {Datum::Decimal(-0.5, "-.5"), "-.5"},
      // A real without a spelling (a bound value) is written so that it reads
      // back as the same double, and as a real.
      {Datum::Real(0.1), "0.1"},
      {Datum::Real(2.0), "2.0"},
      {Datum::Real(-1e21), "-1e+21"},
      {Datum::Text(""), "''"},
      {Datum::Text("it's '组'"), "'it''s ''组'''"},
      {Datum::Binary(std::string("\x01\xab", 2)), "0x01AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(FormatLiteral(c.value), c.written);
  }
}

TEST(PrinterTest, BoundRealsReadBackAsTheSameDouble) {
  for (double d : {0.1, 2.0, -1e21, 12.3456789, 1.0 / 3, 5e-324}) {
    SCOPED_TRACE(d);
    Statement statement;
    ASSERT_TRUE(
        ParseStatement("select * from t where a = " + FormatLiteral(Datum::Real(d)), &statement)
            .ok());
    const Datum& read = std::get<SelectStatement>(statement.body).where->comparison.value.literal;
    // The type is checked apart from the value, since a 2.0 printed as 2 could come back as an
    // integer.
    EXPECT_EQ(read.type(), DatumType::kReal);
    EXPECT_EQ(read.real(), d);
  }
}

TEST(PrinterTest, ConditionParenthesesFollowPrecedence) {
  // Trees a caller builds by hand print so that they parse back the same.
  Condition a;
  a.comparison.column.text = "a";
  a.comparison.value.literal = Datum::Integer(1);
  Condition b = a;
  b.comparison.column.text = "b";
  Condition c = a;
  c.comparison.column.text = "c";

  Condition either;
  either.kind = Condition::Kind::kOr;
  either.children = {a, b};
  Condition both;
  both.kind = Condition::Kind::kAnd;
  both.children = {either, c};
  // AND binds tighter than OR, so without the parentheses this would read as a = 1 OR (b = 1 AND c
  // = 1).
  EXPECT_EQ(ToSql(both), "(a = 1 OR b = 1) AND c = 1");

  Condition negated;
  negated.kind = Condition::Kind::kNot;
  negated.children = {both};
  EXPECT_EQ(ToSql(negated), "NOT ((a = 1 OR b = 1) AND c = 1)");

  Condition any;
  any.kind = Condition::Kind::kOr;
  any.children = {both, negated};
  // AND under OR needs no parentheses, while NOT over an AND keeps its pair.
  EXPECT_EQ(ToSql(any), "(a = 1 OR b = 1) AND c = 1 OR NOT ((a = 1 OR b = 1) AND c = 1)");
}

}  // namespace
}  // namespace sql
