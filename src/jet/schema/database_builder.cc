// A new empty Jet 4 database, page by page (layout: database_builder.h).
//
// Header page (header.h has the field layout) as written here:
//   0x00  00 01 00 00, "Standard Jet DB\0", version 1 at 0x14
//   0x18  128-byte region masked with the fixed header key, holding the
//         code page (1252), page key (0: plain pages), the password (40
//         bytes, each XOR-ed with the creation date's mask, so an empty
//         password stores the mask itself), sort order 1033 version 0 and
//         the creation date
//
// A row (row.h) is written as: column count, fixed area, variable data,
// end-of-data offset, variable offsets (last first), variable count, null
// mask. Data pages (data_page.h) pack rows from the end of the page down.
#include "jet/schema/database_builder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "jet/file/byte_order.h"
#include "jet/file/header.h"
#include "jet/file/rc4.h"
#include "jet/index/index_page.h"
#include "jet/index/index_reader.h"
#include "jet/schema/schema_definition.h"
#include "jet/table/catalog.h"
#include "jet/table/data_page.h"
#include "jet/table/table_def_builder.h"
#include "jet/table/usage_map.h"
#include "jet/value/index_key.h"
#include "jet/value/text.h"

namespace jet {

using platform::Status;

namespace {

constexpr uint32_t kPageSize = kJet4PageSize;
constexpr std::array<uint8_t, 4> kMagic = {0x00, 0x01, 0x00, 0x00};
constexpr char kJetSignature[] = "Standard Jet DB";  // with its terminating zero
constexpr size_t kSignatureOffset = 0x04;
constexpr size_t kVersionOffset = 0x14;
constexpr size_t kMaskedRegionOffset = 0x18;
constexpr size_t kMaskedRegionLength = 128;
constexpr std::array<uint8_t, 4> kHeaderMaskKey = {0xC7, 0xDA, 0x39, 0x6B};
constexpr size_t kCodePageOffset = 0x3C;
constexpr size_t kPasswordOffset = 0x42;
constexpr size_t kPasswordBytes = 40;
constexpr size_t kMaxPasswordChars = kPasswordBytes / 2;
constexpr size_t kSortOrderOffset = 0x6E;
constexpr size_t kSortOrderVersionOffset = 0x70;
constexpr size_t kCreationDateOffset = 0x72;
constexpr uint16_t kCodePageWestern = 1252;

constexpr uint8_t kDataPageMarker = 0x01;
constexpr size_t kDataPageFreeSpaceOffset = 2;
constexpr size_t kInlineMapBitmapBytes = 64;
constexpr size_t kInlineMapHeader = 5;

// Catalog ids and types of the objects every database has.
constexpr int32_t kRootContainerId = 0x0F000000;
constexpr int32_t kTablesContainerId = 0x0F000001;
constexpr int32_t kDatabasesContainerId = 0x0F000002;
constexpr int32_t kRelationshipsContainerId = 0x0F000003;
constexpr int32_t kDatabaseObjectId = 0x10000000;
constexpr int16_t kObjectTypeDatabase = 2;
constexpr int16_t kObjectTypeContainer = 3;
constexpr int32_t kSystemObjectFlags = static_cast<int32_t>(0x80000000u);
constexpr uint16_t kTextLength = 510;  // 255 characters
constexpr uint16_t kBinaryLength = 510;
// Set on every index of the system tables Access writes; its meaning is
// not known.
constexpr uint8_t kSystemIndexFlag = 0x80;
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a Date/Time
constexpr double kSecondsPerDay = 86400.0;

// Fixed page numbers of a new file.
constexpr PageNumber kFreeMapPage = 1;
constexpr PageNumber kMapRowsPage = 6;
constexpr PageNumber kFirstIndexPage = 7;
constexpr PageNumber kCatalogDataPage = 14;
constexpr PageNumber kFirstUserPage = 15;
constexpr int32_t kUserObjectFlags = 0;
// Usage-map rows page 6 can hold (69-byte maps and their slot).
constexpr size_t kMaxMapRows = 56;

struct ColumnSpec {
  std::string name;
  ColumnType type;
};
struct IndexSpec {
  std::string name;
  std::vector<std::string> columns;  // ascending
  uint8_t flags;
  uint8_t type;
};
struct TableSpec {
  std::string name;
  PageNumber page;
  std::vector<ColumnSpec> columns;
  std::vector<IndexSpec> indexes;  // one real index each, in this order
  uint8_t table_type = kTableTypeSystem;
};

// The system tables as Jet creates them.
std::vector<TableSpec> SystemTables() {
  using T = ColumnType;
  return {
      {"MSysObjects", kCatalogPage,
       {{"Id", T::kInt32}, {"ParentId", T::kInt32}, {"Name", T::kText}, {"Type", T::kInt16},
        {"DateCreate", T::kDateTime}, {"DateUpdate", T::kDateTime}, {"Owner", T::kBinary},
        {"Flags", T::kInt32}, {"Database", T::kMemo}, {"Connect", T::kMemo},
        {"ForeignName", T::kText}, {"RmtInfoShort", T::kBinary}, {"RmtInfoLong", T::kLongBinary},
        {"Lv", T::kLongBinary}, {"LvProp", T::kLongBinary}, {"LvModule", T::kLongBinary},
        {"LvExtra", T::kLongBinary}},
       {{"ParentIdName", {"ParentId", "Name"}, kIndexFlagUnique, kIndexTypeNormal},
        {"Id", {"Id"}, kIndexFlagUnique, kIndexTypePrimary}}},
      {"MSysACEs", 3,
       {{"ObjectId", T::kInt32}, {"SID", T::kBinary}, {"ACM", T::kInt32},
        {"FInheritable", T::kBoolean}},
       {{"ObjectId", {"ObjectId"}, kIndexFlagRequired, kIndexTypeNormal}}},
      {"MSysQueries", 4,
       {{"ObjectId", T::kInt32}, {"Attribute", T::kByte}, {"Order", T::kBinary},
        {"Name1", T::kText}, {"Name2", T::kText}, {"Expression", T::kMemo}, {"Flag", T::kInt16},
        {"LvExtra", T::kInt32}},
       {{"ObjectIdAttribute", {"ObjectId", "Attribute", "Order"}, kIndexFlagUnique,
         kIndexTypePrimary}}},
      {"MSysRelationships", 5,
       {{"szRelationship", T::kText}, {"grbit", T::kInt32}, {"ccolumn", T::kInt32},
        {"icolumn", T::kInt32}, {"szObject", T::kText}, {"szColumn", T::kText},
        {"szReferencedObject", T::kText}, {"szReferencedColumn", T::kText}},
       {{"szRelationship", {"szRelationship"}, kIndexFlagIgnoreNulls, kIndexTypeNormal},
        {"szObject", {"szObject"}, kIndexFlagIgnoreNulls, kIndexTypeNormal},
        {"szReferencedObject", {"szReferencedObject"}, kIndexFlagIgnoreNulls, kIndexTypeNormal}}},
  };
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutDouble(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  Put64(p, bits);
}

// The definition of a system table from its spec; usage-map rows are numbered from
// *next_map_row on the map-rows page, index roots from *next_index_page.
TableDef DefinitionOf(const TableSpec& spec, uint16_t* next_map_row, PageNumber* next_index_page) {
  TableDef def;
  def.name = spec.name;
  def.page = spec.page;
  def.pages = {spec.page};
  def.table_type = spec.table_type;
  uint16_t fixed_offset = 0;
  uint16_t var_slot = 0;
  for (size_t i = 0; i < spec.columns.size(); ++i) {
    ColumnDef c;
    c.name = spec.columns[i].name;
    c.type = spec.columns[i].type;
    c.number = static_cast<uint16_t>(i);
    c.null_bit = c.number;
    c.column_index = c.number;
    c.flags = kColumnFlagNullable;
    const size_t fixed = FixedSizeOf(c.type);
    if (c.type == ColumnType::kBoolean) {
      c.flags |= kColumnFlagFixed;
      c.length = 1;
    } else if (fixed > 0) {
      c.flags |= kColumnFlagFixed;
      c.fixed_offset = fixed_offset;
      c.length = static_cast<uint16_t>(fixed);
      fixed_offset = static_cast<uint16_t>(fixed_offset + fixed);
    } else {
      c.var_slot = var_slot++;
      if (c.type == ColumnType::kText) c.length = kTextLength;
      if (c.type == ColumnType::kBinary) c.length = kBinaryLength;
    }
    if (c.type == ColumnType::kText || c.type == ColumnType::kMemo) {
      c.sort_order = kSortOrderGeneral;
      c.sort_order_version = 0;
    }
    def.columns.push_back(c);
  }
  def.max_columns = static_cast<uint16_t>(def.columns.size());
  def.variable_column_count = var_slot;
  def.usage_map = RowId{kMapRowsPage, (*next_map_row)++}.ToPointer();
  def.free_map = RowId{kMapRowsPage, (*next_map_row)++}.ToPointer();
  for (size_t i = 0; i < spec.indexes.size(); ++i) {
    const IndexSpec& is = spec.indexes[i];
    RealIndexDef r;
    r.number = i;
    for (const std::string& name : is.columns) {
      int at = def.ColumnIndex(name);
      r.columns.push_back(IndexColumn{def.columns[static_cast<size_t>(at)].number,
                                      static_cast<size_t>(at), true});
    }
    r.usage_map = RowId{kMapRowsPage, (*next_map_row)++}.ToPointer();
    r.root_page = (*next_index_page)++;
    r.flags = spec.table_type == kTableTypeSystem ? is.flags | kSystemIndexFlag : is.flags;
    def.real_indexes.push_back(r);
    LogicalIndexDef l;
    l.name = is.name;
    l.index_number = static_cast<uint32_t>(i);
    l.real_index = i;
    l.type = is.type;
    def.indexes.push_back(l);
  }
  return def;
}

// The stored bytes of one row of `def` (layout at the top of the file).
std::vector<uint8_t> EncodeRow(const TableDef& def, const std::vector<Value>& values) {
  const size_t columns = def.columns.size();
  size_t fixed_size = 0;
  for (const ColumnDef& c : def.columns) {
    if (c.is_fixed() && c.type != ColumnType::kBoolean) {
      fixed_size = std::max<size_t>(fixed_size, c.fixed_offset + FixedSizeOf(c.type));
    }
  }
  std::vector<uint8_t> row(2 + fixed_size, 0);
  Put16(row.data(), static_cast<uint16_t>(columns));
  std::vector<uint8_t> mask((columns + 7) / 8, 0);
  std::vector<uint16_t> offsets(def.variable_column_count, 0);
  auto set_bit = [&](const ColumnDef& c) { mask[c.null_bit / 8] |= static_cast<uint8_t>(1u << (c.null_bit % 8)); };
  for (size_t i = 0; i < columns; ++i) {
    const ColumnDef& c = def.columns[i];
    const Value& v = values[i];
    if (c.type == ColumnType::kBoolean) {
      if (!v.is_null() && v.as_bool()) set_bit(c);
      continue;
    }
    if (v.is_null() || !c.is_fixed()) continue;
    set_bit(c);
    uint8_t* p = row.data() + 2 + c.fixed_offset;
    switch (c.type) {
      case ColumnType::kByte: p[0] = static_cast<uint8_t>(v.as_int()); break;
      case ColumnType::kInt16: Put16(p, static_cast<uint16_t>(v.as_int())); break;
      case ColumnType::kInt32: Put32(p, static_cast<uint32_t>(v.as_int())); break;
      case ColumnType::kDateTime: PutDouble(p, v.as_double()); break;
      default: break;
    }
  }
  for (size_t slot = 0; slot < offsets.size(); ++slot) {
    offsets[slot] = static_cast<uint16_t>(row.size());
    for (size_t i = 0; i < columns; ++i) {
      const ColumnDef& c = def.columns[i];
      if (c.is_fixed() || c.var_slot != slot || values[i].is_null()) continue;
      set_bit(c);
      if (c.type == ColumnType::kText) {
        for (char16_t u : Utf8ToUtf16(values[i].as_text())) {
          row.push_back(static_cast<uint8_t>(u));
          row.push_back(static_cast<uint8_t>(u >> 8));
        }
      } else {
        const std::string& b = values[i].as_bytes();
        row.insert(row.end(), b.begin(), b.end());
      }
    }
  }
  if (!offsets.empty()) {
    const uint16_t end = static_cast<uint16_t>(row.size());
    row.resize(row.size() + 2 * (offsets.size() + 1) + 2);
    uint8_t* trailer = row.data() + row.size() - 2 * (offsets.size() + 1) - 2;
    Put16(trailer, end);
    for (size_t k = 0; k < offsets.size(); ++k) {
      Put16(trailer + 2 * (offsets.size() - k), offsets[k]);
    }
    Put16(row.data() + row.size() - 2, static_cast<uint16_t>(offsets.size()));
  }
  row.insert(row.end(), mask.begin(), mask.end());
  return row;
}

// A data page owned by `owner` holding `rows` in slot order.
std::vector<uint8_t> DataPage(uint32_t owner, const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> page(kPageSize, 0);
  page[0] = kPageTypeData;
  page[1] = kDataPageMarker;
  Put32(&page[kDataPageOwnerOffset], owner);
  Put16(&page[kDataPageRowCountOffset], static_cast<uint16_t>(rows.size()));
  size_t end = kPageSize;
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t start = end - rows[i].size();
    std::copy(rows[i].begin(), rows[i].end(), page.begin() + static_cast<std::ptrdiff_t>(start));
    Put16(&page[kDataPageRowTableOffset + 2 * i], static_cast<uint16_t>(start));
    end = start;
  }
  const size_t directory_end = kDataPageRowTableOffset + 2 * rows.size();
  Put16(&page[kDataPageFreeSpaceOffset], static_cast<uint16_t>(end - directory_end));
  return page;
}

// An inline usage map row marking `pages` (all below the map's reach).
std::vector<uint8_t> InlineMap(const std::vector<PageNumber>& pages) {
  std::vector<uint8_t> row(kInlineMapHeader + kInlineMapBitmapBytes, 0);
  row[0] = kUsageMapInline;
  for (PageNumber p : pages) row[kInlineMapHeader + p / 8] |= static_cast<uint8_t>(1u << (p % 8));
  return row;
}

std::vector<uint8_t> HeaderPage(const std::u16string& password, double created) {
  std::vector<uint8_t> page(kPageSize, 0);
  std::copy(kMagic.begin(), kMagic.end(), page.begin());
  std::memcpy(&page[kSignatureOffset], kJetSignature, sizeof kJetSignature);
  page[kVersionOffset] = kJetVersion4;
  Put16(&page[kCodePageOffset], kCodePageWestern);
  Put16(&page[kSortOrderOffset], kSortOrderGeneral);
  Put16(&page[kSortOrderVersionOffset], 0);
  PutDouble(&page[kCreationDateOffset], created);
  const uint32_t m = static_cast<uint32_t>(static_cast<int32_t>(created));
  const std::array<uint8_t, 4> mask = {static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8),
                                       static_cast<uint8_t>(m >> 16), static_cast<uint8_t>(m >> 24)};
  for (size_t i = 0; i < kPasswordBytes; ++i) {
    uint8_t plain = 0;
    if (i / 2 < password.size()) plain = static_cast<uint8_t>(password[i / 2] >> (8 * (i % 2)));
    page[kPasswordOffset + i] = plain ^ mask[i % 4];
  }
  Rc4Apply(kHeaderMaskKey,
           std::span<uint8_t>(page.data() + kMaskedRegionOffset, kMaskedRegionLength));
  return page;
}

Value CatalogText(const std::string& s) { return Value::Text(s); }

}  // namespace

Status CreateDatabase(const std::string& path, const CreateDatabaseOptions& options) {
  const std::u16string password = Utf8ToUtf16(options.password);
  if (password.size() > kMaxPasswordChars) {
    return Status::InvalidArgument(path + ": a database password has at most 20 characters");
  }
  double created = options.creation_date;
  if (created == 0) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    created = kUnixEpochDays + std::chrono::duration<double>(now).count() / kSecondsPerDay;
  }

  // Definitions, their map rows and index roots.
  uint16_t map_row = 0;
  PageNumber index_page = kFirstIndexPage;
  std::vector<TableDef> defs;
  for (const TableSpec& spec : SystemTables()) defs.push_back(DefinitionOf(spec, &map_row, &index_page));
  PageNumber next_page = kFirstUserPage;
  for (const NewTable& table : options.tables) {
    for (const TableDef& d : defs) {
      if (NamesEqual(d.name, table.name)) {
        return Status::InvalidArgument(path + ": table '" + table.name + "' appears twice");
      }
    }
    TableDef def;
    PLATFORM_RETURN_IF_ERROR(DefineTable(table, &def).WithContext(path));
    def.page = next_page++;
    def.pages = {def.page};
    def.usage_map = RowId{kMapRowsPage, map_row++}.ToPointer();
    def.free_map = RowId{kMapRowsPage, map_row++}.ToPointer();
    for (RealIndexDef& r : def.real_indexes) {
      r.usage_map = RowId{kMapRowsPage, map_row++}.ToPointer();
      r.root_page = next_page++;
    }
    defs.push_back(std::move(def));
    if (map_row > kMaxMapRows) {
      return Status::InvalidArgument(path + ": too many tables and indexes for a new file");
    }
  }
  const PageNumber page_count = next_page;

  std::vector<std::vector<uint8_t>> pages(page_count);
  pages[0] = HeaderPage(password, created);

  // MSysObjects' rows: the containers, the database object, the tables.
  TableDef& catalog = defs[0];
  auto catalog_row = [&](int32_t id, int32_t parent, const std::string& name, int16_t type) {
    std::vector<Value> v(catalog.columns.size());
    v[0] = Value::Int32(id);
    v[1] = Value::Int32(parent);
    v[2] = CatalogText(name);
    v[3] = Value::Int16(type);
    v[4] = Value::DateTime(created);
    v[5] = Value::DateTime(created);
    v[7] = Value::Int32(kSystemObjectFlags);
    return v;
  };
  std::vector<std::vector<Value>> rows = {
      catalog_row(kTablesContainerId, kRootContainerId, "Tables", kObjectTypeContainer),
      catalog_row(kDatabasesContainerId, kRootContainerId, "Databases", kObjectTypeContainer),
      catalog_row(kRelationshipsContainerId, kRootContainerId, "Relationships", kObjectTypeContainer),
      catalog_row(kDatabaseObjectId, kDatabasesContainerId, "MSysDb", kObjectTypeDatabase),
  };
  for (const TableDef& d : defs) {
    rows.push_back(catalog_row(static_cast<int32_t>(d.page), kTablesContainerId, d.name,
                               kObjectTypeTable));
    if (d.table_type == kTableTypeUser) rows.back()[7] = Value::Int32(kUserObjectFlags);
  }
  catalog.row_count = static_cast<uint32_t>(rows.size());
  std::vector<std::vector<uint8_t>> encoded;
  size_t row_bytes = 0;
  for (const auto& r : rows) {
    encoded.push_back(EncodeRow(catalog, r));
    row_bytes += encoded.back().size() + 2;
  }
  if (row_bytes + kDataPageRowTableOffset > kPageSize || rows.size() > 255) {
    return Status::InvalidArgument(path + ": too many tables for a new file's catalog page");
  }
  pages[kCatalogDataPage] = DataPage(catalog.page, encoded);

  // Index leaves: the catalog's hold its rows, the others are empty.
  std::vector<std::vector<uint8_t>> map_rows;
  for (const TableDef& d : defs) {
    const bool has_rows = d.page == kCatalogPage;
    map_rows.push_back(InlineMap(has_rows ? std::vector<PageNumber>{kCatalogDataPage}
                                          : std::vector<PageNumber>{}));
    map_rows.push_back(InlineMap(has_rows ? std::vector<PageNumber>{kCatalogDataPage}
                                          : std::vector<PageNumber>{}));
    for (const RealIndexDef& r : d.real_indexes) {
      map_rows.push_back(InlineMap({r.root_page}));
      IndexPage leaf;
      leaf.is_leaf = true;
      leaf.table_page = d.page;
      if (has_rows) {
        for (size_t i = 0; i < rows.size(); ++i) {
          IndexEntry e;
          PLATFORM_RETURN_IF_ERROR(RowIndexKey(d, r, d.indexes[r.number].name, rows[i], &e.key));
          e.row = RowPointer{kCatalogDataPage, static_cast<uint8_t>(i)};
          leaf.entries.push_back(std::move(e));
        }
        std::sort(leaf.entries.begin(), leaf.entries.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return CompareIndexEntries(a, b) < 0; });
      }
      pages[r.root_page].assign(kPageSize, 0);
      PLATFORM_RETURN_IF_ERROR(EncodeIndexPage(leaf, pages[r.root_page]));
    }
  }
  pages[kMapRowsPage] = DataPage(0, map_rows);

  for (const TableDef& d : defs) {
    std::vector<uint8_t> bytes;
    PLATFORM_RETURN_IF_ERROR(EncodeTableDef(d, &bytes));
    std::vector<std::vector<uint8_t>> tdef;
    PLATFORM_RETURN_IF_ERROR(SplitTableDefPages(bytes, d.pages, kPageSize, &tdef));
    pages[d.page] = std::move(tdef[0]);
  }

  // Free-page map: every page from the end of the file on is free.
  std::vector<PageNumber> free_pages;
  for (PageNumber p = page_count; p < kInlineMapBitmapBytes * 8; ++p) free_pages.push_back(p);
  pages[kFreeMapPage] = DataPage(0, {InlineMap(free_pages), InlineMap({})});

  platform::FileSystem* fs = options.file_system ? options.file_system : platform::FileSystem::Default();
  std::unique_ptr<platform::RandomAccessFile> file;
  PLATFORM_RETURN_IF_ERROR(fs->Open(path, platform::OpenMode::kCreateNew, &file));
  Status s;
  for (PageNumber p = 0; p < page_count && s.ok(); ++p) {
    s = file->WriteAt(static_cast<uint64_t>(p) * kPageSize, pages[p]);
  }
  if (s.ok()) s = file->Sync();
  file.reset();
  if (!s.ok()) {
    fs->Delete(path);
    return s.WithContext(path);
  }
  return Status::Ok();
}

}  // namespace jet
