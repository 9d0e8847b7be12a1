#include "tools/table_diff.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

#include "tools/export_format.h"

namespace tools {
namespace {

using jet::Value;
using jet::ValueKind;
using platform::Status;

// A value as an exact, self-delimiting text: equal texts, equal values.
void AppendCanonical(const Value& v, std::string* out) {
  out->push_back(static_cast<char>('A' + static_cast<int>(v.kind())));
  std::string body;
  switch (v.kind()) {
    case ValueKind::kNull: break;
    case ValueKind::kBool:
    case ValueKind::kByte:
    case ValueKind::kInt16:
    case ValueKind::kInt32:
    case ValueKind::kCurrency: body = std::to_string(v.as_int()); break;
    case ValueKind::kFloat:
    case ValueKind::kDouble:
    case ValueKind::kDateTime: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%a", v.as_double());
      body = buf;
      break;
    }
    case ValueKind::kDecimal: body = v.as_decimal().ToString(); break;
    default: body = v.as_bytes(); break;
  }
  out->append(std::to_string(body.size()));
  out->push_back(':');
  out->append(body);
}

// Rows and values are shown as export's CSV writes them, binaries in hex.
ExportStyle ShownStyle() {
  ExportStyle style;
  style.binary = BinaryMode::kHex;
  return style;
}

// Binaries longer than this show their first bytes and their length.
constexpr size_t kShownBytes = 32;

Value ForDisplay(const Value& v) {
  if (v.kind() != ValueKind::kBinary || v.as_bytes().size() <= kShownBytes) return v;
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < kShownBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(v.as_bytes()[i]);
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 15]);
  }
  text += "... (" + std::to_string(v.as_bytes().size()) + " bytes)";
  return Value::Text(std::move(text));
}

// One value; NULL as NULL.
std::string Shown(const Value& v) {
  if (v.is_null()) return "NULL";
  jet::TableDef one;
  one.columns.resize(1);
  std::string out;
  AppendRow(one, {ForDisplay(v)}, ShownStyle(), &out);
  out.pop_back();  // the line end
  return out;
}

std::string ShownRow(const jet::TableDef& def, const std::vector<Value>& values) {
  std::vector<Value> shown;
  shown.reserve(values.size());
  for (const Value& v : values) shown.push_back(ForDisplay(v));
  std::string out;
  AppendRow(def, shown, ShownStyle(), &out);
  out.pop_back();
  return out;
}

// Reads every row of def (long values loaded) into visit.
template <typename Visit>
Status ForEachRow(jet::Database* db, const std::shared_ptr<const jet::TableDef>& def, Visit visit) {
  std::unique_ptr<jet::TableCursor> cursor;
  PLATFORM_RETURN_IF_ERROR(db->OpenCursor(def, jet::ReadOptions::LoadLongValues(), &cursor));
  bool row = false;
  Status s;
  while ((s = cursor->Next(&row)).ok() && row) visit(cursor->values());
  return s;
}

// A row of B waiting for its match in A.
struct Waiting {
  std::vector<std::string> canonical;  // per common column
  std::vector<Value> values;           // the whole row (with_rows only)
  bool matched = false;
};

}  // namespace

std::string TableDiff::ToString() const {
  std::string out = "table '" + table + "': ";
  if (only_in_a) {
    out += "only in A (" + std::to_string(rows_a) + " rows)";
  } else if (only_in_b) {
    out += "only in B (" + std::to_string(rows_b) + " rows)";
  } else {
    out += std::to_string(added) + " added, " + std::to_string(removed) + " removed, " +
           std::to_string(changed) + " changed";
    if (key.empty()) {
      out += " (by whole row)";
    } else {
      out += " (by primary key ";
      for (size_t i = 0; i < key.size(); ++i) out += (i ? ", " : "") + key[i];
      out += ")";
    }
    out += ", " + std::to_string(rows_a) + " rows in A, " + std::to_string(rows_b) + " in B";
  }
  out += "\n";
  auto list = [&out](const char* what, const std::vector<std::string>& names) {
    if (names.empty()) return;
    out += std::string("  columns only in ") + what + ":";
    for (const std::string& n : names) out += " " + n;
    out += "\n";
  };
  list("A", columns_only_in_a);
  list("B", columns_only_in_b);
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

Status DiffTable(jet::Database* a, jet::Database* b, const std::string& name, bool with_rows,
                 TableDiff* out) {
  *out = TableDiff{};
  out->table = name;
  std::shared_ptr<const jet::TableDef> def_a;
  std::shared_ptr<const jet::TableDef> def_b;
  const Status found_a = a->GetTable(name, &def_a);
  const Status found_b = b->GetTable(name, &def_b);
  if (!found_a.ok() && found_a.code() != platform::StatusCode::kNotFound) return found_a;
  if (!found_b.ok() && found_b.code() != platform::StatusCode::kNotFound) return found_b;
  if (!found_a.ok() && !found_b.ok()) {
    return Status::NotFound("no table named '" + name + "' in " + a->path() + " or " + b->path());
  }
  if (!found_a.ok() || !found_b.ok()) {
    // Every row of the one table is added or removed.
    const bool in_a = found_a.ok();
    out->only_in_a = in_a;
    out->only_in_b = !in_a;
    jet::Database* db = in_a ? a : b;
    const auto& def = in_a ? def_a : def_b;
    uint64_t rows = 0;
    PLATFORM_RETURN_IF_ERROR(ForEachRow(db, def, [&](const std::vector<Value>& values) {
      ++rows;
      if (with_rows) out->lines.push_back((in_a ? "- " : "+ ") + ShownRow(*def, values));
    }));
    (in_a ? out->rows_a : out->rows_b) = rows;
    (in_a ? out->removed : out->added) = rows;
    out->table = def->name;
    return Status::Ok();
  }
  out->table = def_a->name;

  // Columns of both, by name: position in A and in B.
  std::vector<size_t> common_a;
  std::vector<size_t> common_b;
  std::vector<bool> b_matched(def_b->columns.size(), false);
  for (size_t i = 0; i < def_a->columns.size(); ++i) {
    const int j = def_b->ColumnIndex(def_a->columns[i].name);
    if (j < 0) {
      out->columns_only_in_a.push_back(def_a->columns[i].name);
      continue;
    }
    common_a.push_back(i);
    common_b.push_back(static_cast<size_t>(j));
    b_matched[static_cast<size_t>(j)] = true;
  }
  for (size_t j = 0; j < def_b->columns.size(); ++j) {
    if (!b_matched[j]) out->columns_only_in_b.push_back(def_b->columns[j].name);
  }
  // Key columns: A's primary key, when B has every one of them.
  std::vector<size_t> key;  // positions in common_*
  if (const jet::LogicalIndexDef* pk = def_a->PrimaryKey()) {
    for (const jet::IndexColumn& k : def_a->RealIndexOf(*pk).columns) {
      size_t at = 0;
      while (at < common_a.size() && common_a[at] != k.column) ++at;
      if (at == common_a.size()) {
        key.clear();
        break;
      }
      key.push_back(at);
    }
  }
  for (size_t k : key) out->key.push_back(def_a->columns[common_a[k]].name);

  auto canonical_row = [](const std::vector<Value>& values, const std::vector<size_t>& columns) {
    std::vector<std::string> texts(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) AppendCanonical(values[columns[i]], &texts[i]);
    return texts;
  };
  auto key_of = [&key](const std::vector<std::string>& texts) {
    std::string k;
    if (key.empty()) {
      for (const std::string& t : texts) k += t;
    } else {
      for (size_t i : key) k += texts[i];
    }
    return k;
  };

  std::vector<Waiting> waiting;
  std::unordered_map<std::string, std::vector<size_t>> by_key;
  PLATFORM_RETURN_IF_ERROR(ForEachRow(b, def_b, [&](const std::vector<Value>& values) {
    Waiting w;
    w.canonical = canonical_row(values, common_b);
    if (with_rows) w.values = values;
    by_key[key_of(w.canonical)].push_back(waiting.size());
    waiting.push_back(std::move(w));
  }));
  out->rows_b = waiting.size();

  PLATFORM_RETURN_IF_ERROR(ForEachRow(a, def_a, [&](const std::vector<Value>& values) {
    ++out->rows_a;
    const std::vector<std::string> texts = canonical_row(values, common_a);
    Waiting* match = nullptr;
    auto it = by_key.find(key_of(texts));
    if (it != by_key.end()) {
      for (size_t at : it->second) {
        if (!waiting[at].matched) {
          match = &waiting[at];
          break;
        }
      }
    }
    if (match == nullptr) {
      ++out->removed;
      if (with_rows) out->lines.push_back("- " + ShownRow(*def_a, values));
      return;
    }
    match->matched = true;
    if (match->canonical == texts) return;
    ++out->changed;
    if (!with_rows) return;
    std::string line = "~ ";
    for (size_t i = 0; i < key.size(); ++i) {
      line += (i ? ", " : "") + def_a->columns[common_a[key[i]]].name + "=" +
              Shown(values[common_a[key[i]]]);
    }
    line += ":";
    bool first = true;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == match->canonical[i]) continue;
      line += std::string(first ? " " : "; ") + def_a->columns[common_a[i]].name + " " +
              Shown(values[common_a[i]]) + " -> " + Shown(match->values[common_b[i]]);
      first = false;
    }
    out->lines.push_back(line);
  }));
  for (const Waiting& w : waiting) {
    if (w.matched) continue;
    ++out->added;
    if (with_rows) out->lines.push_back("+ " + ShownRow(*def_b, w.values));
  }
  return Status::Ok();
}

}  // namespace tools
