// Fuzz target for what `jetdb queries` and `jetdb props` read from the
// catalog. Any bytes, taken as a property blob or as a query's MSysQueries
// rows: no crash, no hang, and a failure is Corrupt or NotSupported with a
// message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/properties.h"
#include "tools/saved_queries.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckFailure(const platform::Status& s) {
  if (s.ok()) return;
  Check(s.code() == platform::StatusCode::kCorrupt ||
        s.code() == platform::StatusCode::kNotSupported);
  Check(!s.message().empty());
}

void Blob(std::string_view bytes) {
  std::vector<tools::PropertyBlock> blocks;
  platform::Status s = tools::ParseProperties(bytes, &blocks);
  CheckFailure(s);
  if (!s.ok()) return;
  tools::ObjectProperties object;
  object.name = "t";
  object.blocks = blocks;
  size_t lines = 1;
  for (const tools::PropertyBlock& b : blocks) {
    lines += b.target == tools::PropertyTarget::kObject ? 0 : 1;
    for (const tools::Property& p : b.properties) {
      const std::string value = tools::PropertyValueText(p);
      Check(value.find('\n') == std::string::npos);
      ++lines;
    }
  }
  const std::string text = tools::PropertiesText({object});
  size_t newlines = 0;
  for (char c : text) newlines += c == '\n' ? 1 : 0;
  // A name may hold a line break of its own; values never do.
  Check(newlines >= lines);
}

// Rows from bytes: per row an attribute byte, a presence byte, a flag and
// up to four short texts (expression, name1, name2, order).
void Rows(std::string_view bytes) {
  std::vector<tools::QueryRow> rows;
  size_t pos = 0;
  auto take = [&bytes, &pos](size_t n) {
    std::string_view out = bytes.substr(std::min(pos, bytes.size()), n);
    pos += out.size();
    return std::string(out);
  };
  while (pos + 4 <= bytes.size() && rows.size() < 64) {
    tools::QueryRow r;
    const uint8_t attribute = static_cast<uint8_t>(bytes[pos]);
    r.attribute = attribute % 13 == 12 ? 255 : attribute % 13;
    const uint8_t present = static_cast<uint8_t>(bytes[pos + 1]);
    const int16_t flag = static_cast<int16_t>(static_cast<uint8_t>(bytes[pos + 2]) |
                                              static_cast<uint8_t>(bytes[pos + 3]) << 8);
    pos += 4;
    if (present & 1) r.flag = flag;
    auto text = [&]() {
      const size_t n = pos < bytes.size() ? static_cast<uint8_t>(bytes[pos]) % 16 : 0;
      ++pos;
      return take(n);
    };
    if (present & 2) r.expression = text();
    if (present & 4) r.name1 = text();
    if (present & 8) r.name2 = text();
    if (present & 16) r.order = text();
    rows.push_back(std::move(r));
  }
  const uint32_t object_flags = bytes.empty() ? 0 : static_cast<uint8_t>(bytes.back());
  std::string sql;
  CheckFailure(tools::BuildQuerySql("q", object_flags, rows, &sql));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    Rows(rest);
  } else {
    Blob(rest);
  }
  return 0;
}
