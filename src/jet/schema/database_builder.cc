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
// Rows are encoded by the row writer (row_builder.h), data pages packed by
// data_page.h and usage maps made by usage_map.h, as everywhere else.
#include "jet/schema/database_builder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/file/header.h"
#include "jet/file/rc4.h"
#include "jet/index/index_page.h"
#include "jet/index/index_reader.h"
#include "jet/schema/schema_definition.h"
#include "jet/table/catalog.h"
#include "jet/table/data_page.h"
#include "jet/table/row_builder.h"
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
// The masked span runs from 0x18 up to, but not including, 0x98 (0x18 + 128). The code page,
// password, sort order and creation date below fall inside it, while the magic, signature and
// version stay readable.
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
// Index roots of the system tables are handed out from here in spec order. The seven indexes in
// SystemTables fill pages 7 to 13; an eighth would be given page 14 and collide with the catalog's
// data page.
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
  // MSysObjects has to come first because CatalogRows and CreateDatabase take defs[0] as the
  // catalog. Its columns have to keep their positions because CatalogRows fills values by
  // position, such as 2 for Name and 7 for Flags.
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

// The definition of a system table from its spec; usage-map rows are numbered from
// *next_map_row on the map-rows page, index roots from *next_index_page.
TableDef DefinitionOf(const TableSpec& spec, uint16_t* next_map_row, PageNumber* next_index_page) {
  TableDef def;
  def.name = spec.name;
  def.page = spec.page;
  def.pages = {spec.page};
  def.table_type = spec.table_type;
  // Fixed-size values are packed back to back in column order, while variable-length ones get
  // consecutive slots. In MSysObjects, Id, ParentId and Type land at offsets 0, 4 and 8; Name,
  // which stands between them, takes variable slot 0 and Owner slot 1.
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
    // A Boolean counts as fixed but takes no room in the fixed area, because Jet keeps its value
    // in the row's null bitmap. It is therefore handled before the general fixed case, and the
    // offset does not advance.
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
  // The order of map rows (usage, free space, then one per index) must match the order in which
  // MapAndIndexPages appends them. MSysObjects takes rows 0 and 1 and its two indexes rows 2 and
  // 3, so MSysACEs starts at row 4. Changing one side alone would leave pointers on the wrong
  // maps.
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
    // Logical and real index share the number i, which lets MapAndIndexPages find an index's name
    // as d.indexes[r.number].
    l.index_number = static_cast<uint32_t>(i);
    l.real_index = i;
    l.type = is.type;
    def.indexes.push_back(l);
  }
  return def;
}

// A data page owned by `owner` holding `rows` in slot order.
std::vector<uint8_t> DataPage(uint32_t owner, const std::vector<std::string>& rows) {
  std::vector<uint8_t> page(kPageSize, 0);
  BuildDataPage(page.data(), kPageSize, owner, rows);
  return page;
}

std::vector<uint8_t> HeaderPage(const std::u16string& password, double created) {
  std::vector<uint8_t> page(kPageSize, 0);
  std::copy(kMagic.begin(), kMagic.end(), page.begin());
  std::memcpy(&page[kSignatureOffset], kJetSignature, sizeof kJetSignature);
  page[kVersionOffset] = kJetVersion4;
  StoreU16(&page[kCodePageOffset], kCodePageWestern);
  StoreU16(&page[kSortOrderOffset], kSortOrderGeneral);
  StoreU16(&page[kSortOrderVersionOffset], 0);
  StoreDouble(&page[kCreationDateOffset], created);
  // Whole days alone enter the password mask: 45000.75 gives 45000, so the time of day plays no
  // part. Going through int32_t keeps the conversion defined for a negative date.
  const uint32_t m = static_cast<uint32_t>(static_cast<int32_t>(created));
  std::array<uint8_t, 4> mask;
  StoreU32(mask.data(), m);
  for (size_t i = 0; i < kPasswordBytes; ++i) {
    uint8_t plain = 0;
    // Each UTF-16 unit is stored low byte first: for the password "A", byte 0 is 0x41 before
    // masking and byte 1 is 0. The 20-unit limit checked in CreateDatabase keeps a longer password
    // from being cut off here.
    if (i / 2 < password.size()) plain = static_cast<uint8_t>(password[i / 2] >> (8 * (i % 2)));
    page[kPasswordOffset + i] = plain ^ mask[i % 4];
  }
  // This comes after the fields in the region are set; a later store would leave plain bytes where
  // readers expect masked ones. RC4 XORs a key stream over the data, so the same call with the
  // same key undoes it.
  Rc4Apply(kHeaderMaskKey,
           std::span<uint8_t>(page.data() + kMaskedRegionOffset, kMaskedRegionLength));
  return page;
}

Value CatalogText(const std::string& s) { return Value::Text(s); }

// The definitions of a new file: the system tables, then options.tables on
// pages from kFirstUserPage on, their map rows on kMapRowsPage. Sets
// *page_count to the file's length in pages.
Status DefineTables(const std::string& path, const CreateDatabaseOptions& options,
                    std::vector<TableDef>* defs, PageNumber* page_count) {
  uint16_t map_row = 0;
  PageNumber index_page = kFirstIndexPage;
  for (const TableSpec& spec : SystemTables()) defs->push_back(DefinitionOf(spec, &map_row, &index_page));
  PageNumber next_page = kFirstUserPage;
  for (const NewTable& table : options.tables) {
    // defs already holds the system tables, so a user table named like one of them is refused as a
    // duplicate too.
    for (const TableDef& d : *defs) {
      if (NamesEqual(d.name, table.name)) {
        return Status::InvalidArgument(path + ": table '" + table.name + "' appears twice");
      }
    }
    TableDef def;
    PLATFORM_RETURN_IF_ERROR(DefineTable(table, &def).WithContext(path));
    // DefineTable leaves pages and map pointers unset; they are assigned here. A definition page
    // comes first and its index roots follow: a first table with two indexes gets pages 15, 16 and
    // 17, and the next table starts at 18.
    def.page = next_page++;
    def.pages = {def.page};
    def.usage_map = RowId{kMapRowsPage, map_row++}.ToPointer();
    def.free_map = RowId{kMapRowsPage, map_row++}.ToPointer();
    for (RealIndexDef& r : def.real_indexes) {
      r.usage_map = RowId{kMapRowsPage, map_row++}.ToPointer();
      r.root_page = next_page++;
    }
    defs->push_back(std::move(def));
    // The system tables use 15 rows (two for each of four tables, plus seven indexes), which
    // leaves 41. User tables with one index take three rows each, so 13 of them reach row count 54
    // and pass, while a fourteenth makes 57 and is refused.
    if (map_row > kMaxMapRows) {
      return Status::InvalidArgument(path + ": too many tables and indexes for a new file");
    }
  }
  *page_count = next_page;
  return Status::Ok();
}

// MSysObjects' rows: the containers, the database object, the tables.
std::vector<std::vector<Value>> CatalogRows(const std::vector<TableDef>& defs, double created) {
  const TableDef& catalog = defs[0];
  auto catalog_row = [&](int32_t id, int32_t parent, const std::string& name, int16_t type) {
    // Values are placed by MSysObjects column position. Position 6 (Owner) and those from 8 on
    // keep a default Value.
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
  // A row's position in this list becomes its slot on the catalog page, and MapAndIndexPages
  // points index entries at that slot, so both must get the list in the same order. A table's id
  // is its definition page: 2 for MSysObjects, 15 for the first user table.
  for (const TableDef& d : defs) {
    rows.push_back(catalog_row(static_cast<int32_t>(d.page), kTablesContainerId, d.name,
                               kObjectTypeTable));
    if (d.table_type == kTableTypeUser) rows.back()[7] = Value::Int32(kUserObjectFlags);
  }
  return rows;
}

// The catalog's data page holding `rows`.
Status CatalogDataPage(const std::string& path, const TableDef& catalog,
                       const std::vector<std::vector<Value>>& rows, std::vector<uint8_t>* page) {
  const std::vector<std::string> no_long_fields(catalog.columns.size());
  std::vector<std::string> encoded;
  size_t row_bytes = 0;
  for (const auto& r : rows) {
    std::string row;
    PLATFORM_RETURN_IF_ERROR(EncodeRow(catalog, r, no_long_fields, &row).WithContext(path));
    row_bytes += row.size() + 2;
    encoded.push_back(std::move(row));
  }
  // The catalog gets a single data page here, so its rows and their two-byte row table entries
  // must fit in it. The row cap also matters to MapAndIndexPages, which narrows a slot to uint8_t.
  if (row_bytes + kDataPageRowTableOffset > kPageSize || rows.size() > kMaxRowsPerPage) {
    return Status::InvalidArgument(path + ": too many tables for a new file's catalog page");
  }
  *page = DataPage(catalog.page, encoded);
  return Status::Ok();
}

// Each table's map rows (on kMapRowsPage) and index root leaves: the
// catalog's hold catalog_rows, the others are empty.
Status MapAndIndexPages(const std::vector<TableDef>& defs,
                        const std::vector<std::vector<Value>>& catalog_rows,
                        std::vector<std::vector<uint8_t>>* pages) {
  std::vector<std::string> map_rows;
  for (const TableDef& d : defs) {
    // In a new file the catalog alone has rows. Its data page goes into both of its maps: the
    // first records that the table owns the page, the second that the page may take more rows.
    const bool has_rows = d.page == kCatalogPage;
    const std::vector<PageNumber> data_pages =
        has_rows ? std::vector<PageNumber>{kCatalogDataPage} : std::vector<PageNumber>{};
    map_rows.push_back(EncodeInlineUsageMap(data_pages));
    map_rows.push_back(EncodeInlineUsageMap(data_pages));
    for (const RealIndexDef& r : d.real_indexes) {
      map_rows.push_back(EncodeInlineUsageMap({r.root_page}));
      IndexPage leaf;
      leaf.is_leaf = true;
      leaf.table_page = d.page;
      if (has_rows) {
        for (size_t i = 0; i < catalog_rows.size(); ++i) {
          IndexEntry e;
          PLATFORM_RETURN_IF_ERROR(
              RowIndexKey(d, r, d.indexes[r.number].name, catalog_rows[i], &e.key));
          e.row = RowPointer{kCatalogDataPage, static_cast<uint8_t>(i)};
          leaf.entries.push_back(std::move(e));
        }
        // Catalog order is not key order. In the Id index the containers, with ids from
        // 0x0F000001, would stand before the tables, whose ids start at 2, and a search that
        // relies on sorted keys would miss entries.
        std::sort(leaf.entries.begin(), leaf.entries.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return CompareIndexEntries(a, b) < 0; });
      }
      (*pages)[r.root_page].assign(kPageSize, 0);
      PLATFORM_RETURN_IF_ERROR(EncodeIndexPage(leaf, (*pages)[r.root_page]));
    }
  }
  (*pages)[kMapRowsPage] = DataPage(0, map_rows);
  return Status::Ok();
}

// Writes `pages` as a new file at path; on failure the file is deleted.
Status WriteNewFile(platform::FileSystem* fs, const std::string& path,
                    const std::vector<std::vector<uint8_t>>& pages) {
  std::unique_ptr<platform::RandomAccessFile> file;
  // A failed open returns before the clean-up below, so a file that already exists under this name
  // is not deleted.
  PLATFORM_RETURN_IF_ERROR(fs->Open(path, platform::OpenMode::kCreateNew, &file));
  Status s;
  for (size_t p = 0; p < pages.size() && s.ok(); ++p) {
    s = file->WriteAt(static_cast<uint64_t>(p) * kPageSize, pages[p]);
  }
  if (s.ok()) s = file->Sync();
  // The file is closed before the delete because Windows, for one, may refuse to delete an open
  // file.
  file.reset();
  if (!s.ok()) {
    platform::IgnoreResult(fs->Delete(path));  // clean-up; the write's failure is reported
    return s.WithContext(path);
  }
  return Status::Ok();
}

}  // namespace

// The whole file is built in memory and written in the last step, so a refused password or table
// leaves nothing on disk. The stages depend on each other: the definitions fix the page numbers,
// the catalog rows store them, and the index leaves are built from those rows.
Status CreateDatabase(const std::string& path, const CreateDatabaseOptions& options) {
  const std::u16string password = Utf8ToUtf16(options.password);
  if (password.size() > kMaxPasswordChars) {
    return Status::InvalidArgument(path + ": a database password has at most 20 characters");
  }
  double created = options.creation_date;
  if (created == 0) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Seconds since 1970 become days: 43200 seconds after the epoch give 25569.5, noon UTC on
    // 1970-01-01. The header and the catalog rows receive this one value, so their dates agree.
    created = kUnixEpochDays + std::chrono::duration<double>(now).count() / kSecondsPerDay;
  }

  std::vector<TableDef> defs;
  PageNumber page_count = 0;
  PLATFORM_RETURN_IF_ERROR(DefineTables(path, options, &defs, &page_count));
  std::vector<std::vector<uint8_t>> pages(page_count);
  pages[0] = HeaderPage(password, created);

  const std::vector<std::vector<Value>> rows = CatalogRows(defs, created);
  // The count has to be set before EncodeTableDef encodes the definition below. Without user
  // tables it is 8: three containers, the MSysDb object and four tables.
  defs[0].row_count = static_cast<uint32_t>(rows.size());
  PLATFORM_RETURN_IF_ERROR(CatalogDataPage(path, defs[0], rows, &pages[kCatalogDataPage]));
  PLATFORM_RETURN_IF_ERROR(MapAndIndexPages(defs, rows, &pages));

  for (const TableDef& d : defs) {
    std::vector<uint8_t> bytes;
    PLATFORM_RETURN_IF_ERROR(EncodeTableDef(d, &bytes));
    std::vector<std::vector<uint8_t>> tdef;
    PLATFORM_RETURN_IF_ERROR(SplitTableDefPages(bytes, d.pages, kPageSize, &tdef));
    pages[d.page] = std::move(tdef[0]);
  }

  // Free-page map: every page from the end of the file on is free.
  std::vector<PageNumber> free_pages;
  // Without user tables the file has 15 pages, so pages 0 to 14 are left out of the map as used
  // and page 15 is the first free one.
  for (PageNumber p = page_count; p < kInlineUsageMapReach; ++p) free_pages.push_back(p);
  pages[kFreeMapPage] = DataPage(0, {EncodeInlineUsageMap(free_pages), EncodeInlineUsageMap({})});

  platform::FileSystem* fs = options.file_system ? options.file_system : platform::FileSystem::Default();
  return WriteNewFile(fs, path, pages);
}

}  // namespace jet
