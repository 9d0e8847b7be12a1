#include "mdb_reader_oracle.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>

#include <sys/wait.h>

#include "jet/database.h"
#include "jet/table/table_cursor.h"
#include "jet/value/value.h"

#ifndef LIBUPDATER_MDB_READER_DIR
#define LIBUPDATER_MDB_READER_DIR ""
#endif

namespace oracle_test {
namespace {

// Days from 1899-12-30 (Date/Time zero) to 1970-01-01.
constexpr double kUnixEpochDays = 25569;

std::string ReaderDir() {
  const char* env = std::getenv("LIBUPDATER_MDB_READER_DIR");
  return env != nullptr && *env != '\0' ? env : LIBUPDATER_MDB_READER_DIR;
}

std::string Script() {
  return std::string(LIBUPDATER_SOURCE_DIR) + "/tests/support/mdb_reader_rows.mjs";
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command; its standard output, and its exit status.
int Run(const std::string& command, std::string* out) {
  out->clear();
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out->append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += kDigits[c >> 4];
    s += kDigits[c & 0xF];
  }
  return s;
}

std::string EscapeText(std::string_view text) {
  std::string s;
  for (char c : text) {
    switch (c) {
      case '\\': s += "\\\\"; break;
      case '\t': s += "\\t"; break;
      case '\r': s += "\\r"; break;
      case '\n': s += "\\n"; break;
      default: s += c;
    }
  }
  return s;
}

}  // namespace

std::string ValueForm(const jet::Value& v) {
  using K = jet::ValueKind;
  switch (v.kind()) {
    case K::kNull: return "NULL";
    case K::kBool: return v.as_bool() ? "true" : "false";
    case K::kByte:
    case K::kInt16:
    case K::kInt32: return std::to_string(v.as_int());
    case K::kCurrency: return "c:" + std::to_string(v.as_int());
    case K::kFloat:
    case K::kDouble: {
      const uint64_t bits = std::bit_cast<uint64_t>(v.as_double());
      char buf[24];
      std::snprintf(buf, sizeof buf, "d:%016llx", static_cast<unsigned long long>(bits));
      return buf;
    }
    case K::kDateTime: {
      // As mdb-reader makes its Date: rounded half up to the millisecond.
      const double ms = (v.as_double() - kUnixEpochDays) * 86400 * 1000;
      return "t:" + std::to_string(static_cast<long long>(std::floor(ms + 0.5)));
    }
    case K::kText: return "s:" + EscapeText(v.as_text());
    case K::kBinary: return "x:" + Hex(v.as_bytes());
    case K::kGuid: {
      std::string g;
      for (char c : v.GuidString()) {
        if (c == '{' || c == '}') continue;
        g += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      return "g:" + g;
    }
    case K::kDecimal: return "n:" + v.as_decimal().ToString();
    case K::kLongValue: return "<long value not loaded>";
    case K::kBinarySource: return "<binary value from a source>";
  }
  return "?";
}

namespace {

void SortRows(TableRows* rows) {
  for (auto& [name, lines] : *rows) std::sort(lines.begin(), lines.end());
}

}  // namespace

std::string MdbReaderMissing() {
  std::string out;
  if (Run("command -v node >/dev/null 2>&1 && echo yes", &out) != 0 || out != "yes\n") {
    return "node is not installed";
  }
  const std::string dir = ReaderDir();
  if (dir.empty() || !std::filesystem::exists(dir + "/node_modules/mdb-reader/package.json")) {
    return "mdb-reader is not installed in '" + dir +
           "' (npm install --prefix <that folder> mdb-reader)";
  }
  return "";
}

bool OraclesRequired() {
  const char* env = std::getenv("LIBUPDATER_REQUIRE_ORACLES");
  return env != nullptr && std::string(env) == "1";
}

bool MdbReaderRows(const std::string& path, const std::string& table, const std::string& password,
                   TableRows* out, std::string* error) {
  out->clear();
  std::string command = "MDB_READER_DIR=" + Quote(ReaderDir()) + " node " + Quote(Script()) + " " +
                        Quote(path);
  if (!table.empty()) command += " " + Quote(table);
  if (!password.empty()) command += " --password " + Quote(password);
  std::string text;
  const int rc = Run(command + " 2>&1", &text);
  if (rc != 0) {
    *error = "mdb-reader (exit " + std::to_string(rc) + "): " + text;
    return false;
  }
  std::istringstream in(text);
  std::vector<std::string>* rows = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      rows = &(*out)[line.substr(3)];
    } else if (rows != nullptr) {
      rows->push_back(line);
    }
  }
  SortRows(out);
  return true;
}

bool EngineRows(const std::string& path, const std::string& table, const std::string& password,
                TableRows* out, std::string* error) {
  out->clear();
  std::unique_ptr<jet::Database> db;
  jet::OpenOptions o;
  o.password = password;
  platform::Status s = jet::Database::Open(path, o, &db);
  std::vector<std::string> names =
      table.empty() ? (s.ok() ? db->TableNames(false) : std::vector<std::string>{})
                    : std::vector<std::string>{table};
  for (const std::string& name : names) {
    if (!s.ok()) break;
    std::shared_ptr<const jet::TableDef> def;
    s = db->GetTable(name, &def);
    if (!s.ok()) break;
    std::vector<size_t> order(def->columns.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return def->columns[a].name < def->columns[b].name; });
    std::unique_ptr<jet::TableCursor> cursor;
    s = db->OpenCursor(def, jet::ReadOptions::LoadLongValues(), &cursor);
    std::vector<std::string>& rows = (*out)[def->name];
    for (bool row = false; s.ok() && (s = cursor->Next(&row)).ok() && row;) {
      std::string line;
      for (size_t i : order) {
        if (!line.empty()) line += '\t';
        line += def->columns[i].name + "=" + ValueForm(cursor->values()[i]);
      }
      rows.push_back(line);
    }
  }
  if (!s.ok()) {
    *error = s.ToString();
    return false;
  }
  SortRows(out);
  return true;
}

}  // namespace oracle_test
