#include "tools/system_table.h"

#include <memory>

namespace tools {

using platform::Status;

Status ScanSystemTable(jet::Database& db, const std::string& table,
                       const std::vector<std::string>& required,
                       const std::vector<std::string>& optional, const SystemRowVisit& visit) {
  std::shared_ptr<const jet::TableDef> def;
  PLATFORM_RETURN_IF_ERROR(db.GetTable(table, &def));
  std::vector<int> at;
  for (const std::string& name : required) {
    at.push_back(def->ColumnIndex(name));
    if (at.back() < 0) {
      return Status::Corrupt(db.path() + ": " + table + " lacks the column " + name);
    }
  }
  for (const std::string& name : optional) at.push_back(def->ColumnIndex(name));
  std::unique_ptr<jet::TableCursor> cursor;
  PLATFORM_RETURN_IF_ERROR(db.OpenCursor(def, jet::ReadOptions::LoadMemo(), &cursor));
  bool has_row = false;
  bool stop = false;
  Status s;
  while (!stop && (s = cursor->Next(&has_row)).ok() && has_row) {
    PLATFORM_RETURN_IF_ERROR(visit(*def, at, cursor->values(), &stop));
  }
  return s;
}

}  // namespace tools
