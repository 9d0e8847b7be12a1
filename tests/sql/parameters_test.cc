/*
 * Parses statements with question marks, binds values to them and reads the values back through
 * the tree. ParameterValues keeps the values apart from the statement: a value in the tree is
 * either a literal or a parameter index, and Resolve returns what applies. BindParameters takes
 * the full list at once, while Bind sets one slot and CheckComplete tells whether a slot is still
 * empty.
 */
#include "sql/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/parser.h"

namespace sql {
namespace {

Statement MustParse(const std::string& text) {
  Statement statement;
  EXPECT_TRUE(ParseStatement(text, &statement).ok());
  return statement;
}

TEST(ParametersTest, ResolvesLiteralsAndBoundValues) {
  Statement s = MustParse("update t set a = ?, b = 'x' where c = ?");
  ParameterValues values;
  // The literal 'x' takes no slot, so the two values belong to a and c, at indexes 0 and 1.
  ASSERT_TRUE(BindParameters(s, {Datum::Text("门'窗"), Datum::Integer(-7)}, &values).ok());
  const UpdateStatement& update = std::get<UpdateStatement>(s.body);
  EXPECT_EQ(values.Resolve(update.assignments[0].value), Datum::Text("门'窗"));
  EXPECT_EQ(values.Resolve(update.assignments[1].value), Datum::Text("x"));
  EXPECT_EQ(values.Resolve(update.where->comparison.value), Datum::Integer(-7));
  // Rebinding replaces a value; the tree is untouched, so it can run again.
  ASSERT_TRUE(values.Bind(1, Datum::Binary(std::string("\0\xff", 2))).ok());
  // The length is given because the value starts with a zero byte, which would otherwise end the
  // string at once.
  EXPECT_EQ(values.Resolve(update.where->comparison.value).bytes(), std::string("\0\xff", 2));
  EXPECT_TRUE(update.where->comparison.value.is_parameter);
}

TEST(ParametersTest, EveryValueTypeBinds) {
  Statement s = MustParse("insert into t values (?, ?, ?, ?, ?)");
  ParameterValues values;
  ASSERT_TRUE(BindParameters(s,
                             {Datum::Null(), Datum::Integer(1), Datum::Real(0.5), Datum::Text("t"),
                              Datum::Binary("b")},
                             &values)
                  .ok());
  EXPECT_TRUE(values.CheckComplete().ok());
  EXPECT_TRUE(values.at(0).is_null());
  EXPECT_EQ(values.at(2).type(), DatumType::kReal);
  EXPECT_FALSE(values.at(2).has_exact_digits());
  EXPECT_EQ(values.at(4).type(), DatumType::kBinary);
}

TEST(ParametersTest, Faults) {
  Statement s = MustParse("select * from t where a = ? and b = ?");
  ParameterValues values;
  platform::Status status = BindParameters(s, {Datum::Integer(1)}, &values);
  EXPECT_EQ(status.code(), platform::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "1 value given for 2 parameters");

  // Sized for two parameters but still empty, so Bind can be tried slot by slot. Indexes start at
  // 0 and messages count from 1, hence index 2 is reported as parameter 3.
  ParameterValues partial(s.parameter_count);
  ASSERT_TRUE(partial.Bind(0, Datum::Integer(1)).ok());
  EXPECT_EQ(partial.CheckComplete().message(), "parameter 2 of 2 has no value");
  EXPECT_FALSE(partial.IsBound(1));
  EXPECT_FALSE(partial.IsBound(99));

  status = partial.Bind(2, Datum::Integer(1));
  EXPECT_EQ(status.message(), "parameter 3 bound, but the statement has 2 parameters");

  status = partial.Bind(1, Datum::Text("\xff"));
  EXPECT_EQ(status.message(), "parameter 2: text is not valid UTF-8");
  // A refused value leaves the slot empty.
  EXPECT_FALSE(partial.IsBound(1));
  // Binary values are raw bytes and need no check.
  EXPECT_TRUE(partial.Bind(1, Datum::Binary("\xff")).ok());

  ParameterValues none;
  EXPECT_TRUE(BindParameters(MustParse("select * from t"), {}, &none).ok());
  EXPECT_TRUE(none.CheckComplete().ok());
}

}  // namespace
}  // namespace sql
