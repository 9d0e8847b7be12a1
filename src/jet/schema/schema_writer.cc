// Pages of schema changes (what goes where: schema_writer.h).
//
// Usage maps are written as new inline map rows (usage_map.h).
// Long-value rows (lval.h): kind 0x40 is one row; kind 0x00 a chain whose
// rows start with the 4-byte pointer to the next row (0 ends it).
#include "jet/schema/schema_writer.h"

#include <algorithm>
#include <deque>
#include <string>

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/index/index_reader.h"
#include "jet/index/index_tree.h"
#include "jet/index/index_writer.h"
#include "jet/table/catalog.h"
#include "jet/table/data_page.h"
#include "jet/table/lval.h"
#include "jet/table/table_def_builder.h"
#include "jet/table/table_pages.h"
#include "jet/table/usage_map.h"

namespace jet {

using platform::Status;

namespace {

constexpr PageNumber kMapRowsOwner = 0;
// Longest long-value chain followed (a loop in a damaged file ends here).
constexpr size_t kMaxLongValueRows = 1u << 20;

// One row's entry in a new index.
struct KeyedEntry {
  IndexEntry entry;
  bool all_null = false;
};

}  // namespace

bool SchemaWriter::TakesMapRows(const Page& page) const {
  return page.number > kFreePageMapPage && page.type() == kPageTypeData &&
         DataPageOwner(page) == kMapRowsOwner;
}

Status SchemaWriter::AddMapRow(PageNumber marked, uint32_t near_map, uint32_t* pointer) {
  const std::string row =
      EncodeInlineUsageMap(marked == 0 ? std::vector<PageNumber>{} : std::vector<PageNumber>{marked});
  for (PageNumber candidate : {map_hint_, RowId::FromPointer(near_map).page}) {
    if (candidate <= kFreePageMapPage || candidate >= writes_->page_count()) continue;
    PageRef page;
    PLATFORM_RETURN_IF_ERROR(writes_->ReadPage(candidate, &page));
    if (!TakesMapRows(*page)) continue;
    std::vector<RowSlotContent> slots;
    PLATFORM_RETURN_IF_ERROR(ReadRowSlots(*page, writes_->path(), &slots));
    // A deleted slot is reused; else a new one is added.
    auto free_slot = std::find_if(slots.begin(), slots.end(), [](const RowSlotContent& c) {
      return c.state == kRowStateDeleted;
    });
    size_t at = static_cast<size_t>(free_slot - slots.begin());
    if (free_slot == slots.end()) {
      if (slots.size() >= kMaxRowsPerPage) continue;
      slots.push_back(RowSlotContent{});
    }
    slots[at] = RowSlotContent{0, row};
    if (!RowsFit(slots, writes_->page_size())) continue;
    uint8_t* data = nullptr;
    PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(candidate, &data));
    RepackDataPage(data, writes_->page_size(), slots);
    map_hint_ = candidate;
    *pointer = RowId{candidate, static_cast<uint16_t>(at)}.ToPointer();
    return Status::Ok();
  }
  PageNumber fresh = 0;
  uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(allocator_->Allocate(&fresh, &data));
  InitDataPage(data, writes_->page_size(), kMapRowsOwner);
  RepackDataPage(data, writes_->page_size(), {RowSlotContent{0, row}});
  map_hint_ = fresh;
  *pointer = RowId{fresh, 0}.ToPointer();
  return Status::Ok();
}

Status SchemaWriter::RemoveMapRow(uint32_t pointer, std::set<PageNumber>* release) {
  const RowId at = RowId::FromPointer(pointer);
  // A pointer into the header page means "no map" (long-value column maps).
  if (at.page == 0) return Status::Ok();
  PageRef page;
  PLATFORM_RETURN_IF_ERROR(writes_->ReadPage(at.page, &page));
  std::vector<RowSlotContent> slots;
  PLATFORM_RETURN_IF_ERROR(ReadRowSlots(*page, writes_->path(), &slots));
  if (at.row >= slots.size() || slots[at.row].state == kRowStateDeleted || slots[at.row].bytes.empty()) {
    return Status::Corrupt(writes_->path() + ": usage map at " + at.ToString() +
                           " is missing or deleted");
  }
  const std::string& bytes = slots[at.row].bytes;
  if (static_cast<uint8_t>(bytes[0]) == kUsageMapReference) {
    for (size_t off = kReferenceUsageMapListOffset; off + 4 <= bytes.size(); off += 4) {
      const PageNumber map_page = LoadU32(reinterpret_cast<const uint8_t*>(bytes.data()) + off);
      if (map_page == 0 || map_page >= writes_->page_count()) continue;
      PageRef mp;
      PLATFORM_RETURN_IF_ERROR(writes_->ReadPage(map_page, &mp));
      if (mp->type() == kPageTypeUsageMap) release->insert(map_page);
    }
  }
  slots[at.row] = RowSlotContent{kRowStateDeleted, std::string()};
  uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(at.page, &data));
  RepackDataPage(data, writes_->page_size(), slots);
  const bool any_live = std::any_of(slots.begin(), slots.end(), [](const RowSlotContent& c) {
    return c.state != kRowStateDeleted;
  });
  if (!any_live && TakesMapRows(*page)) {
    release->insert(at.page);
    if (map_hint_ == at.page) map_hint_ = 0;
  }
  return Status::Ok();
}

Status SchemaWriter::NewRootLeaf(PageNumber table_page, PageNumber* root) {
  uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(allocator_->Allocate(root, &data));
  IndexPage leaf;
  leaf.is_leaf = true;
  leaf.table_page = table_page;
  return EncodeIndexPage(leaf, std::span<uint8_t>(data, writes_->page_size()));
}

Status SchemaWriter::IndexPages(PageNumber root, std::set<PageNumber>* pages) {
  TransactionIndexStore store(writes_, allocator_);
  std::deque<PageNumber> todo = {root};
  std::set<PageNumber> seen;
  while (!todo.empty()) {
    const PageNumber p = todo.front();
    todo.pop_front();
    if (p == 0 || !seen.insert(p).second) continue;
    IndexPage page;
    PLATFORM_RETURN_IF_ERROR(store.Read(p, &page));
    pages->insert(p);
    if (page.next_page != 0) todo.push_back(page.next_page);
    if (page.is_leaf) continue;
    if (page.tail_page != 0) todo.push_back(page.tail_page);
    for (const IndexEntry& e : page.entries) todo.push_back(e.child_page);
  }
  return Status::Ok();
}

Status SchemaWriter::WriteDefinition(TableDef* def) {
  std::vector<uint8_t> bytes;
  PLATFORM_RETURN_IF_ERROR(EncodeTableDef(*def, &bytes));
  const size_t needed = TableDefPagesNeeded(bytes.size(), writes_->page_size());
  if (def->pages.empty()) def->pages.push_back(def->page);
  while (def->pages.size() < needed) {
    PageNumber more = 0;
    uint8_t* data = nullptr;
    PLATFORM_RETURN_IF_ERROR(allocator_->Allocate(&more, &data));
    def->pages.push_back(more);
  }
  std::vector<PageNumber> spare;
  while (def->pages.size() > needed) {
    spare.push_back(def->pages.back());
    def->pages.pop_back();
  }
  std::vector<std::vector<uint8_t>> pages;
  PLATFORM_RETURN_IF_ERROR(SplitTableDefPages(bytes, def->pages, writes_->page_size(), &pages));
  for (size_t i = 0; i < pages.size(); ++i) {
    uint8_t* data = nullptr;
    PLATFORM_RETURN_IF_ERROR(writes_->GetPageForWrite(def->pages[i], &data));
    std::copy(pages[i].begin(), pages[i].end(), data);
  }
  for (PageNumber p : spare) PLATFORM_RETURN_IF_ERROR(allocator_->Release(p));
  return Status::Ok();
}

Status SchemaWriter::PlaceNewTable(TableDef* def, uint32_t near_map) {
  // Encoding errors come before any page changes.
  std::vector<uint8_t> check;
  PLATFORM_RETURN_IF_ERROR(EncodeTableDef(*def, &check));
  uint8_t* data = nullptr;
  PLATFORM_RETURN_IF_ERROR(allocator_->Allocate(&def->page, &data));
  def->pages = {def->page};
  PLATFORM_RETURN_IF_ERROR(AddMapRow(0, near_map, &def->usage_map));
  PLATFORM_RETURN_IF_ERROR(AddMapRow(0, def->usage_map, &def->free_map));
  for (RealIndexDef& r : def->real_indexes) {
    PLATFORM_RETURN_IF_ERROR(NewRootLeaf(def->page, &r.root_page));
    PLATFORM_RETURN_IF_ERROR(AddMapRow(r.root_page, def->usage_map, &r.usage_map));
  }
  return WriteDefinition(def);
}

Status SchemaWriter::AddIndex(TableDef* def, size_t real, const std::vector<IndexEntry>& entries) {
  std::vector<uint8_t> check;
  PLATFORM_RETURN_IF_ERROR(EncodeTableDef(*def, &check));
  RealIndexDef& r = def->real_indexes[real];
  PLATFORM_RETURN_IF_ERROR(NewRootLeaf(def->page, &r.root_page));
  PLATFORM_RETURN_IF_ERROR(AddMapRow(r.root_page, def->usage_map, &r.usage_map));
  r.row_count = static_cast<uint32_t>(entries.size());
  TransactionIndexStore store(writes_, allocator_);
  std::string name = "index of table '" + def->name + "'";
  for (const LogicalIndexDef& l : def->indexes) {
    if (l.real_index == real) name = "'" + l.name + "' of table '" + def->name + "'";
  }
  IndexTree tree(&store, r.root_page, name);
  for (const IndexEntry& e : entries) PLATFORM_RETURN_IF_ERROR(tree.Insert(e));
  return WriteDefinition(def);
}

Status SchemaWriter::RemoveIndex(TableDef* def, size_t logical) {
  const size_t real = def->indexes[logical].real_index;
  const uint32_t number = def->indexes[logical].index_number;
  def->indexes.erase(def->indexes.begin() + static_cast<std::ptrdiff_t>(logical));
  // Index numbers stay dense: readers (mdbtools) pair the n-th real index
  // with the logical index numbered n.
  for (LogicalIndexDef& l : def->indexes) {
    if (l.index_number > number) --l.index_number;
  }
  const bool shared = std::any_of(def->indexes.begin(), def->indexes.end(),
                                  [&](const LogicalIndexDef& l) { return l.real_index == real; });
  std::set<PageNumber> release;
  if (!shared) {
    const RealIndexDef r = def->real_indexes[real];
    PLATFORM_RETURN_IF_ERROR(IndexPages(r.root_page, &release));
    PLATFORM_RETURN_IF_ERROR(RemoveMapRow(r.usage_map, &release));
    def->real_indexes.erase(def->real_indexes.begin() + static_cast<std::ptrdiff_t>(real));
    for (size_t i = 0; i < def->real_indexes.size(); ++i) def->real_indexes[i].number = i;
    for (LogicalIndexDef& l : def->indexes) {
      if (l.real_index > real) --l.real_index;
    }
  }
  PLATFORM_RETURN_IF_ERROR(WriteDefinition(def));
  for (PageNumber p : release) PLATFORM_RETURN_IF_ERROR(allocator_->Release(p));
  return Status::Ok();
}

Status SchemaWriter::LongValueRows(const LongValueRef& ref, std::vector<RowId>* rows) {
  const uint8_t kind = ref.kind();
  if (kind != kLongValueSinglePage && kind != kLongValueChain) return Status::Ok();
  uint32_t next = LoadU32(ref.field.data() + kLongValuePointerOffset);
  for (size_t n = 0; next != 0; ++n) {
    const RowId at = RowId::FromPointer(next);
    if (n >= kMaxLongValueRows || at.page >= writes_->page_count()) {
      return Status::Corrupt(writes_->path() + ": long value chain at " + at.ToString() +
                             " loops or leaves the file");
    }
    rows->push_back(at);
    if (kind == kLongValueSinglePage) break;
    PageRef page;
    PLATFORM_RETURN_IF_ERROR(writes_->ReadPage(at.page, &page));
    RowSlot slot;
    PLATFORM_RETURN_IF_ERROR(ReadRowSlot(*page, at.row, writes_->path(), &slot));
    if (slot.deleted || slot.bytes.size() < kLongValueNextSize) {
      return Status::Corrupt(writes_->path() + ": long value row " + at.ToString() +
                             " is deleted or too short");
    }
    next = LoadU32(slot.bytes.data());
  }
  return Status::Ok();
}

Status SchemaWriter::ReleaseTable(const TableDef& def, const std::vector<RowId>& long_value_rows) {
  const std::string what = "table '" + def.name + "'";
  std::set<PageNumber> release(def.pages.begin(), def.pages.end());
  // Data pages: those of the usage map that really are this table's.
  {
    UsageMap map;
    PLATFORM_RETURN_IF_ERROR(UsageMap::Read(writes_, def.usage_map, what, &map));
    PageNumber p = 0;
    PageNumber from = 0;
    Status walk;
    while (map.NextPage(writes_, from, &p, &walk) && p < writes_->page_count()) {
      from = p + 1;
      PageRef page;
      PLATFORM_RETURN_IF_ERROR(writes_->ReadPage(p, &page));
      if (page->type() == kPageTypeData && DataPageOwner(*page) == def.page) release.insert(p);
    }
    PLATFORM_RETURN_IF_ERROR(walk);
  }
  for (const RealIndexDef& r : def.real_indexes) {
    PLATFORM_RETURN_IF_ERROR(IndexPages(r.root_page, &release));
  }
  // Long values: their rows go, and their pages once no other row is left.
  TablePages pages(writes_, allocator_, &def);
  for (const RowId& id : long_value_rows) PLATFORM_RETURN_IF_ERROR(pages.DeleteRow(id));
  // Each map row once, also where two maps share one.
  std::set<uint32_t> maps = {def.usage_map, def.free_map};
  for (const RealIndexDef& r : def.real_indexes) maps.insert(r.usage_map);
  for (const LongValueColumnMaps& m : def.long_value_maps) {
    maps.insert(m.usage_map);
    maps.insert(m.free_map);
  }
  for (uint32_t pointer : maps) PLATFORM_RETURN_IF_ERROR(RemoveMapRow(pointer, &release));
  for (PageNumber p : release) PLATFORM_RETURN_IF_ERROR(allocator_->Release(p));
  return Status::Ok();
}

Status SchemaWriter::PlanIndex(const NewIndex& index, const TableScan& scan, TableDef* def,
                               std::vector<IndexEntry>* entries) {
  const std::string where = writes_->path() + ": table '" + def->name + "'";
  if (IsSystemTable(*def)) {
    return Status::InvalidArgument(where + " is a system table; its indexes stay as they are");
  }
  if (def->FindIndex(index.name) != nullptr) {
    return Status::AlreadyExists(where + " already has an index '" + index.name + "'");
  }
  RealIndexDef real;
  LogicalIndexDef logical;
  PLATFORM_RETURN_IF_ERROR(DefineIndex(*def, index, &real, &logical).WithContext(writes_->path()));
  def->real_indexes.push_back(real);
  def->indexes.push_back(logical);
  const RealIndexDef& r = def->real_indexes.back();

  // Every row's entry, sorted; duplicates refused before any page changes.
  std::vector<KeyedEntry> keyed;
  const RowVisitor collect = [&](RowId at, const std::vector<Value>& values, bool*) {
    KeyedEntry k;
    PLATFORM_RETURN_IF_ERROR(
        RowIndexKey(*def, r, index.name, values, &k.entry.key).WithContext(writes_->path()));
    k.all_null = std::all_of(r.columns.begin(), r.columns.end(),
                             [&](const IndexColumn& c) { return values[c.column].is_null(); });
    if (k.all_null && r.ignores_nulls()) return Status::Ok();
    k.entry.row = RowPointer{at.page, static_cast<uint8_t>(at.row)};
    keyed.push_back(std::move(k));
    return Status::Ok();
  };
  PLATFORM_RETURN_IF_ERROR(scan(*def, collect));
  std::sort(keyed.begin(), keyed.end(), [](const KeyedEntry& a, const KeyedEntry& b) {
    return CompareIndexEntries(a.entry, b.entry) < 0;
  });
  if (r.is_unique()) {
    for (size_t i = 1; i < keyed.size(); ++i) {
      if (keyed[i].all_null || keyed[i].entry.key != keyed[i - 1].entry.key) continue;
      const RowId first{keyed[i - 1].entry.row.page, keyed[i - 1].entry.row.row};
      const RowId second{keyed[i].entry.row.page, keyed[i].entry.row.row};
      std::vector<Value> values;
      PLATFORM_RETURN_IF_ERROR(scan(*def, [&](RowId at, const std::vector<Value>& v, bool* stop) {
        if (at.page == second.page && at.row == second.row) {
          values = v;
          *stop = true;
        }
        return Status::Ok();
      }));
      return Status::AlreadyExists(where + " index '" + index.name + "': the key (" +
                                   DescribeIndexKey(*def, r, values) + ") is held by the rows at " +
                                   first.ToString() + " and " + second.ToString());
    }
  }
  entries->clear();
  entries->reserve(keyed.size());
  for (KeyedEntry& k : keyed) entries->push_back(std::move(k.entry));
  return Status::Ok();
}

Status SchemaWriter::PlanDropTable(const TableDef& def, const TableDef& catalog,
                                   const TableScan& scan, RowId* catalog_row,
                                   std::vector<RowId>* long_value_rows) {
  const std::string& path = writes_->path();
  if (IsSystemTable(def)) {
    return Status::InvalidArgument(path + ": table '" + def.name + "' is a system table");
  }
  // The long-value rows of every row.
  const RowVisitor collect = [&](RowId, const std::vector<Value>& values, bool*) {
    for (const Value& v : values) {
      if (v.kind() == ValueKind::kLongValue) {
        PLATFORM_RETURN_IF_ERROR(LongValueRows(v.as_long_value(), long_value_rows));
      }
    }
    return Status::Ok();
  };
  PLATFORM_RETURN_IF_ERROR(scan(def, collect));
  // Its catalog row.
  const int id_column = catalog.ColumnIndex("Id");
  const int type_column = catalog.ColumnIndex("Type");
  if (id_column < 0 || type_column < 0) {
    return Status::Corrupt(path + ": the catalog (MSysObjects) lacks its Id or Type column");
  }
  bool found = false;
  PLATFORM_RETURN_IF_ERROR(scan(catalog, [&](RowId at, const std::vector<Value>& values, bool* stop) {
    const Value& id = values[static_cast<size_t>(id_column)];
    const Value& type = values[static_cast<size_t>(type_column)];
    found = !id.is_null() && !type.is_null() && type.as_int() == kObjectTypeTable &&
            (static_cast<uint32_t>(id.as_int()) & kObjectIdPageMask) == def.page;
    if (found) *catalog_row = at;
    *stop = found;
    return Status::Ok();
  }));
  if (!found) return Status::Corrupt(path + ": table '" + def.name + "' has no catalog row");
  return Status::Ok();
}

}  // namespace jet
