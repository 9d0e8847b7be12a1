/*
 * Runs small scripts through SplitStatements and CompleteStatementsLength and checks that the two
 * agree on which semicolons end a statement. The first must give the trimmed, non-empty statements
 * with their offsets, the second the length of the prefix that ends at the last such semicolon.
 */
#include "sql/splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sql {
namespace {

TEST(SplitterTest, CutsAtSemicolonsOutsideQuotesAndBrackets) {
  struct Case {
    std::string script;
    std::vector<std::string> pieces;
    std::string complete;  // up to the last ';' that ends a statement
  };
  // A doubled quote stays inside its literal, so the semicolon in 'it''s;' does not cut. Blank
  // pieces are dropped, yet their semicolons still count towards the complete prefix: " ;\n ; "
  // gives no pieces but a prefix of five characters.
  const Case cases[] = {
      {"", {}, ""},
      {" ;\n ; ", {}, " ;\n ;"},
      {"select * from a", {"select * from a"}, ""},
      {"select * from a;", {"select * from a"}, "select * from a;"},
      {"select 1;select 2", {"select 1", "select 2"}, "select 1;"},
      {"  drop table a ;\n\n create table a (b long);  ",
       {"drop table a", "create table a (b long)"},
       "  drop table a ;\n\n create table a (b long);"},
      {"insert into t values ('a;b');x", {"insert into t values ('a;b')", "x"},
       "insert into t values ('a;b');"},
      {"insert into t values ('it''s;');y", {"insert into t values ('it''s;')", "y"},
       "insert into t values ('it''s;');"},
      {"select \"a;b\"\"c;\";z", {"select \"a;b\"\"c;\"", "z"}, "select \"a;b\"\"c;\";"},
      {"select [a;b] from t;w", {"select [a;b] from t", "w"}, "select [a;b] from t;"},
      {"select '组;' from t;组", {"select '组;' from t", "组"}, "select '组;' from t;"},
      // An unterminated quote or bracket runs to the end.
      {"select 'a;b", {"select 'a;b"}, ""},
      {"select [a;b", {"select [a;b"}, ""},
      {"a;'b;c", {"a", "'b;c"}, "a;"},
      {"select 'a\n;b';\nselect", {"select 'a\n;b'", "select"}, "select 'a\n;b';"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<std::string> got;
    for (const ScriptPiece& piece : SplitStatements(c.script)) {
      got.emplace_back(piece.text);
      // The offset locates the piece in the script.
      EXPECT_EQ(c.script.substr(piece.offset, piece.text.size()), piece.text);
    }
    EXPECT_EQ(got, c.pieces);
    // The prefix keeps the script's own spacing, unlike the pieces. For "a;'b;c" it is two
    // characters long, as the second semicolon lies in an open quote.
    EXPECT_EQ(c.script.substr(0, CompleteStatementsLength(c.script)), c.complete);
  }
}

}  // namespace
}  // namespace sql
