/*
 * Builds numbered rows and reads them back to verify them after a writer was killed. Every column
 * follows from n alone, so the reader recomputes what a row must hold and needs no record of what
 * was written.
 */
#include "row_workload.h"

#include <algorithm>

namespace jet_crash {

namespace {
constexpr char kPrefix[] = "crash ";
constexpr uint32_t kFillerLengths = 45;

// The length runs through 0 to 44 and the letter through a to z: n = 50 gives "yyyyy", n = 45 an
// empty string.
std::string Filler(uint32_t n) { return std::string(n % kFillerLengths, static_cast<char>('a' + n % 26)); }
}  // namespace

// Multiplying by an odd number is one-to-one modulo 2^32.
int32_t CrashId(uint32_t n) { return static_cast<int32_t>(n * 2654435761u); }

std::vector<jet::Value> CrashRow(uint32_t n, size_t columns) {
  std::vector<jet::Value> row = {jet::Value::Text(kPrefix + std::to_string(n)), jet::Value::Text(Filler(n))};
  if (columns > 2) row.push_back(jet::Value::Int32(CrashId(n)));
  return row;
}

platform::Status ReadCrashRows(jet::Database* db, const std::string& table,
                               std::vector<uint32_t>* numbers, size_t* other_rows) {
  numbers->clear();
  size_t others = 0;
  std::shared_ptr<const jet::TableDef> def;
  PLATFORM_RETURN_IF_ERROR(db->GetTable(table, &def));
  std::unique_ptr<jet::TableCursor> cursor;
  PLATFORM_RETURN_IF_ERROR(db->OpenCursor(def, jet::ReadOptions::LoadLongValues(), &cursor));
  platform::Status s;
  for (bool row; (s = cursor->Next(&row)).ok() && row;) {
    const std::vector<jet::Value>& v = cursor->values();
    std::string a = v.size() > 0 && v[0].kind() == jet::ValueKind::kText ? std::string(v[0].as_text()) : "";
    if (a.rfind(kPrefix, 0) != 0) {
      ++others;
      continue;
    }
    uint32_t n = static_cast<uint32_t>(std::stoul(a.substr(sizeof kPrefix - 1)));
    // A null or missing b counts as empty, which matches only when n is a multiple of 45.
    std::string b = v.size() > 1 && v[1].kind() == jet::ValueKind::kText ? std::string(v[1].as_text()) : "";
    if (b != Filler(n)) {
      return platform::Status::Corrupt(table + ": row " + a + " has a wrong second column");
    }
    if (v.size() > 2 && !(v[2].kind() == jet::ValueKind::kInt32 && v[2].as_int() == CrashId(n))) {
      return platform::Status::Corrupt(table + ": row " + a + " has a wrong third column");
    }
    numbers->push_back(n);
  }
  // A failed Next also ends the loop, so without this a partial read would pass as a whole one.
  PLATFORM_RETURN_IF_ERROR(s);
  // The row child numbers on from back(), so the largest must come last; duplicates are kept.
  std::sort(numbers->begin(), numbers->end());
  if (other_rows) *other_rows = others;
  return platform::Status::Ok();
}

}  // namespace jet_crash
