#include "tools/properties.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "jet/file/byte_order.h"
#include "jet/table/catalog.h"
#include "jet/value/column_type.h"
#include "jet/value/text.h"
#include "tools/export_format.h"
#include "tools/saved_queries.h"
#include "tools/system_table.h"

namespace tools {
namespace {

using platform::Status;

constexpr char kJet4Magic[] = {'M', 'R', '2', '\0'};
constexpr char kJet3Magic[] = {'K', 'K', 'D', '\0'};
constexpr size_t kMagicSize = 4;

constexpr size_t kChunkLengthOffset = 0;
constexpr size_t kChunkTypeOffset = 4;
constexpr size_t kChunkHeaderSize = 6;
constexpr uint16_t kNamesChunk = 0x80;

constexpr size_t kBlockNameLengthOffset = 4;
constexpr size_t kBlockHeaderSize = 6;

constexpr size_t kPropertyLengthOffset = 0;
constexpr size_t kPropertyFlagsOffset = 2;
constexpr size_t kPropertyTypeOffset = 3;
constexpr size_t kPropertyNameOffset = 4;
constexpr size_t kPropertyValueLengthOffset = 6;
constexpr size_t kPropertyHeaderSize = 8;

constexpr size_t kGuidSize = 16;
constexpr char kGuidPropertyName[] = "GUID";

constexpr int16_t kObjectTypeContainer = 3;
constexpr char kDatabasesContainer[] = "Databases";

std::string Hex(size_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return "0x" + digits;
}

std::string DecodeText(jet::Bytes b) {
  std::string out;
  jet::DecodeJetText(b, &out);
  return out;
}

// The value of a property stored as `type`; nullopt when the bytes are too
// few for the type.
std::optional<jet::Value> DecodeValue(uint8_t type, const std::string& name, jet::Bytes b) {
  const uint8_t* p = b.data();
  auto need = [&b](size_t n) { return b.size() >= n; };
  switch (static_cast<jet::ColumnType>(type)) {
    case jet::ColumnType::kBoolean:
      if (!need(1)) return std::nullopt;
      return jet::Value::Bool(p[0] != 0);
    case jet::ColumnType::kByte:
      if (!need(1)) return std::nullopt;
      return jet::Value::Byte(p[0]);
    case jet::ColumnType::kInt16:
      if (!need(2)) return std::nullopt;
      return jet::Value::Int16(jet::LoadI16(p));
    case jet::ColumnType::kInt32:
      if (!need(4)) return std::nullopt;
      return jet::Value::Int32(jet::LoadI32(p));
    case jet::ColumnType::kCurrency:
      if (!need(8)) return std::nullopt;
      return jet::Value::Currency(jet::LoadI64(p));
    case jet::ColumnType::kFloat:
      if (!need(4)) return std::nullopt;
      return jet::Value::Float(jet::LoadF32(p));
    case jet::ColumnType::kDouble:
      if (!need(8)) return std::nullopt;
      return jet::Value::Double(jet::LoadF64(p));
    case jet::ColumnType::kDateTime:
      if (!need(8)) return std::nullopt;
      return jet::Value::DateTime(jet::LoadF64(p));
    case jet::ColumnType::kText:
    case jet::ColumnType::kMemo:
      return jet::Value::Text(DecodeText(b));
    case jet::ColumnType::kGuid: {
      if (!need(kGuidSize)) return std::nullopt;
      std::array<uint8_t, kGuidSize> g{};
      std::memcpy(g.data(), p, kGuidSize);
      return jet::Value::Guid(g);
    }
    default:
      break;
  }
  // Access keeps the GUID of tables and columns as a 16-byte binary.
  if (type == static_cast<uint8_t>(jet::ColumnType::kBinary) && b.size() == kGuidSize &&
      name == kGuidPropertyName) {
    std::array<uint8_t, kGuidSize> g{};
    std::memcpy(g.data(), p, kGuidSize);
    return jet::Value::Guid(g);
  }
  return jet::Value::Binary(std::string(reinterpret_cast<const char*>(p), b.size()));
}

Status ParseNames(jet::Bytes payload, size_t at, std::vector<std::string>* names) {
  size_t pos = 0;
  while (pos < payload.size()) {
    uint16_t length = 0;
    if (!payload.U16(pos, &length) || !payload.Has(pos + 2, length)) {
      return Status::Corrupt("property names at " + Hex(at + pos) + " run past their chunk");
    }
    names->push_back(DecodeText(payload.Sub(pos + 2, length)));
    pos += 2 + size_t{length};
  }
  return Status::Ok();
}

Status ParseValues(jet::Bytes payload, size_t at, uint16_t type,
                   const std::vector<std::string>& names, PropertyBlock* block) {
  block->target = static_cast<PropertyTarget>(type);
  uint16_t name_length = 0;
  if (!payload.U16(kBlockNameLengthOffset, &name_length) ||
      !payload.Has(kBlockHeaderSize, name_length)) {
    return Status::Corrupt("property block at " + Hex(at) + " is shorter than its header");
  }
  block->name = DecodeText(payload.Sub(kBlockHeaderSize, name_length));
  size_t pos = kBlockHeaderSize + name_length;
  while (pos < payload.size()) {
    const jet::Bytes rest = payload.Sub(pos, payload.size() - pos);
    uint16_t length = 0;
    uint16_t name_index = 0;
    uint16_t value_length = 0;
    Property p;
    if (!rest.U16(kPropertyLengthOffset, &length) || !rest.U8(kPropertyFlagsOffset, &p.flags) ||
        !rest.U8(kPropertyTypeOffset, &p.type) || !rest.U16(kPropertyNameOffset, &name_index) ||
        !rest.U16(kPropertyValueLengthOffset, &value_length) || length < kPropertyHeaderSize ||
        !rest.Has(0, length) || size_t{value_length} > length - kPropertyHeaderSize) {
      return Status::Corrupt("property at " + Hex(at + pos) + " runs past its block");
    }
    if (name_index >= names.size()) {
      return Status::Corrupt("property at " + Hex(at + pos) + " names name " +
                             std::to_string(name_index) + " of " + std::to_string(names.size()));
    }
    p.name = names[name_index];
    std::optional<jet::Value> value =
        DecodeValue(p.type, p.name, rest.Sub(kPropertyHeaderSize, value_length));
    if (!value) {
      return Status::Corrupt("property '" + p.name + "' at " + Hex(at + pos) + ": " +
                             std::to_string(value_length) + " bytes are too few for type " +
                             std::to_string(p.type));
    }
    p.value = std::move(*value);
    block->properties.push_back(std::move(p));
    pos += length;
  }
  return Status::Ok();
}

void AppendEscaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '\r': out->append("\\r"); break;
      case '\n': out->append("\\n"); break;
      case '\t': out->append("\\t"); break;
      default: out->push_back(c);
    }
  }
}

const char* ObjectKindWord(int16_t type) {
  switch (type) {
    case jet::kObjectTypeTable: return "table";
    case kObjectTypeQuery: return "query";
    default: return "object";
  }
}

// Reads MSysObjects rows, calling visit(name, type, parent, id, lvprop
// value, def, lvprop column, &done) for each until it sets done.
template <typename Visit>
Status ScanCatalog(jet::Database& db, Visit visit) {
  enum { kName, kType, kParent, kId, kProp };
  return ScanSystemTable(
      db, jet::kCatalogTableName, {"Name", "Type", "ParentId", "Id", "LvProp"}, {},
      [&visit](const jet::TableDef& def, const std::vector<int>& at,
               const std::vector<jet::Value>& v, bool* done) {
        auto value = [&](int column) -> const jet::Value& {
          return v[static_cast<size_t>(at[static_cast<size_t>(column)])];
        };
        auto int_of = [&](int column) -> int64_t {
          const jet::Value& x = value(column);
          return x.kind() == jet::ValueKind::kInt16 || x.kind() == jet::ValueKind::kInt32
                     ? x.as_int()
                     : 0;
        };
        const jet::Value& n = value(kName);
        const std::string name = n.kind() == jet::ValueKind::kText ? std::string(n.as_text()) : "";
        return visit(name, static_cast<int16_t>(int_of(kType)), int_of(kParent), int_of(kId),
                     value(kProp), def, static_cast<size_t>(at[kProp]), done);
      });
}

// Loads and parses an LvProp value.
Status LoadProperties(jet::Database& db, const jet::TableDef& def, size_t column,
                      jet::Value value, const std::string& object, ObjectProperties* out) {
  PLATFORM_RETURN_IF_ERROR(db.LoadLongValue(def, column, &value));
  if (value.is_null()) return Status::Ok();
  if (value.kind() != jet::ValueKind::kBinary && value.kind() != jet::ValueKind::kText) {
    return Status::Corrupt(db.path() + ": the properties of '" + object + "' are not a binary value");
  }
  return ParseProperties(value.as_bytes(), &out->blocks)
      .WithContext(db.path() + ": properties of '" + object + "'");
}

}  // namespace

Status ParseProperties(std::string_view blob, std::vector<PropertyBlock>* out) {
  out->clear();
  if (blob.empty()) return Status::Ok();
  if (blob.size() >= kMagicSize && std::memcmp(blob.data(), kJet3Magic, kMagicSize) == 0) {
    return Status::NotSupported("a Jet 3 property blob");
  }
  if (blob.size() < kMagicSize || std::memcmp(blob.data(), kJet4Magic, kMagicSize) != 0) {
    return Status::Corrupt("the property blob does not start with MR2");
  }
  const jet::Bytes bytes(reinterpret_cast<const uint8_t*>(blob.data()), blob.size());
  std::vector<std::string> names;
  size_t pos = kMagicSize;
  while (pos < bytes.size()) {
    uint32_t length = 0;
    uint16_t type = 0;
    if (!bytes.U32(pos + kChunkLengthOffset, &length) ||
        !bytes.U16(pos + kChunkTypeOffset, &type) || length < kChunkHeaderSize ||
        !bytes.Has(pos, length)) {
      return Status::Corrupt("property chunk at " + Hex(pos) + " runs past the blob's " +
                             std::to_string(blob.size()) + " bytes");
    }
    const jet::Bytes payload = bytes.Sub(pos + kChunkHeaderSize, length - kChunkHeaderSize);
    if (type == kNamesChunk) {
      names.clear();
      PLATFORM_RETURN_IF_ERROR(ParseNames(payload, pos + kChunkHeaderSize, &names));
    } else if (type == static_cast<uint16_t>(PropertyTarget::kObject) ||
               type == static_cast<uint16_t>(PropertyTarget::kColumn) ||
               type == static_cast<uint16_t>(PropertyTarget::kIndex)) {
      PropertyBlock block;
      PLATFORM_RETURN_IF_ERROR(ParseValues(payload, pos + kChunkHeaderSize, type, names, &block));
      out->push_back(std::move(block));
    } else {
      return Status::Corrupt("property chunk at " + Hex(pos) + " is of unknown type " + Hex(type));
    }
    pos += length;
  }
  return Status::Ok();
}

std::string PropertyValueText(const Property& property) {
  const jet::Value& v = property.value;
  char buf[64];
  switch (v.kind()) {
    case jet::ValueKind::kBool: return v.as_bool() ? "yes" : "no";
    case jet::ValueKind::kByte:
    case jet::ValueKind::kInt16:
    case jet::ValueKind::kInt32: return std::to_string(v.as_int());
    case jet::ValueKind::kCurrency: {
      const int64_t c = v.as_int();
      const uint64_t mag = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
      std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%04" PRIu64, c < 0 ? "-" : "", mag / 10000,
                    mag % 10000);
      return buf;
    }
    case jet::ValueKind::kFloat:
      std::snprintf(buf, sizeof buf, "%.8g", v.as_double());
      return buf;
    case jet::ValueKind::kDouble:
      std::snprintf(buf, sizeof buf, "%.16g", v.as_double());
      return buf;
    case jet::ValueKind::kDateTime: {
      std::string date = FormatDateIso(v.as_double());
      if (!date.empty()) return date;
      std::snprintf(buf, sizeof buf, "%.16g", v.as_double());
      return buf;
    }
    case jet::ValueKind::kText: {
      std::string out;
      AppendEscaped(v.as_text(), &out);
      return out;
    }
    case jet::ValueKind::kGuid: return v.GuidString();
    default:
      return "(binary, " + std::to_string(v.as_bytes().size()) + " bytes)";
  }
}

Status ReadObjectProperties(jet::Database& db, std::string_view name, ObjectProperties* out) {
  *out = ObjectProperties();
  // A table or query wins over another object of the same name.
  auto rank = [](int16_t type) { return type == jet::kObjectTypeTable || type == kObjectTypeQuery ? 0 : 1; };
  std::optional<int> best;
  jet::Value blob;
  size_t prop_col = 0;
  std::shared_ptr<const jet::TableDef> def;
  PLATFORM_RETURN_IF_ERROR(db.GetTable(jet::kCatalogTableName, &def));
  PLATFORM_RETURN_IF_ERROR(ScanCatalog(
      db, [&](const std::string& object, int16_t type, int64_t, int64_t, const jet::Value& prop,
              const jet::TableDef&, size_t column, bool* done) {
        if (!jet::NamesEqual(object, name) || (best && *best <= rank(type))) return Status::Ok();
        best = rank(type);
        out->name = object;
        out->type = type;
        blob = prop;
        prop_col = column;
        *done = *best == 0;
        return Status::Ok();
      }));
  if (!best) return Status::NotFound(db.path() + ": no object named '" + std::string(name) + "'");
  return LoadProperties(db, *def, prop_col, std::move(blob), out->name, out);
}

Status ReadDatabaseProperties(jet::Database& db, std::vector<ObjectProperties>* out) {
  out->clear();
  std::optional<int64_t> container;
  for (const jet::CatalogEntry& e : db.catalog()) {
    if (e.type == kObjectTypeContainer && e.name == kDatabasesContainer) container = e.id;
  }
  if (!container) return Status::Ok();
  std::shared_ptr<const jet::TableDef> def;
  PLATFORM_RETURN_IF_ERROR(db.GetTable(jet::kCatalogTableName, &def));
  struct Found {
    ObjectProperties object;
    jet::Value blob;
  };
  std::vector<Found> found;
  size_t prop_col = 0;
  PLATFORM_RETURN_IF_ERROR(ScanCatalog(
      db, [&](const std::string& object, int16_t type, int64_t parent, int64_t,
              const jet::Value& prop, const jet::TableDef&, size_t column, bool*) {
        if (parent != *container) return Status::Ok();
        Found f;
        f.object.name = object;
        f.object.type = type;
        f.object.database = true;
        f.blob = prop;
        prop_col = column;
        found.push_back(std::move(f));
        return Status::Ok();
      }));
  for (Found& f : found) {
    PLATFORM_RETURN_IF_ERROR(
        LoadProperties(db, *def, prop_col, std::move(f.blob), f.object.name, &f.object));
    out->push_back(std::move(f.object));
  }
  return Status::Ok();
}

std::string PropertiesText(const std::vector<ObjectProperties>& objects) {
  std::string out;
  for (const ObjectProperties& object : objects) {
    const char* kind = object.database ? "database" : ObjectKindWord(object.type);
    out += std::string(kind) + " " + object.name + "\n";
    for (const PropertyBlock& block : object.blocks) {
      if (block.target != PropertyTarget::kObject) continue;
      for (const Property& p : block.properties) {
        out += "\t" + p.name + ": " + PropertyValueText(p) + "\n";
      }
    }
    for (const PropertyBlock& block : object.blocks) {
      if (block.target == PropertyTarget::kObject) continue;
      out += (block.target == PropertyTarget::kColumn ? "column " : "index ") + block.name + "\n";
      for (const Property& p : block.properties) {
        out += "\t" + p.name + ": " + PropertyValueText(p) + "\n";
      }
    }
  }
  return out;
}

}  // namespace tools
