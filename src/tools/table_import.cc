#include "tools/table_import.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "jet/database.h"
#include "tools/import_values.h"

namespace tools {
namespace {

using platform::Status;

constexpr int kNoColumn = -1;

// The table's column of that name (without regard to case, as Jet compares
// names), or kNoColumn.
int FindColumn(const jet::TableDef& def, std::string_view name) { return def.ColumnIndex(name); }

std::string ColumnList(const jet::TableDef& def) {
  std::string out;
  for (const jet::ColumnDef& c : def.columns) {
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return out;
}

Status UnknownColumn(const InputReader& reader, uint64_t line, const jet::TableDef& def,
                     const std::string& name) {
  return reader.Error(line, "table '" + def.name + "' has no column " + QuoteForMessage(name) +
                                " (its columns: " + ColumnList(def) + ")");
}

// The header's fields to columns. `jetdb export` writes names unquoted, so a
// name holding a comma arrives as several fields: a field that names no
// column is joined with the ones after it until they name one.
Status MapHeader(const InputReader& reader, const jet::TableDef& def,
                 const std::vector<std::string>& header, std::vector<int>* columns) {
  columns->clear();
  std::vector<bool> taken(def.columns.size(), false);
  for (size_t i = 0; i < header.size(); ++i) {
    int column = FindColumn(def, header[i]);
    if (column == kNoColumn) {
      std::string joined = header[i];
      for (size_t k = i + 1; k < header.size() && column == kNoColumn; ++k) {
        joined += "," + header[k];
        column = FindColumn(def, joined);
        if (column != kNoColumn) i = k;
      }
    }
    if (column == kNoColumn) return UnknownColumn(reader, 1, def, header[i]);
    if (taken[static_cast<size_t>(column)]) {
      return reader.Error(1, "column '" + def.columns[static_cast<size_t>(column)].name +
                                 "' is named twice");
    }
    taken[static_cast<size_t>(column)] = true;
    columns->push_back(column);
  }
  return Status::Ok();
}

// The column names of the input in first-seen order, and their types.
Status GuessTable(InputFormat format, std::string_view data, const std::string& source,
                  const std::string& table, jet::NewTable* out) {
  InputReader reader(format, data, source);
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t> position;
  if (format == InputFormat::kCsv) {
    PLATFORM_RETURN_IF_ERROR(reader.ReadHeader(&names));
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i].empty()) return reader.Error(1, "field " + std::to_string(i + 1) + " has no name");
    }
  }
  std::vector<ColumnGuess> guesses(names.size());
  InputRecord record;
  bool got = false;
  while (true) {
    PLATFORM_RETURN_IF_ERROR(reader.Next(&record, &got));
    if (!got) break;
    if (format == InputFormat::kCsv) {
      if (record.fields.size() != names.size()) {
        return reader.Error(record.line, std::to_string(record.fields.size()) +
                                             " fields, the header has " +
                                             std::to_string(names.size()));
      }
      for (size_t i = 0; i < names.size(); ++i) guesses[i].Add(record.fields[i]);
      continue;
    }
    for (size_t i = 0; i < record.names.size(); ++i) {
      auto [it, added] = position.emplace(record.names[i], names.size());
      if (added) {
        names.push_back(record.names[i]);
        guesses.emplace_back();
      }
      guesses[it->second].Add(record.fields[i]);
    }
  }
  if (names.empty()) return reader.Error(1, "no column names in the input");
  out->name = table;
  out->columns.clear();
  out->indexes.clear();
  for (size_t i = 0; i < names.size(); ++i) out->columns.push_back(guesses[i].Column(names[i]));
  return Status::Ok();
}

}  // namespace

Status ImportRows(const std::string& path, const std::string& table, std::string_view data,
                  const std::string& source, const ImportOptions& options, ImportStats* stats) {
  stats->rows = 0;
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions open;
  open.password = options.password;
  open.writable = true;
  PLATFORM_RETURN_IF_ERROR(jet::Database::Open(path, open, &db));

  // The table's definition: read, or made from the data (the writer sees a
  // new table inside the transaction, GetTable only after Commit).
  jet::TableDef def;
  jet::NewTable created;
  if (options.create) {
    std::shared_ptr<const jet::TableDef> existing;
    if (db->GetTable(table, &existing).ok()) {
      return Status::AlreadyExists(path + ": table '" + existing->name +
                                   "' is there already (import into it without --create)");
    }
    PLATFORM_RETURN_IF_ERROR(GuessTable(options.format, data, source, table, &created));
    PLATFORM_RETURN_IF_ERROR(jet::DefineTable(created, &def));
  } else {
    std::shared_ptr<const jet::TableDef> existing;
    PLATFORM_RETURN_IF_ERROR(db->GetTable(table, &existing));
    // Rows of the catalog and the other system tables are the engine's to
    // write (a catalog row names pages); an import would only damage them.
    if (existing->table_type == jet::kTableTypeSystem) {
      return Status::InvalidArgument(path + ": table '" + existing->name +
                                     "' is a system table: import writes only into user tables");
    }
    def = *existing;
  }

  InputReader reader(options.format, data, source);
  std::vector<int> csv_columns;
  if (options.format == InputFormat::kCsv) {
    std::vector<std::string> header;
    PLATFORM_RETURN_IF_ERROR(reader.ReadHeader(&header));
    PLATFORM_RETURN_IF_ERROR(MapHeader(reader, def, header, &csv_columns));
  }
  const bool hex = options.binary_hex || options.format == InputFormat::kJsonLines;
  const uint64_t total = reader.CountRemaining();
  if (options.progress) options.progress(0, total);

  PLATFORM_RETURN_IF_ERROR(db->Begin());
  auto fail = [&db](Status s) {
    if (db->in_transaction()) db->Rollback();
    return s;
  };
  if (options.create) {
    Status s = db->CreateTable(created);
    if (!s.ok()) return fail(s);
  }

  std::unordered_map<std::string, int> json_columns;  // member name -> column
  std::vector<jet::Value> values;
  std::vector<bool> given(def.columns.size());
  InputRecord record;
  bool got = false;
  while (true) {
    Status s = reader.Next(&record, &got);
    if (!s.ok()) return fail(s);
    if (!got) break;
    const std::string where = source + ": line " + std::to_string(record.line);
    values.assign(def.columns.size(), jet::Value::Null());
    given.assign(def.columns.size(), false);
    auto put = [&](int column, const InputField& field) -> Status {
      const jet::ColumnDef& c = def.columns[static_cast<size_t>(column)];
      if (given[static_cast<size_t>(column)]) {
        return reader.Error(record.line, "column '" + c.name + "' is given twice");
      }
      given[static_cast<size_t>(column)] = true;
      return FieldToValue(c, field, hex, &values[static_cast<size_t>(column)]).WithContext(where);
    };
    if (options.format == InputFormat::kCsv) {
      if (record.fields.size() != csv_columns.size()) {
        return fail(reader.Error(record.line, std::to_string(record.fields.size()) +
                                                  " fields, the header has " +
                                                  std::to_string(csv_columns.size())));
      }
      for (size_t i = 0; i < csv_columns.size() && s.ok(); ++i) s = put(csv_columns[i], record.fields[i]);
    } else {
      for (size_t i = 0; i < record.names.size() && s.ok(); ++i) {
        auto it = json_columns.find(record.names[i]);
        if (it == json_columns.end()) {
          it = json_columns.emplace(record.names[i], FindColumn(def, record.names[i])).first;
        }
        if (it->second == kNoColumn) {
          s = UnknownColumn(reader, record.line, def, record.names[i]);
        } else {
          s = put(it->second, record.fields[i]);
        }
      }
    }
    if (!s.ok()) return fail(s);
    jet::RowId id;
    s = db->Insert(def.name, &values, &id);
    if (!s.ok()) return fail(s.WithContext(where));
    ++stats->rows;
    if (options.progress) options.progress(stats->rows, total);
  }
  Status s = db->Commit();
  if (!s.ok()) return fail(s);
  return Status::Ok();
}

}  // namespace tools
