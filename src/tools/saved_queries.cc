#include "tools/saved_queries.h"

#include <algorithm>
#include <memory>

#include "jet/value/text.h"
#include "tools/system_table.h"

namespace tools {
namespace {

using platform::Status;

enum Attribute : int {
  kTypeRow = 1,
  kParameterRow = 2,
  kFlagsRow = 3,
  kSourceDbRow = 4,
  kTableRow = 5,
  kColumnRow = 6,
  kJoinRow = 7,
  kWhereRow = 8,
  kGroupByRow = 9,
  kHavingRow = 10,
  kOrderByRow = 11,
};

// Flags row bits.
constexpr int64_t kSelectStar = 0x01;
constexpr int64_t kDistinct = 0x02;
constexpr int64_t kOwnerAccess = 0x04;
constexpr int64_t kDistinctRow = 0x08;
constexpr int64_t kTop = 0x10;
constexpr int64_t kTopPercent = 0x20;
// In a union the Flags row's 0x02 means UNION, its absence UNION ALL.
constexpr int64_t kUnionDistinct = 0x02;
// Column row flags.
constexpr int64_t kAppendValue = 0x8000;
constexpr int64_t kCrosstabPivot = 0x01;
constexpr int64_t kCrosstabRowHeading = 0x02;

constexpr char kUnionFirst[] = "X7YZ_____1";
constexpr char kUnionSecond[] = "X7YZ_____2";
constexpr char kDescending[] = "D";

// The high nibble of a query's catalog Flags, by kind (used only when the
// query has no type row).
struct ObjectFlagKind {
  uint32_t flags;
  QueryKind kind;
};
constexpr ObjectFlagKind kObjectFlagKinds[] = {
    {0x00, QueryKind::kSelect},     {0x10, QueryKind::kCrosstab},
    {0x20, QueryKind::kDelete},     {0x30, QueryKind::kUpdate},
    {0x40, QueryKind::kAppend},     {0x50, QueryKind::kMakeTable},
    {0x60, QueryKind::kDataDefinition}, {0x70, QueryKind::kPassThrough},
    {0x80, QueryKind::kUnion},
};
constexpr uint32_t kObjectFlagKindMask = 0xF0;

// Jet SQL's names for parameter types, by column type code.
const char* ParameterTypeName(int64_t code) {
  switch (code) {
    case 0x01: return "Bit";
    case 0x02: return "Byte";
    case 0x03: return "Short";
    case 0x04: return "Long";
    case 0x05: return "Currency";
    case 0x06: return "IEEESingle";
    case 0x07: return "IEEEDouble";
    case 0x08: return "DateTime";
    case 0x09: return "Binary";
    case 0x0A: return "Text";
    case 0x0B: return "LongBinary";
    case 0x0C: return "LongText";
    case 0x0F: return "Guid";
    case 0x10: return "Decimal";
    default: return "Value";
  }
}

// Stored expressions keep Access's CR LF line breaks; ours are "\n".
std::string Lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] != '\0') {
      out += text[i];
    }
  }
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string TrimLeft(std::string s) {
  size_t start = 0;
  while (start < s.size() && (s[start] == '\n' || s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

bool IsPlainNameChar(unsigned char c) {
  return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// A name in brackets unless it is letters, digits and underscores only (or
// already bracketed).
std::string Bracket(std::string_view name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') return std::string(name);
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return IsPlainNameChar(static_cast<unsigned char>(c));
      })) {
    return std::string(name);
  }
  return "[" + std::string(name) + "]";
}

// A possibly qualified name ("Table1.col1", "[Table 2].[col 1]"): each part
// bracketed as Bracket does.
std::string QualifiedName(std::string_view name) {
  std::string out;
  size_t start = 0;
  bool in_bracket = false;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size()) {
      if (name[i] == '[') in_bracket = true;
      if (name[i] == ']') in_bracket = false;
      if (name[i] != '.' || in_bracket) continue;
    }
    if (!out.empty()) out += '.';
    out += Bracket(name.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

std::string Alias(const std::optional<std::string>& name) {
  if (!name || name->empty()) return "";
  return " AS " + Bracket(*name);
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string_view JoinKeyword(int64_t flag) {
  switch (flag) {
    case 1: return "INNER JOIN";
    case 2: return "LEFT JOIN";
    case 3: return "RIGHT JOIN";
    default: return "";
  }
}

class QueryText {
 public:
  QueryText(std::string_view name, std::vector<QueryRow> rows)
      : name_(name), rows_(std::move(rows)) {}

  Status Build(QueryKind kind, std::string* sql) {
    std::string body;
    switch (kind) {
      case QueryKind::kSelect:
        PLATFORM_RETURN_IF_ERROR(Select(All(kColumnRow), All(kGroupByRow), "", &body));
        break;
      case QueryKind::kMakeTable:
        PLATFORM_RETURN_IF_ERROR(Select(All(kColumnRow), All(kGroupByRow), Into(), &body));
        break;
      case QueryKind::kDelete: {
        PLATFORM_RETURN_IF_ERROR(
            Select(All(kColumnRow), All(kGroupByRow), "", &body, "DELETE "));
        break;
      }
      case QueryKind::kAppend:
        PLATFORM_RETURN_IF_ERROR(Append(&body));
        break;
      case QueryKind::kUpdate:
        PLATFORM_RETURN_IF_ERROR(Update(&body));
        break;
      case QueryKind::kCrosstab:
        PLATFORM_RETURN_IF_ERROR(Crosstab(&body));
        break;
      case QueryKind::kUnion:
        PLATFORM_RETURN_IF_ERROR(Union(&body));
        break;
      case QueryKind::kDataDefinition:
      case QueryKind::kPassThrough: {
        const QueryRow* type = One(kTypeRow);
        if (type == nullptr || !type->expression) {
          return Status::Corrupt("query '" + name_ + "' has no SQL text");
        }
        *sql = TrimRight(Lines(*type->expression));
        return Status::Ok();
      }
    }
    std::string out = Parameters();
    out += body;
    if (HasFlag(kOwnerAccess)) out += "\nWITH OWNERACCESS OPTION";
    out += ';';
    *sql = std::move(out);
    return Status::Ok();
  }

 private:
  // The rows of one attribute by their Order bytes; stable, so rows with
  // equal (usually empty) ones keep table order.
  std::vector<const QueryRow*> All(int attribute) const {
    std::vector<const QueryRow*> out;
    for (const QueryRow& r : rows_) {
      if (r.attribute == attribute) out.push_back(&r);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const QueryRow* a, const QueryRow* b) { return a->order < b->order; });
    return out;
  }
  const QueryRow* One(int attribute) const {
    const std::vector<const QueryRow*> all = All(attribute);
    return all.empty() ? nullptr : all.front();
  }
  bool HasFlag(int64_t bit) const {
    const QueryRow* flags = One(kFlagsRow);
    return flags != nullptr && flags->flag && (*flags->flag & bit) != 0;
  }
  static int64_t FlagOf(const QueryRow* r) { return r->flag.value_or(0); }
  static std::string Expr(const QueryRow* r) { return Lines(r->expression.value_or("")); }

  std::string Parameters() const {
    std::vector<std::string> params;
    for (const QueryRow* r : All(kParameterRow)) {
      params.push_back(Bracket(r->name1.value_or("")) + " " + ParameterTypeName(FlagOf(r)));
    }
    if (params.empty()) return "";
    return "PARAMETERS " + Join(params, ", ") + ";\n";
  }

  // " IN 'file' [connect]" for a database named by `file` / `connect`.
  static std::string InDatabase(const std::optional<std::string>& file,
                                const std::optional<std::string>& connect) {
    if ((!file || file->empty()) && (!connect || connect->empty())) return "";
    std::string out = " IN '" + file.value_or("") + "'";
    if (connect && !connect->empty()) out += " [" + *connect + "]";
    return out;
  }

  std::string SelectPredicate() const {
    std::string out;
    if (HasFlag(kDistinct)) {
      out += "DISTINCT ";
    } else if (HasFlag(kDistinctRow)) {
      out += "DISTINCTROW ";
    }
    if (HasFlag(kTop)) {
      const QueryRow* flags = One(kFlagsRow);
      out += "TOP " + flags->name1.value_or("") + (HasFlag(kTopPercent) ? " PERCENT " : " ");
    }
    return out;
  }

  std::vector<std::string> Columns(const std::vector<const QueryRow*>& rows) const {
    std::vector<std::string> out;
    for (const QueryRow* r : rows) out.push_back(Expr(r) + Alias(r->name1));
    if (HasFlag(kSelectStar)) out.push_back("*");
    return out;
  }

  std::vector<std::string> Orderings() const {
    std::vector<std::string> out;
    for (const QueryRow* r : All(kOrderByRow)) {
      const bool descending = r->name1 && jet::NamesEqual(*r->name1, kDescending);
      out.push_back(Expr(r) + (descending ? " DESC" : ""));
    }
    return out;
  }

  // SELECT ... FROM ... WHERE ... GROUP BY ... HAVING ... ORDER BY ...
  Status Select(const std::vector<const QueryRow*>& columns,
                const std::vector<const QueryRow*>& groups, const std::string& into,
                std::string* out, std::string_view keyword = "SELECT ") const {
    std::string sql = std::string(keyword) + SelectPredicate();
    sql += Join(Columns(columns), ", ");
    sql += into;
    std::vector<std::string> from;
    PLATFORM_RETURN_IF_ERROR(FromList(&from));
    if (!from.empty()) {
      const QueryRow* source = One(kSourceDbRow);
      sql += "\nFROM " + Join(from, ", ");
      if (source != nullptr) sql += InDatabase(source->name1, source->expression);
    }
    if (const QueryRow* where = One(kWhereRow)) sql += "\nWHERE " + Expr(where);
    std::vector<std::string> group_texts;
    for (const QueryRow* g : groups) group_texts.push_back(Expr(g));
    if (!group_texts.empty()) sql += "\nGROUP BY " + Join(group_texts, ", ");
    if (const QueryRow* having = One(kHavingRow)) sql += "\nHAVING " + Expr(having);
    const std::vector<std::string> orders = Orderings();
    if (!orders.empty()) sql += "\nORDER BY " + Join(orders, ", ");
    *out = std::move(sql);
    return Status::Ok();
  }

  std::string Into() const {
    const QueryRow* type = One(kTypeRow);
    if (type == nullptr || !type->name1 || type->name1->empty()) return "";
    return " INTO " + QualifiedName(*type->name1) + InDatabase(type->name2, type->expression);
  }

  Status Append(std::string* out) const {
    const QueryRow* type = One(kTypeRow);
    if (type == nullptr || !type->name1 || type->name1->empty()) {
      return Status::Corrupt("append query '" + name_ + "' names no target table");
    }
    std::vector<const QueryRow*> values;
    std::vector<const QueryRow*> selected;
    std::vector<std::string> targets;
    for (const QueryRow* r : All(kColumnRow)) {
      ((FlagOf(r) & kAppendValue) != 0 ? values : selected).push_back(r);
      if (r->name2 && !r->name2->empty()) targets.push_back(QualifiedName(*r->name2));
    }
    std::string sql = "INSERT INTO " + QualifiedName(*type->name1);
    if (!targets.empty()) sql += " (" + Join(targets, ", ") + ")";
    sql += InDatabase(type->name2, type->expression);
    if (!values.empty()) {
      std::vector<std::string> items;
      for (const QueryRow* v : values) items.push_back(Expr(v));
      *out = sql + "\nVALUES (" + Join(items, ", ") + ")";
      return Status::Ok();
    }
    std::string select;
    PLATFORM_RETURN_IF_ERROR(Select(selected, All(kGroupByRow), "", &select));
    *out = sql + "\n" + select;
    return Status::Ok();
  }

  Status Update(std::string* out) const {
    std::vector<std::string> from;
    PLATFORM_RETURN_IF_ERROR(FromList(&from));
    std::string sql = "UPDATE " + Join(from, ", ");
    if (const QueryRow* source = One(kSourceDbRow)) {
      sql += InDatabase(source->name1, source->expression);
    }
    std::vector<std::string> sets;
    for (const QueryRow* r : All(kColumnRow)) {
      sets.push_back(QualifiedName(r->name2.value_or("")) + " = " + Expr(r));
    }
    if (!sets.empty()) sql += "\nSET " + Join(sets, ", ");
    if (const QueryRow* where = One(kWhereRow)) sql += "\nWHERE " + Expr(where);
    *out = std::move(sql);
    return Status::Ok();
  }

  Status Crosstab(std::string* out) const {
    const QueryRow* value = nullptr;
    const QueryRow* pivot = nullptr;
    std::vector<const QueryRow*> headings;
    for (const QueryRow* r : All(kColumnRow)) {
      const int64_t f = FlagOf(r);
      if ((f & kCrosstabPivot) != 0) {
        if (pivot == nullptr) pivot = r;
      } else if ((f & kCrosstabRowHeading) != 0) {
        headings.push_back(r);
      } else if (value == nullptr) {
        value = r;
      }
    }
    if (value == nullptr || pivot == nullptr) {
      return Status::Corrupt("crosstab query '" + name_ + "' lacks its " +
                             (value == nullptr ? "value" : "pivot") + " column");
    }
    std::vector<const QueryRow*> groups;
    for (const QueryRow* g : All(kGroupByRow)) {
      if ((FlagOf(g) & kCrosstabPivot) == 0) groups.push_back(g);
    }
    std::string select;
    PLATFORM_RETURN_IF_ERROR(Select(headings, groups, "", &select));
    *out = "TRANSFORM " + Expr(value) + Alias(value->name1) + "\n" + select + "\nPIVOT " +
           Expr(pivot);
    return Status::Ok();
  }

  Status Union(std::string* out) const {
    std::optional<std::string> first;
    std::optional<std::string> second;
    for (const QueryRow* r : All(kTableRow)) {
      if (r->name2 == kUnionFirst && r->expression) first = *r->expression;
      if (r->name2 == kUnionSecond && r->expression) second = *r->expression;
    }
    if (!first || !second) {
      return Status::Corrupt("union query '" + name_ + "' lacks its " +
                             (first ? "second" : "first") + " part");
    }
    std::string sql = TrimRight(Lines(*first)) + "\n" +
                      (HasFlag(kUnionDistinct) ? "UNION " : "UNION ALL ") +
                      TrimLeft(TrimRight(Lines(*second)));
    const std::vector<std::string> orders = Orderings();
    if (!orders.empty()) sql += "\nORDER BY " + Join(orders, ", ");
    *out = std::move(sql);
    return Status::Ok();
  }

  // The FROM list: the tables in stored order, the two sides of each join
  // (and everything already joined to them) replaced by one join at the
  // place of the earlier side. Joins of the same two sides make one join
  // whose conditions are ANDed.
  struct Source {
    std::vector<std::string> keys;  // aliases / names it covers
    std::string text;
    bool is_join = false;
    // For joins: the sides and conditions, to add a further condition.
    std::string left;
    std::string right;
    std::string keyword;
    std::vector<std::string> conditions;
  };

  static std::string JoinText(const Source& s) {
    std::string on = s.conditions.size() == 1 ? s.conditions[0]
                                              : "(" + Join(s.conditions, ") AND (") + ")";
    return s.left + " " + s.keyword + " " + s.right + " ON " + on;
  }

  Status FromList(std::vector<std::string>* out) const {
    std::vector<Source> sources;
    for (const QueryRow* t : All(kTableRow)) {
      Source s;
      if (t->name1 && !t->name1->empty()) {
        if (t->expression && !t->expression->empty()) s.text = Bracket(*t->expression) + ".";
        s.text += QualifiedName(*t->name1);
      } else {
        s.text = Expr(t);
      }
      s.text += Alias(t->name2);
      s.keys.push_back(t->name2 && !t->name2->empty() ? *t->name2 : t->name1.value_or(""));
      sources.push_back(std::move(s));
    }
    auto find = [&sources](const std::optional<std::string>& key) -> int {
      if (!key) return -1;
      for (size_t i = 0; i < sources.size(); ++i) {
        for (const std::string& k : sources[i].keys) {
          if (jet::NamesEqual(k, *key)) return static_cast<int>(i);
        }
      }
      return -1;
    };
    for (const QueryRow* j : All(kJoinRow)) {
      const std::string_view keyword = JoinKeyword(FlagOf(j));
      if (keyword.empty()) {
        return Status::Corrupt("query '" + name_ + "' has a join of unknown kind " +
                               std::to_string(FlagOf(j)));
      }
      const int a = find(j->name1);
      const int b = find(j->name2);
      if (a < 0 || b < 0) {
        return Status::Corrupt("query '" + name_ + "' joins '" +
                               (a < 0 ? j->name1 : j->name2).value_or("") +
                               "', which it does not read");
      }
      if (a == b) {
        Source& s = sources[static_cast<size_t>(a)];
        if (!s.is_join || s.keyword != keyword) {
          return Status::Corrupt("query '" + name_ + "' joins '" + j->name1.value_or("") +
                                 "' and '" + j->name2.value_or("") + "' twice in different ways");
        }
        s.conditions.push_back(Expr(j));
        s.text = JoinText(s);
        continue;
      }
      const Source& left = sources[static_cast<size_t>(a)];
      const Source& right = sources[static_cast<size_t>(b)];
      Source joined;
      joined.is_join = true;
      joined.left = left.is_join ? "(" + left.text + ")" : left.text;
      joined.right = right.is_join ? "(" + right.text + ")" : right.text;
      joined.keyword = std::string(keyword);
      joined.conditions.push_back(Expr(j));
      joined.keys = left.keys;
      joined.keys.insert(joined.keys.end(), right.keys.begin(), right.keys.end());
      joined.text = JoinText(joined);
      const size_t first = static_cast<size_t>(std::min(a, b));
      const size_t second = static_cast<size_t>(std::max(a, b));
      sources[first] = std::move(joined);
      sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(second));
    }
    out->clear();
    for (const Source& s : sources) out->push_back(s.text);
    return Status::Ok();
  }

  std::string name_;
  std::vector<QueryRow> rows_;
};

std::optional<std::string> TextOf(const jet::Value& v) {
  if (v.kind() == jet::ValueKind::kText) return std::string(v.as_text());
  return std::nullopt;
}

std::optional<int64_t> IntOf(const jet::Value& v) {
  switch (v.kind()) {
    case jet::ValueKind::kByte:
    case jet::ValueKind::kInt16:
    case jet::ValueKind::kInt32:
    case jet::ValueKind::kBool:
      return v.as_int();
    default:
      return std::nullopt;
  }
}

}  // namespace

const char* QueryKindName(int kind) {
  switch (static_cast<QueryKind>(kind)) {
    case QueryKind::kSelect: return "Select";
    case QueryKind::kMakeTable: return "Make Table";
    case QueryKind::kAppend: return "Append";
    case QueryKind::kUpdate: return "Update";
    case QueryKind::kDelete: return "Delete";
    case QueryKind::kCrosstab: return "Crosstab";
    case QueryKind::kDataDefinition: return "Data Definition";
    case QueryKind::kPassThrough: return "Pass-Through";
    case QueryKind::kUnion: return "Union";
  }
  return "";
}

std::vector<SavedQuery> ListSavedQueries(const jet::Database& db) {
  std::vector<SavedQuery> out;
  for (const jet::CatalogEntry& e : db.catalog()) {
    if (e.type == kObjectTypeQuery) out.push_back(SavedQuery{e.name, e.id, e.flags});
  }
  return out;
}

Status ReadQueryRows(jet::Database& db, int32_t object_id, std::vector<QueryRow>* rows) {
  rows->clear();
  enum { kObject, kAttribute, kExpression, kFlag, kName1, kName2, kOrder };
  return ScanSystemTable(
      db, "MSysQueries", {"ObjectId", "Attribute", "Expression", "Flag", "Name1", "Name2"},
      {"Order"},
      [object_id, rows](const jet::TableDef&, const std::vector<int>& at,
                        const std::vector<jet::Value>& v, bool*) {
        auto value = [&](int column) -> const jet::Value* {
          const int i = at[static_cast<size_t>(column)];
          return i < 0 ? nullptr : &v[static_cast<size_t>(i)];
        };
        const std::optional<int64_t> object = IntOf(*value(kObject));
        if (!object || *object != object_id) return Status::Ok();
        QueryRow r;
        r.attribute = static_cast<int>(IntOf(*value(kAttribute)).value_or(-1));
        r.expression = TextOf(*value(kExpression));
        r.flag = IntOf(*value(kFlag));
        r.name1 = TextOf(*value(kName1));
        r.name2 = TextOf(*value(kName2));
        const jet::Value* order = value(kOrder);
        if (order != nullptr && order->kind() == jet::ValueKind::kBinary) {
          r.order = order->as_bytes();
        }
        rows->push_back(std::move(r));
        return Status::Ok();
      });
}

int QueryKindOf(uint32_t object_flags, const std::vector<QueryRow>& rows) {
  for (const QueryRow& r : rows) {
    if (r.attribute != kTypeRow || !r.flag) continue;
    if (*r.flag >= static_cast<int>(QueryKind::kSelect) &&
        *r.flag <= static_cast<int>(QueryKind::kUnion)) {
      return static_cast<int>(*r.flag);
    }
    return 0;
  }
  for (const ObjectFlagKind& k : kObjectFlagKinds) {
    if ((object_flags & kObjectFlagKindMask) == k.flags) return static_cast<int>(k.kind);
  }
  return 0;
}

Status BuildQuerySql(std::string_view name, uint32_t object_flags, std::vector<QueryRow> rows,
                     std::string* sql) {
  const int kind = QueryKindOf(object_flags, rows);
  if (kind == 0) {
    return Status::Corrupt("query '" + std::string(name) + "' is of a kind this tool does not know");
  }
  QueryText text(name, std::move(rows));
  return text.Build(static_cast<QueryKind>(kind), sql);
}

Status SavedQuerySql(jet::Database& db, std::string_view name, std::string* sql) {
  for (const SavedQuery& q : ListSavedQueries(db)) {
    if (!jet::NamesEqual(q.name, name)) continue;
    std::vector<QueryRow> rows;
    PLATFORM_RETURN_IF_ERROR(ReadQueryRows(db, q.id, &rows));
    Status s = BuildQuerySql(q.name, q.object_flags, std::move(rows), sql);
    return s.WithContext(db.path());
  }
  return Status::NotFound(db.path() + ": no query named '" + std::string(name) + "'");
}

}  // namespace tools
