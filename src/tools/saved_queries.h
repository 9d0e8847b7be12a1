// Saved queries (`jetdb queries`): the catalog's query objects and their SQL
// text, put back together from the rows Access keeps in MSysQueries.
//
// A saved query is a catalog row of type 5; its Id is the ObjectId of its
// rows in MSysQueries. Each row is one piece of the query, by Attribute:
//
//   attr  name         columns used
//   0     start        -
//   1     type         Flag: the kind (QueryKind); Name1: target table of a
//                      make-table / append query, connect string of a
//                      pass-through; Name2 + Expression: the target's
//                      database (IN 'Name2' [Expression]); Expression: the
//                      whole text of a pass-through / data-definition query
//   2     parameter    Name1: name; Flag: Jet column type code
//   3     flags        Flag: 0x01 SELECT *, 0x02 DISTINCT (in a union: plain
//                      UNION rather than UNION ALL), 0x04 WITH OWNERACCESS
//                      OPTION, 0x08 DISTINCTROW, 0x10 TOP, 0x20 PERCENT;
//                      Name1: the TOP count
//   4     source db    Name1: database file, Expression: connect string
//   5     table        Name1: table or query; Name2: alias; Expression: the
//                      database it is in (a union: Name2 "X7YZ_____1" / "_2"
//                      and Expression the text of that half)
//   6     column       Expression; Name1: alias (AS); Name2: the target
//                      column of an append / update; Flag: in a crosstab 0
//                      the value (TRANSFORM), 1 the pivot, 2 a row heading;
//                      in an append 0x8000 a VALUES item
//   7     join         Name1, Name2: the two tables (aliases); Expression:
//                      the condition; Flag: 1 INNER, 2 LEFT, 3 RIGHT
//   8     where        Expression
//   9     group by     Expression; Flag as for columns in a crosstab
//   10    having       Expression
//   11    order by     Expression; Name1 "D": descending
//   255   end          -
//
// Rows of one attribute keep their stored order unless the Order column
// (bytes, compared as such) says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/database.h"
#include "platform/status.h"

namespace tools {

inline constexpr int16_t kObjectTypeQuery = 5;

// The Flag of a query's type row.
enum class QueryKind : int {
  kSelect = 1,
  kMakeTable = 2,
  kAppend = 3,
  kUpdate = 4,
  kDelete = 5,
  kCrosstab = 6,
  kDataDefinition = 7,
  kPassThrough = 8,
  kUnion = 9,
};

// Access's name for the kind: "Select", "Make Table", ...; "" for others.
const char* QueryKindName(int kind);

// One MSysQueries row of a query; absent columns are nullopt.
struct QueryRow {
  int attribute = 0;
  std::optional<std::string> expression;
  std::optional<int64_t> flag;
  std::optional<std::string> name1;
  std::optional<std::string> name2;
  std::string order;  // the Order column's bytes ("" when null)
};

struct SavedQuery {
  std::string name;
  int32_t id = 0;          // ObjectId of its MSysQueries rows
  uint32_t object_flags = 0;
};

// The saved queries in catalog order (as mdb-queries lists them), hidden
// ones ("~sq_..." behind forms and reports) included.
std::vector<SavedQuery> ListSavedQueries(const jet::Database& db);

// The MSysQueries rows of the query with that ObjectId, in table order.
// Corrupt naming the file when MSysQueries lacks a column it needs;
// NotFound when the database has no MSysQueries.
platform::Status ReadQueryRows(jet::Database& db, int32_t object_id,
                               std::vector<QueryRow>* rows);

// The SQL text of a query made of `rows` (object_flags: its catalog Flags,
// used for the kind when no type row says it), as Access's SQL view shows
// it: clauses on lines of their own ("\n"), ending in ";". The text of a
// pass-through or data-definition query comes back as stored. Line breaks
// inside stored expressions become "\n". Corrupt naming `name` when the
// rows do not make a query (no type, a join to a table the query does not
// read, a union without its two halves).
platform::Status BuildQuerySql(std::string_view name, uint32_t object_flags,
                               std::vector<QueryRow> rows, std::string* sql);

// The kind of a query made of `rows` (see BuildQuerySql); 0 when unknown.
int QueryKindOf(uint32_t object_flags, const std::vector<QueryRow>& rows);

// The saved query of that name (compared without regard to case): its SQL
// text. NotFound naming the file and the query when there is none.
platform::Status SavedQuerySql(jet::Database& db, std::string_view name, std::string* sql);

}  // namespace tools
