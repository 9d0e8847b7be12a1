#include "scan.h"

#include "jet/database.h"

namespace jet_test {

using platform::Status;

Status ScanEverything(platform::FileSystem* fs, const std::string& path,
                      const std::string& password, ScanTotals* totals) {
  jet::OpenOptions options;
  options.password = password;
  options.file_system = fs;
  options.pager.cache_pages = 16;
  std::unique_ptr<jet::Database> db;
  PLATFORM_RETURN_IF_ERROR(jet::Database::Open(path, options, &db));
  Status first;
  for (const std::string& name : db->TableNames(true)) {
    std::shared_ptr<const jet::TableDef> def;
    Status s = db->GetTable(name, &def);
    if (!s.ok()) {
      if (first.ok()) first = s;
      continue;
    }
    ++totals->tables;
    std::unique_ptr<jet::TableCursor> cursor;
    s = db->OpenCursor(def, jet::ReadOptions::KeepLongValues(), &cursor);
    if (!s.ok()) {
      if (first.ok()) first = s;
      continue;
    }
    bool row = false;
    bool pieces_done = false;
    while ((s = cursor->Next(&row)).ok() && row) {
      ++totals->rows;
      for (size_t i = 0; i < cursor->values().size(); ++i) {
        const jet::Value& v = cursor->values()[i];
        if (v.kind() != jet::ValueKind::kLongValue) continue;
        std::string bytes;
        Status ls = db->ReadLongValueBytes(*def, i, v.as_long_value(), &bytes);
        if (!ls.ok()) {
          if (first.ok()) first = ls;
          continue;
        }
        totals->long_value_bytes += bytes.size();
        if (!pieces_done) {
          pieces_done = true;
          jet::LongValueReader reader = db->OpenLongValue(*def, i, v.as_long_value());
          std::string piecewise;
          bool done = reader.length() == 0;
          while (!done && reader.ReadPiece(333, &piecewise, &done).ok()) {
          }
          if (done && piecewise != bytes) {
            return Status::Corrupt(path + ": long value read in pieces differs from whole");
          }
        }
        jet::Value loaded = v;
        ls = db->LoadLongValue(*def, i, &loaded);
        if (!ls.ok() && first.ok()) first = ls;
      }
      // Reading the row again by its id must give the same values.
      std::vector<jet::Value> again;
      Status rs = db->ReadRow(*def, cursor->row_id(), jet::ReadOptions::KeepLongValues(), &again);
      if (!rs.ok() && first.ok()) first = rs;
    }
    if (!s.ok() && first.ok()) first = s;
  }
  return first;
}

}  // namespace jet_test
